#include "extensions/runtime/extension_runtime.h"

#include "extensions/runtime/boot_config.h"
#include "platform/async.h"
#include "platform/fd_io.h"

#include <JavaScriptCore/JavaScript.h>
#include <jsc/jsc.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QLoggingCategory>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <utility>

// The execution time limit is exported by JavaScriptCore but declared only in its private
// headers; the declaration is stable across the 4.x series.
extern "C" {
typedef bool (*JSShouldTerminateCallback)(JSContextRef ctx, void* context);
JS_EXPORT void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef group, double limit,
                                                   JSShouldTerminateCallback callback, void* context);
}

// Every engine function the runtime calls, by name.
#define KV_ENGINE_FUNCTIONS(X)                                                                                         \
    X(JSClassCreate) X(JSClassRelease) X(JSContextGetGlobalObject) X(JSContextGroupCreate) X(JSContextGroupRelease)    \
    X(JSContextGroupSetExecutionTimeLimit) X(JSEvaluateScript) X(JSGlobalContextCreateInGroup)                          \
    X(JSGlobalContextRelease) X(JSObjectCallAsFunction) X(JSObjectGetPrivate) X(JSObjectGetProperty)                    \
    X(JSObjectIsFunction) X(JSObjectMake) X(JSObjectSetProperty) X(JSStringCreateWithCharacters)                        \
    X(JSStringGetCharactersPtr) X(JSStringGetLength) X(JSStringRelease) X(JSStringRetain) X(JSValueIsObject)            \
    X(JSValueIsUndefined) X(JSValueMakeBoolean) X(JSValueMakeString) X(JSValueMakeUndefined) X(JSValueToBoolean)        \
    X(JSValueToNumber) X(JSValueToObject) X(JSValueToStringCopy) X(JSValueProtect) X(JSValueUnprotect)               \
    X(JSGlobalContextRetain) X(jsc_options_set_boolean)

Q_LOGGING_CATEGORY(lcRuntime, "com.kestrova.extensions.runtime")

namespace kv::extensions {

namespace {

// JavaScriptCore is loaded at the first boot, not with the program: it is the largest library
// the program uses, and linking it made every start pay for loading and relocating it (about a
// tenth of the start before the palette) and kept its pages resident, for a runtime that most
// sessions never boot.
struct Engine {
#define KV_ENGINE_MEMBER(name) decltype(&::name) name = nullptr;
    KV_ENGINE_FUNCTIONS(KV_ENGINE_MEMBER)
#undef KV_ENGINE_MEMBER
    // JavaScriptCore's full-collection timer reads the memory-pressure handler, whose first use
    // schedules on the main run loop; only WebKit's own programs make that loop, so without it
    // the first timed full collection dereferenced null and took the program down. The function
    // (WTF::RunLoop::initializeMain) is exported by the library and declared in its private headers.
    void (*initializeMainRunLoop)() = nullptr;
    QString error; // why the engine could not be loaded; empty once it is
};

Engine loadEngine()
{
    Engine engine;
    // Never unloaded: engine objects may outlive any owner of the library.
    auto* library = new QLibrary(QStringLiteral("javascriptcoregtk-4.1"), 0);
    if (!library->load()) {
        engine.error = library->errorString();
        return engine;
    }
    auto resolve = [&](const char* symbol) {
        QFunctionPointer function = library->resolve(symbol);
        if (!function && engine.error.isEmpty())
            engine.error = QStringLiteral("JavaScriptCore lacks ") + QLatin1String(symbol);
        return function;
    };
#define KV_ENGINE_RESOLVE(name) engine.name = reinterpret_cast<decltype(&::name)>(resolve(#name));
    KV_ENGINE_FUNCTIONS(KV_ENGINE_RESOLVE)
#undef KV_ENGINE_RESOLVE
    engine.initializeMainRunLoop = reinterpret_cast<void (*)()>(resolve("_ZN3WTF7RunLoop14initializeMainEv"));
    return engine;
}

// The engine, loaded on first use from any thread. Only called once `engineLoaded` said yes.
const Engine& engine()
{
    static const Engine loaded = loadEngine();
    return loaded;
}

// Why the engine cannot run, or nothing once it is loaded.
std::optional<QString> engineUnavailable()
{
    if (engine().error.isEmpty())
        return std::nullopt;
    return engine().error;
}

} // namespace

QString RuntimeError::description() const
{
    switch (kind) {
    case RuntimeErrorKind::BootFailed:
        return QCoreApplication::translate("Extensions", "The extension runtime failed to start: %1").arg(message);
    case RuntimeErrorKind::RuntimeResourceMissing:
        return QCoreApplication::translate("Extensions", "%1 is missing from the app bundle.").arg(QStringLiteral("RaycastRuntime.generated.js"));
    }
    return {};
}

namespace {

// The run loop of the thread that calls this first (the program's main thread) becomes the
// engine's main run loop.
void initializeEngineMainRunLoopOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { engine().initializeMainRunLoop(); });
}

// Engine options are process-wide and are read when the first virtual machine is made; nothing
// else in the program uses JavaScriptCore. Commands are short-lived UI code in a fresh context
// per launch, and a keystroke that re-renders a long list allocates megabytes.
//  - The top JIT tier (FTL) spent a launch's CPU compiling on background threads, and its
//    compiles and deoptimizations made keystrokes late whenever the cores were busy (a
//    keystroke's p95 was two to three times its median); the DFG tier still compiles the hot
//    paths of a render.
//  - The concurrent collector ran beside a keystroke's render and stretched it; with heaps this
//    small, pausing the script for the collection (still with parallel markers) ends sooner.
// A setting of either in the environment (JSC_useFTLJIT, JSC_useConcurrentGC) still wins.
void configureEngineOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const std::pair<const char*, const char*> options[] = {
            {JSC_OPTIONS_USE_FTL, "JSC_useFTLJIT"},
            {"useConcurrentGC", "JSC_useConcurrentGC"},
        };
        for (const auto& [option, variable] : options) {
            if (!qEnvironmentVariableIsSet(variable) && !engine().jsc_options_set_boolean(option, FALSE))
                qCWarning(lcRuntime) << "could not set the JavaScript engine's option" << option;
        }
    });
}

} // namespace

