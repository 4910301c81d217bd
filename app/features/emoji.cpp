/*
 * Ties the palette's emoji and dictionary screens to their stores, the settings and the clipboard.
 * Registering the screens builds one context of references and callbacks for each, and a factory
 * makes a screen from that context whenever it is called. Changes in the stores ask the panel for
 * a redraw, provided the palette is in the matching mode. The emoji table is loaded when the emoji
 * screen is first made, and the frequent glyphs are read again once it has arrived. The palette
 * hooks add the dictionary's search and both header menus and hand other menu kinds to the hooks
 * set before them.
 */
#include "app/features/emoji.h"
#include "calendar/meeting_launcher.h"
#include "emoji/ui/emoji_grid_view.h"

#include "emoji/ui/dictionary_screen.h"
#include "emoji/ui/emoji_screen.h"
#include "palette/core/palette_state.h"
#include "palette/core/root_palette_controller.h"
#include "palette/ui/palette_assembly.h"
#include "palette/ui/palette_panel.h"
#include "platform/async.h"
#include "platform/pasteboard.h"
#include "settings/app_language.h"
#include "settings/app_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>

#include <algorithm>

namespace kv {
namespace {

QString emojiStoreFile(const Paths& paths, const char* name)
{
    return QDir(paths.applicationSupport()).filePath(QString::fromLatin1(name));
}

// Optional per-language keyword files beside an installed program.
QString emojiKeywordFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../share/kestrova/EmojiKeywords");
}

} // namespace

// Whether a handler exists is looked up off the main thread, and only then is the link started.
// `refused` gets a sentence in both bad cases, no handler at all or a failed start; success is
// silent.
void openDictionaryLink(QObject* context, const QString& link, const QStringList& applicationFolders,
                        std::function<void(const QString&, std::function<void(std::optional<QString>)>)> start,
                        std::function<void(const QString&)> refused)
{
    runOffMain(
        context, [applicationFolders] { return !MeetingLauncher::handlers(QStringLiteral("dict"), applicationFolders).empty(); },
        [link, start = std::move(start), refused = std::move(refused)](bool handled) {
            if (!handled)
                return refused(QCoreApplication::translate("Dictionary", "No application on this computer opens dictionary links."));
            // The start may answer after the surrounding callback has returned, so the inner one
            // holds its own copy of `refused`.
            start(link, [refused](std::optional<QString> failure) {
                if (failure)
                    refused(*failure);
            });
        });
}

EmojiFeature::EmojiFeature(CoreServices& services)
    : frequent(emojiStoreFile(services.paths, "emoji-frequency.json"), services.clock),
      pinned(emojiStoreFile(services.paths, "emoji-pinned.json")),
      dictionary(services.scheduler, std::make_shared<DictdDictionarySource>(DictdDictionarySource::portFromEnvironment())),
      m_services(services)
{
}

EmojiFeature::~EmojiFeature() = default;

EmojiCoordinator& EmojiFeature::coordinator()
{
    // Made at the first use. The skin tone is passed as a function and not as a value, so a
    // changed setting counts without a new coordinator.
    if (!m_coordinator) {
        CoreServices& core = m_services;
        m_coordinator = std::make_unique<EmojiCoordinator>(EmojiCoordinator::Services{
            frequent,
            [&core] { return core.settings.emojiSkinTone.value(); },
            [&core](const QString& text) { core.pasteText(text, false); },
            [&core](const QString& text) { core.pasteText(text, true); },
            [&core](const QString& text) { core.copyText(text); },
        });
    }
    return *m_coordinator;
}

void EmojiFeature::start()
{
    CoreServices& core = m_services;
    pinned.onPersistenceFailure = [&core] {
        core.showFailure(QCoreApplication::translate("Emoji", "Couldn't save Emoji & Symbols pins"));
    };
    m_subscriptions.push_back(pinned.observe([this] { refreshScreen(); }));
    m_subscriptions.push_back(frequent.observe([this] {
        if (!m_screen)
            return;
        // A short-lived screen over the shared context, used to read the glyphs and pass the
        // change on; it is not the object the palette shows.
        EmojiScreen screen(*m_screen);
        const QStringList now = screen.frequentGlyphs();
        // The screen hears of a change only if the list really differs and emoji mode is on. If
        // the list was A, B and B moves to the front, it gets the old A, B and the new B, A. The
        // kept list is renewed in any mode, so the next comparison starts from the present one.
        if (m_services.palette.mode() == PaletteMode::emoji && now != m_frequentGlyphs)
            screen.frequentGlyphsChanged(m_frequentGlyphs, now);
        m_frequentGlyphs = now;
        refreshScreen();
    }));
    // Taken before the observer is added, so a zoom asked for earlier is not mistaken for a new
    // one.
    m_zoomToken = core.palette.emojiGridZoomToken();
    m_subscriptions.push_back(core.palette.observeChanges([this](const PaletteState::Changes& changes) {
        using P = PaletteState::Property;
        // The grid's glyph images are redrawn at the next show rather than kept between uses.
        if (changes.contains(P::isVisible) && !m_services.palette.isVisible())
            EmojiGridView::releaseKeptImages();
        if (!changes.contains(P::emojiGridZoomToken) || !m_screen)
            return;
        const QUuid token = m_services.palette.emojiGridZoomToken();
        if (token == m_zoomToken)
            return;
        // Stored before the mode is checked, so each token is used up once: a zoom that arrives
        // while another mode is showing is dropped and not applied later.
        m_zoomToken = token;
        if (const auto zoom = m_services.palette.emojiGridZoom(); zoom && m_services.palette.mode() == PaletteMode::emoji)
            EmojiScreen(*m_screen).applyZoom(*zoom);
    }));
}

