/*
 * Feeds the palette's emoji and dictionary screens and sends what the user picks to the clipboard
 * coordinator. registerScreen builds a context for each screen, and the factories make screens
 * from it on demand; short-lived EmojiScreen objects over the same context also handle zoom and
 * use-count changes. The observers set up in start check for a missing context, so they do no harm
 * before the emoji screen is registered. The catalogue is requested when the palette first creates
 * the emoji screen.
 */
#include "app/app_emoji.h"
#include "emoji/ui/emoji_grid_view.h"

#include "app/app_core.h"
#include "app/clipboard_features.h"
#include "clipboard/clipboard_coordinator.h"
#include "emoji/ui/dictionary_screen.h"
#include "emoji/ui/emoji_screen.h"
#include "palette/core/root_palette_controller.h"
#include "palette/ui/palette_assembly.h"
#include "palette/ui/palette_panel.h"
#include "settings/app_language.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

namespace kv {
namespace {

QString emojiStoreFile(const Paths& paths, const char* name)
{
    return QDir(paths.applicationSupport()).filePath(QString::fromLatin1(name));
}

// Optional per-language keyword files beside an installed program.
QString emojiKeywordFolder()
{
    // The path is relative to the executable: a program in /usr/bin looks in /usr/bin/../share,
    // which is /usr/share.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../share/kestrova/EmojiKeywords");
}

} // namespace

// Use counts and pins are kept in separate files in the application support folder. The dictionary
// port is taken from the environment here, once, at construction.
AppEmoji::AppEmoji(AppCore& core, const Paths& paths, const Clock& clock, Scheduler& scheduler)
    : frequent(emojiStoreFile(paths, "emoji-frequency.json"), clock),
      pinned(emojiStoreFile(paths, "emoji-pinned.json")),
      dictionary(scheduler, std::make_shared<DictdDictionarySource>(DictdDictionarySource::portFromEnvironment())),
      m_core(core)
{
}

// Defined here because the header only forward-declares the screen context, and unique_ptr needs
// the complete type to delete it.
AppEmoji::~AppEmoji() = default;

EmojiCoordinator& AppEmoji::coordinator()
{
    // The skin tone is passed as a function and not as a value, so a changed setting takes effect
    // without rebuilding the coordinator.
    if (!m_coordinator) {
        AppCore& core = m_core;
        m_coordinator = std::make_unique<EmojiCoordinator>(EmojiCoordinator::Services{
            frequent,
            [&core] { return core.settings.emojiSkinTone.value(); },
            [&core](const QString& text) { core.clipboardCoordinator().pasteText(text); },
            [&core](const QString& text) { core.clipboardCoordinator().pasteTextKeepingPaletteOpen(text); },
            [&core](const QString& text) { core.clipboardCoordinator().copyTextOnly(text); },
        });
    }
    return *m_coordinator;
}

void AppEmoji::start()
{
    AppCore& core = m_core;
    pinned.onPersistenceFailure = [&core] {
        core.showFailure(QCoreApplication::translate("Emoji", "Couldn't save Emoji & Symbols pins"));
    };
    m_subscriptions.push_back(pinned.observe([this] { refreshScreen(); }));
    m_subscriptions.push_back(frequent.observe([this] {
        if (!m_screen)
            return;
        EmojiScreen screen(*m_screen);
        // The new order is compared with the last one seen. If the list was A, B and a use makes
        // it B, A, a showing screen is handed both lists; if nothing moved, it is only refreshed.
        const QStringList now = screen.frequentGlyphs();
        if (m_core.palette.mode() == PaletteMode::emoji && now != m_frequentGlyphs)
            screen.frequentGlyphsChanged(m_frequentGlyphs, now);
        // Remembered in other modes too, so that the next comparison does not start from an
        // outdated list.
        m_frequentGlyphs = now;
        refreshScreen();
    }));
    // Taken before observing, so a token that was already set is not mistaken for a new zoom
    // request.
    m_zoomToken = core.palette.emojiGridZoomToken();
    m_subscriptions.push_back(core.palette.observeChanges([this](const PaletteState::Changes& changes) {
        using P = PaletteState::Property;
        // The grid's glyph images are redrawn at the next show rather than kept between uses.
        if (changes.contains(P::isVisible) && !m_core.palette.isVisible())
            EmojiGridView::releaseKeptImages();
        if (!changes.contains(P::emojiGridZoomToken) || !m_screen)
            return;
        const QUuid token = m_core.palette.emojiGridZoomToken();
        if (token == m_zoomToken)
            return;
        // Stored before the mode is checked: a request that arrives outside the emoji screen is
        // used up and not applied later.
        m_zoomToken = token;
        if (const auto zoom = m_core.palette.emojiGridZoom(); zoom && m_core.palette.mode() == PaletteMode::emoji)
            EmojiScreen(*m_screen).applyZoom(*zoom);
    }));
}

void AppEmoji::loadCatalogue()
{
    if (m_catalogueRequested)
        return;
    // Set before the load starts, so creating the screen again does not start a second one. The
    // screen may already be showing when the load ends, hence the refresh in the callback.
    m_catalogueRequested = true;
    index.load(builtInEmojiCatalog(), systemLanguages(), emojiKeywordFolder(), [this] { refreshScreen(); });
}

void AppEmoji::refreshScreen()
{
    if (!m_screen || m_core.palette.mode() != PaletteMode::emoji)
        return;
    if (PalettePanel* panel = m_core.paletteAssembly().panel())
        panel->requestRefresh();
}

void AppEmoji::registerScreen(PaletteAssembly& assembly)
{
    AppCore& core = m_core;
    RootPaletteController* root = &assembly.root;
    m_screen = std::make_unique<EmojiScreenContext>(EmojiScreenContext{
        index, frequent, pinned, core.palette, core.m_environment.kit, [this]() -> EmojiCoordinator& { return coordinator(); },
        [&core] { return core.settings.emojiSkinTone.value(); }, [&core] { return core.settings.emojiGridColumns.value(); },
        [root] { root->openActions(); }, [&core](const QString& message) { core.showFailure(message); }});
    // Gives the use-count observer a real list to compare with; otherwise the first change would
    // be measured against an empty one.
    m_frequentGlyphs = EmojiScreen(*m_screen).frequentGlyphs();
    assembly.screens.registerScreen(PaletteMode::emoji, [this] {
        loadCatalogue();
        return std::make_unique<EmojiScreen>(*m_screen);
    });

    m_dictionaryScreen = std::make_unique<DictionaryScreenContext>(DictionaryScreenContext{
        dictionary, core.palette, core.m_environment.kit,
        [&core](const DictionaryEntry& entry) {
            // Marked as our own, as every copy the program makes: the X clipboard is then served
            // by the program itself rather than read back by its own history.
            core.clipboardCoordinator().copyTextOnly(entry.plainText());
        },
        [&core](const QString& term) {
            // A term that yields no link ends here, with the palette left open.
            const auto link = dictionaryLink(term);
            if (!link)
                return;
            // The palette closes before the other program is started, without asking for focus
            // back.
            AppCoreClipboardPalette(core).close(false);
            // The desktop's handler of the scheme, given the link as one argument (no shell).
            if (!QProcess::startDetached(QStringLiteral("xdg-open"), {*link}))
                core.showFailure(QCoreApplication::translate("Dictionary", "No application on this computer opens dictionary links."));
        }});
    assembly.screens.registerScreen(PaletteMode::dictionary,
                                    [this] { return std::make_unique<DictionaryScreen>(*m_dictionaryScreen); });
    m_subscriptions.push_back(dictionary.observe([this] {
        if (m_core.palette.mode() == PaletteMode::dictionary)
            if (PalettePanel* panel = m_core.paletteAssembly().panel())
                panel->requestRefresh();
    }));
}

void AppEmoji::toggleDictionary(const QString& query)
{
    AppCore& core = m_core;
    // hasPalette() comes first so that the window controller is not asked while there is no
    // palette. Being visible is not enough: the palette must also be in dictionary mode.
    const bool showing = core.hasPalette() && core.windowController().isPanelVisible() &&
                         core.paletteCoordinator().isShowing(PaletteMode::dictionary);
    // A non-empty query opens the dictionary even when it is already showing, so looking up a
    // second word replaces the first. Only an empty query on a showing dictionary hides it. An
    // empty query is passed on as nullopt.
    if (!showing || !query.isEmpty()) {
        core.paletteCoordinator().open(PaletteMode::dictionary, false, query.isEmpty() ? std::nullopt : std::optional(query));
        return;
    }
    core.windowController().hide(true);
}

void AppEmoji::addPaletteHooks(RootPaletteHooks& hooks)
{
    hooks.dictionaryLookUp = [this](const QString& query) {
        // Entering the mode starts from an empty term: the moment to ask for thesauri again.
        if (dictionary.term().isEmpty())
            dictionary.refreshThesaurus();
        // Comes after the check above, which needs the term as it was before this query.
        dictionary.search(query);
    };
    hooks.resetDictionary = [this] { dictionary.reset(); };
}

std::optional<PopoverMenuContent> AppEmoji::dictionaryScopeMenu()
{
    return DictionaryScreen::scopeMenu(dictionary);
}

std::optional<PopoverMenuContent> AppEmoji::filterMenu()
{
    return EmojiScreen::filterMenu(m_core.palette);
}

} // namespace kv
