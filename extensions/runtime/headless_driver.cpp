#include "extensions/runtime/headless_driver.h"

#include "extensions/runtime/boot_config.h"
#include "extensions/runtime/extension_fetcher.h"
#include "extensions/runtime/extension_node_shims.h"
#include "extensions/runtime/extension_storage.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QElapsedTimer>
#include <QTimer>
#include <QUuid>

namespace kv::extensions {

namespace {

// Calls renderNodeJson for a node, which calls back here for its props, so nesting of nodes,
// arrays and objects is followed to its full depth.
QJsonValue valueJson(const RenderValue& value)
{
    if (value.kind() == RenderValue::Kind::Node)
        return renderNodeJson(*value.nodePayload());
    if (value.kind() == RenderValue::Kind::Array) {
        QJsonArray array;
        for (const auto& element : value.arrayPayload())
            array.append(valueJson(element));
        return array;
    }
    if (value.kind() == RenderValue::Kind::Object) {
        QJsonObject object;
        for (const auto& [key, entry] : value.objectPayload())
            object.insert(key, valueJson(entry));
        return object;
    }
    return value.jsonObject();
}

// Searches depth first: the node itself, then nodes held directly as props, then children, so a
// match in a prop wins over one in a child. A node inside an array or object prop is not looked
// into. The result points into the tree and is valid only as long as that tree lives.
const RenderNode* findAction(const RenderNode& node, const QString& title)
{
    if ((node.type == QLatin1String("Action") || node.type == QLatin1String("MenuBarExtra.Item"))
        && node.string(QStringLiteral("title")) == title)
        return &node;
    for (const auto& [key, value] : node.props) {
        if (const RenderNode* inner = value.nodePayload())
            if (const RenderNode* found = findAction(*inner, title))
                return found;
    }
    for (const auto& child : node.children)
        if (const RenderNode* found = findAction(child, title))
            return found;
    return nullptr;
}

} // namespace

QJsonObject renderNodeJson(const RenderNode& node)
{
    // A text node is written with its type and text alone; id, props and children are left out.
    if (node.text)
        return {{QStringLiteral("type"), node.type}, {QStringLiteral("text"), *node.text}};
    QJsonObject props;
    for (const auto& [key, value] : node.props)
        props.insert(key, valueJson(value));
    QJsonArray children;
    for (const auto& child : node.children)
        children.append(renderNodeJson(child));
    // JSON numbers are doubles here, so ids are exact up to 2^53.
    return {{QStringLiteral("id"), double(node.id)}, {QStringLiteral("type"), node.type},
            {QStringLiteral("props"), props}, {QStringLiteral("children"), children}};
}

QJsonObject renderTreeJson(const RenderTree& tree)
{
    QJsonArray screens;
    for (const auto& screen : tree.screens)
        screens.append(renderNodeJson(screen));
    return {{QStringLiteral("children"), screens}};
}

namespace {

// A leaf value (or a small array or object of them) as QJsonDocument writes it.
void appendDriverLeafJson(QByteArray& out, const QJsonValue& value)
{
    // QJsonDocument takes only an array or object at the top, so the value is wrapped in an array
    // and the two brackets are cut off again: true becomes [true], and the four characters between
    // are appended.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    out.append(wrapped.constData() + 1, wrapped.size() - 2);
}

// A text as QJsonDocument writes it; plain ASCII, by far the most of a screen, without its help.
void appendDriverStringJson(QByteArray& out, const QString& text)
{
    // The whole text is checked before anything is appended, so the fallback starts with no
    // half-written string in the output. "Open" passes and is copied between quotes; a text with a
    // quote, a backslash, a control character or an accented letter goes to QJsonDocument for
    // escaping.
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() >= 0x7f || c == u'"' || c == u'\\')
            return appendDriverLeafJson(out, text);
    }
    out += '"';
    out += text.toLatin1();
    out += '"';
}

// Declared ahead because nodes and values write each other: a prop can hold a node, and a node has
// props.
void appendDriverNodeJson(QByteArray& out, const RenderNode& node);

