/*
 * Works out where a Wayland user binds a key to the program's `toggle` command, and can add that
 * binding itself under GNOME. The desktop is read from the environment and turned into a guidance
 * value holding the command, two wordings of one instruction and, for GNOME, the keys that can be
 * added. The probe decides whether guidance is needed: it asks KGlobalAccel on KDE and the portal
 * elsewhere, and answers with nothing when shortcuts are offered there. Adding is a separate step
 * that takes the guidance value back.
 */
#include "platform/desktop_shortcut_guidance.h"

#include "platform/async.h"
#include "platform/linux/gnome_custom_shortcut.h"
#include "platform/linux/kglobalaccel_shortcuts.h"
#include "platform/linux/portal_global_shortcuts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace kv {

namespace {

QString text(const char* sentence)
{
    return QCoreApplication::translate("kv::DesktopShortcutGuidance", sentence);
}

} // namespace

QString DesktopShortcutGuidance::reason() const
{
    if (!boundBinding.isEmpty())
        return text("GNOME opens Kestrova with this desktop shortcut. It's in Settings → Keyboard → View and Customise Shortcuts → "
                    "Custom Shortcuts, where you can change it.");
    return text("In a Wayland session Kestrova can't register a global shortcut itself.") + QLatin1Char(' ') + place;
}

QString DesktopShortcutGuidance::reasonWithCommand() const
{
    if (!boundBinding.isEmpty())
        return reason();
    return text("In a Wayland session Kestrova can't register a global shortcut itself.") + QLatin1Char(' ') + placeWithCommand;
}

ShortcutDesktop shortcutDesktopOf(const QString& currentDesktop, bool swaySocket)
{
    // Whole names are compared, ignoring case: "ubuntu:GNOME" becomes {"ubuntu", "gnome"} and
    // counts as GNOME.
    const QStringList names = currentDesktop.toLower().split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (names.contains(QStringLiteral("kde")))
        return ShortcutDesktop::kde;
    if (names.contains(QStringLiteral("gnome")) || names.contains(QStringLiteral("gnome-classic")))
        return ShortcutDesktop::gnome;
    // The socket is looked at only after KDE and GNOME are ruled out, so a SWAYSOCK in the
    // environment doesn't override a desktop that names itself.
    if (names.contains(QStringLiteral("sway")) || swaySocket)
        return ShortcutDesktop::sway;
    return ShortcutDesktop::other;
}

ShortcutDesktop shortcutDesktopFromEnvironment()
{
    return shortcutDesktopOf(qEnvironmentVariable("XDG_CURRENT_DESKTOP"), !qEnvironmentVariableIsEmpty("SWAYSOCK"));
}

DesktopShortcutGuidance desktopShortcutGuidance(ShortcutDesktop desktop, const QString& program, const QString& chord)
{
    const QString command = program + QStringLiteral(" toggle");
    switch (desktop) {
    case ShortcutDesktop::gnome:
        // The fourth value is `addableBinding`; it stays empty when GNOME's custom shortcuts
        // aren't available or the chord has no accelerator form. `boundBinding` is left empty here
        // and filled in by the probe.
        return {command,
                text("Open Settings → Keyboard → View and Customise Shortcuts → Custom Shortcuts, add a "
                     "shortcut with the command below and press the keys you want."),
                text("Open Settings → Keyboard → View and Customise Shortcuts → Custom Shortcuts, add a "
                     "shortcut with the command “%1” and press the keys you want.")
                    .arg(command),
                gnomeCustomShortcutsAvailable() ? gnomeAcceleratorFor(chord).value_or(QString()) : QString()};
    case ShortcutDesktop::kde:
        return {command,
                text("Open System Settings → Shortcuts, choose Add Command (Custom Shortcuts in Plasma 5), "
                     "give it the command below and press the keys you want."),
                text("Open System Settings → Shortcuts, choose Add Command (Custom Shortcuts in Plasma 5), "
                     "give it the command “%1” and press the keys you want.")
                    .arg(command)};
    case ShortcutDesktop::sway: {
        // The defaults give "bindsym Ctrl+space exec kestrova toggle" for a program named
        // "kestrova". The two-argument arg() fills both places in one pass, so a "%1" within the
        // program's path is left alone.
        const QString line = QStringLiteral("bindsym %1 exec %2").arg(chord, command);
        return {line, text("Add the line below to ~/.config/sway/config and reload sway (swaymsg reload)."),
                text("Add this line to ~/.config/sway/config and reload sway (swaymsg reload): %1").arg(line)};
    }
    case ShortcutDesktop::other:
        break;
    }
    return {command, text("Bind the command below to a key in your desktop's keyboard settings."),
            text("Bind the command “%1” to a key in your desktop's keyboard settings.").arg(command)};
}

