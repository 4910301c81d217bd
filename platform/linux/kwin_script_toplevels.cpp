#include "platform/linux/kwin_script_toplevels.h"

#include "platform/observable.h"
#include "platform/whole_save_file.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QVariantMap>
#include <QtDBus/QDBusMetaType>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <type_traits>
#include <utility>

namespace kv {

Q_LOGGING_CATEGORY(lcKWinWindows, "com.kestrova.kwin.windows")

namespace {

constexpr char kKWinService[] = "org.kde.KWin";
constexpr char kScriptingPath[] = "/Scripting";
constexpr char kScriptingInterface[] = "org.kde.kwin.Scripting";
constexpr char kReportInterface[] = "com.lornquist.kestrova.KWinWindows";
// The script that reports keeps one name, so a run that ended without unloading it (a crash)
// has its script replaced rather than doubled.
constexpr char kReporterName[] = "com.lornquist.kestrova.windows";

// A JavaScript string literal of `text`, whatever it holds.
QString scriptString(const QString& text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString reporterScript(const QString& service, const QString& path, const QString& messagePrefix)
{
    // Only what a task switcher shows: normal windows and dialogs, not the desktop, panels or
    // popups. Each change sends the whole list: a switcher's few dozen windows are a few kB. A
    // window the user drags or resizes is reported once it is let go, not at each step.
    return QStringLiteral(R"JS((function () {
    var service = %1, path = %2, iface = %3, messagePrefix = %4;
    // Our messages take no keyboard, as on other desktops: KWin gives a new window the keyboard
    // (and a message again when the window that had it closes), and the script hands it to the
    // window that had it last and is still there. Handed once KWin is done with the change (after
    // a round trip to the bus): from within it, the window given could be the one closing.
    // Messages stay above other windows and out of the task bar and the switchers.
    // Windows by KWin's id: the script's handles of one window need not be the same object.
    var recent = [];
    function idOf(c) { return String(c.internalId); }
    // Every kind of them maps under an app ID of its own beneath the program's: the messages,
    // the dictation panel.
    function isMessage(c) { return messagePrefix !== "" && String(c.desktopFileName || "").indexOf(messagePrefix) === 0; }
    function forget(c) {
        var i = recent.indexOf(idOf(c));
        if (i >= 0)
            recent.splice(i, 1);
    }
    function handBack(c) {
        var message = idOf(c);
        callDBus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", function () {
            var now = workspace.activeClient;
            if (!now || idOf(now) !== message)
                return;
            var present = workspace.clientList();
            for (var i = recent.length - 1; i >= 0; --i) {
                var back = null;
                for (var j = 0; j < present.length; ++j)
                    if (idOf(present[j]) === recent[i])
                        back = present[j];
                if (!back || back.deleted || back.minimized)
                    continue;
                // One that would not take it (on its way out) passes it on to the one before.
                workspace.activeClient = back;
                if (workspace.activeClient && idOf(workspace.activeClient) === recent[i])
                    return;
            }
        });
    }
    function keepMessage(c) {
        if (!isMessage(c))
            return;
        c.keepAbove = true;
        c.skipTaskbar = true;
        c.skipPager = true;
        c.skipSwitcher = true;
    }
    workspace.clientActivated.connect(function (c) {
        if (!c)
            return;
        if (isMessage(c)) {
            handBack(c);
            return;
        }
        forget(c);
        recent.push(idOf(c));
    });
    workspace.clientRemoved.connect(forget);
    if (workspace.activeClient && !isMessage(workspace.activeClient))
        recent.push(idOf(workspace.activeClient));
    function rect(r) { return {x: r.x, y: r.y, width: r.width, height: r.height}; }
    function described(c) {
        return {id: String(c.internalId), title: String(c.caption),
                app: String(c.desktopFileName || c.resourceClass || ""), pid: c.pid,
                active: c.active, minimized: c.minimized, fullScreen: c.fullScreen,
                transient: c.transient, frame: rect(c.frameGeometry), moveable: c.moveable,
                resizeable: c.resizeable, fullScreenable: c.fullScreenable,
                resourceName: String(c.resourceName || ""), resourceClass: String(c.resourceClass || ""),
                desktopFileName: String(c.desktopFileName || ""), stack: c.stackingOrder};
    }
    function reportScreens() {
        var screens = [];
        for (var i = 0; i < workspace.numScreens; ++i)
            screens.push({frame: rect(workspace.clientArea(KWin.ScreenArea, i, workspace.currentDesktop)),
                          area: rect(workspace.clientArea(KWin.MaximizeArea, i, workspace.currentDesktop))});
        callDBus(service, path, iface, "Screens",
                 JSON.stringify({screens: screens, desktop: workspace.currentDesktop, desktops: workspace.desktops}));
    }
    function report() {
        var list = workspace.clientList().filter(function (c) { return c.normalWindow || c.dialog; });
        callDBus(service, path, iface, "Update", JSON.stringify(list.map(described)));
    }
    function watch(c) {
        ["captionChanged", "minimizedChanged", "fullScreenChanged", "clientFinishUserMovedResized"].forEach(function (name) {
            if (c[name] && c[name].connect)
                c[name].connect(report);
        });
        if (c.frameGeometryChanged && c.frameGeometryChanged.connect)
            c.frameGeometryChanged.connect(function () { if (!c.move && !c.resize) report(); });
    }
    workspace.clientList().forEach(watch);
    workspace.clientList().forEach(keepMessage);
    // A panel that comes or goes changes the work area.
    workspace.clientAdded.connect(function (c) { keepMessage(c); watch(c); report(); reportScreens(); });
    workspace.clientRemoved.connect(function () { report(); reportScreens(); });
    workspace.clientActivated.connect(report);
    ["numberScreensChanged", "screenResized", "virtualScreenGeometryChanged", "currentDesktopChanged",
     "numberDesktopsChanged"].forEach(function (name) {
        if (workspace[name] && workspace[name].connect)
            workspace[name].connect(reportScreens);
    });
    report();
    reportScreens();
})();
)JS")
        .arg(scriptString(service), scriptString(path), scriptString(QString::fromLatin1(kReportInterface)), scriptString(messagePrefix));
}

QRect rectOf(const QJsonValue& value)
{
    const QJsonObject r = value.toObject();
    return QRect(qRound(r.value(QStringLiteral("x")).toDouble()), qRound(r.value(QStringLiteral("y")).toDouble()),
                 qRound(r.value(QStringLiteral("width")).toDouble()), qRound(r.value(QStringLiteral("height")).toDouble()));
}

// The X11 frames' namespace: a monitor on the same connector keeps its key whether Plasma runs
// on X11 or on Wayland.
QUuid displayNamespace()
{
    return QUuid(QStringLiteral("{5b3f6a52-8c1e-4d0a-9b7e-2f64c1d3a8e9}"));
}

std::atomic<int> s_instances{0};

} // namespace

