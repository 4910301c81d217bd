#include "files/desktop/qt_file_desktop.h"

#include "platform/desktop_trash.h"
#include "platform/file_manager.h"
#include "platform/pasteboard.h"
#include "platform/web_link.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

#include <sys/stat.h>

namespace kv::files {

namespace {

// Whether the file a URL names is there. Linux names are bytes: the URL's text form would
// stand for another name when the name is not UTF-8.
bool exists(const QByteArray& path)
{
    struct stat info {};
    return !path.isEmpty() && !path.contains('\0') && ::stat(path.constData(), &info) == 0;
}

// The containing folder of a path given as bytes, "/" for an item of "/".
QByteArray parentOf(QByteArray path)
{
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

} // namespace

void QtFileDesktop::open(const QUrl& url, std::function<void(std::optional<QString>)> done)
{
    if (!exists(localPathBytes(url))) {
        done(QCoreApplication::translate("FileSearch", "The file doesn’t exist."));
        return;
    }
    // Through xdg-open, which tells when it ends whether a program took the file: the toolkit's
    // opener says only that xdg-open started, so a file of a type nothing opens did nothing.
    const QByteArray path = localPathBytes(url);
    struct stat info {};
    if (::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode))
        openFolderWithDesktop(QString::fromLatin1(localFileUrl(path).toEncoded()), &m_linkContext, std::move(done));
    else
        openFileWithDesktop(localFileUrl(path), &m_linkContext, std::move(done));
}

void QtFileDesktop::reveal(const QUrl& url, std::function<void(std::optional<QString>)> done)
{
    QPointer<QObject> context(&m_linkContext);
    showItemsInFileManager({url}, [url, context, done = std::move(done)](bool answered) mutable {
        if (answered) {
            done(std::nullopt);
            return;
        }
        // Without a file manager on the bus, its folder is opened instead, named by its URL as
        // open() names one: a folder whose name is not UTF-8 has no text that names it.
        if (context)
            openFolderWithDesktop(QString::fromLatin1(localFileUrl(parentOf(localPathBytes(url))).toEncoded()), context,
                                  std::move(done));
    });
}

std::expected<void, QString> QtFileDesktop::moveToTrash(const QUrl& url)
{
    // The trash takes a name as text; one that is not UTF-8 would come back as the name of
    // another file, which must never be the one that goes.
    QByteArray path = localPathBytes(url);
    while (path.size() > 1 && path.endsWith('/')) // a folder's URL ends with one
        path.chop(1);
    const QString text = QFile::decodeName(path);
    if (path.isEmpty() || path.contains('\0') || QFile::encodeName(text) != path)
        return std::unexpected(QCoreApplication::translate("FileSearch", "Only items whose names are valid UTF-8 can be moved to the Trash."));
    if (const auto refusal = moveToDesktopTrash(text)) {
        if (refusal->kind == TrashFailure::noTrashFolder)
            return std::unexpected(QCoreApplication::translate("FileSearch", "The Trash folder could not be made."));
        return std::unexpected(refusal->reason.isEmpty() ? QCoreApplication::translate("FileSearch", "The Trash did not take it.")
                                                         : refusal->reason);
    }
    return {};
}

// Whether the toolkit's clipboard took `data`: under Wayland it takes nothing while it has no
// seat or data device to own the clipboard by, and answers with what it held before. Compared by
// identity, so that a refused copy never has the clipboard read from another program.
static bool setToolkitClipboard(QMimeData* data)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(data);
    return clipboard->mimeData(QClipboard::Clipboard) == data;
}

bool QtFileDesktop::setClipboardText(const QString& text)
{
    if (m_pasteboard)
        return m_pasteboard->write({{QStringLiteral("text/plain;charset=utf-8"), text.toUtf8()}, {QStringLiteral("text/plain"), text.toUtf8()}});
    auto* data = new QMimeData;
    data->setText(text);
    return setToolkitClipboard(data);
}

bool QtFileDesktop::setClipboardFile(const QUrl& url)
{
    // Pasted as text, a name that is not UTF-8 would name another file: the URL stands in.
    const QString text = QFile::encodeName(url.toLocalFile()) == localPathBytes(url) ? url.toLocalFile() : QString::fromLatin1(url.toEncoded());
    if (m_pasteboard) {
        const QByteArray path = text.toUtf8();
        return m_pasteboard->write({{QStringLiteral("text/uri-list"), url.toEncoded() + "\r\n"},
                                    {QStringLiteral("text/plain;charset=utf-8"), path},
                                    {QStringLiteral("text/plain"), path}});
    }
    auto* data = new QMimeData;
    data->setUrls({url});
    data->setText(text);
    return setToolkitClipboard(data);
}

bool QtFileDesktop::offerClipboardAsPrimary()
{
    if (m_pasteboard)
        return m_pasteboard->offerAsPrimary();
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* shown = clipboard->mimeData(QClipboard::Clipboard);
    if (!shown || !clipboard->ownsClipboard() || !clipboard->supportsSelection())
        return false;
    auto* copy = new QMimeData;
    copy->setUrls(shown->urls());
    copy->setText(shown->text());
    clipboard->setMimeData(copy, QClipboard::Selection);
    return true;
}

void QtFileDesktop::paste()
{
    if (m_sendPaste)
        m_sendPaste();
}

} // namespace kv::files
