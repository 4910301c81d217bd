#include "files/desktop/qt_file_desktop.h"

#include "platform/file_manager.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>

namespace kv::files {

void QtFileDesktop::open(const QUrl& url, std::function<void(std::optional<QString>)> done)
{
    if (!QFileInfo::exists(url.toLocalFile())) {
        done(QCoreApplication::translate("FileSearch", "The file doesn’t exist."));
        return;
    }
    if (!QDesktopServices::openUrl(url)) {
        done(QCoreApplication::translate("FileSearch", "No application is set to open this file."));
        return;
    }
    done(std::nullopt);
}

void QtFileDesktop::reveal(const QUrl& url)
{
    showItemsInFileManager({url}, [url](bool answered) {
        // Without a file manager on the bus, its folder is opened instead.
        if (!answered)
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(url.toLocalFile()).absolutePath()));
    });
}

std::expected<void, QString> QtFileDesktop::moveToTrash(const QString& path)
{
    QFile file(path);
    if (!file.moveToTrash())
        return std::unexpected(file.errorString());
    return {};
}

void QtFileDesktop::setClipboardText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}

void QtFileDesktop::setClipboardFile(const QUrl& url)
{
    auto* data = new QMimeData;
    data->setUrls({url});
    data->setText(url.toLocalFile());
    QGuiApplication::clipboard()->setMimeData(data);
}

void QtFileDesktop::paste()
{
    if (m_sendPaste)
        m_sendPaste();
}

} // namespace kv::files
