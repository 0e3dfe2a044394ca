// What painting a picture panel costs: a 4000 x 3000 picture fitted into a
// panel, and a window being resized through 20 sizes with the picture
// fitted, each beside the way the panel painted before it kept a scaled copy
// (Qt's smooth scaling of the whole picture at every paint, "Rescaled"), in
// the same run. "Zoomed800" paints the view of a panel at 800 %.
//
//   stereomend-paint-bench            the figures
//   stereomend-paint-bench --smoke    a small picture, one iteration each (for CI)
//
// Times are the time that passes (Qt's smooth scaling runs on several
// threads); the resize sequence's pause before the panel scales the picture
// smoothly again is left out, as it is no painting.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <vector>

#include "BenchArguments.h"
#include "PictureControl.h"

namespace stereomend {
namespace {

struct PaintCase {
    int width;
    int height;
    QSize box;  // the panel's room
};

Bitmap MadeUpPicture(int width, int height) {
    Bitmap picture(width, height);
    for (int y = 0; y < height; ++y) {
        PixelWord* row = picture.ScanLine(y);
        for (int x = 0; x < width; ++x)
            row[x] = static_cast<PixelWord>((x * 7 + y * 3) % 256 * 0x010000 + (x ^ y) % 256 * 0x0100 + (x + y) % 256);
    }
    return picture;
}

// The panel's paint as it was: the whole picture scaled smoothly each time.
void PaintRescaled(Bitmap& picture, QSize size, QImage& screen) {
    const RasterView raster = picture.View();
    const QImage image(reinterpret_cast<const uchar*>(raster.row0), raster.width, raster.height,
                       static_cast<qsizetype>(raster.rowStride * sizeof(PixelWord)), QImage::Format_RGB32);
    QPainter painter(&screen);
    painter.drawImage(0, 0, image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void PaintControl(PictureControl& control, QImage& screen) {
    QPainter painter(&screen);
    control.render(&painter);
}

// The sizes a panel passes through while the window is dragged larger.
std::vector<QSize> ResizeSizes(QSize box) {
    std::vector<QSize> sizes;
    for (int step = 0; step < 20; ++step)
        sizes.push_back(QSize(box.width() * (20 + step) / 39, box.height() * (20 + step) / 39));
    return sizes;
}

void FittedRescaled(benchmark::State& state, const PaintCase& c) {
    Bitmap picture = MadeUpPicture(c.width, c.height);
    const QSize size = FittedSize(QSize(c.width, c.height), c.box);
    QImage screen(c.box, QImage::Format_RGB32);
    for (auto _ : state)
        PaintRescaled(picture, size, screen);
}

void FittedCachedCopy(benchmark::State& state, const PaintCase& c) {
    PictureControl control;
    control.Picture() = MadeUpPicture(c.width, c.height);
    control.SetFitBox(c.box);
    QImage screen(c.box, QImage::Format_RGB32);
    PaintControl(control, screen);
    for (auto _ : state)
        PaintControl(control, screen);
}

void ResizeRescaled(benchmark::State& state, const PaintCase& c) {
    Bitmap picture = MadeUpPicture(c.width, c.height);
    QImage screen(c.box, QImage::Format_RGB32);
    for (auto _ : state)
        for (const QSize box : ResizeSizes(c.box))
            PaintRescaled(picture, FittedSize(QSize(c.width, c.height), box), screen);
}

void ResizeCachedCopy(benchmark::State& state, const PaintCase& c) {
    PictureControl control;
    control.Picture() = MadeUpPicture(c.width, c.height);
    QImage screen(c.box, QImage::Format_RGB32);
    control.SetFitBox(c.box);
    PaintControl(control, screen);
    for (auto _ : state) {
        for (const QSize box : ResizeSizes(c.box)) {
            control.SetFitBox(box);
            PaintControl(control, screen);
        }
        // The size stays: the panel scales the picture smoothly once more.
        // The wait is no painting and is left out of the time.
        state.PauseTiming();
        QThread::msleep(PictureControl::kRescaleDelayMs + 20);
        state.ResumeTiming();
        QCoreApplication::processEvents();
        PaintControl(control, screen);
    }
}

void Zoomed800(benchmark::State& state, const PaintCase& c) {
    PictureControl control;
    control.Picture() = MadeUpPicture(c.width, c.height);
    control.SetZoom(8.0);
    QImage screen(c.box, QImage::Format_RGB32);
    // The view of a panel scrolled to the picture's middle.
    const QRegion view(QRect(QPoint(control.width() / 2, control.height() / 2), c.box));
    for (auto _ : state) {
        QPainter painter(&screen);
        control.render(&painter, QPoint(), view);
    }
}

}  // namespace
}  // namespace stereomend

int main(int argc, char** argv) {
    using namespace stereomend;
    BenchArguments arguments(argc, argv);
    const bool smoke = arguments.TakeFlag("--smoke");
    if (!arguments.InitializeBenchmark())
        return 1;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    const PaintCase c = smoke ? PaintCase{400, 300, QSize(65, 48)} : PaintCase{4000, 3000, QSize(650, 480)};
    std::vector<benchmark::internal::Benchmark*> benchmarks = {
        benchmark::RegisterBenchmark("Fitted/Rescaled", [=](benchmark::State& state) { FittedRescaled(state, c); }),
        benchmark::RegisterBenchmark("Fitted/CachedCopy", [=](benchmark::State& state) { FittedCachedCopy(state, c); }),
        benchmark::RegisterBenchmark("Resize20/Rescaled", [=](benchmark::State& state) { ResizeRescaled(state, c); }),
        benchmark::RegisterBenchmark("Resize20/CachedCopy",
                                     [=](benchmark::State& state) { ResizeCachedCopy(state, c); }),
        benchmark::RegisterBenchmark("Zoomed800/View", [=](benchmark::State& state) { Zoomed800(state, c); }),
    };
    return RunTimedBenchmarks(benchmarks, smoke);
}
