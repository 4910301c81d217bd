#pragma once
// Menu search: the menu bar of the window in front, read through the accessibility bus when
// the search opens, filtered by the palette's query (titles first, then the menus above them),
// and the chosen item pressed after the palette has given the keyboard back. The session holds
// one run; the coordinator opens it, reads, presses and says what went wrong. Main thread; the
// reader's calls, which wait on another program, run one after another on a worker thread.

#include "launcher/matching/fuzzy_match.h"
#include "platform/menu_reader.h"
#include "platform/observable.h"

#include <QObject>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

namespace kv {

struct MenuSearchTarget {
    // `hidden`: the program runs but shares nothing over the accessibility bus (Qt programs do not
    // while the desktop leaves accessibility off).
    enum class Kind { searchable, menuLess, noApplication, selfTarget, excluded, noAccessibilityBus, hidden };
    Kind kind = Kind::noApplication;
    QString name;
    std::int64_t pid = 0;
    std::uint32_t window = 0; // the X window in front, 0 when unknown
    QString iconName;         // the program's icon: a theme name or a file; empty when none
};

// The key caps of an item's shortcut as the program states it ("Ctrl+Shift+Page_Up"): each
// modifier by its name, in the program's order, then the key: a glyph for the keys that have
// one ("⇞"), a single character upper-cased, any other key by its name.
QStringList menuShortcutKeyCaps(const QString& shortcut);

class MenuSearchSession {
public:
    enum class State { idle, reading, ready };
    static constexpr std::size_t kShownLimit = 200;
    static constexpr std::size_t kReadLimit = 4000;
    static constexpr std::size_t kMenuLimit = 200;
    static constexpr qsizetype kDepthLimit = 20;

    const MenuSearchTarget& target() const { return m_target; }
    State state() const { return m_state; }
    const std::vector<MenuItemRecord>& items() const { return m_items; }
    const std::vector<MenuItemRecord>& filtered() const { return m_filtered; }
    const QString& query() const { return m_query; }
    // Grows with every new run and every end: a read answers only the run it was started for.
    std::uint64_t revision() const { return m_revision; }

    void begin(MenuSearchTarget target);
    void finish(std::vector<MenuItemRecord> items);
    void fail(MenuSearchTarget::Kind kind);
    void setQuery(const QString& query);
    void end();
    // Every item in menu order for a blank query; else the matching ones, best first: by the
    // whole query over the title and the menu path, then word by word over the title, then by
    // path and title.
    static std::vector<MenuItemRecord> rank(const std::vector<MenuItemRecord>& items, const QString& query);
    static std::int64_t tokenScore(const QString& title, const std::vector<FuzzyMatch::Query>& tokens);
    // The menus above the item and its title, "File → Export → PDF".
    static QString fullPath(const MenuItemRecord& item);
    // What a read gives, as the list takes it: items with a blank title, repeats of a menu path
    // and title, items more than 19 menus deep, items past the first 200 of one menu and past
    // 4000 in all are left out.
    static std::vector<MenuItemRecord> listable(std::vector<MenuItemRecord> read);
    // The sentence shown instead of the list; none while there are rows.
    std::optional<QString> emptyText() const;

    [[nodiscard]] Subscription observeChanges(std::function<void()> callback) { return m_changed.add(std::move(callback)); }

private:
    void applyFilter();

    MenuSearchTarget m_target;
    State m_state = State::idle;
    std::vector<MenuItemRecord> m_items;
    std::vector<MenuItemRecord> m_filtered;
    QString m_query;
    std::uint64_t m_revision = 0;
    ObserverList<> m_changed;
};

class MenuSearchCoordinator {
public:
    struct FrontApplication {
        std::int64_t pid = 0;
        QString bundleID;
        QString name;
        bool isSelf = false;
        std::uint32_t window = 0; // the X window in front, 0 when unknown
        QString iconName;         // a theme name or a file; empty when none
    };
    struct Environment {
        std::function<bool()> navigationEnabled;
        std::function<QStringList()> disabledApps;
        std::function<std::optional<FrontApplication>()> frontApplication;
        std::function<void(std::optional<QString> query)> openPalette;
        std::function<bool()> isShowing;
        // The palette shows the menu-search screen; back to the launcher.
        std::function<bool()> paletteInMenuSearch;
        std::function<void()> resetToLauncher;
        // The screen shows but lost the keyboard to a window it is still shown under: brings the
        // palette in front again as it is (true); false otherwise. Unset: never.
        std::function<bool()> bringBackIfLostKeyboard;
        // Hides the palette and gives the keyboard back to the window in front.
        std::function<void()> hidePalette;
        std::function<void(std::function<void()>)> post;
        std::function<void(const QString& title, const QString& message)> showFailure;
        // Whether the searched program still runs; taken as running when unset.
        std::function<bool(std::int64_t pid)> isRunning;
        // Reads and presses on a worker thread of the coordinator's own, answering on the main
        // thread; off: on the calling thread (tests with a reader in memory).
        bool readerOffMainThread = false;
    };

    MenuSearchCoordinator(MenuSearchSession& session, MenuReader& reader, Environment environment);
    ~MenuSearchCoordinator();

    void applySettings();
    // The menu-search command: opens the palette on the screen; run again with no query while
    // the screen shows, it closes the palette.
    void open(std::optional<QString> query);
    // The screen is about to show: takes the program in front and reads its menu bar.
    void refresh();
    void activate(const MenuItemRecord& item);

    static QString couldNotActivateTitle(const MenuItemRecord& item);

private:
    void later(std::function<void()> work);
    // `work` runs where the reader runs and gives what to do next on the main thread.
    void withReader(std::function<std::function<void()>()> work);

    MenuSearchSession& m_session;
    MenuReader& m_reader;
    Environment m_env;
    std::unique_ptr<QObject> m_context;
    // Destroyed first: waits for a read or press under way before anything it answers to goes.
    std::unique_ptr<QThreadPool> m_worker;
};

} // namespace kv
