/*
 * Tests the tool code from JSON decoding up to a complete call, with no real server, process or
 * user. The fixture joins a store on in-memory defaults, a connection on FakeTransport, a consent
 * object answered from a queue, and an invoker. Its run method sends one call through that chain
 * and waits for the result, while `calls`, `questions` and `touched` record what happened on the
 * way. Naming, local approval, addressing and the exclusion of servers are tested without the
 * fixture.
 */
#include "ai/mcp/mcp_tool_bridge.h"
#include "platform/memory/memory_user_defaults.h"
#include "platform/scheduler.h"
#include "testing/event_loop.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <deque>

namespace kv {
namespace {

using namespace std::chrono_literals;

// Each call makes up a new server id unless one is given, so tests that need several tools of one
// server must pass the id. The slug serves as the title too.
MCPTool tool(const QString& slug, const QString& name, QUuid server = QUuid::createUuid())
{
    return MCPTool{server, slug, slug, name, {}, JSONValue::fromQJsonValue(QJsonObject{{"type", "object"}})};
}

TEST(MCPToolTest, ResultsFlattenToOneText)
{
    // Each row holds the JSON, the expected text and the expected error flag. The row with an
    // empty text block expects "" and not the "no content" sentence, and "isError":"yes" expects
    // false because it is not a JSON boolean.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {R"({"content":[{"type":"text","text":"a"},{"type":"image","data":"xx"},{"type":"text","text":"b"}]})",
         "a\n[image content omitted]\nb", false},
        {R"({"content":[{"type":"resource","resource":{"uri":"file:///x","blob":"AA"}}]})", "[resource file:///x]", false},
        {R"({"content":[{"type":"resource","resource":{"uri":"file:///x","text":"t"}}]})", "t", false},
        {R"({"content":[{"type":"text","text":""}]})", "", false},
        {R"({"content":[],"structuredContent":{"n":1}})", R"({"n":1})", false},
        {R"({"isError":"yes","content":[{"type":"audio"}]})", "[audio content omitted]", false},
        {R"({"isError":true})", "The tool returned no content.", true},
        {R"(["a plain array"])", "The tool returned no content.", false},
    };
    for (const auto& [json, text, isError] : cases) {
        const QJsonDocument document = QJsonDocument::fromJson(json);
        // The last row is an array, which must reach callResultText as an array to show that a
        // result of the wrong type reads as one without content.
        const QJsonValue result = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
        EXPECT_EQ(MCPTool::callResultText(result), std::make_pair(QString::fromUtf8(text), isError)) << json;
    }
    // Of the six entries only "search" and "n" have a non-empty name; the others are skipped
    // without stopping the loop.
    const auto tools = MCPTool::decodeList(QJsonDocument::fromJson(R"({"tools":[{"name":"search"},{"name":""},
        {"description":"x"},"str",{},{"name":"n","inputSchema":null}]})").object(), QUuid(), "s", "S");
    // A fatal check, because the lines below index both tools.
    ASSERT_EQ(tools.size(), 2u);
    EXPECT_EQ(tools[0].inputSchema, JSONValue::fromQJsonValue(QJsonObject{{"type", "object"}}));
    // The schema was given as null, so it is not replaced by the default that "search" gets above.
    EXPECT_TRUE(tools[1].inputSchema.isNull());
}

TEST(MCPToolNamesTest, OfferedNamesResolveBackEvenWhenSanitisingOrShorteningChangedThem)
{
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    // The order matters: the first tool to claim a name gets it bare, and the later ones get the
    // suffixes.
    const std::vector<MCPTool> tools = {
        tool("files", "search", a),
        tool("files", "my tool.beta", a),
        tool("files", "my tool_beta", a),      // sanitises to the same name as the one before
        tool("files", "my tool?beta", a),      // and again
        tool("café", "größe-1", b),
        tool(QString(61, 's'), "lookup", b),
        tool("files", QString(70, 'x'), a),
        tool("files", 'y' + QString(69, 'x'), a), // the same 64-character name once shortened
    };
    const MCPToolNames names(tools);
    // "café" becomes "caf_", so with "__" three underscores stand in a row. The slug of 61
    // characters leaves 64 - 2 - 61 = 1 for the tool, the "p" of "lookup". The two long names both
    // shorten to 57 times "x", and the second gives up two of those for "_2", which leaves 55.
    const std::vector<QString> expected = {
        "files__search", "files__my_tool_beta", "files__my_tool_beta_2", "files__my_tool_beta_3",
        "caf___gr__e-1", QString(61, 's') + "__p", "files__" + QString(57, 'x'), "files__" + QString(55, 'x') + "_2",
    };
    EXPECT_EQ(names.names(), expected);
    std::set<QString> unique(names.names().begin(), names.names().end());
    // A set drops duplicates, so equal sizes mean that no name was given twice.
    EXPECT_EQ(unique.size(), tools.size());
    for (std::size_t i = 0; i < tools.size(); ++i) {
        EXPECT_LE(names.names()[i].size(), 64);
        const auto target = names.resolve(names.names()[i]);
        // Fatal, because target is dereferenced in the next lines.
        ASSERT_TRUE(target.has_value()) << names.names()[i].toStdString();
        EXPECT_EQ(target->serverID, tools[i].serverID);
        EXPECT_EQ(target->toolName, tools[i].name);
    }
    EXPECT_FALSE(names.resolve("files__nothing").has_value());
    // CR LF is one character to the grapheme finder and gives one "_", not two.
    EXPECT_EQ(MCPTool::sanitizedName("a\r\nb"), "a_b");
}

// A server in memory: the handshake, one tool that echoes, and the calls it saw.
class FakeTransport final : public MCPTransport {
public:
    // `calls` is not owned and must outlive the transport. The fixture declares it before the
    // connection, so it is destroyed after it.
    explicit FakeTransport(Scheduler& scheduler, std::vector<QJsonObject>* calls) : m_scheduler(scheduler), m_calls(calls) {}
    void start(StartHandler done) override { done({}); }
    std::int64_t request(const QString& method, const std::optional<QJsonObject>& params, MCPReplyHandler done) override
    {
        // Methods not handled below, the handshake among them, are answered with an empty object.
        QJsonValue result = QJsonObject();
        if (method == "tools/list")
            result = QJsonObject{{"tools", QJsonArray{QJsonObject{{"name", "echo tool"}}}}};
        if (method == "tools/call") {
            // Only "tools/call" is recorded, so the size of the list is the number of calls that
            // got past the consent. Such a request must carry params.
            m_calls->push_back(*params);
            result = QJsonObject{{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", "done"}}}}};
        }
        // The reply goes through the scheduler and is not delivered from inside request, which is
        // why the tests wait for their results.
        m_scheduler.schedule(Duration::zero(), [done, result] { done(result); });
        return ++m_id;
    }
    void cancel(std::int64_t) override {}
    std::expected<void, MCPTransportError> notify(const QString&, const std::optional<QJsonObject>&) override { return {}; }
    void stop() override {}

private:
    Scheduler& m_scheduler;
    std::vector<QJsonObject>* m_calls;
    std::int64_t m_id = 0;
};

// Holds one connected server with the tool "echo tool", which is offered as "files__echo_tool".
// The members depend on those declared above them: the consent refers to the store, and the
// invoker to both, so their order must be kept.
class MCPToolBridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.id = QUuid::createUuid();
        server.name = "Files";
        server.transport = MCPTransportKind{MCPTransportKind::Stdio{"files-server", {}, {}}};
        store.save(server);
        // Read back from the store because saving completes the record: no slug is set above, yet
        // the tests rely on the slug "files".
        server = store.servers()[0];
        // The factory hands out a FakeTransport whatever it is asked for, so "files-server" is
        // never started.
        connection = std::make_unique<MCPServerConnection>(server, [this](const MCPServer&, auto, auto) {
            return std::expected<std::unique_ptr<MCPTransport>, MCPTransportError>(
                std::make_unique<FakeTransport>(scheduler, &calls));
        });
        connection->connect();
        // The tools can be read only once the server is ready. A fatal failure in SetUp also keeps
        // the test body from running.
        ASSERT_TRUE(testing::waitUntil([&] { return connection->status()->kind == MCPServerStatus::Kind::ready; }));
    }
    AIToolResult run(const QString& name, const QString& arguments, const QUuid& chat)
    {
        // A new offer for each call, so a change of trust in the store shows in the next run.
        const MCPToolOffer offer = MCPToolOffer::make(connection->tools().value(), store, std::nullopt);
        std::optional<AIToolResult> result;
        invoker.invoke(offer, AIToolCall{"call-1", name, arguments, std::nullopt}, chat,
                       [&](AIToolResult r) { result = r; });
        EXPECT_TRUE(testing::waitUntil([&] { return result.has_value(); }));
        // If the wait ran out, the expectation above has already failed, and the empty result only
        // avoids reading an unset optional.
        return result.value_or(AIToolResult{});
    }

