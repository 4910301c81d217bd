// Cloud sync end to end: two Kestrova processes, each with a home of its own, under one Xvfb
// with openbox, sharing a private Secret Service (gnome-keyring on a private bus) that holds
// the sync account, and a private Apache with mod_dav as the server. A snippet made in one
// home reaches the other's snippets folder and its deletion travels back; a server that goes
// away and comes back loses neither computer's edits, and an upload cut halfway is retried and
// never applied torn; a server failing with a status or a reset download says so and loses
// nothing; three computers editing one snippet each keep all three texts; one killed halfway
// through taking many items takes them as arrivals when it
// starts again; a record damaged on the server is told and arrives once it is whole again. An
// MCP server reaches the other home without this computer's trust. The
// status each computer shows is read from its log ("Cloud sync …" lines).

#include "core/sqlite.h"
#include "platform/cloud_database.h"
#include "platform/linux/keychain/qtkeychain_secret_store.h"
#include "quicklinks/quicklink_store.h"
#include "sync/cloud_sync_account_store.h"
#include "sync/sync_records.h"
#include "testing/apache_webdav.h"
#include "testing/bytes_read.h"
#include "testing/event_loop.h"
#include "testing/kestrova_child.h"
#include "testing/screenshots.h"
#include "testing/secret_service.h"
#include "testing/x_screen_image.h"
#include "testing/x_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>

#include <signal.h>
#include <unistd.h>
#include <sqlite3.h>

using namespace std::chrono_literals;

namespace kv {
namespace {

// One computer: a home, its folders and its running Kestrova.
struct Computer {
    QTemporaryDir home{testing::runTemporaryFolderTemplate()};
    QProcess process;
    QByteArray output;
    QString bus;
    // Added to the program's environment (a clock set off through libfaketime, say).
    std::map<QString, QString> extraEnvironment;

    QString path(const QString& relative) const { return home.path() + u'/' + relative; }
    QString support() const { return path(QStringLiteral(".local/share/com.lornquist.kestrova")); }
    QString snippets() const { return support() + QStringLiteral("/Snippets"); }
    QString notes() const { return support() + QStringLiteral("/Notes"); }

