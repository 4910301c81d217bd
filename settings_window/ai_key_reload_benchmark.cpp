// The providers panel's key reload: for 20 connections, whether each has a key and request
// headers in the keyring (40 questions to a private gnome-keyring), against 20 runs of
// `secret-tool lookup` for the same keys. The reload runs off the main thread, as the panel runs
// it; a 1 ms timer on the main thread meanwhile reports the longest time the main thread could
// not answer it, which bounds the frame time. Not run by CI.

#include "core/keychain_secret_store.h"
#include "platform/async.h"
#include "platform/linux/keychain/qtkeychain_secret_store.h"
#include "settings_window/panes/ai_providers_state.h"
#include "testing/bench_support.h"
#include "testing/event_loop.h"
#include "testing/secret_service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTimer>

using namespace kv;

int main(int argc, char** argv)
{
    // Nothing is shown: the figure is the reload and the main thread's stalls, not painting.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const char* what = "key reload, 20 connections, median (peer: 20 secret-tool lookup runs)";
    if (QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty()) {
        bench::reportFailure(what, "secret-tool is not installed");
        return 0;
    }
    testing::PrivateSecretService keyring;
    if (!keyring.isRunning()) {
        bench::reportFailure(what, keyring.problem().toStdString());
        return 0;
    }
    QtKeychainSecretStore secrets(std::chrono::seconds(20));
    const QString bundle = QStringLiteral("com.lornquist.kestrova.bench");
    KeychainSecretStore keys(secrets, KeychainSecretStore::serviceName(QStringLiteral("ai-api-keys"), bundle));
    KeychainSecretStore headers(secrets, KeychainSecretStore::serviceName(QStringLiteral("ai-request-headers"), bundle));
    std::vector<QUuid> ids;
    for (int i = 0; i < 20; ++i) {
        ids.push_back(QUuid::createUuid());
        if (!keys.write(QStringLiteral("sk-bench-%1").arg(i), ids.back())) {
            bench::reportFailure(what, "the keyring refused a key");
            return 0;
        }
        if (i % 4 == 0)
            (void)headers.writeDictionary({{QStringLiteral("X-Team"), QStringLiteral("t")}}, ids.back());
    }
    // The peer reads what we wrote, by QtKeychain's attributes.
    std::string probe;
    bench::runChild({"secret-tool", "lookup", "server", keys.service().toStdString(), "user",
                     KeychainSecretStore::accountText(ids[0]).toStdString()}, &probe);
    // QtKeychain keeps the bytes in base64.
    const QByteArray found = QByteArray::fromStdString(probe).trimmed();
    if (found != "sk-bench-0" && QByteArray::fromBase64(found) != "sk-bench-0") {
        bench::reportFailure(what, "secret-tool does not find the keys by their attributes");
        return 0;
    }

    bench::Samples samples;
    double longestFrame = 0;
    QObject context;
    for (int run = 0; run < 15; ++run) {
        // Ours, off the main thread while a 60 Hz timer ticks on it.
        QElapsedTimer frame;
        frame.start();
        QTimer ticks;
        ticks.setTimerType(Qt::PreciseTimer);
        ticks.setInterval(1);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            longestFrame = std::max(longestFrame, double(frame.nsecsElapsed()) / 1e6);
            frame.restart();
        });
        ticks.start();
        bool done = false;
        AIKeyStatuses found;
        bench::Stopwatch watch;
        runOffMain(&context, [&] { return AIProvidersState::readKeyStatusesFromKeyring(ids, keys, headers); },
                   [&](AIKeyStatuses statuses) {
                       found = statuses;
                       done = true;
                   });
        testing::waitUntil([&] { return done; }, std::chrono::seconds(60));
        samples.add("ours", watch.wallMs());
        ticks.stop();
        if (found.failed || found.keys.size() != 20 || found.withHeaders.size() != 5) {
            bench::reportFailure(what, "the reload did not find every key");
            return 1;
        }
        bench::Stopwatch peer;
        for (const QUuid& id : ids)
            bench::runChild({"secret-tool", "lookup", "server", keys.service().toStdString(), "user",
                             KeychainSecretStore::accountText(id).toStdString()});
        samples.add("peer", peer.wallMs());
    }
    const double ours = samples.median("ours"), peer = samples.median("peer");
    bench::reportRow(what, bench::Figure{ours, "ms"}, bench::Figure{peer, "ms"}, "<= 1.0x", ours <= peer);
    bench::reportRow("longest main-thread stall during the reloads (1 ms ticks)", bench::Figure{longestFrame, "ms"}, std::nullopt,
                     "<= 16.7 ms", longestFrame <= 16.7);
    return 0;
}
