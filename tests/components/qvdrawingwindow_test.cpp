#include "componentstestsupport.h"

#include "components/qvdrawingwindow.h"
#include "foundation/qvtrace.h"
#include "support/tempfolder.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace {

std::unique_ptr<CQvDirect2D> ExperimenterScreen() {
    return CreateCQvDirect2D_OwnDrawWindow("Experimenter Screen", {100, 100}, {500, 400},
                                           ";Popup;Tool;ForceSize;ForceShow;", nullptr, nullptr,
                                           {0, 0, 0, 0});
}

// The drawing sequence of a centred word, as the presentation thread runs it.
void DrawWord(CQvDirect2D& screen, const std::string& word, float size, ColorF colour) {
    screen.CheckConsistency();
    if (!screen.BeginDraw())
        return;
    CQvPigsD2D& pigs = screen.Pigs();
    pigs.Clear(ColorF(0xFFFFFF));
    pigs.SetColor(colour);
    pigs.SetTextFormat("Calibri", size, false, 0.0f);
    pigs.SetTextAlignment(DWRITE_TEXT_ALIGNMENT_CENTER);
    pigs.SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
    pigs.Text(0.0f, 0.0f, word);
    screen.EndDraw();
    screen.CheckConsistency();
}

QImage Shot(CQvDirect2D& screen) {
    ProcessPendingEvents();
    return screen.GetCWnd()->grab().toImage();
}

class DrawingWindowTest : public ::testing::Test {
protected:
    void SetUp() override { InstallComponentsOnce(); }
};

TEST_F(DrawingWindowTest, SubjectScreenCoversTheSecondMonitorWithoutFrame) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2) << "the suite runs with two offscreen screens";
    const QRect second = screens[1]->geometry();
    auto subject = CreateCQvDirect2D_OwnDrawWindow(
        "Subject Screen", {second.x(), second.y()}, {second.width(), second.height()},
        ";Popup;Tool;ForcePlacement;NoCaption;", nullptr, nullptr, {0, 0, 0, 0});
    ASSERT_TRUE(subject);
    CWnd* window = subject->GetCWnd();
    EXPECT_EQ(window->geometry(), second);
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(subject->GetSurfaceSize(), (CSize{second.width(), second.height()}));
    EXPECT_EQ(window->screen(), screens[1]);
}

// A word drawn from a worker thread is centred on the surface, in its colour, at its size, in
// Carlito (which stands in for Calibri).
TEST_F(DrawingWindowTest, WordFromWorkerThreadIsCentredInItsColourAndSize) {
    auto screen = ExperimenterScreen();
    ASSERT_TRUE(screen);
    const CSize size = screen->GetSurfaceSize();
    ASSERT_EQ(size, (CSize{500, 400}));
    std::thread([&] { DrawWord(*screen, "HEH", 160.0f, ColorF(0xFF0000)); }).join();
    const QImage shot = Shot(*screen);
    const QRect ink =
        InkBox(shot, [](QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; });
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_NEAR(ink.center().x(), size.cx / 2.0, 3.0);
    // The layout box, not the ink, is centred: capitals sit a little above the middle.
    EXPECT_NEAR(ink.center().y(), size.cy / 2.0, 160 * 0.15);
    // Carlito's capitals are 0.63 of the em.
    EXPECT_NEAR(ink.height(), 160 * 0.632, 4.0);
    EXPECT_EQ(dynamic_cast<CQvDrawingWindow&>(*screen).QtPigs().ResolvedFontFamily(), "Carlito");
    int exact = 0;
    for (int y = ink.top(); y <= ink.bottom(); ++y)
        for (int x = ink.left(); x <= ink.right(); ++x)
            exact += QColor(shot.pixel(x, y)) == QColor(Qt::red) ? 1 : 0;
    EXPECT_GT(exact, 5000) << "the strokes are drawn in exactly the colour given";

    const auto timings = screen->GetFrameTimings();
    ASSERT_EQ(timings.size(), 1u);
    EXPECT_GT(timings[0].handedOverNs, 0);
    EXPECT_GE(timings[0].paintedNs, timings[0].handedOverNs);
}