QString commandModeText(ExtensionCommandMode mode)
{
    switch (mode) {
    case ExtensionCommandMode::View:
        return QStringLiteral("view");
    case ExtensionCommandMode::NoView:
        return QStringLiteral("no-view");
    case ExtensionCommandMode::MenuBar:
        return QStringLiteral("menu-bar");
    }
    return QStringLiteral("view");
}

QString defaultRuntimeScriptPath()
{
    const QString installed = QCoreApplication::applicationDirPath()
        + QStringLiteral("/../share/kestrova/RaycastRuntime.generated.js");
    if (QFile::exists(installed))
        return QDir::cleanPath(installed);
#ifdef KESTROVA_RUNTIME_SCRIPT_BUILD_PATH
    return QStringLiteral(KESTROVA_RUNTIME_SCRIPT_BUILD_PATH);
#else
    return QDir::cleanPath(installed);
#endif
}

QString extensionJSONString(const std::optional<QJsonValue>& value)
{
    if (!value || value->isNull() || value->isUndefined())
        return {};
    // QJsonDocument writes only objects and arrays; a fragment is written inside an array and
    // taken out again.
    const QByteArray wrapped = QJsonDocument(QJsonArray{*value}).toJson(QJsonDocument::Compact);
    if (wrapped.size() < 2)
        return {};
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

namespace {

struct JSText {
    explicit JSText(const QString& text)
        : ref(engine().JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(text.utf16()), size_t(text.size())))
    {
    }
    ~JSText() { engine().JSStringRelease(ref); }
    JSText(const JSText&) = delete;
    JSText& operator=(const JSText&) = delete;
    JSStringRef ref;
};

// An engine string owned by its holder.
struct JSRetained {
    JSRetained() = default;
    explicit JSRetained(JSStringRef string)
        : ref(string ? engine().JSStringRetain(string) : nullptr)
    {
    }
    JSRetained(JSRetained&& other) noexcept
        : ref(std::exchange(other.ref, nullptr))
    {
    }
    JSRetained& operator=(JSRetained&& other) noexcept
    {
        std::swap(ref, other.ref);
        return *this;
    }
    ~JSRetained()
    {
        if (ref)
            engine().JSStringRelease(ref);
    }
    JSStringRef ref = nullptr;
};

struct RuntimeScript {
    JSRetained source;
    JSRetained url;
};

// The runtime script as engine text, read and converted once per process and reused by every
// boot while the file keeps its size and modification time. Engine strings are immutable and
// may be shared between threads.
std::optional<RuntimeScript> loadRuntimeScript(const QString& path)
{
    struct Cached {
        QString path;
        qint64 size = -1;
        qint64 modifiedNs = -1;
        JSRetained source;
        JSRetained url;
    };
    static std::mutex mutex;
    // Never destroyed: the engine may be gone when static objects are.
    static Cached& cached = *new Cached;
    // The script is a quarter of a megabyte; a file many times that is not it, and would be
    // held whole, twice, as bytes and as engine text.
    constexpr qint64 kRuntimeScriptByteLimit = qint64(32) << 20;

    // Opened first and judged by what was opened: a FIFO or a bigger file put in its place
    // after a look at the name can then neither hold the boot nor be read past the limit.
    QFile file;
    if (!openRegularFile(file, path))
        return std::nullopt;
    struct stat opened {};
    if (::fstat(file.handle(), &opened) != 0)
        return std::nullopt;
    const qint64 size = opened.st_size;
    const qint64 modifiedNs = qint64(opened.st_mtim.tv_sec) * 1'000'000'000 + opened.st_mtim.tv_nsec;
    std::lock_guard lock(mutex);
    if (cached.path != path || cached.size != size || cached.modifiedNs != modifiedNs || !cached.source.ref) {
        if (size > kRuntimeScriptByteLimit) {
            qCWarning(lcRuntime, "The runtime script %s is larger than %lld bytes and was not loaded", qUtf8Printable(path),
                      static_cast<long long>(kRuntimeScriptByteLimit));
            return std::nullopt;
        }
        const QByteArray bytes = file.read(kRuntimeScriptByteLimit + 1);
        if (file.error() != QFileDevice::NoError || bytes.size() > kRuntimeScriptByteLimit)
            return std::nullopt;
        const QString script = QString::fromUtf8(bytes);
        JSText source(script);
        JSText url(QUrl::fromLocalFile(path).toString());
        cached.path = path;
        cached.size = size;
        cached.modifiedNs = modifiedNs;
        cached.source = JSRetained(source.ref);
        cached.url = JSRetained(url.ref);
    }
    return RuntimeScript{JSRetained(cached.source.ref), JSRetained(cached.url.ref)};
}

QString fromJSString(JSStringRef string)
{
    return QString(reinterpret_cast<const QChar*>(engine().JSStringGetCharactersPtr(string)),
                   qsizetype(engine().JSStringGetLength(string)));
}

// The text of a value, or nothing when turning it into text throws.
std::optional<QString> toText(JSContextRef ctx, JSValueRef value)
{
    JSValueRef exception = nullptr;
    JSStringRef string = engine().JSValueToStringCopy(ctx, value, &exception);
    if (!string || exception) {
        if (string)
            engine().JSStringRelease(string);
        return std::nullopt;
    }
    QString text = fromJSString(string);
    engine().JSStringRelease(string);
    return text;
}

JSValueRef makeString(JSContextRef ctx, const QString& text)
{
    JSText string(text);
    return engine().JSValueMakeString(ctx, string.ref);
}

QString exceptionText(JSContextRef ctx, JSValueRef exception)
{
    if (!exception)
        return QStringLiteral("unknown JavaScript error");
    QString message = toText(ctx, exception).value_or(QStringLiteral("JavaScript error"));
    if (engine().JSValueIsObject(ctx, exception)) {
        JSText stackName(QStringLiteral("stack"));
        JSValueRef stack = engine().JSObjectGetProperty(ctx, engine().JSValueToObject(ctx, exception, nullptr), stackName.ref, nullptr);
        if (stack && !engine().JSValueIsUndefined(ctx, stack)) {
            const auto stackText = toText(ctx, stack);
            if (stackText && !stackText->isEmpty() && *stackText != QLatin1String("undefined"))
                return message + u'\n' + *stackText;
        }
    }
    return message;
}

// The UTF-8 bytes of a value's text, straight from the engine (render trees are large).
QByteArray utf8Text(JSContextRef ctx, JSValueRef value)
{
    JSValueRef exception = nullptr;
    JSStringRef string = engine().JSValueToStringCopy(ctx, value, &exception);
    if (!string || exception) {
        if (string)
            engine().JSStringRelease(string);
        return {};
    }
    // The engine's own UTF-8 writer goes a character at a time; its UTF-16 and Qt's encoder, which
    // takes ASCII runs in blocks, cost a render tree less than half as much.
    const auto* characters = reinterpret_cast<const char16_t*>(engine().JSStringGetCharactersPtr(string));
    QByteArray bytes = characters ? QStringView(characters, qsizetype(engine().JSStringGetLength(string))).toUtf8() : QByteArray();
    engine().JSStringRelease(string);
    return bytes;
}

// Arguments for an entry point, made before the call. The collector finds engine values only on
// the native stack and in the engine's own heap, never in a vector on the C++ heap, so each value
// is protected from the moment it is made until the call has returned: unprotected, the making of
// a later argument (a bundle's source is megabytes) could free an earlier one, and the script
// read a session id that had become some other string.
class EntryArguments {
public:
    explicit EntryArguments(JSGlobalContextRef ctx)
        : m_context(engine().JSGlobalContextRetain(ctx))
    {
    }
    EntryArguments(JSGlobalContextRef ctx, std::initializer_list<QString> texts)
        : EntryArguments(ctx)
    {
        for (const auto& text : texts)
            add(makeString(m_context, text));
    }
    ~EntryArguments()
    {
        for (JSValueRef value : m_values)
            engine().JSValueUnprotect(m_context, value);
        engine().JSGlobalContextRelease(m_context);
    }
    EntryArguments(const EntryArguments&) = delete;
    EntryArguments& operator=(const EntryArguments&) = delete;

    EntryArguments& add(JSValueRef value)
    {
        engine().JSValueProtect(m_context, value);
        m_values.push_back(value);
        return *this;
    }
    size_t size() const { return m_values.size(); }
    const JSValueRef* data() const { return m_values.data(); }

private:
    JSGlobalContextRef m_context;
    std::vector<JSValueRef> m_values;
};

QString argumentText(JSContextRef ctx, size_t count, const JSValueRef arguments[], size_t index)
{
    if (index >= count)
        return {};
    return toText(ctx, arguments[index]).value_or(QString());
}

// How long the runtime's going away waits for its thread at a quit: the quit's one bound,
// which its other waits share.
constexpr std::chrono::seconds kQuitBound{2};
// How long the runtime's going away waits for a thread that runs no script: its teardown alone.
constexpr std::chrono::milliseconds kIdleTeardownBound{500};

} // namespace