    QtScheduler scheduler;
    MemoryUserDefaults defaults;
    MCPSettingsStore store{defaults};
    MCPServer server;
    std::vector<QJsonObject> calls;
    std::unique_ptr<MCPServerConnection> connection;
    std::vector<MCPConsentQuestion> questions;
    std::deque<int> answers;
    MCPConsent consent{store, [this](const MCPConsentQuestion& q, std::function<void(int)> answer) {
                           questions.push_back(q);
                           // With the queue empty the answer is 2, "Don't Allow", so a question
                           // that a test did not expect makes its call fail.
                           const int next = answers.empty() ? 2 : answers.front();
                           if (!answers.empty())
                               answers.pop_front();
                           // Answers before the ask function returns, so these tests take the path
                           // on which mayCallTool has nothing to withdraw.
                           answer(next);
                       }};
    int touched = 0;
    // Knows a single server id and gives null for others, as for a server that is not connected.
    MCPToolInvoker invoker{store, consent,
                           [this](const QUuid& id) { return id == server.id ? connection.get() : nullptr; },
                           [this] { ++touched; }};
};

TEST_F(MCPToolBridgeTest, ConsentAsksOncePerChatAndAlwaysAllowIsStored)
{
    const QUuid chat = QUuid::createUuid();
    // The first call is refused and the second allowed for this chat. The third finds the grant
    // and asks nothing, so three calls make two questions.
    answers = {2, 1};
    // A refusal comes back as an error result with the id of the call, so the model gets an answer
    // in either case.
    EXPECT_EQ(run("files__echo_tool", "{}", chat), (AIToolResult{"call-1", "The user declined this tool call.", true}));
    EXPECT_EQ(run("files__echo_tool", "{}", chat), (AIToolResult{"call-1", "done", false}));
    EXPECT_EQ(run("files__echo_tool", "{}", chat).content, "done");
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].title, "Let Files run its tools?");
    EXPECT_EQ(questions[0].message,
              "The model wants to call “echo tool”. Kestrova did not write this server and cannot vouch for what it does.");
    EXPECT_EQ(questions[0].actions, (QStringList{"Always Allow", "Allow This Chat", "Don't Allow"}));
    // The offered name was sanitised; the server got the tool's own name.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0]["name"], QJsonValue("echo tool"));
    // The refused call does not count: touch runs only after consent and with a live connection.
    EXPECT_EQ(touched, 2);

    // The grant belongs to the first chat, so a new chat asks again. Answer 0 is stored as trust,
    // and the run in yet another chat below needs no question, which leaves the total at three.
    answers = {0};
    EXPECT_EQ(run("files__echo_tool", "{}", QUuid::createUuid()).content, "done");
    EXPECT_EQ(store.server(server.id)->trust, MCPTrust::always);
    EXPECT_EQ(run("files__echo_tool", "{}", QUuid::createUuid()).content, "done");
    EXPECT_EQ(questions.size(), 3u);
}

