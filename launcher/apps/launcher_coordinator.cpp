/*
 * Dispatches a launcher entry by its kind: for most kinds activate checks the id's prefix, then
 * hands the id, or the part after the prefix, to the runner that LauncherFeatures supplies, and
 * tells the user when it supplies none. Applications, settings panels and snippets take a second
 * path, which captures the paste target and hides the palette before acting. Typed arguments are
 * read by inlineArguments from the palette under the keys argumentKey builds, and copyDeepLink
 * puts them into a link. Launch and reveal failures go to the user through LauncherFeatures
 * instead of back to the caller.
 */
#include "launcher/apps/launcher_coordinator.h"

#include "launcher/apps/app_launcher.h"
#include "launcher/command_info.h"
#include "launcher/launcher_ranking_store.h"
#include "launcher/matching/launcher_order.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

namespace kv {

namespace {

// The UUID after `prefix`, as written in the id; nothing when the prefix differs or the rest
// is not a UUID in its usual 36-character form.
std::optional<QString> uuidAfter(const QString& id, QLatin1StringView prefix)
{
    if (!id.startsWith(prefix))
        return std::nullopt;
    const QString rest = id.mid(prefix.size());
    // QUuid::fromString also accepts the form in braces, which is 38 characters long, so the
    // length test is what limits ids to the plain form. A failed parse gives the null UUID, and so
    // the all-zero UUID is refused as well.
    if (rest.size() != 36 || QUuid::fromString(rest).isNull())
        return std::nullopt;
    return rest;
}

// Resolves symbolic links so that two spellings of one file compare equal. canonicalFilePath is
// empty for a file that does not exist; the path is then only tidied as text, for example
// "/a/../b" to "/b".
QString canonicalLocation(const QString& path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(path) : resolved;
}

} // namespace

QString LauncherFeatures::featureUnavailableMessage(const QString& name)
{
    return QStringLiteral("%1 isn't available yet").arg(name);
}

// All three references are kept, not copied, so the objects behind them have to outlive the
// coordinator.
LauncherCoordinator::LauncherCoordinator(LauncherRankingStore& ranking, AppLauncher& applications,
                                         LauncherFeatures& features)
    : m_ranking(ranking), m_applications(applications), m_features(features)
{
}

QString LauncherCoordinator::argumentKey(const QString& entryID, const QString& name)
{
    // The separator keeps different pairs apart: "ab" with "c" and "a" with "bc" would otherwise
    // give the same key "abc".
    return entryID + QChar(0x0001) + name;
}

void LauncherCoordinator::hidePalette(bool focusBack)
{
    if (LauncherPalette* palette = m_features.palette())
        palette->hide(focusBack);
}

void LauncherCoordinator::activate(const AppEntry& entry, const std::optional<QString>& query,
                                   const LauncherArguments& arguments)
{
    m_features.commandChosen();
    const std::optional<CommandID> command = commandFromRawValue(entry.id);
    // The id is looked up whatever the entry's kind, so a quick action can turn out to be a
    // command too. Commands that take query text record no visit here; every other entry does,
    // even if its feature then proves unavailable.
    if (!command || !commandTakesQueryText(*command)) {
        std::optional<QString> term = query;
        if (term) {
            const auto collapsed = LauncherOrder::collapsedQuery(*term);
            // A query that names the entry's kind is dropped, so the visit still counts for the
            // entry but is not tied to those words.
            if (KindNames::namedBy(collapsed.key, collapsed.query).contains(entry.kind))
                term.reset();
        }
        // Every copy of one application shares one record.
        m_ranking.recordVisit(entry.bundleID.value_or(entry.id), term);
    }

    using Kind = AppEntry::Kind;
    switch (entry.kind) {
    case Kind::command:
        if (!command) {
            // A command entry whose id is no CommandID can still be a settings row. A missing
            // runner and a runner that cannot open the tab end in the same message; an id that
            // names no tab does nothing.
            if (const auto tab = AppEntry::settingsTabOfEntry(entry.id)) {
                BuiltInCommandRunner* runner = m_features.builtInCommands();
                if (!runner || !runner->openSettingsTab(*tab))
                    m_features.showUnavailable(entry.name);
            }
            return;
        }
        // Handled here because runCommand passes on only the CommandID, and the address to open is
        // in the entry.
        if (*command == CommandID::openInBrowser) {
            hidePalette(false);
            m_features.openURL(entry.url);
        } else {
            runCommand(*command);
        }
        return;
    case Kind::quickAction:
        if (command) {
            // The UUID test below only validates the id: runEntry receives the whole entry id,
            // prefix included.
            runCommand(*command);
        } else if (uuidAfter(entry.id, QLatin1StringView("quick-action:"))) {
            if (auto* runner = m_features.quickActions())
                runner->runEntry(entry.id);
            else
                m_features.showUnavailable(entry.name);
        }
        return;
    case Kind::customCommand:
        // The id is checked before the feature is asked for, so a malformed id ends silently and
        // the unavailable message appears only for a well-formed one. Layouts, rooms, quicklinks
        // and shortcuts follow the same order.
        if (const auto id = uuidAfter(entry.id, QLatin1StringView("custom-command:"))) {
            if (auto* runner = m_features.customCommands())
                runner->runCommand(*id, arguments);
            else
                m_features.showUnavailable(entry.name);
        }
        return;
    case Kind::systemAction:
        if (auto* runner = m_features.systemActions())
            runner->perform(entry.id);
        else
            m_features.showUnavailable(entry.name);
        return;
    case Kind::windowCommand:
        if (auto* runner = m_features.windowCommands()) {
            // Named window commands are tried first; only an id that run does not know is read as
            // a custom size.
            if (runner->run(entry.id))
                return;
            if (const auto id = uuidAfter(entry.id, QLatin1StringView("window-size:")))
                runner->applyCustomSize(*id);
        } else {
            m_features.showUnavailable(entry.name);
        }
        return;
    case Kind::windowLayout:
        if (const auto id = uuidAfter(entry.id, QLatin1StringView("window-layout:"))) {
            if (auto* runner = m_features.windowLayouts())
                runner->apply(*id);
            else
                m_features.showUnavailable(entry.name);
        }
        return;
    case Kind::windowRoom:
        if (const auto id = uuidAfter(entry.id, QLatin1StringView("window-room:"))) {
            if (auto* runner = m_features.rooms())
                runner->enter(*id);
            else
                m_features.showUnavailable(entry.name);
        }
        return;
    case Kind::quicklink:
        if (const auto id = uuidAfter(entry.id, QLatin1StringView("quicklink:"))) {
            if (auto* runner = m_features.quicklinks())
                runner->openQuicklink(*id, false, arguments);
            else
                m_features.showUnavailable(entry.name);
        }
        return;
    case Kind::appleShortcut:
        if (const auto id = uuidAfter(entry.id, QLatin1StringView("apple-shortcut:"))) {
            if (auto* runner = m_features.appleShortcuts())
                runner->run(*id);
            else
                m_features.showUnavailable(entry.name);
        }
        return;
    case Kind::extensionCommand:
        if (auto* runner = m_features.extensions())
            runner->launch(entry, arguments);
        else
            m_features.showUnavailable(entry.name);
        return;
    case Kind::meeting:
        if (entry.id.startsWith(u"meeting:")) {
            // sizeof counts the closing null character, hence the minus one: "meeting:" gives 9 -
            // 1 = 8, and "meeting:42" is joined as "42".
            if (auto* runner = m_features.meetings())
                runner->join(entry.id.mid(int(sizeof("meeting:") - 1)));
            else
                m_features.showUnavailable(entry.name);
        }
        return;
    case Kind::application:
    case Kind::systemSettings:
    case Kind::snippet: break;
    }

    // Taken before the palette hides, while the previous window and application are known.
    LauncherPalette* palette = m_features.palette();
    const std::optional<LauncherPasteTarget> target = palette ? palette->pasteTarget() : std::nullopt;
    hidePalette(false);
    // Only the kinds that broke out of the first switch arrive here, with the palette already
    // hidden.
    switch (entry.kind) {
    case Kind::application: openApplication(entry); break;
    // Without a bundleID nothing is launched, although the palette has closed.
    case Kind::systemSettings:
        // Settings panels are desktop entries too.
        if (entry.bundleID)
            openApplication(entry);
        break;
    case Kind::snippet:
        if (entry.id.startsWith(u"snippet:")) {
            if (auto* inserter = m_features.snippets())
                inserter->insert(entry.id.mid(int(sizeof("snippet:") - 1)), target);
            else
                m_features.showUnavailable(entry.name);
        }
        break;
    default: break;
    }
}

void LauncherCoordinator::openApplication(const AppEntry& entry)
{
    // The exact desktop file of the entry, never another one with the same ID.
    const QString path = entry.url.isLocalFile() ? entry.url.toLocalFile() : entry.id;
    const auto started = m_applications.launch(path);
    if (!started)
        m_features.showFailure(appLaunchErrorMessage(started.error()));
}

void LauncherCoordinator::runDesktopAction(const AppEntry& entry, const QString& action)
{
    // Recorded under the same key as a normal launch, so both add to one record, but with no query
    // attached. The palette is not hidden here.
    m_ranking.recordVisit(entry.bundleID.value_or(entry.id), std::nullopt);
    const QString path = entry.url.isLocalFile() ? entry.url.toLocalFile() : entry.id;
    const auto started = m_applications.launchAction(path, action);
    if (!started)
        m_features.showFailure(appLaunchErrorMessage(started.error()));
}

void LauncherCoordinator::runCommand(CommandID command)
{
    // activate has already announced the choice when it leads here; this call covers commands run
    // directly.
    m_features.commandChosen();
    if (auto* runner = m_features.builtInCommands())
        runner->runCommand(command);
    else if (!commandTakesQueryText(command))
        m_features.showUnavailable(commandTitle(command));
}

// Collects what is typed in the palette at this moment. The result is empty without a palette, for
// kinds that take no arguments, and when the feature or the item behind the entry is gone.
LauncherArguments LauncherCoordinator::inlineArguments(const AppEntry& entry) const
{
    LauncherArguments values;
    LauncherPalette* palette = m_features.palette();
    if (!palette)
        return values;
    const std::map<QString, QString>& typed = palette->commandArguments();
    // A missing key and an empty field both come back as an empty string, so callers need a single
    // test.
    const auto typedValue = [&typed](const QString& key) {
        const auto it = typed.find(key);
        return it == typed.end() ? QString() : it->second;
    };
    switch (entry.kind) {
    case AppEntry::Kind::customCommand: {
        auto* commands = m_features.customCommands();
        const auto id = uuidAfter(entry.id, QLatin1StringView("custom-command:"));
        const std::optional<int> count = commands && id ? commands->argumentCount(entry.id) : std::nullopt;
        // Names count from 1: with a count of 2 and only the second field filled, the result holds
        // just "$2". Without a count the loop never starts.
        for (int number = 1; count && number <= *count; ++number) {
            const QString name = u'$' + QString::number(number);
            // The UUID is lowercased for this key, while extension commands below use the entry id
            // exactly as it stands; a key in another case would not be found.
            const QString value = typedValue(argumentKey(QStringLiteral("custom-command:") + id->toLower(), name));
            if (!value.isEmpty())
                values[name] = value;
        }
        break;
    }
    case AppEntry::Kind::quicklink: {
        auto* quicklinks = m_features.quicklinks();
        const auto id = uuidAfter(entry.id, QLatin1StringView("quicklink:"));
        if (quicklinks && id)
            if (const auto found = quicklinks->arguments(*id, typed))
                values = *found;
        break;
    }
    case AppEntry::Kind::extensionCommand: {
        auto* extensions = m_features.extensions();
        const auto names = extensions ? extensions->argumentNames(entry) : std::nullopt;
        for (const QString& name : names.value_or(QStringList())) {
            const QString value = typedValue(argumentKey(entry.id, name));
            if (!value.isEmpty())
                values[name] = value;
        }
        break;
    }
    default: break;
    }
    // The loops above already skip empty values, but the map a quicklink returns is taken whole
    // and may contain some.
    std::erase_if(values, [](const auto& item) { return item.second.isEmpty(); });
    return values;
}

std::optional<QUrl> LauncherCoordinator::copyDeepLink(const AppEntry& entry) const
{
    const LauncherArguments arguments = inlineArguments(entry);
    // Extensions build their own links from the whole entry; for other kinds the id and the
    // arguments are enough.
    if (entry.kind == AppEntry::Kind::extensionCommand) {
        auto* extensions = m_features.extensions();
        return extensions ? extensions->deepLink(entry, arguments) : std::nullopt;
    }
    return m_features.deepLink(entry.id, arguments);
}

void LauncherCoordinator::reveal(const AppEntry& entry)
{
    hidePalette(false);
    if (!entry.url.isValid() || !entry.url.isLocalFile()) {
        m_features.showFailure(revealFailureMessage());
        return;
    }
    // The callback may run after the coordinator is destroyed, so it captures the features pointer
    // instead of this and first checks m_alive through a weak pointer. Once the coordinator is
    // gone the lock fails and the failure is dropped without touching features.
    LauncherFeatures* features = &m_features;
    m_applications.revealInFileManager({entry.url}, [features, alive = std::weak_ptr<bool>(m_alive)](std::optional<QString> failure) {
        if (failure && alive.lock())
            features->showFailure(*failure);
    });
}

QString LauncherCoordinator::revealFailureMessage()
{
    return QStringLiteral("Couldn’t open the file manager");
}

void LauncherCoordinator::quitApplication(const AppEntry& entry, bool force)
{
    if (entry.kind != AppEntry::Kind::application || !entry.bundleID)
        return;
    // Focus returns by default, also when the previous application is unknown. The comparison
    // relies on entry.id being the resolved path of the desktop entry.
    bool focusBack = true;
    if (LauncherPalette* palette = m_features.palette())
        if (const auto previous = palette->previousApplicationPath())
            focusBack = canonicalLocation(*previous) != entry.id;
    // If the request is not made, the palette stays open and no message is shown.
    const bool asked = force ? m_applications.forceQuit(*entry.bundleID) : m_applications.quit(*entry.bundleID);
    // Focus never goes back to the application that is quitting.
    if (asked)
        hidePalette(focusBack);
}

void LauncherCoordinator::relaunchApplication(const AppEntry& entry)
{
    if (entry.kind != AppEntry::Kind::application || !entry.bundleID)
        return;
    hidePalette(false);
    // The bundleID identifies the application and the path gives the desktop file, with the entry
    // id standing in when the URL is not a local file.
    m_applications.relaunch(*entry.bundleID, entry.url.isLocalFile() ? entry.url.toLocalFile() : entry.id);
}

} // namespace kv
