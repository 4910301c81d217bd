#pragma once
// The X clipboard (CLIPBOARD selection, and PRIMARY for terminals) through Qt's clipboard. The change counter counts
// ownership changes Qt reports; injected text is served from a mime-data object that records
// when another program asks for it.

#include "snippets/injection/pasteboard_access.h"

#include <QMimeData>
#include <QObject>
#include <QPointer>

#include <memory>

namespace kv {

class QtPasteboardAccess final : public QObject, public PasteboardAccess {
    Q_OBJECT
public:
    QtPasteboardAccess();
    qint64 changeCount() const override { return m_changeCount; }
    std::optional<PasteboardSnapshot> capture() override;
    bool write(const std::vector<std::pair<QString, QByteArray>>& values) override;
    bool writeInjectedText(const QString& text) override;
    bool wasFetched() const override { return *m_fetched; }
    void resetFetched() override { *m_fetched = false; }
    bool holdsOwnWrite() const override;
    bool offerAsPrimary(const QString& text) override;

private:
    void own(QMimeData* data);

    qint64 m_changeCount = 0;
    // What was last handed to Qt's clipboard; Qt deletes it when the clipboard changes hands.
    QPointer<QMimeData> m_written;
    std::shared_ptr<bool> m_fetched = std::make_shared<bool>(false);
};

} // namespace kv
