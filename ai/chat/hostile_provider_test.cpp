// Hostile AI services on loopback against the real chain a question takes: the coordinator, the
// chat state, the HTTP provider and "ai-chats.sqlite3". A service that floods, never ends,
// trickles or stops mid-answer ends within its limit with a sentence, keeps what arrived, leaves
// no request connected, and leaves a store whose list and chat open at their usual size.

#include "ai/chat/ai_chat_coordinator.h"
#include "ai/chat/ai_chat_state.h"
#include "ai/chat/chat_history_store.h"
#include "ai/providers/http_ai_provider.h"

#include "platform/memory/memory_user_defaults.h"
#include "testing/event_loop.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <iostream>

namespace kv {
namespace {

using namespace std::chrono_literals;

QByteArray textEvent(const QString& text)
{
    const QJsonObject delta{{QStringLiteral("content"), text}};
    const QJsonObject choice{{QStringLiteral("index"), 0}, {QStringLiteral("delta"), delta}};
    return "data: " + QJsonDocument(QJsonObject{{QStringLiteral("choices"), QJsonArray{choice}}}).toJson(QJsonDocument::Compact)
        + "\n\n";
}

QByteArray toolCallEvent(const QByteArray& call)
{
    return R"(data: {"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,)" + call.mid(1) + "]}}]}\n\n";
}

// Answers every request with an event stream that misbehaves in one way, and counts the
// connections still open, so a test sees which requests the client left running.
class HostileService {
public:
    enum class Mode {
        flood,   // 100 MB of answer as fast as the client reads
        toolCallFlood, // one event, then one tool call's arguments as fast as the client reads, forever
        endless, // an event every 20 ms, forever
        trickle, // one event, then one byte every 50 ms that never makes a line
        stall,   // one event, then silence with the connection open
        pings,   // one event, then a comment line every 20 ms, forever
        notHTTP, // a line of another protocol, then the connection closed
    };
    static constexpr qint64 kFloodBytes = 100LL * 1024 * 1024;
    // The answer text the flood sends, event by event.
    static QString floodPiece() { return QString(1000, u'f'); }

    explicit HostileService(Mode mode) : m_mode(mode)
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                accept(socket);
        });
    }
    ~HostileService()
    {
        for (const QPointer<QTcpSocket>& socket : m_sockets)
            if (socket)
                socket->abort();
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/v1").arg(m_server.serverPort()); }
    int accepted() const { return m_accepted; }
    int open() const
    {
        int n = 0;
        for (const QPointer<QTcpSocket>& socket : m_sockets)
            n += socket && socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
        return n;
    }
    qint64 bytesSent() const { return m_sent; }

private:
    void accept(QTcpSocket* socket)
    {
        ++m_accepted;
        m_sockets.push_back(socket);
        auto request = std::make_shared<QByteArray>();
        auto answered = std::make_shared<bool>(false);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request, answered] {
            if (*answered)
                return;
            *request += socket->readAll();
            const qsizetype head = request->indexOf("\r\n\r\n");
            if (head < 0)
                return;
            qsizetype length = 0;
            for (const QByteArray& line : request->left(head).split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            if (request->size() < head + 4 + length)
                return;
            *answered = true;
            respond(socket);
        });
    }

    void send(QTcpSocket* socket, const QByteArray& bytes)
    {
        m_sent += bytes.size();
        socket->write(bytes);
    }

    void respond(QTcpSocket* socket)
    {
        if (m_mode == Mode::notHTTP) {
            send(socket, "SSH-2.0-OpenSSH_9.2p1 Debian-2\r\nProtocol mismatch.\n");
            socket->disconnectFromHost();
            return;
        }
        send(socket, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n");
        auto* timer = new QTimer(socket);
        switch (m_mode) {
        case Mode::flood: {
            // Keeps about a megabyte queued: as fast as the client takes it, no faster.
            const QByteArray event = textEvent(floodPiece());
            auto left = std::make_shared<qint64>(kFloodBytes);
            auto refill = [this, socket, event, left] {
                while (*left > 0 && socket->bytesToWrite() < 1024 * 1024) {
                    send(socket, event);
                    *left -= event.size();
                }
                if (*left <= 0) {
                    send(socket, "data: [DONE]\n\n");
                    socket->disconnectFromHost();
                }
            };
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, refill);
            refill();
            return;
        }
        case Mode::toolCallFlood: {
            send(socket, textEvent(QStringLiteral("partial")) + toolCallEvent(R"({"id":"call_1","type":"function","function":{"name":"f","arguments":""}})"));
            const QByteArray fragment = toolCallEvent(R"({"function":{"arguments":")" + QByteArray(1000, 'a') + R"("}})");
            auto refill = [this, socket, fragment] {
                while (socket->bytesToWrite() < 1024 * 1024)
                    send(socket, fragment);
            };
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, refill);
            refill();
            return;
        }
        case Mode::endless:
            QObject::connect(timer, &QTimer::timeout, socket, [this, socket] { send(socket, textEvent(QStringLiteral("more "))); });
            timer->start(20);
            return;
        case Mode::trickle:
            send(socket, textEvent(QStringLiteral("partial")) + "data: ");
            QObject::connect(timer, &QTimer::timeout, socket, [this, socket] { send(socket, "x"); });
            timer->start(50);
            return;
        case Mode::stall: send(socket, textEvent(QStringLiteral("partial"))); return;
        case Mode::notHTTP: return;
        case Mode::pings:
            send(socket, textEvent(QStringLiteral("more ")));
            QObject::connect(timer, &QTimer::timeout, socket, [this, socket] { send(socket, ": ping\n"); });
            timer->start(20);
            return;
        }
    }

    Mode m_mode;
    QTcpServer m_server;
    std::vector<QPointer<QTcpSocket>> m_sockets;
    int m_accepted = 0;
    qint64 m_sent = 0;
};

