/*
 * Turns the argument list into one request, and a palette verb into a hand-over line and back.
 * parse first sorts the arguments into roles, options, links and words in a single pass, and only
 * then settles which request wins: the settings role, help, version, then the verb. The usage text
 * is also the source of the manual page, so its layout is read by code as well as by people.
 * Nothing is kept between calls except two constant option sets.
 */
#include "app/command_line.h"

#include "core/process_role.h"
#include "launcher/settings_tab.h"

#include <QSet>

namespace kv {

namespace {

// The names a user reads in the settings sidebar, where the pane's identifier says otherwise:
// "Cloud Sync" and "Desktop Settings". The identifiers stay accepted as well.
constexpr std::pair<SettingsTab, const char*> kSettingsPaneCommandWords[] = {
    {SettingsTab::iCloudSync, "cloud-sync"},
    {SettingsTab::systemSettings, "desktop-settings"},
};

// Gives the name to show for a pane: iCloudSync becomes "cloud-sync", while a pane outside the
// table keeps its identifier. The length is passed along, so the identifier needs no terminating
// null.
QString settingsPaneCommandWord(SettingsTab tab)
{
    for (const auto& [named, word] : kSettingsPaneCommandWords)
        if (named == tab)
            return QString::fromLatin1(word);
    const auto raw = rawValue(tab);
    return QString::fromLatin1(raw.data(), qsizetype(raw.size()));
}

// Qt's own options, which the toolkit reads from the same command line; those that take a value
// take the next argument with them.
const QSet<QString>& toolkitOptionsWithValue()
{
    // An option that takes a value has to be listed here and not among the flags, or its value
    // would be read as a verb: the "xcb" of "-platform xcb" would become an unknown command.
    static const QSet<QString> options{
        QStringLiteral("-platform"), QStringLiteral("-platformpluginpath"), QStringLiteral("-platformtheme"),
        QStringLiteral("-plugin"), QStringLiteral("-display"), QStringLiteral("-style"), QStringLiteral("-stylesheet"),
        QStringLiteral("-session"), QStringLiteral("-name"), QStringLiteral("-title"), QStringLiteral("-geometry"),
        QStringLiteral("-qwindowgeometry"), QStringLiteral("-qwindowtitle"), QStringLiteral("-qwindowicon"),
        QStringLiteral("-screen")};
    return options;
}

const QSet<QString>& toolkitFlags()
{
    static const QSet<QString> flags{QStringLiteral("-reverse"), QStringLiteral("-widgetcount"), QStringLiteral("-nograb"),
                                     QStringLiteral("-dograb"), QStringLiteral("-sync")};
    return flags;
}

// Starts from a fresh CommandLine, so verbose and settingsRole hold their defaults in a mistake,
// whatever was read before it.
CommandLine mistake(QString message)
{
    CommandLine line;
    line.request = CommandLine::Mistake{std::move(message)};
    return line;
}

} // namespace

// Help and version are only noted during the pass, so their place among the arguments does not
// matter: "toggle --help" gives Help. An unknown option ends the pass at once and so wins over
// both.
CommandLine CommandLine::parse(const QStringList& arguments, const QString& scheme)
{
    CommandLine line;
    Run run;
    QStringList words;
    const QString linkPrefix = scheme + u':';
    bool help = false;
    bool version = false;
    std::vector<std::string> roleArguments;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Collected in order and judged together after the loop, since an unusable role must not
        // hide a usable one behind it.
        if (argument.startsWith(QStringLiteral("--role="))) {
            roleArguments.push_back(argument.toStdString());
            continue;
        }
        if (argument == QStringLiteral("--help") || argument == QStringLiteral("-h")) {
            help = true;
            continue;
        }
        if (argument == QStringLiteral("--version") || argument == QStringLiteral("-v")) {
            version = true;
            continue;
        }
        if (argument == QStringLiteral("--verbose")) {
            line.verbose = true;
            continue;
        }
        if (toolkitOptionsWithValue().contains(argument)) {
            // Steps over the option's value. When the option is the last argument, the index just
            // passes the end and the loop stops.
            ++i;
            continue;
        }
        if (toolkitFlags().contains(argument))
            continue;
        // Has to come after the checks for known options, because it refuses whatever still begins
        // with a dash.
        if (argument.startsWith(u'-'))
            return mistake(QStringLiteral("unknown option: %1").arg(argument));
        // Links as a browser or the desktop entry hands them (`kestrova %u`).
        if (argument.startsWith(linkPrefix, Qt::CaseInsensitive) && words.isEmpty()) {
            run.links << argument;
            continue;
        }
        words << argument;
    }
    // The same reading as the role the process then runs in: the first usable argument wins.
    line.settingsRole = processRoleFromArguments(roleArguments) == ProcessRole::settings;
    // Returns before help, version and the words are looked at, so a stray word cannot turn the
    // start of the settings process into a mistake.
    if (line.settingsRole) {
        line.request = run;
        return line;
    }
    if (help) {
        line.request = Help{};
        return line;
    }
    if (version) {
        line.request = Version{};
        return line;
    }
    if (!words.isEmpty()) {
        const QString verb = words.takeFirst();
        // Called once a verb has taken the words it wants. Anything left makes a mistake that
        // names the verb and the surplus, as "now" does in "toggle now"; an empty result means the
        // verb may go on.
        const auto noMore = [&]() -> std::optional<CommandLine> {
            if (words.isEmpty())
                return std::nullopt;
            return mistake(QStringLiteral("“%1” takes no more arguments: %2").arg(verb, words.join(u' ')));
        };
        if (verb == QStringLiteral("toggle") || verb == QStringLiteral("show") || verb == QStringLiteral("hide")) {
            if (auto extra = noMore())
                return *extra;
            run.palette = verb == QStringLiteral("toggle") ? PaletteCommand::toggle
                : verb == QStringLiteral("show")           ? PaletteCommand::show
                                                           : PaletteCommand::hide;
        } else if (verb == QStringLiteral("settings")) {
            // Lowercased before the lookup, so "Clipboard" finds the clipboard pane. Without a
            // name the pane is General.
            const QString pane = words.isEmpty() ? QStringLiteral("general") : words.takeFirst().toLower();
            if (auto extra = noMore())
                return *extra;
            // A name the window does not list is told here, with the names it does, rather than
            // as a link the running program cannot open.
            const QByteArray wanted = pane.toLatin1();
            std::optional<SettingsTab> tab = fromRawValue<SettingsTab>(std::string_view(wanted.constData(), wanted.size()));
            // Compared after the identifiers, so a word from the table decides the pane if both
            // match.
            for (const auto& [named, word] : kSettingsPaneCommandWords)
                if (pane == QLatin1StringView(word))
                    tab = named;
            if (!tab || !settingsTabIsShown(*tab)) {
                QStringList panes;
                // Lists the shown panes only, under the names settingsPaneCommandWord gives, so
                // each name offered is one that this branch accepts.
                for (const auto& [known, raw] : RawEnum<SettingsTab>::cases)
                    if (settingsTabIsShown(known))
                        panes << settingsPaneCommandWord(known);
                return mistake(QStringLiteral("not a settings pane: %1\nThe panes: %2").arg(pane, panes.join(QStringLiteral(", "))));
            }
            // The link carries the pane's own identifier, whichever name was typed.
            const auto identifier = rawValue(*tab);
            // "cloud-sync" and "icloud-sync" both end up as the link settings/icloud-sync under
            // the scheme.
            run.links << scheme + QStringLiteral("://settings/")
                    + QString::fromLatin1(identifier.data(), qsizetype(identifier.size()));
        } else if (verb == QStringLiteral("open")) {
            if (words.isEmpty())
                return mistake(QStringLiteral("“open” needs a link, such as %1://search").arg(scheme));
            const QString link = words.takeFirst();
            if (auto extra = noMore())
                return *extra;
            // The scheme is compared without regard to case, but the link is passed on as it was
            // typed.
            if (!link.startsWith(linkPrefix, Qt::CaseInsensitive))
                return mistake(QStringLiteral("not a Kestrova link: %1").arg(link));
            run.links << link;
        } else {
            return mistake(QStringLiteral("unknown command: %1").arg(verb));
        }
    }
    // With no words and no links this is an empty Run, the plain start.
    line.request = run;
    return line;
}

