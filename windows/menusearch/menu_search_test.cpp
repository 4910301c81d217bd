#include "platform/memory/memory_menu_reader.h"
#include "windows/menusearch/menu_search.h"

#include <gtest/gtest.h>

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
                                           {"save as", {"Save As…"}},
                                           {"save", {"Save", "Save As…"}},
                                           {"export", {"PDF"}}, // by the menu above it
                                           {"zzz", {}}})
        EXPECT_EQ(titles(MenuSearchSession::rank(items, QString::fromUtf8(c.query))), c.expected) << c.query;
}

struct Harness {
    MenuSearchSession session;
    MemoryMenuReader reader;
    std::optional<MenuSearchCoordinator::FrontApplication> front;
    QStringList disabled;
    bool showing = false;
    std::vector<QString> events;
    std::unique_ptr<MenuSearchCoordinator> coordinator;

    Harness()
    {
        MenuSearchCoordinator::Environment e;
        e.navigationEnabled = [] { return true; };
        e.disabledApps = [this] { return disabled; };
        e.frontApplication = [this] { return front; };
        e.openPalette = [this](std::optional<QString> query) {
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
        e.showFailure = [this](const QString& title, const QString&) { events.push_back(title); };
        coordinator = std::make_unique<MenuSearchCoordinator>(session, reader, std::move(e));
    }
};

TEST(MenuSearchCoordinator, ReadsTheFrontApplicationAndPressesAfterHiding)
{
    Harness h;
    h.front = MenuSearchCoordinator::FrontApplication{42, QStringLiteral("org.example.Editor"), QStringLiteral("Editor"), false, 0,
                                                      QStringLiteral("accessories-text-editor")};
    h.reader.menus[42] = {item(0, {"File"}, "Save"), item(1, {"File"}, "Save As…")};
    h.coordinator->toggle(QStringLiteral("save as"));
    EXPECT_EQ(h.events, std::vector<QString>{QStringLiteral("Reading menu…")});
    EXPECT_EQ(h.session.target().iconName, QStringLiteral("accessories-text-editor")); // every row shows it
    ASSERT_EQ(titles(h.session.filtered()), std::vector<QString>{QStringLiteral("Save As…")});
    h.coordinator->activate(h.session.filtered()[0]);
    EXPECT_EQ(h.reader.pressed, std::vector<int>{1});
    EXPECT_EQ(h.events.back(), QStringLiteral("hide"));

    // An item the program no longer has is reported, not pressed.
    h.coordinator->toggle(std::nullopt);
    h.reader.refusing = {0};
    h.coordinator->activate(h.session.filtered()[0]);
    EXPECT_EQ(h.events.back(), QStringLiteral("Couldn't Activate “Save”"));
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
        {"no accessibility bus", app(42), false,
         QStringLiteral("Menus are read through the accessibility bus (AT-SPI), which is not running in this session")},
    };
    for (const Case& c : cases) {
        Harness h;
        h.front = c.front;
        h.disabled = {c.front && c.front->pid == 9 ? QStringLiteral("org.example.Editor") : QString()};
        h.reader.busRuns = c.bus;
        h.reader.menus[42] = {};
        h.coordinator->toggle(std::nullopt);
        EXPECT_EQ(h.session.emptyText(), c.expected) << c.what;
    }
}

} // namespace
} // namespace kv
