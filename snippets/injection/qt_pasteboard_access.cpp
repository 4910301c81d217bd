/*
 * Lends the clipboard to the injector through Qt and keeps the bookkeeping that makes giving it
 * back possible. Ownership changes are counted from Qt's signal, and capture() compares that count
 * before and after its reads. Writes with contents go through own(), which remembers the object
 * handed over so that holdsOwnWrite() can recognise it later. Injected text shares one fetched
 * flag with this class, cleared on each write and set when the text is read.
 */
#include "snippets/injection/qt_pasteboard_access.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace kv {

namespace {

// Serves the injected text and notes each time another program fetches it.
class InjectedMimeData final : public QMimeData {
public:
    InjectedMimeData(const QString& text, std::shared_ptr<bool> fetched) : m_fetched(std::move(fetched))
    {
        setText(text);
        setData(QString::fromLatin1(kInternalPasteboardType), QByteArray());
    }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override
    {
        // Looking at the marker alone is no paste, so only reads of other formats raise the flag.
        if (mimeType != QLatin1String(kInternalPasteboardType))
            *m_fetched = true;
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    std::shared_ptr<bool> m_fetched;
};

} // namespace

// The owner's order decides, not the order of the names below: with text/plain listed before
// UTF8_STRING, the text/plain data is returned.
std::optional<QByteArray> PasteboardSnapshot::plainTextData() const
{
    for (const auto& [type, data] : values)
        if (type == u"text/plain;charset=utf-8" || type == u"text/plain" || type == u"UTF8_STRING")
            return data;
    return std::nullopt;
}

QtPasteboardAccess::QtPasteboardAccess()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    connect(clipboard, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        // Qt reports PRIMARY changes through the same signal; counting them would make a mere text
        // selection look like a new clipboard.
        if (mode == QClipboard::Clipboard)
            ++m_changeCount;
    });
}

std::optional<PasteboardSnapshot> QtPasteboardAccess::capture()
{
    const qint64 before = m_changeCount;
    PasteboardSnapshot snapshot;
    snapshot.changeCount = before;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (data) {
        for (const QString& format : data->formats()) {
            const QByteArray bytes = data->data(format);
            snapshot.values.emplace_back(format, bytes);
        }
    }
    // The owner changed between the reads, so the values may mix two clipboards: none of them is
    // handed out.
    if (m_changeCount != before)
        return std::nullopt;
    return snapshot;
}

bool QtPasteboardAccess::write(const std::vector<std::pair<QString, QByteArray>>& values)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (values.empty()) {
        clipboard->clear(QClipboard::Clipboard);
        return true;
    }
    auto* data = new QMimeData;
    for (const auto& [type, bytes] : values)
        data->setData(type, bytes);
    own(data);
    return true;
}

bool QtPasteboardAccess::writeInjectedText(const QString& text)
{
    *m_fetched = false;
    own(new InjectedMimeData(text, m_fetched));
    return true;
}

bool QtPasteboardAccess::offerAsPrimary(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection())
        return false;
    // Bypasses own(), so m_written still names the CLIPBOARD object, and leaves the flag as it is.
    clipboard->setMimeData(new InjectedMimeData(text, m_fetched), QClipboard::Selection);
    return true;
}

void QtPasteboardAccess::own(QMimeData* data)
{
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    m_written = data;
}

bool QtPasteboardAccess::holdsOwnWrite() const
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Owning the clipboard is not enough, since a copy made elsewhere in this program owns it too;
    // the object must be the very one written here.
    return m_written && clipboard->ownsClipboard() && clipboard->mimeData(QClipboard::Clipboard) == m_written;
}

} // namespace kv