struct ExtensionRuntime::Core : std::enable_shared_from_this<Core> {
    enum class Native { Log, Render, Failed, NavigationDepthChanged, Finished, FieldCommand, Invoke, InvokeSync, StartTimer, ClearTimer, Compile };
    struct NativeData {
        std::weak_ptr<Core> core;
        Native function;
    };

    // Fixed at creation.
    ExtensionRuntimeOptions options;
    std::unique_ptr<ExtensionSyncModules> nodeShims;
    QThread thread;
    QObject* queue = nullptr; // lives on `thread`
    // The thread starts with the first work queued for it: a program whose extensions run no
    // command never starts it, and a start does not pay for it before its first frame.
    std::once_flag threadStart;
    std::atomic<bool> threadStarted = false;

    // Guarded by `ownerMutex`: the runtime object on the main thread, cleared when it goes.
    std::mutex ownerMutex;
    ExtensionRuntime* owner = nullptr;

    // Queue only.
    JSContextGroupRef group = nullptr;
    JSGlobalContextRef context = nullptr;
    JSGlobalContextRef spare = nullptr;
    JSClassRef nativeClass = nullptr;
    std::map<QString, QTimer*> timers;
    std::map<QString, CancellationSource> hostTasks;
    quint64 generation = 1;
    std::vector<std::function<void()>> idleWaiters;
    // Set by the engine's time limit when it stops a script, read after the entry point it ran.
    bool stoppedByTimeLimit = false;
    // How deep the thread is in scripts now (an entry point calls back into the host, which may
    // run another); read by the runtime's going away on the main thread.
    std::atomic<int> scriptDepth = 0;
    struct InScript {
        explicit InScript(Core& core) : depth(core.scriptDepth) { ++depth; }
        ~InScript() { --depth; }
        std::atomic<int>& depth;
    };

    // A render posted to the main thread and not yet taken there, while nothing was posted after
    // it. A script that renders faster than the interface draws (a timer's every tick, a stream
    // that sets state per chunk) then replaces that render's tree instead of queueing another:
    // what the interface is behind on is one tree, never a backlog of stale ones growing in
    // memory, and everything else still arrives in the order the script reported it.
    struct PostedRender {
        QString session;
        RenderTree tree;
        bool taken = false;
    };
    std::mutex postedRenderMutex;
    std::shared_ptr<PostedRender> lastPostedRender; // guarded by `postedRenderMutex`