std::vector<KWinWindowReport> parseKWinWindowReport(const QString& json)
{
    std::vector<KWinWindowReport> reports;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    if (!document.isArray())
        return reports;
    for (const QJsonValue& value : document.array()) {
        const QJsonObject window = value.toObject();
        const QString id = window.value(QStringLiteral("id")).toString();
        if (id.isEmpty())
            continue;
        KWinWindowReport report;
        report.internalID = id;
        report.toplevel.title = window.value(QStringLiteral("title")).toString();
        report.toplevel.appID = window.value(QStringLiteral("app")).toString();
        report.toplevel.activated = window.value(QStringLiteral("active")).toBool();
        report.toplevel.minimized = window.value(QStringLiteral("minimized")).toBool();
        report.toplevel.fullScreen = window.value(QStringLiteral("fullScreen")).toBool();
        report.toplevel.hasParent = window.value(QStringLiteral("transient")).toBool();
        report.pid = window.value(QStringLiteral("pid")).toInteger();
        report.toplevel.pid = report.pid;
        report.frame = rectOf(window.value(QStringLiteral("frame")));
        report.moveable = window.value(QStringLiteral("moveable")).toBool();
        report.resizeable = window.value(QStringLiteral("resizeable")).toBool();
        report.fullScreenable = window.value(QStringLiteral("fullScreenable")).toBool();
        report.resourceName = window.value(QStringLiteral("resourceName")).toString();
        report.resourceClass = window.value(QStringLiteral("resourceClass")).toString();
        report.desktopFileName = window.value(QStringLiteral("desktopFileName")).toString();
        report.stackingOrder = window.value(QStringLiteral("stack")).toInt();
        reports.push_back(std::move(report));
    }
    return reports;
}

std::optional<KWinScreensReport> parseKWinScreensReport(const QString& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    KWinScreensReport report;
    for (const QJsonValue& value : object.value(QStringLiteral("screens")).toArray()) {
        const QJsonObject screen = value.toObject();
        const QRect frame = rectOf(screen.value(QStringLiteral("frame")));
        if (!frame.isValid())
            continue;
        QRect area = rectOf(screen.value(QStringLiteral("area")));
        // A work area outside its screen is no work area of it.
        if (!area.isValid() || !frame.contains(area))
            area = frame;
        report.screens.push_back({frame, area});
    }
    // KWin counts its desktops from 1.
    const int desktop = object.value(QStringLiteral("desktop")).toInt();
    const int desktops = object.value(QStringLiteral("desktops")).toInt();
    if (desktops > 0) {
        report.desktopCount = desktops;
        if (desktop >= 1 && desktop <= desktops)
            report.currentDesktop = desktop - 1;
    }
    return report;
}

QUuid kwinDisplayIdentity(const QString& name)
{
    return QUuid::createUuidV5(displayNamespace(), name.toUtf8());
}

QString toolkitScreenNameOf(const QRect& frame, const std::vector<DesktopScreen>& screens)
{
    for (const DesktopScreen& screen : screens)
        if (screen.geometry == frame)
            return screen.displayKey;
    if (frame.width() <= 0 || frame.height() <= 0)
        return {};
    const DesktopScreen* nearest = nullptr;
    double nearestOffset = 0;
    for (const DesktopScreen& screen : screens) {
        const QRect& g = screen.geometry;
        if (g.width() <= 0 || g.height() <= 0)
            continue;
        const double factor = double(frame.width()) / g.width();
        const double offset = std::max({std::abs(g.x() * factor - frame.x()), std::abs(g.y() * factor - frame.y()),
                                        std::abs(g.height() * factor - frame.height())});
        // Each edge may be rounded a pixel apart at either size.
        if (offset <= 2 * factor + 1 && (!nearest || offset < nearestOffset)) {
            nearest = &screen;
            nearestOffset = offset;
        }
    }
    return nearest ? nearest->displayKey : QString();
}

namespace {

class KWinScriptToplevels final : public ForeignToplevels, public QDBusVirtualObject {
public:
    struct Window {
        Toplevel toplevel;
        bool own = false;
        QString internalID;
        QRect frame;
        bool moveable = false;
        bool resizeable = false;
        bool fullScreenable = false;
        QString resourceName;
        QString resourceClass;
        QString desktopFileName;
        int stackingOrder = 0;
    };

    KWinScriptToplevels(QDBusConnection bus, QString scriptFolder, QString ownAppID, QString kwinOwner)
        : m_bus(std::move(bus)), m_scriptFolder(std::move(scriptFolder)), m_ownAppID(std::move(ownAppID)),
          m_kwinOwner(std::move(kwinOwner)),
          m_path(QStringLiteral("/com/lornquist/kestrova/KWinWindows/%1").arg(++s_instances)),
          m_ownPid(QCoreApplication::applicationPid())
    {
        m_registered = m_bus.registerVirtualObject(m_path, this, QDBusConnection::SingleNode);
        if (!m_registered)
            qCWarning(lcKWinWindows).noquote() << "can't take reports of KWin's windows:" << m_bus.lastError().message();
        // A KWin started again (after a crash, or a replace) runs none of our scripts.
        m_watcher = new QDBusServiceWatcher(QString::fromLatin1(kKWinService), m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        QObject::connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
                         [this](const QString&, const QString&, const QString& owner) {
                             m_kwinOwner = owner;
                             m_listed = false;
                             m_reporterRetries = 0;
                             apply({});
                             m_screens = {};
                             if (!owner.isEmpty())
                                 startReporter();
                         });
        startReporter();
    }

    ~KWinScriptToplevels() override
    {
        if (m_registered)
            m_bus.unregisterObject(m_path);
        // Left loaded, the script would go on calling a name that is gone at every change of a
        // window: KWin keeps a script after the connection that loaded it closes. Nothing waits
        // for KWin's word (this ends with the program, whose quit must not hang on a KWin that
        // does): the call goes out ahead of the connection's close, and one lost all the same
        // (a crash) is replaced by the next start's script of the same name.
        if (!m_kwinOwner.isEmpty())
            m_bus.send(scriptingCall(QStringLiteral("unloadScript"), {QString::fromLatin1(kReporterName)}));
        QFile::remove(scriptPath(QString::fromLatin1(kReporterName)));
        // The same for the actions still under way, those whose load KWin has not answered
        // included: KWin runs a loaded script at the next start anyone asks for, which would
        // change a window long after the quit, and a script left under a name keeps the next
        // start's action of that name from loading. The unload follows the load on the one
        // connection, so KWin takes it after it.
        std::set<QString> actions(m_pendingActions.begin(), m_pendingActions.end());
        for (const auto& [id, write] : m_frameWrites)
            actions.insert(write.script);
        for (const auto& [id, change] : m_fullScreenChanges)
            actions.insert(change.script);
        actions.insert(m_desktopSwitch);
        actions.erase(QString());
        for (const QString& name : actions) {
            if (!m_kwinOwner.isEmpty())
                m_bus.send(scriptingCall(QStringLiteral("unloadScript"), {name}));
            QFile::remove(scriptPath(name));
        }
    }

