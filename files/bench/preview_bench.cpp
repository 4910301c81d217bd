// Selection to the first paint of the file-search preview, for a text file and a two-page PDF:
// the selection moves to the file, the pane loads what it shows off the main thread, and the
// time runs until the view has painted it. Prints the 95th percentile against the 50 ms the
// screen allows. Offscreen; not run by CI.

#include "files/ui/file_search_view.h"
#include "files/ui/pdf_renderer.h"
#include "files/ui/thumbnail_cache.h"
#include "palette/kit/kit_environment.h"
#include "testing/bench_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace kv::files;

// Polls the condition while turning the event loop on this thread, so queued answers from loading
// threads get delivered. The condition is tested before any event is processed: one that already
// holds returns at once without running the loop. Gives up with false after 10 seconds.
bool waitFor(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 10000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// Sorts its own copy and picks an element by position, without interpolating. With the 60 rounds
// measured below, 60 × 0.95 gives index 57, the 58th smallest time, so the two slowest rounds lie
// above it.
double percentile95(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(values.size() * 0.95))];
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform plugin while it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ThumbnailCache::setPdfRenderer(&renderPdfPages);
    QTemporaryDir dir;
    const QString home = dir.path();
    QFile text(home + "/notes.txt");
    text.open(QIODevice::WriteOnly);
    for (int i = 0; i < 2000; ++i)
        text.write("A line of field notes with some words in it, number " + QByteArray::number(i) + "\n");
    text.close();
    const QString pdf = home + "/report.pdf";
    {
        // The block ends the painter before the writer, in reverse order of declaration, so the
        // document is complete on disk before a result is derived from it.
        QPdfWriter writer(pdf);
        QPainter painter(&writer);
        painter.setFont(QFont("Inter", 24));
        painter.drawText(QRect(200, 200, 4000, 600), "Quarterly report");
        writer.newPage();
        painter.drawText(QRect(200, 200, 4000, 600), "Page two");
    }
    const QString other = home + "/other.bin";
    QFile binary(other);
    binary.open(QIODevice::WriteOnly);
    binary.write(QByteArray(64, '\0'));
    binary.close();

    std::vector<FileSearchResult> results;
    // The order matters: measure() takes 0 for the text file and 1 for the PDF, and uses 2 as the
    // selection to come from.
    for (const QString& path : {text.fileName(), pdf, other})
        results.push_back(FileSearchResult::derive(path, false, home));
    kv::kit::KitEnvironment environment;
    FileSearchView view(environment);
    view.resize(760, 420);
    // Qualified because the view's own show(), which takes a Content, hides the one inherited from
    // QWidget.
    view.QWidget::show();
    int paints = 0;
    view.preview()->onShown = [&] { ++paints; };

    // Each round first selects the third file, so that the timed show() is a real change of
    // selection. Returns the 95th percentile in milliseconds, or -1 as soon as one round times
    // out, which drops the rounds already timed.
    auto measure = [&](int index, const std::function<bool()>& shown) {
        std::vector<double> times;
        for (int round = 0; round < 60; ++round) {
            FileSearchView::Content away;
            away.results = results;
            away.selectedID = results[2].id;
            view.show(away);
            waitFor([] { return true; });
            FileSearchView::Content content;
            content.results = results;
            content.selectedID = results[static_cast<std::size_t>(index)].id;
            QElapsedTimer timer;
            timer.start();
            view.show(content);
            if (!waitFor(shown))
                return -1.0;
            // Renders the widget synchronously, and the clock is read only afterwards, so the time
            // covers loading and painting, not just the arrival of the content.
            view.grab(); // the paint itself
            times.push_back(timer.nsecsElapsed() / 1e6);
        }
        return percentile95(times);
    };
    const double textP95 = measure(0, [&] { return view.preview()->surface() == StageSurface::text && !view.preview()->shownText().isEmpty(); });
    const double pdfP95 = measure(1, [&] { return view.preview()->shownPdfPages() > 0; });
    std::printf("selection to first preview paint, p95: text %.1f ms, PDF %.1f ms (target <= 50 ms)\n", textP95, pdfP95);
    for (const auto& [what, p95] : {std::pair{"file preview: selection → first paint, text, p95", textP95},
                                    std::pair{"file preview: selection → first paint, PDF, p95", pdfP95}}) {
        // Negative is the timeout mark from measure(), not a time; without this test it would pass
        // as under 50 ms.
        if (p95 < 0)
            kv::bench::reportFailure(what, "the preview never showed");
        else
            kv::bench::reportRow(what, kv::bench::Figure{p95, "ms"}, std::nullopt, "≤ 50 ms", p95 <= 50);
    }
    return 0;
}
