#include "extensions/runtime/boot_config.h"

#include "platform/user_account.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QSysInfo>

#include <sys/sysinfo.h>
#include <unistd.h>

namespace kv::extensions {

namespace {
constexpr char kExtraPath[] = "/opt/homebrew/bin:/opt/homebrew/sbin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
}

ExtensionBootConfig ExtensionBootConfig::current(const QString& workingDirectory)
{
    ExtensionBootConfig config;
    const auto environment = QProcessEnvironment::systemEnvironment();
    config.release = QSysInfo::kernelVersion();
    config.hostname = QSysInfo::machineHostName();
    config.shell = environment.value(QStringLiteral("SHELL"), QStringLiteral("/bin/zsh"));
    config.homeDirectory = QDir::homePath();
    config.temporaryDirectory = QDir::tempPath();
    config.workingDirectory = workingDirectory;
    struct sysinfo info {};
    if (sysinfo(&info) == 0)
        config.totalMemory = double(info.totalram) * double(info.mem_unit);
    config.userID = getuid();
    config.groupID = getgid();
    config.effectiveUserID = geteuid();
    config.effectiveGroupID = getegid();
    const int count = getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> groups(static_cast<size_t>(count));
        const int read = getgroups(count, groups.data());
        for (int i = 0; i < read; ++i)
            config.groupIDs.push_back(groups[size_t(i)]);
    }
    for (const QString& key : environment.keys())
        config.environmentVariables[key] = environment.value(key);
    const QString path = environment.value(QStringLiteral("PATH"));
    config.environmentVariables[QStringLiteral("PATH")] = environment.contains(QStringLiteral("PATH"))
        ? path + u':' + QLatin1String(kExtraPath)
        : QString::fromLatin1(kExtraPath);
    config.environmentVariables[QStringLiteral("HOME")] = config.homeDirectory;
    return config;
}

ExtensionBootConfig ExtensionBootConfig::withAccountName() const
{
    ExtensionBootConfig config = *this;
    if (config.username.isEmpty())
        config.username = userAccountName().value_or(QString());
    return config;
}

QString ExtensionBootConfig::json() const
{
    QJsonArray groups;
    for (auto id : groupIDs)
        groups.append(double(id));
    QJsonObject env;
    for (const auto& [key, value] : environmentVariables)
        env.insert(key, value);
    const QJsonObject node{
        {QStringLiteral("arch"), arch}, {QStringLiteral("release"), release},
        {QStringLiteral("hostname"), hostname}, {QStringLiteral("username"), username},
        {QStringLiteral("shell"), shell}, {QStringLiteral("homedir"), homeDirectory},
        {QStringLiteral("tmpdir"), temporaryDirectory}, {QStringLiteral("cwd"), workingDirectory},
        {QStringLiteral("totalmem"), totalMemory}, {QStringLiteral("uid"), double(userID)},
        {QStringLiteral("gid"), double(groupID)}, {QStringLiteral("euid"), double(effectiveUserID)},
        {QStringLiteral("egid"), double(effectiveGroupID)}, {QStringLiteral("groups"), groups},
        {QStringLiteral("env"), env}, {QStringLiteral("execPath"), QString()},
    };
    return extensionJSONString(QJsonValue(QJsonObject{{QStringLiteral("node"), node}}));
}

namespace {

QJsonObject textObject(const std::map<QString, QString>& map)
{
    QJsonObject object;
    for (const auto& [key, value] : map)
        object.insert(key, value);
    return object;
}

QJsonValue preferenceJson(const ExtensionPreferenceValue& value)
{
    if (const auto* text = std::get_if<QString>(&value))
        return *text;
    if (const auto* flag = std::get_if<bool>(&value))
        return *flag;
    if (const auto* number = std::get_if<double>(&value))
        return *number;
    const auto& application = std::get<ExtensionApplicationValue>(value);
    const QString name = application.displayName.isEmpty() ? QFileInfo(application.path).completeBaseName() : application.displayName;
    return QJsonObject{{QStringLiteral("name"), name},
                       {QStringLiteral("path"), application.path},
                       {QStringLiteral("bundleId"), application.applicationID ? QJsonValue(*application.applicationID) : QJsonValue(QJsonValue::Null)}};
}

} // namespace

QString ExtensionLaunchContext::json() const
{
    const QString launch = launchType == ExtensionLaunchType::Background ? QStringLiteral("background")
                                                                         : QStringLiteral("userInitiated");
    const QJsonObject environment{
        {QStringLiteral("extensionName"), extensionName}, {QStringLiteral("commandName"), commandName},
        {QStringLiteral("commandMode"), commandModeText(commandMode)}, {QStringLiteral("assetsPath"), assetsPath},
        {QStringLiteral("supportPath"), supportPath}, {QStringLiteral("isDevelopment"), false},
        {QStringLiteral("raycastVersion"), QStringLiteral("2.0.3")}, {QStringLiteral("textSize"), QStringLiteral("medium")},
        {QStringLiteral("appearance"), isDarkAppearance ? QStringLiteral("dark") : QStringLiteral("light")},
        {QStringLiteral("launchType"), launch}, {QStringLiteral("canAccess"), false},
        {QStringLiteral("ownerOrAuthorName"), extensionTitle},
    };
    QJsonObject prefs;
    for (const auto& [key, value] : preferences)
        prefs.insert(key, preferenceJson(value));
    QJsonObject cacheObject;
    for (const auto& [ns, entries] : caches)
        cacheObject.insert(ns, textObject(entries));
    QJsonObject launchProps{{QStringLiteral("launchType"), launch}, {QStringLiteral("arguments"), textObject(arguments)}};
    if (fallbackText)
        launchProps.insert(QStringLiteral("fallbackText"), *fallbackText);
    if (!launchContext.empty()) {
        QJsonObject contextObject;
        for (const auto& [key, value] : launchContext)
            contextObject.insert(key, value.jsonObject());
        launchProps.insert(QStringLiteral("launchContext"), contextObject);
    }
    const QJsonObject root{
        {QStringLiteral("environment"), environment}, {QStringLiteral("preferences"), prefs},
        {QStringLiteral("caches"), cacheObject}, {QStringLiteral("formValues"), textObject(formValues)},
        {QStringLiteral("launchProps"), launchProps},
    };
    return extensionJSONString(QJsonValue(root));
}

} // namespace kv::extensions