    bool isRegistered() const { return m_registered; }
    bool isListed() const { return m_listed; }
    Subscription observeListed(std::function<void()> callback) { return m_listedObservers.add(std::move(callback)); }

    std::vector<Toplevel> toplevels() const override
    {
        std::vector<Toplevel> list;
        for (const auto& [id, window] : m_windows)
            if (!window.own)
                list.push_back(window.toplevel);
        return list;
    }

    // The list comes as KWin changes it; there is nothing to read ahead of it.
    void refresh() override {}

    bool activate(quintptr id) override { return act(id, QStringLiteral("workspace.activeClient = c;")); }
    bool minimize(quintptr id) override { return act(id, QStringLiteral("c.minimized = true;")); }
    bool close(quintptr id) override { return act(id, QStringLiteral("c.closeWindow();")); }

    // KWin places a Wayland program's window where it likes and leaves it there as it grows:
    // the palette asks to be put back where it keeps its footer on the output. The window in
    // front is taken as KWin has it now, and only when it is ours.
    bool placeOwnActive(const QRect& frame, const QRect& area) override
    {
        if (m_kwinOwner.isEmpty() || !frame.isValid() || area.width() <= 0)
            return false;
        place(QStringLiteral("var a = workspace.activeClient; if (a && a.pid === %1) { %2 }").arg(m_ownPid), frame, area);
        return true;
    }

    // Runs `statementOverA`, which binds `a` to each window to move and holds %2 where the move
    // goes. Qt's coordinates are KWin's divided by QT_SCALE_FACTOR: the frame is taken relative
    // to the toolkit's screen holding it (`area`) and scaled to the output KWin shows `a` on.
    void place(const QString& statementOverA, const QRect& frame, const QRect& area)
    {
        const QString name = QStringLiteral("com.lornquist.kestrova.action-%1").arg(++m_actions);
        const QString move = QStringLiteral("var s = workspace.clientArea(KWin.FullScreenArea, a); var f = s.width / %1; "
                                            "a.frameGeometry = {x: Math.round(s.x + %2 * f), y: Math.round(s.y + %3 * f), "
                                            "width: a.width, height: a.height};")
                                 .arg(area.width())
                                 .arg(frame.x() - area.x())
                                 .arg(frame.y() - area.y());
        m_pendingActions.push_back(name);
        run(name, actionScript(QString(statementOverA).replace(QLatin1String("%2"), move), name), [this, name](bool ok) {
            if (!ok)
                finished(name);
        });
    }

    // KWin centres a new window: our windows that take no keyboard (the messages, the dictation
    // panel) are put where the program places them, on the output that holds them, as
    // `placeOwnActive` puts the palette, each kind by its own app ID. One asked for before KWin
    // has it (it maps a moment after the toolkit shows it) is put there once KWin reports it.
    bool placeOwnUnfocused(const QString& appID, const QRect& frame, const QRect& area) override
    {
        if (m_kwinOwner.isEmpty() || m_ownAppID.isEmpty() || !appID.startsWith(m_ownAppID + QLatin1Char('.')) || !frame.isValid() ||
            area.width() <= 0)
            return false;
        m_unfocusedFrames[appID] = {frame, area};
        m_placedUnfocused.erase(appID);
        moveOwnUnfocused(appID);
        return true;
    }

    void moveOwnUnfocused(const QString& appID)
    {
        const auto it = m_unfocusedFrames.find(appID);
        if (it == m_unfocusedFrames.end() || m_kwinOwner.isEmpty())
            return;
        const auto& [frame, area] = it->second;
        place(QStringLiteral("workspace.clientList().forEach(function (a) { "
                             "if (a.pid !== %1 || String(a.desktopFileName || '') !== %3) return; %2 });")
                  .arg(m_ownPid)
                  .replace(QLatin1String("%3"), scriptString(appID)),
              frame, area);
    }

    // Another program's window as last reported; none for ours or one that is gone.
    const Window* window(quintptr id) const
    {
        const auto it = m_windows.find(id);
        return it == m_windows.end() || it->second.own ? nullptr : &it->second;
    }

    std::vector<const Window*> windows() const
    {
        std::vector<const Window*> list;
        for (const auto& [id, window] : m_windows)
            if (!window.own)
                list.push_back(&window);
        return list;
    }

    const KWinScreensReport& screens() const { return m_screens; }

    // KWin applies a frame as the program takes it, after the script has run: the frame is read
    // back from KWin until it is the one asked for or the time is up.
    std::optional<QRect> setFrame(quintptr id, const QRect& frame, std::chrono::milliseconds timeout)
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        const Window* w = window(id);
        if (!w)
            return std::nullopt;
        const QString internal = w->internalID;
        if (!actNow(id, frameStatement(frame), remaining(until)))
            return std::nullopt;
        std::optional<QRect> landed = w->frame;
        for (;;) {
            const auto read = readFrame(internal, remaining(until));
            if (!read.has_value())
                break; // KWin did not answer in time: the last frame known stands
            if (!*read)
                return std::nullopt; // gone
            landed = **read;
            if (*landed == frame || std::chrono::steady_clock::now() >= until)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (const auto it = m_windows.find(id); it != m_windows.end() && landed)
            it->second.frame = *landed;
        return landed;
    }

    // The same without holding the main thread: KWin's word on the script and each read-back
    // come to an asynchronous call, the next read after a short timer. One write per window at a
    // time: a newer one answers the older at once with the frame last reported.
    void setFrameLater(quintptr id, const QRect& frame, std::chrono::milliseconds timeout,
                       std::function<void(std::optional<QRect>)> done)
    {
        if (const auto earlier = m_frameWrites.find(id); earlier != m_frameWrites.end()) {
            // KWin runs the scripts loaded by one start in an order of its own: the older one,
            // not run yet, must not land after this one. Unloaded before this one is loaded, it
            // never runs; one that ran already is taken over by this one.
            withdraw(earlier->second.script);
            const Window* now = window(id);
            finishFrameWrite(id, now ? std::optional(now->frame) : std::nullopt);
        }
        const Window* w = window(id);
        if (!w || m_kwinOwner.isEmpty()) {
            answerLater(std::move(done), std::nullopt);
            return;
        }
        const QString name = QStringLiteral("com.lornquist.kestrova.action-%1").arg(++m_actions);
        if (!writeScript(name, actionScript(frameStatement(frame), name, w->internalID))) {
            qCWarning(lcKWinWindows) << "can't write a script for KWin in the runtime folder";
            answerLater(std::move(done), std::nullopt);
            return;
        }
        const std::uint64_t serial = ++m_frameWriteSerial;
        FrameWrite& write = m_frameWrites[id];
        write.serial = serial;
        write.script = name;
        write.internalID = w->internalID;
        write.target = frame;
        write.until = std::chrono::steady_clock::now() + timeout;
        write.landed = w->frame;
        write.done = std::move(done);
        callAsync(scriptingCall(QStringLiteral("loadScript"), {scriptPath(name), name}), remaining(write.until),
                  [this, id, serial, name](const QDBusMessage& loaded) {
                      if (!currentFrameWrite(id, serial)) {
                          withdraw(name); // a newer write took over
                          return;
                      }
                      if (!scriptTaken(name, loaded)) {
                          finishFrameWrite(id, std::nullopt);
                          return;
                      }
                      m_pendingActions.push_back(name);
                      m_bus.call(scriptingCall(QStringLiteral("start"), {}), QDBus::NoBlock);
                      readFrameBack(id, serial);
                  });
    }