    void prepare(const QByteArray& extraValues = {})
    {
        for (const char* folder : {".config/com.lornquist.kestrova", ".local/share/com.lornquist.kestrova/Snippets", ".cache", "runtime"})
            QDir().mkpath(path(QLatin1String(folder)));
        QFile::setPermissions(path(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile marker(path(QStringLiteral(".local/share/com.lornquist.kestrova/onboarded")));
        marker.open(QIODevice::WriteOnly);
        QFile defaults(path(QStringLiteral(".config/com.lornquist.kestrova/com.lornquist.kestrova.json")));
        defaults.open(QIODevice::WriteOnly);
        defaults.write(R"({"format":1,"values":{"iCloudSyncEnabled":{"bool":true},"snippetsEnabled":{"bool":true},)"
                       R"("syncPollInterval":{"int":"1"},)" + extraValues + R"("launcherShortcutSuggested":{"bool":true}}})");
    }

    // Whether the log has shown `line` since byte `from` of the output.
    bool logged(const QByteArray& line, qsizetype from = 0)
    {
        output += process.readAll();
        return output.indexOf(line, from) >= 0;
    }

    bool start(const QString& busAddress)
    {
        bus = busAddress;
        const qsizetype from = output.size();
        process.setProcessEnvironment(environment());
        process.setProcessChannelMode(QProcess::MergedChannels);
        testing::keepCoreOnCrash(process);
        process.start(QStringLiteral(KESTROVA_BINARY), {});
        if (!process.waitForStarted(5000))
            return false;
        // A start on a machine loaded sixty deep, beside other computers of the test starting
        // too, has taken over 20 s to say it is ready.
        if (testing::waitUntil(
                [&] {
                    output += process.readAll();
                    return output.indexOf("ready", from) >= 0;
                },
                90s))
            return true;
        // Slow and crashed look alike from the output alone: the failure says which it was.
        output += process.readAll();
        if (process.state() == QProcess::Running)
            output += "\n[the program still runs but has not said it is ready]\n";
        else if (const std::optional<QString> wrong = testing::abnormalEnd(process, false, false))
            output += "\n[" + wrong->toUtf8() + "]\n";
        else
            output += "\n[the program ended with exit status " + QByteArray::number(process.exitCode()) + " before it said it was ready]\n";
        return false;
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral(".config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral(".local/share")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral(".cache")));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), path(QStringLiteral(".local/state")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DESKTOP_AUTOSTART_ID"), QStringLiteral("test"));
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("openbox"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
        for (const auto& [name, value] : extraEnvironment)
            environment.insert(name, value);
        return environment;
    }

    // A program that did not end as it should (testing::abnormalEnd) fails the test, with its output.
    void stop()
    {
        // The program's own bound is 10 s; the deadline is for a loaded machine.
        if (const std::optional<QString> wrong = testing::stopAndJudge(process, std::chrono::seconds(20))) {
            output += process.readAll();
            ADD_FAILURE() << wrong->toStdString() << "\n" << output.toStdString();
        }
    }

    // The MCP servers in this home's defaults file.
    QJsonArray mcpServers() const
    {
        QFile f(path(QStringLiteral(".config/com.lornquist.kestrova/com.lornquist.kestrova.json")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QJsonObject values = QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("values")).toObject();
        const QByteArray data = QByteArray::fromBase64(values.value(QStringLiteral("mcpServers")).toObject().value(QStringLiteral("data")).toString().toLatin1());
        return QJsonDocument::fromJson(data).array();
    }

    QByteArray read(const QString& file) const
    {
        QFile f(snippets() + u'/' + file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void write(const QString& file, const QByteArray& bytes) const { writeFile(snippets() + u'/' + file, bytes); }
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
    // The contents of every file of a folder.
    static std::set<QByteArray> texts(const QString& folder)
    {
        std::set<QByteArray> all;
        for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files)) {
            QFile f(info.filePath());
            if (f.open(QIODevice::ReadOnly))
                all.insert(f.readAll());
        }
        return all;
    }
    // Whether some file of the folder holds `text`.
    static bool holds(const QString& folder, const QByteArray& text)
    {
        return std::ranges::any_of(texts(folder), [&](const QByteArray& bytes) { return bytes.contains(text); });
    }

    // The links of the quicklinks in this home's library, read beside the running program.
    std::set<QString> quicklinkLinks() const
    {
        std::set<QString> links;
        auto db = sql::Database::open(support() + QStringLiteral("/quicklinks.sqlite3"), sql::Database::Mode::readOnly, 5000);
        if (!db)
            return links;
        auto rows = db->prepare(QStringLiteral("SELECT link FROM quicklinks"));
        if (!rows)
            return links;
        while (rows->step() == SQLITE_ROW)
            if (auto link = rows->text(0))
                links.insert(*link);
        return links;
    }
    // Sets the link of the quicklink named `name` (adding it when missing) while the program is
    // not running, as the program itself would.
    void setQuicklink(const QString& name, const QString& link) const
    {
        QuicklinkStore store({support(), home.path(), [] { return QDateTime::currentDateTimeUtc(); }, false});
        store.reload();
        Quicklink quicklink;
        for (const Quicklink& q : store.list())
            if (q.name == name)
                quicklink = q;
        if (quicklink.id.isNull()) {
            quicklink.id = QUuid::createUuid();
            quicklink.name = name;
            quicklink.createdAt = QDateTime::currentDateTimeUtc();
        }
        quicklink.link = link;
        ASSERT_TRUE(store.persist(quicklink).has_value());
    }
    // Whether this computer's ledger holds the snippet `file` at the version of `text`, and
    // whether a change of it waits to be sent.
    bool ledgers(const QString& file, const QByteArray& text, bool pending) const
    {
        const QJsonObject entries = syncState().value(QStringLiteral("ledger")).toObject().value(QStringLiteral("entries")).toObject();
        for (const QJsonValue& value : entries) {
            const QJsonObject entry = value.toObject();
            if (entry.value(QStringLiteral("source")).toString() == QStringLiteral("snippets") && entry.value(QStringLiteral("key")).toString() == file)
                return entry.value(QStringLiteral("version")).toString() == sha256Hex(text) && entry.contains(QStringLiteral("pending")) == pending;
        }
        return false;
    }
    // This home's sync state, as the program last wrote it.
    QJsonObject syncState() const
    {
        QFile f(support() + QStringLiteral("/CloudSync/state.json"));
        return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
    }
};

// The length of the body that follows a request's head, 0 without one.
qsizetype contentLengthOf(const QByteArray& head)
{
    qsizetype length = 0;
    for (const QByteArray& line : head.split('\n'))
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    return length;
}

// A loopback proxy in front of the server that, while armed, passes each PUT of a record
// larger than `kLarge` only halfway and then drops both connections: a network that fails
// in the middle of an upload. Everything else passes through unchanged.
class CuttingProxy {
public:
    static constexpr qsizetype kLarge = 16 * 1024;

    explicit CuttingProxy(quint16 serverPort) : m_serverPort(serverPort)
    {
        QObject::connect(&m_listener, &QTcpServer::newConnection, &m_listener, [this] {
            while (QTcpSocket* client = m_listener.nextPendingConnection())
                relay(client);
        });
        m_listener.listen(QHostAddress::LocalHost, 0);
    }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_listener.serverPort()); }
    void arm(bool armed) { m_armed = armed; }
    bool hasCut() const { return m_cuts > 0; }

private:
    void relay(QTcpSocket* client)
    {
        auto* server = new QTcpSocket(client);
        server->connectToHost(QHostAddress::LocalHost, m_serverPort);
        auto pending = std::make_shared<QByteArray>();
        auto bodyLeft = std::make_shared<qsizetype>(0);
        QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        QObject::connect(server, &QTcpSocket::readyRead, client, [client, server] { client->write(server->readAll()); });
        QObject::connect(server, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
        // Requests are read one by one to find where each body ends; nothing goes on before
        // the server has answered the connection.
        auto pump = [this, client, server, pending, bodyLeft] {
            *pending += client->readAll();
            while (server->state() == QAbstractSocket::ConnectedState && !pending->isEmpty()) {
                if (*bodyLeft > 0) {
                    const qsizetype n = std::min(*bodyLeft, pending->size());
                    server->write(pending->left(n));
                    pending->remove(0, n);
                    *bodyLeft -= n;
                    continue;
                }
                const qsizetype end = pending->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QByteArray head = pending->left(end + 4);
                const qsizetype length = contentLengthOf(head);
                if (m_armed && head.startsWith("PUT ") && head.contains("/Kestrova/records/") && length > kLarge) {
                    if (pending->size() < end + 4 + length / 2)
                        return; // wait for half the body
                    ++m_cuts;
                    server->write(head + pending->mid(end + 4, length / 2));
                    server->waitForBytesWritten(2000);
                    server->abort();
                    client->abort();
                    return;
                }
                server->write(head);
                pending->remove(0, end + 4);
                *bodyLeft = length;
            }
        };
        QObject::connect(client, &QTcpSocket::readyRead, client, pump);
        QObject::connect(server, &QTcpSocket::connected, client, pump);
    }

    QTcpServer m_listener;
    quint16 m_serverPort;
    bool m_armed = false;
    int m_cuts = 0;
};

// A loopback proxy in front of the server that, while a rule is set, answers each request the
// rule matches itself (the request's body read and dropped) with what the rule gives, then drops
// the connection: a server that fails with a status, or a download reset halfway. Everything
// else passes through unchanged.
class FailingProxy {
public:
    // The answer for a request head, or nothing to pass it on.
    using Rule = std::function<std::optional<QByteArray>(const QByteArray& head)>;

    explicit FailingProxy(quint16 serverPort) : m_serverPort(serverPort)
    {
        QObject::connect(&m_listener, &QTcpServer::newConnection, &m_listener, [this] {
            while (QTcpSocket* client = m_listener.nextPendingConnection())
                relay(client);
        });
        m_listener.listen(QHostAddress::LocalHost, 0);
    }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_listener.serverPort()); }
    void setRule(Rule rule)
    {
        m_rule = std::move(rule);
        m_failed = 0;
    }
    int failed() const { return m_failed; }

private:
    void relay(QTcpSocket* client)
    {
        auto* server = new QTcpSocket(client);
        server->connectToHost(QHostAddress::LocalHost, m_serverPort);
        auto pending = std::make_shared<QByteArray>();
        auto bodyLeft = std::make_shared<qsizetype>(0);
        auto answer = std::make_shared<std::optional<QByteArray>>();
        QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        QObject::connect(server, &QTcpSocket::readyRead, client, [client, server] { client->write(server->readAll()); });
        QObject::connect(server, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
        auto pump = [this, client, server, pending, bodyLeft, answer] {
            *pending += client->readAll();
            while (server->state() == QAbstractSocket::ConnectedState && !pending->isEmpty()) {
                if (*bodyLeft > 0) {
                    const qsizetype n = std::min(*bodyLeft, pending->size());
                    if (!*answer)
                        server->write(pending->left(n));
                    pending->remove(0, n);
                    *bodyLeft -= n;
                    if (*bodyLeft == 0 && *answer) {
                        client->write(**answer);
                        client->flush();
                        client->abort();
                        return;
                    }
                    continue;
                }
                const qsizetype end = pending->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QByteArray head = pending->left(end + 4);
                const qsizetype length = contentLengthOf(head);
                pending->remove(0, end + 4);
                *bodyLeft = length;
                *answer = m_rule ? m_rule(head) : std::nullopt;
                if (*answer) {
                    ++m_failed;
                    if (length == 0) {
                        client->write(**answer);
                        client->flush();
                        client->abort();
                        return;
                    }
                    continue;
                }
                server->write(head);
            }
        };
        QObject::connect(client, &QTcpSocket::readyRead, client, pump);
        QObject::connect(server, &QTcpSocket::connected, client, pump);
    }

    QTcpServer m_listener;
    quint16 m_serverPort;
    Rule m_rule;
    int m_failed = 0;
};

// A loopback proxy in front of the server that, while `refused` is set, drops every connection
// of the program `refusedPid` at once: that computer goes offline while the other still reaches
// the server. Which program a connection comes from is read from /proc (the socket's inode
// among the program's open files).
class RefusingProxy {
public:
    explicit RefusingProxy(quint16 serverPort) : m_serverPort(serverPort)
    {
        QObject::connect(&m_listener, &QTcpServer::newConnection, &m_listener, [this] {
            while (QTcpSocket* client = m_listener.nextPendingConnection())
                relay(client);
        });
        m_listener.listen(QHostAddress::LocalHost, 0);
    }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_listener.serverPort()); }
    qint64 refusedPid = 0;
    bool refused = false;

private:
    // The inode of the loopback socket whose local port is `port` and whose peer's is `peer`,
    // from /proc/net/tcp. The peer's port counts too: another program's connection elsewhere
    // can have the same local port, and taken for the client's it let a refused client through.
    static QByteArray inodeOf(quint16 port, quint16 peer)
    {
        QFile table(QStringLiteral("/proc/net/tcp"));
        if (!table.open(QIODevice::ReadOnly))
            return {};
        const auto hexPort = [](quint16 p) { return ":" + QByteArray::number(p, 16).toUpper().rightJustified(4, '0'); };
        const QByteArray local = hexPort(port);
        const QByteArray remote = hexPort(peer);
        for (const QByteArray& line : table.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 9 && fields[1].endsWith(local) && fields[2].endsWith(remote))
                return fields[9];
        }
        return {};
    }
    bool fromRefused(const QTcpSocket* client) const
    {
        if (refusedPid == 0)
            return false;
        const QByteArray inode = inodeOf(client->peerPort(), client->localPort());
        if (inode.isEmpty())
            return false;
        const QByteArray target = "socket:[" + inode + "]";
        const QString fds = QStringLiteral("/proc/%1/fd").arg(refusedPid);
        for (const QString& fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            const QByteArray link = QFile::encodeName(fds + u'/' + fd);
            char buffer[256];
            const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
            if (n > 0 && QByteArray(buffer, int(n)) == target)
                return true;
        }
        return false;
    }
    void relay(QTcpSocket* client)
    {
        // Decided when first asked (a connection may be kept open from before the refusal), and
        // again once another computer is refused: a connection kept open and judged not to be
        // the first computer's would otherwise carry the second one's requests through.
        auto judged = std::make_shared<std::optional<std::pair<qint64, bool>>>();
        const auto refusedClient = [this, client, judged] {
            if (refusedPid == 0)
                return false;
            if (!*judged || (*judged)->first != refusedPid)
                *judged = std::pair<qint64, bool>(refusedPid, fromRefused(client));
            return (*judged)->second;
        };
        QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        if (refused && refusedClient()) {
            client->abort();
            return;
        }
        auto* server = new QTcpSocket(client);
        server->connectToHost(QHostAddress::LocalHost, m_serverPort);
        auto pending = std::make_shared<QByteArray>();
        QObject::connect(server, &QTcpSocket::readyRead, client, [client, server] { client->write(server->readAll()); });
        QObject::connect(server, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
        auto pump = [this, client, server, pending, refusedClient] {
            *pending += client->readAll();
            if (refused && refusedClient()) {
                client->abort();
                return;
            }
            if (server->state() == QAbstractSocket::ConnectedState && !pending->isEmpty()) {
                server->write(*pending);
                pending->clear();
            }
        };
        QObject::connect(client, &QTcpSocket::readyRead, client, pump);
        QObject::connect(server, &QTcpSocket::connected, client, pump);
    }

    QTcpServer m_listener;
    quint16 m_serverPort;
};

class CloudSyncDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!server.isRunning())
            GTEST_SKIP() << server.error().toStdString();
        if (!secrets.isRunning())
            GTEST_SKIP() << secrets.problem().toStdString();
        if (!apache.isRunning())
            GTEST_SKIP() << apache.problem().toStdString();
        // Both computers use one account; the settings window writes it the same way.
        ASSERT_NO_FATAL_FAILURE(writeAccount(apache.address().toString()));
        a.prepare();
        b.prepare();
    }
    void writeAccount(const QString& address)
    {
        // On a loaded machine the keyring can take longer to answer than a program usually waits.
        QtKeychainSecretStore keyring(60s);
        CloudSyncAccountStore accounts(keyring);
        auto written = accounts.write(CloudSyncAccount{address, QLatin1String(testing::ApacheWebDAV::kUser),
                                                       QLatin1String(testing::ApacheWebDAV::kPassword), QStringLiteral("correct horse")});
        ASSERT_TRUE(written) << written.error().toStdString();
    }
    // The server's record files and their sizes.
    std::map<QString, qint64> serverRecords() const
    {
        std::map<QString, qint64> files;
        for (const QFileInfo& info : QDir(apache.folder() + QStringLiteral("/Kestrova/records")).entryInfoList(QDir::Files))
            files.emplace(info.fileName(), info.size());
        return files;
    }
    void TearDown() override
    {
        a.stop();
        b.stop();
    }
    // The test's X screen as the server holds it; null when it cannot be read.
    QImage screen() const
    {
        xcb_connection_t* c = xcb_connect(server.display().toLatin1().constData(), nullptr);
        QImage image;
        if (!xcb_connection_has_error(c))
            image = testing::screenImage(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root);
        xcb_disconnect(c);
        return image;
    }

    // A shot kept for a person, taken once the settings pane holds still: its first frames and
    // the status sent right after its show are painted by then. The right half of the screen is
    // compared, away from the blinking caret of the sidebar's search field; after 30 s the shot
    // is taken as it stands.
    QImage screenOnceThePaneHoldsStill() const
    {
        const auto paneHalf = [](const QImage& image) { return image.copy(image.width() / 2, 0, image.width() - image.width() / 2, image.height()); };
        QImage last = screen();
        QElapsedTimer sinceLast;
        sinceLast.start();
        testing::waitUntil([&] {
            if (sinceLast.elapsed() < 700)
                return false;
            QImage now = screen();
            sinceLast.restart();
            const bool still = !now.isNull() && paneHalf(now) == paneHalf(last);
            last = std::move(now);
            return still;
        }, 30s);
        return last;
    }

    testing::XServer server;
    // The keyring library keeps the session bus it first reached for the life of the process:
    // a service of each test's own would leave the tests after the first one talking to a
    // closed bus. Every test writes the account it uses afresh.
    testing::PrivateSecretService& secrets = testing::PrivateSecretService::forThisProcess();
    testing::ApacheWebDAV apache;
    Computer a;
    Computer b;
};

