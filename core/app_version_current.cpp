#include "core/app_version.h"
#include "core/installed_app.h"

// Kept apart so that only this file is rebuilt when the project version changes.
namespace kv {

std::optional<AppVersion> AppVersion::current()
{
    // An installation says which version it is; a build tree is the version it was built as.
    if (const auto installed = InstalledApp::running())
        return parse(installed->version);
    return parse(QStringLiteral(KESTROVA_VERSION));
}

QString AppVersion::buildIdentifier() { return QStringLiteral(KESTROVA_BUILD_ID); }

} // namespace kv
