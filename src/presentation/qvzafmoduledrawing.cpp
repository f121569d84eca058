// What the two screens show: stimuli, countdown digits, white, and the three texts.

#include "presentation/qvzafmodule.h"

#include "components/cd2dbitmap.h"
#include "experiment/cstimulusdefinition.h"
#include "experiment/qvstimulusrow.h"
#include "experiment/qvzaftestdefinition.h"
#include "foundation/qvlog.h"
#include "windowing/cricheditctrl.h"
#include "windowing/qvrtffunctions.h"

#include <cmath>

namespace {

// Every drawing sequence clears to this colour first, so a stimulus, a countdown digit and an
// empty frame all sit on the same white.
constexpr ColorF kWhite(1.0f, 1.0f, 1.0f, 1.0f);
constexpr ColorF kCountdownColour(0x000001u);
// Zooms of the experimenter's text window: the screen's scale x 1.85 x 64, and x 64.
constexpr int kIntroductionZoom = static_cast<int>(CQvZafModule::kExperimenterScale * 1.85 * 64);
// ShowText hands these to SetZoom with 64 as the second argument, so a value of 64 is the
// control's unscaled size.
constexpr int kTextZoom = static_cast<int>(CQvZafModule::kExperimenterScale * 64);

// The nearest integer, halves away from zero.
int Nearest(double value) {
    // For example, 2.5 gives 3 and -2.5 gives -3. The picture offsets and the scaled text sizes
    // rely on this.
    return static_cast<int>(std::lround(value));
}

// One drawing sequence on a screen; hold keeps the frame back instead of showing it. True when
// the sequence ran.
template <typename Body>
bool Draw(CQvDirect2D* screen, bool hold, Body body) {
    // A missing screen runs nothing and answers false, so callers may pass the subject screen even
    // when there is none.
    if (!screen)
        return false;
    screen->CheckConsistency();
    bool drawn = false;
    // When BeginDraw fails, the body is skipped and the result stays false, but the consistency
    // check after it still runs.
    if (screen->BeginDraw()) {
        body(screen->Pigs());
        // A held frame is ended without being shown and waits for ShowHeldFrame; otherwise it is
        // shown at once.
        drawn = hold ? screen->EndDrawHeld() : screen->EndDraw();
    }
    screen->CheckConsistency();
    return drawn;
}

// The mode goes straight to ShowRtfText. A zoom of 0 leaves the control's zoom as it is, which the
// subject's texts rely on.
void ShowText(CRichEditCtrl* control, const std::string& rtf, int mode, int zoom) {
    if (!control)
        return;
    control->ShowControl(true);
    ShowRtfText(control, rtf, mode);
    if (zoom > 0)
        control->SetZoom(zoom, 64);
}

} // namespace

bool CQvZafModule::DrawTextStimulus(CQvDirect2D* screen, const std::string& text, int size,
                                    ColorF colour, bool hold) {
    return Draw(screen, hold, [&](CQvPigsD2D& pigs) {
        pigs.Clear(kWhite);
        pigs.SetColor(colour);
        pigs.SetTextFormat("Calibri", static_cast<float>(size), false, 0.0f);
        pigs.SetTextAlignment(DWRITE_TEXT_ALIGNMENT_CENTER);
        pigs.SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
        pigs.Text(0.0f, 0.0f, text);
    });
}