// One test per process: the keyring's bus connection outlives the fixture.
TEST_F(CloudSyncDesktopTest, ASnippetTravelsBetweenTwoHomesAndItsDeletionTravelsBack)
{
    // A keeps an MCP server it trusts.
    const QJsonObject server{{"id", "6F1C2B7A-7A4D-4F0B-9C1E-2D3A4B5C6D7E"}, {"name", "GitHub"}, {"slug", "github"},
                             {"transport", QJsonObject{{"http", QJsonObject{{"url", "https://mcp.example.com/mcp"}, {"headerName", "Authorization"}}}}},
                             {"isEnabled", true}, {"trust", "always"}};
    a.prepare(R"("mcpServers":{"data":")" + QJsonDocument(QJsonArray{server}).toJson(QJsonDocument::Compact).toBase64() + R"("},)");
    ASSERT_EQ(a.mcpServers().size(), 1);
    const QByteArray snippet = "---\nname: \"Signature\"\nkeyword: \";sig\"\n---\nBest regards, Ann";
    a.write(QStringLiteral("sig.md"), snippet);
    ASSERT_TRUE(a.start(secrets.busAddress())) << a.output.constData();
    ASSERT_TRUE(b.start(secrets.busAddress())) << b.output.constData();
    EXPECT_TRUE(testing::waitUntil([&] { return b.read(QStringLiteral("sig.md")) == snippet; }, 60s))
        << "A: " << a.output.constData() << "\nB: " << b.output.constData();
    EXPECT_FALSE(QDir(apache.folder() + QStringLiteral("/Kestrova/records")).entryList(QDir::Files).isEmpty());
    for (const QString& file : QDir(apache.folder() + QStringLiteral("/Kestrova/records")).entryList(QDir::Files)) {
        QFile record(apache.folder() + QStringLiteral("/Kestrova/records/") + file);
        ASSERT_TRUE(record.open(QIODevice::ReadOnly));
        EXPECT_FALSE(record.readAll().contains("Best regards")) << "records leave sealed";
    }
    // The server arrives with trust "ask": trust stays with the computer that gave it.
    EXPECT_TRUE(testing::waitUntil([&] { return b.mcpServers().size() == 1; }, 60s));
    const QJsonObject arrived = b.mcpServers().at(0).toObject();
    EXPECT_EQ(arrived.value("id").toString(), server.value("id").toString());
    EXPECT_EQ(arrived.value("name").toString(), "GitHub");
    EXPECT_EQ(arrived.value("transport"), server.value("transport"));
    EXPECT_EQ(arrived.value("trust").toString(), "ask");
    EXPECT_EQ(a.mcpServers().at(0).toObject().value("trust").toString(), "always");

    // Deleted in B, it goes from A too.
    QFile::remove(b.snippets() + QStringLiteral("/sig.md"));
    EXPECT_TRUE(testing::waitUntil([&] { return !QFile::exists(a.snippets() + QStringLiteral("/sig.md")); }, 60s))
        << "A: " << a.output.constData() << "\nB: " << b.output.constData();

    // The server goes away; both edit; it comes back and both edits arrive.
    apache.stop();
    a.write(QStringLiteral("from-a.md"), "---\nname: \"From A\"\n---\nA");
    b.write(QStringLiteral("from-b.md"), "---\nname: \"From B\"\n---\nB");
    testing::spinFor(3s);
    ASSERT_TRUE(apache.start()) << apache.problem().toStdString();
    EXPECT_TRUE(testing::waitUntil([&] { return !b.read(QStringLiteral("from-a.md")).isEmpty() && !a.read(QStringLiteral("from-b.md")).isEmpty(); },
                                   60s))
        << "A: " << a.output.constData() << "\nB: " << b.output.constData();
}

// A 100 MB file in the snippets folder (a log put there) is neither read nor sent by the
// running program: the small snippet beside it reaches the other home, the big one stays where it is.
TEST_F(CloudSyncDesktopTest, AFileFarLargerThanASnippetStaysHomeUnreadAndTheOthersTravel)
{
    const QByteArray snippet = "---\nname: \"Signature\"\nkeyword: \";sig\"\n---\nBest regards, Ann";
    a.write(QStringLiteral("sig.md"), snippet);
    {
        QFile big(a.snippets() + QStringLiteral("/server-log.md"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(qint64(100) << 20)); // sparse: nothing of it written
    }
    ASSERT_TRUE(a.start(secrets.busAddress())) << a.output.constData();
    ASSERT_TRUE(b.start(secrets.busAddress())) << b.output.constData();
    EXPECT_TRUE(testing::waitUntil([&] { return b.read(QStringLiteral("sig.md")) == snippet && a.logged("Cloud sync upToDate"); }, 60s))
        << "A: " << a.output.constData() << "\nB: " << b.output.constData();
    EXPECT_FALSE(QFile::exists(b.snippets() + QStringLiteral("/server-log.md")));
    EXPECT_FALSE(QFile::exists(apache.folder() + QStringLiteral("/Kestrova/records/") + recordName(SyncSourceID::snippets, QStringLiteral("server-log.md"))
                               + QStringLiteral(".json")));
    const qint64 read = testing::bytesReadBy(a.process.processId());
    EXPECT_GE(read, 0);
    EXPECT_LT(read, qint64(50) << 20) << "the 100 MB file was read";
    EXPECT_EQ(a.process.state(), QProcess::Running);
}

// While the server is away both computers edit; one snippet is edited in both, B first. When
// it is back every edit arrives, the later edit of the shared snippet keeps its name on both,
// the earlier one is kept beside it, and each computer went from "offline" back to up to date.
TEST_F(CloudSyncDesktopTest, EditsMadeWhileTheServerIsAwayArriveAndTheLaterEditWinsOnBoth)
{
    a.write(QStringLiteral("shared.md"), "---\nname: \"Shared\"\n---\nfirst");
    ASSERT_NO_FATAL_FAILURE(a.setQuicklink(QStringLiteral("Docs"), QStringLiteral("https://example.com/first")));
    ASSERT_TRUE(a.start(secrets.busAddress())) << a.output.constData();
    ASSERT_TRUE(b.start(secrets.busAddress())) << b.output.constData();
    ASSERT_TRUE(testing::waitUntil([&] { return !b.read(QStringLiteral("shared.md")).isEmpty(); }, 60s))
        << "A: " << a.output.constData() << "\nB: " << b.output.constData();

    apache.stop();
    const qsizetype fromA = a.output.size(), fromB = b.output.size();
    const QByteArray offline = "Cloud sync offline: Can't reach the sync server.";
    ASSERT_TRUE(testing::waitUntil([&] { return a.logged(offline, fromA) && b.logged(offline, fromB); }, 60s))
        << "A: " << a.output.constData() << "\nB: " << b.output.constData();
    b.write(QStringLiteral("shared.md"), "---\nname: \"Shared\"\n---\nB, earlier");
    b.write(QStringLiteral("from-b.md"), "---\nname: \"From B\"\n---\nB");
    // Edits are dated in whole seconds: A's comes clearly later.
    testing::spinFor(3s);
    const QByteArray later = "---\nname: \"Shared\"\n---\nA, later";
    a.write(QStringLiteral("shared.md"), later);
    a.write(QStringLiteral("from-a.md"), "---\nname: \"From A\"\n---\nA");
    testing::spinFor(3s);
    ASSERT_TRUE(apache.start()) << apache.problem().toStdString();

    EXPECT_TRUE(testing::waitUntil(
        [&] {
            return !b.read(QStringLiteral("from-a.md")).isEmpty() && !a.read(QStringLiteral("from-b.md")).isEmpty()
                   && a.read(QStringLiteral("shared.md")) == later && b.read(QStringLiteral("shared.md")) == later;
        },
        90s))
        << "A: " << a.output.constData() << "\nB: " << b.output.constData() << "\nshared in A: " << a.read(QStringLiteral("shared.md")).constData()
        << "\nshared in B: " << b.read(QStringLiteral("shared.md")).constData();
    // B's earlier edit is not lost: both computers keep it beside the later one.
    EXPECT_TRUE(testing::waitUntil([&] { return Computer::holds(a.snippets(), "B, earlier") && Computer::holds(b.snippets(), "B, earlier"); }, 60s))
        << "A: " << a.output.constData() << "\nB: " << b.output.constData();
    const qsizetype wentOffline = a.output.indexOf(offline, fromA);
    EXPECT_TRUE(testing::waitUntil([&] { return a.logged("Cloud sync upToDate", wentOffline) && b.logged("Cloud sync upToDate", b.output.indexOf(offline, fromB)); }, 30s))
        << "A: " << a.output.constData() << "\nB: " << b.output.constData();
}

// A note, a snippet and a quicklink are edited on both computers while neither runs, so neither
// has synced its edit when both start again at once: every text is kept on both computers (the
// later edit under the item's own name, the other beside it as a conflicted copy).
TEST_F(CloudSyncDesktopTest, ANoteASnippetAndAQuicklinkEditedOnBothBeforeTheySyncKeepBothTexts)
{
    const QByteArray features = R"("notesEnabled":{"bool":true},"quicklinksEnabled":{"bool":true},)";
    a.prepare(features);
    b.prepare(features);
    Computer::writeFile(a.notes() + QStringLiteral("/Plan.md"), "Plan\nfirst line\n");
    a.write(QStringLiteral("shared.md"), "---\nname: \"Shared\"\n---\nfirst");
    ASSERT_NO_FATAL_FAILURE(a.setQuicklink(QStringLiteral("Docs"), QStringLiteral("https://example.com/first")));
    ASSERT_TRUE(a.start(secrets.busAddress())) << a.output.constData();
    ASSERT_TRUE(b.start(secrets.busAddress())) << b.output.constData();
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            return Computer::texts(b.notes()).contains("Plan\nfirst line\n") && !b.read(QStringLiteral("shared.md")).isEmpty()
                   && b.quicklinkLinks().contains(QStringLiteral("https://example.com/first"));
        },
        60s))
        << "A: " << a.output.constData() << "\nB: " << b.output.constData();
    // B has recorded what it took before it stops (its state is written a second after a change).
    const qsizetype fromB = b.output.size();
    ASSERT_TRUE(testing::waitUntil([&] { return b.logged("Cloud sync upToDate", fromB); }, 30s)) << b.output.constData();
    a.stop();
    b.stop();

    Computer::writeFile(a.notes() + QStringLiteral("/Plan.md"), "Plan\nfirst line\nA's line\n");
    Computer::writeFile(b.notes() + QStringLiteral("/Plan.md"), "Plan\nfirst line\nB's line\n");
    a.write(QStringLiteral("shared.md"), "---\nname: \"Shared\"\n---\nA's snippet");
    b.write(QStringLiteral("shared.md"), "---\nname: \"Shared\"\n---\nB's snippet");
    ASSERT_NO_FATAL_FAILURE(a.setQuicklink(QStringLiteral("Docs"), QStringLiteral("https://example.com/a")));
    ASSERT_NO_FATAL_FAILURE(b.setQuicklink(QStringLiteral("Docs"), QStringLiteral("https://example.com/b")));
    ASSERT_TRUE(a.start(secrets.busAddress())) << a.output.constData();
    ASSERT_TRUE(b.start(secrets.busAddress())) << b.output.constData();

    const auto keepsBoth = [](const Computer& c) {
        const std::set<QString> links = c.quicklinkLinks();
        return Computer::holds(c.notes(), "A's line") && Computer::holds(c.notes(), "B's line") && Computer::holds(c.snippets(), "A's snippet")
               && Computer::holds(c.snippets(), "B's snippet") && links.contains(QStringLiteral("https://example.com/a"))
               && links.contains(QStringLiteral("https://example.com/b")) && links.size() == 2;
    };
    const auto described = [](const Computer& c) {
        QByteArray text;
        for (const QString& folder : {c.notes(), c.snippets()})
            for (const QByteArray& bytes : Computer::texts(folder))
                text += "[" + bytes + "] ";
        for (const QString& link : c.quicklinkLinks())
            text += link.toUtf8() + " ";
        return text;
    };
    EXPECT_TRUE(testing::waitUntil([&] { return keepsBoth(a) && keepsBoth(b); }, 90s))
        << "A holds " << described(a).constData() << "\nB holds " << described(b).constData() << "\nA: " << a.output.constData()
        << "\nB: " << b.output.constData();
    // The computer that met the other's edit remembers the copies it made, for its Cloud Sync pane.
    EXPECT_TRUE(testing::waitUntil(
        [&] { return a.syncState().value("conflicts").toArray().size() + b.syncState().value("conflicts").toArray().size() >= 3; }, 30s));
}