    // Holds the caller until KWin confirms: tests use it; the program asks through
    // setFullScreenLater.
    WindowFrames::FullScreenRequest setFullScreen(quintptr id, bool on)
    {
        const Window* w = window(id);
        if (!w || (on && !w->fullScreenable && !w->toplevel.fullScreen))
            return WindowFrames::FullScreenRequest::unsupported;
        if (w->toplevel.fullScreen == on)
            return WindowFrames::FullScreenRequest::requested;
        const QString internal = w->internalID;
        const auto until = std::chrono::steady_clock::now() + kFullScreenConfirmation;
        if (!actNow(id, fullScreenStatement(on), kRequestTimeout))
            return WindowFrames::FullScreenRequest::requestedWithError;
        // Confirmed once KWin has the window in its new state; one that has not within the time
        // may still get there, which the caller watches for in the reports.
        for (;;) {
            const auto info = readInfo(internal, remaining(until));
            if (info && !info->isEmpty() && info->value(QStringLiteral("fullscreen")).toBool() == on) {
                if (const auto it = m_windows.find(id); it != m_windows.end())
                    it->second.toplevel.fullScreen = on;
                return WindowFrames::FullScreenRequest::requested;
            }
            if (!info || info->isEmpty() || std::chrono::steady_clock::now() >= until)
                return WindowFrames::FullScreenRequest::requestedWithError;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // The same without holding the main thread: KWin's word on the script and each read of the
    // window's state come to asynchronous calls, the next read after a short timer. One request
    // per window at a time: a newer one takes the older's script back (it never runs when KWin
    // has not run it yet) and answers the older at once as unconfirmed.
    void setFullScreenLater(quintptr id, bool on, std::function<void(WindowFrames::FullScreenRequest)> done)
    {
        using Request = WindowFrames::FullScreenRequest;
        if (const auto earlier = m_fullScreenChanges.find(id); earlier != m_fullScreenChanges.end()) {
            withdraw(earlier->second.script);
            finishFullScreenChange(id, Request::requestedWithError);
        }
        const Window* w = window(id);
        if (!w || (on && !w->fullScreenable && !w->toplevel.fullScreen)) {
            answerLater(std::move(done), Request::unsupported);
            return;
        }
        // Asked even when the window seems to be in that state already: the state known may be
        // one an earlier request, taken by KWin but not confirmed in time, is still changing.
        const QString name = QStringLiteral("com.lornquist.kestrova.action-%1").arg(++m_actions);
        if (m_kwinOwner.isEmpty() || !writeScript(name, actionScript(fullScreenStatement(on), name, w->internalID))) {
            if (!m_kwinOwner.isEmpty())
                qCWarning(lcKWinWindows) << "can't write a script for KWin in the runtime folder";
            answerLater(std::move(done), Request::requestedWithError);
            return;
        }
        const std::uint64_t serial = ++m_fullScreenSerial;
        FullScreenChange& change = m_fullScreenChanges[id];
        change.serial = serial;
        change.script = name;
        change.internalID = w->internalID;
        change.on = on;
        change.until = std::chrono::steady_clock::now() + kFullScreenConfirmation;
        change.done = std::move(done);
        callAsync(scriptingCall(QStringLiteral("loadScript"), {scriptPath(name), name}), kRequestTimeout,
                  [this, id, serial, name](const QDBusMessage& loaded) {
                      if (!currentFullScreenChange(id, serial)) {
                          withdraw(name); // a newer request took over
                          return;
                      }
                      if (!scriptTaken(name, loaded)) {
                          finishFullScreenChange(id, WindowFrames::FullScreenRequest::requestedWithError);
                          return;
                      }
                      m_pendingActions.push_back(name);
                      m_bus.call(scriptingCall(QStringLiteral("start"), {}), QDBus::NoBlock);
                      // The time to confirm runs from here: a KWin slow to take the script has
                      // not yet had a moment to run it.
                      currentFullScreenChange(id, serial)->until = std::chrono::steady_clock::now() + kFullScreenConfirmation;
                      confirmFullScreen(id, serial);
                  });
    }

    // `done` hears whether KWin took the script; the desktop changes when the script runs,
    // which the report then says. KWin runs the scripts started close together in an order of
    // its own: an older switch it has not run yet is taken back (unloaded before the newer one
    // is loaded, it never runs), so the desktop ends as asked last.
    void switchToDesktop(int index, std::function<void(bool)> done)
    {
        if (!m_desktopSwitch.isEmpty())
            withdraw(std::exchange(m_desktopSwitch, QString()));
        if (!m_screens.desktopCount || index < 0 || index >= *m_screens.desktopCount || m_kwinOwner.isEmpty()) {
            answerLater(std::move(done), false);
            return;
        }
        const QString name = QStringLiteral("com.lornquist.kestrova.action-%1").arg(++m_actions);
        if (!writeScript(name, actionScript(QStringLiteral("workspace.currentDesktop = %1;").arg(index + 1), name))) {
            qCWarning(lcKWinWindows) << "can't write a script for KWin in the runtime folder";
            answerLater(std::move(done), false);
            return;
        }
        m_desktopSwitch = name;
        callAsync(scriptingCall(QStringLiteral("loadScript"), {scriptPath(name), name}), kRequestTimeout,
                  [this, name, done = std::move(done)](const QDBusMessage& loaded) mutable {
                      const bool taken = scriptTaken(name, loaded);
                      if (taken && m_desktopSwitch == name) {
                          m_pendingActions.push_back(name);
                          m_bus.call(scriptingCall(QStringLiteral("start"), {}), QDBus::NoBlock);
                      } else if (taken) {
                          withdraw(name); // a newer switch took over
                      } else if (m_desktopSwitch == name) {
                          m_desktopSwitch.clear();
                      }
                      answerLater(std::move(done), taken);
                  });
    }

    QString introspect(const QString&) const override
    {
        return QStringLiteral("<interface name=\"%1\">"
                              "<method name=\"Update\"><arg name=\"windows\" type=\"s\" direction=\"in\"/></method>"
                              "<method name=\"Screens\"><arg name=\"screens\" type=\"s\" direction=\"in\"/></method>"
                              "<method name=\"Done\"><arg name=\"script\" type=\"s\" direction=\"in\"/></method>"
                              "</interface>")
            .arg(QString::fromLatin1(kReportInterface));
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.type() != QDBusMessage::MethodCallMessage || message.interface() != QLatin1StringView(kReportInterface))
            return false;
        // Only KWin's word goes: anyone else on the bus could otherwise make up windows.
        if (m_kwinOwner.isEmpty() || message.service() != m_kwinOwner) {
            connection.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("Only KWin reports its windows.")));
            return true;
        }
        const QString argument = message.arguments().value(0).toString();
        bool listedNow = false;
        if (message.member() == QLatin1StringView("Update")) {
            listedNow = !std::exchange(m_listed, true);
            apply(parseKWinWindowReport(argument));
        } else if (message.member() == QLatin1StringView("Screens")) {
            if (auto screens = parseKWinScreensReport(argument))
                m_screens = std::move(*screens);
        } else if (message.member() == QLatin1StringView("Done")) {
            finished(argument);
        } else {
            return false;
        }
        connection.send(message.createReply());
        if (listedNow) {
            qCInfo(lcKWinWindows) << "KWin listed its windows";
            m_listedObservers.notify();
        }
        return true;
    }

private:
    // How long a request that waits for KWin's word waits when its caller sets no time.
    static constexpr std::chrono::milliseconds kRequestTimeout{2000};
    // As long as the X11 frames wait for a window manager's word on full screen.
    static constexpr std::chrono::milliseconds kFullScreenConfirmation{500};
    // The reporter is loaded again after 5, 10, 20, 40 and 80 seconds without a report.
    static constexpr std::chrono::milliseconds kFirstReporterRetry{5000};
    static constexpr int kReporterRetries = 5;

