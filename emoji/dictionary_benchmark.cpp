// A word looked up through a dictd server on the loopback interface: ours (connect, list the
// databases, define, read the record into blocks) against `dict -h 127.0.0.1` on the same
// server and word, each started afresh. The server is started here over a database made with
// dictfmt. Not run by CI.

#include "emoji/dictionary_session.h"
#include "testing/bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

using namespace kv;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString dictd = QStringLiteral("/usr/sbin/dictd");
    if (!QFile::exists(dictd) || QStandardPaths::findExecutable(QStringLiteral("dict")).isEmpty()) {
        bench::reportFailure("dictionary lookup", "dictd or dict is not installed");
        return 0;
    }
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/kestrova-dictd-bench-XXXXXX"));
    QFile::setPermissions(folder.path(), QFile::permissions(folder.path()) | QFileDevice::ReadOther | QFileDevice::ExeOther);
    QProcess format;
    format.setWorkingDirectory(folder.path());
    format.start(QStringLiteral("dictfmt"), {QStringLiteral("-c5"), QStringLiteral("--utf8"), QStringLiteral("-s"), QStringLiteral("Bench"),
                                             QStringLiteral("bench")});
    format.waitForStarted();
    QByteArray source;
    for (int i = 0; i < 2000; ++i)
        source += "_____\n\nword" + QByteArray::number(i) + "\n    n 1: the meaning of word " + QByteArray::number(i) +
                  "\n    2: a second meaning, longer, with more words in it\n";
    format.write(source);
    format.closeWriteChannel();
    format.waitForFinished();
    QFile config(folder.filePath(QStringLiteral("dictd.conf")));
    config.open(QIODevice::WriteOnly);
    config.write("database bench {\n data \"" + folder.filePath(QStringLiteral("bench.dict")).toUtf8() + "\"\n index \"" +
                 folder.filePath(QStringLiteral("bench.index")).toUtf8() + "\"\n}\n");
    config.close();
    quint16 port = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    QProcess server;
    server.start(dictd, {QStringLiteral("-c"), config.fileName(), QStringLiteral("-p"), QString::number(port), QStringLiteral("--listen-to"),
                         QStringLiteral("127.0.0.1"), QStringLiteral("-d"), QStringLiteral("nodetach")});
    server.waitForStarted();
    for (int i = 0; i < 100; ++i) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(100))
            break;
        QThread::msleep(50);
    }

    DictdDictionarySource ourSource(port);
    std::vector<double> ours, peer;
    for (int round = 0; round < 30; ++round) {
        const QString word = QStringLiteral("word%1").arg(round * 37);
        bench::Stopwatch watch;
        const auto entry = resolveDictionaryEntry(ourSource, word, DictionaryScope::dictionary);
        ours.push_back(watch.wallMs());
        if (!entry || !*entry) {
            bench::reportFailure("dictionary lookup", "our lookup found nothing");
            return 1;
        }
        const bench::ChildRun run = bench::runChild({"dict", "-h", "127.0.0.1", "-p", std::to_string(port), word.toStdString()});
        peer.push_back(run.wallMs);
    }
    server.terminate();
    server.waitForFinished(3000);
    const double ourMedian = bench::median(ours), peerMedian = bench::median(peer);
    std::printf("dictionary lookup: ours median %.2f ms, dict median %.2f ms\n", ourMedian, peerMedian);
    bench::reportRow("dictionary lookup median", bench::Figure{ourMedian, "ms"}, bench::Figure{peerMedian, "ms"}, "<= 1.1x",
                     ourMedian <= 1.1 * peerMedian);
    return 0;
}
