#pragma once
// Runs extension commands in a JavaScriptCore context of their own. The context is entered only
// on the runtime's own thread (its serial queue); every operation below is called from the main
// thread and completes through a callback delivered on the main thread. Reports of the script
// reach the delegate on the main thread, host calls reach the host API there.

#include "extensions/runtime/render_tree.h"
#include "platform/cancellation.h"

#include <QJsonValue>
#include <QObject>
#include <QString>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kv::extensions {

class ExtensionRuntime;
struct ExtensionBootConfig;

enum class RuntimeErrorKind { BootFailed, RuntimeResourceMissing };

struct RuntimeError {
    RuntimeErrorKind kind;
    QString message; // only for BootFailed
    QString description() const;
};

class ExtensionRuntimeDelegate {
public:
    virtual ~ExtensionRuntimeDelegate() = default;
    // The tree is the delegate's to keep: render trees are large, and a copy would cost as much
    // as reading them.
    virtual void didRender(ExtensionRuntime& runtime, const QString& session, RenderTree tree) = 0;
    virtual void didFail(ExtensionRuntime& runtime, const QString& session, const QString& message) = 0;
    virtual void navigationDepthChanged(ExtensionRuntime& runtime, const QString& session, int depth) = 0;
    virtual void didFinish(ExtensionRuntime& runtime, const QString& session) = 0;
    virtual void didLog(ExtensionRuntime& runtime, const QString& level, const QString& message) = 0;
};

// A host call's result: a JSON-compatible value or nothing, else the error's sentence.
using HostCallResult = std::expected<std::optional<QJsonValue>, QString>;
using HostCallReply = std::function<void(HostCallResult)>;

class ExtensionHostAPI {
public:
    virtual ~ExtensionHostAPI() = default;
    // Main thread. `reply` is called once, on the main thread; a call whose token is cancelled
    // may skip it.
    virtual void handle(const QString& ns, const QString& method, std::vector<RenderValue> arguments,
                        CancellationToken token, HostCallReply reply) = 0;
    virtual void reset() = 0;
};

// The synchronous module calls of the Node shims. Called on the runtime's thread.
class ExtensionSyncModules {
public:
    virtual ~ExtensionSyncModules() = default;
    virtual QString call(const QString& module, const QString& function, const QString& argumentsJson) = 0;
    // The session ends: its files are closed and the programs it started end with it.
    virtual void closeAllFiles() = 0;
    // Any thread. The session is ending: a call that waits for a program to finish stops waiting
    // (the program is ended), and no further such wait begins until `closeAllFiles`. Without
    // this a command waiting for a program that never ends would hold the runtime's thread, and
    // with it every later command, for good.
    virtual void interrupt() = 0;
};

enum class ExtensionCommandMode { View, NoView, MenuBar };
QString commandModeText(ExtensionCommandMode mode);

struct ExtensionRuntimeOptions {
    // The runtime script; empty selects the installed resource.
    QString scriptPath;
    // How long one entry of the host into the script may run before it is terminated, so a
    // runaway command cannot wedge the runtime for later launches.
    std::chrono::milliseconds scriptTimeLimit{10000};
};

// The installed "RaycastRuntime.generated.js": beside the program under ../share/kestrova, else
// the copy in the build folder.
QString defaultRuntimeScriptPath();

// JSON text of an optional value; empty for no value or null. Fragments allowed.
QString extensionJSONString(const std::optional<QJsonValue>& value);

class ExtensionRuntime : public QObject {
    Q_OBJECT
public:
    ExtensionRuntime(ExtensionHostAPI& hostAPI, std::unique_ptr<ExtensionSyncModules> nodeShims,
                     ExtensionRuntimeOptions options = {}, QObject* parent = nullptr);
    ~ExtensionRuntime() override;

    // The delegate is read on the main thread when each report is delivered; the owner clears it
    // (or destroys the runtime) before it goes away.
    void setDelegate(ExtensionRuntimeDelegate* delegate) { m_delegate = delegate; }
    ExtensionRuntimeDelegate* delegate() const { return m_delegate; }

    using Done = std::function<void()>;
    void boot(const ExtensionBootConfig& config, std::function<void(std::expected<void, RuntimeError>)> done);
    void start(const QString& session, const QString& source, const QString& scriptPath,
               ExtensionCommandMode mode, const QString& launchContextJson, Done done = {});
    // Boot (unless a context is already there), reading the command's script and starting it, in
    // one visit to the runtime's thread: a launch then waits on the main thread only for its
    // renders. `stillWanted` is asked on the runtime's thread before each step; a launch given
    // up meanwhile boots and starts nothing.
    enum class LaunchResult { started, givenUp, scriptUnreadable };
    struct LaunchScript {
        QString session;
        QString path;
        qint64 maxBytes = 0;
        ExtensionCommandMode mode = ExtensionCommandMode::View;
        QString launchContextJson;
    };
    void bootAndStart(const ExtensionBootConfig& config, LaunchScript script, std::function<bool()> stillWanted,
                      std::function<void(std::expected<LaunchResult, RuntimeError>)> done);
    void dispatch(const QString& session, const QString& handlerId, const QString& argumentsJson,
                  bool fromMenuBar, Done done = {});
    void runToastAction(const QString& token, Done done = {});
    void popNavigation(const QString& session, std::function<void(bool)> done);
    void stop(const QString& session, Done done = {});
    // Ends every session and frees the context; the next launch finds a context made ready for it.
    void reset();
    // The same for a runtime that goes once its thread is idle: nothing is made ready, which
    // would take the thread (and a processor) for a whole context that is never used.
    void resetToGo();
    void drainHostCalls(Done done);

    // Whether a context exists. Waits for the runtime's thread: for tests only.
    bool isBooted() const;

private:
    // Frees the runtime's thread from a command waiting for a program, before the queued work
    // of ending the session, which would otherwise never get its turn.
    void interruptWaits();
    void resetAnd(bool prepareNext);

    struct Core;
    // A core whose thread has yet to end, kept until it has (outside a quit).
    static void letGo(std::shared_ptr<Core> core);
    static void countAsShortThread(Core& core);
    ExtensionHostAPI& m_hostAPI;
    ExtensionRuntimeDelegate* m_delegate = nullptr;
    std::shared_ptr<Core> m_core;
    friend struct Core;
};

} // namespace kv::extensions
