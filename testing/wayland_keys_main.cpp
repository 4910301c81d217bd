// Types into a Wayland session through its virtual keyboard, as a user at the keyboard would,
// for walking the program by hand: kestrova_wayland_keys [SOCKET] (default: $WAYLAND_DISPLAY)
// reads lines from stdin: "t TEXT" types TEXT a key at a time, "ret", "esc", "tab", "bs",
// "left", "paste", "tpaste", "sleep MS", "delay MS" (between keys, default 100).
#include "platform/linux/wayland_key_synthesizer.h"
#include "platform/linux/wayland_session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <iostream>
#include <string>

using namespace kv;

static void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    auto session = WaylandSession::open(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());
    if (!session) {
        std::cerr << session.error().toStdString() << "\n";
        return 2;
    }
    auto keys = WaylandKeySynthesizer::create(**session);
    if (!keys) {
        std::cerr << "no virtual keyboard\n";
        return 3;
    }
    int delay = 100;
    std::string line;
    while (std::getline(std::cin, line)) {
        const QString l = QString::fromStdString(line);
        const QString cmd = l.section(u' ', 0, 0);
        const QString rest = l.section(u' ', 1);
        bool ok = true;
        if (cmd == u"t") {
            for (const QChar c : rest) {
                ok = ok && keys->typeText(QString(c));
                (*session)->flush();
                pump(delay);
            }
        } else if (cmd == u"ret") ok = keys->typeText(QStringLiteral("\n"));
        else if (cmd == u"esc") ok = keys->typeText(QStringLiteral("\x1b"));
        else if (cmd == u"tab") ok = keys->typeText(QStringLiteral("\t"));
        else if (cmd == u"bs") ok = keys->pressKey(KeySynthesizer::Key::backspace);
        else if (cmd == u"left") ok = keys->pressKey(KeySynthesizer::Key::leftArrow);
        else if (cmd == u"paste") ok = keys->pressChord(KeySynthesizer::Chord::paste);
        else if (cmd == u"tpaste") ok = keys->pressChord(KeySynthesizer::Chord::terminalPaste);
        else if (cmd == u"sleep") pump(rest.toInt());
        else if (cmd == u"delay") delay = rest.toInt();
        (*session)->flush();
        (*session)->roundtrip();
        pump(30);
        std::cout << (ok ? "ok " : "FAIL ") << line << std::endl;
    }
    pump(200);
    return 0;
}
