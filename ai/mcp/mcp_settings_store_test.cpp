#include "ai/mcp/mcp_server_form.h"
#include "ai/mcp/mcp_settings_store.h"
#include "platform/memory/memory_user_defaults.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace kv {
namespace {

MCPServer stdioServer(const QString& name, QStringList arguments = {})
{
    MCPServer server;
    server.id = QUuid::createUuid();
    server.name = name;
    server.transport = MCPTransportKind{MCPTransportKind::Stdio{"uvx", std::move(arguments), {}}};
    return server;
}

QJsonArray storedArray(const UserDefaults& defaults)
{
    return QJsonDocument::fromJson(*defaults.value("mcpServers")->asData()).array();
}

TEST(MCPServerTest, ReadsTheStoredFormAndRefusesBadRecords)
{
    const QByteArray good = R"({"id":"0d9f2c5e-8a1b-4c3d-9e8f-123456789abc","name":"Files","slug":"files",
        "transport":{"http":{"url":"https://x.example/mcp","headerName":""},"ftp":{}},"isEnabled":true,"trust":"always","oauth":null})";
    auto server = MCPServer::fromJson(QJsonDocument::fromJson(good).object());
    ASSERT_TRUE(server.has_value()) << server.error().toStdString();
    EXPECT_EQ(mcpIdText(server->id), "0D9F2C5E-8A1B-4C3D-9E8F-123456789ABC");
    EXPECT_EQ(server->trust, MCPTrust::always);
    EXPECT_FALSE(server->oauth.has_value());
    EXPECT_FALSE(server->toJson().contains("oauth"));
    EXPECT_EQ(MCPServer::fromJson(server->toJson()), *server);

    const std::pair<const char*, const char*> broken[] = {
        {R"("trust":"always")", R"("trust":"sometimes")"},
        {R"("isEnabled":true,)", ""},
        {R"(,"ftp":{})", R"(,"stdio":{"command":"a","arguments":[],"environmentKeys":[]})"},
        {R"("http":{"url":"https://x.example/mcp","headerName":""},)", ""},
    };
    for (const auto& [from, to] : broken) {
        QByteArray bad = good;
        bad.replace(from, to);
        EXPECT_FALSE(MCPServer::fromJson(QJsonDocument::fromJson(bad).object()).has_value()) << bad.constData();
    }
    QByteArray both = good;
    both.replace(R"(,"ftp":{})", R"(,"stdio":{"command":"a","arguments":[],"environmentKeys":[]})");
    EXPECT_EQ(MCPServer::fromJson(QJsonDocument::fromJson(both).object()).error(),
              "Invalid number of keys found, expected one.");
}

TEST(MCPServerTest, EqualityReadsTextsAsTheUserDoes)
{
    const QString composed = QStringLiteral("caf\u00e9");
    const QString decomposed = QStringLiteral("cafe\u0301");
    MCPServer a = stdioServer(composed, {composed, QStringLiteral("--port")});
    MCPServer b = a;
    b.name = decomposed;
    b.transport = MCPTransportKind{MCPTransportKind::Stdio{"uvx", {decomposed, QStringLiteral("--port")}, {}}};
    EXPECT_EQ(a, b) << "canonically equivalent texts are the same server";
    EXPECT_EQ(a.transport, b.transport);

    b.transport = MCPTransportKind{MCPTransportKind::Stdio{"uvx", {QStringLiteral("--port"), decomposed}, {}}};
    EXPECT_NE(a, b) << "argument order counts";
    b = a;
    b.oauth = false;
    EXPECT_NE(a, b) << "absent and false OAuth differ";
    b = a;
    b.transport = MCPTransportKind{MCPTransportKind::HTTP{QStringLiteral("https://x.example/") + decomposed, {}}};
    MCPServer c = a;
    c.transport = MCPTransportKind{MCPTransportKind::HTTP{QStringLiteral("https://x.example/") + composed, {}}};
    EXPECT_EQ(b, c);
    EXPECT_NE(a, c);
}

