#include "platform/memory/memory_menu_reader.h"
#include "testing/event_loop.h"
#include "windows/menusearch/menu_search.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace kv {
namespace {

MenuItemRecord item(int id, QStringList path, const char* title, const char* shortcut = "")
{
    return MenuItemRecord{id, std::move(path), QString::fromUtf8(title), QString::fromUtf8(shortcut)};
}

std::vector<QString> titles(const std::vector<MenuItemRecord>& items)
{
    std::vector<QString> out;
    for (const auto& i : items)
        out.push_back(i.title);
    return out;
}

TEST(MenuSearchSession, RanksTitlesBeforeTheirMenus)
{
    const std::vector<MenuItemRecord> items = {item(0, {"File"}, "Save", "Ctrl+S"), item(1, {"File"}, "Save As…", "Ctrl+Shift+S"),
                                               item(2, {"Edit"}, "Paste"), item(3, {"File", "Export"}, "PDF")};
    struct Case {
        const char* query;
        std::vector<QString> expected;
    };
    for (const Case& c : std::vector<Case>{{"", {"Save", "Save As…", "Paste", "PDF"}},
                                           // The whole query first, then what single words find.
                                           {"save as", {"Save As…", "Save", "Paste"}},
                                           {"save", {"Save", "Save As…"}},
                                           {"export", {"PDF"}}, // by the menu above it
                                           {"zzz", {}}})
        EXPECT_EQ(titles(MenuSearchSession::rank(items, QString::fromUtf8(c.query))), c.expected) << c.query;
}

// Word by word over the title, the menu path for what the title lacks, and ties by path, then title.
TEST(MenuSearchSession, RanksByWordsAndBreaksTiesByPath)
{
    const std::vector<MenuItemRecord> items = {
        item(0, {"File"}, "Export as PDF…"),  item(1, {"File"}, "Open File…"),   item(2, {"File"}, "Print"),
        item(3, {"Window"}, "Close"),          item(4, {"file"}, "Close"),        item(5, {"Edit"}, "Preferences"),
        item(6, {"Tools"}, "Spell Check"),     item(7, {"Tools"}, "Checksum")};
    struct Case {
        const char* query;
        std::vector<QString> expected;
    };
    for (const Case& c : std::vector<Case>{
             {"pdf exp", {"Export as PDF…"}},
             // Titles that hold the word come before items only their menu names.
             {"file", {"Open File…", "Close", "Print", "Export as PDF…"}},
             // A word that matches nothing leaves the item another word finds.
             {"print zzz", {"Print"}},
             // Equal scores: "file → Close" before "Window → Close", whatever the case.
             {"close", {"Close", "Close"}},
             {"check", {"Checksum", "Spell Check"}},
             {"\u200b", {}}}) {
        const auto ranked = MenuSearchSession::rank(items, QString::fromUtf8(c.query));
        EXPECT_EQ(titles(ranked), c.expected) << c.query;
        if (QByteArray(c.query) == "close") {
            EXPECT_EQ(ranked.front().path, QStringList{"file"});
        }
    }

    std::vector<MenuItemRecord> many;
    for (int i = 0; i < 450; ++i)
        many.push_back(item(i, {"Items"}, qPrintable(QStringLiteral("Item %1").arg(i))));
    EXPECT_EQ(MenuSearchSession::rank(many, QStringLiteral("item")).size(), 200u);
    // A blank query is no search: every item in menu order.
    MenuSearchSession session;
    session.finish(many);
    session.setQuery(QStringLiteral("   "));
    EXPECT_EQ(session.filtered().size(), many.size());
}

// What a read gives, as the list takes it.
TEST(MenuSearchSession, ListsEachMenuPathOnceWithinTheCaps)
{
    std::vector<MenuItemRecord> read = {item(0, {"File"}, "Save"),   item(1, {"File"}, "   "),
                                        item(2, {"File"}, "  Indented"), item(3, {"File"}, "Save"),
                                        item(4, {"Edit"}, "Save"),   item(5, {}, "Top")};
    QStringList deep;
    for (int level = 0; level < 20; ++level)
        deep << QStringLiteral("Level %1").arg(level);
    read.push_back(MenuItemRecord{6, deep.mid(0, 19), QStringLiteral("Deepest kept"), {}});
    read.push_back(MenuItemRecord{7, deep, QStringLiteral("Too deep"), {}});
    const auto kept = MenuSearchSession::listable(read);
    // A blank title goes, leading spaces stay; a repeated path and title only once; the same
    // title in another menu is another item.
    EXPECT_EQ(titles(kept), (std::vector<QString>{"Save", "  Indented", "Save", "Top", "Deepest kept"}));
    EXPECT_EQ(kept[2].path, QStringList{"Edit"});

    // 250 items in one menu: its first 200, and its submenu capped on its own.
    std::vector<MenuItemRecord> big;
    for (int i = 0; i < 250; ++i)
        big.push_back(item(i, {"Big"}, qPrintable(QStringLiteral("Item %1").arg(i))));
    for (int i = 0; i < 250; ++i)
        big.push_back(item(250 + i, {"Big", "Sub"}, qPrintable(QStringLiteral("Sub %1").arg(i))));
    for (int i = 0; i < 250; ++i)
        big.push_back(item(500 + i, {}, qPrintable(QStringLiteral("Bar %1").arg(i))));
    const auto capped = MenuSearchSession::listable(big);
    ASSERT_EQ(capped.size(), 650u);
    EXPECT_EQ(capped[199].title, QStringLiteral("Item 199"));
    EXPECT_EQ(capped[200].title, QStringLiteral("Sub 0"));
    EXPECT_EQ(capped.back().title, QStringLiteral("Bar 249")); // the menu bar's own items are not capped

    std::vector<MenuItemRecord> huge;
    for (int menu = 0; menu < 30; ++menu)
        for (int i = 0; i < 150; ++i)
            huge.push_back(item(menu * 150 + i, {QStringLiteral("Menu %1").arg(menu)}, qPrintable(QStringLiteral("Item %1").arg(i))));
    EXPECT_EQ(MenuSearchSession::listable(huge).size(), 4000u);
}

TEST(MenuSearchSession, ShowsShortcutsAsKeyCaps)
{
    const std::vector<std::pair<const char*, QStringList>> cases = {
        {"Ctrl+Shift+s", {"Ctrl", "Shift", "S"}},
        {"Ctrl+Return", {"Ctrl", "↩"}},
        {"Ctrl+Page_Up", {"Ctrl", "⇞"}},
        {"Alt+Left", {"Alt", "←"}},
        {"Delete", {"⌦"}},
        {"BackSpace", {"⌫"}},
        {"Ctrl+space", {"Ctrl", "␣"}},
        {"F1", {"F1"}},
        {"Ctrl++", {"Ctrl", "+"}},
        {"Ctrl+Print", {"Ctrl", "Print"}},
        {"", {}},
    };
    for (const auto& [shortcut, caps] : cases)
        EXPECT_EQ(menuShortcutKeyCaps(QString::fromUtf8(shortcut)), caps) << shortcut;
}

struct Harness {
    MenuSearchSession session;
    MemoryMenuReader reader;
    std::optional<MenuSearchCoordinator::FrontApplication> front;
    QStringList disabled;
    bool showing = false;
    bool running = true;
    bool navigation = true;
    std::vector<QString> events;
    std::vector<QString> messages;
    std::unique_ptr<MenuSearchCoordinator> coordinator;

