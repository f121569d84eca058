/*
 * Drives real scope windows made by the creation functions, under a recording parent window that
 * collects the messages the scopes send. One test drags a mouse selection and reads back the event
 * codes and the range. Another feeds a ten-second recording and its lines from a worker thread,
 * then grabs the widget and measures its pixels. The last feeds a triggered scope buffer by buffer
 * from a worker and reads the sweep from its model.
 */
#include "componentstestsupport.h"

#include "components/qvscopewindow.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace {

constexpr int kRate = 44100;

// The normalised-recording scope as the recording oscilloscopes make it.
std::unique_ptr<CQvOscilloscope> NormalizedScope(CWnd* parent) {
    // The x axis covers 0 to 1000 ms and y covers -1 to 1; the one-pixel tolerance in the
    // selection test rests on that 1000 ms span.
    auto scope = CreateQvOscilloscopeEx(
        {100, 100, 700, 300}, "Oscilloscope1", "Normalized Recording", ColorF(0xFFE4C4), nullptr,
        parent, 1, kRate, 0.0, 1000.0, -1.0, 1.0, 1000.0 / kRate, 1.0, CQvCoordinateSystem::Linear,
        CQvCoordinateSystem::Linear, 0.0, 0.0, 1, 0, "ms", "Ampl",
        ";Popup;ForceSize;ForceFreeRun;");
    // Creation can return null, so selection mode is set only on a scope that exists.
    if (scope)
        scope->SetMouseMarkerMode("Selection");
    return scope;
}

class ScopeWindowTest : public ::testing::Test {
protected:
    void SetUp() override { InstallComponentsOnce(); }
    CRecordingWnd m_Parent;
};

// Dragging over the normalised view from 100 ms to 300 ms ends in code 2 with that range, from
// the scope that sent it; code 1 marks the start and code 3 follows a repaint.
TEST_F(ScopeWindowTest, MouseSelectionYieldsCodeTwoWithItsMillisecondRange) {
    auto scope = NormalizedScope(&m_Parent);
    ASSERT_TRUE(scope);
    auto* window = dynamic_cast<CQvScopeWindow*>(scope.get());
    ASSERT_NE(window, nullptr);
    // Both pixels come from the window's own x mapping and are rounded, so the drag lands within
    // one pixel of 100 ms and of 300 ms.
    const int y = window->PlotRect().center().y();
    const QPoint from(static_cast<int>(std::lround(window->XToPixel(100.0))), y);
    const QPoint to(static_cast<int>(std::lround(window->XToPixel(300.0))), y);
    QTest::mousePress(window, Qt::LeftButton, {}, from);
    QTest::mouseMove(window, to);
    QTest::mouseRelease(window, Qt::LeftButton, {}, to);

    const auto events = m_Parent.Of(kMsgOscilloscope);
    std::vector<CRecordingWnd::TMessage> selection;
    // Painted notifications can arrive in between, so they are dropped before the start and
    // selection events are counted.
    for (const auto& e : events)
        if (e.wParam != static_cast<WPARAM>(kScopeEventPainted))
            selection.push_back(e);
    ASSERT_EQ(selection.size(), 2u);
    EXPECT_EQ(selection[0].wParam, static_cast<WPARAM>(kScopeEventSelectionStarted));
    EXPECT_EQ(selection[1].wParam, static_cast<WPARAM>(kScopeEventSelection));
    // The axis spans 1000 ms over the plot width, so one pixel's worth of milliseconds is the
    // rounding error allowed.
    const double msPerPixel = 1000.0 / window->PlotRect().width();
    EXPECT_NEAR(selection[1].event.start, 100.0, msPerPixel);
    EXPECT_NEAR(selection[1].event.end, 300.0, msPerPixel);
    EXPECT_EQ(selection[1].event.scope, scope.get());
    EXPECT_STREQ(selection[1].event.name, "Oscilloscope1");

    // Clearing first means the next message awaited can only come from the grab, which paints the
    // widget.
    m_Parent.messages.clear();
    window->grab();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !m_Parent.Of(kMsgOscilloscope).empty(); }));
    EXPECT_EQ(m_Parent.Of(kMsgOscilloscope)[0].wParam, static_cast<WPARAM>(kScopeEventPainted));
}