struct HostileFixture {
    QTemporaryDir dir;
    ChatHistoryStore history{dir.filePath(QStringLiteral("ai-chats.sqlite3"))};
    QtScheduler scheduler;
    MemoryUserDefaults defaults;
    AISettingsStore settings{defaults, {}, [] { return false; }};
    AIChatSurfacesState chats{history, SystemClock::instance(), scheduler};
    AIHTTPEnvironment http{AIHTTPEnvironment::makeNetworkManager()};
    QString base;
    AIChatCoordinator coordinator{{chats, settings, SystemClock::instance(), [] { return true; },
                                   [this](const AIModelSelection&, const std::optional<ChatAgentToolServers>&) -> std::expected<std::shared_ptr<AIProvider>, AIProviderError> {
                                       AIHTTPConfiguration configuration;
                                       configuration.provider = AIProviderKind::openAICompatible;
                                       configuration.baseURL = QUrl(base);
                                       configuration.model = QStringLiteral("m");
                                       return std::make_shared<HTTPAIProvider>(configuration, QString(), http);
                                   },
                                   {}, {}, nullptr, nullptr, {}, {}, {}}};

    HostileFixture(const HostileService& service, Duration idle, Duration overall) : base(service.url())
    {
        AIConnection connection = AIConnection::make(AIProviderKind::openAICompatible);
        connection.baseURL = base;
        connection.models = {QStringLiteral("m")};
        settings.saveConnection(connection);
        settings.setDefaultModel(AIModelSelection::api(connection.id, QStringLiteral("m")));
        chats.setReplyFinishedHandler([this](AIChatState& s) { coordinator.replyFinished(s); });
        http.idleTimeout = std::chrono::duration_cast<std::chrono::milliseconds>(idle);
        http.overallTimeout = std::chrono::duration_cast<std::chrono::milliseconds>(overall);
        ChatReplyLimits limits;
        limits.idle = idle;
        limits.overall = overall;
        chats.setReplyLimits(limits);
    }
};