TEST(MCPServerTest, SlugsFollowNamesAndStayUnique)
{
    const std::pair<QString, QString> slugs[] = {
        {"My GitHub Server", "my-github-server"}, {"  --Foo__Bar!! ", "foo-bar"}, {"Café 2", "café-2"},
        {"!!!", "server"}, {"", "server"}, {QString(30, 'a'), QString(24, 'a')},
        {QString(23, 'a') + " b", QString(23, 'a') + "-b"},
    };
    for (const auto& [name, slug] : slugs)
        EXPECT_EQ(MCPServer::makeSlug(name), slug) << name.toStdString();
    EXPECT_EQ(MCPServer::uniqueSlug("Files", {"files"}), "files-2");
    EXPECT_EQ(MCPServer::uniqueSlug("Files", {"files", "files-2"}), "files-3");
    EXPECT_EQ(MCPServer::uniqueSlug(QString(24, 'a'), {QString(24, 'a')}), QString(21, 'a') + "-2");
    // Letters outside the basic plane count as one character each.
    const auto repeated = [](int n) { return QString::fromUcs4(std::u32string(std::size_t(n), U'\U00010428').c_str()); };
    EXPECT_EQ(MCPServer::uniqueSlug(repeated(24), {repeated(24)}), repeated(21) + "-2");
    // A letter written with its combining marks is one character: the marks belong to it, as
    // in a decomposed "é" or the vowel signs of Devanagari, and are never cut off by a length.
    EXPECT_EQ(MCPServer::makeSlug(QStringLiteral("Cafe\u0301 2")), QStringLiteral("cafe\u0301-2"));
    EXPECT_EQ(MCPServer::makeSlug(QStringLiteral("\u0939\u093F\u0928\u094D\u0926\u0940 \u0938\u0930\u094D\u0935\u0930")),
              QStringLiteral("\u0939\u093F\u0928\u094D\u0926\u0940-\u0938\u0930\u094D\u0935\u0930"));
    QString marked;
    for (int i = 0; i < 24; ++i)
        marked += QStringLiteral("e\u0301");
    EXPECT_EQ(MCPServer::makeSlug(marked + QStringLiteral("e\u0301")), marked);
    EXPECT_EQ(MCPServer::uniqueSlug(marked, {marked}), marked.left(42) + "-2");
    std::set<QString> all{"x"};
    for (int n = 2; n <= 99; ++n)
        all.insert("x-" + QString::number(n));
    const QString random = MCPServer::uniqueSlug("x", all);
    EXPECT_EQ(random.size(), 8);
    EXPECT_NE(random, MCPServer::uniqueSlug("x", all));
}

TEST(MCPSettingsStoreTest, ABadEntryIsSetAsideReportedAndKeptThroughSaves)
{
    MemoryUserDefaults defaults;
    const MCPServer kept = stdioServer("Kept");
    QJsonObject noTrust = stdioServer("Newer").toJson();
    noTrust.remove("trust");
    const QJsonArray stored{kept.toJson(), noTrust, QJsonValue("not a server")};
    defaults.setValue("mcpServers", DefaultsValue::data(QJsonDocument(stored).toJson()));

    MCPSettingsStore store(defaults);
    ASSERT_EQ(store.servers().size(), 1u);
    EXPECT_EQ(store.servers()[0].name, "Kept");
    ASSERT_EQ(store.skipped().size(), 2u);
    EXPECT_EQ(store.skipped()[0].index, 1);
    EXPECT_EQ(store.skipped()[0].entry, QJsonValue(noTrust));
    EXPECT_EQ(store.skipped()[1].index, 2);

    store.save(stdioServer("Added"));
    store.remove(kept.id);
    const QJsonArray written = storedArray(defaults);
    ASSERT_EQ(written.size(), 3);
    EXPECT_EQ(written[0].toObject()["name"], QJsonValue("Added"));
    EXPECT_EQ(written[1], QJsonValue(noTrust));
    EXPECT_EQ(written[2], QJsonValue("not a server"));

    // The other process reads the same: its entries are not lost either.
    MCPSettingsStore other(defaults);
    EXPECT_EQ(other.servers(), store.servers());
    EXPECT_EQ(other.skipped().size(), 2u);
}