void appendDriverValueJson(QByteArray& out, const RenderValue& value)
{
    switch (value.kind()) {
    case RenderValue::Kind::Node: appendDriverNodeJson(out, *value.nodePayload()); return;
    case RenderValue::Kind::Array: {
        out += '[';
        bool first = true;
        for (const auto& element : value.arrayPayload()) {
            // std::exchange returns the old value and stores false, so the first element gets no
            // comma and later ones do. An empty array stays [].
            if (!std::exchange(first, false))
                out += ',';
            appendDriverValueJson(out, element);
        }
        out += ']';
        return;
    }
    case RenderValue::Kind::Object: {
        out += '{';
        bool first = true;
        for (const auto& [key, entry] : value.objectPayload()) {
            if (!std::exchange(first, false))
                out += ',';
            appendDriverStringJson(out, key);
            out += ':';
            appendDriverValueJson(out, entry);
        }
        out += '}';
        return;
    }
    case RenderValue::Kind::String: appendDriverStringJson(out, value.text()); return;
    default: appendDriverLeafJson(out, value.jsonObject()); return;
    }
}

// Keys in the order QJsonObject keeps them (sorted), so the text is the one renderTreeJson prints.
void appendDriverNodeJson(QByteArray& out, const RenderNode& node)
{
    if (node.text) {
        out += "{\"text\":";
        appendDriverStringJson(out, *node.text);
        out += ",\"type\":";
        appendDriverStringJson(out, node.type);
        out += '}';
        return;
    }
    out += "{\"children\":[";
    bool first = true;
    for (const auto& child : node.children) {
        if (!std::exchange(first, false))
            out += ',';
        appendDriverNodeJson(out, child);
    }
    out += "],\"id\":";
    // Below 2^53 the integer's digits equal those of its double. From there on the id goes through
    // double to match renderNodeJson's rounding: 9007199254740993 becomes 9007199254740992 in
    // both.
    if (node.id < (std::int64_t(1) << 53))
        out += QByteArray::number(node.id);
    else
        appendDriverLeafJson(out, double(node.id));
    out += ",\"props\":{";
    first = true;
    for (const auto& [key, value] : node.props) {
        if (!std::exchange(first, false))
            out += ',';
        appendDriverStringJson(out, key);
        out += ':';
        appendDriverValueJson(out, value);
    }
    out += "},\"type\":";
    appendDriverStringJson(out, node.type);
    out += '}';
}

} // namespace

QByteArray renderTreeJsonText(const RenderTree& tree)
{
    QByteArray out = "{\"children\":[";
    bool first = true;
    for (const auto& screen : tree.screens) {
        if (!std::exchange(first, false))
            out += ',';
        appendDriverNodeJson(out, screen);
    }
    out += "]}";
    return out;
}

// Keeps the clipboard in memory, so a run leaves the desktop's own untouched. Copying a file also
// sets its path as the text, while pasting a file sets the file alone. An unset value reads as
// nullopt.
class HeadlessDriver::Clipboard final : public ExtensionClipboard {
public:
    void copyText(const QString& text, bool) override { m_text = text; }
    void copyFile(const QString& path, bool) override { m_file = path; m_text = path; }
    void pasteText(const QString& text) override { m_text = text; }
    void pasteFile(const QString& path) override { m_file = path; }
    void clear() override
    {
        m_text.reset();
        m_file.reset();
    }
    std::optional<QString> text() override { return m_text; }
    std::optional<QString> fileURL() override { return m_file; }

private:
    std::optional<QString> m_text, m_file;
};

// Members are set up in the order the header declares them: m_options comes first because the
// storage path reads it after the move, and the clipboard and fetcher exist before the bridge that
// is given them. No runtime exists until the first launch.
HeadlessDriver::HeadlessDriver(Options options, SecretStore& secrets, Scheduler& scheduler)
    : m_options(std::move(options))
    , m_clipboard(std::make_unique<Clipboard>())
    , m_storage(std::make_unique<ExtensionStorage>(m_options.dataDirectory + QStringLiteral("/extension-data"), secrets, scheduler))
    , m_fetcher(std::make_unique<ExtensionFetcher>())
    , m_bridge(std::make_unique<ExtensionHostBridge>(*m_clipboard, m_fetcher.get()))
{
    m_bridge->setContext(this);
}

HeadlessDriver::~HeadlessDriver()
{
    // The runtime refers to the bridge and has this object as delegate, so it goes first, while
    // both still exist. Only then is the bridge's context cleared.
    m_runtime.reset();
    m_bridge->setContext(nullptr);
}

ExtensionStorage& HeadlessDriver::storage()
{
    return *m_storage;
}

std::optional<QString> HeadlessDriver::activeExtensionName() const
{
    // The session id doubles as the sign of a running command: nullopt before the first launch and
    // after stop().
    return m_session.isEmpty() ? std::nullopt : std::optional<QString>(m_options.extensionName);
}