// manualPage depends on this layout: a first line starting with "Usage: ", headings that begin at
// the margin and end in a colon, list lines indented by spaces, and an empty line after each list.
QString CommandLine::usage()
{
    return QStringLiteral(
        "Usage: kestrova [OPTION]... [COMMAND]\n"
        "A keyboard launcher and command palette. With no command, starts Kestrova, or shows the\n"
        "palette of the one that runs.\n"
        "\n"
        "Commands:\n"
        "  toggle            show the palette, or hide it when it is shown\n"
        "  show              show the palette\n"
        "  hide              hide the palette\n"
        "  settings [PANE]   open Settings, at PANE (general, clipboard, snippets, ai, ...)\n"
        "  open LINK         open a kestrova:// link, such as kestrova://command/clipboard-history\n"
        "  LINK...           the same as open, for each link\n"
        "\n"
        "Each command is handed to the Kestrova that runs; when none runs, it starts first.\n"
        "\n"
        "Options:\n"
        "  --verbose         write debug messages to standard error\n"
        "  -h, --help        show this text and exit\n"
        "  -v, --version     show the version and exit\n"
        "\n"
        "Bind `kestrova toggle` to a key in your desktop's keyboard settings to open the palette\n"
        "with a shortcut of the desktop's own. Messages go to standard error, which the session's\n"
        "journal keeps when Kestrova starts from its desktop entry or at login; QT_LOGGING_RULES\n"
        "sets their level (for example \"com.kestrova.*.debug=true\").\n"
        "\n"
        "Exit status: 0 when done, 1 when the running Kestrova refused or did not answer, 2 for a\n"
        "mistake on the command line.\n");
}

