/*
 * Checks desktop-entry reading with literal key-file texts and Exec lines, comparing whole results
 * rather than parts of them. Text goes through parse, whose entry then answers the key lookups;
 * desktopActions takes both that entry and the text it came from, since the actions live in other
 * groups of it. Reading from disk, deriving locale names and splitting Exec lines are checked
 * apart from parsing, mostly as tables that print the failing row's input. The tests share no
 * state, and only the one for reading files creates any.
 */
#include "launcher/apps/desktop_entry.h"

#include "testing/temp_home.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kv {
namespace {

TEST(DesktopEntryTest, ReadsOnlyTheMainGroupWithEscapesAndLocales)
{
    // The text mixes in what a parser could trip over: a group before the wanted one, a header
    // ending in CRLF, and a second Name, which must not replace the first. The action group at the
    // end also has a Name, so reading past the main group would show up too.
    const auto entry = DesktopEntry::parse(
        "# comment\n[Other]\nName=Wrong\n[Desktop Entry]\r\nName=Files\nName[de]=Dateien\nName[de_AT]=\n"
        "Keywords=a;b\\;c;;d;\nComment=one\\stwo\\nthree\\\\\nNoDisplay=true\nName=Second\n"
        "[Desktop Action new]\nName=New Window\n");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->string("Name"), QStringLiteral("Files"));
    // The empty Name[de_AT] counts as no translation, so the search goes on to "de" instead of
    // showing a blank name.
    EXPECT_EQ(entry->localeString("Name", {"de_AT", "de"}), QStringLiteral("Dateien"));
    EXPECT_EQ(entry->localeString("Name", {"fr"}), QStringLiteral("Files"));
    // The value "a;b\;c;;d;" splits at the bare semicolons only: "b;c" stays one item, and the
    // empty items between ";;" and after the last ";" are gone.
    EXPECT_EQ(entry->stringList("Keywords"), (QStringList{"a", "b;c", "d"}));
    EXPECT_EQ(entry->string("Comment"), QStringLiteral("one two\nthree\\"));
    EXPECT_TRUE(entry->boolean("NoDisplay"));
    EXPECT_FALSE(entry->boolean("Hidden"));
    EXPECT_FALSE(DesktopEntry::parse("[Other]\nName=x\n"));
}

