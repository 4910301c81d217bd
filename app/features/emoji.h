#pragma once
// Emoji, symbols and dictionary in the main program: the catalogue in memory (loaded off the main
// thread when the emoji screen first opens: the folded catalogue holds a few megabytes that most
// sessions never use), the use counts and pins, the coordinator that pastes through the clipboard
// history's paster, the palette's emoji screen with its category menu and zoom; the dictionary
// session over a dictd server on the loopback interface and its screen. A feature module; backup
// reads its stores. Main thread only.

#include "app/kernel/core_services.h"
#include "app/kernel/feature_module.h"
#include "emoji/dictionary_session.h"
#include "emoji/emoji_coordinator.h"
#include "emoji/emoji_index.h"
#include "emoji/emoji_stores.h"
#include "palette/core/palette_menu.h"
#include "platform/paths.h"
#include "platform/subscription.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

class PaletteAssembly;
struct DictionaryScreenContext;
struct EmojiScreenContext;
struct RootPaletteHooks;

// Hands a dictionary link to the desktop's handler of its scheme (through `start`, which gives it
// to xdg-open and answers with what failed, if anything), unless no application in
// `applicationFolders` says it opens dictionary links, which is asked off the main thread: then,
// as when `start` answers with a failure, `refused` hears why. Handed over detached, a link
// nothing opens would say nothing.
void openDictionaryLink(QObject* context, const QString& link, const QStringList& applicationFolders,
                        std::function<void(const QString&, std::function<void(std::optional<QString>)>)> start,
                        std::function<void(const QString&)> refused);

class EmojiFeature final : public FeatureModule {
public:
    explicit EmojiFeature(CoreServices& services);
    ~EmojiFeature() override;

    std::string_view name() const override { return "emoji"; }
    std::vector<FeatureStep> startSteps() override;
    void registerScreens(PaletteAssembly& palette) override { registerScreen(palette); }
    void addPaletteHooks(RootPaletteHooks& hooks) override;
    void fillTables(FeatureTables& tables) override;
    void addBackupParts(BackupParts& parts) override;

    EmojiIndex index;
    FrequentEmojiStore frequent;
    PinnedEmojiStore pinned;
    DictionarySession dictionary;

    EmojiCoordinator& coordinator();
    // Watches pins, use counts and the grid's zoom, and reports failed pin saves.
    void start();
    void registerScreen(PaletteAssembly& palette);
    // The palette header's category menu.
    std::optional<PopoverMenuContent> filterMenu();

    // The dictionary: the define command opens the mode with a word, or closes it when it
    // shows and no word is given; the palette's lookups and the scope menu.
    void toggleDictionary(const QString& query);
    std::optional<PopoverMenuContent> dictionaryScopeMenu();

private:
    void refreshScreen();
    // Once: the screen shows "Loading emoji…" until the catalogue is in.
    void loadCatalogue();

    CoreServices& m_services;
    std::unique_ptr<EmojiCoordinator> m_coordinator;
    std::unique_ptr<EmojiScreenContext> m_screen;
    std::unique_ptr<DictionaryScreenContext> m_dictionaryScreen;
    std::vector<Subscription> m_subscriptions;
    QUuid m_zoomToken;
    QStringList m_frequentGlyphs;
    bool m_catalogueRequested = false;
    // Last: the answers of work off the main thread go with it, before what they would touch.
    QObject m_offMainAnswers;
};

} // namespace kv