// Pictures are drawn unrotated with the top-left corner at the point and both sides scaled: a wide
// and a tall picture at 100 and 50 per cent of the fit on a 500 x 400 surface.
TEST_F(DrawingWindowTest, WideAndTallPicturesAtFullAndHalfSize) {
    TempFolder folder;
    QImage wide(400, 100, QImage::Format_RGB32);
    wide.fill(QColor(0, 0, 255));
    QImage tall(100, 400, QImage::Format_RGB32);
    tall.fill(QColor(0, 0, 255));
    ASSERT_TRUE(wide.save(QString::fromStdString(folder.File("wide.png"))));
    ASSERT_TRUE(tall.save(QString::fromStdString(folder.File("Tall.png"))));

    auto screen = ExperimenterScreen();
    CD2DBitmap* wideBitmap = nullptr;
    CD2DBitmap* tallBitmap = nullptr;
    ASSERT_TRUE(screen->Pigs().LoadBitmapW(folder.File("wide.png"), wideBitmap));
    // Experiment files write "\" and do not care about letter case.
    ASSERT_TRUE(screen->Pigs().LoadBitmapW(folder.Path() + "\\TALL.png", tallBitmap));
    ASSERT_EQ(tallBitmap->GetHeight(), 400);

    struct TCase {
        CD2DBitmap* bitmap;
        CD2DPointF topLeft;
        float scale;
        QRect expected;
    };
    const TCase cases[] = {
        {wideBitmap, {0, 137}, 1.25f, QRect(0, 137, 500, 125)},     // fills the width
        {wideBitmap, {125, 169}, 0.625f, QRect(125, 169, 250, 63)}, // half of it
        {tallBitmap, {200, 0}, 1.0f, QRect(200, 0, 100, 400)},      // fills the height
        {tallBitmap, {225, 100}, 0.5f, QRect(225, 100, 50, 200)},
    };
    for (const TCase& c : cases) {
        std::thread([&] {
            screen->CheckConsistency();
            ASSERT_TRUE(screen->BeginDraw());
            screen->Pigs().Clear(ColorF(0xFFFFFF));
            screen->Pigs().DrawBitmap(c.bitmap, c.topLeft, c.scale, 1.0f, 0.0f, false, false);
            screen->EndDraw();
        }).join();
        const QRect blue =
            InkBox(Shot(*screen), [](QRgb p) { return Near(p, QColor(0, 0, 255), 8); });
        EXPECT_EQ(blue, c.expected) << c.scale;
    }
}

// A clear repaints only what was drawn since the frame was last one colour; whatever the frame
// held two drawings ago (a large word, a small one, a picture-sized area), a clear leaves nothing
// of it, and a word drawn after a clear shows exactly as on a fresh screen.
TEST_F(DrawingWindowTest, ClearsLeaveNothingOfEarlierWords) {
    auto screen = ExperimenterScreen();
    ASSERT_TRUE(screen);
    const auto clear = [&] {
        screen->CheckConsistency();
        ASSERT_TRUE(screen->BeginDraw());
        screen->Pigs().Clear(ColorF(0xFFFFFF));
        screen->EndDraw();
    };
    const auto colours = [](const QImage& image) {
        std::set<QRgb> seen;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                seen.insert(image.pixel(x, y) & 0xFFFFFF);
        return seen;
    };
    DrawWord(*screen, "WWWWWWWWWW", 120.0f, ColorF(0xFF0000));
    clear();
    DrawWord(*screen, "i", 10.0f, ColorF(0x0000FF));
    clear();
    EXPECT_EQ(colours(Shot(*screen)), std::set<QRgb>{0xFFFFFF});
    clear();
    clear();
    EXPECT_EQ(colours(Shot(*screen)), std::set<QRgb>{0xFFFFFF});

    // The same word on a fresh screen and after those frames: the same pixels.
    auto fresh = ExperimenterScreen();
    DrawWord(*fresh, "GREEN", 60.0f, ColorF(0x00FF00));
    DrawWord(*screen, "GREEN", 60.0f, ColorF(0x00FF00));
    EXPECT_EQ(Shot(*screen), Shot(*fresh));
}

TEST_F(DrawingWindowTest, BitmapBelongsToTheScreenThatLoadedIt) {
    TempFolder folder;
    QImage picture(20, 20, QImage::Format_RGB32);
    picture.fill(Qt::green);
    ASSERT_TRUE(picture.save(QString::fromStdString(folder.File("p.png"))));
    auto first = ExperimenterScreen();
    auto second = ExperimenterScreen();
    CD2DBitmap* bitmap = nullptr;
    ASSERT_TRUE(first->Pigs().LoadBitmapW(folder.File("p.png"), bitmap));
    CD2DBitmap* missing = reinterpret_cast<CD2DBitmap*>(0x1);
    EXPECT_FALSE(first->Pigs().LoadBitmapW(folder.File("none.png"), missing));
    EXPECT_EQ(missing, nullptr);

    const std::size_t assertions = GetAssertionCount();
    ASSERT_TRUE(second->BeginDraw());
    second->Pigs().Clear(ColorF(0xFFFFFF));
    second->Pigs().DrawBitmap(bitmap, {0, 0}, 1.0f, 1.0f, 0.0f, false, false);
    second->EndDraw();
    EXPECT_EQ(GetAssertionCount(), assertions + 1);
    EXPECT_TRUE(
        InkBox(Shot(*second), [](QRgb p) { return Near(p, QColor(Qt::green), 8); }).isEmpty());
}

