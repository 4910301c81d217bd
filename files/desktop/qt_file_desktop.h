#pragma once
// The desktop side of the file actions on Linux: the default application through the
// desktop's URL handler, the file manager over the session bus, the freedesktop trash, and the
// clipboard. The paste keystroke comes from whoever synthesises keys for the program.

#include "files/file_search_coordinator.h"

#include <QObject>

#include <functional>

namespace kv {
class Pasteboard;
}

namespace kv::files {

class QtFileDesktop final : public FileDesktop {
public:
    // `pasteboard`: the program's own clipboard, which copies go through where there is one: it
    // takes a copy made after the palette has hidden, where a Wayland compositor takes none from
    // the toolkit's clipboard once the program's windows have let the keyboard go. Without one,
    // the toolkit's clipboard.
    explicit QtFileDesktop(std::function<void()> sendPasteKeystroke, Pasteboard* pasteboard = nullptr)
        : m_sendPaste(std::move(sendPasteKeystroke)), m_pasteboard(pasteboard)
    {
    }

    void open(const QUrl& url, std::function<void(std::optional<QString>)> done) override;
    void reveal(const QUrl& url, std::function<void(std::optional<QString>)> done) override;
    std::expected<void, QString> moveToTrash(const QUrl& url) override;
    bool setClipboardText(const QString& text) override;
    bool setClipboardFile(const QUrl& url) override;
    void paste() override;
    // Offers what the file actions last put on the clipboard as the PRIMARY selection too, for a
    // terminal whose paste key reads PRIMARY; false when the clipboard is no longer ours.
    bool offerClipboardAsPrimary();

private:
    std::function<void()> m_sendPaste;
    // The folder opener's answers reach nothing once this has gone.
    QObject m_linkContext;
    Pasteboard* m_pasteboard = nullptr;
};

} // namespace kv::files