QString CommandLine::manualPage(const QString& version)
{
    // Each line of the usage text becomes a line of the page: sections for its headings, the
    // rest kept as it is laid out.
    const auto escape = [](QString text) {
        // Backslashes go first; replaced later, they would also double the ones that the hyphen
        // step puts in.
        text.replace(u'\\', QStringLiteral("\\e"));
        text.replace(u'-', QStringLiteral("\\-"));
        // roff takes a line that starts with a dot or an apostrophe as a request. The zero-width
        // \& in front keeps it as text.
        if (text.startsWith(u'.') || text.startsWith(u'\''))
            text.prepend(QStringLiteral("\\&"));
        return text;
    };
    QString page = QStringLiteral(".TH KESTROVA 1 \"\" \"Kestrova %1\" \"User Commands\"\n").arg(version);
    page += QStringLiteral(".SH NAME\nkestrova \\- keyboard launcher and command palette\n");
    const QStringList lines = usage().split(u'\n');
    bool inList = false;
    for (const QString& raw : lines) {
        // The usage line is replaced rather than copied, and the description section opened here
        // takes in the paragraph that follows it.
        if (raw.startsWith(QStringLiteral("Usage: "))) {
            page += QStringLiteral(".SH SYNOPSIS\n.B kestrova\n[OPTION]... [COMMAND]\n.SH DESCRIPTION\n");
            continue;
        }
        // An empty line is what ends a list: .fi turns filling on again before the new paragraph,
        // or the following prose would keep its line breaks.
        if (raw.isEmpty()) {
            if (inList)
                page += QStringLiteral(".fi\n");
            inList = false;
            page += QStringLiteral(".PP\n");
            continue;
        }
        // "Commands:" becomes the section COMMANDS. "Exit status: 0 when done..." has its colon
        // inside the line and stays ordinary text.
        if (!raw.startsWith(u' ') && raw.endsWith(u':') ) {
            page += QStringLiteral(".SH ") + escape(raw.chopped(1).toUpper()) + u'\n';
            continue;
        }
        // The first indented line turns filling off, so the columns of commands and options are
        // not run together. The flag keeps the request from being repeated on each line of the
        // list.
        if (raw.startsWith(u' ') && !inList) {
            page += QStringLiteral(".nf\n");
            inList = true;
        }
        page += escape(raw) + u'\n';
    }
    // Closes a list that runs to the very end. The usage text ends in a newline, so its last piece
    // is empty and has already closed one.
    if (inList)
        page += QStringLiteral(".fi\n");
    return page;
}

QString CommandLine::handOverLine(PaletteCommand command)
{
    switch (command) {
    case PaletteCommand::toggle:
        return QStringLiteral("--toggle");
    case PaletteCommand::show:
        return QStringLiteral("--show");
    case PaletteCommand::hide:
        return QStringLiteral("--hide");
    }
    // Reached only with a value outside the three enumerators, which then counts as show.
    return QStringLiteral("--show");
}

// Compares with the output of handOverLine, so the two directions cannot drift apart. A new verb
// must also join this list, or its line would be sent but not recognised. The match is exact, and
// any other line, a link included, gives nullopt.
std::optional<PaletteCommand> CommandLine::fromHandOverLine(const QString& line)
{
    for (const PaletteCommand command : {PaletteCommand::toggle, PaletteCommand::show, PaletteCommand::hide})
        if (line == handOverLine(command))
            return command;
    return std::nullopt;
}

} // namespace kv
