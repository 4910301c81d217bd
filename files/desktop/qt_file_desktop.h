#pragma once
// The desktop side of the file actions on Linux: the default application through the
// desktop's URL handler, the file manager over the session bus, the freedesktop trash, and the
// clipboard. The paste keystroke comes from whoever synthesises keys for the program.

#include "files/file_search_coordinator.h"

#include <functional>

namespace kv::files {

class QtFileDesktop final : public FileDesktop {
public:
    explicit QtFileDesktop(std::function<void()> sendPasteKeystroke) : m_sendPaste(std::move(sendPasteKeystroke)) {}

    void open(const QUrl& url, std::function<void(std::optional<QString>)> done) override;
    void reveal(const QUrl& url) override;
    std::expected<void, QString> moveToTrash(const QUrl& url) override;
    void setClipboardText(const QString& text) override;
    void setClipboardFile(const QUrl& url) override;
    void paste() override;

private:
    std::function<void()> m_sendPaste;
};

} // namespace kv::files
