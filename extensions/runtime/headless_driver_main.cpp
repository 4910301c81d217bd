// kestrova-extension-driver: boots one extension command headless and prints each screen it
// renders as one line of JSON. Secrets stay in memory; data goes to a temporary folder.
//
//   kestrova-extension-driver <command.js> [--mode view|no-view|menu-bar] [--action TITLE]...
//       [--manifest package.json] [--preference NAME=VALUE]... [--argument NAME=VALUE]...
//       [--launch-type userInitiated|background] [--assets FOLDER]
//       [--frontmost-application NAME] [--selected-text TEXT] [--selected-item PATH]...
// The desktop answers the command's questions about it from the last three; without them it
// cannot tell, as a desktop that cannot be asked. `environment.assetsPath` is the "assets" folder
// beside the manifest (else beside the script) unless --assets names another. With a manifest
// (--manifest, else the package.json beside the script, as a published extension has it), the
// command (named after the script) takes its mode, its declared arguments and its preferences'
// defaults from it, and a required preference left without a value stops the launch as it does
// in the program.

#include "extensions/management/extension_launch.h"
#include "extensions/management/extension_manifest.h"
#include "extensions/runtime/boot_config.h"
#include "extensions/runtime/headless_driver.h"
#include "platform/memory/memory_secret_store.h"
#include "platform/scheduler.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdio>

