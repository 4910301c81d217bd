#include "platform/linux/kwin_script_toplevels.h"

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
#include <QSaveFile>

#include <atomic>
#include <map>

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

QString reporterScript(const QString& service, const QString& path)
{
    // Only what a task switcher shows: normal windows and dialogs, not the desktop, panels or
    // popups. Each change sends the whole list: a switcher's few dozen windows are a few kB.
    return QStringLiteral(R"JS((function () {
    var service = %1, path = %2, iface = %3;
    function described(c) {
        return {id: String(c.internalId), title: String(c.caption),
                app: String(c.desktopFileName || c.resourceClass || ""), pid: c.pid,
                active: c.active, minimized: c.minimized, fullScreen: c.fullScreen,
                transient: c.transient};
    }
    function report() {
        var list = workspace.clientList().filter(function (c) { return c.normalWindow || c.dialog; });
        callDBus(service, path, iface, "Update", JSON.stringify(list.map(described)));
    }
    function watch(c) {
        ["captionChanged", "minimizedChanged", "fullScreenChanged"].forEach(function (name) {
            if (c[name] && c[name].connect)
                c[name].connect(report);
        });
    }
    workspace.clientList().forEach(watch);
    workspace.clientAdded.connect(function (c) { watch(c); report(); });
    workspace.clientRemoved.connect(report);
    workspace.clientActivated.connect(report);
    report();
})();
)JS")
        .arg(scriptString(service), scriptString(path), scriptString(QString::fromLatin1(kReportInterface)));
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
        reports.push_back(std::move(report));
    }
    return reports;
}

namespace {

class KWinScriptToplevels final : public ForeignToplevels, public QDBusVirtualObject {
public:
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
                             apply({});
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
        // window; KWin answers at once, and the wait is bounded for a KWin that hangs.
        if (!m_kwinOwner.isEmpty()) {
            QDBusMessage unload = QDBusMessage::createMethodCall(QString::fromLatin1(kKWinService), QString::fromLatin1(kScriptingPath),
                                                                 QString::fromLatin1(kScriptingInterface), QStringLiteral("unloadScript"));
            unload.setArguments({QString::fromLatin1(kReporterName)});
            m_bus.call(unload, QDBus::Block, 500);
        }
        QFile::remove(scriptPath(QString::fromLatin1(kReporterName)));
        for (const QString& name : m_pendingActions)
            QFile::remove(scriptPath(name));
    }

    bool isRegistered() const { return m_registered; }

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

    QString introspect(const QString&) const override
    {
        return QStringLiteral("<interface name=\"%1\">"
                              "<method name=\"Update\"><arg name=\"windows\" type=\"s\" direction=\"in\"/></method>"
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
        if (message.member() == QLatin1StringView("Update"))
            apply(parseKWinWindowReport(argument));
        else if (message.member() == QLatin1StringView("Done"))
            finished(argument);
        else
            return false;
        connection.send(message.createReply());
        return true;
    }

private:
    struct Window {
        Toplevel toplevel;
        bool own = false;
    };

    QString scriptPath(const QString& name) const { return m_scriptFolder + QLatin1Char('/') + name + QStringLiteral(".js"); }

    // Writes the script where KWin reads it (private: our user's KWin is the only reader).
    bool writeScript(const QString& name, const QString& text) const
    {
        if (!QDir().mkpath(m_scriptFolder))
            return false;
        QFile::setPermissions(m_scriptFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QSaveFile file(scriptPath(name));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(text.toUtf8());
        return file.commit();
    }

    void call(const QString& method, const QVariantList& arguments, std::function<void(const QDBusMessage&)> answer,
              const QString& path = QString::fromLatin1(kScriptingPath))
    {
        QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(kKWinService), path,
                                                              QString::fromLatin1(kScriptingInterface), method);
        message.setArguments(arguments);
        if (!answer) {
            message.setAutoStartService(false);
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

    void startReporter()
    {
        if (!m_registered || m_kwinOwner.isEmpty())
            return;
        const QString name = QString::fromLatin1(kReporterName);
        call(QStringLiteral("unloadScript"), {name}, [this, name](const QDBusMessage&) {
            run(name, reporterScript(m_bus.baseService(), m_path));
        });
    }

    bool act(quintptr id, const QString& statement)
    {
        const auto it = m_windows.find(id);
        if (it == m_windows.end() || it->second.own || m_kwinOwner.isEmpty())
            return false;
        const QString name = QStringLiteral("com.lornquist.kestrova.action-%1").arg(++m_actions);
        const QString text = QStringLiteral(R"JS((function () {
    var list = workspace.clientList();
    for (var i = 0; i < list.length; ++i) {
        var c = list[i];
        if (String(c.internalId) === %1) { %2 break; }
    }
    callDBus(%3, %4, %5, "Done", %6);
})();
)JS")
                                 .arg(scriptString(m_internalIDs.at(id)), statement, scriptString(m_bus.baseService()),
                                      scriptString(m_path), scriptString(QString::fromLatin1(kReportInterface)), scriptString(name));
        m_pendingActions.push_back(name);
        run(name, text, [this, name](bool ok) {
            if (!ok)
                finished(name);
        });
        return true;
    }

    void finished(const QString& name)
    {
        const auto it = std::ranges::find(m_pendingActions, name);
        if (it == m_pendingActions.end())
            return;
        m_pendingActions.erase(it);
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
            const auto before = m_windows.find(id);
            window.toplevel.activatedAt = before == m_windows.end() ? 0 : before->second.toplevel.activatedAt;
            if (window.toplevel.activated && (before == m_windows.end() || !before->second.toplevel.activated))
                window.toplevel.activatedAt = ++m_activations;
            ids.emplace(report.internalID, id);
            next.emplace(id, std::move(window));
        }
        std::vector<quintptr> closed;
        for (const auto& [id, window] : m_windows)
            if (!next.contains(id) && !window.own)
                closed.push_back(id);
        m_windows = std::move(next);
        m_idOfInternal = std::move(ids);
        m_internalIDs.clear();
        for (const auto& [internal, id] : m_idOfInternal)
            m_internalIDs.emplace(id, internal);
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
    std::map<quintptr, QString> m_internalIDs;
    quintptr m_nextID = 1;
    std::uint64_t m_activations = 0;
    int m_actions = 0;
    std::vector<QString> m_pendingActions;
};

} // namespace

std::shared_ptr<ForeignToplevels> openKWinScriptToplevels(QDBusConnection bus, QString scriptFolder, QString ownAppID)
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

} // namespace kv
