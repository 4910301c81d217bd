#pragma once
// What `kestrova` is asked to do from its command line. Every verb is a short form of something
// the running instance already does for a link or a second start, so that a desktop's or window
// manager's shortcut settings can bind it: `kestrova toggle` shows or hides the palette,
// `kestrova settings clipboard` opens a settings pane. Read before any toolkit is built, so a
// hand-over costs no more than a process start.

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace kv {

// A palette verb: handed to the running instance as it is, never as a link.
enum class PaletteCommand { toggle, show, hide };

struct CommandLine {
    struct Help {};
    struct Version {};
    // Start Kestrova, or hand `links` (and `palette`) to the one that runs.
    struct Run {
        QStringList links;
        std::optional<PaletteCommand> palette;
        friend bool operator==(const Run&, const Run&) = default;
    };
    // A mistake: `message` and the usage go to standard error, and the program exits with 2.
    struct Mistake {
        QString message;
    };

    std::variant<Help, Version, Run, Mistake> request;
    // --verbose: debug messages of every Kestrova category on standard error.
    bool verbose = false;
    // The settings process is started by the program with its own marker; it takes no verbs.
    bool settingsRole = false;

    // `arguments` without the program name. `scheme` is the running build's link scheme.
    static CommandLine parse(const QStringList& arguments, const QString& scheme);

    // The text of --help.
    static QString usage();
    // The manual page (roff), made from the same text as --help.
    static QString manualPage(const QString& version);
    // The line of the hand-over for a palette verb; no link of the scheme can look like it.
    static QString handOverLine(PaletteCommand command);
    static std::optional<PaletteCommand> fromHandOverLine(const QString& line);
};

} // namespace kv