void EmojiFeature::loadCatalogue()
{
    if (m_catalogueRequested)
        return;
    // Set before the load begins and not when it ends, so opening the screen again in the meantime
    // does not start a second load.
    m_catalogueRequested = true;
    // The frequent glyphs read before the load found none in the empty index.
    index.load(builtInEmojiCatalog(), systemLanguages(), emojiKeywordFolder(), [this] {
        if (m_screen)
            m_frequentGlyphs = EmojiScreen(*m_screen).frequentGlyphs();
        refreshScreen();
    }, &FontCoverage::installed);
}

// Does nothing before the screen is registered, in another mode or without a panel, so the
// observers can call it at any time.
void EmojiFeature::refreshScreen()
{
    if (!m_screen || m_services.palette.mode() != PaletteMode::emoji)
        return;
    if (PalettePanel* panel = m_services.palettePanel())
        panel->requestRefresh();
}

void EmojiFeature::registerScreen(PaletteAssembly& assembly)
{
    CoreServices& core = m_services;
    // The callbacks below copy this pointer and are kept in the contexts, so the assembly has to
    // live as long as they can be called.
    RootPaletteController* root = &assembly.root;
    m_screen = std::make_unique<EmojiScreenContext>(EmojiScreenContext{
        index, frequent, pinned, core.palette, core.kit, [this]() -> EmojiCoordinator& { return coordinator(); },
        [&core] { return core.settings.emojiSkinTone.value(); }, [&core] { return core.settings.emojiGridColumns.value(); },
        [root] { root->openActions(); }, [&core](const QString& message) { core.showFailure(message); }});
    m_screen->isFilterMenuOpen = [root] { return root->openMenu() && root->openMenu()->kind == OpenMenu::Kind::emojiCategory; };
    m_screen->toggleFilterMenu = [root] { root->toggleHeaderMenu(OpenMenu::Kind::emojiCategory); };
    m_screen->scheduler = &core.scheduler;
    // The starting point for the observer in start(), which compares each new list with this one.
    m_frequentGlyphs = EmojiScreen(*m_screen).frequentGlyphs();
    // Making the screen is what sets off the load of the table, so a run in which nobody opens it
    // does not pay for that. The first screen may therefore appear before the table is there; the
    // end of the load refreshes it.
    assembly.screens.registerScreen(PaletteMode::emoji, [this] {
        loadCatalogue();
        return std::make_unique<EmojiScreen>(*m_screen);
    });

    m_dictionaryScreen = std::make_unique<DictionaryScreenContext>(DictionaryScreenContext{
        dictionary, core.palette, core.kit,
        [&core](const DictionaryEntry& entry) {
            // Served by the program's own clipboard owner, but without its own-copy type: the
            // clipboard history keeps a copied definition like any text the user copied. Read
            // before the palette hides, which lets go of the entry.
            if (!writePlainText(core, entry.plainText()))
                core.showFailure(QCoreApplication::translate("Dictionary", "Couldn’t copy to the clipboard."));
            core.hidePalette(false);
        },
        [this, &core](const QString& term) {
            const auto link = dictionaryLink(term);
            // A term that gives no link leaves the palette open and shows no message.
            if (!link)
                return;
            core.hidePalette(false);
            // The desktop's handler of the scheme, given the link as one argument (no shell).
            openDictionaryLink(
                &m_offMainAnswers, *link, MeetingLauncher::applicationFolders(),
                [&core](const QString& url, std::function<void(std::optional<QString>)> answered) {
                    core.openLink(url, std::nullopt, std::move(answered));
                },
                [&core](const QString& why) { core.showFailure(why); });
        }});
    m_dictionaryScreen->isScopeMenuOpen = [root] {
        return root->openMenu() && root->openMenu()->kind == OpenMenu::Kind::dictionaryScope;
    };
    m_dictionaryScreen->toggleScopeMenu = [root] { root->toggleHeaderMenu(OpenMenu::Kind::dictionaryScope); };
    m_dictionaryScreen->scheduler = &core.scheduler;
    assembly.screens.registerScreen(PaletteMode::dictionary,
                                    [this] { return std::make_unique<DictionaryScreen>(*m_dictionaryScreen); });
    // An answer may come in after the user has gone on to another mode, so the mode is checked at
    // the time of the change.
    m_subscriptions.push_back(dictionary.observe([this] {
        if (m_services.palette.mode() == PaletteMode::dictionary)
            if (PalettePanel* panel = m_services.palettePanel())
                panel->requestRefresh();
    }));
}

