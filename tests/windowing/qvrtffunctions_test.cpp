/*
 * These tests cover the RTF helpers on a CRichEditCtrl in a shown window. LoadRtfFile reads at
 * most 10000 bytes, stops at a zero byte, matches a file name that differs only in case, and
 * leaves the text empty when it fails. ShowRtfText and ShowRtfFile show the control and place the
 * text by mode: 0 at the top, 2 centred vertically by moving the top of the formatting rectangle,
 * and any other mode counts as an assertion and acts as 0. Results are read from pixel grabs, zoom
 * scaling, and calls from a worker thread that take effect only when the GUI thread processes
 * events.
 */
#include "foundation/qvtrace.h"
#include "support/tempfolder.h"
#include "windowing/cricheditctrl.h"
#include "windowing/qvrtffunctions.h"

#include "windowingtesthelpers.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QTextBlock>
#include <QTextDocument>

#include <memory>
#include <string>
#include <thread>

namespace {

// A shown top-level window holding one control, as the screens hold theirs.
struct Shown {
    std::unique_ptr<QWidget> top = std::make_unique<QWidget>();
    CRichEditCtrl* control = new CRichEditCtrl(top.get()); // owned by top
    explicit Shown(int w = 400, int h = 300) {
        top->setGeometry(100, 100, w, h);
        control->setFrameStyle(0);
        control->setGeometry(0, 0, w, h);
        QPalette palette = control->palette();
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::Text, Qt::black);
        control->setPalette(palette);
        top->show();
        // Lets the show and first layout finish before any test reads geometry or pixels.
        QApplication::processEvents();
    }
    QImage Grab() {
        // Processes pending events first, including calls queued from another thread, so the grab
        // shows the latest state.
        QApplication::processEvents();
        return control->grab().toImage();
    }
};

// One centred paragraph, "Mitte", at \fs48 (24 pt) in Carlito.
const char* const kOneLine = R"({\rtf1\ansi{\fonttbl{\f0 Carlito;}}\pard\qc\f0\fs48 Mitte\par})";

TEST(RtfFunctions, LoadReadsAtMostTheFirst10000Bytes) {
    TempFolder folder;
    // "{\rtf1 " is 7 bytes, so 9990 a's fill it to 9997 bytes and "END" takes bytes 9997 to 9999.
    // The 10000-byte cut therefore ends inside "END-OF-SHOWN", and the closing brace and z's lie
    // beyond it.
    std::string big = "{\\rtf1 ";
    big += std::string(10000 - big.size() - 3, 'a');
    big += "END-OF-SHOWN";
    big += std::string(12000 - big.size() - 1, 'z');
    big += "}";
    ASSERT_EQ(big.size(), 12000u);
    folder.WriteFile("Big.rtf", big);

    std::string text;
    ASSERT_TRUE(LoadRtfFile(folder.File("Big.rtf"), text));
    EXPECT_EQ(text, big.substr(0, 10000));

    Shown shown;
    EXPECT_TRUE(ShowRtfFile(shown.control, folder.File("Big.rtf"), 0));
    const QString plain = shown.control->document()->toPlainText();
    EXPECT_TRUE(plain.endsWith("aaaEND"));
    EXPECT_FALSE(plain.contains("SHOWN"));
    EXPECT_FALSE(plain.contains('z'));
}

TEST(RtfFunctions, LoadStopsAtAZeroByteAndFailsOnAMissingFile) {
    TempFolder folder;
    // The explicit length 20 keeps the zero byte and "after}" in the file: 13 bytes, the zero,
    // then 6 bytes.
    folder.WriteFile("Zero.rtf", std::string("{\\rtf1 before\0after}", 20));
    // Starting from "old" shows that a load replaces the string rather than appending to it.
    std::string text = "old";
    ASSERT_TRUE(LoadRtfFile(folder.File("Zero.rtf"), text));
    EXPECT_EQ(text, "{\\rtf1 before");

    EXPECT_FALSE(LoadRtfFile(folder.File("Missing.rtf"), text));
    EXPECT_EQ(text, "");

    // The experiment's own spelling of a name may differ in case from the file on disk.
    folder.WriteFile("BreakText.rtf", "{\\rtf1 pause}");
    // The name asked for differs from BreakText.rtf only in case.
    ASSERT_TRUE(LoadRtfFile(folder.File("breaktext.RTF"), text));
    EXPECT_EQ(text, "{\\rtf1 pause}");
}

