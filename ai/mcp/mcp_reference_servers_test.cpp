// The client against the MCP reference servers from npm, installed into the build folder from
// the committed lock file: over standard I/O and over Streamable HTTP on 127.0.0.1.

#include "ai/mcp/mcp_server_manager.h"
#include "platform/linux/linux_process_channel.h"
#include "platform/memory/memory_secret_store.h"
#include "testing/event_loop.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

// The build must define the macro as a string literal, which QStringLiteral requires. The tests
// append "/" and the program's name to it.
const QString bin = QStringLiteral(KESTROVA_MCP_REFERENCE_BIN);

// Copies the variables of the test process into the map type the transport takes. connect uses the
// copy both for the search and for the started process.
MCPStdioTransport::Environment processEnvironment()
{
    MCPStdioTransport::Environment environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& name : system.keys())
        environment[name] = system.value(name);
    return environment;
}

// Each call makes a new random id, so no record in the keyring belongs to the server and it starts
// without stored secrets.
MCPServer server(const QString& name, MCPTransportKind transport)
{
    MCPServer s;
    s.id = QUuid::createUuid();
    s.name = name;
    s.slug = MCPServer::makeSlug(name);
    s.transport = std::move(transport);
    return s;
}

// Runs the real client against a real server process. A test connects, checks that the tool is
// offered, calls it and disconnects. The fixture is built anew for each test, so the in-memory
// keyring is too.
class MCPReferenceServersTest : public ::testing::Test {
protected:
    // Returns once the server is ready or 60 seconds have passed. A timeout is recorded as a
    // failure with the status text, but the connection is still returned. It is given pointers to
    // the fixture's launcher and scheduler, so it must not outlive the fixture.
    std::unique_ptr<MCPServerConnection> connect(const MCPServer& s)
    {
        MCPTransportContext context;
        context.launcher = &launcher;
        context.scheduler = &scheduler;
        context.searchEnvironment = processEnvironment();
        context.processEnvironment = context.searchEnvironment;
        auto connection = MCPServerManager::connectionMaker(secrets, context)(s);
        connection->connect();
        EXPECT_TRUE(testing::waitUntil([&] { return connection->status()->kind == MCPServerStatus::Kind::ready; }, 60s))
            << connection->status()->displayText().toStdString();
        return connection;
    }
    // Turns the callback answer into a plain string by waiting for it. Problems come back as text
    // too, so a comparison in the test shows the reason in place of the expected answer.
    QString call(MCPServerConnection& connection, const QString& tool, const QJsonObject& arguments)
    {
        std::optional<MCPToolCallResult> result;
        connection.callTool(tool, arguments, [&](MCPToolCallResult r) { result = std::move(r); });
        EXPECT_TRUE(testing::waitUntil([&] { return result.has_value(); }, 60s));
        // The outer optional is empty when no answer came in time; the inner value is false when
        // the call was answered with an error.
        if (!result || !*result)
            return result ? "<failed> " + result->error().text() : QStringLiteral("<no answer>");
        return (*result)->first;
    }
    bool hasTool(const MCPServerConnection& connection, const QString& name)
    {
        for (const MCPTool& tool : connection.tools().value())
            if (tool.name == name)
                return true;
        return false;
    }

    // The order of these members matters: the launcher is built from the scheduler and the secrets
    // from the keyring, and destruction runs the other way round.
    QtScheduler scheduler;
    LinuxProcessChannelLauncher launcher{scheduler};
    MemorySecretStore keyring;
    MCPSecretStore secrets{KeychainSecretStore(keyring, "com.lornquist.kestrova.mcp-secrets")};
};

TEST_F(MCPReferenceServersTest, EverythingServerOverStandardIO)
{
    auto connection = connect(server("Everything", MCPTransportKind{MCPTransportKind::Stdio{
                                                       bin + "/mcp-server-everything", {"stdio"}, {}}}));
    ASSERT_TRUE(hasTool(*connection, "echo"));
    // The "Echo: " prefix is not in the arguments, so a match shows that the text went through the
    // server.
    EXPECT_EQ(call(*connection, "echo", QJsonObject{{"message", "hi there"}}), "Echo: hi there");
    connection->disconnect();
}

TEST_F(MCPReferenceServersTest, FilesystemServerListsAFolder)
{
    // Declared before the connection, so the folder is deleted after the connection is gone. Its
    // path is both the server's start argument and the path asked for in the call.
    QTemporaryDir folder;
    QFile file(folder.filePath("report.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    auto connection = connect(server("Files", MCPTransportKind{MCPTransportKind::Stdio{
                                                  bin + "/mcp-server-filesystem", {folder.path()}, {}}}));
    ASSERT_TRUE(hasTool(*connection, "list_directory"));
    // Looks for the file name alone, so the check does not depend on how the server lays out the
    // listing.
    EXPECT_TRUE(call(*connection, "list_directory", QJsonObject{{"path", folder.path()}}).contains("report.txt"));
    connection->disconnect();
}

TEST_F(MCPReferenceServersTest, EverythingServerOverStreamableHTTP)
{
    // Listening on port 0 lets the system pick a free port, so the test needs no fixed number. The
    // probe is closed before the server starts, which could not bind the port while it was held.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    QProcess node;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PORT", QString::number(port));
    node.setProcessEnvironment(environment);
    // With both output streams merged, the wait below finds "listening" whichever stream it is
    // written to.
    node.setProcessChannelMode(QProcess::MergedChannels);
    node.start(bin + "/mcp-server-everything", {"streamableHttp"});
    // Output is collected across reads because the awaited word can arrive in pieces. Connecting
    // before it appears could be refused; on a timeout the collected text is printed.
    QByteArray said;
    ASSERT_TRUE(testing::waitUntil([&] {
        said += node.readAll();
        return said.contains("listening");
    }, 60s)) << said.constData();

    auto connection = connect(server("Everything", MCPTransportKind{MCPTransportKind::HTTP{
                                                       QStringLiteral("http://127.0.0.1:%1/mcp").arg(port), ""}}));
    ASSERT_TRUE(hasTool(*connection, "echo"));
    EXPECT_EQ(call(*connection, "echo", QJsonObject{{"message", "over HTTP"}}), "Echo: over HTTP");
    // The client disconnects while the server is still up; then the process is asked to end and
    // given five seconds.
    connection->disconnect();
    node.terminate();
    node.waitForFinished(5000);
}

} // namespace
} // namespace kv