// Opens, replaces or closes. Without a word it works as a switch: the first call opens the
// dictionary and the second hides it. With a word it never closes: for "cat" while the dictionary
// is showing, `showing` is true but the query is not empty, so the palette is opened with "cat".
void EmojiFeature::toggleDictionary(const QString& query)
{
    CoreServices& core = m_services;
    const bool showing = core.isPaletteVisible() && core.isPaletteShowing(PaletteMode::dictionary);
    if (!showing || !query.isEmpty()) {
        core.openPaletteWithQuery(PaletteMode::dictionary, query.isEmpty() ? std::nullopt : std::optional(query));
        return;
    }
    // Left under a window that took the keyboard: in front again, as it was.
    if (!bringPaletteBackIfLostKeyboard(core))
        core.hidePalette(true);
}

// The two menu hooks are wrapped and not replaced. Each new function takes the earlier one into
// its capture before the assignment, so several features can add their menu kinds one after
// another.
void EmojiFeature::addPaletteHooks(RootPaletteHooks& hooks)
{
    hooks.dictionaryLookUp = [this](const QString& query) {
        // Entering the mode starts from an empty term: the moment to ask for thesauri again.
        if (dictionary.term().isEmpty())
            dictionary.refreshThesaurus();
        dictionary.search(query);
    };
    hooks.resetDictionary = [this] { dictionary.reset(); };
    // The header menus of both screens open on the current choice; the scope menu only while
    // there is a thesaurus to choose.
    hooks.headerMenuRow = [this, earlier = std::move(hooks.headerMenuRow)](OpenMenu::Kind kind) -> std::optional<int> {
        if (kind == OpenMenu::Kind::emojiCategory) {
            const std::vector<EmojiCategoryFilter> filters = allEmojiFilters();
            const auto at = std::find(filters.begin(), filters.end(), m_services.palette.emojiCategoryFilter());
            // The row is the filter's place in the list, so the third filter gives 2. A filter
            // that is not in the list falls back to the first row.
            return at == filters.end() ? 0 : int(at - filters.begin());
        }
        if (kind == OpenMenu::Kind::dictionaryScope)
            return DictionaryScreen::scopeMenuRow(dictionary);
        return earlier ? earlier(kind) : std::nullopt;
    };
    hooks.menuModel = [this, earlier = std::move(hooks.menuModel)](OpenMenu::Kind kind) -> std::optional<PopoverMenuContent> {
        if (kind == OpenMenu::Kind::emojiCategory)
            return filterMenu();
        if (kind == OpenMenu::Kind::dictionaryScope)
            return dictionaryScopeMenu();
        // The first feature to add a hook finds an empty function here, and calling that would
        // throw.
        return earlier ? earlier(kind) : std::nullopt;
    };
}

std::vector<FeatureStep> EmojiFeature::startSteps()
{
    // The emoji screen's watches, after the first frame; its table is read when the screen first opens.
    return {{"emoji", [this] { m_services.afterFirstFrame([this] { start(); }); }}};
}

void EmojiFeature::fillTables(FeatureTables& tables)
{
    // An empty word makes this a switch, whereas a link below passes its text; a link with empty
    // text acts like the command.
    tables.commands[CommandID::define] = [this] { toggleDictionary(QString()); };
    // A link's text is the word to look up.
    tables.linkTexts[CommandID::define] = [this](const QString& text) { toggleDictionary(text); };
}

std::optional<PopoverMenuContent> EmojiFeature::dictionaryScopeMenu()
{
    return DictionaryScreen::scopeMenu(dictionary);
}

std::optional<PopoverMenuContent> EmojiFeature::filterMenu()
{
    return EmojiScreen::filterMenu(m_services.palette);
}

// Hands out pointers to the living stores and no copies, so they are valid only as long as this
// feature is.
void EmojiFeature::addBackupParts(BackupParts& parts)
{
    parts.pinnedEmoji = &pinned;
    parts.frequentEmoji = &frequent;
}

} // namespace kv