    ~Core()
    {
        if (context)
            engine().JSGlobalContextRelease(context);
        if (spare)
            engine().JSGlobalContextRelease(spare);
        if (group)
            engine().JSContextGroupRelease(group);
        if (nativeClass)
            engine().JSClassRelease(nativeClass);
    }

    void startThread()
    {
        std::call_once(threadStart, [this] {
            thread.start();
            threadStarted = true;
        });
    }

    template <typename Fn>
    void onQueue(Fn fn)
    {
        startThread();
        std::weak_ptr<Core> weak = weak_from_this();
        QMetaObject::invokeMethod(queue, [weak, fn = std::move(fn)]() mutable {
            if (auto core = weak.lock())
                fn(*core);
        }, Qt::QueuedConnection);
    }

    // Runs `fn` with the runtime on the main thread, unless the runtime is gone by then.
    template <typename Fn>
    void toMain(Fn fn)
    {
        {
            // Whatever is posted now comes after the last render: a later one may not overtake it.
            std::lock_guard lock(postedRenderMutex);
            lastPostedRender.reset();
        }
        post(std::move(fn));
    }

    template <typename Fn>
    void post(Fn fn)
    {
        std::weak_ptr<Core> weak = weak_from_this();
        QMetaObject::invokeMethod(QCoreApplication::instance(), [weak, fn = std::move(fn)]() mutable {
            auto core = weak.lock();
            if (!core)
                return;
            ExtensionRuntime* runtime = nullptr;
            {
                std::lock_guard lock(core->ownerMutex);
                runtime = core->owner;
            }
            if (runtime)
                fn(*runtime);
        }, Qt::QueuedConnection);
    }

    void report(std::function<void(ExtensionRuntimeDelegate&, ExtensionRuntime&)> fn)
    {
        toMain([fn = std::move(fn)](ExtensionRuntime& runtime) {
            if (runtime.m_delegate)
                fn(*runtime.m_delegate, runtime);
        });
    }

    void reportRender(const QString& session, RenderTree tree)
    {
        RenderTree superseded;
        {
            std::lock_guard lock(postedRenderMutex);
            if (lastPostedRender && !lastPostedRender->taken && lastPostedRender->session == session) {
                superseded = std::exchange(lastPostedRender->tree, std::move(tree));
                return;
            }
        }
        auto posted = std::make_shared<PostedRender>();
        posted->session = session;
        posted->tree = std::move(tree);
        {
            std::lock_guard lock(postedRenderMutex);
            lastPostedRender = posted;
        }
        std::weak_ptr<Core> weak = weak_from_this();
        post([weak, posted](ExtensionRuntime& runtime) {
            auto core = weak.lock();
            if (!core)
                return;
            RenderTree tree;
            {
                std::lock_guard lock(core->postedRenderMutex);
                posted->taken = true;
                tree = std::move(posted->tree);
            }
            if (runtime.m_delegate)
                runtime.m_delegate->didRender(runtime, posted->session, std::move(tree));
        });
    }

    void logError(const QString& message)
    {
        report([message](ExtensionRuntimeDelegate& d, ExtensionRuntime& r) { d.didLog(r, QStringLiteral("error"), message); });
    }

    JSObjectRef entryObject() const
    {
        if (!context)
            return nullptr;
        JSText name(QStringLiteral("__kestrova"));
        JSValueRef value = engine().JSObjectGetProperty(context, engine().JSContextGetGlobalObject(context), name.ref, nullptr);
        if (!value || !engine().JSValueIsObject(context, value))
            return nullptr;
        return engine().JSValueToObject(context, value, nullptr);
    }

    // Calls an entry point of the script; a missing one is skipped. Exceptions become log lines.
    std::optional<JSValueRef> callEntry(const QString& name, const EntryArguments& arguments)
    {
        JSObjectRef entries = entryObject();
        if (!entries)
            return std::nullopt;
        JSText property(name);
        JSValueRef function = engine().JSObjectGetProperty(context, entries, property.ref, nullptr);
        if (!function || !engine().JSValueIsObject(context, function))
            return std::nullopt;
        JSObjectRef callable = engine().JSValueToObject(context, function, nullptr);
        if (!engine().JSObjectIsFunction(context, callable))
            return std::nullopt;
        JSValueRef exception = nullptr;
        stoppedByTimeLimit = false;
        const InScript running(*this);
        JSValueRef result = engine().JSObjectCallAsFunction(context, callable, entries, arguments.size(), arguments.data(), &exception);
        if (exception) {
            logError(exceptionText(context, exception));
            return std::nullopt;
        }
        return result;
    }

    // A command whose script the time limit stopped cannot report its own failure: without this
    // the user saw nothing at all, and the session stayed open with no script behind it.
    void failIfStoppedByTimeLimit(const QString& session)
    {
        if (!std::exchange(stoppedByTimeLimit, false))
            return;
        const int seconds = int(std::max<qint64>(1, std::chrono::duration_cast<std::chrono::seconds>(options.scriptTimeLimit).count()));
        const QString message = QCoreApplication::translate(
            "Extensions", "The command ran for %n seconds without a pause and was stopped.", nullptr, seconds);
        report([session, message](ExtensionRuntimeDelegate& d, ExtensionRuntime& r) { d.didFail(r, session, message); });
    }

    std::optional<JSValueRef> callEntry(const QString& name, std::initializer_list<QString> texts)
    {
        return callEntry(name, EntryArguments(context, texts));
    }

