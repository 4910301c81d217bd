#include "app/common/app_version.h"

// Kept apart so that only this file is rebuilt when the project version changes.
namespace kv {

std::optional<AppVersion> AppVersion::current()
{
    return parse(QStringLiteral(KESTROVA_VERSION));
}

} // namespace kv
