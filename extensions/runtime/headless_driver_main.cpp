// kestrova-extension-driver: boots one extension command headless and prints each screen it
// renders as one line of JSON. Secrets stay in memory; data goes to a temporary folder.
//
//   kestrova-extension-driver <command.js> [--mode view|no-view|menu-bar] [--action TITLE]...

#include "extensions/runtime/headless_driver.h"
#include "platform/memory/memory_secret_store.h"
#include "platform/scheduler.h"

#include <QCoreApplication>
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
    ExtensionCommandMode mode = ExtensionCommandMode::View;
    QStringList actions;
    while (!args.isEmpty()) {
        const QString flag = args.takeFirst();
        const QString value = args.isEmpty() ? QString() : args.takeFirst();
        if (flag == QLatin1String("--mode"))
            mode = value == QLatin1String("no-view") ? ExtensionCommandMode::NoView
                 : value == QLatin1String("menu-bar") ? ExtensionCommandMode::MenuBar : ExtensionCommandMode::View;
        else if (flag == QLatin1String("--action"))
            actions << value;
    }
    QTemporaryDir data;
    kv::MemorySecretStore secrets;
    kv::QtScheduler scheduler;
    HeadlessDriver driver({QStringLiteral("driver"), data.path(), {}, std::chrono::seconds(10)}, secrets, scheduler);
    auto print = [](const RenderTree& tree) {
        std::printf("%s\n", QJsonDocument(renderTreeJson(tree)).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
    };
    if (!driver.launch(script, mode)) {
        std::fprintf(stderr, "%s\n", qPrintable(driver.lastError()));
        return 1;
    }
    const bool view = mode != ExtensionCommandMode::NoView;
    if (view && driver.waitForRenders(1))
        driver.waitFor([] { return false; }, std::chrono::milliseconds(100)); // let effects settle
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
        driver.waitFor([&] { return driver.renderCount() > printed; }, std::chrono::milliseconds(500));
        flushRenders();
    }
    if (!view)
        driver.waitFor([&] { return driver.finished() || !driver.failures().empty(); });
    for (const auto& [level, message] : driver.logs())
        std::fprintf(stderr, "%s: %s\n", qPrintable(level), qPrintable(message));
    for (const auto& failure : driver.failures())
        std::fprintf(stderr, "failed: %s\n", qPrintable(failure));
    driver.stop();
    return driver.failures().empty() ? 0 : 1;
}
