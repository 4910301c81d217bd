#pragma once
// Clipboard history in the running program: the start step (after the palette's first frame)
// that starts the coordinator by the settings and follows their changes, the recognised-text
// search with its indexer, the history screen with its image cache and type filter, the two
// commands, the links that open the history, and the shutdown step that stops watching the
// clipboard and closes the database. The coordinator, which other features copy and paste
// through (`CoreServices::copyText`, `pasteText`), is made on first use; the store and the
// manager stay in the core, as backup and sync read them. Also the selection of other programs'
// windows, and the clipboard and paste keys' stand-ins where the program handed none. Main
// thread only.

#include "app/kernel/core_services.h"
#include "app/kernel/feature_module.h"
#include "app/kernel/store_inputs.h"
#include "platform/subscription.h"

#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

struct AppEntry;
class ClipboardCoordinator;
class ClipboardManager;
class CoreClipboardPalette;
class ClipboardImageCache;
class ClipboardTextIndexer;
class MemoryPasteboard;
class MemoryPasteKeystroke;
class PasteKeystroke;
class Pasteboard;
struct ClipboardScreenContext;

class ClipboardFeature final : public FeatureModule {
public:
    // `manager` is the core's watch of the clipboard, which fills the store (`services.clipboard`).
    ClipboardFeature(CoreServices& services, ClipboardManager& manager);
    ~ClipboardFeature() override;

    std::string_view name() const override { return "clipboard"; }
    std::vector<FeatureStep> teardownSteps() override;
    std::vector<FeatureStep> startSteps() override;
    std::vector<FeatureStep> shutdownSteps() override;
    void registerScreens(PaletteAssembly& palette) override;
    void addPaletteHooks(RootPaletteHooks& hooks) override;
    void fillTables(FeatureTables& tables) override;
    void paletteDidHide() override;

    // Stops the indexer and the watches before the core lets go of what they reach.
    void stop();

    // Made on first use and kept.
    ClipboardCoordinator& coordinator();
    bool hasCoordinator() const { return m_coordinator != nullptr; }

    // The selected text of the window in front: its focused field's selection through the
    // accessibility bus, else the PRIMARY selection read off the main thread; none when nothing
    // is selected. Answers on the main thread, unless the feature is gone.
    void readSelectedText(std::function<void(std::optional<QString>)> answer);
    // The PRIMARY selection when a window of process `pid` owns it, else none; read off the main
    // thread, answered on it.
    void readPrimarySelectionOf(std::int64_t pid, std::function<void(std::optional<QString>)> answer);

private:
    void readPrimarySelection(std::function<void(std::optional<QString>)> answer);
    void start();
    // Recognised-text search and the text indexer follow the two clipboard settings.
    void applyTextSearch();
    // The source application's icon as the launcher's icon cache holds it; a miss starts its
    // load off the main thread and answers a null image for now.
    QImage sourceIcon(const AppEntry& app);

    CoreServices& m_services;
    ClipboardManager& m_manager;
    std::unique_ptr<CoreClipboardPalette> m_palette;
    std::unique_ptr<ClipboardCoordinator> m_coordinator;
    std::unique_ptr<ClipboardTextIndexer> m_indexer;
    std::unique_ptr<ClipboardImageCache> m_images;
    std::unique_ptr<ClipboardScreenContext> m_screen;
    std::vector<Subscription> m_subscriptions;
    std::optional<QUuid> m_newest;
    // The icons asked for once (by cache key, which changes with the icon style).
    QSet<QString> m_sourceIconsAsked;
    Subscription m_iconStyle;
    // Receives the answers of the selection read off the main thread; goes with the feature.
    QObject m_offMainAnswers;
};

} // namespace kv
