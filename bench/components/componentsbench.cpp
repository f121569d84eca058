// Run: build/bench/bench_components (Qt's offscreen platform unless QT_QPA_PLATFORM says
// otherwise). Settings go to a temporary folder, never to the user's own.

#include "components/qvdrawingwindow.h"
#include "components/qvqtcomponentfactory.h"
#include "components/qvscopewindow.h"
#include "foundation/qvregistry.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr int kRate = 44100;

std::unique_ptr<CQvDirect2D> FullHdScreen() {
    return CreateCQvDirect2D_OwnDrawWindow("Bench Screen", {0, 0}, {1920, 1080},
                                           ";Popup;Tool;ForcePlacement;NoCaption;", nullptr,
                                           nullptr, {0, 0, 0, 0});
}

// One frame of a word stimulus as the presentation thread draws it: BeginDraw to EndDraw.
void BM_DrawWordFullHd(benchmark::State& state) {
    auto screen = FullHdScreen();
    for (auto _ : state) {
        screen->CheckConsistency();
        screen->BeginDraw();
        CQvPigsD2D& pigs = screen->Pigs();
        pigs.Clear(ColorF(0xFFFFFF));
        pigs.SetColor(ColorF(0xFF0000));
        pigs.SetTextFormat("Calibri", 200.0f, false, 0.0f);
        pigs.SetTextAlignment(DWRITE_TEXT_ALIGNMENT_CENTER);
        pigs.SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
        pigs.Text(0.0f, 0.0f, "GRÜN");
        screen->EndDraw();
        screen->CheckConsistency();
    }
}
BENCHMARK(BM_DrawWordFullHd)->Unit(benchmark::kMillisecond);

// One frame of a picture stimulus that fills the screen's height (a 1600 x 1200 photograph at
// 90 per cent, 1440 x 1080 on screen).
void BM_DrawPictureFullHd(benchmark::State& state) {
    const std::string path =
        (std::filesystem::temp_directory_path() / "zaf-bench-picture.png").string();
    QImage photo(1600, 1200, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    photo.save(QString::fromStdString(path));
    auto screen = FullHdScreen();
    CD2DBitmap* bitmap = nullptr;
    if (!screen->Pigs().LoadBitmapW(path, bitmap)) {
        state.SkipWithError("the picture could not be loaded");
        return;
    }
    std::filesystem::remove(path);
    for (auto _ : state) {
        screen->CheckConsistency();
        screen->BeginDraw();
        screen->Pigs().Clear(ColorF(0xFFFFFF));
        screen->Pigs().DrawBitmap(bitmap, {240.0f, 0.0f}, 0.9f, 1.0f, 0.0f, false, false);
        screen->EndDraw();
        screen->CheckConsistency();
    }
}
BENCHMARK(BM_DrawPictureFullHd)->Unit(benchmark::kMillisecond);

// The GUI thread's side of a frame: painting the newest full-screen frame into the window.
void BM_PaintFrameFullHd(benchmark::State& state) {
    auto screen = FullHdScreen();
    screen->BeginDraw();
    screen->Pigs().Clear(ColorF(0x00FF00));
    screen->EndDraw();
    QImage target(1920, 1080, QImage::Format_RGB32);
    for (auto _ : state)
        screen->GetCWnd()->render(&target);
}
BENCHMARK(BM_PaintFrameFullHd)->Unit(benchmark::kMillisecond);

std::unique_ptr<CQvOscilloscope> RecordingScope() {
    return CreateQvOscilloscopeEx({100, 100, 700, 300}, "BenchScope", "Normalized Recording",
                                  ColorF(0xFFE4C4), nullptr, nullptr, 1, kRate, 0.0, 1000.0, -1.0,
                                  1.0, 1000.0 / kRate, 1.0, CQvCoordinateSystem::Linear,
                                  CQvCoordinateSystem::Linear, 0.0, 0.0, 1, 0, "ms", "Ampl",
                                  ";Popup;ForceSize;ForceFreeRun;");
}

void FillRecording(CQvBuffer<short>& recording) {
    for (int i = 0; i < recording.GetSize(); ++i)
        recording.GetData()[i] = static_cast<short>(
            20000 * std::sin(i * 2.0 * M_PI * 180.0 / kRate) *
            std::exp(-((i - 3 * kRate) / double(kRate)) * ((i - 3 * kRate) / double(kRate))));
    recording.m_BlockCount = recording.GetSize() / 64;
}

// The oscilloscope thread's side: one UpdateNew of a ten-second recording (441 000 samples).
void BM_UpdateNewTenSeconds(benchmark::State& state) {
    auto scope = RecordingScope();
    CQvBuffer<short> recording(10 * kRate);
    FillRecording(recording);
    for (auto _ : state)
        scope->UpdateNew(recording);
    state.SetItemsProcessed(state.iterations() * recording.GetSize());
}
BENCHMARK(BM_UpdateNewTenSeconds)->Unit(benchmark::kMillisecond);

// The GUI thread's side: repainting that scope (min/max per pixel column), 600 x 200.
void BM_PaintScopeTenSeconds(benchmark::State& state) {
    auto scope = RecordingScope();
    CQvBuffer<short> recording(10 * kRate);
    FillRecording(recording);
    scope->UpdateNew(recording);
    QWidget* window = scope->GetCWnd();
    QImage target(window->size(), QImage::Format_RGB32);
    for (auto _ : state)
        window->render(&target);
}
BENCHMARK(BM_PaintScopeTenSeconds)->Unit(benchmark::kMillisecond);

} // namespace