// Notes are off on B when A's note arrives: it waits. Switching Notes on (here in settings.json)
// lets it in at once, without the Notes window ever being opened.
TEST_F(CloudSyncDesktopTest, NotesSwitchedOnTakeWhatWaitedWithoutOpeningTheWindow)
{
    a.prepare(R"("notesEnabled":{"bool":true},)");
    b.prepare(R"("settingsFileEnabled":{"bool":true},)");
    const QByteArray note = "Groceries\nmilk\n";
    Computer::writeFile(a.notes() + QStringLiteral("/Groceries.md"), note);
    ASSERT_TRUE(a.start(secrets.busAddress())) << a.output.constData();
    ASSERT_TRUE(b.start(secrets.busAddress())) << b.output.constData();
    ASSERT_TRUE(testing::waitUntil([&] { return !b.syncState().value("heldBack").toArray().isEmpty(); }, 60s))
        << "A: " << a.output.constData() << "\nB: " << b.output.constData();
    EXPECT_FALSE(QFile::exists(b.notes() + QStringLiteral("/Groceries.md")));

    const QString settingsFile = b.path(QStringLiteral(".config/kestrova/settings.json"));
    ASSERT_TRUE(testing::waitUntil([&] { return QFile::exists(settingsFile); }, 30s)) << "settings.json was not written";
    QFile file(settingsFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject settings = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    QJsonObject notes = settings.value("notes").toObject();
    notes.insert("enabled", true);
    settings.insert("notes", notes);
    Computer::writeFile(settingsFile, QJsonDocument(settings).toJson());

    QByteArray arrived;
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            QFile f(b.notes() + QStringLiteral("/Groceries.md"));
            arrived = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            return arrived == note;
        },
        60s))
        << "B: " << b.output.constData();
    EXPECT_TRUE(testing::waitUntil([&] { return b.syncState().value("heldBack").toArray().isEmpty(); }, 30s));
}

std::optional<QByteArray> xdotool(const QStringList& arguments);

// A note far past what sync sends (a log put in the notes folder) stays on its computer: the
// server never holds it, and the note beside it reaches the other computer, whose passes go on
// up to date where the large record would have stopped every one of them.
TEST_F(CloudSyncDesktopTest, ANoteLargerThanSyncSendsStaysHomeAndTheNoteBesideItArrives)
{
    a.prepare(R"("notesEnabled":{"bool":true},)");
    b.prepare(R"("notesEnabled":{"bool":true},)");
    {
        QDir().mkpath(a.notes());
        QFile log(a.notes() + QStringLiteral("/server log.md"));
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        QByteArray line(1023, 'x');
        line += '\n';
        const QByteArray block = line.repeated(1024);
        for (qint64 written = 0; written < kCloudMaxTransferBytes; written += block.size())
            ASSERT_EQ(log.write(block), block.size());
    }
    const QByteArray plan = "Plan\nship it\n";
    Computer::writeFile(a.notes() + QStringLiteral("/Plan.md"), plan);
    ASSERT_TRUE(a.start(secrets.busAddress())) << a.output.constData();
    ASSERT_TRUE(b.start(secrets.busAddress())) << b.output.constData();
    EXPECT_TRUE(testing::waitUntil([&] { return Computer::texts(b.notes()).contains(plan); }, 120s))
        << "A: " << a.output.constData() << "\nB: " << b.output.constData();
    const qsizetype fromB = b.output.size();
    EXPECT_TRUE(testing::waitUntil([&] { return b.logged("Cloud sync upToDate", fromB); }, 60s)) << b.output.constData();
    EXPECT_FALSE(b.logged("larger than")) << b.output.constData();
    EXPECT_FALSE(QFile::exists(b.notes() + QStringLiteral("/server log.md")));
    for (const auto& [name, size] : serverRecords())
        EXPECT_LT(size, 1 << 20) << name.toStdString();

    // A's Cloud Sync pane tells it beside the status; the shot is kept for a person to look at.
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        return;
    QProcess link;
    link.setProcessEnvironment(a.environment());
    link.start(QStringLiteral(KESTROVA_BINARY), {QStringLiteral("kestrova://settings/icloud-sync")});
    ASSERT_TRUE(link.waitForFinished(10000));
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            const auto found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^Cloud Sync")});
            return found && !found->trimmed().isEmpty();
        },
        20s))
        << "the Cloud Sync pane did not appear\n" << a.output.constData();
    screenOnceThePaneHoldsStill().save(testing::screenshotFolder(QStringLiteral("cloud-sync")) + QStringLiteral("/too-large-to-send.png"));
}

// The note that waited on B is kept whole beside B's sync state, so switching Notes on takes it
// even while the sync server is away.
TEST_F(CloudSyncDesktopTest, NotesSwitchedOnWhileTheServerIsAwayTakeWhatWaitedAsItWasKept)
{
    a.prepare(R"("notesEnabled":{"bool":true},)");
    b.prepare(R"("settingsFileEnabled":{"bool":true},)");
    const QByteArray note = "Packing list\npassport\n";
    Computer::writeFile(a.notes() + QStringLiteral("/Packing list.md"), note);
    ASSERT_TRUE(a.start(secrets.busAddress())) << a.output.constData();
    ASSERT_TRUE(b.start(secrets.busAddress())) << b.output.constData();
    QString held;
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            const QJsonObject state = b.syncState();
            const QJsonArray names = state.value("heldBack").toArray();
            held = names.isEmpty() ? QString() : names.first().toString();
            return !held.isEmpty() && state.value("deferred").toObject().contains(held);
        },
        60s))
        << "A: " << a.output.constData() << "\nB: " << b.output.constData();
    QFile kept(b.support() + QStringLiteral("/CloudSync/Deferred/") + held);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << "the arrival's payload is kept beside the state";
    EXPECT_TRUE(kept.readAll().contains("passport"));
    kept.close();
    EXPECT_EQ(QFileInfo(kept.fileName()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

    const QString settingsFile = b.path(QStringLiteral(".config/kestrova/settings.json"));
    ASSERT_TRUE(testing::waitUntil([&] { return QFile::exists(settingsFile); }, 30s)) << "settings.json was not written";
    a.stop();
    apache.stop();
    QFile file(settingsFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject settings = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    QJsonObject notes = settings.value("notes").toObject();
    notes.insert("enabled", true);
    settings.insert("notes", notes);
    Computer::writeFile(settingsFile, QJsonDocument(settings).toJson());

    EXPECT_TRUE(testing::waitUntil(
        [&] {
            QFile f(b.notes() + QStringLiteral("/Packing list.md"));
            return f.open(QIODevice::ReadOnly) && f.readAll() == note;
        },
        60s))
        << "B: " << b.output.constData();
    EXPECT_TRUE(testing::waitUntil([&] { return !QFile::exists(kept.fileName()); }, 30s)) << "the kept payload goes once applied";
}

// An upload cut off halfway: A says it is offline, its next try completes, and B only ever
// holds the whole snippet.
TEST_F(CloudSyncDesktopTest, AnUploadCutHalfwayIsRetriedAndNeverAppliedTorn)
{
    CuttingProxy proxy(apache.port());
    ASSERT_NO_FATAL_FAILURE(writeAccount(proxy.address()));
    a.write(QStringLiteral("seed.md"), "---\nname: \"Seed\"\n---\nseed");
    ASSERT_TRUE(a.start(secrets.busAddress())) << a.output.constData();
    ASSERT_TRUE(b.start(secrets.busAddress())) << b.output.constData();
    ASSERT_TRUE(testing::waitUntil([&] { return !b.read(QStringLiteral("seed.md")).isEmpty(); }, 60s))
        << "A: " << a.output.constData() << "\nB: " << b.output.constData();

    proxy.arm(true);
    const qsizetype from = a.output.size();
    QByteArray large = "---\nname: \"Long\"\n---\n";
    for (int i = 0; large.size() < 4 * CuttingProxy::kLarge; ++i)
        large += "Line " + QByteArray::number(i) + " of a long snippet.\n";
    a.write(QStringLiteral("long.md"), large);
    bool torn = false;
    const auto arrivedTorn = [&] {
        const QByteArray arrived = b.read(QStringLiteral("long.md"));
        torn = torn || (!arrived.isEmpty() && arrived != large);
        return false;
    };
    EXPECT_TRUE(testing::waitUntil([&] { return arrivedTorn() || (proxy.hasCut() && a.logged("Cloud sync offline: Can't reach the sync server.", from)); }, 60s))
        << "A: " << a.output.constData();
    proxy.arm(false);
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            const QByteArray arrived = b.read(QStringLiteral("long.md"));
            torn = torn || (!arrived.isEmpty() && arrived != large);
            return arrived == large;
        },
        90s))
        << "A: " << a.output.constData() << "\nB: " << b.output.constData();
    EXPECT_FALSE(torn) << "B applied part of a record";
}