    Harness()
    {
        MenuSearchCoordinator::Environment e;
        e.navigationEnabled = [this] { return navigation; };
        e.paletteInMenuSearch = [this] { return showing; };
        e.resetToLauncher = [this] { events.push_back(QStringLiteral("launcher")); };
        e.disabledApps = [this] { return disabled; };
        e.frontApplication = [this] { return front; };
        // As the palette does: the screen-opening hook first, then the query.
        e.openPalette = [this](std::optional<QString> query) {
            coordinator->refresh();
            showing = true;
            session.setQuery(query.value_or(QString()));
            events.push_back(session.emptyText().value_or(QStringLiteral("list")));
        };
        e.isShowing = [this] { return showing; };
        e.hidePalette = [this] {
            showing = false;
            session.end();
            events.push_back(QStringLiteral("hide"));
        };
        e.showFailure = [this](const QString& title, const QString& message) {
            events.push_back(title);
            messages.push_back(message);
        };
        e.isRunning = [this](std::int64_t) { return running; };
        e.post = [this](std::function<void()> work) { posted.push_back(std::move(work)); };
        coordinator = std::make_unique<MenuSearchCoordinator>(session, reader, std::move(e));
    }
    // Runs what was left for the event loop: the read, the press.
    void drain()
    {
        while (!posted.empty()) {
            auto work = std::move(posted.front());
            posted.erase(posted.begin());
            work();
        }
    }
    std::vector<std::function<void()>> posted;
};

TEST(MenuSearchCoordinator, ReadsTheFrontApplicationAndPressesAfterHiding)
{
    Harness h;
    h.front = MenuSearchCoordinator::FrontApplication{42, QStringLiteral("org.example.Editor"), QStringLiteral("Editor"), false, 0,
                                                      QStringLiteral("accessories-text-editor")};
    h.reader.menus[42] = {item(0, {"File"}, "Save"), item(1, {"File"}, "Save As…")};
    h.coordinator->open(QStringLiteral("save as"));
    EXPECT_EQ(h.events, std::vector<QString>{QStringLiteral("Reading menu…")});
    EXPECT_EQ(h.session.target().iconName, QStringLiteral("accessories-text-editor")); // every row shows it
    h.drain();
    ASSERT_EQ(titles(h.session.filtered()), (std::vector<QString>{QStringLiteral("Save As…"), QStringLiteral("Save")}));
    h.coordinator->activate(h.session.filtered()[0]);
    h.drain();
    EXPECT_EQ(h.reader.pressed, std::vector<int>{1});
    EXPECT_EQ(h.events.back(), QStringLiteral("hide"));

    // An item the program no longer has is reported, not pressed.
    h.coordinator->open(std::nullopt);
    h.drain();
    h.reader.refusing = {0};
    h.coordinator->activate(h.session.filtered()[0]);
    h.drain();
    EXPECT_EQ(h.events.back(), QStringLiteral("Couldn't Activate “Save”"));

    // The program quit while its menu was listed: nothing is pressed and the list stays.
    h.coordinator->open(std::nullopt);
    h.drain();
    ASSERT_TRUE(h.showing);
    h.running = false;
    h.reader.pressed.clear();
    h.coordinator->activate(h.session.filtered()[0]);
    EXPECT_EQ(h.events.back(), QStringLiteral("Couldn't Activate Menu Item"));
    EXPECT_EQ(h.messages.back(), QStringLiteral("Editor is no longer running."));
    EXPECT_TRUE(h.showing);
    EXPECT_TRUE(h.reader.pressed.empty());

    // Navigation switched off while the screen shows: the run ends and the launcher is back.
    h.navigation = false;
    h.coordinator->applySettings();
    EXPECT_EQ(h.events.back(), QStringLiteral("launcher"));
    EXPECT_EQ(h.session.state(), MenuSearchSession::State::idle);
}

// Run again while its screen shows, the command closes the palette; with text it searches the
// text instead. An empty text counts as none. Switched off, it does nothing.
TEST(MenuSearchCoordinator, RunAgainWhileShowingClosesUnlessItCarriesText)
{
    Harness h;
    h.front = MenuSearchCoordinator::FrontApplication{42, QStringLiteral("org.example.Editor"), QStringLiteral("Editor")};
    h.reader.menus[42] = {item(0, {"File"}, "Save"), item(1, {"Edit"}, "Paste")};
    h.coordinator->open(std::nullopt);
    h.drain();
    ASSERT_TRUE(h.showing);
    h.coordinator->open(QStringLiteral("paste"));
    h.drain();
    EXPECT_TRUE(h.showing);
    EXPECT_EQ(titles(h.session.filtered()), std::vector<QString>{QStringLiteral("Paste")});
    h.coordinator->open(QString());
    EXPECT_FALSE(h.showing);
    EXPECT_EQ(h.events.back(), QStringLiteral("hide"));

    h.navigation = false;
    h.events.clear();
    h.coordinator->open(std::nullopt);
    EXPECT_FALSE(h.showing);
    EXPECT_TRUE(h.events.empty());
}

TEST(MenuSearchCoordinator, SaysWhyThereIsNothingToSearch)
{
    struct Case {
        const char* what;
        std::optional<MenuSearchCoordinator::FrontApplication> front;
        bool bus;
        QString expected;
    };
    const auto app = [](std::int64_t pid, bool self = false) {
        return MenuSearchCoordinator::FrontApplication{pid, QStringLiteral("org.example.Editor"), QStringLiteral("Editor"), self};
    };
    const std::vector<Case> cases = {
        {"nothing in front", std::nullopt, true, QStringLiteral("No application to search")},
        {"this program", app(7, true), true, QStringLiteral("Kestrova has no menu to search")},
        {"excluded", app(9), true, QStringLiteral("Menu search is turned off for Editor")},
        {"no menu bar", app(42), true, QStringLiteral("Editor has no menu bar to search")},
        {"a window that names no process", app(0), true, QStringLiteral("Editor has no menu bar to search")},
        {"a program that is not on the accessibility bus", app(43), true,
         QStringLiteral("Editor does not share its menus over the accessibility bus. Turn on the desktop’s accessibility support "
                        "(gsettings set org.gnome.desktop.interface toolkit-accessibility true), or start a Qt program with "
                        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1, then start it again.")},
        {"no accessibility bus", app(42), false,
         QStringLiteral("Menus are read through the accessibility bus (AT-SPI), which is not running in this session. "
                        "Install at-spi2-core and sign in again.")},
    };
    for (const Case& c : cases) {
        Harness h;
        h.front = c.front;
        h.disabled = {c.front && c.front->pid == 9 ? QStringLiteral("org.example.Editor") : QString()};
        h.reader.busRuns = c.bus;
        h.reader.menus[42] = {};
        h.coordinator->open(std::nullopt);
        h.drain();
        EXPECT_EQ(h.session.emptyText(), c.expected) << c.what;
    }
}

// A reader whose calls wait at a gate the test opens, as a program slow to answer would.
class GatedMenuReader final : public MenuReader {
public:
    MemoryMenuReader inner;
    std::atomic<bool> calledOnMainThread = false;
    std::atomic<int> waiting = 0;
    std::atomic<int> passed = 0; // calls let through the gate

    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    std::expected<std::vector<MenuItemRecord>, Failure> read(std::int64_t pid, std::uint32_t window) override
    {
        pass();
        return inner.read(pid, window);
    }
    bool press(int id) override
    {
        pass();
        return inner.press(id);
    }
    void release() override { inner.release(); }

private:
    void pass()
    {
        calledOnMainThread = calledOnMainThread || QThread::currentThread() == QCoreApplication::instance()->thread();
        ++waiting;
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
        m_open = false;
        --waiting;
        ++passed;
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// The program in front may take its time to answer (or open a modal dialog from the item):
// neither the read nor the press waits on the main thread, which goes on drawing meanwhile.
TEST(MenuSearchCoordinator, ReadsAndPressesOffTheMainThread)
{
    using namespace std::chrono_literals;
    MenuSearchSession session;
    GatedMenuReader reader;
    reader.inner.menus[42] = {item(0, {"Help"}, "About"), item(1, {"File"}, "Quit")};
    reader.inner.refusing = {1};
    std::vector<QString> events;
    QObject context;
    MenuSearchCoordinator::Environment e;
    e.navigationEnabled = [] { return true; };
    e.frontApplication = [] {
        return std::optional(MenuSearchCoordinator::FrontApplication{42, QStringLiteral("org.example.Editor"), QStringLiteral("Editor")});
    };
    MenuSearchCoordinator* opened = nullptr;
    e.openPalette = [&](std::optional<QString>) {
        opened->refresh();
        events.push_back(session.emptyText().value_or(QStringLiteral("list")));
    };
    e.hidePalette = [&] { events.push_back(QStringLiteral("hide")); };
    e.post = [&context](std::function<void()> work) { QTimer::singleShot(0, &context, std::move(work)); };
    e.showFailure = [&](const QString& title, const QString&) { events.push_back(title); };
    e.readerOffMainThread = true;
    {
        MenuSearchCoordinator coordinator(session, reader, std::move(e));
        opened = &coordinator;
        coordinator.open(std::nullopt);
        ASSERT_TRUE(kv::testing::waitUntil([&] { return reader.waiting == 1; }, 20s));
        kv::testing::spinFor(50ms); // the main thread runs on while the program has not answered
        EXPECT_EQ(session.state(), MenuSearchSession::State::reading);
        reader.open();
        ASSERT_TRUE(kv::testing::waitUntil([&] { return session.filtered().size() == 2u; }, 20s));

        coordinator.activate(session.filtered()[0]);
        EXPECT_EQ(events.back(), QStringLiteral("hide"));
        ASSERT_TRUE(kv::testing::waitUntil([&] { return reader.waiting == 1; }, 20s));
        EXPECT_TRUE(reader.inner.pressed.empty());
        reader.open();
        ASSERT_TRUE(kv::testing::waitUntil([&] { return reader.inner.pressed == std::vector<int>{0}; }, 20s));

        // A refused press is said on the main thread.
        coordinator.activate(session.filtered()[1]);
        ASSERT_TRUE(kv::testing::waitUntil([&] { return reader.waiting == 1; }, 20s));
        reader.open();
        ASSERT_TRUE(kv::testing::waitUntil([&] { return events.back() == QStringLiteral("Couldn't Activate “Quit”"); }, 20s));
    }
    EXPECT_FALSE(reader.calledOnMainThread);
}

// A read that answers after its run ended and a new one began changes nothing: only the newest
// run's read fills the list.
TEST(MenuSearchCoordinator, AReadAnswersOnlyTheRunItBeganFor)
{
    using namespace std::chrono_literals;
    MenuSearchSession session;
    GatedMenuReader reader;
    reader.inner.menus[42] = {item(0, {"File"}, "Save")};
    QObject context;
    MenuSearchCoordinator::Environment e;
    e.navigationEnabled = [] { return true; };
    e.frontApplication = [] {
        return std::optional(MenuSearchCoordinator::FrontApplication{42, QStringLiteral("org.example.Editor"), QStringLiteral("Editor")});
    };
    e.post = [&context](std::function<void()> work) { QTimer::singleShot(0, &context, std::move(work)); };
    e.readerOffMainThread = true;
    MenuSearchCoordinator coordinator(session, reader, std::move(e));

    coordinator.refresh();
    ASSERT_TRUE(kv::testing::waitUntil([&] { return reader.waiting == 1; }, 20s));
    // The palette closes and comes back on the same program while the first read waits.
    session.end();
    coordinator.refresh();
    reader.open();
    // The second read waits at the gate once the first has answered.
    ASSERT_TRUE(kv::testing::waitUntil([&] { return reader.passed == 1 && reader.waiting == 1; }, 20s));
    QCoreApplication::processEvents();
    EXPECT_EQ(session.state(), MenuSearchSession::State::reading);
    EXPECT_TRUE(session.items().empty());
    reader.open();
    ASSERT_TRUE(kv::testing::waitUntil([&] { return session.state() == MenuSearchSession::State::ready; }, 20s));
    EXPECT_EQ(titles(session.items()), std::vector<QString>{QStringLiteral("Save")});
}

} // namespace
} // namespace kv
