#pragma once
// Boots an extension command without a palette: a fake palette answers the host context, every
// render is kept, and screens can be printed as JSON. Used by tests, the benchmark and the
// kestrova-extension-driver tool.

#include "extensions/runtime/extension_host_bridge.h"
#include "extensions/runtime/extension_runtime.h"
#include "extensions/runtime/render_tree.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <vector>

namespace kv {
class SecretStore;
class Scheduler;
} // namespace kv

namespace kv::extensions {

class ExtensionStorage;
class ExtensionFetcher;

// Writes a node back as the script sent it, with prop nodes in place.
QJsonObject renderNodeJson(const RenderNode& node);
QJsonObject renderTreeJson(const RenderTree& tree);
// The compact text of renderTreeJson, written straight from the tree: a list of 100,000 items
// would otherwise be built a second time as JSON objects only to be printed.
QByteArray renderTreeJsonText(const RenderTree& tree);

class HeadlessDriver final : public ExtensionRuntimeDelegate, public ExtensionHostContext {
public:
    struct Options {
        QString extensionName = QStringLiteral("fixture");
        QString dataDirectory; // for extension-data; required
        QString runtimeScript; // empty: the installed one
        std::chrono::milliseconds scriptTimeLimit{10000};
        // Launch every command in the same runtime (a fresh context each time), as the palette's
        // extension manager does, instead of a new runtime per launch.
        bool keepRuntime = false;
        // What the desktop answers the script's questions about it ("frontmostApplication",
        // "selectedText", "selectedFinderItems", "applications", "defaultApplication"), by
        // method; a method without an answer fails as on a desktop that cannot tell.
        std::map<QString, QJsonValue> desktopAnswers;
    };

    HeadlessDriver(Options options, SecretStore& secrets, Scheduler& scheduler);
    ~HeadlessDriver() override;

    // Boots a fresh runtime and starts the command; false (with lastError) when booting fails.
    bool launch(const QString& commandScript, ExtensionCommandMode mode = ExtensionCommandMode::View,
                const QString& launchContextJson = {});
    // Spins the event loop until `done` holds or the time passes.
    // The deadlines are generous: a command's first screen can take many seconds where the
    // machine is loaded or the engine's collector runs all the time, and a wait met returns at once.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    bool waitForRenders(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Waits until the screen settles: no new render for `quiet` while the screen's view does
    // not say it is loading, or until the command fails, finishes or `cap` passes. A command
    // whose data comes a while after its first render (a fetch, a timer) is then printed with
    // it. False when the cap passed first.
    bool waitUntilQuiet(std::chrono::milliseconds quiet = std::chrono::milliseconds(400),
                        std::chrono::milliseconds cap = std::chrono::seconds(15));
    // Dispatches the handler of the first "Action" or "MenuBarExtra.Item" titled `title` on the
    // active screen (searching item panels and the screen's panel); a menu item is pressed as the
    // tray presses it, so the command finishes after it.
    bool runAction(const QString& title);
    void dispatch(const QString& handlerId, const QString& argumentsJson = QStringLiteral("[]"));
    void stop();

    // How many trees the command has rendered since its launch, and the last of them. Only the
    // last is kept, as a host showing the screen needs no more: a long-running command's renders
    // would otherwise pile up. A new render replaces the tree `latest` points to.
    std::size_t renderCount() const { return m_renderCount; }
    const RenderTree* latest() const { return m_latest.get(); }
    // The same tree to keep, as the manager shares a render with the views: no copy.
    std::shared_ptr<const RenderTree> latestShared() const { return m_latest; }
    const std::vector<QString>& failures() const { return m_failures; }
    const std::vector<ExtensionToast>& toasts() const { return m_toasts; }
    const std::vector<QString>& huds() const { return m_huds; }
    const std::vector<std::pair<QString, QString>>& logs() const { return m_logs; }
    bool finished() const { return m_finished; }
    const QString& lastError() const { return m_lastError; }
    const QString& session() const { return m_session; }
    ExtensionStorage& storage() override;
    ExtensionHostBridge& bridge() { return *m_bridge; }
    ExtensionRuntime& runtime() { return *m_runtime; }
    void setConfirmAnswer(bool answer) { m_confirmAnswer = answer; }

    // ExtensionRuntimeDelegate
    void didRender(ExtensionRuntime&, const QString& session, RenderTree tree) override;
    void didFail(ExtensionRuntime&, const QString& session, const QString& message) override;
    void navigationDepthChanged(ExtensionRuntime&, const QString&, int depth) override { m_depth = depth; }
    void didFinish(ExtensionRuntime&, const QString& session) override;
    void didLog(ExtensionRuntime&, const QString& level, const QString& message) override;

    // ExtensionHostContext: a palette that records what it was asked.
    std::optional<QString> activeExtensionName() const override;
    bool isBackgroundRefresh() const override { return false; }
    void closeWindow(bool) override { ++m_windowCloses; }
    void reopenPalette() override {}
    void popToRoot() override {}
    void clearSearchBar() override {}
    void openPreferences(const QString&) override {}
    void updateCommandMetadata(const std::optional<QString>&) override {}
    qint64 showToast(const ExtensionToast& toast) override;
    void updateToast(qint64, const ExtensionToast& toast) override { m_toasts.push_back(toast); }
    void hideToast(qint64) override {}
    void showHUD(const QString& text) override { m_huds.push_back(text); }
    void confirmAlert(const ExtensionAlert&, std::function<void(bool)> answer) override { answer(m_confirmAnswer); }
    std::expected<void, QString> open(const QString& target, const std::optional<QString>&) override;
    std::expected<void, QString> showInFileManager(const QString&) override { return {}; }
    std::expected<void, QString> trash(const std::vector<QString>&) override { return {}; }
    void openWith(const QString&, std::function<void()> done) override { done(); }
    std::expected<void, QString> launchCommand(const QString&, const std::optional<QString>&, const std::map<QString, QString>&,
                                               const std::optional<QString>&, bool, const std::map<QString, RenderValue>&) override
    {
        return std::unexpected(QStringLiteral("launchCommand is not supported in Kestrova extensions."));
    }
    std::expected<void, QString> openSignInPage(const QUrl&) override { return {}; }
    bool answersSystemQueries() const override { return true; }
    void querySystem(const QString& method, const std::vector<RenderValue>& arguments, HostCallReply reply) override;

    const std::vector<QString>& opened() const { return m_opened; }
    int depth() const { return m_depth; }

private:
    class Clipboard;
    Options m_options;
    std::unique_ptr<Clipboard> m_clipboard;
    std::unique_ptr<ExtensionStorage> m_storage;
    std::unique_ptr<ExtensionFetcher> m_fetcher;
    std::unique_ptr<ExtensionHostBridge> m_bridge;
    std::unique_ptr<ExtensionRuntime> m_runtime;
    QString m_session;
    std::size_t m_renderCount = 0;
    std::shared_ptr<const RenderTree> m_latest;
    std::vector<QString> m_failures;
    std::vector<ExtensionToast> m_toasts;
    std::vector<QString> m_huds;
    std::vector<QString> m_opened;
    std::vector<std::pair<QString, QString>> m_logs;
    QString m_lastError;
    bool m_finished = false;
    bool m_confirmAnswer = true;
    int m_windowCloses = 0;
    int m_depth = 1;
    qint64 m_nextToast = 1;
};

} // namespace kv::extensions
