// What the core's stores are built from; see store_inputs.h.

#include "app/kernel/store_inputs.h"

#include "ai/transcript/ui/chat_composer_text_view.h"
#include "app/kernel/app_core_environment.h"
#include "app/kernel/feature_module.h"
#include "calculator/calc_calendar.h"
#include "core/installed_app.h"
#include "launcher/apps/app_launcher.h"
#include "launcher/apps/desktop_entry.h"
#include "notes/ui/note_text_view.h"
#include "platform/memory/memory_key_synthesizer.h"
#include "platform/memory/memory_keyword_key_source.h"
#include "platform/memory/memory_paste_keystroke.h"
#include "platform/memory/memory_pasteboard.h"
#include "platform/memory/memory_secret_store.h"
#include "platform/clock.h"
#include "platform/desktop_session.h"
#include "platform/desktop_shortcut_guidance.h"
#include "platform/user_defaults.h"
#include "platform/window_system.h"
#include "settings/app_language.h"
#include "settings/app_settings.h"
#include "snippets/ui/text_edit_injectable_view.h"
#include "updates/update_coordinator.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QUrl>
#include <QWidget>

#include <unistd.h>

namespace kv {

namespace {

const QString kNoTextInput = QStringLiteral("Snippet keywords need an X11 session: this desktop doesn't let programs see or type keys in other windows.");

} // namespace

ApplicationScanInput launcherScanInput(const AppCoreEnvironment& environment, const AppSettings& settings)
{
    ApplicationScanInput input = environment.scanInput ? environment.scanInput() : ApplicationScanInput::fromEnvironment();
    // The folders the user added are scanned after the desktop's own, in their names' languages.
    const QString home = environment.paths.home();
    for (QString scope : settings.searchScopes.value()) {
        if (scope == QStringLiteral("~") || scope.startsWith(QStringLiteral("~/")))
            scope = home + scope.mid(1);
        if (!input.userScopes.contains(scope))
            input.userScopes << scope;
    }
    if (input.locales.isEmpty())
        input.locales = userDesktopEntryLocales();
    return input;
}

QStringList userDesktopEntryLocales()
{
    QStringList languages; // "de_DE.UTF-8" as "de-DE"
    for (const QString& name : systemLanguages())
        languages << name.section(u'.', 0, 0).section(u'@', 0, 0).replace(u'_', u'-');
    return desktopEntryLocales(languages);
}

SnippetRepository snippetsRepositoryFor(const AppSettings& settings, const Paths& paths)
{
    return SnippetRepository::forSetting(settings.snippetsFolder.value(), paths.home(), paths.applicationSupport(), paths.runtimeDir());
}

KeywordKeySource& keywordKeysOrStandIn(KeywordKeySource* given, std::unique_ptr<KeywordKeySource>& standIn)
{
    if (given)
        return *given;
    standIn = std::make_unique<MemoryKeywordKeySource>(kNoTextInput);
    return *standIn;
}

KeySynthesizer& keySynthesizerOrStandIn(KeySynthesizer* given, std::unique_ptr<KeySynthesizer>& standIn)
{
    if (given)
        return *given;
    standIn = std::make_unique<MemoryKeySynthesizer>(kNoTextInput);
    return *standIn;
}

Pasteboard& pasteboardOrStandIn(Pasteboard* given, MemoryPasteboard& standIn)
{
    return given ? *given : standIn;
}

PasteKeystroke& pasteKeystrokeOrStandIn(PasteKeystroke* given, MemoryPasteKeystroke& standIn)
{
    if (given)
        return *given;
    standIn.available = false;
    return standIn;
}

SecretStore& secretStoreOrStandIn(SecretStore* given, std::shared_ptr<SecretStore>& standIn)
{
    if (given)
        return *given;
    if (!standIn) {
        auto none = std::make_shared<MemorySecretStore>();
        none->setAvailable(false);
        standIn = std::move(none);
    }
    return *standIn;
}

std::function<SecretStore&()> secretStoreForWork(SecretStore* given)
{
    std::shared_ptr<SecretStore> kept;
    if (given) {
        kept = given->weak_from_this().lock();
    } else {
        auto none = std::make_shared<MemorySecretStore>();
        none->setAvailable(false);
        given = none.get();
        kept = std::move(none);
    }
    return [given, kept]() -> SecretStore& { return *given; };
}

calc::CalcDateEnvironment calcDateEnvironment(const Clock& clock)
{
    return {[&clock] { return std::chrono::duration<double>(clock.now().time_since_epoch()).count(); },
            [] { return calc::CalcCalendar::current(); }};
}

ClipboardManager::Environment clipboardManagerEnvironment(const AppCoreEnvironment& environment, const AppSettings& settings,
                                                          RunningAppsMonitor& runningApps)
{
    return ClipboardManager::Environment{
        [&settings] { return settings.clipboardDisabledApps.value(); },
        [&environment, &runningApps]() -> std::optional<QString> {
            // The desktop-file ID of the application whose window is active.
            const auto active = environment.windows.activeWindow();
            if (!active)
                return std::nullopt;
            for (const QString& bundleID : runningApps.runningBundleIDs().value())
                for (const ApplicationWindow& window : runningApps.windowsOf(bundleID))
                    if (window.id == active->id)
                        return bundleID;
            return std::nullopt;
        },
        defaultExcludedPrefixes(environment.paths.cacheHome(), environment.paths.runtimeDir()),
        environment.paths.home(),
        // The snippets' borrowed clipboard and what they put back.
        [&environment] { return environment.snippetPasteboard && environment.snippetPasteboard->holdsOwnWrite(); }};
}

namespace {

// The names GNOME's own programs go by on the accessibility bus: its shell, and the portal's
// program, which shows the question before the keys.
QStringList desktopApplicationsOnTheBus()
{
    if (isWaylandDesktopSession() && shortcutDesktopFromEnvironment() == ShortcutDesktop::gnome)
        return {QStringLiteral("gnome-shell"), QStringLiteral("xdg-desktop-portal-gnome")};
    return {};
}

} // namespace

AppInFrontFocus appInFrontFocus(const AppCoreEnvironment& environment, std::function<bool(std::int64_t pid)> isSettingsProcess)
{
    return AppInFrontFocus{environment.accessibleText, ownProcessID(environment), std::move(isSettingsProcess),
                           desktopApplicationsOnTheBus()};
}

TextInjector::Services textInjectorServices(const AppCoreEnvironment& environment, const AppSettings& settings,
                                            KeySynthesizer& keys, ClipboardManager& clipboard, const FeatureTables& tables,
                                            std::function<bool(std::int64_t pid)> isSettingsProcess)
{
    const bool gnomeOnWayland = isWaylandDesktopSession() && shortcutDesktopFromEnvironment() == ShortcutDesktop::gnome;
    return TextInjector::Services{
        keys, environment.windows, environment.scheduler, environment.snippetPasteboard, &clipboard,
        [&settings] { return settings.snippetsEnabled.value(); },
        [&environment] { return environment.keywordKeys ? environment.keywordKeys->isSecureInputActive() : false; },
        ownProcessID(environment), environment.accessibleText,
        // A selection the target owns is read, not copied through the clipboard.
        [&tables](std::int64_t pid, std::function<void(std::optional<QString>)> answer) {
            if (tables.readPrimarySelectionOf)
                tables.readPrimarySelectionOf(pid, std::move(answer));
            else
                answer(std::nullopt);
        },
        std::move(isSettingsProcess),
        // GNOME on Wayland names no program its windows; the app in front is the one that has the
        // keyboard once our windows have let it go.
        gnomeOnWayland ? std::function<bool()>([] { return QGuiApplication::focusWindow() != nullptr; }) : std::function<bool()>(),
        desktopApplicationsOnTheBus()};
}

std::function<std::optional<QString>()> notesActiveFileReader(const UserDefaults& defaults)
{
    return [&defaults] { return defaults.stringValue(QStringLiteral("notesActiveFileName")); };
}

std::function<void(const std::optional<QString>&)> notesActiveFileWriter(UserDefaults& defaults)
{
    return [&defaults](const std::optional<QString>& name) {
        if (name)
            defaults.setValue(QStringLiteral("notesActiveFileName"), DefaultsValue::string(*name));
        else
            defaults.removeValue(QStringLiteral("notesActiveFileName"));
    };
}

std::int64_t ownProcessID(const AppCoreEnvironment& environment)
{
    return environment.ownPid ? environment.ownPid : std::int64_t(::getpid());
}

std::shared_ptr<InjectableTextView> ownTextEditor(QWidget* focus)
{
    if (auto* note = dynamic_cast<NoteTextView*>(focus))
        return injectableTextEditor(*static_cast<QTextEdit*>(note));
    if (auto* composer = dynamic_cast<ChatComposerTextView*>(focus))
        return injectableTextEditor(*static_cast<QPlainTextEdit*>(composer));
    return nullptr;
}

std::optional<InjectionTarget> currentInjectionTarget(const AppCoreEnvironment& environment,
                                                     const std::function<bool(std::int64_t pid)>& isSettingsProcess)
{
    // One of the program's own windows has the keyboard: its focused editor when that takes
    // injected text, else nowhere.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        if (QWidget* window = QApplication::activeWindow()) {
            if (auto view = ownTextEditor(window->focusWidget()))
                return InjectionTarget::ownEditor(std::move(view));
            return std::nullopt;
        }
    }
    const std::optional<DesktopWindow> active = environment.windows.activeWindow();
    const std::int64_t ownPid = ownProcessID(environment);
    if (!active || active->id == 0 || (active->pid != 0 && (active->pid == ownPid || isSettingsProcess(active->pid))))
        return std::nullopt;
    return InjectionTarget::external(*active);
}

