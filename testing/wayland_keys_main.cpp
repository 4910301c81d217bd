// Types into a Wayland session through its virtual keyboard, as a user at the keyboard would,
// for walking the program by hand: kestrova_wayland_keys [SOCKET] (default: $WAYLAND_DISPLAY)
// reads lines from stdin: "t TEXT" types TEXT a key at a time, "ret", "esc", "tab", "bs",
// "left", "paste", "tpaste", "sleep MS", "delay MS" (between keys, default 100), and answers
// each with "ok LINE" or "FAIL LINE".
// kestrova_wayland_keys --mutter types through a remote-desktop session of GNOME's Mutter on the
// session bus instead (GNOME Shell offers no virtual keyboard protocol). A headless Mutter's seat
// has a keyboard only while such a session runs: start the tool before the programs it types
// into, and keep it running.
#include "platform/linux/wayland_key_synthesizer.h"
#include "platform/linux/wayland_session.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QThread>

#include <functional>
#include <initializer_list>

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

namespace {

// Presses the keys (X keysyms) in order and lets them go in reverse.
using KeysymPress = std::function<bool(std::initializer_list<quint32>)>;

int typeLines(const std::function<bool(const QString& text)>& typeText, const std::function<bool(const QString& cmd)>& key,
              const std::function<void()> afterLine)
{
    int delay = 100;
    std::string line;
    while (std::getline(std::cin, line)) {
        const QString l = QString::fromStdString(line);
        const QString cmd = l.section(u' ', 0, 0);
        const QString rest = l.section(u' ', 1);
        bool ok = true;
        if (cmd == u"t") {
            for (const QChar c : rest) {
                ok = ok && typeText(QString(c));
                pump(delay);
            }
        } else if (cmd == u"sleep") {
            pump(rest.toInt());
        } else if (cmd == u"delay") {
            delay = rest.toInt();
        } else if (!cmd.isEmpty()) {
            ok = key(cmd);
        }
        afterLine();
        std::cout << (ok ? "ok " : "FAIL ") << line << std::endl;
    }
    pump(200);
    return 0;
}

int typeThroughMutter()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
    const QDBusMessage created = bus.call(QDBusMessage::createMethodCall(service, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), service,
                                                                         QStringLiteral("CreateSession")),
                                          QDBus::Block, 20000);
    if (created.type() != QDBusMessage::ReplyMessage || created.arguments().isEmpty()) {
        std::cerr << "no remote-desktop session: " << created.errorMessage().toStdString() << "\n";
        return 3;
    }
    const QString path = created.arguments().constFirst().value<QDBusObjectPath>().path();
    const QString interface = service + QStringLiteral(".Session");
    const QDBusMessage started = bus.call(QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Start")), QDBus::Block, 20000);
    if (started.type() != QDBusMessage::ReplyMessage) {
        std::cerr << "the remote-desktop session did not start: " << started.errorMessage().toStdString() << "\n";
        return 3;
    }
    const KeysymPress press = [&](std::initializer_list<quint32> keysyms) {
        bool ok = true;
        const auto send = [&](quint32 keysym, bool pressed) {
            QDBusMessage key = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("NotifyKeyboardKeysym"));
            key.setArguments({keysym, pressed});
            ok = bus.call(key, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage && ok;
        };
        for (const quint32 keysym : keysyms)
            send(keysym, true);
        for (auto it = std::rbegin(keysyms); it != std::rend(keysyms); ++it)
            send(*it, false);
        return ok;
    };
    // Latin-1 characters are their own keysyms; others are 0x01000000 + their code point.
    const auto typeText = [&](const QString& text) {
        bool ok = true;
        for (const char32_t c : text.toStdU32String())
            ok = press({c == U'\n' ? 0xff0du : c < 0x100 ? quint32(c) : quint32(0x01000000u + c)}) && ok;
        return ok;
    };
    const auto key = [&](const QString& cmd) {
        if (cmd == u"ret") return press({0xff0du});
        if (cmd == u"esc") return press({0xff1bu});
        if (cmd == u"tab") return press({0xff09u});
        if (cmd == u"bs") return press({0xff08u});
        if (cmd == u"left") return press({0xff51u});
        if (cmd == u"paste") return press({0xffe3u, 0x76u});
        if (cmd == u"tpaste") return press({0xffe3u, 0xffe1u, 0x56u});
        return false;
    };
    const int status = typeLines(typeText, key, [] { pump(30); });
    bus.call(QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Stop")), QDBus::Block, 5000);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && QString::fromLocal8Bit(argv[1]) == QStringLiteral("--mutter"))
        return typeThroughMutter();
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
    const auto typeText = [&](const QString& text) {
        const bool ok = keys->typeText(text);
        (*session)->flush();
        return ok;
    };
    const auto key = [&](const QString& cmd) {
        if (cmd == u"ret") return keys->typeText(QStringLiteral("\n"));
        if (cmd == u"esc") return keys->typeText(QStringLiteral("\x1b"));
        if (cmd == u"tab") return keys->typeText(QStringLiteral("\t"));
        if (cmd == u"bs") return keys->pressKey(KeySynthesizer::Key::backspace);
        if (cmd == u"left") return keys->pressKey(KeySynthesizer::Key::leftArrow);
        if (cmd == u"paste") return keys->pressChord(KeySynthesizer::Chord::paste);
        if (cmd == u"tpaste") return keys->pressChord(KeySynthesizer::Chord::terminalPaste);
        return false;
    };
    return typeLines(typeText, key, [&] {
        (*session)->flush();
        (*session)->roundtrip();
        pump(30);
    });
}