bool CQvZafModule::DrawPictureBitmap(CQvDirect2D* screen, const std::string& name,
                                     CD2DBitmap* bitmap, double sizePercent, bool hold) {
    if (!screen)
        return false;
    if (!bitmap) {
        IWR("Error: CQvZafModule::DrawPictureBitmap: Bitmap '%s' can't be drawn (is NULL)!\n",
            name.c_str());
        return false;
    }
    const int bw = bitmap->GetWidth();
    const int bh = bitmap->GetHeight();
    const CSize surface = screen->GetSurfaceSize();
    const int sw = surface.cx;
    const int sh = surface.cy;
    // An empty bitmap or surface draws nothing. The check also keeps the four divisions below away
    // from zero.
    if (bw <= 0 || bh <= 0 || sw <= 0 || sh <= 0)
        return false;
    // The side that fills more of the surface sets the scale. For a 400x300 bitmap on 1920x1080,
    // 400/1920 (0.21) is not above 300/1080 (0.28), so scale = 1080/300 = 3.6 and the height fills
    // the screen.
    double scale = static_cast<double>(bw) / sw > static_cast<double>(bh) / sh
                       ? static_cast<double>(sw) / bw
                       : static_cast<double>(sh) / bh;
    scale = scale * sizePercent / 100.0;
    // At 50 percent the scale is 1.8, so x = 960 - Nearest(200 x 1.8) = 600 and y = 540 -
    // Nearest(150 x 1.8) = 270, which centres the 720x540 picture.
    const int x = sw / 2 - Nearest(bw / 2.0 * scale);
    const int y = sh / 2 - Nearest(bh / 2.0 * scale);
    return Draw(screen, hold, [&](CQvPigsD2D& pigs) {
        pigs.Clear(kWhite);
        pigs.DrawBitmap(bitmap, {static_cast<float>(x), static_cast<float>(y)},
                        static_cast<float>(scale), 1.0f, 0.0f, false, false);
    });
}

bool CQvZafModule::ClearScreen(CQvDirect2D* screen, bool hold) {
    return Draw(screen, hold, [](CQvPigsD2D& pigs) { pigs.Clear(kWhite); });
}

bool CQvZafModule::DrawStimulus(CQvDirect2D* screen, const CQvStimulusRow& row, bool subject,
                                bool hold) {
    const CStimulusDefinition* definition = row.m_pStimulus;
    if (!definition) {
        // A stimulus the definitions do not know: the trial keeps its rhythm on a white screen.
        return ClearScreen(screen, hold);
    }
    // With no picture name the row is a text stimulus. The experimenter's copy is scaled by
    // kExperimenterScale and rounded, and the subject's uses the setting unchanged.
    if (definition->m_Picture.empty()) {
        const int size = subject ? m_Settings.textStimulusSize.load()
                                 : Nearest(m_Settings.textStimulusSize * kExperimenterScale);
        return DrawTextStimulus(screen, row.m_Text, size, definition->m_Color, hold);
    }
    if (subject)
        return DrawPictureBitmap(screen, definition->m_Name, definition->m_pSubjectBitmap,
                                 m_Settings.pictureStimulusSize2, hold);
    // The experimenter's picture uses pictureStimulusSize1, times kExperimenterScale, times 2.5;
    // the subject's uses pictureStimulusSize2 alone.
    return DrawPictureBitmap(screen, definition->m_Name, definition->m_pExperimenterBitmap,
                             m_Settings.pictureStimulusSize1 * kExperimenterScale * 2.5, hold);
}

// Only the two known screens have a held-frame slot. For any other screen, or null, the Prepare
// calls do nothing and the Show calls draw directly.
CQvZafModule::THeldFrame* CQvZafModule::Held(CQvDirect2D* screen) {
    if (screen && screen == m_pSubjectScreen)
        return &m_HeldSubject;
    if (screen && screen == m_pExperimenterScreen)
        return &m_HeldExperimenter;
    return nullptr;
}

// The key stores the row together with the sizes in force. ShowStimulus compares it with the
// current key, so a size change after preparing means the frame is drawn again.
CQvZafModule::THeldFrame CQvZafModule::HeldKey(int rowIndex, bool subject) const {
    return {rowIndex, m_Settings.textStimulusSize.load(),
            subject ? m_Settings.pictureStimulusSize2.load()
                    : m_Settings.pictureStimulusSize1.load()};
}

