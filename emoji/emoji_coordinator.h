#pragma once
// Sends a chosen emoji to the window the palette came from: counts the use (the glyph as the
// catalogue gives it), then pastes, copies or pastes keeping the palette open the glyph with
// the skin tone the settings hold at that moment. Main thread only.

#include "emoji/emoji_catalog.h"

#include <functional>

namespace kv {

class FrequentEmojiStore;

class EmojiCoordinator {
public:
    struct Services {
        FrequentEmojiStore& frequent;
        std::function<EmojiSkinTone()> skinTone;
        // Close the palette, put the text on the clipboard as our own and paste it into the
        // previous window; the second keeps the palette open; the third only copies.
        std::function<void(const QString&)> paste;
        std::function<void(const QString&)> pasteKeepingOpen;
        std::function<void(const QString&)> copy;
    };

    explicit EmojiCoordinator(Services services) : m_services(std::move(services)) {}

    void paste(const EmojiEntry& entry);
    void pasteKeepingOpen(const EmojiEntry& entry);
    void copy(const EmojiEntry& entry);

private:
    QString recordAndTone(const EmojiEntry& entry);

    Services m_services;
};

} // namespace kv
