#pragma once
// Emoji and symbols in the main program: the catalogue in memory (loaded off the main thread at
// start), the use counts and pins, the coordinator that pastes through the clipboard history's
// paster, and the palette's emoji screen with its category menu and zoom. The core owns one of
// these; its start step loads the catalogue. Main thread only.

#include "emoji/emoji_coordinator.h"
#include "emoji/emoji_index.h"
#include "emoji/emoji_stores.h"
#include "palette/core/palette_menu.h"
#include "platform/paths.h"
#include "platform/subscription.h"

#include <memory>
#include <optional>
#include <vector>

namespace kv {

class AppCore;
class PaletteAssembly;
struct EmojiScreenContext;

class AppEmoji {
public:
    AppEmoji(AppCore& core, const Paths& paths, const Clock& clock);
    ~AppEmoji();

    EmojiIndex index;
    FrequentEmojiStore frequent;
    PinnedEmojiStore pinned;

    EmojiCoordinator& coordinator();
    // Loads the catalogue and reports failed pin saves.
    void start();
    void registerScreen(PaletteAssembly& palette);
    // The palette header's category menu.
    std::optional<PopoverMenuContent> filterMenu();

private:
    void refreshScreen();

    AppCore& m_core;
    std::unique_ptr<EmojiCoordinator> m_coordinator;
    std::unique_ptr<EmojiScreenContext> m_screen;
    std::vector<Subscription> m_subscriptions;
    QUuid m_zoomToken;
    QStringList m_frequentGlyphs;
};

} // namespace kv
