// Cloud sync end to end: two Kestrova processes, each with a home of its own, under one Xvfb
// with openbox, sharing a private Secret Service (gnome-keyring on a private bus) that holds
// the sync account, and a private Apache with mod_dav as the server. A snippet made in one
// home reaches the other's snippets folder and its deletion travels back; a server that goes
// away and comes back loses neither computer's edits. An MCP server reaches the other home
// without this computer's trust.

#include "platform/linux/keychain/qtkeychain_secret_store.h"
#include "sync/cloud_sync_account_store.h"
#include "testing/apache_webdav.h"
#include "testing/event_loop.h"
#include "testing/secret_service.h"
#include "testing/x_server.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace kv {
namespace {

// One computer: a home, its folders and its running Kestrova.
struct Computer {
    QTemporaryDir home;
    QProcess process;
    QByteArray output;

    QString path(const QString& relative) const { return home.path() + u'/' + relative; }
    QString snippets() const { return path(QStringLiteral(".local/share/com.lornquist.kestrova/Snippets")); }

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

    bool start(const QString& busAddress)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral(".config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral(".local/share")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral(".cache")));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), path(QStringLiteral(".local/state")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        environment.insert(QStringLiteral("DESKTOP_AUTOSTART_ID"), QStringLiteral("test"));
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("openbox"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(KESTROVA_BINARY), {});
        if (!process.waitForStarted(5000))
            return false;
        return testing::waitUntil(
            [&] {
                output += process.readAll();
                return output.contains("ready");
            },
            20s);
    }

    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(3000);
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
    void write(const QString& file, const QByteArray& bytes) const
    {
        QFile f(snippets() + u'/' + file);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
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
        QtKeychainSecretStore keyring;
        CloudSyncAccountStore accounts(keyring);
        auto written = accounts.write(CloudSyncAccount{apache.address().toString(), QLatin1String(testing::ApacheWebDAV::kUser),
                                                       QLatin1String(testing::ApacheWebDAV::kPassword), QStringLiteral("correct horse")});
        ASSERT_TRUE(written) << written.error().toStdString();
        a.prepare();
        b.prepare();
    }
    void TearDown() override
    {
        a.stop();
        b.stop();
    }

    testing::XServer server;
    testing::PrivateSecretService secrets;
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
    EXPECT_TRUE(testing::waitUntil([&] { return !QFile::exists(a.snippets() + QStringLiteral("/sig.md")); }, 60s));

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

} // namespace
} // namespace kv
