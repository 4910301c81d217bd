/*
 * Hands the theme name a source already holds, and each later one it reports, to one method that
 * replaces the cache's resolver only when the name differs.
 */
#include "launcher/apps/icon_theme_follower.h"

#include "launcher/apps/icon_cache.h"
#include "launcher/apps/icon_theme.h"
#include "platform/icon_theme_name.h"

namespace kv {

IconThemeFollower::IconThemeFollower(IconThemeNameSource& source, IconCache& cache, ResolverFactory makeResolver)
    : m_cache(cache), m_makeResolver(std::move(makeResolver))
{
    if (!m_makeResolver)
        m_makeResolver = [](const QString& name) {
            return std::make_shared<const IconThemeResolver>(IconThemeResolver::fromEnvironment(name));
        };
    m_subscription = source.observe([this](const QString& name) { follow(name); });
    // A name known before subscribing is applied here; a repeat of it is dropped by follow().
    if (const auto name = source.themeName())
        follow(*name);
}

void IconThemeFollower::follow(const QString& name)
{
    const auto current = m_cache.resolver();
    if (current && current->themeName() == name)
        return;
    m_cache.setResolver(m_makeResolver(name));
}

} // namespace kv
