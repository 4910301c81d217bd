// Thumbnails against `convert -thumbnail` (ImageMagick) on the same picture in the same run:
// a 900-point preview (1800 pixels on the long side at scale 2) of a 4000 × 3000 JPEG, made
// afresh each time, and a lookup that the cache answers. Prints the ratio to the peer at the
// end. Not run by CI.

#include "files/ui/thumbnail_cache.h"
#include "testing/bench_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

// Created in makePhoto() and deleted at the end of main(), which removes the directory with the
// picture and the converted copy.
QTemporaryDir* folder = nullptr;
QString photo;
std::map<std::string, double> best; // seconds per run

// Keeps the smallest time for each name. emplace() leaves an existing entry alone, so later runs
// are compared by hand: 0.050, 0.040, then 0.060 leaves 0.040.
void note(const std::string& name, double seconds)
{
    auto [it, inserted] = best.emplace(name, seconds);
    if (!inserted && seconds < it->second)
        it->second = seconds;
}

void makePhoto()
{
    folder = new QTemporaryDir;
    photo = folder->path() + "/photo.jpg";
    // Noise and shapes, so the encoder has real detail to keep.
    QImage image(4000, 3000, QImage::Format_RGB32);
    // A fixed seed, so the noise repeats from run to run and the times stay comparable.
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb((x / 7 + random.bounded(40)) & 255, (y / 5 + random.bounded(40)) & 255, ((x + y) / 9) & 255);
    }
    QPainter painter(&image);
    // The bounds keep each rectangle inside the picture: the largest x is 3799, and 3799 + 200 is
    // still within 4000; likewise 2799 + 150 within 3000.
    for (int i = 0; i < 200; ++i)
        painter.fillRect(random.bounded(3800), random.bounded(2800), 200, 150, QColor::fromRgb(random.generate()));
    // Painting has to be finished before the image is read for encoding.
    painter.end();
    image.save(photo, "JPEG", 90);
}

void Ours(benchmark::State& state)
{
    for (auto _ : state) {
        // A new cache in each iteration, built before the timer starts: a reused one could answer
        // from what the previous iteration left.
        kv::files::ThumbnailCache cache(8 << 20, 32 << 20);
        QElapsedTimer timer;
        timer.start();
        auto image = cache.thumbnail(photo, 900);
        note("ours", timer.nsecsElapsed() / 1e9);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(Ours)->Unit(benchmark::kMillisecond)->Iterations(10);

// The box of 1800x1800 keeps the proportions, so 4000 × 3000 becomes 1800 × 1350. execute() blocks
// until the process ends, so its start, the decoding and the writing of the output all count in
// the time.
void Convert(benchmark::State& state)
{
    const QString out = folder->path() + "/convert.bmp";
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QProcess::execute(QStringLiteral("convert"), {photo, QStringLiteral("-thumbnail"), QStringLiteral("1800x1800"), out});
        note("convert", timer.nsecsElapsed() / 1e9);
    }
}
BENCHMARK(Convert)->Unit(benchmark::kMillisecond)->Iterations(10);

void CacheHit(benchmark::State& state)
{
    kv::files::ThumbnailCache cache(8 << 20, 32 << 20);
    // Fills the cache outside the loop, so that the timed lookups ask for a picture and size
    // already made.
    cache.thumbnail(photo, 900);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto image = cache.thumbnail(photo, 900);
        note("hit", timer.nsecsElapsed() / 1e9);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(CacheHit)->Unit(benchmark::kMicrosecond)->Iterations(1000);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The benchmarks read the folder and the photo path, so both must be set before they run.
    makePhoto();
    kv::bench::runBenchmarks(argc, argv);
    using kv::bench::Figure;
    // A benchmark that did not run leaves no entry, and operator[] would then add a zero and
    // report it as a time. The stored values are seconds, hence the factor 1e3.
    if (best.count("ours") && best.count("convert"))
        kv::bench::reportRow("900-point thumbnail of a 4000×3000 JPEG, best (peer: convert -thumbnail)",
                             Figure{best["ours"] * 1e3, "ms"}, Figure{best["convert"] * 1e3, "ms"}, "≤ 1.0×",
                             best["ours"] <= best["convert"]);
    if (best.count("hit"))
        kv::bench::reportRow("thumbnail cache hit, best", Figure{best["hit"] * 1e3, "ms"}, std::nullopt, "≤ 0.1 ms",
                             best["hit"] * 1e3 <= 0.1);
    // Below 1 means ours was faster: 45 ms against 60 ms gives 0.75.
    if (best.count("ours") && best.count("convert"))
        std::printf("900-point thumbnail of a 4000x3000 JPEG: ours %.1f ms, convert -thumbnail %.1f ms, ratio %.2f (target <= 1.0)\n",
                    best["ours"] * 1e3, best["convert"] * 1e3, best["ours"] / best["convert"]);
    if (best.count("hit"))
        std::printf("cache hit: %.4f ms (target <= 0.1 ms)\n", best["hit"] * 1e3);
    delete folder;
    return 0;
}