TEST(RtfFunctions, ModeZeroPutsTheTextAtTheTopAndModeTwoCentresIt) {
    Shown shown;
    ShowRtfText(shown.control, kOneLine, 0);
    EXPECT_TRUE(shown.control->isVisible());
    EXPECT_EQ(shown.control->GetFormattingRect().top, 0);
    const QRect top = InkBox(shown.Grab(), IsDark);
    ASSERT_FALSE(top.isEmpty());

    ShowRtfText(shown.control, kOneLine, 2);
    const QTextBlock first = shown.control->document()->begin();
    // The block height of the single line is used to work out the expected centred top.
    const double lineHeight =
        shown.control->document()->documentLayout()->blockBoundingRect(first).height();
    ASSERT_GT(lineHeight, 20.0);
    // The line's top lies half the text height above the middle.
    EXPECT_EQ(shown.control->GetFormattingRect().top, 300 / 2 - static_cast<int>(lineHeight / 2));
    const QImage image = shown.Grab();
    const QRect centred = InkBox(image, IsDark);
    // Above the formatting rectangle the control shows its own background.
    EXPECT_EQ(QColor(image.pixel(200, 10)), QColor(Qt::white));
    ASSERT_FALSE(centred.isEmpty());
    EXPECT_LT(top.top(), lineHeight);
    // Centring moves the ink down by exactly how far the formatting top moved, give or take a
    // pixel.
    EXPECT_NEAR(centred.top() - top.top(), 150 - lineHeight / 2, 1.0);
    EXPECT_NEAR(centred.center().y(), 150, lineHeight / 3);
    // Centred paragraph: the word sits in the middle horizontally as well.
    EXPECT_NEAR(centred.center().x(), 200, 3);
}

TEST(RtfFunctions, ATextTallerThanTheControlStartsAtTheTop) {
    // Ten 24 pt lines are taller than 100 px, so centring would need a negative top; the top stays
    // at 0 instead.
    Shown shown(400, 100);
    std::string rtf = "{\\rtf1\\fs48 ";
    for (int i = 0; i < 10; ++i)
        rtf += "line " + std::to_string(i) + "\\par ";
    rtf += "}";
    ShowRtfText(shown.control, rtf, 2);
    EXPECT_EQ(shown.control->GetFormattingRect().top, 0);
}

TEST(RtfFunctions, AnotherModeIsAnAssertionAndActsAsTop) {
    Shown shown;
    const auto before = GetAssertionCount();
    // Mode 1 is neither 0 nor 2.
    ShowRtfText(shown.control, kOneLine, 1);
    EXPECT_EQ(GetAssertionCount(), before + 1);
    EXPECT_EQ(shown.control->GetFormattingRect().top, 0);
    EXPECT_EQ(shown.control->document()->toPlainText(), "Mitte\n");
}

TEST(RtfFunctions, ScreenshotShowsBoldColourAndCentring) {
    Shown shown(600, 300);
    ShowRtfText(
        shown.control,
        R"({\rtf1\ansi\deff0{\fonttbl{\f0\fnil Carlito;}}{\colortbl ;\red255\green0\blue0;})"
        R"(\pard\qc\cf1\fs56 Rood\cf0\par)"
        R"(\pard\ql\fs40 HHHH \b HHHH\b0\par})",
        0);
    const QImage image = shown.Grab();

    // The red word is centred.
    const QRect red = InkBox(image, IsRed);
    ASSERT_FALSE(red.isEmpty());
    EXPECT_NEAR(red.center().x(), 300, 3);

    // The second paragraph is left-aligned, and its bold half carries more ink than the plain.
    const QRect dark = InkBox(image, IsDark);
    ASSERT_FALSE(dark.isEmpty());
    EXPECT_LT(dark.left(), 10);
    EXPECT_GT(dark.top(), red.bottom());
    const QTextBlock second = shown.control->document()->begin().next();
    const QTextLine line = second.layout()->lineAt(0);
    const double blockTop =
        shown.control->document()->documentLayout()->blockBoundingRect(second).top();
    // cursorToX(5) is the x position after the first five characters of the block's first line.
    const int split = static_cast<int>(line.cursorToX(5)); // after "HHHH "
    // The band covers the full width of the second paragraph's first line; the two adjusted copies
    // below split it at that x.
    const QRect rowBand(0, static_cast<int>(blockTop), 600, static_cast<int>(line.height()));
    const int plainInk = CountPixels(image, rowBand.adjusted(0, 0, split - 600, 0), IsDark);
    const int boldInk = CountPixels(image, rowBand.adjusted(split, 0, 0, 0), IsDark);
    EXPECT_GT(plainInk, 50);
    // The bold half must have at least 25% more dark pixels than the plain half.
    EXPECT_GT(boldInk, plainInk * 5 / 4);
}

