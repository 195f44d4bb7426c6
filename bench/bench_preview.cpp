// The preview of a list entry: a 24-megapixel JPEG and a full-HD bitmap read
// at the preview box's size, beside a full decode of the same file and the
// floor: libjpeg-turbo alone at the eighth that covers the box.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QPainter>
#include <cstdio>

#include "decoderfloor.h"
#include "frontend/qt/preview.h"
#include "support/temphome.h"

namespace {

const QSize kBox(177, 145);  // the preview box at 96 dpi: 2652 x 2172 twips

// A picture with detail everywhere, so the codec has real work to do.
QString makePicture(const QString& path, QSize size, const char* format) {
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, Qt::darkBlue);
    g.setColorAt(0.5, Qt::yellow);
    g.setColorAt(1, Qt::darkRed);
    p.fillRect(image.rect(), g);
    for (int i = 0; i < 400; ++i) {
        p.setPen(QColor::fromHsv((i * 37) % 360, 200, 230));
        p.drawEllipse(QPoint((i * 7919) % size.width(), (i * 104729) % size.height()), 20 + i % 300, 10 + i % 200);
    }
    p.end();
    if (!image.save(path, format, 90)) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return path;
}

struct Files {
    zelto::test::TempHome home;
    QString jpeg = makePicture(QString::fromStdString((home.path() / "photo.jpg").string()), {6000, 4000}, "JPEG");
    QString bitmap = makePicture(QString::fromStdString((home.path() / "screen.bmp").string()), {1920, 1080}, "BMP");
};

Files& files() {
    static Files f;
    return f;
}

void preview(benchmark::State& state, const QString& path) {
    for (auto _ : state) {
        zelto::Expected<QImage, QString> image = zelto::loadPreview(path, kBox);
        if (!image) state.SkipWithError(qPrintable(image.error()));
        benchmark::DoNotOptimize(image);
    }
}

void fullDecode(benchmark::State& state, const QString& path) {
    for (auto _ : state) {
        QImage image = QImageReader(path).read();
        if (image.isNull()) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image);
    }
}

void BM_PreviewJpeg6000x4000(benchmark::State& s) { preview(s, files().jpeg); }
void BM_FloorJpeg6000x4000(benchmark::State& state) {
    for (auto _ : state)
        if (!zelto::bench::jpegFloorMs(files().jpeg.toStdString(), {kBox.width(), kBox.height()}))
            state.SkipWithError("decode failed");
}
void BM_FullDecodeJpeg6000x4000(benchmark::State& s) { fullDecode(s, files().jpeg); }
void BM_PreviewBmp1920x1080(benchmark::State& s) { preview(s, files().bitmap); }
void BM_FullDecodeBmp1920x1080(benchmark::State& s) { fullDecode(s, files().bitmap); }

constexpr int kRepeats = 5;
BENCHMARK(BM_PreviewJpeg6000x4000)->Unit(benchmark::kMillisecond)->Repetitions(kRepeats)->ReportAggregatesOnly();
BENCHMARK(BM_FloorJpeg6000x4000)->Unit(benchmark::kMillisecond)->Repetitions(kRepeats)->ReportAggregatesOnly();
BENCHMARK(BM_FullDecodeJpeg6000x4000)->Unit(benchmark::kMillisecond)->Repetitions(kRepeats)->ReportAggregatesOnly();
BENCHMARK(BM_PreviewBmp1920x1080)->Unit(benchmark::kMillisecond)->Repetitions(kRepeats)->ReportAggregatesOnly();
BENCHMARK(BM_FullDecodeBmp1920x1080)->Unit(benchmark::kMillisecond)->Repetitions(kRepeats)->ReportAggregatesOnly();

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    std::printf("JPEG reader scales while decoding: %s\n",
                QImageReader(files().jpeg).supportsOption(QImageIOHandler::ScaledSize) ? "yes" : "no");
    // The pictures written out before timing: the system's own writing back meanwhile cost the first run a fifth.
    ::sync();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