// After both have joined, A's upload of many snippets, made while B is not running, is stopped by
// the server going away; B, started again, is killed halfway through taking them, and A edits
// the last ones B holds before B starts once more.
// Once both have synced, each holds every snippet once, A's edits included, with no conflicted
// copy of what B had only received, and nothing is left waiting to be sent.
TEST_F(CloudSyncDesktopTest, AnUploadCutByTheServerAndADownloadKilledHalfwayLoseNothingAndCopyNothing)
{
    constexpr int kSnippets = 2000;
    const auto snippetRecords = [&] {
        return std::ranges::count_if(serverRecords(), [](const auto& record) { return record.first.startsWith(QStringLiteral("snippets.")); });
    };
    const auto files = [](const Computer& c) { return QDir(c.snippets()).entryList(QDir::Files, QDir::Name); };
    a.write(QStringLiteral("seed.md"), "---\nname: \"Seed\"\n---\nseed");
    ASSERT_TRUE(a.start(secrets.busAddress())) << a.output.constData();
    ASSERT_TRUE(b.start(secrets.busAddress())) << b.output.constData();
    ASSERT_TRUE(testing::waitUntil([&] { return !b.read(QStringLiteral("seed.md")).isEmpty() && b.logged("Cloud sync upToDate"); }, 60s))
        << "A: " << a.output.constData() << "\nB: " << b.output.constData();

    b.stop();

    for (int i = 0; i < kSnippets; ++i)
        a.write(QStringLiteral("s%1.md").arg(i, 4, 10, QLatin1Char('0')), "---\nname: \"Snippet " + QByteArray::number(i) + "\"\n---\nText " + QByteArray::number(i));
    ASSERT_TRUE(testing::waitUntil([&] { return snippetRecords() > 100; }, 120s)) << a.output.constData();
    apache.stop();
    const qsizetype cut = a.output.size();
    EXPECT_TRUE(testing::waitUntil([&] { return a.logged("Cloud sync offline", cut); }, 120s)) << a.output.mid(cut).constData();
    ASSERT_TRUE(apache.start()) << apache.problem().toStdString();
    ASSERT_TRUE(testing::waitUntil([&] { return snippetRecords() == kSnippets + 1; }, 180s)) << a.output.constData();
    // B comes back to all of them at once.
    ASSERT_TRUE(b.start(secrets.busAddress())) << b.output.constData();
    ASSERT_TRUE(testing::waitUntil([&] { return files(b).size() > 200; }, 120s)) << "B: " << b.output.constData();
    ::kill(b.process.processId(), SIGKILL);
    ASSERT_TRUE(b.process.waitForFinished(10000));
    const QStringList held = files(b);
    ASSERT_LT(held.size(), kSnippets + 1) << "B was to be killed while it took the snippets";
    // The last snippets B wrote before it was killed.
    std::map<QString, QByteArray> edits;
    for (qsizetype i = std::max<qsizetype>(0, held.size() - 20); i < held.size(); ++i)
        if (held[i] != QStringLiteral("seed.md"))
            edits[held[i]] = "---\nname: \"" + held[i].toUtf8() + "\"\n---\nedited in A";
    for (const auto& [name, text] : edits)
        a.write(name, text);
    const qsizetype restarted = b.output.size();
    ASSERT_TRUE(b.start(secrets.busAddress())) << b.output.constData();

    const auto editsIn = [&](const Computer& c) { return std::ranges::all_of(edits, [&](const auto& edit) { return c.read(edit.first) == edit.second; }); };
    ASSERT_TRUE(testing::waitUntil([&] { return editsIn(b) && files(b).size() >= kSnippets + 1 && snippetRecords() >= kSnippets + 1; }, 180s))
        << files(b).size() << " files in B, " << snippetRecords() << " snippet records";
    EXPECT_TRUE(testing::waitUntil([&] { return b.logged("Cloud sync upToDate", restarted); }, 60s)) << b.output.mid(restarted).constData();
    // Settled: the state each computer wrote last holds nothing still to send.
    const auto toSend = [](const Computer& c) {
        QStringList names;
        const QJsonObject entries = c.syncState().value("ledger").toObject().value("entries").toObject();
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (it.value().toObject().contains("pending"))
                names << it.key();
        return names;
    };
    EXPECT_TRUE(testing::waitUntil([&] { return toSend(a).isEmpty() && toSend(b).isEmpty(); }, 60s))
        << "A: " << toSend(a).join(u' ').toStdString() << "\nB: " << toSend(b).join(u' ').toStdString();
    for (const Computer* c : {&a, &b}) {
        const QStringList names = files(*c);
        EXPECT_EQ(names.size(), kSnippets + 1);
        static const QRegularExpression ours(QStringLiteral("^(s[0-9]{4}|seed)\\.md$"));
        for (const QString& name : names)
            EXPECT_TRUE(ours.match(name).hasMatch()) << "a copy: " << name.toStdString();
        EXPECT_TRUE(editsIn(*c));
    }
    EXPECT_EQ(snippetRecords(), kSnippets + 1);
}

// The server fails in the middle of sync in each way a server can: a status on every record
// written (500, 503, 507), a password changed on the server (401 on everything), a download
// reset halfway. While it fails the computer that meets the failure says so in its own words and
// never that it is up to date; once it is over, the next passes bring every snippet across, and
// each computer and the server hold each of them once.
TEST_F(CloudSyncDesktopTest, AServerFailingMidSyncSaysSoAndTheNextPassesBringEverythingOnce)
{
    FailingProxy proxy(apache.port());
    ASSERT_NO_FATAL_FAILURE(writeAccount(proxy.address()));
    a.write(QStringLiteral("seed.md"), "---\nname: \"Seed\"\n---\nseed");
    ASSERT_TRUE(a.start(secrets.busAddress())) << a.output.constData();
    ASSERT_TRUE(b.start(secrets.busAddress())) << b.output.constData();
    ASSERT_TRUE(testing::waitUntil([&] { return !b.read(QStringLiteral("seed.md")).isEmpty() && a.logged("Cloud sync upToDate") && b.logged("Cloud sync upToDate"); }, 60s))
        << "A: " << a.output.constData() << "\nB: " << b.output.constData();

    const auto status = [](int code, const char* reason) {
        return "HTTP/1.1 " + QByteArray::number(code) + ' ' + reason + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    };
    const auto recordPut = [](const QByteArray& head) { return head.startsWith("PUT ") && head.contains("/Kestrova/records/"); };
    const auto recordGet = [](const QByteArray& head) { return head.startsWith("GET ") && head.contains("/Kestrova/records/"); };
    struct Case {
        const char* what;
        std::function<bool(const QByteArray&)> matches;
        QByteArray answer;
        bool readerSees; // the failure is met by the computer that takes the snippet
        QByteArray said;
    };
    const Case cases[] = {
        {"500", recordPut, status(500, "Internal Server Error"), false, "Cloud sync offline: The sync server failed (HTTP 500)."},
        {"503", recordPut, status(503, "Service Unavailable"), false, "Cloud sync offline: The sync server is busy. Sync will retry shortly."},
        {"507", recordPut, status(507, "Insufficient Storage"), false,
         "Cloud sync offline: Your storage on the sync server is full. Free up space to keep syncing."},
        {"401", [](const QByteArray&) { return true; }, status(401, "Unauthorized"), false,
         "Cloud sync offline: The sync server refused the user name or password. Enter them again in Settings → Cloud Sync and choose Connect."},
        {"download reset", recordGet,
         "HTTP/1.1 200 OK\r\nContent-Length: 4000\r\nETag: \"cut\"\r\n\r\n{\"key\":\"" + QByteArray(300, 'A'), true,
         "Cloud sync offline: Can't reach the sync server. Check that this computer is online and the server's address is right; sync retries on its own."},
    };
    std::map<QString, QByteArray> made{{QStringLiteral("seed.md"), "---\nname: \"Seed\"\n---\nseed"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Computer& meets = c.readerSees ? b : a;
        const qsizetype from = meets.output.size();
        bool once = false;
        proxy.setRule([&](const QByteArray& head) -> std::optional<QByteArray> {
            // A download is reset once: the next pass must read it again on its own.
            if (!c.matches(head) || (c.readerSees && once))
                return std::nullopt;
            once = true;
            return c.answer;
        });
        const QString file = QStringLiteral("during-%1.md").arg(QString::fromLatin1(c.what).replace(u' ', u'-'));
        const QByteArray text = "---\nname: \"During " + QByteArray(c.what) + "\"\n---\nwritten while the server failed with " + c.what;
        a.write(file, text);
        made[file] = text;
        EXPECT_TRUE(testing::waitUntil([&] { return meets.logged(c.said, from); }, 60s))
            << "A: " << a.output.mid(from).constData() << "\nB: " << b.output.constData();
        if (!c.readerSees) {
            // Passes go on meanwhile (the poll is one second): each fails as the first did.
            testing::spinFor(3s);
            EXPECT_FALSE(meets.logged("Cloud sync upToDate", from)) << "told up to date while failing: " << meets.output.mid(from).constData();
            EXPECT_TRUE(b.read(file).isEmpty());
            proxy.setRule(nullptr);
        }
        EXPECT_TRUE(testing::waitUntil([&] { return b.read(file) == text; }, 60s))
            << "A: " << a.output.mid(from).constData() << "\nB: " << b.output.constData();
        EXPECT_TRUE(testing::waitUntil([&] { return meets.logged("Cloud sync upToDate", meets.output.indexOf(c.said, from)); }, 60s))
            << meets.output.mid(from).constData();
        proxy.setRule(nullptr);
    }
    const auto snippetRecords = [&] {
        return std::ranges::count_if(serverRecords(), [](const auto& record) { return record.first.startsWith(QStringLiteral("snippets.")); });
    };
    for (Computer* c : {&a, &b}) {
        std::map<QString, QByteArray> held;
        for (const QString& name : QDir(c->snippets()).entryList(QDir::Files))
            held[name] = c->read(name);
        EXPECT_EQ(held, made);
    }
    EXPECT_EQ(snippetRecords(), qsizetype(made.size()));
}

// Three computers edit one snippet while none of them runs, A first and C last, and start one
// after the other. Each ends with all three texts: C's under the snippet's name, A's and B's
// beside it as copies. C meets B's edit and B's copy of A's text in one batch, and gives its copy
// of B's the name B's copy arrives under.
TEST_F(CloudSyncDesktopTest, ThreeComputersEditingOneSnippetBeforeTheyMeetEachKeepAllThreeTexts)
{
    Computer c;
    c.prepare();
    a.write(QStringLiteral("shared.md"), "---\nname: \"Shared\"\n---\nfirst");
    for (Computer* x : {&a, &b, &c})
        ASSERT_TRUE(x->start(secrets.busAddress())) << x->output.constData();
    for (Computer* x : {&b, &c})
        ASSERT_TRUE(testing::waitUntil([&] { return !x->read(QStringLiteral("shared.md")).isEmpty(); }, 60s)) << x->output.constData();
    for (Computer* x : {&a, &b, &c}) {
        const qsizetype from = x->output.size();
        ASSERT_TRUE(testing::waitUntil([&] { return x->logged("Cloud sync upToDate", from); }, 30s)) << x->output.constData();
    }
    for (Computer* x : {&a, &b, &c})
        x->stop();
    const std::pair<Computer*, QByteArray> edits[] = {{&a, "A's text"}, {&b, "B's text"}, {&c, "C's text"}};
    for (const auto& [x, text] : edits) {
        // Edits are dated in whole seconds.
        testing::spinFor(1100ms);
        x->write(QStringLiteral("shared.md"), "---\nname: \"Shared\"\n---\n" + text);
    }
    for (const auto& [x, text] : edits) {
        const qsizetype from = x->output.size();
        ASSERT_TRUE(x->start(secrets.busAddress())) << x->output.constData();
        ASSERT_TRUE(testing::waitUntil([&] { return x->logged("Cloud sync upToDate", from); }, 60s)) << x->output.mid(from).constData();
        // Edits are dated in whole seconds, when a pass first sees them: the next computer's
        // comes clearly later.
        testing::spinFor(3s);
    }
    const auto keepsAll = [](const Computer& x) {
        return x.read(QStringLiteral("shared.md")).endsWith("C's text") && Computer::holds(x.snippets(), "A's text") && Computer::holds(x.snippets(), "B's text")
               && QDir(x.snippets()).entryList(QDir::Files).size() == 3;
    };
    const auto described = [](const Computer& x) {
        QByteArray text;
        for (const QByteArray& bytes : Computer::texts(x.snippets()))
            text += "[" + bytes + "] ";
        return text;
    };
    EXPECT_TRUE(testing::waitUntil([&] { return keepsAll(a) && keepsAll(b) && keepsAll(c); }, 90s))
        << "A holds " << described(a).constData() << "\nB holds " << described(b).constData() << "\nC holds " << described(c).constData()
        << "\nA: " << a.output.constData() << "\nB: " << b.output.constData() << "\nC: " << c.output.constData();
    c.stop();
}

// Runs xdotool on the test's X server; its output, or nothing when it failed.
std::optional<QByteArray> xdotool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(10000) || tool.exitCode() != 0)
        return std::nullopt;
    return tool.readAllStandardOutput();
}