// Each hostile service, three rounds: the reply ends failed with the sentence of its limit after
// exactly what arrived, every request of the question (the reply and the chat's naming) is closed
// by the program, and the stored chat lists and opens at a bounded size.
TEST(HostileProvider, EveryMisbehaviourEndsWithASentenceAndKeepsWhatArrived)
{
    using Mode = HostileService::Mode;
    struct Case {
        const char* name;
        Mode mode;
        QString sentence;
    };
    const Case cases[] = {
        {"flood", Mode::flood, chatReplyCutNotice(kMaxMessageCharacters)},
        {"tool call flood", Mode::toolCallFlood, providerAnswerTooLargeMessage()},
        {"endless", Mode::endless, AIChatState::timedOutMessage()},
        {"trickle", Mode::trickle, AIChatState::timedOutMessage()},
        {"stall", Mode::stall, AIChatState::timedOutMessage()},
    };
    constexpr int kRounds = 3;
    for (const Case& c : cases) {
        int lost = 0;
        int wronglyReported = 0;
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(std::string(c.name) + " round " + std::to_string(round));
            HostileService service(c.mode);
            HostileFixture f(service, 1500ms, 4s);
            // Far below the real total, so the test does not depend on how fast it is read.
            f.http.maxAnswerBytes = 4 * 1024 * 1024;
            AIChatState& chat = f.chats.quickAI();
            ASSERT_TRUE(f.coordinator.send(QStringLiteral("Go on?"), chat));
            ASSERT_TRUE(testing::waitUntil([&] { return !chat.isStreaming(); }, 120s));
            // The reply and the naming request, both ended by the program.
            ASSERT_TRUE(testing::waitUntil([&] { return service.accepted() == 2 && service.open() == 0; }, 60s))
                << service.open() << " of " << service.accepted() << " requests still connected";

            const ChatMessage reply = chat.session().messages.back();
            const QString tail = QStringLiteral("\n\n") + c.sentence;
            const bool reported = reply.state == ChatMessage::State::failed && reply.text.endsWith(tail);
            wronglyReported += reported ? 0 : 1;
            EXPECT_TRUE(reported) << reply.text.right(200).toStdString();
            const QString kept = reply.text.left(reply.text.size() - tail.size());
            bool whole = false;
            switch (c.mode) {
            case Mode::flood:
                whole = kept.size() == kMaxMessageCharacters && kept == QString(kMaxMessageCharacters, u'f');
                break;
            case Mode::endless: whole = !kept.isEmpty() && kept == QStringLiteral("more ").repeated(kept.size() / 5); break;
            case Mode::toolCallFlood:
            case Mode::trickle:
            case Mode::stall: whole = kept == QStringLiteral("partial"); break;
            case Mode::pings:
            case Mode::notHTTP: ADD_FAILURE() << "a mode this table does not hold"; break;
            }
            lost += whole ? 0 : 1;
            EXPECT_TRUE(whole) << kept.left(100).toStdString();
            if (c.mode == Mode::flood) {
                EXPECT_LT(service.bytesSent(), HostileService::kFloodBytes / 4) << "the program stopped reading";
            }

            // What was acknowledged is stored as shown, and the store opens at a bounded size.
            ChatHistoryStore reader(f.history.databasePath());
            reader.reload();
            EXPECT_TRUE(reader.conversation(chat.session().id));
            const auto stored = reader.session(chat.session().id);
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->messages.back().text, reply.text);
            EXPECT_EQ(stored->messages.back().state, reply.state);
            EXPECT_LT(QFileInfo(f.history.databasePath()).size() + QFileInfo(f.history.databasePath() + "-wal").size(),
                      16 * 1024 * 1024);
        }
        std::cout << "[ hostile ] " << c.name << ": rounds " << kRounds << ", lost " << lost << ", wrongly reported "
                  << wronglyReported << std::endl;
    }
}

// A service that does not speak HTTP: the question costs one request for the reply and one for
// the chat's name, none sent again, and the reply says the answer was not HTTP.
TEST(HostileProvider, AServiceThatIsNotHTTPIsAskedOnce)
{
    HostileService service(HostileService::Mode::notHTTP);
    HostileFixture f(service, 10min, 60min);
    AIChatState& chat = f.chats.quickAI();
    ASSERT_TRUE(f.coordinator.send(QStringLiteral("Go on?"), chat));
    ASSERT_TRUE(testing::waitUntil([&] { return !chat.isStreaming(); }, 60s));
    ASSERT_TRUE(testing::waitUntil([&] { return f.coordinator.runningNamingTasks() == 0 && service.open() == 0; }, 60s));
    EXPECT_EQ(service.accepted(), 2);
    const ChatMessage reply = chat.session().messages.back();
    EXPECT_EQ(reply.state, ChatMessage::State::failed);
    EXPECT_TRUE(reply.text.endsWith(QStringLiteral("The provider returned an invalid HTTP response."))) << reply.text.toStdString();
}

// Stop ends every request of the chat: the reply's and the naming request sent beside it, even
// when the service keeps both alive for longer than any limit.
TEST(HostileProvider, StopEndsEveryRequestOfTheChat)
{
    HostileService service(HostileService::Mode::pings);
    HostileFixture f(service, 10min, 60min);
    AIChatState& chat = f.chats.quickAI();
    ASSERT_TRUE(f.coordinator.send(QStringLiteral("Go on?"), chat));
    ASSERT_TRUE(testing::waitUntil([&] { return service.accepted() == 2 && service.open() == 2; }, 60s));
    ASSERT_TRUE(testing::waitUntil([&] { return chat.session().messages.back().text.startsWith(QStringLiteral("more")); }, 60s));
    chat.stopReply();
    EXPECT_TRUE(testing::waitUntil([&] { return service.open() == 0; }, 60s))
        << service.open() << " requests still connected after Stop";
    EXPECT_EQ(f.coordinator.runningNamingTasks(), 0u);
    EXPECT_TRUE(chat.session().messages.back().text.endsWith(QStringLiteral("\n\nCancelled")));
}

} // namespace
} // namespace kv