using namespace kv::extensions;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: kestrova-extension-driver <command.js> [--mode view|no-view|menu-bar] [--action TITLE]...\n");
        return 2;
    }
    const QString script = args.takeFirst();
    std::optional<ExtensionCommandMode> mode;
    QStringList actions;
    QString manifestPath;
    std::map<QString, QString> preferences, arguments;
    ExtensionLaunchType launchType = ExtensionLaunchType::UserInitiated;
    std::map<QString, QJsonValue> desktop;
    QJsonArray selectedItems;
    QString assets;
    auto pair = [](const QString& text, std::map<QString, QString>& into) {
        const qsizetype equals = text.indexOf(u'=');
        if (equals <= 0)
            return false;
        into[text.left(equals)] = text.mid(equals + 1);
        return true;
    };
    while (!args.isEmpty()) {
        const QString flag = args.takeFirst();
        const QString value = args.isEmpty() ? QString() : args.takeFirst();
        bool ok = true;
        if (flag == QLatin1String("--mode"))
            mode = value == QLatin1String("no-view") ? ExtensionCommandMode::NoView
                 : value == QLatin1String("menu-bar") ? ExtensionCommandMode::MenuBar : ExtensionCommandMode::View;
        else if (flag == QLatin1String("--action"))
            actions << value;
        else if (flag == QLatin1String("--manifest"))
            manifestPath = value;
        else if (flag == QLatin1String("--preference"))
            ok = pair(value, preferences);
        else if (flag == QLatin1String("--argument"))
            ok = pair(value, arguments);
        else if (flag == QLatin1String("--assets"))
            assets = value;
        else if (flag == QLatin1String("--frontmost-application"))
            desktop[QStringLiteral("frontmostApplication")] = QJsonObject{
                {QStringLiteral("name"), value}, {QStringLiteral("localizedName"), value},
                {QStringLiteral("path"), QString()}, {QStringLiteral("bundleId"), QJsonValue::Null}};
        else if (flag == QLatin1String("--selected-text"))
            desktop[QStringLiteral("selectedText")] = value;
        else if (flag == QLatin1String("--selected-item"))
            selectedItems.append(QJsonObject{{QStringLiteral("path"), QFileInfo(value).absoluteFilePath()}});
        else if (flag == QLatin1String("--launch-type")) {
            const auto type = launchTypeFromRaw(value);
            ok = type.has_value();
            launchType = type.value_or(launchType);
        } else
            ok = false;
        if (!ok) {
            std::fprintf(stderr, "bad option: %s %s\n", qPrintable(flag), qPrintable(value));
            return 2;
        }
    }
    ExtensionLaunchContext context;
    context.extensionName = QStringLiteral("driver");
    context.extensionTitle = context.extensionName;
    context.commandName = QFileInfo(script).completeBaseName();
    std::vector<ExtensionPreferenceDeclaration> declarations;
    // A published extension keeps its manifest beside its commands' scripts.
    if (manifestPath.isEmpty()) {
        const QString beside = QFileInfo(script).absolutePath() + QStringLiteral("/package.json");
        if (QFileInfo(beside).isFile())
            manifestPath = beside;
    }
    if (!manifestPath.isEmpty()) {
        QFile file(manifestPath);
        const QJsonDocument document = file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()) : QJsonDocument();
        const auto manifest = document.isObject() ? ExtensionManifest::parse(document.object()) : std::nullopt;
        if (!manifest) {
            std::fprintf(stderr, "%s is not an extension manifest\n", qPrintable(manifestPath));
            return 2;
        }
        const ExtensionCommand* command = nullptr;
        for (const auto& candidate : manifest->commands)
            if (candidate.name == context.commandName)
                command = &candidate;
        if (!command) {
            std::fprintf(stderr, "%s\n", qPrintable(ExtensionLaunchError::unknownCommand(context.commandName).description()));
            return 2;
        }
        context.extensionName = manifest->name;
        context.extensionTitle = manifest->title;
        mode = mode.value_or(command->mode);
        declarations = manifest->preferences;
        declarations.insert(declarations.end(), command->preferences.begin(), command->preferences.end());
        arguments = command->completeArguments(std::move(arguments));
    }
    context.commandMode = mode.value_or(ExtensionCommandMode::View);
    if (assets.isEmpty())
        assets = QFileInfo(manifestPath.isEmpty() ? script : manifestPath).absolutePath() + QStringLiteral("/assets");
    context.assetsPath = QFileInfo(assets).absoluteFilePath();
    if (!selectedItems.isEmpty())
        desktop[QStringLiteral("selectedFinderItems")] = selectedItems;
    context.arguments = arguments;
    context.launchType = context.commandMode == ExtensionCommandMode::View ? ExtensionLaunchType::UserInitiated : launchType;
    // Values given on the command line, else the manifest's defaults; a required one without
    // either stops the launch.
    std::vector<ExtensionPreferenceDeclaration> missing;
    for (const auto& declaration : declarations) {
        const auto& schema = declaration.schema;
        std::optional<ExtensionPreferenceValue> value = schema.defaultValue;
        if (const auto given = preferences.find(schema.name); given != preferences.end()) {
            if (schema.kind == ExtensionPreferenceSchema::Kind::Checkbox)
                value = ExtensionPreferenceValue(given->second == u"true" || given->second == u"1");
            else
                value = ExtensionPreferenceValue(given->second);
            preferences.erase(given);
        }
        if (!value && schema.kind == ExtensionPreferenceSchema::Kind::Checkbox)
            value = ExtensionPreferenceValue(false);
        const auto* text = value ? std::get_if<QString>(&*value) : nullptr;
        if (schema.required && schema.kind != ExtensionPreferenceSchema::Kind::Checkbox && (!value || (text && text->isEmpty())))
            missing.push_back(declaration);
        context.preferences[schema.name] = value.value_or(ExtensionPreferenceValue(QString()));
    }
    for (const auto& [name, value] : preferences)
        context.preferences[name] = ExtensionPreferenceValue(value);
    if (!missing.empty()) {
        std::fprintf(stderr, "%s\n", qPrintable(ExtensionLaunchError::missingPreferences(missing).description()));
        return 1;
    }
    QTemporaryDir data;
    kv::MemorySecretStore secrets;
    kv::QtScheduler scheduler;
    HeadlessDriver::Options options{context.extensionName, data.path(), {}, std::chrono::seconds(10)};
    options.desktopAnswers = std::move(desktop);
    HeadlessDriver driver(std::move(options), secrets, scheduler);
    context.supportPath = data.path();
    auto print = [](const RenderTree& tree) {
        const QByteArray text = renderTreeJsonText(tree);
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    };
    if (!driver.launch(script, context.commandMode, context.json())) {
        std::fprintf(stderr, "%s\n", qPrintable(driver.lastError()));
        return 1;
    }
    const bool view = context.commandMode != ExtensionCommandMode::NoView;
    // A screen that changes after its first render (data fetched, a timer) is printed as it
    // settles, however long the first load takes within the cap.
    if (view && driver.waitForRenders(1, std::chrono::seconds(15)))
        driver.waitUntilQuiet();
    std::size_t printed = 0;
    auto flushRenders = [&] {
        if (driver.latest() && printed < driver.renderCount()) {
            print(*driver.latest());
            printed = driver.renderCount();
        }
    };
    flushRenders();
    for (const QString& title : actions) {
        if (!driver.runAction(title)) {
            std::fprintf(stderr, "no action titled %s\n", qPrintable(title));
            return 1;
        }
        driver.waitUntilQuiet();
        flushRenders();
    }
    if (!view)
        driver.waitFor([&] { return driver.finished() || !driver.failures().empty(); }, std::chrono::seconds(5));
    for (const auto& [level, message] : driver.logs())
        std::fprintf(stderr, "%s: %s\n", qPrintable(level), qPrintable(message));
    for (const auto& failure : driver.failures())
        std::fprintf(stderr, "failed: %s\n", qPrintable(failure));
    driver.stop();
    return driver.failures().empty() ? 0 : 1;
}