// B, with a keyring of its own, is set up in its Cloud Sync pane with the wrong passphrase:
// it says so and sends nothing, and takes nothing from A.
TEST_F(CloudSyncDesktopTest, AWrongPassphraseSetInThePaneSaysSoAndSendsNothing)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is needed to use the settings window";
    a.write(QStringLiteral("from-a.md"), "---\nname: \"From A\"\n---\nA");
    ASSERT_TRUE(a.start(secrets.busAddress())) << a.output.constData();
    ASSERT_TRUE(testing::waitUntil([&] { return a.logged("Cloud sync upToDate"); }, 60s)) << a.output.constData();
    const auto before = serverRecords();

    testing::PrivateSecretService ownKeyring;
    ASSERT_TRUE(ownKeyring.isRunning()) << ownKeyring.problem().toStdString();
    b.write(QStringLiteral("from-b.md"), "---\nname: \"From B\"\n---\nB");
    ASSERT_TRUE(b.start(ownKeyring.busAddress())) << b.output.constData();
    QProcess link;
    link.setProcessEnvironment(b.environment());
    link.start(QStringLiteral(KESTROVA_BINARY), {QStringLiteral("kestrova://settings/icloud-sync")});
    ASSERT_TRUE(link.waitForFinished(10000));
    std::optional<QByteArray> found;
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^Cloud Sync")});
            return found && !found->trimmed().isEmpty();
        },
        20s))
        << "the Cloud Sync pane did not appear\n" << b.output.constData();
    const QString window = QString::fromLatin1(found->trimmed().split('\n').first());
    ASSERT_TRUE(testing::waitUntil([&] { return xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}).has_value(); }));
    testing::spinFor(1s);

    // The Server section's fields and "Connect", where the pane puts them in its 900×700 window.
    const auto typeInto = [&](int y, const QString& text) {
        return xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("699"), QString::number(y),
                        QStringLiteral("click"), QStringLiteral("1")})
               && xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
    };
    ASSERT_TRUE(typeInto(226, apache.address().toString()));
    ASSERT_TRUE(typeInto(263, QLatin1String(testing::ApacheWebDAV::kUser)));
    ASSERT_TRUE(typeInto(300, QLatin1String(testing::ApacheWebDAV::kPassword)));
    ASSERT_TRUE(typeInto(337, QStringLiteral("wrong horse")));
    const qsizetype from = b.output.size();
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("807"), QStringLiteral("375"),
                         QStringLiteral("click"), QStringLiteral("1")}));

    EXPECT_TRUE(testing::waitUntil(
        [&] { return b.logged("Cloud sync offline: The sync passphrase doesn't match the one your other computers use.", from); }, 60s))
        << b.output.constData();
    // The pane shows it in orange with "Retry" between passes (each pass first says it is
    // setting up); the shot is kept for a person to look at.
    {
        QImage image;
        const auto orange = [&] {
            image = screen();
            int count = 0;
            // The status line under the switch.
            for (int y = 195; y < std::min(image.height(), 222); ++y)
                for (int x = 450; x < std::min(image.width(), 1050); ++x) {
                    const QColor c(image.pixel(x, y));
                    count += c.red() > 240 && c.green() > 130 && c.green() < 170 && c.blue() < 50 ? 1 : 0;
                }
            return count > 20;
        };
        const bool told = testing::waitUntil(orange, 30s);
        image.save(testing::screenshotFolder(QStringLiteral("cloud-sync")) + QStringLiteral("/wrong-passphrase.png"));
        EXPECT_TRUE(told) << "the pane never showed the problem";
    }
    // Passes go on meanwhile (the poll is one second); none of them sends or takes anything.
    testing::spinFor(5s);
    EXPECT_EQ(serverRecords(), before) << "B uploaded something";
    EXPECT_FALSE(QFile::exists(b.snippets() + QStringLiteral("/from-a.md"))) << "B applied A's snippet";
    EXPECT_FALSE(QFile::exists(a.snippets() + QStringLiteral("/from-b.md")));
    // B's session bus is its keyring's, which goes with this test: B quits first, as a program
    // whose session bus closes is ended by GLib's keyring connection, and the stop would then
    // be a second SIGTERM.
    b.stop();
}

// A record damaged on the server (cut short) is skipped by B while the rest arrives; B's pane
// tells the user an item can't be read, and once the record is whole again B takes it at its
// next passes, though nothing moved the server's head.
TEST_F(CloudSyncDesktopTest, ARecordDamagedOnTheServerIsToldAndArrivesOnceItIsWholeAgain)
{
    const QByteArray kept = "---\nname: \"Kept\"\n---\nkept";
    const QByteArray damaged = "---\nname: \"Damaged\"\n---\nread only once whole";
    a.write(QStringLiteral("kept.md"), kept);
    a.write(QStringLiteral("damaged.md"), damaged);
    ASSERT_TRUE(a.start(secrets.busAddress())) << a.output.constData();
    const QString file = apache.folder() + QStringLiteral("/Kestrova/records/") + recordName(SyncSourceID::snippets, QStringLiteral("damaged.md"))
                         + QStringLiteral(".json");
    ASSERT_TRUE(testing::waitUntil([&] { return QFile::exists(file) && a.logged("Cloud sync upToDate"); }, 60s)) << a.output.constData();
    a.stop();
    QByteArray whole;
    {
        QFile record(file);
        ASSERT_TRUE(record.open(QIODevice::ReadWrite));
        whole = record.readAll();
        ASSERT_TRUE(record.resize(whole.size() / 2));
    }

    ASSERT_TRUE(b.start(secrets.busAddress())) << b.output.constData();
    ASSERT_TRUE(testing::waitUntil([&] { return b.read(QStringLiteral("kept.md")) == kept && b.logged("Cloud sync upToDate"); }, 60s))
        << b.output.constData();
    EXPECT_TRUE(testing::waitUntil([&] { return b.logged("Sync could not read 1 records of the other computers"); }, 30s)) << b.output.constData();
    EXPECT_TRUE(testing::waitUntil([&] { return b.syncState().value(QStringLiteral("unreadable")).toObject().size() == 1; }, 30s));
    // The pane says so beside the status; the shot is kept for a person to look at.
    if (!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        QProcess link;
        link.setProcessEnvironment(b.environment());
        link.start(QStringLiteral(KESTROVA_BINARY), {QStringLiteral("kestrova://settings/icloud-sync")});
        EXPECT_TRUE(link.waitForFinished(10000));
        EXPECT_TRUE(testing::waitUntil(
            [&] {
                const auto found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^Cloud Sync")});
                return found && !found->trimmed().isEmpty();
            },
            20s))
            << "the Cloud Sync pane did not appear\n" << b.output.constData();
        screenOnceThePaneHoldsStill().save(testing::screenshotFolder(QStringLiteral("cloud-sync")) + QStringLiteral("/unreadable-record.png"));
    }
    testing::spinFor(3s); // passes every second meanwhile
    EXPECT_TRUE(b.read(QStringLiteral("damaged.md")).isEmpty());

    {
        QFile record(file);
        ASSERT_TRUE(record.open(QIODevice::WriteOnly | QIODevice::Truncate));
        record.write(whole);
    }
    EXPECT_TRUE(testing::waitUntil([&] { return b.read(QStringLiteral("damaged.md")) == damaged; }, 60s)) << b.output.constData();
    EXPECT_TRUE(testing::waitUntil([&] { return !b.syncState().contains(QStringLiteral("unreadable")); }, 30s));
}

