// kestrova-fake-provider --script FILE [--port-file FILE] [--port N]: serves the script on
// 127.0.0.1 until killed, and writes the port it listens on to the port file.

#include "testing/fake_provider.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSaveFile>

#include <cstdio>

// Exits with 2 when the script cannot be loaded, which includes a missing --script, and with 1
// when listening or writing the port file fails. The script is queued before listening, so the
// first client already finds its responses.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"script", "The script of responses (JSON).", "file"});
    parser.addOption({"port-file", "Where to write the port.", "file"});
    parser.addOption({"port", "The port to listen on (0: any free one).", "port", "0"});
    parser.process(app);
    QString error;
    auto script = kv::testing::FakeProvider::loadScript(parser.value("script"), &error);
    if (!script) {
        std::fprintf(stderr, "kestrova-fake-provider: %s\n", qPrintable(error));
        return 2;
    }
    kv::testing::FakeProvider provider;
    for (auto& response : *script)
        provider.enqueue(std::move(response));
    if (!provider.listen(quint16(parser.value("port").toUInt()))) {
        std::fprintf(stderr, "kestrova-fake-provider: cannot listen on 127.0.0.1\n");
        return 1;
    }
    // Written only after listen(), since port 0 becomes a real number there. QSaveFile puts the
    // file in place on commit, so a process waiting for it does not read a half-written port.
    if (parser.isSet("port-file")) {
        QSaveFile file(parser.value("port-file"));
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(provider.port()) + '\n') < 0 || !file.commit())
            return 1;
    }
    return app.exec();
}