std::expected<void, QString> addDesktopShortcut(const DesktopShortcutGuidance& guidance)
{
    // With no keys to add, the error is the manual instruction itself, ready to be shown.
    if (guidance.addableBinding.isEmpty())
        return std::unexpected(guidance.place);
    return setGnomeCustomShortcut({QStringLiteral("Kestrova"), guidance.command, guidance.addableBinding});
}

QString shortcutProgram(const QString& executablePath, const QString& path)
{
    const QFileInfo self(executablePath);
    const QString name = self.fileName().isEmpty() ? QStringLiteral("kestrova") : self.fileName();
    if (executablePath.isEmpty())
        return name;
    // Empty entries, which a shell takes for the current folder, are skipped.
    for (const QString& folder : path.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QFileInfo found(QDir(folder).filePath(name));
        // Folders can carry the execute bit too, hence isDir(). The comparison below resolves
        // links on both sides, so a link on the PATH to this executable also allows the bare name.
        if (found.isExecutable() && !found.isDir()) {
            // The first match is the one the desktop would start.
            if (found.canonicalFilePath() == self.canonicalFilePath())
                return name;
            // Another file comes first under this name and the bare name would start that one, so
            // later folders no longer matter.
            break;
        }
    }
    QString absolute = self.absoluteFilePath();
    // Nothing can be escaped within single quotes, so each quote in the path closes the string,
    // adds \' and opens it again: /opt/it's/kestrova becomes '/opt/it'\''s/kestrova'.
    if (absolute.contains(QLatin1Char(' ')) || absolute.contains(QLatin1Char('\'')) || absolute.contains(QLatin1Char('"')))
        absolute = QLatin1Char('\'') + absolute.replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
    return absolute;
}

void probeDesktopShortcutGuidance(QObject* context, const QString& program,
                                  std::function<void(std::optional<DesktopShortcutGuidance>)> answer)
{
    const ShortcutDesktop desktop = shortcutDesktopFromEnvironment();
    const DesktopShortcutGuidance guidance = desktopShortcutGuidance(desktop, program);
    if (desktop == ShortcutDesktop::kde) {
        // Plasma binds the shortcut through its own shortcut service, when that answers.
        KGlobalAccelShortcuts::probe(QDBusConnection::sessionBus(), context, [guidance, answer = std::move(answer)](bool offered) {
            answer(offered ? std::nullopt : std::optional<DesktopShortcutGuidance>(guidance));
        });
        // `answer` was moved into the callback above, so the portal probe below must not be
        // reached with it.
        return;
    }
    PortalGlobalShortcuts::probe(QDBusConnection::sessionBus(), context, [context, desktop, guidance, answer = std::move(answer)](bool offered) {
        // Only GNOME with keys to add goes on to the second step; otherwise this is the single
        // answer.
        if (offered || desktop != ShortcutDesktop::gnome || guidance.addableBinding.isEmpty()) {
            answer(offered ? std::nullopt : std::optional<DesktopShortcutGuidance>(guidance));
            return;
        }
        // The first-run window may have added it to GNOME's own shortcuts already: then the pane
        // says where it is rather than asking for a second one. Read through gsettings, off the
        // main thread; the guidance to add one stands until the answer comes.
        answer(guidance);
        runOffMain(context, [] { return readGnomeCustomShortcut(); },
                   [guidance, answer](std::optional<GnomeCustomShortcut> found) {
                       DesktopShortcutGuidance read = guidance;
                       // An entry that runs a different command, such as another path to the
                       // program, leaves `boundBinding` empty, and the second answer then equals
                       // the first.
                       if (found && found->command == guidance.command)
                           read.boundBinding = found->binding;
                       answer(read);
                   });
    });
}

} // namespace kv