// Gives up at the first step that fails, with the reason in m_lastError: booting, reading the
// script or starting it. Toasts, HUDs, opened targets and logs are not cleared here, so they add
// up over several launches of one driver.
bool HeadlessDriver::launch(const QString& commandScript, ExtensionCommandMode mode, const QString& launchContextJson)
{
    // Even with keepRuntime the first launch has to create the runtime; later ones reset it.
    // Without the option the new runtime replaces the previous one.
    if (m_runtime && m_options.keepRuntime) {
        m_runtime->reset();
    } else {
        m_runtime = std::make_unique<ExtensionRuntime>(*m_bridge, std::make_unique<ExtensionNodeShims>(),
                                                       ExtensionRuntimeOptions{m_options.runtimeScript, m_options.scriptTimeLimit});
        m_runtime->setDelegate(this);
    }
    m_renderCount = 0;
    // Ends the life of a tree got from latest(), unless someone still holds it through
    // latestShared().
    m_latest.reset();
    m_failures.clear();
    m_finished = false;
    // Every answer the driver waits for lands in shared state, not on its stack: a runtime slower
    // than the wait (a command blocked in a program) still answers after the wait gave up.
    auto booted = std::make_shared<std::optional<std::expected<void, RuntimeError>>>();
    m_runtime->boot(ExtensionBootConfig::current(m_options.dataDirectory), [booted](auto result) { *booted = result; });
    // The wait is tested first, so the result is read only once it has arrived. An empty result
    // afterwards means the time ran out; a filled one carries the runtime's error.
    if (!waitFor([&] { return booted->has_value(); }, std::chrono::seconds(30)) || !**booted) {
        m_lastError = *booted ? (*booted)->error().description() : QStringLiteral("The runtime did not boot in time.");
        return false;
    }
    QFile file(commandScript);
    if (!file.open(QIODevice::ReadOnly)) {
        m_lastError = QStringLiteral("Could not read ") + commandScript;
        return false;
    }
    QString context = launchContextJson;
    // A context given by the caller is passed on unchanged; otherwise one is built from the
    // options and storage. The command is named after the script without its last suffix:
    // list.items.js gives list.items.
    if (context.isEmpty()) {
        ExtensionLaunchContext launch;
        launch.extensionName = m_options.extensionName;
        launch.extensionTitle = m_options.extensionName;
        launch.commandName = QFileInfo(commandScript).completeBaseName();
        launch.commandMode = mode;
        launch.supportPath = m_options.dataDirectory;
        launch.caches = m_storage->caches(m_options.extensionName);
        launch.formValues = m_storage->formValues(launch.commandName, m_options.extensionName);
        context = launch.json();
    }
    // Set before start(), because renders can arrive while the wait below runs the event loop and
    // are matched against it. A fresh id per launch also shuts out late reports of the command
    // before.
    m_session = QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto started = std::make_shared<bool>(false);
    m_runtime->start(m_session, QString::fromUtf8(file.readAll()), QFileInfo(commandScript).absoluteFilePath(), mode, context,
                     [started] { *started = true; });
    if (!waitFor([&] { return *started; }, std::chrono::seconds(30))) {
        m_lastError = QStringLiteral("The command did not start in time.");
        return false;
    }
    return true;
}

bool HeadlessDriver::waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    // Sleeps in the event loop until something arrives: reports of the runtime come as posted
    // events. The tick re-checks conditions that change without an event and ends the wait at
    // the deadline; spinning instead would take a core from the runtime's thread.
    QTimer tick;
    tick.start(std::chrono::milliseconds(5));
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // zero timeout. Delegate methods and other events run inside this loop, so the driver's state
    // can change during a wait.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

bool HeadlessDriver::waitForRenders(std::size_t count, std::chrono::milliseconds timeout)
{
    // A failure ends the wait early, and the count is then tested again: waiting for 2 renders,
    // one render followed by a failure returns false at once.
    return waitFor([&] { return m_renderCount >= count || !m_failures.empty(); }, timeout) && m_renderCount >= count;
}