// A ten-second recording with one second of sound from 2 s on, given from the oscilloscope
// thread: the axis widens to the recording, the sound shows where it is, the silence stays flat,
// and the end line drawn from that thread is where it belongs.
TEST_F(ScopeWindowTest, TenSecondRecordingShowsWhereItsSoundIs) {
    auto scope = NormalizedScope(&m_Parent);
    auto* window = dynamic_cast<CQvScopeWindow*>(scope.get());
    // 441000 samples of silence, then a 200 Hz tone of amplitude 26000 from sample 88200 to
    // 132300, which is 2 s to 3 s.
    CQvBuffer<short> recording(10 * kRate);
    recording.Clear();
    for (int i = 2 * kRate; i < 3 * kRate; ++i)
        recording.GetData()[i] =
            static_cast<short>(26000 * std::sin(i * 2.0 * M_PI * 200.0 / kRate));
    // Integer division gives 6890 blocks of 64, or 440960 samples, so the recording ends at 440960
    // * 1000 / 44100, about 9999.09 ms, just short of ten seconds.
    recording.m_BlockCount = 10 * kRate / 64;
    // The thread is joined before any check, so all of the scope calls run off the GUI thread and
    // are finished before the GUI thread looks.
    std::thread([&] {
        scope->UpdateNew(recording);
        scope->SetVerticalLine(1, recording.m_BlockCount * 64 * 1000.0 / kRate, ColorF(0xFF0000),
                               1);
        scope->SetHorizontalLine(0, 0.5, ColorF(0xFFFF00), 1);
    }).join();
    // Pending events are handled here, so anything the worker's calls delivered through the event
    // loop reaches the window before it is measured.
    ProcessPendingEvents();
    EXPECT_NEAR(window->PixelToX(window->PlotRect().right()),
                recording.m_BlockCount * 64 * 1000.0 / kRate, 1e-6);

    const QImage shot = window->grab().toImage();
    const auto isTrace = [](QRgb p) { return qBlue(p) > 100 && qRed(p) < 60 && qGreen(p) < 60; };
    auto columnHeight = [&](double ms) {
        const int x = static_cast<int>(std::lround(window->XToPixel(ms)));
        return InkBox(shot.copy(x, 0, 1, shot.height()), isTrace).height();
    };
    const double amplitude = 26000.0 / 32768.0;
    // Y spans -1 to 1 over the plot height, so a swing from -0.79 to +0.79 covers 0.79 of the
    // height.
    const double fullSwing = window->PlotRect().height() * amplitude; // from -a to +a
    EXPECT_GT(columnHeight(2500.0), fullSwing * 0.9);
    // At 5000 ms the recording is all zeros, so the trace there should be at most a few pixels
    // tall.
    EXPECT_LE(columnHeight(5000.0), 3) << "silence is a flat line";
    const int end = static_cast<int>(
        std::lround(window->XToPixel(recording.m_BlockCount * 64 * 1000.0 / kRate)));
    // A single row just inside the top of the plot is scanned for red pixels; the colour test
    // excludes the yellow horizontal line at 0.5 because its green is high.
    const int red = InkBox(shot.copy(0, window->PlotRect().top() + 2, shot.width(), 1),
                           [](QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; })
                        .center()
                        .x();
    EXPECT_NEAR(red, end, 1);
}

// The latency scope: triggered, four traces of doubles fed buffer by buffer from a worker.
TEST_F(ScopeWindowTest, TriggeredScopeShowsOneSweepFromTheTrigger) {
    // Here x runs from 0 to 1600 in samples, which matches the 1600-sample sweep read back below.
    CQvOscilloscope* scope = CreateQvOscilloscope(
        {50, 50, 1220, 250}, "Latency_Measurement_Oscilloscope",
        "Microphone and Latency Measurement Oscilloscope", ColorF(0xF0FFFF), nullptr, &m_Parent, 1,
        kRate, 0.0, 1600.0, -1.0, 1.0, 1.0, 1.0, CQvCoordinateSystem::Linear,
        CQvCoordinateSystem::Linear, 100.0, 0.25, 3, 0, "Sample", "Ampl.", "");
    ASSERT_NE(scope, nullptr);
    scope->SetDrawSkipModule(1);
    scope->SetFreeRunMode(false);
    scope->SetTopValueIndication(false, ColorF(0x000000), 1);
    scope->SetMeanValueIndication(false, ColorF(0x000000), 1);
    scope->SetTrigLevel(0.8);
    scope->SetMouseCursorTextScaleFactor(1000.0 / kRate);
    std::thread([&] {
        CQvBuffer<double> plot(64), empty1, empty2, empty3;
        for (int pass = 0; pass < 40; ++pass) {
            // Pass 5 begins at overall sample 320 and is the first pass above the 0.8 level; a
            // 1600-sample sweep from there ends at 1920, inside the 2560 samples fed. Fill resets
            // the buffer on every pass, so the -0.5 appears only in pass 10.
            plot.Fill(pass == 5 ? 1.0 : 0.0);
            if (pass == 10)
                plot.GetData()[20] = -0.5; // the echo, 5 * 64 + 20 = 340 samples after the pulse
            scope->Update(plot, empty1, empty2, empty3);
        }
    }).join();
    auto* window = dynamic_cast<CQvScopeWindow*>(scope);
    // The sweep is read from the window's model, not from its pixels.
    const auto snapshot = window->Model().Snapshot();
    ASSERT_TRUE(snapshot.traces);
    ASSERT_EQ(snapshot.traces->traces[0].size(), 1600u);
    EXPECT_EQ(snapshot.traces->traces[0][340], -0.5f);
    // The raw pointer from CreateQvOscilloscope is released with DeleteQvOscilloscope, unlike the
    // unique_ptr in the tests above.
    DeleteQvOscilloscope(scope);
}
} // namespace
