#pragma once
// Opens a finished link: classifies it, checks that a file or the chosen application is still
// there, and hands it to the desktop: to the application's desktop entry (the target as its
// %u/%f field), or to xdg-open for the default application. Nothing goes through a shell: every
// argument is one element of an argument vector. With "--new-window", the default application's
// desktop entry (from xdg-mime) is started with the flag right after its program; when the
// desktop names none, xdg-open opens the link without it. Main thread; the lookups run off it.

#include "launcher/apps/app_launcher.h"

#include <QObject>
#include <QString>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kv {

struct QuicklinkLaunchFailure {
    // noDefaultApplication: xdg-open found no program set for the target's kind (its status 3).
    enum class Kind { unresolvable, missingFile, missingApplication, openFailed, noDefaultApplication };
    Kind kind = Kind::unresolvable;
    // The link (unresolvable), the path (missingFile), the bundle identifier (missingApplication)
    // or the target (openFailed, noDefaultApplication).
    QString subject;
    QString detail; // openFailed and noDefaultApplication: what the desktop said, shown as detail
    QString message() const;
    friend bool operator==(const QuicklinkLaunchFailure&, const QuicklinkLaunchFailure&) = default;
};

class QuicklinkLauncher : public QObject {
    Q_OBJECT
public:
    // How long xdg-open may run before the open counts as done: under a desktop it does not
    // know, xdg-open runs the application in the foreground and ends only with it.
    static constexpr int kSettleMs = 2000;
    static constexpr qsizetype kDetailLimit = 600;
    static constexpr qsizetype kDetailLines = 3;

    struct Environment {
        QString home;
        QString dataHome;      // $XDG_DATA_HOME
        QStringList dataDirs;  // $XDG_DATA_DIRS
        LaunchContext launch;  // search path and terminal for desktop entries
        // The environment of xdg-open and xdg-mime; this process's when empty.
        std::optional<std::vector<std::string>> processEnvironment;
        std::string xdgOpen = "xdg-open";
        std::string xdgMime = "xdg-mime";
        // This program's own bundle identifier, never a default application to hand a link to.
        QString ownBundleID = QStringLiteral("com.lornquist.kestrova");
        static Environment fromProcess();
    };
    using Done = std::function<void(std::expected<void, QuicklinkLaunchFailure>)>;

    explicit QuicklinkLauncher(Environment environment, QObject* parent = nullptr);
    ~QuicklinkLauncher() override;

    const Environment& environment() const { return m_environment; }
    Environment& environment() { return m_environment; }

    // `done` runs on the main thread once the desktop answered; not at all when the launcher
    // is gone by then.
    void open(const QString& link, const std::optional<QString>& bundleID, bool newWindow, Done done);

    // The desktop file of a desktop-file ID in the data folders, or nothing. Any thread.
    static std::optional<QString> desktopFileFor(const QString& bundleID, const QString& dataHome,
                                                 const QStringList& dataDirs);

private:
    void runXdgOpen(const QString& target, const QString& shownTarget, Done done);
    Environment m_environment;
};

} // namespace kv