bool HeadlessDriver::waitUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds cap)
{
    // The clock starts at the call, so a screen that settled long ago still takes the full quiet
    // time. With 400 ms of quiet, a render seen at 300 ms moves the earliest end to 700 ms.
    std::size_t seen = m_renderCount;
    QElapsedTimer sinceRender;
    sinceRender.start();
    const auto loading = [this] {
        // Without a tree or a root element nothing counts as loading, so a command that has not
        // rendered can also be reported as quiet.
        const RenderNode* view = m_latest ? m_latest->rootElement() : nullptr;
        return view && view->boolean(QStringLiteral("isLoading")).value_or(false);
    };
    return waitFor(
        [&] {
            // Failing and finishing return true as well; a caller tells them apart with failures()
            // and finished().
            if (!m_failures.empty() || m_finished)
                return true;
            if (m_renderCount != seen) {
                seen = m_renderCount;
                sinceRender.restart();
            }
            return !loading() && sinceRender.elapsed() >= quiet.count();
        },
        cap);
}

// False means there was no screen, no match or no onAction handler. True means the handler was
// dispatched, not that it completed in time.
bool HeadlessDriver::runAction(const QString& title)
{
    const RenderTree* tree = latest();
    const RenderNode* screen = tree ? tree->activeScreen() : nullptr;
    const RenderNode* action = screen ? findAction(*screen, title) : nullptr;
    // Fetched before any waiting: a render arriving during the wait can replace the tree, and
    // action points into it.
    const auto handler = action ? action->handler(QStringLiteral("onAction")) : std::nullopt;
    if (!handler)
        return false;
    if (action->type == QLatin1String("MenuBarExtra.Item")) {
        auto done = std::make_shared<bool>(false);
        m_runtime->dispatch(m_session, *handler, QStringLiteral("[]"), true, [done] { *done = true; });
        waitFor([&] { return *done; });
        return true;
    }
    dispatch(*handler);
    return true;
}

void HeadlessDriver::dispatch(const QString& handlerId, const QString& argumentsJson)
{
    // The flag is shared with the callback, which may run after the wait has given up and this
    // call has returned.
    auto done = std::make_shared<bool>(false);
    m_runtime->dispatch(m_session, handlerId, argumentsJson, false, [done] { *done = true; });
    waitFor([&] { return *done; });
}

// Does nothing before the first launch. The session id is kept until the stop has been waited for,
// so reports sent meanwhile are still recorded. The runtime is reset but not destroyed, so a
// launch with keepRuntime can use it again.
void HeadlessDriver::stop()
{
    if (!m_runtime)
        return;
    auto done = std::make_shared<bool>(false);
    m_runtime->stop(m_session, [done] { *done = true; });
    waitFor([&] { return *done; }, std::chrono::seconds(30));
    m_runtime->reset();
    m_session.clear();
    m_storage->flush();
}

void HeadlessDriver::didRender(ExtensionRuntime&, const QString& session, RenderTree tree)
{
    if (session == m_session) {
        // Puts a new tree in place rather than changing the old one, so holders of latestShared()
        // keep an unchanged screen.
        m_latest = std::make_shared<const RenderTree>(std::move(tree));
        ++m_renderCount;
    }
}

void HeadlessDriver::didFail(ExtensionRuntime&, const QString& session, const QString& message)
{
    if (session == m_session)
        m_failures.push_back(message);
}

void HeadlessDriver::didFinish(ExtensionRuntime&, const QString& session)
{
    if (session == m_session)
        m_finished = true;
}

void HeadlessDriver::didLog(ExtensionRuntime&, const QString& level, const QString& message)
{
    // Log lines come without a session id, so they are kept whichever command wrote them.
    m_logs.emplace_back(level, message);
}

qint64 HeadlessDriver::showToast(const ExtensionToast& toast)
{
    // Updates are appended to the same list by updateToast, so toasts() is a history of what was
    // shown, not the toasts now visible. Ids start at 1 and keep counting over launches.
    m_toasts.push_back(toast);
    return m_nextToast++;
}

void HeadlessDriver::querySystem(const QString& method, const std::vector<RenderValue>&, HostCallReply reply)
{
    // Looked up by method name alone; the arguments play no part. The reply is given before this
    // returns, either the prepared answer or an error naming the method.
    if (const auto it = m_options.desktopAnswers.find(method); it != m_options.desktopAnswers.end())
        return reply(std::optional<QJsonValue>(it->second));
    reply(std::unexpected(QStringLiteral("This desktop can't answer %1.").arg(method)));
}

std::expected<void, QString> HeadlessDriver::open(const QString& target, const std::optional<QString>&)
{
    // Records the target and reports success without opening anything; the second argument is
    // ignored.
    m_opened.push_back(target);
    return {};
}

} // namespace kv::extensions
