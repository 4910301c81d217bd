// With 1,000 snippets: each keystroke of a query (the screen's rows for the new query, its list
// laid out and painted) timed against one 60 Hz frame, p95 over the keystrokes; and the editor
// form's first paint against two frames. Also the ratio of a keystroke with 1,000 snippets to
// one with 10, which stays near 1 while only visible rows are painted. Not run by CI.

#include "palette/core/palette_state.h"
#include "palette/kit/kit_environment.h"
#include "platform/scheduler.h"
#include "snippets/snippet_editor_session.h"
#include "snippets/snippets_store.h"
#include "snippets/ui/snippet_editor_screen.h"
#include "snippets/ui/snippets_screen.h"
#include "testing/bench_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// Fills a store with made-up records, replays a typed query against it and turns the timings into
// report rows. The records go straight into the store's observable, so none of their file paths
// has to exist. Each sample builds a new screen and widget and renders them into an image, with no
// window shown. Only this run's arguments differ between the large and the small library, so their
// ratio shows how the cost grows with the number of records.
std::vector<kv::StoredSnippet> library(int count)
{
    std::vector<kv::StoredSnippet> records;
    for (int i = 0; i < count; ++i) {
        kv::StoredSnippet record;
        record.filePath = QStringLiteral("/bench/Snippets/snippet-%1.md").arg(i);
        record.snippet.name = QStringLiteral("Snippet %1 about %2").arg(i).arg(i % 3 ? QStringLiteral("mail") : QStringLiteral("code"));
        record.snippet.keyword = QStringLiteral(";s%1").arg(i);
        record.snippet.text = QStringLiteral("Hello {argument name=\"Who\"}, this is template %1.\n{cursor}").arg(i);
        record.snippet.isPinned = i % 50 == 0;
        records.push_back(std::move(record));
    }
    return records;
}

// Milliseconds per keystroke of "snippet 5 about mail" typed one character at a time.
std::vector<double> keystrokes(int count)
{
    kv::QtScheduler scheduler;
    QTemporaryDir folder;
    kv::SnippetsStore store(kv::SnippetRepository(folder.path(), {}), scheduler);
    store.snippets.set(library(count));
    kv::PaletteState palette(scheduler);
    kv::kit::KitEnvironment kit;
    kv::SnippetsScreenContext context;
    context.store = &store;
    context.palette = &palette;
    context.kit = &kit;
    QWidget host;
    host.resize(750, 420);
    QImage target(host.size(), QImage::Format_ARGB32_Premultiplied);
    const QString query = QStringLiteral("snippet 5 about mail");
    std::vector<double> times;
    // The loop bound includes the full length, so a round starts with the empty query and ends
    // with all 20 characters: 21 samples a round, 105 over five rounds.
    for (int round = 0; round < 5; ++round)
        for (int i = 0; i <= query.size(); ++i) {
            QElapsedTimer timer;
            timer.start();
            palette.setQuery(query.left(i));
            kv::SnippetsScreen screen(context);
            // The pointer owns the view although host is its parent; deleting it each pass also
            // takes it out of host, so the next pass starts without it.
            std::unique_ptr<QWidget> view(screen.content(&host, 0, {}));
            view->resize(host.size());
            view->render(&target);
            // Read before the view and the screen go out of scope, so tearing them down is not
            // counted.
            times.push_back(timer.nsecsElapsed() / 1e6);
        }
    return times;
}

// Takes its own copy to sort, and needs at least one value. For 105 samples and p = 0.95 the index
// is 99, which leaves five slower samples above it; the min keeps p = 1 inside the vector.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

// Returns the median of 20 forms built on one shared session, so a single slow start does not move
// the figure.
double editorFirstPaint()
{
    kv::kit::KitEnvironment kit;
    QImage target(750, 470, QImage::Format_ARGB32_Premultiplied);
    auto session = std::make_shared<kv::SnippetEditorSession>(std::nullopt);
    std::vector<double> times;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<QWidget> form(kv::makeSnippetEditorForm({}, {}, session, kit, nullptr));
        form->resize(750, 470);
        form->render(&target);
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    return percentile(times, 0.5);
}

} // namespace

int main(int argc, char** argv)
{
    // Has to come before QApplication, which picks its platform plugin while it is constructed. A
    // value set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double frame = 1000.0 / 60;
    const double large = percentile(keystrokes(1000), 0.95);
    const double small = percentile(keystrokes(10), 0.95);
    std::printf("snippets keystroke p95, 1000 snippets: %.2f ms (%.3f frames); 1000 / 10 snippets: %.2f\n", large, large / frame,
                large / small);
    kv::bench::reportRow("snippets screen keystroke to painted list, 1,000 snippets, p95", kv::bench::Figure{large, "ms"}, std::nullopt,
                         "≤ 16.7 ms", large <= frame);
    const double editor = editorFirstPaint();
    std::printf("snippet editor first paint: %.2f ms (%.3f frames)\n", editor, editor / frame);
    kv::bench::reportRow("snippet editor first paint", kv::bench::Figure{editor, "ms"}, std::nullopt, "≤ 33.3 ms", editor <= 2 * frame);
    return 0;
}