TEST(DesktopEntryTest, OnlyARegularFileOfADesktopEntrysSizeIsRead)
{
    testing::TemporaryHome home;
    const QByteArray entry = "[Desktop Entry]\nName=Fine\n";
    const QString fifo = home.path() + QStringLiteral("/pipe.desktop");
    // Nothing ever opens the pipe for writing, so a plain blocking open for reading would hang the
    // test here rather than fail it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The 26 bytes of the entry plus 1048550 "#" make exactly 1048576 bytes, the limit itself. The
    // padding starts on a new line, so it is one long comment.
    const QByteArray atLimit = QByteArray(kMaximumDesktopFileBytes - entry.size(), '#').prepend(entry);
    struct Case {
        QString path;
        std::optional<QByteArray> read;
    };
    // The limit is inclusive: the file of exactly that size is read whole, and one byte more gives
    // nothing rather than a shortened text.
    const Case cases[] = {
        {home.writeFile(QStringLiteral("fine.desktop"), entry), entry},
        {home.writeFile(QStringLiteral("limit.desktop"), atLimit), atLimit},
        {home.writeFile(QStringLiteral("over.desktop"), atLimit + '#'), std::nullopt},
        {fifo, std::nullopt},
        {home.path(), std::nullopt},
        {home.path() + QStringLiteral("/missing.desktop"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readDesktopFile(c.path), c.read) << c.path.toStdString();
}

TEST(DesktopEntryTest, ActionsAreTheListedGroupsThatCanRun)
{
    // Each name in Actions= stands for one rule: "private" is listed twice but wanted once,
    // "missing" has no group, "no-exec" has no Exec and "unnamed" no Name. The "unlisted" group is
    // complete, yet must stay out because Actions= does not mention it.
    const QByteArray text = "[Desktop Entry]\nType=Application\nName=Web\nExec=web %u\n"
                            "Actions=new-window;private;private;missing;no-exec;unnamed;\n"
                            "[Desktop Action new-window]\nName=New Window\nName[de]=Neues Fenster\nExec=web --new-window\n"
                            "[Desktop Action private]\nName=New Private Window\nIcon=web-private\nExec=web --private\n"
                            "[Desktop Action no-exec]\nName=Nothing to Run\n"
                            "[Desktop Action unnamed]\nExec=web --unnamed\n"
                            "[Desktop Action unlisted]\nName=Unlisted\nExec=web --unlisted\n";
    const auto entry = DesktopEntry::parse(text);
    ASSERT_TRUE(entry);
    // "private" has no Name[de] and falls back to its plain Name. The first action's icon may be
    // null or empty, as QString compares the two equal.
    EXPECT_EQ(desktopActions(text, *entry, {"de"}),
              (std::vector<DesktopAction>{{"new-window", "Neues Fenster", ""}, {"private", "New Private Window", "web-private"}}));
    const auto group = DesktopEntry::parse(text, "Desktop Action private");
    ASSERT_TRUE(group);
    EXPECT_EQ(group->string("Exec"), QStringLiteral("web --private"));
    EXPECT_FALSE(DesktopEntry::parse(text, "Desktop Action gone"));

    // An application the bus activates runs its actions there, with or without an Exec line.
    const QByteArray bus = "[Desktop Entry]\nType=Application\nName=Maps\nDBusActivatable=true\nActions=route\n"
                           "[Desktop Action route]\nName=Plan a Route\n";
    EXPECT_EQ(desktopActions(bus, *DesktopEntry::parse(bus), {}), (std::vector<DesktopAction>{{"route", "Plan a Route", ""}}));
}

TEST(DesktopEntryTest, LocaleCandidatesFollowTheKeyFileForms)
{
    // Each language contributes its own forms before the next one starts, so "de" precedes "en".
    // Empty or "-" tags add nothing, and a tag already written with an underscore works like one
    // with a hyphen.
    const struct {
        QStringList languages;
        QStringList locales;
    } cases[] = {
        {{"de-DE", "en"}, {"de_DE", "de", "en"}},
        {{"sr-Latn-RS"}, {"sr_RS@latin", "sr_RS", "sr@latin", "sr_Latn_RS", "sr_Latn", "sr"}},
        // A script without a region reaches the names of the script's likely region.
        {{"zh-Hant", "en-GB"}, {"zh@hant", "zh_Hant", "zh_TW", "zh", "en_GB", "en"}},
        {{"nb-NO", "de"}, {"nb_NO", "nb", "no", "de"}},
        {{"", "-", "fr_FR"}, {"fr_FR", "fr"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(desktopEntryLocales(c.languages), c.locales) << c.languages.join(',').toStdString();
}

struct ExecCase {
    const char* exec;
    // Holds either the full argument vector or the exact error, so one comparison covers both
    // outcomes.
    std::expected<QStringList, ExecError> expected;
};

TEST(DesktopEntryTest, ExecSplittingTable)
{
    ExecFields fields;
    // Two files tell %f (the first only) from %F (all), and the space in the first path shows that
    // an expanded value is not split again.
    fields.files = {"/tmp/a b.txt", "/tmp/c"};
    // One remote and one local URL: %U keeps the first as a URL but passes the second as the plain
    // path "/tmp/d".
    fields.urls = {QUrl("https://example.com/x?y=1"), QUrl::fromLocalFile("/tmp/d")};
    fields.icon = "app-icon";
    fields.name = "My App";
    fields.desktopFile = "/apps/my.desktop";
    // An empty quoted argument is kept, but not as the program. Quoted and bare pieces that touch
    // join into one argument. %F may not be part of a larger argument, while %f may, even inside
    // quotes; the codes %d, %D, %n, %N, %v and %m vanish, and an unknown code or a lone "%" is an
    // error.
    const std::vector<ExecCase> cases = {
        {"app", QStringList{"app"}},
        {"  app   --flag  ", QStringList{"app", "--flag"}},
        {"\"/opt/my app/bin\" --x", QStringList{"/opt/my app/bin", "--x"}},
        {"app \"say \\\"hi\\\" \\$HOME \\`id\\` \\\\\"", QStringList{"app", "say \"hi\" $HOME `id` \\"}},
        // Nothing reaches a shell: these stay literal arguments.
        {"app $(rm -rf ~)", QStringList{"app", "$(rm", "-rf", "~)"}},
        {"app; rm -rf /", QStringList{"app;", "rm", "-rf", "/"}},
        {"app `id` | cat && echo", QStringList{"app", "`id`", "|", "cat", "&&", "echo"}},
        {"app '$(x)'", QStringList{"app", "$(x)"}},
        // Quoted as a shell quotes, as many files are and the desktops accept.
        {"sh -c 'touch \"$HOME/a b\" && echo %f'", QStringList{"sh", "-c", "touch \"$HOME/a b\" && echo /tmp/a b.txt"}},
        {"app 'it''s' x'y z'", QStringList{"app", "its", "xy z"}},
        {"app \"it's\"", QStringList{"app", "it's"}},
        {"app 'open", std::unexpected(ExecError::unterminatedQuote)},
        {"sh -c \"echo %f\"", QStringList{"sh", "-c", "echo /tmp/a b.txt"}},
        {"app %f", QStringList{"app", "/tmp/a b.txt"}},
        {"app %F", QStringList{"app", "/tmp/a b.txt", "/tmp/c"}},
        {"app %U", QStringList{"app", "https://example.com/x?y=1", "/tmp/d"}},
        {"app %i %c %k 100%%", QStringList{"app", "--icon", "app-icon", "My App", "/apps/my.desktop", "100%"}},
        {"app %d %D %n %N %v %m", QStringList{"app"}},
        {"a\"b c\"d", QStringList{"ab cd"}},
        {"app \"\"", QStringList{"app", ""}},
        {"", std::unexpected(ExecError::empty)},
        {"\"\" x", std::unexpected(ExecError::empty)},
        {"app \"open", std::unexpected(ExecError::unterminatedQuote)},
        {"app \"\\n\"", std::unexpected(ExecError::badEscape)},
        {"app %x", std::unexpected(ExecError::invalidFieldCode)},
        {"app --files=%F", std::unexpected(ExecError::invalidFieldCode)},
        {"app %", std::unexpected(ExecError::invalidFieldCode)},
    };
    for (const ExecCase& c : cases)
        EXPECT_EQ(expandExec(QString::fromUtf8(c.exec), fields), c.expected) << c.exec;
    // Without files or URLs the codes vanish instead of leaving empty arguments.
    EXPECT_EQ(expandExec("app %U %f --x"), (QStringList{"app", "--x"}));
    // Without an icon the "--icon" flag goes too, or it would take the next argument as its value.
    EXPECT_EQ(expandExec("app %i"), (QStringList{"app"}));
}

} // namespace
} // namespace kv