    static std::chrono::milliseconds remaining(std::chrono::steady_clock::time_point until)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        return std::max(left, std::chrono::milliseconds(1));
    }

    QString scriptPath(const QString& name) const { return m_scriptFolder + QLatin1Char('/') + name + QStringLiteral(".js"); }

    // A maximised or full-screen window keeps its frame whatever is asked.
    static QString fullScreenStatement(bool on)
    {
        return on ? QStringLiteral("c.fullScreen = true;") : QStringLiteral("c.fullScreen = false;");
    }

    static QString frameStatement(const QRect& frame)
    {
        return QStringLiteral("if (c.fullScreen) c.fullScreen = false; c.setMaximize(false, false); "
                              "c.frameGeometry = {x: %1, y: %2, width: %3, height: %4};")
            .arg(frame.x())
            .arg(frame.y())
            .arg(std::max(1, frame.width()))
            .arg(std::max(1, frame.height()));
    }

    struct FrameWrite {
        std::uint64_t serial = 0;
        QString script; // the action script that asks for the frame
        QString internalID;
        QRect target;
        std::chrono::steady_clock::time_point until;
        std::optional<QRect> landed; // the last frame known
        std::function<void(std::optional<QRect>)> done;
    };

    struct FullScreenChange {
        std::uint64_t serial = 0;
        QString script;
        QString internalID;
        bool on = false;
        std::chrono::steady_clock::time_point until;
        std::function<void(WindowFrames::FullScreenRequest)> done;
    };

    // Whether KWin took the script `name` by the answer `loaded` to its load; one it did not
    // take is unloaded all the same, as in runNow.
    bool scriptTaken(const QString& name, const QDBusMessage& loaded)
    {
        if (loaded.type() == QDBusMessage::ReplyMessage && loaded.arguments().value(0).toInt() >= 0)
            return true;
        qCWarning(lcKWinWindows).noquote() << "KWin didn't load our script:" << loaded.errorMessage();
        call(QStringLiteral("unloadScript"), {name}, {});
        QFile::remove(scriptPath(name));
        return false;
    }

    FullScreenChange* currentFullScreenChange(quintptr id, std::uint64_t serial)
    {
        const auto it = m_fullScreenChanges.find(id);
        return it == m_fullScreenChanges.end() || it->second.serial != serial ? nullptr : &it->second;
    }

    // Confirmed once KWin has the window in its new state; one that has not within the time may
    // still get there, which the caller watches for in the reports.
    void confirmFullScreen(quintptr id, std::uint64_t serial)
    {
        FullScreenChange* change = currentFullScreenChange(id, serial);
        if (!change)
            return;
        readInfoLater(change->internalID, remaining(change->until), [this, id, serial](const std::optional<QVariantMap>& read) {
            FullScreenChange* current = currentFullScreenChange(id, serial);
            if (!current)
                return;
            const QVariantMap info = read.value_or(QVariantMap());
            if (!info.isEmpty() && info.value(QStringLiteral("fullscreen")).toBool() == current->on) {
                if (const auto it = m_windows.find(id); it != m_windows.end())
                    it->second.toplevel.fullScreen = current->on;
                finishFullScreenChange(id, WindowFrames::FullScreenRequest::requested);
                return;
            }
            if (info.isEmpty() || std::chrono::steady_clock::now() >= current->until) {
                finishFullScreenChange(id, WindowFrames::FullScreenRequest::requestedWithError);
                return;
            }
            QTimer::singleShot(std::chrono::milliseconds(5), this, [this, id, serial] { confirmFullScreen(id, serial); });
        });
    }

    void finishFullScreenChange(quintptr id, WindowFrames::FullScreenRequest result)
    {
        const auto it = m_fullScreenChanges.find(id);
        if (it == m_fullScreenChanges.end())
            return;
        auto done = std::move(it->second.done);
        m_fullScreenChanges.erase(it);
        answerLater(std::move(done), result);
    }

    // Takes an action script back from KWin, whether or not it has run.
    void withdraw(const QString& name)
    {
        if (std::ranges::find(m_pendingActions, name) != m_pendingActions.end()) {
            finished(name);
            return;
        }
        call(QStringLiteral("unloadScript"), {name}, {});
        QFile::remove(scriptPath(name));
    }

    // The write of `id` that `serial` started, when it is still under way.
    FrameWrite* currentFrameWrite(quintptr id, std::uint64_t serial)
    {
        const auto it = m_frameWrites.find(id);
        return it == m_frameWrites.end() || it->second.serial != serial ? nullptr : &it->second;
    }

    // Reads the window's frame from KWin, again after a moment until it is the one asked for,
    // the window is gone, KWin is quiet or the time is up.
    void readFrameBack(quintptr id, std::uint64_t serial)
    {
        FrameWrite* write = currentFrameWrite(id, serial);
        if (!write)
            return;
        readInfoLater(write->internalID, remaining(write->until), [this, id, serial](const std::optional<QVariantMap>& read) {
            FrameWrite* current = currentFrameWrite(id, serial); // answered or replaced meanwhile: none
            if (!current)
                return;
            if (!read) {
                finishFrameWrite(id, current->landed); // KWin did not answer in time: the last frame known stands
                return;
            }
            const QVariantMap& info = *read;
            if (info.isEmpty()) {
                finishFrameWrite(id, std::nullopt); // gone
                return;
            }
            current->landed = QRect(qRound(info.value(QStringLiteral("x")).toDouble()), qRound(info.value(QStringLiteral("y")).toDouble()),
                                  qRound(info.value(QStringLiteral("width")).toDouble()),
                                  qRound(info.value(QStringLiteral("height")).toDouble()));
            if (*current->landed == current->target || std::chrono::steady_clock::now() >= current->until) {
                finishFrameWrite(id, current->landed);
                return;
            }
            QTimer::singleShot(std::chrono::milliseconds(5), this, [this, id, serial] { readFrameBack(id, serial); });
        });
    }

    void finishFrameWrite(quintptr id, std::optional<QRect> landed)
    {
        const auto it = m_frameWrites.find(id);
        if (it == m_frameWrites.end())
            return;
        auto done = std::move(it->second.done);
        m_frameWrites.erase(it);
        if (const auto known = m_windows.find(id); known != m_windows.end() && landed)
            known->second.frame = *landed;
        answerLater(std::move(done), landed);
    }

    // Answered on a turn of its own: the caller may ask again from there.
    template <typename Answer>
    void answerLater(std::function<void(Answer)> done, std::type_identity_t<Answer> answer)
    {
        if (!done)
            return;
        QMetaObject::invokeMethod(this, [done = std::move(done), answer] { done(answer); }, Qt::QueuedConnection);
    }

    void callAsync(const QDBusMessage& message, std::chrono::milliseconds timeout, std::function<void(const QDBusMessage&)> answer)
    {
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, int(timeout.count())), this);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [answer = std::move(answer)](QDBusPendingCallWatcher* done) {
            done->deleteLater();
            answer(done->reply());
        });
    }

    // Writes the script where KWin reads it (private: our user's KWin is the only reader).
    bool writeScript(const QString& name, const QString& text) const
    {
        if (!QDir().mkpath(m_scriptFolder))
            return false;
        QFile::setPermissions(m_scriptFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        WholeSaveFile file(scriptPath(name));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(text.toUtf8());
        return file.commit();
    }

    QDBusMessage scriptingCall(const QString& method, const QVariantList& arguments) const
    {
        QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(kKWinService), QString::fromLatin1(kScriptingPath),
                                                              QString::fromLatin1(kScriptingInterface), method);
        message.setArguments(arguments);
        message.setAutoStartService(false);
        return message;
    }

    void call(const QString& method, const QVariantList& arguments, std::function<void(const QDBusMessage&)> answer)
    {
        const QDBusMessage message = scriptingCall(method, arguments);
        if (!answer) {
            m_bus.call(message, QDBus::NoBlock);
            return;
        }
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, 10000), this);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [answer = std::move(answer)](QDBusPendingCallWatcher* done) {
            done->deleteLater();
            answer(done->reply());
        });
    }

    // Loads a script and has KWin run it: scripts loaded start with the next `start`.
    void run(const QString& name, const QString& text, std::function<void(bool)> started = {})
    {
        if (!writeScript(name, text)) {
            qCWarning(lcKWinWindows) << "can't write a script for KWin in the runtime folder";
            if (started)
                started(false);
            return;
        }
        call(QStringLiteral("loadScript"), {scriptPath(name), name}, [this, name, started](const QDBusMessage& loaded) {
            const bool ok = loaded.type() == QDBusMessage::ReplyMessage && loaded.arguments().value(0).toInt() >= 0;
            if (!ok) {
                qCWarning(lcKWinWindows).noquote() << "KWin didn't load our script:" << loaded.errorMessage();
                QFile::remove(scriptPath(name));
            } else {
                call(QStringLiteral("start"), {}, [](const QDBusMessage&) {});
            }
            if (started)
                started(ok);
        });
    }

    // The same for a caller that waits on the outcome: KWin's word that it took the script,
    // waited for at most `timeout`. The script's own word that it ran comes later, as for any.
    bool runNow(const QString& name, const QString& text, std::chrono::milliseconds timeout)
    {
        if (!writeScript(name, text)) {
            qCWarning(lcKWinWindows) << "can't write a script for KWin in the runtime folder";
            return false;
        }
        const QDBusMessage loaded = m_bus.call(scriptingCall(QStringLiteral("loadScript"), {scriptPath(name), name}), QDBus::Block, int(timeout.count()));
        if (loaded.type() != QDBusMessage::ReplyMessage || loaded.arguments().value(0).toInt() < 0) {
            qCWarning(lcKWinWindows).noquote() << "KWin didn't load our script:" << loaded.errorMessage();
            // Taken after all (an answer that came late), it would run at the next start: KWin
            // reads the unload after the load, so it never does.
            call(QStringLiteral("unloadScript"), {name}, {});
            QFile::remove(scriptPath(name));
            return false;
        }
        m_pendingActions.push_back(name);
        m_bus.call(scriptingCall(QStringLiteral("start"), {}), QDBus::NoBlock);
        return true;
    }

    // What KWin has of a window now: none when KWin did not answer in time; empty when the
    // window is gone.
    std::optional<QVariantMap> readInfo(const QString& internalID, std::chrono::milliseconds timeout)
    {
        return windowInfo(m_bus.call(windowInfoCall(internalID), QDBus::Block, int(timeout.count())));
    }
    // The same, answered when KWin answers or the time is up, without waiting for it.
    void readInfoLater(const QString& internalID, std::chrono::milliseconds timeout, std::function<void(const std::optional<QVariantMap>&)> answer)
    {
        callAsync(windowInfoCall(internalID), timeout,
                  [answer = std::move(answer)](const QDBusMessage& reply) { answer(windowInfo(reply)); });
    }
    static QDBusMessage windowInfoCall(const QString& internalID)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(kKWinService), QStringLiteral("/KWin"),
                                                              QStringLiteral("org.kde.KWin"), QStringLiteral("getWindowInfo"));
        message.setArguments({internalID});
        message.setAutoStartService(false);
        return message;
    }
    static std::optional<QVariantMap> windowInfo(const QDBusMessage& reply)
    {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return std::nullopt;
        return qdbus_cast<QVariantMap>(reply.arguments().constFirst());
    }

    // A window's frame as KWin has it now: none when KWin did not answer in time; an empty one
    // when the window is gone.
    std::optional<std::optional<QRect>> readFrame(const QString& internalID, std::chrono::milliseconds timeout)
    {
        const auto read = readInfo(internalID, timeout);
        if (!read)
            return std::nullopt;
        const QVariantMap& info = *read;
        if (info.isEmpty())
            return std::optional<QRect>();
        return std::optional<QRect>(QRect(qRound(info.value(QStringLiteral("x")).toDouble()), qRound(info.value(QStringLiteral("y")).toDouble()),
                                          qRound(info.value(QStringLiteral("width")).toDouble()),
                                          qRound(info.value(QStringLiteral("height")).toDouble())));
    }

    void startReporter()
    {
        if (!m_registered || m_kwinOwner.isEmpty())
            return;
        const QString name = QString::fromLatin1(kReporterName);
        call(QStringLiteral("unloadScript"), {name}, [this, name](const QDBusMessage&) {
            run(name, reporterScript(m_bus.baseService(), m_path, m_ownAppID.isEmpty() ? QString() : m_ownAppID + QStringLiteral(".")));
        });
        // Without the list the switcher has nothing to show all session: a script KWin could not
        // take yet (its scripting not up at login), or whose load or first report was lost, is
        // loaded again until KWin reports, further apart each time.
        if (m_reporterRetries >= kReporterRetries)
            return;
        const QString owner = m_kwinOwner;
        QTimer::singleShot(kFirstReporterRetry * (1 << m_reporterRetries++), this, [this, owner] {
            if (!m_listed && m_kwinOwner == owner)
                startReporter();
        });
    }

    // A script that runs `statement` on the window `c` with KWin's id `internalID` (none when
    // empty: the statement then needs no window), then says it is done.
    QString actionScript(const QString& statement, const QString& name, const QString& internalID = {}) const
    {
        return QStringLiteral(R"JS((function () {
    var id = %1;
    var list = id === "" ? [null] : workspace.clientList();
    for (var i = 0; i < list.length; ++i) {
        var c = list[i];
        if (id === "" || String(c.internalId) === id) { %2 break; }
    }
    callDBus(%3, %4, %5, "Done", %6);
})();
)JS")
            .arg(scriptString(internalID), statement, scriptString(m_bus.baseService()), scriptString(m_path),
                 scriptString(QString::fromLatin1(kReportInterface)), scriptString(name));
    }

    bool act(quintptr id, const QString& statement)
    {
        const Window* w = window(id);
        if (!w || m_kwinOwner.isEmpty())
            return false;
        const QString name = QStringLiteral("com.lornquist.kestrova.action-%1").arg(++m_actions);
        m_pendingActions.push_back(name);
        run(name, actionScript(statement, name, w->internalID), [this, name](bool ok) {
            if (!ok)
                finished(name);
        });
        return true;
    }

    bool actNow(quintptr id, const QString& statement, std::chrono::milliseconds timeout)
    {
        const Window* w = window(id);
        if (!w || m_kwinOwner.isEmpty())
            return false;
        const QString name = QStringLiteral("com.lornquist.kestrova.action-%1").arg(++m_actions);
        return runNow(name, actionScript(statement, name, w->internalID), timeout);
    }

    void finished(const QString& name)
    {
        const auto it = std::ranges::find(m_pendingActions, name);
        if (it == m_pendingActions.end())
            return;
        m_pendingActions.erase(it);
        if (name == m_desktopSwitch)
            m_desktopSwitch.clear();
        call(QStringLiteral("unloadScript"), {name}, {});
        QFile::remove(scriptPath(name));
    }

    void apply(std::vector<KWinWindowReport> reports)
    {
        std::map<quintptr, Window> next;
        std::map<QString, quintptr> ids;
        for (KWinWindowReport& report : reports) {
            quintptr id = 0;
            if (const auto known = m_idOfInternal.find(report.internalID); known != m_idOfInternal.end())
                id = known->second;
            else
                id = m_nextID++;
            Window window;
            window.toplevel = std::move(report.toplevel);
            window.toplevel.id = id;
            window.own = report.pid == m_ownPid || (!m_ownAppID.isEmpty() && window.toplevel.appID == m_ownAppID);
            window.internalID = report.internalID;
            window.frame = report.frame;
            window.moveable = report.moveable;
            window.resizeable = report.resizeable;
            window.fullScreenable = report.fullScreenable;
            window.resourceName = std::move(report.resourceName);
            window.resourceClass = std::move(report.resourceClass);
            window.desktopFileName = std::move(report.desktopFileName);
            window.stackingOrder = report.stackingOrder;
            const auto before = m_windows.find(id);
            window.toplevel.activatedAt = before == m_windows.end() ? 0 : before->second.toplevel.activatedAt;
            if (window.toplevel.activated && (before == m_windows.end() || !before->second.toplevel.activated))
                window.toplevel.activatedAt = ++m_activations;
            ids.emplace(report.internalID, id);
            next.emplace(id, std::move(window));
        }
        // A window taking no keyboard KWin reports for the first time is put where it was asked to be.
        for (const auto& [appID, frame] : m_unfocusedFrames) {
            std::set<QString> shown;
            for (const auto& [id, window] : next)
                if (window.own && window.desktopFileName == appID)
                    shown.insert(window.internalID);
            std::set<QString>& placed = m_placedUnfocused[appID];
            const bool newWindow = std::ranges::any_of(shown, [&](const QString& internal) { return !placed.contains(internal); });
            placed = std::move(shown);
            if (newWindow)
                moveOwnUnfocused(appID);
        }
        std::vector<quintptr> closed;
        for (const auto& [id, window] : m_windows)
            if (!next.contains(id) && !window.own)
                closed.push_back(id);
        m_windows = std::move(next);
        m_idOfInternal = std::move(ids);
        for (quintptr id : closed)
            notifyClosed(id);
        notifyChanged();
    }

    QDBusConnection m_bus;
    QString m_scriptFolder;
    QString m_ownAppID;
    QString m_kwinOwner;
    QString m_path;
    std::int64_t m_ownPid = 0;
    bool m_registered = false;
    QDBusServiceWatcher* m_watcher = nullptr;
    std::map<quintptr, Window> m_windows;
    std::map<QString, quintptr> m_idOfInternal;
    KWinScreensReport m_screens;
    quintptr m_nextID = 1;
    std::uint64_t m_activations = 0;
    int m_actions = 0;
    // Where our windows that take no keyboard go, by app ID (in the toolkit's coordinates, with
    // their output's), and the ones KWin has reported since it was asked.
    std::map<QString, std::pair<QRect, QRect>> m_unfocusedFrames;
    std::map<QString, std::set<QString>> m_placedUnfocused;
    std::vector<QString> m_pendingActions;
    std::map<quintptr, FrameWrite> m_frameWrites;
    std::uint64_t m_frameWriteSerial = 0;
    std::map<quintptr, FullScreenChange> m_fullScreenChanges;
    std::uint64_t m_fullScreenSerial = 0;
    QString m_desktopSwitch; // the script of the last desktop switch, until it has run
    bool m_listed = false;
    ObserverList<> m_listedObservers;
    int m_reporterRetries = 0;
};