// A frame drawn ahead stays off the screen until it is shown, then shows exactly what it would
// have shown at once; a drawing sequence started meanwhile drops it.
TEST_F(DrawingWindowTest, AHeldFrameIsShownOnlyWhenAskedFor) {
    auto screen = ExperimenterScreen();
    auto fresh = ExperimenterScreen();
    ASSERT_TRUE(screen->CanHoldFrames());
    DrawWord(*screen, "ONE", 60.0f, ColorF(0x0000FF));
    const QImage one = Shot(*screen);
    const std::size_t handedOver = screen->GetFrameTimings().size();

    ASSERT_TRUE(screen->BeginDraw());
    screen->Pigs().Clear(ColorF(0xFFFFFF));
    screen->Pigs().SetColor(ColorF(0xFF0000));
    screen->Pigs().SetTextFormat("Calibri", 60.0f, false, 0.0f);
    screen->Pigs().SetTextAlignment(DWRITE_TEXT_ALIGNMENT_CENTER);
    screen->Pigs().SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
    screen->Pigs().Text(0.0f, 0.0f, "TWO");
    ASSERT_TRUE(screen->EndDrawHeld());
    EXPECT_EQ(Shot(*screen), one);
    EXPECT_EQ(screen->GetFrameTimings().size(), handedOver);

    ASSERT_TRUE(screen->ShowHeldFrame());
    EXPECT_FALSE(screen->ShowHeldFrame()) << "a held frame is shown once";
    DrawWord(*fresh, "TWO", 60.0f, ColorF(0xFF0000));
    EXPECT_EQ(Shot(*screen), Shot(*fresh));
    EXPECT_EQ(screen->GetFrameTimings().size(), handedOver + 1);

    ASSERT_TRUE(screen->BeginDraw());
    screen->Pigs().Clear(ColorF(0xFFFFFF));
    ASSERT_TRUE(screen->EndDrawHeld());
    DrawWord(*screen, "THREE", 60.0f, ColorF(0x00FF00));
    EXPECT_FALSE(screen->ShowHeldFrame()) << "the sequence after it dropped the held frame";
    DrawWord(*fresh, "THREE", 60.0f, ColorF(0x00FF00));
    EXPECT_EQ(Shot(*screen), Shot(*fresh));
}

// A frame that does not start with Clear starts from the frame shown before it, and a sequence
// left open is closed by CheckConsistency so that drawing goes on.
TEST_F(DrawingWindowTest, FrameStartsFromThePreviousOneAndOpenSequencesAreClosed) {
    auto screen = ExperimenterScreen();
    ASSERT_TRUE(screen->BeginDraw());
    screen->Pigs().Clear(ColorF(0xFFFF00));
    screen->EndDraw();
    ASSERT_TRUE(screen->BeginDraw());
    screen->Pigs().SetColor(ColorF(0x000000));
    screen->Pigs().SetTextFormat("Calibri", 40.0f, false, 0.0f);
    screen->Pigs().Text(10.0f, 10.0f, "x");
    // no EndDraw: the next sequence must still work
    EXPECT_TRUE(screen->CheckConsistency());
    ASSERT_TRUE(screen->BeginDraw());
    screen->Pigs().Text(100.0f, 100.0f, "y");
    screen->EndDraw();
    const QImage shot = Shot(*screen);
    EXPECT_EQ(QColor(shot.pixel(400, 350)), QColor(Qt::yellow));
    EXPECT_FALSE(InkBox(shot, [](QRgb p) { return qRed(p) < 60 && qGreen(p) < 60; }).isEmpty());
}

// The presentation thread draws frame after frame while the GUI thread paints: the window always
// ends on the last frame and no frame is ever half drawn.
TEST_F(DrawingWindowTest, WorkerDrawsWhileTheGuiPaints) {
    auto screen = ExperimenterScreen();
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        for (int i = 0; i <= 120; ++i)
            DrawWord(*screen, std::to_string(i % 10), 120.0f, ColorF(i % 2 ? 0x0000FF : 0xFF0000));
        finished = true;
    });
    while (!finished) {
        const QImage shot = screen->GetCWnd()->grab().toImage();
        const bool red = !InkBox(shot, [](QRgb p) {
                              return qRed(p) > 200 && qBlue(p) < 60 && qGreen(p) < 60;
                          }).isEmpty();
        const bool blue = !InkBox(shot, [](QRgb p) {
                               return qBlue(p) > 200 && qRed(p) < 60 && qGreen(p) < 60;
                           }).isEmpty();
        EXPECT_FALSE(red && blue) << "a frame mixes two drawings";
        QCoreApplication::processEvents();
    }
    worker.join();
    const QImage last = Shot(*screen);
    EXPECT_FALSE(
        InkBox(last, [](QRgb p) { return qRed(p) > 200 && qBlue(p) < 60 && qGreen(p) < 60; })
            .isEmpty())
        << "frame 120 is red";
    EXPECT_EQ(screen->GetFrameTimings().back().frame, 121u);
}
} // namespace
