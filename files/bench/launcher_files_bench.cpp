// Keystroke to the repainted launcher list with its file rows, over the tree of "bench_tree.h"
// (1,000,000 files): each step types or deletes one character, and the launcher does what the
// program does: the list is rebuilt and painted for the new query at once, the file search
// session searches off the main thread, and when its answer is back the list is rebuilt and
// painted again with the file rows. The time runs from the keystroke to the end of that second
// paint (or of the first, for a query too short to search files). Prints p50 and p95 against
// the 16.7 ms frame.
//
// The query part (from asking the session to its answer on the main thread) is set against
// `plocate -i -l 20` over the same tree, run after each searched keystroke in the same run:
// both find the first matches of the same text in the same million names and hand them over.
// Offscreen; not run by CI.

#include "files/bench/bench_tree.h"
#include "files/core/file_index_snapshot.h"
#include "files/file_index.h"
#include "files/file_search_query.h"
#include "files/file_search_session.h"
#include "launcher/ui/launcher_list_view.h"
#include "launcher/ui/launcher_screen.h"
#include "launcher/ui/launcher_test_fixture.h"
#include "palette/core/palette_state.h"
#include "palette/kit/kit_environment.h"
#include "platform/scheduler.h"
#include "testing/bench_support.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

using namespace kv;
using namespace kv::files;
using Steady = std::chrono::steady_clock;

