/*
 * Asks the desktop's file manager over the D-Bus session bus to show files or their properties.
 * Both public functions differ only in the method name they give callFileManager, which sends the
 * call without waiting and passes on through the callback whether it was answered without an
 * error.
 */
#include "platform/file_manager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>

namespace kv {

namespace {

void callFileManager(const QString& method, const QList<QUrl>& items, std::function<void(bool)> done)
{
    QStringList uris;
    for (const QUrl& url : items)
        uris.append(QString::fromUtf8(url.toEncoded()));
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                          QStringLiteral("/org/freedesktop/FileManager1"),
                                                          QStringLiteral("org.freedesktop.FileManager1"), method);
    message << uris << QString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Here the callback runs before the function returns; on the other path it runs later,
        // from the watcher's signal.
        if (done)
            done(false);
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, 5000));
    // An error reply and the 5000 ms timeout both give false. The watcher has no parent, so the
    // handler must delete it.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [done](QDBusPendingCallWatcher* call) {
        const bool answered = !call->isError();
        call->deleteLater();
        if (done)
            done(answered);
    });
}

} // namespace

void showItemsInFileManager(const QList<QUrl>& items, std::function<void(bool)> done)
{
    callFileManager(QStringLiteral("ShowItems"), items, std::move(done));
}

void showItemPropertiesInFileManager(const QList<QUrl>& items, std::function<void(bool)> done)
{
    callFileManager(QStringLiteral("ShowItemProperties"), items, std::move(done));
}

} // namespace kv