NotesRepository notesRepositoryFor(const AppSettings& settings, const Paths& paths)
{
    const QString runtime = paths.runtimeDir();
    return NotesRepository(NotesRepository::folderForSetting(settings.notesFolder.value(), paths.home(), paths.applicationSupport()),
                           runtime.isEmpty() ? QString() : runtime + QStringLiteral("/com.lornquist.kestrova"));
}

uninstall::UninstallSession::Environment uninstallSessionEnvironment(const AppCoreEnvironment& environment)
{
    uninstall::UninstallSession::Environment session;
    session.ownBundleID = environment.bundleIdentifier;
    session.ownBundlePath = QCoreApplication::applicationFilePath();
    session.searchPath = qEnvironmentVariable("PATH").split(u':', Qt::SkipEmptyParts);
    return session;
}

bool updateFeedAddressChosen(const UserDefaults& defaults)
{
    const auto chosen = defaults.stringValue(QStringLiteral("updateFeedURL"));
    return chosen && !chosen->isEmpty();
}

QUrl updateFeedAddress(const UserDefaults& defaults)
{
    if (updateFeedAddressChosen(defaults))
        return QUrl(*defaults.stringValue(QStringLiteral("updateFeedURL")));
    if (const auto installed = InstalledApp::running())
        return QUrl(installed->feedURL);
    return QUrl();
}

updates::UpdateCheckStore::Fetch updateReleaseFetch(UserDefaults& defaults)
{
    return updates::releaseListFetch([&defaults] { return updateFeedAddress(defaults); });
}

std::optional<QString> updateChannelIdentifier()
{
    // Only a per-user installation updates itself; a build tree or a packaged program follows
    // no channel.
    if (const auto installed = InstalledApp::running())
        return installed->identifier;
    return std::nullopt;
}

} // namespace kv