void CQvZafModule::PrepareStimulus(CQvDirect2D* screen, int rowIndex, bool subject) {
    THeldFrame* held = Held(screen);
    if (!held || !screen->CanHoldFrames())
        return;
    // The slot is marked empty before drawing, so a draw that fails or returns early never leaves
    // an older frame looking current.
    held->row = -1;
    const CQvStimulusRow& row = m_pTrialList->GetRow(rowIndex);
    const CStimulusDefinition* definition = row.m_pStimulus;
    // A picture that failed to load is left to its step, which reports it once.
    if (definition && !definition->m_Picture.empty() &&
        !(subject ? definition->m_pSubjectBitmap : definition->m_pExperimenterBitmap))
        return;
    // Taken before the drawing: a size changed meanwhile makes the frame stale, not wrong.
    const THeldFrame drawn = HeldKey(rowIndex, subject);
    // The key is stored only when the held draw succeeded.
    if (DrawStimulus(screen, row, subject, true))
        *held = drawn;
}

void CQvZafModule::PrepareWhite(CQvDirect2D* screen) {
    THeldFrame* held = Held(screen);
    if (!held || !screen->CanHoldFrames())
        return;
    // kWhiteHeld marks the slot as holding white rather than a row; a failed clear leaves it empty
    // (-1).
    held->row = ClearScreen(screen, true) ? kWhiteHeld : -1;
}

void CQvZafModule::ShowStimulus(CQvDirect2D* screen, int rowIndex, bool subject) {
    THeldFrame* held = Held(screen);
    if (held) {
        // Sizes changed on the settings panel since the frame was drawn make it stale.
        const bool current = *held == HeldKey(rowIndex, subject);
        // The slot is emptied before the held frame is shown, so a held frame is offered at most
        // once. When it is stale, or ShowHeldFrame fails, the stimulus is drawn now instead.
        held->row = -1;
        if (current && screen->ShowHeldFrame())
            return;
    }
    DrawStimulus(screen, m_pTrialList->GetRow(rowIndex), subject);
}

void CQvZafModule::ShowWhite(CQvDirect2D* screen) {
    THeldFrame* held = Held(screen);
    if (held) {
        // Only a frame prepared by PrepareWhite is shown here. A held stimulus frame is dropped,
        // and the screen is cleared directly.
        const bool white = held->row == kWhiteHeld;
        held->row = -1;
        if (white && screen->ShowHeldFrame())
            return;
    }
    ClearScreen(screen);
}

void CQvZafModule::DrawCountdownDigit(int digit) {
    // Countdown digits are drawn directly, so any held frames are dropped, and the first trial
    // after the countdown draws its own stimulus.
    m_HeldSubject.row = m_HeldExperimenter.row = -1;
    const std::string text = std::to_string(digit);
    DrawTextStimulus(m_pSubjectScreen, text, m_Settings.countDownSize, kCountdownColour);
    DrawTextStimulus(m_pExperimenterScreen, text,
                     Nearest(m_Settings.countDownSize * kExperimenterScale), kCountdownColour);
}

void CQvZafModule::ShowIntroduction() {
    ShowText(m_pExperimenterText, m_IntroductionText, 0, kIntroductionZoom);
    ShowText(m_pSubjectText, m_IntroductionText, 2, 0);
}

// The experimenter's control is shown and cleared before the break text goes in. Both controls use
// mode 2, and only the experimenter's is zoomed.
void CQvZafModule::ShowBreak() {
    if (m_pExperimenterText)
        m_pExperimenterText->ShowControl(true);
    ShowText(m_pSubjectText, m_BreakText, 2, 0);
    if (m_pExperimenterText) {
        m_pExperimenterText->ClearAll();
        ShowText(m_pExperimenterText, m_BreakText, 2, kTextZoom);
    }
}

void CQvZafModule::HideTexts() {
    // Either text control may be absent; each one present is hidden.
    for (CRichEditCtrl* control : {m_pExperimenterText, m_pSubjectText})
        if (control)
            control->ShowControl(false);
}

void CQvZafModule::ShowCompletion() {
    ShowText(m_pExperimenterText, m_CompletionText, 0, kTextZoom);
    ShowText(m_pSubjectText, m_CompletionText, 2, 0);
}