TEST(MCPSettingsStoreTest, SavingTrimsNamesSettlesSlugsAndNotifiesOnlyOnChange)
{
    MemoryUserDefaults defaults;
    MCPSettingsStore store(defaults);
    EXPECT_FALSE(defaults.value("mcpServers").has_value());
    int notified = 0;
    auto subscription = store.observe([&](const std::vector<MCPServer>&) { ++notified; });

    MCPServer first = stdioServer("  Files  ");
    store.save(first);
    MCPServer second = stdioServer("Files");
    store.save(second);
    EXPECT_EQ(store.servers()[0].name, "Files");
    EXPECT_EQ(store.servers()[0].slug, "files");
    EXPECT_EQ(store.servers()[1].slug, "files-2");
    first = store.servers()[0];
    first.name = "Docs";
    store.save(first);
    EXPECT_EQ(store.servers()[0].slug, "docs");
    EXPECT_EQ(store.servers()[0].id, first.id);
    EXPECT_EQ(notified, 3);

    store.setServers(store.servers());
    store.setTrust(MCPTrust::always, QUuid::createUuid());
    EXPECT_EQ(notified, 3);
    store.remove(QUuid::createUuid());
    EXPECT_EQ(notified, 3);
    store.setTrust(MCPTrust::never, second.id);
    EXPECT_EQ(notified, 4);
    EXPECT_EQ(store.server(second.id)->trust, MCPTrust::never);

    MCPServer blank = stdioServer("   ");
    store.save(blank);
    EXPECT_EQ(store.server(blank.id)->name, "");
    EXPECT_EQ(store.server(blank.id)->slug, "server");

    // Another process's write arrives through reload.
    MemoryUserDefaults* shared = &defaults;
    MCPSettingsStore mirror(*shared);
    store.remove(blank.id);
    mirror.reload();
    EXPECT_EQ(mirror.servers(), store.servers());
}

TEST(MCPServerFormTest, ArgumentsReadAsTheFormShowsThem)
{
    const std::pair<QString, QStringList> cases[] = {
        {"-y @modelcontextprotocol/server-filesystem ~/Desktop",
         {"-y", "@modelcontextprotocol/server-filesystem", "~/Desktop"}},
        {R"(--root "My Files" 'say "hi"')", {"--root", "My Files", R"(say "hi")"}},
        {R"(a"b c"d)", {"ab cd"}},
        {R"("" '' )", {}},
        {R"(--x "")", {"--x"}},
        {R"("abc def)", {"abc def"}},
        {R"(a\b c)", {R"(a\b)", "c"}},
        {"a\tb\nc\u00a0d", {"a", "b", "c", "d"}},
    };
    for (const auto& [text, arguments] : cases)
        EXPECT_EQ(MCPServerForm::parseArguments(text), arguments) << text.toStdString();
}

TEST(MCPServerFormTest, FilledArgumentsReadBackToTheSameList)
{
    const QStringList lists[] = {
        {"My Files"},
        {"-y", "@scope/server", "--root", "/home/me/My Documents"},
        {R"(say "hi")", "it's", R"(both " and ')", "tab\there", "line\nbreak", R"(a\b)"},
        {R"("")", "''", R"('"')"},
    };
    for (const QStringList& list : lists) {
        const QString text = MCPServerForm::argumentText(list);
        EXPECT_EQ(MCPServerForm::parseArguments(text), list) << text.toStdString();
    }
    EXPECT_EQ(MCPServerForm::argumentText({"uvx", "mcp-server"}), "uvx mcp-server");
}

TEST(MCPServerFormTest, EnvironmentLines)
{
    const auto parsed = MCPServerForm::parseEnvironment("A=1\r\n\r\n=x\r\nnoequals\r\nA=3\r\n NAME = value\rOPTS=a=b\nEMPTY=\nQ=\"v\"");
    const std::map<QString, QString> expected{{"A", "3"}, {"NAME", " value"}, {"OPTS", "a=b"}, {"EMPTY", ""}, {"Q", "\"v\""}};
    EXPECT_EQ(parsed, expected);
    EXPECT_EQ(MCPServerForm::environmentText({{"B", "2"}, {"A", "1"}}), "A=1\nB=2");
}

} // namespace
} // namespace kv
