#pragma once
// Keeps the icon cache on the desktop's icon theme: when the desktop names another theme, the
// cache gets a resolver for it and forgets every image, so no list mixes two themes. Until
// the desktop answers (or when it never does) the cache keeps the theme it was made with.

#include "platform/subscription.h"

#include <QString>

#include <functional>
#include <memory>

namespace kv {

class IconCache;
class IconThemeNameSource;
class IconThemeResolver;

class IconThemeFollower {
public:
    using ResolverFactory = std::function<std::shared_ptr<const IconThemeResolver>(const QString& themeName)>;
    // `makeResolver` defaults to the resolver over this process's XDG folders.
    IconThemeFollower(IconThemeNameSource& source, IconCache& cache, ResolverFactory makeResolver = {});

    // The fallback theme when the desktop names none.
    static constexpr const char* kFallbackTheme = "hicolor";

private:
    void follow(const QString& name);
    IconCache& m_cache;
    ResolverFactory m_makeResolver;
    Subscription m_subscription;
};

} // namespace kv