// Two computers, B's clock three hours ahead: the same snippet edited on both within a second
// keeps the later edit (by the server's clock) and the other as a conflicted copy, on both. B
// goes offline, edits it before A does and makes a snippet of its own: once B is back, the later
// edit still wins, B's text is kept beside it and B's snippet reaches A. Then B's clock is set
// right while the program is not running, and an edit made on B meanwhile, the later one, keeps
// the item, where it was dated by the offset the clock no longer had, hours early. Each computer
// tells it went offline and came back up to date.
TEST_F(CloudSyncDesktopTest, AClockHoursOffAnOfflineSpellAndEditsWithinOneSecondLoseNothing)
{
    const QString faketime = QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1");
    if (!QFile::exists(faketime))
        GTEST_SKIP() << "faketime is not installed (scripts/packages.d/test/peers.txt)";
    RefusingProxy proxy(apache.port());
    ASSERT_NO_FATAL_FAILURE(writeAccount(proxy.address()));
    a.write(QStringLiteral("shared.md"), "---\nname: \"Shared\"\n---\nfirst");
    ASSERT_TRUE(a.start(secrets.busAddress())) << a.output.constData();
    b.extraEnvironment = {{QStringLiteral("LD_PRELOAD"), faketime},
                          {QStringLiteral("FAKETIME"), QStringLiteral("+3h")},
                          {QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1")},
                          {QStringLiteral("FAKETIME_DONT_RESET"), QStringLiteral("1")}};
    ASSERT_TRUE(b.start(secrets.busAddress())) << b.output.constData();
    ASSERT_TRUE(testing::waitUntil([&] { return !b.read(QStringLiteral("shared.md")).isEmpty(); }, 60s))
        << "A: " << a.output.constData() << "\nB: " << b.output.constData();
    ASSERT_TRUE(testing::waitUntil([&] { return b.syncState().value(QStringLiteral("serverClockOffset")).toDouble() < -3 * 3600 + 60; }, 60s))
        << "B's clock is not three hours ahead: " << b.output.constData();

    const auto described = [](const Computer& x) {
        QByteArray text;
        for (const QByteArray& bytes : Computer::texts(x.snippets()))
            text += "[" + bytes + "] ";
        return text;
    };
    const auto settled = [&](const QByteArray& later, const QByteArray& kept) {
        return [&, later, kept] {
            for (Computer* x : {&a, &b})
                if (x->read(QStringLiteral("shared.md")) != later || !Computer::holds(x->snippets(), kept))
                    return false;
            return true;
        };
    };
    // Within one second: B's edit first, A's 400 ms later; B's own clock would make B's the later.
    // Neither has the other's edit when it makes its own: A reaches the server again only once it
    // has recorded its edit. (Sync is quick enough to bring B's edit to A within those 400 ms;
    // A's save would then be a later edit of B's text, and no conflict.)
    proxy.refusedPid = a.process.processId();
    proxy.refused = true;
    const QByteArray bText = "---\nname: \"Shared\"\n---\nB, first";
    const QByteArray aText = "---\nname: \"Shared\"\n---\nA, 400 ms later";
    b.write(QStringLiteral("shared.md"), bText);
    testing::spinFor(400ms);
    a.write(QStringLiteral("shared.md"), aText);
    EXPECT_TRUE(testing::waitUntil([&] { return a.ledgers(QStringLiteral("shared.md"), aText, true) && b.ledgers(QStringLiteral("shared.md"), bText, false); }, 60s))
        << "A: " << QJsonDocument(a.syncState()).toJson().constData() << "\nB: " << QJsonDocument(b.syncState()).toJson().constData();
    proxy.refused = false;
    const bool kept = testing::waitUntil(settled(aText, "B, first"), 90s);
    // The programs' output up to here, not only what an earlier wait happened to read.
    a.output += a.process.readAll();
    b.output += b.process.readAll();
    EXPECT_TRUE(kept)
        << "A holds " << described(a).constData() << "\nB holds " << described(b).constData() << "\nA: " << a.output.constData()
        << "\nB: " << b.output.constData() << "\nSTATE A " << QJsonDocument(a.syncState()).toJson().constData() << "\nSTATE B " << QJsonDocument(b.syncState()).toJson().constData();
    // The computer that kept the copy names it in its pane.
    EXPECT_TRUE(testing::waitUntil(
        [&] { return !a.syncState().value(QStringLiteral("conflicts")).toArray().isEmpty() || !b.syncState().value(QStringLiteral("conflicts")).toArray().isEmpty(); },
        30s));

    // B goes offline; its edit comes first, A's a few seconds later.
    proxy.refusedPid = b.process.processId();
    proxy.refused = true;
    const qsizetype fromB = b.output.size();
    const QByteArray offline = "Cloud sync offline: Can't reach the sync server.";
    b.write(QStringLiteral("shared.md"), "---\nname: \"Shared\"\n---\nB, offline and earlier");
    b.write(QStringLiteral("from-b.md"), "---\nname: \"From B\"\n---\nmade offline on B");
    ASSERT_TRUE(testing::waitUntil([&] { return b.logged(offline, fromB); }, 60s)) << b.output.mid(fromB).constData();
    testing::spinFor(3s);
    // A's edit has reached the server once A's state holds the tag its save brought.
    const auto sent = [&](const QByteArray& text) {
        const QJsonValue before = a.syncState().value(QStringLiteral("serverTags"));
        a.write(QStringLiteral("shared.md"), text);
        return testing::waitUntil([&] { return a.syncState().value(QStringLiteral("serverTags")) != before; }, 60s);
    };
    const QByteArray later = "---\nname: \"Shared\"\n---\nA, later";
    // What each held before A's edit: B's edit had not reached A, or A's is a later edit of it.
    const QByteArray aHeld = a.read(QStringLiteral("shared.md"));
    ASSERT_TRUE(sent(later)) << a.output.constData();
    const QByteArray bHeld = b.read(QStringLiteral("shared.md"));
    proxy.refused = false;
    const bool bothKept = testing::waitUntil([&] { return settled(later, "B, offline and earlier")() && Computer::holds(a.snippets(), "made offline on B"); }, 120s);
    a.output += a.process.readAll();
    b.output += b.process.readAll();
    EXPECT_TRUE(bothKept) << "A held " << aHeld.constData() << " before its edit, B " << bHeld.constData() << " before it was back"
                          << "\nA holds " << described(a).constData() << "\nB holds " << described(b).constData() << "\nA: " << a.output.constData()
                          << "\nB: " << b.output.mid(fromB).constData() << "\nSTATE A " << QJsonDocument(a.syncState()).toJson().constData()
                          << "\nSTATE B " << QJsonDocument(b.syncState()).toJson().constData();
    EXPECT_TRUE(testing::waitUntil([&] { return b.logged("Cloud sync upToDate", b.output.indexOf(offline, fromB)); }, 60s))
        << b.output.mid(fromB).constData();

    // B's clock is set right while B is not running; A edits, then B does, and B starts again.
    b.stop();
    ASSERT_TRUE(sent("---\nname: \"Shared\"\n---\nA, before B's last")) << a.output.constData();
    testing::spinFor(3s);
    const QByteArray last = "---\nname: \"Shared\"\n---\nB, the last, with its clock set right";
    b.write(QStringLiteral("shared.md"), last);
    b.extraEnvironment.clear();
    ASSERT_TRUE(b.start(secrets.busAddress())) << b.output.constData();
    EXPECT_TRUE(testing::waitUntil(settled(last, "A, before B's last"), 90s))
        << "A holds " << described(a).constData() << "\nB holds " << described(b).constData() << "\nA: " << a.output.constData()
        << "\nB: " << b.output.constData();
    for (Computer* x : {&a, &b})
        EXPECT_FALSE(x->output.contains("can't be read")) << x->output.constData();
}

// B's clock is three hours ahead; the server's answers, in whole seconds, pin it to well within
// one. A is then held still (a computer suspended or swamped) while the user edits a snippet on
// it, and 400 ms later the same snippet on B, whose edit reaches the server. A reads its folder
// only seconds later: its edit is still weighed by when it was made (the file's time, which may
// read a tick before A's last reading began), so B's, the later, keeps the name on both and A's
// is kept beside it, where A's, dated by its reading, went over B's. B's edit is dated by its
// store's word of the change, not by its file's time: libfaketime moves B's clock but not the
// times B reads from its files (it does not reach statx), which fall three hours behind B's
// clock and are refused as times the edit cannot have been made at.
TEST_F(CloudSyncDesktopTest, AnEditReadSecondsLateIsWeighedByWhenItWasMadeAgainstAClockHoursOff)
{
    const QString faketime = QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1");
    if (!QFile::exists(faketime))
        GTEST_SKIP() << "faketime is not installed (scripts/packages.d/test/peers.txt)";
    a.write(QStringLiteral("shared.md"), "---\nname: \"Shared\"\n---\nfirst");
    ASSERT_TRUE(a.start(secrets.busAddress())) << a.output.constData();
    b.extraEnvironment = {{QStringLiteral("LD_PRELOAD"), faketime},
                          {QStringLiteral("FAKETIME"), QStringLiteral("+3h")},
                          {QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1")},
                          {QStringLiteral("FAKETIME_DONT_RESET"), QStringLiteral("1")}};
    ASSERT_TRUE(b.start(secrets.busAddress())) << b.output.constData();
    ASSERT_TRUE(testing::waitUntil([&] { return !b.read(QStringLiteral("shared.md")).isEmpty(); }, 60s))
        << "A: " << a.output.constData() << "\nB: " << b.output.constData();
    const auto offsetError = [&] { return std::abs(b.syncState().value(QStringLiteral("serverClockOffset")).toDouble(0) + 3 * 3600); };
    EXPECT_TRUE(testing::waitUntil([&] { return offsetError() < 0.15; }, 120s))
        << "B's clock is known " << offsetError() << " s wrong: " << b.output.constData();

    const pid_t held = pid_t(a.process.processId());
    ASSERT_EQ(::kill(held, SIGSTOP), 0);
    auto resume = qScopeGuard([held] { ::kill(held, SIGCONT); });
    const QByteArray aText = "---\nname: \"Shared\"\n---\nA, first, read late";
    const QByteArray bText = "---\nname: \"Shared\"\n---\nB, 400 ms later";
    // When each edit was made, by the server's clock (this one's), and how B dated its own.
    const auto serverNow = [] { return QDateTime::currentMSecsSinceEpoch() / 1000.0 - 978307200; };
    a.write(QStringLiteral("shared.md"), aText);
    const double aMade = serverNow();
    testing::spinFor(400ms);
    b.write(QStringLiteral("shared.md"), bText);
    const double bMade = serverNow();
    ASSERT_TRUE(testing::waitUntil([&] { return b.ledgers(QStringLiteral("shared.md"), bText, false); }, 60s)) << b.output.constData();
    double bDated = 0;
    for (const QJsonValue& entry : b.syncState().value(QStringLiteral("ledger")).toObject().value(QStringLiteral("entries")).toObject())
        if (entry.toObject().value(QStringLiteral("key")).toString() == QStringLiteral("shared.md"))
            bDated = entry.toObject().value(QStringLiteral("modifiedAt")).toDouble();
    testing::spinFor(2s);
    resume.dismiss();
    ::kill(held, SIGCONT);

    const auto settled = [&] {
        for (Computer* x : {&a, &b})
            if (x->read(QStringLiteral("shared.md")) != bText || !Computer::holds(x->snippets(), "A, first, read late"))
                return false;
        return true;
    };
    const bool kept = testing::waitUntil(settled, 90s);
    a.output += a.process.readAll();
    b.output += b.process.readAll();
    const auto described = [](const Computer& x) {
        QByteArray text;
        for (const QByteArray& bytes : Computer::texts(x.snippets()))
            text += "[" + bytes + "] ";
        return text;
    };
    EXPECT_TRUE(kept) << std::fixed << "A's edit made at " << aMade << ", B's at " << bMade << " dated by B " << bDated << "\nA holds "
                      << described(a).constData() << "\nB holds " << described(a).constData() << "\nB holds " << described(b).constData() << "\nA: " << a.output.constData()
                      << "\nB: " << b.output.constData() << "\nSTATE A " << QJsonDocument(a.syncState()).toJson().constData() << "\nSTATE B "
                      << QJsonDocument(b.syncState()).toJson().constData();
}

// While A is held still (suspended, or swamped), one snippet is deleted on it and another
// renamed, and each is edited on B under a second later, B's edits reaching the server first.
// Once A reads its folder, no text is lost on either computer: an edit outweighs a deletion,
// and the renamed snippet and the edit of its old name are both kept.
TEST_F(CloudSyncDesktopTest, AnEditOnOneAndADeletionOrARenameOnTheOtherWithinASecondLoseNoText)
{
    const QByteArray deleted = "---\nname: \"Deleted on A\"\n---\nfirst";
    const QByteArray renamed = "---\nname: \"Renamed on A\"\n---\nfirst of the renamed";
    a.write(QStringLiteral("deleted.md"), deleted);
    a.write(QStringLiteral("renamed.md"), renamed);
    ASSERT_TRUE(a.start(secrets.busAddress())) << a.output.constData();
    ASSERT_TRUE(b.start(secrets.busAddress())) << b.output.constData();
    ASSERT_TRUE(testing::waitUntil([&] { return b.ledgers(QStringLiteral("deleted.md"), deleted, false) && b.ledgers(QStringLiteral("renamed.md"), renamed, false); }, 60s))
        << "A: " << a.output.constData() << "\nB: " << b.output.constData();

    const pid_t held = pid_t(a.process.processId());
    ASSERT_EQ(::kill(held, SIGSTOP), 0);
    auto resume = qScopeGuard([held] { ::kill(held, SIGCONT); });
    ASSERT_TRUE(QFile::remove(a.snippets() + QStringLiteral("/deleted.md")));
    ASSERT_TRUE(QFile::rename(a.snippets() + QStringLiteral("/renamed.md"), a.snippets() + QStringLiteral("/moved.md")));
    testing::spinFor(400ms);
    const QByteArray editOfDeleted = "---\nname: \"Deleted on A\"\n---\nedited on B";
    const QByteArray editOfRenamed = "---\nname: \"Renamed on A\"\n---\nedited on B under its old name";
    b.write(QStringLiteral("deleted.md"), editOfDeleted);
    b.write(QStringLiteral("renamed.md"), editOfRenamed);
    ASSERT_TRUE(testing::waitUntil([&] { return b.ledgers(QStringLiteral("deleted.md"), editOfDeleted, false) && b.ledgers(QStringLiteral("renamed.md"), editOfRenamed, false); }, 60s))
        << b.output.constData();
    testing::spinFor(2s);
    resume.dismiss();
    ::kill(held, SIGCONT);

    const auto settled = [&] {
        for (Computer* x : {&a, &b})
            for (const QByteArray& text : {QByteArray("edited on B"), QByteArray("edited on B under its old name"), QByteArray("first of the renamed")})
                if (!Computer::holds(x->snippets(), text))
                    return false;
        return a.read(QStringLiteral("moved.md")) == renamed && b.read(QStringLiteral("moved.md")) == renamed;
    };
    const auto described = [](const Computer& x) {
        QByteArray text;
        for (const QFileInfo& info : QDir(x.snippets()).entryInfoList(QDir::Files))
            text += "[" + info.fileName().toUtf8() + ": " + x.read(info.fileName()) + "] ";
        return text;
    };
    const bool kept = testing::waitUntil(settled, 90s);
    a.output += a.process.readAll();
    b.output += b.process.readAll();
    EXPECT_TRUE(kept) << "A holds " << described(a).constData() << "\nB holds " << described(b).constData() << "\nA: " << a.output.constData()
                      << "\nB: " << b.output.constData();
}

// A setting keeps no copy: of two edits made on two computers, the later one holds on both.
// Edited in each computer's settings.json, seconds apart and then under a second apart.
TEST_F(CloudSyncDesktopTest, ASettingEditedOnBothSecondsOrUnderASecondApartTakesTheLaterValueOnBoth)
{
    a.prepare(R"("settingsFileEnabled":{"bool":true},)");
    b.prepare(R"("settingsFileEnabled":{"bool":true},)");
    ASSERT_TRUE(a.start(secrets.busAddress())) << a.output.constData();
    ASSERT_TRUE(b.start(secrets.busAddress())) << b.output.constData();
    const auto fileOf = [](const Computer& x) { return x.path(QStringLiteral(".config/kestrova/settings.json")); };
    const auto read = [&](const Computer& x) {
        QFile file(fileOf(x));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    };
    const auto seconds = [&](const Computer& x) { return read(x).value("general").toObject().value("popToRootSeconds").toDouble(-1); };
    // How long a file stood empty before it was filled: a swamped machine can stretch it past
    // the two seconds after which the program takes the text for broken and moves it aside.
    qint64 longestEmpty = 0;
    const auto set = [&](const Computer& x, int value) {
        QJsonObject settings = read(x);
        QJsonObject general = settings.value("general").toObject();
        general.insert("popToRootSeconds", value);
        settings.insert("general", general);
        // In place, as some editors save: the file is emptied, then filled. A busy machine
        // stretches the moment between the two; here it is long enough for the program to read
        // the empty file, and for a value arriving from the other computer to meet it.
        QFile file(fileOf(x));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered));
        QElapsedTimer emptied;
        emptied.start();
        testing::spinFor(400ms);
        file.write(QJsonDocument(settings).toJson());
        longestEmpty = std::max(longestEmpty, emptied.elapsed());
    };
    ASSERT_TRUE(testing::waitUntil([&] { return seconds(a) >= 0 && seconds(b) >= 0; }, 60s)) << "settings.json was not written";
    ASSERT_TRUE(testing::waitUntil([&] { return !a.syncState().isEmpty() && !b.syncState().isEmpty(); }, 60s));
    struct Round {
        Computer* first;
        Computer* second;
        std::chrono::milliseconds apart;
        int earlier;
        int later;
    };
    for (const Round& round : {Round{&a, &b, 3000ms, 30, 60}, Round{&b, &a, 400ms, 5, 90}, Round{&a, &b, 400ms, 15, 30}}) {
        SCOPED_TRACE(round.later);
        set(*round.first, round.earlier);
        testing::spinFor(round.apart);
        set(*round.second, round.later);
        const bool settled = testing::waitUntil([&] { return seconds(a) == round.later && seconds(b) == round.later; }, 90s);
        if (!settled) {
            a.output += a.process.readAll();
            b.output += b.process.readAll();
            const auto besides = [&](const Computer& x) { return QDir(QFileInfo(fileOf(x)).absolutePath()).entryList(QDir::Files).join(u' ').toStdString(); };
            ADD_FAILURE() << "A holds " << seconds(a) << ", B holds " << seconds(b) << "; a file stood empty for up to " << longestEmpty
                          << " ms; A's folder: " << besides(a) << "; B's folder: " << besides(b) << "\nA: " << a.output.constData() << "\nB: " << b.output.constData()
                          << "\nSTATE A " << QJsonDocument(a.syncState()).toJson().constData() << "\nSTATE B " << QJsonDocument(b.syncState()).toJson().constData();
            break;
        }
        // Both have settled, and neither has the other's edit still to send.
        testing::spinFor(3s);
        EXPECT_EQ(seconds(a), round.later);
        EXPECT_EQ(seconds(b), round.later);
    }
}
} // namespace
} // namespace kv