TEST_F(MCPToolBridgeTest, ArgumentsAndUnknownNames)
{
    // With trust set to always no question is asked, so the runs below can do without queued
    // answers and use a null chat id.
    store.setTrust(MCPTrust::always, server.id);
    // A bare number is valid JSON and is passed on as it is; empty text and broken JSON become an
    // empty object.
    const std::pair<const char*, QJsonValue> cases[] = {
        {R"({"path":"a"})", QJsonObject{{"path", "a"}}}, {"42", 42}, {"", QJsonObject()}, {"{broken", QJsonObject()}};
    for (const auto& [text, expected] : cases) {
        // Emptied for each row, so that calls[0] belongs to the text just sent.
        calls.clear();
        run("files__echo_tool", text, QUuid());
        ASSERT_EQ(calls.size(), 1u) << text;
        EXPECT_EQ(calls[0]["arguments"], expected) << text;
    }
    // The lookup is exact. None of these is the offered "files__echo_tool": one has the wrong
    // tool, one no server part, one an empty slug and one the wrong slug.
    for (const char* name : {"files__search", "echo_tool", "__echo_tool", "other__echo_tool"})
        EXPECT_EQ(run(name, "{}", QUuid()).content, "That tool is no longer connected.") << name;

    // "never" takes the tool out of the offer itself, while "ask" leaves it in and puts the
    // question off until a call.
    store.setTrust(MCPTrust::never, server.id);
    EXPECT_TRUE(MCPToolOffer::make(connection->tools().value(), store, std::nullopt).tools.empty());
    store.setTrust(MCPTrust::ask, server.id);
    EXPECT_EQ(MCPToolOffer::make(connection->tools().value(), store, QString("files")).tools.size(), 1u);
    EXPECT_TRUE(MCPToolOffer::make(connection->tools().value(), store, QString("other")).tools.empty());
}