double msSince(Steady::time_point start) { return std::chrono::duration<double, std::milli>(Steady::now() - start).count(); }

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// Typing words letter by letter, then deleting the last one back.
QStringList keystrokes()
{
    QStringList steps;
    for (const QString& word : {QStringLiteral("report"), QStringLiteral("invoice 12"), QStringLiteral("notes pdf"),
                               QStringLiteral("résumé"), QStringLiteral("budget_9")}) {
        for (int i = 1; i <= word.size(); ++i)
            steps << word.left(i);
    }
    const QString last = QStringLiteral("summary 4");
    for (int i = 1; i <= last.size(); ++i)
        steps << last.left(i);
    for (int i = last.size() - 1; i >= 0; --i)
        steps << last.left(i);
    return steps;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir temporary;
    const QString folder = qEnvironmentVariableIsSet("KV_BENCH_DIR") ? qEnvironmentVariable("KV_BENCH_DIR") : temporary.path();
    const QString root = files::bench::benchTreeRoot(folder);
    const QString indexPath = folder + QStringLiteral("/index.bin");
    const QString database = folder + QStringLiteral("/plocate.db");
    const QByteArray request = files::bench::benchTreeRequest(root);
    if (!QFileInfo::exists(indexPath))
        files::bench::runBenchProcess(QCoreApplication::applicationDirPath() + QStringLiteral("/../workers/treescan/treescan"),
                               {indexPath, QString::fromUtf8(request)});
    if (!QFileInfo::exists(database))
        files::bench::runBenchProcess(QStringLiteral("updatedb.plocate"), {"-l", "0", "-U", root, "-o", database});

    auto index = std::make_shared<FileIndex>();
    auto policy = std::make_shared<const FileSearchPolicy>(*FileSearchPolicy::Request::fromJson(request));
    auto snapshot = FileIndexSnapshot::open(indexPath.toStdString());
    if (!snapshot) {
        std::fprintf(stderr, "no index at %s\n", qPrintable(indexPath));
        return 1;
    }
    index->withState([&](FileIndex::State& s) { s.install(snapshot, policy); });
    std::printf("index: %lld entries\n", static_cast<long long>(snapshot->entryCount));

    FileSearchSession session(index);
    launcher_ui::fixture::Catalogue catalogue;
    catalogue.entries = launcher_ui::fixture::mixedEntries(2000);
    QtScheduler scheduler;
    PaletteState palette(scheduler);
    kit::KitEnvironment environment;
    launcher_ui::LauncherScreenHost host(palette, catalogue, environment);
    QWidget window;
    window.resize(750, 474);
    window.show();
    QWidget* slot = nullptr;
    auto paint = [&] {
        auto screen = host.makeScreen();
        delete slot;
        slot = screen->content(&window, 0, ScrollIntent::make(ScrollIntent::Kind::top));
        slot->setGeometry(window.rect());
        host.list()->viewport()->repaint();
    };

    std::vector<double> keystroke, withFiles, query, peer, logRatios, paints;
    int fileRows = 0;
    const QStringList steps = keystrokes();
    const int rounds = qEnvironmentVariableIsSet("KV_BENCH_ROUNDS") ? qEnvironmentVariableIntValue("KV_BENCH_ROUNDS") : 5;
    for (int round = 0; round < rounds; ++round) {
        for (const QString& text : steps) {
            const auto start = Steady::now();
            palette.setQuery(text);
            palette.setSelection(0);
            const bool searched = FileSearchQuery::isSearchable(text);
            Steady::time_point asked;
            if (searched) {
                asked = Steady::now();
                session.search(text, FileSearchFilter::all);
            } else {
                session.cancel();
            }
            catalogue.files.clear();
            ++catalogue.revision;
            auto painting = Steady::now();
            paint();
            double painted = msSince(painting);
            if (searched) {
                while (session.state() != FileSearchSession::State::ready)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                query.push_back(msSince(asked));
                for (const FileSearchResult& r : FileSearchQuery::launcherMatches(text, {}, session.results()))
                    catalogue.files.push_back({r.id, r.name, r.isDirectory});
                ++catalogue.revision;
                painting = Steady::now();
                paint();
                painted += msSince(painting);
                fileRows += static_cast<int>(catalogue.files.size());
            }
            keystroke.push_back(msSince(start));
            paints.push_back(painted);
            if (!searched)
                continue;
            withFiles.push_back(keystroke.back());
            const double theirs =
                files::bench::runBenchProcess(QStringLiteral("plocate"), {"-i", "-l", "20", "-d", database, text}, 1) * 1000;
            if (theirs < 0) {
                std::fprintf(stderr, "the plocate peer failed: no ratio can be given\n");
                return 1;
            }
            peer.push_back(theirs);
            logRatios.push_back(std::log(query.back() / theirs));
        }
    }
    delete slot;

    double logSum = 0;
    for (double r : logRatios)
        logSum += r;
    std::printf("%zu keystrokes (%zu searched files, %.1f file rows each)\n", keystroke.size(), withFiles.size(),
                withFiles.empty() ? 0.0 : static_cast<double>(fileRows) / static_cast<double>(withFiles.size()));
    std::printf("keystroke to repainted list: p50 %.2f ms, p95 %.2f ms (target p95 <= 16.7 ms, ratio %.2f)\n",
                percentile(keystroke, 0.5), percentile(keystroke, 0.95), percentile(keystroke, 0.95) / 16.7);
    std::printf("  with file rows only:       p50 %.2f ms, p95 %.2f ms\n", percentile(withFiles, 0.5), percentile(withFiles, 0.95));
    std::printf("  of which building and painting the list: p50 %.2f ms, p95 %.2f ms\n", percentile(paints, 0.5),
                percentile(paints, 0.95));
    std::printf("query part: ours p50 %.2f ms, p95 %.2f ms; plocate -i -l 20 p50 %.2f ms, p95 %.2f ms\n", percentile(query, 0.5),
                percentile(query, 0.95), percentile(peer, 0.5), percentile(peer, 0.95));
    std::printf("  ours/plocate: p50 %.3f, p95 %.3f, geometric mean %.3f (lower is better for us)\n",
                percentile(query, 0.5) / percentile(peer, 0.5), percentile(query, 0.95) / percentile(peer, 0.95),
                logRatios.empty() ? 0.0 : std::exp(logSum / static_cast<double>(logRatios.size())));

    using kv::bench::Figure;
    const std::string entries = " (" + std::to_string(snapshot->entryCount) + " indexed entries)";
    kv::bench::reportRow("launcher with files: keystroke → painted list with its file rows, p95" + entries,
                         Figure{percentile(keystroke, 0.95), "ms"}, std::nullopt, "≤ 16.7 ms", percentile(keystroke, 0.95) <= 16.7);
    kv::bench::reportRow("launcher with files: query part, p50 (peer: plocate -i -l 20 process)", Figure{percentile(query, 0.5), "ms"},
                         Figure{percentile(peer, 0.5), "ms"});
    return 0;
}