// Frames of the windows KWin reports, by the list's ids. What the engine reads comes from the
// last report; only a frame or full-screen change waits for KWin, each within its time.
class KWinWindowFrames final : public WindowFrames {
public:
    KWinWindowFrames(std::shared_ptr<KWinScriptToplevels> kwin, std::function<QString(const QRect&)> screenName)
        : m_kwin(std::move(kwin)), m_screenName(std::move(screenName))
    {
    }

    std::optional<QRect> frame(quintptr window) const override
    {
        const auto* w = m_kwin->window(window);
        return w ? std::optional(w->frame) : std::nullopt;
    }

    std::vector<Screen> placementScreens() const override
    {
        std::vector<Screen> screens;
        std::int64_t id = 0;
        for (const auto& screen : m_kwin->screens().screens)
            screens.push_back({++id, screen.frame, screen.workArea});
        return screens;
    }

    std::vector<Display> displays() const override
    {
        std::vector<Display> displays;
        std::int64_t id = 0;
        for (const auto& screen : m_kwin->screens().screens) {
            Display display{++id, m_screenName ? m_screenName(screen.frame) : QString(), std::nullopt};
            if (!display.name.isEmpty())
                display.uuid = kwinDisplayIdentity(display.name);
            displays.push_back(std::move(display));
        }
        return displays;
    }

