/*
 * Checks the command line without starting the program: each test passes arguments to the static
 * functions of CommandLine and inspects the value that comes back. One table covers how verbs,
 * links, options and mistakes are told apart, and the tests after it look closer at the pane list,
 * the settings role, the hand-over lines and the manual page. The scheme is "kestrova" throughout,
 * so the expected links are written out in full.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

// One row of the table. The last two fields matter only for the kind "run" and default to no links
// and no palette verb, so a row such as "toggle" names just what differs.
struct Case {
    const char* name;
    QStringList arguments;
    // "help", "version", "mistake", or "run" with the links and palette verb below.
    const char* kind;
    QStringList links = {};
    std::optional<PaletteCommand> palette = std::nullopt;
};

TEST(CommandLineTest, ReadsVerbsLinksOptionsAndMistakes)
{
    // Neighbouring rows mark the limits of a rule: "Clipboard" is accepted in any case while
    // "../general" is refused, and both names of the sync pane lead to the same link.
    const QList<Case> cases{
        {"nothing starts or reopens", {}, "run"},
        {"links from the desktop entry", {"kestrova://search", "KESTROVA://command/clipboard-history"}, "run",
         {"kestrova://search", "KESTROVA://command/clipboard-history"}},
        {"toggle", {"toggle"}, "run", {}, PaletteCommand::toggle},
        {"show", {"show"}, "run", {}, PaletteCommand::show},
        {"hide", {"hide"}, "run", {}, PaletteCommand::hide},
        {"settings alone is General", {"settings"}, "run", {"kestrova://settings/general"}},
        {"settings at a pane", {"settings", "Clipboard"}, "run", {"kestrova://settings/clipboard"}},
        {"open a link", {"open", "kestrova://command/search-emoji"}, "run", {"kestrova://command/search-emoji"}},
        {"help wins over a verb", {"toggle", "--help"}, "help"},
        {"version", {"--version"}, "version"},
        {"toolkit options pass with their values", {"-platform", "xcb", "-reverse", "show"}, "run", {}, PaletteCommand::show},
        {"unknown option", {"--frobnicate"}, "mistake"},
        {"unknown verb", {"launch"}, "mistake"},
        {"open without a link", {"open"}, "mistake"},
        {"open of another scheme", {"open", "https://example.com"}, "mistake"},
        {"a verb with extra words", {"toggle", "now"}, "mistake"},
        {"a pane that is no slug", {"settings", "../general"}, "mistake"},
        {"a pane the window does not have", {"settings", "windows"}, "mistake"},
        {"a pane the window does not list here", {"settings", "apple-shortcuts"}, "mistake"},
        {"a pane of two words", {"settings", "Window-Management"}, "run", {"kestrova://settings/window-management"}},
        {"the sidebar's name of the sync pane", {"settings", "cloud-sync"}, "run", {"kestrova://settings/icloud-sync"}},
        {"the sync pane's identifier", {"settings", "icloud-sync"}, "run", {"kestrova://settings/icloud-sync"}},
        {"the sidebar's name of the desktop pane", {"settings", "Desktop-Settings"}, "run", {"kestrova://settings/system-settings"}},
        {"a link after a verb is its argument, not a second link", {"hide", "kestrova://search"}, "mistake"},
    };
    for (const Case& c : cases) {
        // Adds the row's name to a failure message, since all rows share the same assertions.
        SCOPED_TRACE(c.name);
        const CommandLine line = CommandLine::parse(c.arguments, QStringLiteral("kestrova"));
        // The variant is turned into a word so that a failure prints, for instance, "mistake"
        // against "run". Run is what remains once the other three are ruled out.
        const QString kind = std::holds_alternative<CommandLine::Help>(line.request)      ? "help"
            : std::holds_alternative<CommandLine::Version>(line.request)                  ? "version"
            : std::holds_alternative<CommandLine::Mistake>(line.request)                  ? "mistake"
                                                                                          : "run";
        EXPECT_EQ(kind, QString::fromLatin1(c.kind));
        if (const auto* run = std::get_if<CommandLine::Run>(&line.request)) {
            EXPECT_EQ(run->links, c.links);
            EXPECT_EQ(run->palette, c.palette);
        }
    }
}

// A pane the window does not have is told with the names it has.
TEST(CommandLineTest, AnUnknownPaneListsThePanes)
{
    const CommandLine line = CommandLine::parse({QStringLiteral("settings"), QStringLiteral("windows")}, QStringLiteral("kestrova"));
    const auto* mistake = std::get_if<CommandLine::Mistake>(&line.request);
    // Stops the test here if the request is of another kind, because the lines below read through
    // the pointer.
    ASSERT_TRUE(mistake);
    EXPECT_TRUE(mistake->message.startsWith(QStringLiteral("not a settings pane: windows\n"))) << mistake->message.toStdString();
    for (const char* pane : {"general", "window-management", "quick-actions", "about"})
        EXPECT_TRUE(mistake->message.contains(QString::fromLatin1(pane))) << pane;
    // A pane that is known but not shown must be missing from the list, just as the table above
    // expects it to be refused.
    EXPECT_FALSE(mistake->message.contains(QStringLiteral("apple-shortcuts")));
    // Named as the sidebar names them, in Linux words.
    EXPECT_TRUE(mistake->message.contains(QStringLiteral(", cloud-sync, "))) << mistake->message.toStdString();
    // The commas on both sides make this match a whole entry of the list rather than part of a
    // longer name.
    EXPECT_TRUE(mistake->message.contains(QStringLiteral(", desktop-settings, ")));
    // The identifier is still accepted when typed, but the message must offer only the sidebar's
    // name.
    EXPECT_FALSE(mistake->message.contains(QStringLiteral("icloud")));
}

// The role and --verbose are fields beside the request, so each is checked together with the
// request it comes with.
TEST(CommandLineTest, TheSettingsProcessAndVerboseAreNoMistakes)
{
    const CommandLine settings = CommandLine::parse({QStringLiteral("--role=settings")}, QStringLiteral("kestrova"));
    EXPECT_TRUE(settings.settingsRole);
    EXPECT_TRUE(std::holds_alternative<CommandLine::Run>(settings.request));
    // Whether the start hands over to a running instance follows the role it would run in.
    const std::vector<std::pair<QStringList, bool>> roles{
        {{"--role=settings", "--role=main"}, true},
        {{"--role=main", "--role=settings"}, false},
        {{"--role=bogus", "--role=settings"}, true},
        {{"--role=Settings"}, false},
    };
    // The first usable role decides: "bogus" is passed over and settings counts, main ahead of
    // settings gives false, and "Settings" with a capital is not the settings role.
    for (const auto& [arguments, isSettings] : roles)
        EXPECT_EQ(CommandLine::parse(arguments, QStringLiteral("kestrova")).settingsRole, isSettings) << arguments.join(' ').toStdString();
    const CommandLine verbose = CommandLine::parse({QStringLiteral("--verbose"), QStringLiteral("toggle")}, QStringLiteral("kestrova"));
    EXPECT_TRUE(verbose.verbose);
    // std::get throws when the request is not a Run, so a mistake here fails the test too.
    EXPECT_EQ(std::get<CommandLine::Run>(verbose.request).palette, PaletteCommand::toggle);
}

// Sends each verb through handOverLine and back. The prefix check matters because links and verbs
// are told apart by the line alone.
TEST(CommandLineTest, PaletteVerbsTravelAsLinesNoLinkCanBe)
{
    for (const PaletteCommand command : {PaletteCommand::toggle, PaletteCommand::show, PaletteCommand::hide}) {
        const QString line = CommandLine::handOverLine(command);
        EXPECT_FALSE(line.startsWith(QStringLiteral("kestrova:")));
        EXPECT_EQ(CommandLine::fromHandOverLine(line), command);
    }
    // A link must come back as no verb, so that the receiver can treat it as a link.
    EXPECT_EQ(CommandLine::fromHandOverLine(QStringLiteral("kestrova://search")), std::nullopt);
}

TEST(CommandLineTest, TheManualPageCarriesEveryCommandOfTheUsage)
{
    const QString page = CommandLine::manualPage(QStringLiteral("1.2.3"));
    EXPECT_TRUE(page.startsWith(QStringLiteral(".TH KESTROVA 1")));
    EXPECT_TRUE(page.contains(QStringLiteral("Kestrova 1.2.3")));
    // The words are looked for as they stand in the page, after escaping: "--verbose" has a
    // backslash before each hyphen, and the headings are in capitals without their colon.
    for (const char* word : {"toggle", "show", "hide", "settings [PANE]", "open LINK", "\\-\\-verbose", ".SH COMMANDS", ".SH OPTIONS"})
        EXPECT_TRUE(page.contains(QString::fromUtf8(word))) << word;
}

} // namespace
} // namespace kv