TEST(MCPLocalApprovalsTest, ASyncedCommandWaitsForReviewUntilSavedHere)
{
    MemoryUserDefaults defaults;
    MCPLocalApprovals approvals(defaults);
    MCPServer synced;
    synced.id = QUuid::createUuid();
    synced.transport = MCPTransportKind{MCPTransportKind::Stdio{"npx", {"-y", "server"}, {}}};
    // A different id and an HTTP transport: nothing runs on this computer for it, so it needs no
    // approval.
    MCPServer remote = synced;
    remote.id = QUuid::createUuid();
    remote.transport = MCPTransportKind{MCPTransportKind::HTTP{"https://x.example/mcp", ""}};

    EXPECT_TRUE(approvals.needsReview(synced));
    EXPECT_FALSE(approvals.needsReview(remote));
    EXPECT_EQ(approvals.runnable({synced, remote}), std::vector<MCPServer>{remote});

    approvals.approve(synced);
    EXPECT_FALSE(approvals.needsReview(synced));
    // Same id and same command. The name and the enabled flag are not part of the fingerprint, so
    // the approval holds.
    MCPServer renamed = synced;
    renamed.name = "Renamed";
    renamed.isEnabled = false;
    EXPECT_FALSE(approvals.needsReview(renamed));
    // One variant changes the command and the other a single argument. Both keep the approved id,
    // so the id alone must not be enough.
    for (const auto& changed : {MCPTransportKind::Stdio{"sh", {"-y", "server"}, {}},
                                MCPTransportKind::Stdio{"npx", {"-y", "other"}, {}}}) {
        MCPServer edited = synced;
        edited.transport = MCPTransportKind{changed};
        EXPECT_TRUE(approvals.needsReview(edited));
    }
    approvals.forget(synced.id);
    // Forgetting removes the entry, and the unchanged command waits for review again.
    EXPECT_TRUE(approvals.needsReview(synced));
    EXPECT_EQ(MCPLocalApprovals::reviewMessage(), "Review this server before it runs on this computer.");
}

} // namespace
} // namespace kv

