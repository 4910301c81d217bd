// The result panel's word diff of two 4,000-token texts (a tenth of the words changed) against
// GNU diff over the same tokens, one per line, from a fresh process. Not run by CI.

#include "snippets/injection/text_diff_engine.h"
#include "testing/bench_support.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>

int main()
{
    QStringList before, after;
    std::uint32_t seed = 7;
    auto next = [&seed](std::uint32_t bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    // 2,000 words and the spaces between them: 4,000 tokens a side.
    for (int i = 0; i < 2000; ++i) {
        const QString word = QStringLiteral("word%1").arg(next(500));
        before << word;
        after << (next(10) == 0 ? QStringLiteral("changed%1").arg(next(50)) : word);
    }
    const QString a = before.join(u' ') + u' ', b = after.join(u' ') + u' ';
    kv::bench::Samples samples;
    std::size_t chunks = 0;
    for (int run = 0; run < 30; ++run) {
        kv::bench::Stopwatch watch;
        chunks += kv::TextDiffEngine::diff(a, b).size();
        samples.add("ours", watch.cpuMs());
    }
    QTemporaryDir folder;
    const QString left = folder.filePath(QStringLiteral("a")), right = folder.filePath(QStringLiteral("b"));
    for (const auto& [path, text] : {std::pair{left, kv::TextDiffEngine::tokens(a)}, std::pair{right, kv::TextDiffEngine::tokens(b)}}) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(text.join(u'\n').toUtf8() + '\n');
    }
    for (int run = 0; run < 30; ++run) {
        const kv::bench::ChildRun peer = kv::bench::runChild({"diff", left.toStdString(), right.toStdString()});
        if (!peer.started) {
            kv::bench::reportFailure("word diff 4,000 x 4,000 tokens", "diff is not installed");
            return 0;
        }
        samples.add("peer", peer.cpuMs);
    }
    const double ours = samples.percentile("ours", 0.95);
    std::printf("chunks per run: %zu\n", chunks / 30);
    kv::bench::reportRow("word diff 4,000 x 4,000 tokens, p95 CPU (peer: GNU diff, one token a line)", kv::bench::Figure{ours, "ms"},
                         kv::bench::Figure{samples.percentile("peer", 0.95), "ms"}, "<= 50 ms", ours <= 50);
    return 0;
}