    std::optional<bool> canMove(quintptr window) const override
    {
        const auto* w = m_kwin->window(window);
        return w ? std::optional(w->moveable) : std::nullopt;
    }

    std::optional<bool> canResize(quintptr window) const override
    {
        const auto* w = m_kwin->window(window);
        return w ? std::optional(w->resizeable) : std::nullopt;
    }

    std::optional<QRect> setFrame(quintptr window, const QRect& frame, std::chrono::milliseconds timeout) override
    {
        return m_kwin->setFrame(window, frame, timeout);
    }

    void setFrameLater(quintptr window, const QRect& frame, std::chrono::milliseconds timeout,
                       std::function<void(std::optional<QRect>)> done) override
    {
        m_kwin->setFrameLater(window, frame, timeout, whileAlive(std::move(done)));
    }

    Subscription observeDestroyed(std::function<void(quintptr)> callback) override { return m_kwin->observeClosed(std::move(callback)); }
    bool isListed() const override { return m_kwin->isListed(); }
    Subscription observeListed(std::function<void()> callback) override { return m_kwin->observeListed(std::move(callback)); }

    std::optional<bool> isFullScreen(quintptr window) const override
    {
        const auto* w = m_kwin->window(window);
        return w ? std::optional(w->toplevel.fullScreen) : std::nullopt;
    }

