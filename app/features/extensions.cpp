// Extensions in the running program; see extensions.h.

#include "app/features/extensions.h"
#include "app/kernel/app_core_environment.h"

#include "extensions/runtime/extension_host_bridge.h"
#include "hotkeys/hot_key_services.h"

#include <QUrl>

namespace kv {

// m_self is a shared cell that holds this; callbacks keep a weak pointer to the cell, not a bare
// pointer to the feature.
ExtensionsFeature::ExtensionsFeature(CoreServices& services)
    : m_services(services), m_self(std::make_shared<ExtensionsFeature*>(this))
{
}

// The cell is emptied first, so a callback that runs while m_extensions is torn down finds no
// feature.
ExtensionsFeature::~ExtensionsFeature()
{
    *m_self = nullptr;
    m_services.hotKeys.manager.onRunExtensionCommand = nullptr;
    m_extensions.reset();
}

AppExtensions& ExtensionsFeature::extensions()
{
    if (!m_extensions)
        m_extensions = std::make_unique<AppExtensions>(m_services);
    return *m_extensions;
}

std::vector<FeatureStep> ExtensionsFeature::startSteps()
{
    return {{"extensions", [this] {
                 // Reads the installed extensions when the feature is on, and follows its switches.
                 m_services.hotKeys.manager.onRunExtensionCommand = [weak = std::weak_ptr<ExtensionsFeature*>(m_self)](const QString& id) {
                     // Both tests are needed: the lock fails once the cell is gone, and *self is
                     // null during destruction. A hot key makes the extensions if nothing has yet.
                     if (auto self = weak.lock(); self && *self)
                         (*self)->extensions().coordinator().runHotKey(id);
                 };
                 extensions().start();
             }}};
}

std::vector<FeatureStep> ExtensionsFeature::shutdownSteps()
{
    return {{"stopExtensions", [this] {
                 // Nothing is made just to be shut down.
                 if (m_extensions)
                     m_extensions->shutdown([] {});
             }}};
}

void ExtensionsFeature::registerScreens(PaletteAssembly& palette)
{
    AppExtensions::registerScreen(m_services, palette, madeHandle(), [this]() -> AppExtensions& { return extensions(); });
}

void ExtensionsFeature::addPaletteHooks(RootPaletteHooks& hooks)
{
    AppExtensions::addPaletteHooks(m_services, hooks, madeHandle());
}

std::function<AppExtensions*()> ExtensionsFeature::madeHandle() const
{
    // Asks the feature afresh at each call, so a handle given out before first use answers once
    // the extensions exist, and gives null again after the module goes.
    return [weak = std::weak_ptr<ExtensionsFeature*>(m_self)]() -> AppExtensions* {
        const auto self = weak.lock();
        return self && *self ? (*self)->extensionsIfMade() : nullptr;
    };
}

std::optional<BusyReason> ExtensionsFeature::busyReason() const
{
    // A command session in the palette; a manager not yet made runs nothing.
    if (m_extensions && m_extensions->manager().running())
        return BusyReason::extensionRunning;
    return std::nullopt;
}

bool ExtensionsFeature::takeURLBeforeLinks(const QUrl& url)
{
    // A sign-in waits for its redirect, which may come in any of the schemes.
    return m_extensions && m_extensions->takeSignInCallback(url);
}

bool ExtensionsFeature::takeURLAfterLinks(const QUrl& url)
{
    // False leaves the URL to others; a URL in one of our own schemes counts as taken whatever
    // comes of it. With openExtensionLink set, the link goes there and the feature is not made
    // here.
    if (url.scheme().isEmpty() || !extensions::isOwnLinkScheme(url.scheme()))
        return false;
    if (m_services.environment.openExtensionLink)
        m_services.environment.openExtensionLink(url);
    else
        extensions().openURL(url);
    return true;
}

} // namespace kv
