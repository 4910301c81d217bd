/*
 * Finds an installation through its app.json and derives the paths around it. The executable's
 * folder leads to the JSON file, and that file's location, not its contents, gives the folder from
 * which the prefix and the links are built.
 */
#include "core/installed_app.h"

#include "core/launched_executable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace kv {

QString InstalledApp::prefix() const
{
    // Turns /opt/k/lib/kestrova-1.2 into /opt/k. cleanPath works on the text alone, so no link is
    // followed.
    return QDir::cleanPath(folder + QStringLiteral("/../.."));
}

QString InstalledApp::currentLink() const
{
    return prefix() + QStringLiteral("/lib/kestrova");
}

std::optional<InstalledApp> InstalledApp::read(const QString& appJsonPath)
{
    QFile file(appJsonPath);
    // The size is checked before readAll, so more than 1 MiB is never loaded.
    if (!file.open(QIODevice::ReadOnly) || file.size() > (1 << 20))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    InstalledApp app;
    app.identifier = object.value(QStringLiteral("identifier")).toString();
    app.version = object.value(QStringLiteral("version")).toString();
    app.updatePublicKey = object.value(QStringLiteral("KestrovaUpdatePublicKey")).toString();
    app.feedURL = object.value(QStringLiteral("feed")).toString();
    // The key and the feed may be empty; callers must check them before use.
    if (app.identifier.isEmpty() || app.version.isEmpty())
        return std::nullopt;
    // …/share/kestrova/app.json
    app.folder = QDir::cleanPath(QFileInfo(appJsonPath).absolutePath() + QStringLiteral("/../.."));
    return app;
}

QString InstalledApp::launchPath(const QString& executable, const std::optional<InstalledApp>& installed)
{
    if (!installed)
        return executable;
    const QString stable = installed->prefix() + QStringLiteral("/bin/kestrova");
    // canonicalFilePath follows links and is empty for a missing target. Without the isEmpty test,
    // two missing files would compare equal.
    const QString resolved = QFileInfo(stable).canonicalFilePath();
    if (resolved.isEmpty() || resolved != QFileInfo(executable).canonicalFilePath())
        return executable;
    return stable;
}

std::optional<InstalledApp> InstalledApp::running()
{
    // Evaluated once, on the first call, so an executable path recorded later has no effect on the
    // result.
    static const std::optional<InstalledApp> found = [] {
        std::string path = LaunchedExecutable::wasRecorded() ? LaunchedExecutable::recordedPath()
                                                             : LaunchedExecutable::ownExecutablePath();
        if (path.empty())
            return std::optional<InstalledApp>();
        const QString binFolder = QFileInfo(QString::fromStdString(path)).absolutePath();
        return read(binFolder + QStringLiteral("/../share/kestrova/app.json"));
    }();
    return found;
}

} // namespace kv