    // A context with the runtime's script evaluated, not yet booted for any extension.
    std::expected<JSGlobalContextRef, RuntimeError> freshContext()
    {
        const auto script = loadRuntimeScript(options.scriptPath.isEmpty() ? defaultRuntimeScriptPath() : options.scriptPath);
        if (!script)
            return std::unexpected(RuntimeError{RuntimeErrorKind::RuntimeResourceMissing, {}});

        if (!group) {
            configureEngineOnce();
            group = engine().JSContextGroupCreate();
            engine().JSContextGroupSetExecutionTimeLimit(
                group, double(options.scriptTimeLimit.count()) / 1000.0,
                [](JSContextRef, void* core) {
                    static_cast<Core*>(core)->stoppedByTimeLimit = true;
                    return true;
                },
                this);
        }
        JSGlobalContextRef fresh = engine().JSGlobalContextCreateInGroup(group, nullptr);
        if (!fresh)
            return std::unexpected(RuntimeError{RuntimeErrorKind::BootFailed, QStringLiteral("no JSContext")});
        installGlobals(fresh);
        JSValueRef exception = nullptr;
        const InScript running(*this);
        engine().JSEvaluateScript(fresh, script->source.ref, nullptr, script->url.ref, 1, &exception);
        if (exception) {
            const QString text = exceptionText(fresh, exception);
            engine().JSGlobalContextRelease(fresh);
            return std::unexpected(RuntimeError{RuntimeErrorKind::BootFailed, text});
        }
        return fresh;
    }

    std::expected<void, RuntimeError> boot(const QString& configJson)
    {
        if (context)
            return {};
        JSGlobalContextRef fresh = std::exchange(spare, nullptr);
        if (!fresh) {
            auto made = freshContext();
            if (!made)
                return std::unexpected(made.error());
            fresh = *made;
        }
        context = fresh;
        callEntry(QStringLiteral("boot"), {configJson});
        return {};
    }

    // Made while nothing runs, so that the next launch skips evaluating the runtime's script.
    void prepareSpare()
    {
        if (spare || context)
            return;
        if (auto made = freshContext()) {
            // The script renders a throwaway list in it once (its entry "warmUp", which reports
            // nothing and leaves no timer behind): a fresh context otherwise runs a command's
            // first render in the interpreter, the larger part of a launch.
            context = *made;
            callEntry(QStringLiteral("warmUp"), EntryArguments(context));
            spare = std::exchange(context, nullptr);
        }
    }

    void releaseSpare()
    {
        if (spare)
            engine().JSGlobalContextRelease(std::exchange(spare, nullptr));
    }

    void installGlobals(JSGlobalContextRef ctx)
    {
        if (!nativeClass) {
            JSClassDefinition definition {}; // all empty, as kJSClassDefinitionEmpty
            definition.className = "KestrovaNativeFunction";
            definition.callAsFunction = &Core::callNative;
            definition.finalize = [](JSObjectRef object) { delete static_cast<NativeData*>(engine().JSObjectGetPrivate(object)); };
            nativeClass = engine().JSClassCreate(&definition);
        }
        auto make = [&](Native function) {
            return engine().JSObjectMake(ctx, nativeClass, new NativeData{weak_from_this(), function});
        };
        JSObjectRef host = engine().JSObjectMake(ctx, nullptr, nullptr);
        const std::pair<const char*, Native> functions[] = {
            {"log", Native::Log}, {"render", Native::Render}, {"failed", Native::Failed},
            {"navigationDepthChanged", Native::NavigationDepthChanged}, {"finished", Native::Finished},
            {"fieldCommand", Native::FieldCommand}, {"invoke", Native::Invoke}, {"invokeSync", Native::InvokeSync},
            {"startTimer", Native::StartTimer}, {"clearTimer", Native::ClearTimer},
        };
        for (const auto& [name, function] : functions) {
            JSText property(QString::fromLatin1(name));
            engine().JSObjectSetProperty(ctx, host, property.ref, make(function), kJSPropertyAttributeNone, nullptr);
        }
        JSObjectRef global = engine().JSContextGetGlobalObject(ctx);
        JSText hostName(QStringLiteral("__kestrovaHost"));
        engine().JSObjectSetProperty(ctx, global, hostName.ref, host, kJSPropertyAttributeNone, nullptr);
        JSText compileName(QStringLiteral("__kestrovaCompile"));
        engine().JSObjectSetProperty(ctx, global, compileName.ref, make(Native::Compile), kJSPropertyAttributeNone, nullptr);
    }

    static JSValueRef callNative(JSContextRef ctx, JSObjectRef function, JSObjectRef, size_t count,
                                 const JSValueRef arguments[], JSValueRef*)
    {
        auto* data = static_cast<NativeData*>(engine().JSObjectGetPrivate(function));
        auto core = data ? data->core.lock() : nullptr;
        if (!core) {
            if (data && data->function == Native::InvokeSync)
                return makeString(ctx, QStringLiteral(R"({"ok":false,"error":"runtime gone"})"));
            return engine().JSValueMakeUndefined(ctx);
        }
        auto text = [&](size_t index) { return argumentText(ctx, count, arguments, index); };
        switch (data->function) {
        case Native::Log: {
            const QString level = text(0), message = text(1);
            core->report([level, message](ExtensionRuntimeDelegate& d, ExtensionRuntime& r) { d.didLog(r, level, message); });
            break;
        }
        case Native::Render: {
            const QString session = text(0);
            auto tree = RenderTree::fromJson(count > 1 ? utf8Text(ctx, arguments[1]) : QByteArray());
            if (tree) {
                core->reportRender(session, std::move(*tree));
            } else {
                core->logError(QStringLiteral("Could not decode the render tree for ") + session + u'.');
            }
            break;
        }
        case Native::Failed: {
            const QString session = text(0), message = text(1);
            core->report([session, message](ExtensionRuntimeDelegate& d, ExtensionRuntime& r) { d.didFail(r, session, message); });
            break;
        }
        case Native::NavigationDepthChanged: {
            const QString session = text(0);
            bool ok = false;
            const QString depthText = text(1);
            static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
            int depth = decimal.match(depthText).hasMatch() ? depthText.toInt(&ok) : 0;
            if (!ok)
                depth = 1;
            core->report([session, depth](ExtensionRuntimeDelegate& d, ExtensionRuntime& r) { d.navigationDepthChanged(r, session, depth); });
            break;
        }
        case Native::Finished: {
            const QString session = text(0);
            core->report([session](ExtensionRuntimeDelegate& d, ExtensionRuntime& r) { d.didFinish(r, session); });
            break;
        }
        case Native::FieldCommand:
            break;
        case Native::Invoke:
            core->invoke(text(0), text(1), text(2), text(3));
            break;
        case Native::InvokeSync: {
            const QString answer = core->nodeShims
                ? core->nodeShims->call(text(0), text(1), text(2))
                : QStringLiteral(R"({"ok":false,"error":"Node modules are not available."})");
            return makeString(ctx, answer);
        }
        case Native::StartTimer: {
            const double delay = count > 1 ? engine().JSValueToNumber(ctx, arguments[1], nullptr) : 0;
            const bool repeats = count > 2 && engine().JSValueToBoolean(ctx, arguments[2]);
            core->startTimer(text(0), delay, repeats);
            break;
        }
        case Native::ClearTimer:
            core->clearTimer(text(0));
            break;
        case Native::Compile:
            if (JSValueRef compiled = core->compile(text(0), text(1)))
                return compiled;
            break;
        }
        return engine().JSValueMakeUndefined(ctx);
    }

