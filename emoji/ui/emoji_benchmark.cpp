// Emoji search per keystroke, and search plus the grid's sections, layout and paint, over the
// built-in catalogue, and the catalogue's load (read when the emoji screen first opens, so the
// first opening waits for it). Not run by CI. There is no peer program: the targets are absolute (a
// search within 2 ms, search and grid within one 60 Hz frame).

#include "emoji/emoji_index.h"
#include "emoji/emoji_stores.h"
#include "emoji/emoji_grid_sections.h"
#include "emoji/ui/emoji_grid_view.h"
#include "palette/kit/kit_environment.h"
#include "platform/clock.h"
#include "testing/bench_support.h"

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

using namespace kv;

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    EmojiIndex index;
    const auto loadStart = std::chrono::steady_clock::now();
    index.apply(EmojiIndex::prepare(builtInEmojiCatalog(), {}));
    const double loadMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - loadStart).count();
    QTemporaryDir dir;
    FrequentEmojiStore frequent(dir.filePath(QStringLiteral("f.json")), SystemClock::instance());
    PinnedEmojiStore pinned(dir.filePath(QStringLiteral("p.json")));
    for (const char* glyph : {"😀", "👍", "🎉", "❤️", "🙂"})
        frequent.recordUse(QString::fromUtf8(glyph));

    QStringList queries;
    for (const char* word : {"grinning face", "thumbs up", "heart", "flag germany", "cat", "rightwards arrow", "euro", "smile"}) {
        const QString text = QString::fromUtf8(word);
        for (qsizetype n = 1; n <= text.size(); ++n)
            queries.append(text.left(n));
    }
    kit::KitEnvironment kit;
    EmojiGridView view(kit);
    view.resize(750, 420);
    QImage canvas(view.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> search, frame;
    for (int round = 0; round < 5; ++round) {
        for (const QString& query : queries) {
            // A new revision each time, so the memo does not answer.
            frequent.recordUse(QStringLiteral("🙂"));
            bench::Stopwatch watch;
            const auto found = index.search(query, frequent, 320);
            search.push_back(watch.wallMs());
            double offset = 0;
            const auto sections = EmojiGridSection::sections(query, index, frequent, pinned, EmojiCategoryFilter{}, EmojiGridColumns::eight);
            view.setContent(sections, 0, EmojiSkinTone::none, 8, QString(), ScrollIntent{}, &offset);
            view.render(&canvas);
            frame.push_back(watch.wallMs());
        }
    }
    const double searchP95 = bench::percentile(search, 0.95), frameP95 = bench::percentile(frame, 0.95);
    std::printf("emoji search over %zu keystrokes: median %.2f ms, p95 %.2f ms; with the grid: median %.2f ms, p95 %.2f ms\n",
                search.size(), bench::median(search), searchP95, bench::median(frame), frameP95);
    bench::reportRow("emoji catalogue load (first opening of the screen)", bench::Figure{loadMs, "ms"}, std::nullopt);
    bench::reportRow("emoji search per keystroke p95", bench::Figure{searchP95, "ms"}, std::nullopt, "<= 2 ms", searchP95 <= 2.0);
    bench::reportRow("emoji search + grid paint p95", bench::Figure{frameP95, "ms"}, std::nullopt, "<= 16.7 ms", frameP95 <= 16.7);
    return 0;
}