TEST(RtfFunctions, DemoTextsAreCentredOnTheSubjectScreen) {
    // ZAF_SOURCE_DIR must give the source tree so the demo RTF files can be read.
    const char* root = std::getenv("ZAF_SOURCE_DIR");
    ASSERT_NE(root, nullptr);
    Shown shown(800, 500);
    for (const char* experiment : {"Stroop", "PictureNaming"}) {
        for (const char* file : {"IntroductionText.rtf", "BreakText.rtf", "CompletionText.rtf"}) {
            const std::string path = std::string(root) + "/demos/" + experiment + "/" + file;
            SCOPED_TRACE(path);
            // Mode 2 in a 500 px high control, so the ink should centre near y = 250.
            ASSERT_TRUE(ShowRtfFile(shown.control, path, 2));
            const QRect ink = InkBox(shown.Grab(), IsInk);
            ASSERT_FALSE(ink.isEmpty());
            // Centred as a block: the paragraphs' spacing below the last line counts as text.
            EXPECT_NEAR(ink.center().y(), 250, 20);
            EXPECT_GT(ink.top(), 10);
            EXPECT_LT(ink.bottom(), 490);
        }
    }
}

TEST(RtfFunctions, ZoomScalesTheText) {
    Shown shown(600, 300);
    ShowRtfText(shown.control, kOneLine, 0);
    const QRect full = InkBox(shown.Grab(), IsDark);
    // SetZoom(25, 64) should scale the ink box by 25/64, about 0.39, within 3 px on each side.
    shown.control->SetZoom(25, 64);
    ShowRtfText(shown.control, kOneLine, 0);
    const QRect zoomed = InkBox(shown.Grab(), IsDark);
    ASSERT_FALSE(full.isEmpty());
    ASSERT_FALSE(zoomed.isEmpty());
    EXPECT_NEAR(zoomed.width(), full.width() * 25.0 / 64.0, 3.0);
    EXPECT_NEAR(zoomed.height(), full.height() * 25.0 / 64.0, 3.0);

    // Zoom applies to what is shown now, without compounding, and 0/0 turns it off.
    shown.control->SetZoom(0, 0);
    // No new ShowRtfText here: the current text must return to its full size.
    EXPECT_EQ(InkBox(shown.Grab(), IsDark).size(), full.size());
}

TEST(RtfFunctions, CallsFromAWorkerThreadAreAppliedOnTheGuiThreadInOrder) {
    Shown shown;
    // The control starts hidden so that its visibility shows whether the queued ShowRtfText calls
    // have taken effect.
    shown.control->hide();
    std::thread worker([&] {
        shown.control->ClearAll();
        ShowRtfText(shown.control, R"({\rtf1 first\par})", 0);
        shown.control->SetZoom(32, 64);
        ShowRtfText(shown.control, kOneLine, 2);
    });
    worker.join();
    EXPECT_FALSE(shown.control->isVisible()); // nothing touched the widget off its thread
    QApplication::processEvents();
    EXPECT_TRUE(shown.control->isVisible());
    // Only the last text remains: ClearAll and "first" were replaced in order.
    EXPECT_EQ(shown.control->document()->toPlainText(), "Mitte\n");
    // The zoom set from the worker, 32/64, took effect.
    EXPECT_DOUBLE_EQ(shown.control->GetZoom(), 0.5);
    // The mode 2 call was applied with the half-size line, so its top lies near the middle of the
    // 300 px control.
    EXPECT_GT(shown.control->GetFormattingRect().top, 100);
}

} // namespace