    JSValueRef compile(const QString& source, const QString& fileName)
    {
        if (!context)
            return nullptr;
        const QString wrapped = QStringLiteral("(function (exports, require, module, __filename, __dirname) {\n")
            + source + QStringLiteral("\n})");
        JSText script(wrapped);
        JSText url(QUrl::fromLocalFile(fileName).toString());
        JSValueRef exception = nullptr;
        JSValueRef result = engine().JSEvaluateScript(context, script.ref, nullptr, url.ref, 1, &exception);
        if (exception) {
            logError(exceptionText(context, exception));
            return engine().JSValueMakeUndefined(context);
        }
        return result;
    }

    void invoke(const QString& callId, const QString& ns, const QString& method, const QString& argumentsJson)
    {
        auto arguments = RenderValue::list(argumentsJson.toUtf8());
        const quint64 noted = generation;
        CancellationSource source;
        if (auto it = hostTasks.find(callId); it != hostTasks.end())
            it->second.cancel();
        hostTasks[callId] = source;
        const CancellationToken token = source.token();
        std::weak_ptr<Core> weak = weak_from_this();
        toMain([weak, token, callId, ns, method, noted, arguments = std::move(arguments)](ExtensionRuntime& runtime) mutable {
            if (token.isCancelled())
                return;
            runtime.m_hostAPI.handle(ns, method, std::move(arguments), token,
                [weak, callId, noted, token](HostCallResult result) {
                    auto core = weak.lock();
                    if (!core || token.isCancelled())
                        return;
                    const bool ok = result.has_value();
                    const QString payload = ok ? extensionJSONString(*result) : result.error();
                    core->onQueue([callId, noted, ok, payload](Core& c) { c.settle(callId, noted, ok, payload); });
                });
        });
    }

    void settle(const QString& callId, quint64 noted, bool ok, const QString& payload)
    {
        if (noted != generation)
            return;
        hostTasks.erase(callId);
        if (context && entryObject()) {
            EntryArguments arguments(context);
            arguments.add(makeString(context, callId)).add(engine().JSValueMakeBoolean(context, ok)).add(makeString(context, payload));
            callEntry(QStringLiteral("settle"), arguments);
        }
        if (hostTasks.empty())
            releaseIdleWaiters();
    }

    void releaseIdleWaiters()
    {
        auto waiters = std::move(idleWaiters);
        idleWaiters.clear();
        for (auto& waiter : waiters)
            toMain([waiter = std::move(waiter)](ExtensionRuntime&) { waiter(); });
    }

    void startTimer(const QString& id, double delay, bool repeats)
    {
        const int interval = delay > 0 && delay < 2.0e9 ? int(delay) : (delay >= 2.0e9 ? 2000000000 : 0);
        auto* timer = new QTimer(queue);
        timer->setTimerType(Qt::PreciseTimer);
        timer->setSingleShot(!repeats);
        timer->setInterval(repeats ? std::max(interval, 1) : interval);
        std::weak_ptr<Core> weak = weak_from_this();
        QObject::connect(timer, &QTimer::timeout, queue, [weak, id, repeats, timer] {
            if (auto core = weak.lock())
                core->fireTimer(id, repeats, timer);
        });
        if (auto it = timers.find(id); it != timers.end())
            delete it->second;
        timers[id] = timer;
        timer->start();
    }

    void fireTimer(const QString& id, bool repeats, QTimer* timer)
    {
        if (!repeats) {
            if (auto it = timers.find(id); it != timers.end() && it->second == timer) {
                timers.erase(it);
                timer->deleteLater();
            }
        }
        if (context)
            callEntry(QStringLiteral("fireTimer"), {id});
    }

    void clearTimer(const QString& id)
    {
        if (auto it = timers.find(id); it != timers.end()) {
            delete it->second;
            timers.erase(it);
        }
    }

    void teardown()
    {
        for (auto& [id, timer] : timers)
            delete timer;
        timers.clear();
        for (auto& [id, source] : hostTasks)
            source.cancel();
        hostTasks.clear();
        ++generation;
        if (context) {
            engine().JSGlobalContextRelease(context);
            context = nullptr;
        }
        if (nodeShims)
            nodeShims->closeAllFiles();
        // Last: a waiter told the runtime is idle may look at its files straight away.
        releaseIdleWaiters();
    }
};

