#include "settings/app_settings.h"

#include "platform/memory/memory_login_item.h"
#include "platform/memory/memory_user_defaults.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(AppSettings, Smoke)
{
    MemoryUserDefaults defaults;
    MemoryLoginItem login;
    AppSettings settings(defaults, QStringLiteral("com.lornquist.kestrova"), login);
    EXPECT_TRUE(settings.clipboardEnabled.value());
}

} // namespace
} // namespace kv
