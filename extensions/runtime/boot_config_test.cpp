#include "extensions/runtime/boot_config.h"

#include "testing/scoped_environment.h"

#include <gmock/gmock.h>

#include <QJsonDocument>
#include <QJsonObject>


namespace kv::extensions {
namespace {

QJsonObject parsed(const QString& json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

constexpr char kDefaultPath[] = "/opt/homebrew/bin:/opt/homebrew/sbin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";

TEST(ExtensionBootConfigTest, MachineFactsInNodesShape)
{
    struct Case {
        std::optional<QByteArray> path;
        QString expected;
    };
    const Case cases[] = {
        {std::nullopt, QString::fromLatin1(kDefaultPath)},
        // Appended unchanged, even where the folders are already there.
        {QByteArray("/usr/bin:/home/me/bin"), QStringLiteral("/usr/bin:/home/me/bin:") + QString::fromLatin1(kDefaultPath)},
    };
    for (const Case& c : cases) {
        const testing::ScopedEnvironment path("PATH", c.path ? c.path->constData() : nullptr);
        const QJsonObject node = parsed(ExtensionBootConfig::current(QStringLiteral("/support/ext")).json()).value("node").toObject();
        EXPECT_EQ(node.size(), 16);
        const QJsonObject env = node.value("env").toObject();
        EXPECT_EQ(env.value("PATH").toString(), c.expected);
        EXPECT_EQ(env.value("HOME").toString(), node.value("homedir").toString());
        EXPECT_EQ(node.value("arch").toString(), "x64");
        EXPECT_EQ(node.value("execPath").toString(), "");
        EXPECT_TRUE(node.value("execPath").isString());
        EXPECT_EQ(node.value("cwd").toString(), "/support/ext");
        EXPECT_TRUE(node.value("uid").isDouble());
        EXPECT_TRUE(node.value("groups").isArray());
        EXPECT_GT(node.value("totalmem").toDouble(), 0);
    }
}

TEST(ExtensionLaunchContextTest, EnvironmentPreferencesAndLaunchProperties)
{
    ExtensionLaunchContext context;
    context.extensionName = QStringLiteral("weather");
    context.extensionTitle = QStringLiteral("Weather Now");
    context.commandName = QStringLiteral("today");
    context.commandMode = ExtensionCommandMode::NoView;
    context.preferences = {
        {QStringLiteral("unit"), QStringLiteral("metric")},
        {QStringLiteral("editor"), ExtensionApplicationValue{QStringLiteral("/usr/share/applications/org.example.Edit.desktop"),
                                                            QStringLiteral("Example Editor"), QStringLiteral("org.example.Edit")}},
        {QStringLiteral("tool"), ExtensionApplicationValue{QStringLiteral("/usr/local/bin/tool.sh")}},
    };
    context.arguments = {{QStringLiteral("city"), QStringLiteral("Oslo")}};
    context.launchType = ExtensionLaunchType::Background;

    const QJsonObject plain = parsed(context.json());
    const QJsonObject environment = plain.value("environment").toObject();
    EXPECT_EQ(environment.size(), 12);
    EXPECT_EQ(environment.value("commandMode").toString(), "no-view");
    EXPECT_EQ(environment.value("ownerOrAuthorName").toString(), "Weather Now");
    EXPECT_EQ(environment.value("isDevelopment"), QJsonValue(false));
    EXPECT_EQ(environment.value("canAccess"), QJsonValue(false));
    EXPECT_EQ(environment.value("raycastVersion").toString(), "2.0.3");
    EXPECT_EQ(environment.value("textSize").toString(), "medium");
    EXPECT_EQ(environment.value("appearance").toString(), "light");
    EXPECT_EQ(environment.value("launchType").toString(), "background");
    const QJsonObject props = plain.value("launchProps").toObject();
    EXPECT_EQ(props.value("launchType").toString(), "background");
    EXPECT_EQ(props.value("arguments").toObject().value("city").toString(), "Oslo");
    EXPECT_FALSE(props.contains("fallbackText"));
    EXPECT_FALSE(props.contains("launchContext"));

    const QJsonObject preferences = plain.value("preferences").toObject();
    EXPECT_EQ(preferences.value("unit").toString(), "metric");
    const QJsonObject editor = preferences.value("editor").toObject();
    EXPECT_EQ(editor.value("name").toString(), "Example Editor");
    EXPECT_EQ(editor.value("bundleId").toString(), "org.example.Edit");
    const QJsonObject tool = preferences.value("tool").toObject();
    EXPECT_EQ(tool.value("name").toString(), "tool") << "no application: the file name without extension";
    EXPECT_EQ(tool.value("path").toString(), "/usr/local/bin/tool.sh");
    EXPECT_TRUE(tool.value("bundleId").isNull());

    context.fallbackText = QString();
    context.isDarkAppearance = true;
    context.launchContext = {{QStringLiteral("from"), RenderValue::string(QStringLiteral("menu"))}};
    const QJsonObject full = parsed(context.json());
    EXPECT_EQ(full.value("environment").toObject().value("appearance").toString(), "dark");
    EXPECT_EQ(full.value("launchProps").toObject().value("fallbackText"), QJsonValue(QString())) << "empty fallback text is still given";
    EXPECT_EQ(full.value("launchProps").toObject().value("launchContext").toObject().value("from").toString(), "menu");
}

} // namespace
} // namespace kv::extensions