    FullScreenRequest setFullScreen(quintptr window, bool on) override { return m_kwin->setFullScreen(window, on); }
    void setFullScreenLater(quintptr window, bool on, std::function<void(FullScreenRequest)> done) override
    {
        m_kwin->setFullScreenLater(window, on, whileAlive(std::move(done)));
    }

    std::vector<quintptr> clientList() const override
    {
        std::vector<quintptr> ids;
        for (const auto* w : m_kwin->windows())
            ids.push_back(w->toplevel.id);
        return ids;
    }

    std::vector<quintptr> stackingOrder() const override
    {
        auto list = m_kwin->windows();
        std::ranges::stable_sort(list, [](const auto* a, const auto* b) { return a->stackingOrder > b->stackingOrder; });
        std::vector<quintptr> ids;
        for (const auto* w : list)
            ids.push_back(w->toplevel.id);
        return ids;
    }

    std::vector<std::optional<Description>> describe(const std::vector<quintptr>& windows) const override
    {
        std::vector<std::optional<Description>> described;
        for (quintptr window : windows) {
            const auto* w = m_kwin->window(window);
            if (!w) {
                described.emplace_back();
                continue;
            }
            Description d;
            d.window = window;
            d.frame = w->frame;
            d.pid = w->toplevel.pid;
            d.instanceName = !w->resourceName.isEmpty() ? w->resourceName : w->toplevel.appID;
            d.className = !w->resourceClass.isEmpty() ? w->resourceClass : w->toplevel.appID;
            if (!w->desktopFileName.isEmpty())
                d.applicationID = w->desktopFileName;
            d.title = w->toplevel.title;
            d.standard = !w->toplevel.hasParent;
            d.minimized = w->toplevel.minimized;
            d.fullScreen = w->toplevel.fullScreen;
            d.movable = w->moveable;
            described.push_back(std::move(d));
        }
        return described;
    }

    std::optional<bool> isStandardWindow(quintptr window) const override
    {
        const auto* w = m_kwin->window(window);
        return w ? std::optional(!w->toplevel.hasParent) : std::nullopt;
    }

    QString title(quintptr window) const override
    {
        const auto* w = m_kwin->window(window);
        return w ? w->toplevel.title : QString();
    }

    std::optional<QString> applicationID(quintptr window) const override
    {
        const auto* w = m_kwin->window(window);
        return w && !w->desktopFileName.isEmpty() ? std::optional(w->desktopFileName) : std::nullopt;
    }

    std::optional<int> currentDesktop() const override { return m_kwin->screens().currentDesktop; }
    std::optional<int> desktopCount() const override { return m_kwin->screens().desktopCount; }
    void switchToDesktop(int index, std::function<void(bool)> done) override { m_kwin->switchToDesktop(index, whileAlive(std::move(done))); }

private:
    // The window list may outlive these frames: an answer that comes after them is dropped.
    template <typename Answer>
    std::function<void(Answer)> whileAlive(std::function<void(Answer)> done) const
    {
        return [alive = std::weak_ptr<bool>(m_alive), done = std::move(done)](Answer answer) {
            if (alive.lock() && done)
                done(answer);
        };
    }

    std::shared_ptr<KWinScriptToplevels> m_kwin;
    std::function<QString(const QRect&)> m_screenName;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

std::shared_ptr<KWinScriptToplevels> openKWin(QDBusConnection bus, QString scriptFolder, QString ownAppID)
{
    if (!bus.isConnected() || scriptFolder.isEmpty() || !bus.interface())
        return nullptr;
    const QDBusReply<QString> owner = bus.interface()->serviceOwner(QString::fromLatin1(kKWinService));
    if (!owner.isValid() || owner.value().isEmpty())
        return nullptr;
    auto toplevels = std::make_shared<KWinScriptToplevels>(std::move(bus), std::move(scriptFolder), std::move(ownAppID), owner.value());
    if (!toplevels->isRegistered())
        return nullptr;
    return toplevels;
}

} // namespace

std::shared_ptr<ForeignToplevels> openKWinScriptToplevels(QDBusConnection bus, QString scriptFolder, QString ownAppID)
{
    return openKWin(std::move(bus), std::move(scriptFolder), std::move(ownAppID));
}

KWinWindows openKWinScriptWindows(QDBusConnection bus, QString scriptFolder, QString ownAppID, std::function<QString(const QRect&)> screenName)
{
    auto kwin = openKWin(std::move(bus), std::move(scriptFolder), std::move(ownAppID));
    if (!kwin)
        return {};
    auto frames = std::make_unique<KWinWindowFrames>(kwin, std::move(screenName));
    return {std::move(kwin), std::move(frames)};
}

} // namespace kv