ExtensionRuntime::ExtensionRuntime(ExtensionHostAPI& hostAPI, std::unique_ptr<ExtensionSyncModules> nodeShims,
                                   ExtensionRuntimeOptions options, QObject* parent)
    : QObject(parent)
    , m_hostAPI(hostAPI)
    , m_core(std::make_shared<Core>())
{
    m_core->options = std::move(options);
    m_core->nodeShims = std::move(nodeShims);
    m_core->owner = this;
    m_core->thread.setObjectName(QStringLiteral("com.kestrova.extensions.js"));
    // JavaScriptCore wants a deep native stack for real bundles.
    m_core->thread.setStackSize(8 * 1024 * 1024);
    m_core->queue = new QObject;
    m_core->queue->moveToThread(&m_core->thread);
    QObject::connect(&m_core->thread, &QThread::finished, m_core->queue, &QObject::deleteLater);
}

ExtensionRuntime::~ExtensionRuntime()
{
    {
        std::lock_guard lock(m_core->ownerMutex);
        m_core->owner = nullptr;
    }
    interruptWaits();
    auto core = m_core;
    if (!core->threadStarted) {
        // Nothing ever ran: no context, timer or engine object was made.
        delete std::exchange(core->queue, nullptr);
        return;
    }
    // The context, timers and JavaScriptCore objects belong to the runtime's thread: they are
    // released there, and the thread ends after that.
    QMetaObject::invokeMethod(core->queue, [core] {
        core->teardown();
        core->releaseSpare();
        if (core->group) {
            engine().JSContextGroupRelease(core->group);
            core->group = nullptr;
        }
        QThread::currentThread()->quit();
    }, Qt::QueuedConnection);
    // A script still running ends at its time limit, and the thread soon after: the main thread
    // does not wait for that, its interface would freeze meanwhile (a runaway command closed from
    // the palette). Outside a quit the thread is let go then, and its core goes on the main
    // thread once it has ended; a thread with no script under way ends at once after the work
    // queued here, which is waited for a moment so that what the runtime held is released when
    // it has gone. A quit waits within its one bound, which its other waits share, and leaves a
    // script running past it to the process's end.
    if (!quitWaitsShareTheirSpan() && QCoreApplication::instance()) {
        if (core->scriptDepth.load() > 0 || !core->thread.wait(QDeadlineTimer(kIdleTeardownBound)))
            letGo(std::move(m_core));
        return;
    }
    const QDeadlineTimer deadline = quitWaitsShareTheirSpan() ? quitWaitDeadline(kQuitBound)
                                                              : QDeadlineTimer(core->options.scriptTimeLimit + std::chrono::seconds(2));
    if (!core->thread.wait(deadline)) {
        // A script stuck beyond its time limit or the quit's bound: the thread is abandoned with
        // its core rather than blocking the program.
        qCWarning(lcRuntime) << "extension runtime thread did not stop; abandoning it";
        countAsShortThread(*core);
        new std::shared_ptr<Core>(std::move(m_core));
    }
}

void ExtensionRuntime::countAsShortThread(Core& core)
{
    // Counted among the threads the quit cuts short until it ends: a quit that ends while it
    // runs ends the process there, without the exit handlers.
    async_detail::shortThreadStarting();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    const auto end = [ended] {
        if (!ended->exchange(true))
            async_detail::shortThreadEnded();
    };
    QObject::connect(&core.thread, &QThread::finished, end);
    if (core.thread.isFinished())
        end();
}

namespace {
// The cores of runtimes gone while their threads still ran, each kept under a number of its own
// until its thread has ended. Main thread only; never freed, as a thread may outlive the
// program's static objects.
std::vector<std::pair<quint64, std::shared_ptr<void>>>& coresLetGo()
{
    static auto* const cores = new std::vector<std::pair<quint64, std::shared_ptr<void>>>;
    return *cores;
}
} // namespace

void ExtensionRuntime::letGo(std::shared_ptr<Core> core)
{
    static quint64 lastNumber = 0;
    const quint64 number = ++lastNumber;
    countAsShortThread(*core);
    // Released by its number: a second call for a core already released finds nothing.
    const auto release = [number] {
        auto& cores = coresLetGo();
        const auto found = std::find_if(cores.begin(), cores.end(), [number](const auto& held) { return held.first == number; });
        if (found == cores.end())
            return;
        std::shared_ptr<void> held = std::move(found->second);
        cores.erase(found);
        // Told of its end from the thread itself, which returns right after.
        static_cast<Core*>(held.get())->thread.wait();
    };
    QObject::connect(&core->thread, &QThread::finished, QCoreApplication::instance(), release, Qt::QueuedConnection);
    const bool ended = core->thread.isFinished();
    coresLetGo().emplace_back(number, std::move(core));
    if (ended)
        release();
}

void ExtensionRuntime::boot(const ExtensionBootConfig& config, std::function<void(std::expected<void, RuntimeError>)> done)
{
    // Boots come from the main thread, whose run loop becomes the engine's main run loop.
    if (const auto why = engineUnavailable()) {
        const RuntimeError error {RuntimeErrorKind::BootFailed, *why};
        QMetaObject::invokeMethod(this, [error, done = std::move(done)] { if (done) done(std::unexpected(error)); },
                                  Qt::QueuedConnection);
        return;
    }
    initializeEngineMainRunLoopOnce();
    // The account's name is looked up here, on the runtime's thread.
    m_core->onQueue([config, done = std::move(done)](Core& core) mutable {
        auto result = core.boot(config.withAccountName().json());
        core.toMain([result, done = std::move(done)](ExtensionRuntime&) { if (done) done(result); });
    });
}

namespace {
template <typename Fn>
auto completing(ExtensionRuntime::Done done, Fn fn)
{
    return [done = std::move(done), fn = std::move(fn)](auto& core) mutable {
        fn(core);
        core.toMain([done = std::move(done)](ExtensionRuntime&) { if (done) done(); });
    };
}
} // namespace