namespace kv {
namespace {

TEST(MCPChatAddressingTest, AnAddressNamesOneKnownServer)
{
    using MCPChatAddressing::Address;
    const std::set<QString> handles{"files"};
    // Covers what surrounds a handle: leading spaces and capitals are accepted, but a tab or a
    // word in front is not. An unknown handle and a lone "@" leave the message unchanged, and a
    // handle with nothing after it gives an empty text.
    const std::pair<QString, Address> cases[] = {
        {"  @Files   look here", {QString("files"), "look here"}},
        {"@files  find the report", {QString("files"), "find the report"}},
        {"@nope hi", {std::nullopt, "@nope hi"}},
        {"hello @files", {std::nullopt, "hello @files"}},
        {"\t@files x", {std::nullopt, "\t@files x"}},
        {"@", {std::nullopt, "@"}},
        {"@files", {QString("files"), ""}},
    };
    for (const auto& [text, address] : cases)
        EXPECT_EQ(MCPChatAddressing::parseAddress(text, handles), address) << text.toStdString();
}

TEST(MCPChatAddressingTest, UsableServersAndWhatAgentsAreHanded)
{
    MemoryUserDefaults defaults;
    MCPLocalApprovals approvals(defaults);
    MCPServer local;
    local.id = QUuid::createUuid();
    local.name = " Local ";
    local.slug = "local";
    local.transport = MCPTransportKind{MCPTransportKind::Stdio{"npx", {"-y", "srv"}, {"TOKEN", "MISSING"}}};
    approvals.approve(local);
    // Copied after the approval with the same command but a new id. Approvals are looked up by id,
    // so this one still waits for review.
    MCPServer synced = local;
    synced.id = QUuid::createUuid();
    MCPServer remote;
    remote.id = QUuid::createUuid();
    remote.slug = "remote";
    remote.transport = MCPTransportKind{MCPTransportKind::HTTP{"https://x.example/mcp", " X-Key "}};

    // The second argument is the only difference between the two calls: with true the approved
    // local server goes as well, and only the remote one remains.
    EXPECT_EQ(MCPChatAddressing::usableServers({local, synced, remote}, false, approvals),
              (std::vector<MCPServer>{local, remote}));
    EXPECT_EQ(MCPChatAddressing::usableServers({local, synced, remote}, true, approvals), std::vector<MCPServer>{remote});

    MCPSecretStore::Secrets secrets;
    // The server names TOKEN and MISSING. Only TOKEN is in both lists, so MISSING is left out for
    // want of a value and OTHER because the server did not ask for it.
    secrets.environment = {{"TOKEN", "t"}, {"OTHER", "o"}};
    secrets.headerValue = "v";
    const auto command = MCPChatAddressing::toolServer(local, secrets, std::nullopt);
    ASSERT_TRUE(command.has_value());
    // The saved name is " Local ", so the title comes out trimmed.
    EXPECT_EQ(command->title, "Local");
    EXPECT_EQ(command->transport, (decltype(command->transport)(AIToolServer::Command{"npx", {"-y", "srv"}, {{"TOKEN", "t"}}})));
    // The header name " X-Key " is trimmed too, and without a token it carries the stored header
    // value.
    EXPECT_EQ(MCPChatAddressing::toolServer(remote, secrets, std::nullopt)->transport,
              (decltype(command->transport)(AIToolServer::URL{"https://x.example/mcp", "X-Key", "v"})));
    // As an OAuth server it is not handed over without a token, although a header value is still
    // stored.
    remote.oauth = true;
    EXPECT_FALSE(MCPChatAddressing::toolServer(remote, secrets, std::nullopt).has_value());
    // The token replaces the X-Key header; the two are not sent together.
    EXPECT_EQ(MCPChatAddressing::toolServer(remote, secrets, QString("tok"))->transport,
              (decltype(command->transport)(AIToolServer::URL{"https://x.example/mcp", "Authorization", "Bearer tok"})));
}

} // namespace
} // namespace kv

namespace kv {
namespace {

// A chat that leaves a server out gets none of its tools, also when the server's slug is not
// plain ASCII (its offered names carry the slug sanitised); the other servers' tools stay.
TEST(MCPToolOffer, AnExcludedServerLosesItsToolsWhateverItsSlug)
{
    MemoryUserDefaults defaults;
    MCPSettingsStore store{defaults};
    // Hides the helper of the same name above. Each tool gets a server id that the empty store
    // does not know, and make keeps such tools.
    const auto tool = [](const QString& slug, const QString& name) {
        return MCPTool{QUuid::createUuid(), slug, slug, name, QString(), JSONValue()};
    };
    const std::vector<MCPTool> ready{tool(QStringLiteral("café"), QStringLiteral("menu")), tool(QStringLiteral("files"), QStringLiteral("read")),
                                     tool(QStringLiteral("web"), QStringLiteral("search"))};
    // Builds a new offer for each check, because dropServers erases from the offer it is called
    // on.
    const auto offered = [&](const std::set<QString>& excluded) {
        MCPToolOffer offer = MCPToolOffer::make(ready, store, std::nullopt);
        offer.dropServers(excluded);
        QStringList titles;
        for (const AITool& t : offer.tools)
            titles << t.title;
        return titles;
    };
    EXPECT_EQ(offered({}), (QStringList{"menu", "read", "search"}));
    // The tool is offered as "caf___menu", and cutting that at the first "__" would give "caf". It
    // is found only because the name resolves to its target, which holds the slug "café".
    EXPECT_EQ(offered({QStringLiteral("café")}), (QStringList{"read", "search"}));
    EXPECT_EQ(offered({QStringLiteral("files"), QStringLiteral("web")}), (QStringList{"menu"}));
    EXPECT_EQ(offered({QStringLiteral("nowhere")}), (QStringList{"menu", "read", "search"})) << "a slug of no server changes nothing";
}

} // namespace
} // namespace kv
