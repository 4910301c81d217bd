/*
 * Answers the host calls of one menu-bar run by passing them to the extension manager under the
 * identity of the owning extension. The manager is held through a QPointer and may go before the
 * run does; most calls test it first and then give a harmless answer, such as success, a refused
 * alert or a finished callback, so that the script is not left waiting. The interactive flag
 * decides whether a HUD or an alert reaches the user, and it can be switched on in the middle of a
 * run.
 */
#include "extensions/management/menubar/extension_menu_bar_host.h"

#include "extensions/management/extension_coordinator.h"
#include "extensions/management/extension_deep_link.h"
#include "extensions/management/extension_manager.h"

namespace kv::extensions {

// The owner and the reference are the host's own copies, so a later change to the list of
// installed extensions does not touch a run under way.
ExtensionMenuBarHost::ExtensionMenuBarHost(InstalledExtension owner, ExtensionCommandRef reference, bool interactive,
                                           ExtensionManager& manager)
    : m_owner(std::move(owner))
    , m_reference(std::move(reference))
    , m_interactive(interactive)
    , m_manager(&manager)
{
}

ExtensionStorage& ExtensionMenuBarHost::storage()
{
    return m_manager->storage();
}

void ExtensionMenuBarHost::reopenPalette()
{
    if (m_manager && m_manager->coordinator())
        m_manager->coordinator()->palette().showLauncher();
}

// The requested target is ignored: the preferences opened are those of the extension that owns the
// run.
void ExtensionMenuBarHost::openPreferences(const QString&)
{
    if (m_manager && m_manager->coordinator())
        m_manager->coordinator()->openPreferences(m_owner);
}

void ExtensionMenuBarHost::updateCommandMetadata(const std::optional<QString>& subtitle)
{
    if (!m_manager)
        return;
    // The subtitle is stored before the launcher entries are refreshed, so that the refresh can
    // pick up the new text.
    m_manager->commandMetadata().setSubtitle(subtitle, m_reference.extensionName, m_reference.commandName);
    m_manager->refreshLauncherEntries();
}

void ExtensionMenuBarHost::showHUD(const QString& text)
{
    if (m_interactive && m_manager)
        m_manager->showHUD(text);
}

// A background run gets a refusal at once, without a dialog, so a script must read false as "not
// confirmed". The same answer is given when there is no coordinator to ask.
void ExtensionMenuBarHost::confirmAlert(const ExtensionAlert& alert, std::function<void(bool)> answer)
{
    if (!m_interactive || !m_manager || !m_manager->coordinator())
        return answer(false);
    m_manager->coordinator()->confirm(alert, std::move(answer));
}

std::expected<void, QString> ExtensionMenuBarHost::open(const QString& target, const std::optional<QString>& application)
{
    if (!m_manager)
        return {};
    // A link of the extension schemes runs its command; any other one, or one naming no
    // installed command, shows the launcher: a menu-bar command has no screen of its own in
    // the palette.
    const QUrl url(target);
    // Extension links are handled here and never reach the general open below. The script is told
    // of success even when the launcher was shown in place of the command.
    if (ExtensionDeepLink::isExtensionScheme(url.scheme())) {
        const auto route = ExtensionDeepLink::parse(url);
        if (const auto* link = route ? std::get_if<ExtensionDeepLink>(&*route) : nullptr)
            if (m_manager->openCommandLink(*link))
                return {};
        reopenPalette();
        return {};
    }
    return m_manager->open(target, application);
}

std::expected<void, QString> ExtensionMenuBarHost::showInFileManager(const QString& path)
{
    return m_manager ? m_manager->showInFileManager(path) : std::expected<void, QString>{};
}

std::expected<void, QString> ExtensionMenuBarHost::trash(const std::vector<QString>& paths)
{
    // Without a manager nothing is moved and the call still reports success.
    return m_manager ? m_manager->trash(paths) : std::expected<void, QString>{};
}

void ExtensionMenuBarHost::openWith(const QString& path, std::function<void()> done)
{
    // done is called even though nothing was opened, since the script's call ends with it.
    if (!m_manager)
        return done();
    m_manager->openWith(path, std::move(done));
}

// A script of extension "a" that launches "sync" without naming an extension gets the command
// "sync" of "a". With a name given, that name is used as it stands.
std::expected<void, QString> ExtensionMenuBarHost::launchCommand(const QString& name, const std::optional<QString>& extensionName,
                                                                 const std::map<QString, QString>& arguments,
                                                                 const std::optional<QString>& fallbackText, bool background,
                                                                 const std::map<QString, RenderValue>& context)
{
    if (!m_manager)
        return {};
    // Without a name, a command of the menu-bar command's own extension.
    return m_manager->launchCommand(name, extensionName.value_or(m_owner.manifest.name), arguments, fallbackText, background, context);
}

std::expected<void, QString> ExtensionMenuBarHost::openSignInPage(const QUrl& url)
{
    return m_manager ? m_manager->openSignInPage(url) : std::expected<void, QString>{};
}

void ExtensionMenuBarHost::querySystem(const QString& method, const std::vector<RenderValue>& arguments, HostCallReply reply)
{
    // A query has to return a value, so here the missing manager is reported as an error and not
    // as an empty success.
    if (!m_manager)
        return reply(std::unexpected(ExtensionHostError::unsupported(method).description()));
    m_manager->querySystem(method, arguments, std::move(reply));
}

} // namespace kv::extensions