void ExtensionRuntime::start(const QString& session, const QString& source, const QString& scriptPath,
                             ExtensionCommandMode mode, const QString& launchContextJson, Done done)
{
    const QString folder = QFileInfo(scriptPath).absolutePath();
    const QString modeText = commandModeText(mode);
    m_core->onQueue(completing(std::move(done), [=](Core& core) {
        if (core.context) {
            core.callEntry(QStringLiteral("start"), {session, source, scriptPath, folder, modeText, launchContextJson});
            core.failIfStoppedByTimeLimit(session);
        }
    }));
}

void ExtensionRuntime::bootAndStart(const ExtensionBootConfig& config, LaunchScript script, std::function<bool()> stillWanted,
                                    std::function<void(std::expected<LaunchResult, RuntimeError>)> done)
{
    if (const auto why = engineUnavailable()) {
        const RuntimeError error {RuntimeErrorKind::BootFailed, *why};
        QMetaObject::invokeMethod(this, [error, done = std::move(done)] { if (done) done(std::unexpected(error)); },
                                  Qt::QueuedConnection);
        return;
    }
    initializeEngineMainRunLoopOnce();
    const QString folder = QFileInfo(script.path).absolutePath();
    const QString modeText = commandModeText(script.mode);
    // The account's name is looked up on the runtime's thread, once the launch is still wanted.
    m_core->onQueue([config, folder, modeText, script = std::move(script), stillWanted = std::move(stillWanted),
                     done = std::move(done)](Core& core) mutable {
        auto finish = [&](std::expected<LaunchResult, RuntimeError> result) {
            core.toMain([result, done = std::move(done)](ExtensionRuntime&) { if (done) done(result); });
        };
        const auto wanted = [&] { return !stillWanted || stillWanted(); };
        if (!wanted())
            return finish(LaunchResult::givenUp);
        if (auto booted = core.boot(config.withAccountName().json()); !booted)
            return finish(std::unexpected(booted.error()));
        QString source;
        {
            // Never a pipe in a developer's folder waited on for a writer, nor more read than the
            // bound: a script still being written by a build can grow after its size was told.
            QFile file;
            if (openRegularFile(file, script.path) && file.size() <= script.maxBytes) {
                const QByteArray bytes = file.read(script.maxBytes + 1);
                if (bytes.size() <= script.maxBytes)
                    source = QString::fromUtf8(bytes);
            }
        }
        if (source.isEmpty())
            return finish(LaunchResult::scriptUnreadable);
        if (!wanted())
            return finish(LaunchResult::givenUp);
        core.callEntry(QStringLiteral("start"),
                       {script.session, source, script.path, folder, modeText, script.launchContextJson});
        core.failIfStoppedByTimeLimit(script.session);
        finish(LaunchResult::started);
    });
}

void ExtensionRuntime::dispatch(const QString& session, const QString& handlerId, const QString& argumentsJson,
                                bool fromMenuBar, Done done)
{
    m_core->onQueue(completing(std::move(done), [=](Core& core) {
        if (!core.context)
            return;
        EntryArguments arguments(core.context, {session, handlerId, argumentsJson});
        arguments.add(engine().JSValueMakeBoolean(core.context, fromMenuBar));
        core.callEntry(QStringLiteral("dispatch"), arguments);
        core.failIfStoppedByTimeLimit(session);
    }));
}

void ExtensionRuntime::runToastAction(const QString& token, Done done)
{
    m_core->onQueue(completing(std::move(done), [=](Core& core) {
        if (core.context)
            core.callEntry(QStringLiteral("runToastAction"), {token});
    }));
}

void ExtensionRuntime::popNavigation(const QString& session, std::function<void(bool)> done)
{
    m_core->onQueue([session, done = std::move(done)](Core& core) mutable {
        bool popped = false;
        if (core.context) {
            if (auto result = core.callEntry(QStringLiteral("popNavigation"), {session}))
                popped = toText(core.context, *result).value_or(QString()) == QLatin1String("1");
        }
        core.toMain([popped, done = std::move(done)](ExtensionRuntime&) { if (done) done(popped); });
    });
}

void ExtensionRuntime::stop(const QString& session, Done done)
{
    interruptWaits();
    m_core->onQueue(completing(std::move(done), [=](Core& core) {
        if (core.context)
            core.callEntry(QStringLiteral("stop"), {session});
    }));
    m_core->onQueue([](Core& core) {
        if (core.nodeShims)
            core.nodeShims->closeAllFiles();
    });
}

void ExtensionRuntime::interruptWaits()
{
    if (m_core->nodeShims)
        m_core->nodeShims->interrupt();
}

void ExtensionRuntime::reset()
{
    resetAnd(true);
}

void ExtensionRuntime::resetToGo()
{
    resetAnd(false);
}

void ExtensionRuntime::resetAnd(bool prepareNext)
{
    interruptWaits();
    QPointer<ExtensionRuntime> self(this);
    QMetaObject::invokeMethod(this, [self] {
        if (self)
            self->m_hostAPI.reset();
    }, Qt::QueuedConnection);
    m_core->onQueue([prepareNext](Core& core) {
        core.teardown();
        if (prepareNext)
            core.prepareSpare();
        else
            core.releaseSpare();
    });
}

void ExtensionRuntime::drainHostCalls(Done done)
{
    m_core->onQueue([done = std::move(done)](Core& core) mutable {
        if (core.hostTasks.empty()) {
            core.toMain([done = std::move(done)](ExtensionRuntime&) { if (done) done(); });
            return;
        }
        core.idleWaiters.push_back(std::move(done));
    });
}

bool ExtensionRuntime::isBooted() const
{
    bool booted = false;
    if (!m_core->threadStarted)
        return false;
    QMetaObject::invokeMethod(m_core->queue, [&] { booted = m_core->context != nullptr; }, Qt::BlockingQueuedConnection);
    return booted;
}

} // namespace kv::extensions
