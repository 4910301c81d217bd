// Reading the selection a quick action works on: the PRIMARY selection read the program's way
// (its own connection, a converted property, the owner's process) against
// `xclip -o -selection primary` on the same private Xvfb, the same text owned by `xclip -quiet`.
// Prints the median wall time of each and their ratio. Not run by CI.

#include "platform/linux/x11_window_element.h"
#include "testing/bench_support.h"
#include "testing/event_loop.h"
#include "testing/x_server.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>

using namespace kv;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty()) {
        bench::reportFailure("selection read", "xclip is not installed");
        return 0;
    }
    testing::XServer server;
    if (!server.isRunning()) {
        bench::reportFailure("selection read", server.error().toStdString());
        return 0;
    }
    qputenv("DISPLAY", server.display().toUtf8());
    const QByteArray text = QByteArray("The quick brown fox jumps over the lazy dog. ").repeated(40);
    QProcess owner;
    owner.start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("primary")});
    owner.waitForStarted(5000);
    owner.write(text);
    owner.closeWriteChannel();
    if (!testing::waitUntil([&] { return x11PrimarySelectionText().value_or(QString()).toUtf8() == text; }, std::chrono::seconds(10))) {
        bench::reportFailure("selection read", "the selection did not come up");
        return 0;
    }
    bench::Samples samples;
    for (int run = 0; run < 60; ++run) {
        bench::Stopwatch watch;
        const auto read = x11PrimarySelectionText();
        (void)x11PrimarySelectionOwnerPid();
        samples.add("ours", watch.wallMs());
        if (!read || read->toUtf8() != text) {
            bench::reportFailure("selection read", "our read lost the text");
            return 1;
        }
        std::string output;
        const bench::ChildRun peer = bench::runChild({"xclip", "-o", "-selection", "primary"}, &output);
        samples.add("peer", peer.wallMs);
        if (QByteArray::fromStdString(output) != text) {
            bench::reportFailure("selection read", "xclip lost the text");
            return 1;
        }
    }
    owner.kill();
    owner.waitForFinished(2000);
    const double ours = samples.median("ours"), peer = samples.median("peer");
    bench::reportRow("selection read, 1,800 bytes of PRIMARY, median (peer: xclip -o -selection primary)", bench::Figure{ours, "ms"},
                     bench::Figure{peer, "ms"}, "<= 1.0x", ours <= peer);
    return 0;
}
