#pragma once
// The X clipboard (CLIPBOARD selection) through Qt's clipboard. The change counter counts
// ownership changes Qt reports; injected text is served from a mime-data object that records
// when another program asks for it.

#include "snippets/injection/pasteboard_access.h"

#include <QObject>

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

private:
    qint64 m_changeCount = 0;
    std::shared_ptr<bool> m_fetched = std::make_shared<bool>(false);
};

} // namespace kv
