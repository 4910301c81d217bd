// How soon a streamed answer reaches a chat: from the question to the Quick AI chat state's
// first change that holds answer text, through the real HTTP provider, against `curl -N` from
// the request to its first byte of the same answer from the same stand-in service on loopback
// (which holds the first fragment back 50 ms, the same for both). The target: our p95 within the
// peer's p95 plus 5 ms. Not run by CI.

#include "ai/chat/ai_chat_state.h"
#include "ai/chat/chat_history_store.h"
#include "ai/providers/ai_provider_registry.h"

#include "platform/memory/memory_secret_store.h"
#include "platform/memory/memory_user_defaults.h"
#include "testing/bench_support.h"
#include "testing/event_loop.h"
#include "testing/fake_provider.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

namespace kv {
namespace {

using namespace std::chrono_literals;

constexpr int kRounds = 40;

testing::FakeResponse answer()
{
    testing::FakeResponse response;
    for (int i = 0; i < 5; ++i)
        response.chunks.push_back(
            {QByteArray(R"(data: {"choices":[{"index":0,"delta":{"content":"part )") + QByteArray::number(i) + "\"}}]}\n\n",
             i == 0 ? 0ms : 5ms});
    response.chunks.push_back({"data: [DONE]\n\n", 1ms});
    return response;
}

} // namespace
} // namespace kv

int main(int argc, char** argv)
{
    using namespace kv;
    QCoreApplication app(argc, argv);
    testing::FakeProvider service;
    if (!service.listen()) {
        bench::reportFailure("first answer text in the chat", "the stand-in service did not listen");
        return 1;
    }
    QTemporaryDir folder;
    MemoryUserDefaults defaults;
    MemorySecretStore secrets;
    AISettingsStore settings(defaults, {}, [] { return false; });
    AIConnection local = AIConnection::make(AIProviderKind::openAICompatible);
    local.baseURL = service.url(QStringLiteral("/v1"));
    local.models = {QStringLiteral("llama")};
    settings.saveConnection(local);
    AIProviderRegistry providers(settings, secrets, QStringLiteral("com.lornquist.kestrova"), QStringLiteral("bench"));
    ChatHistoryStore history(folder.filePath(QStringLiteral("ai-chats.sqlite3")));
    QtScheduler scheduler;
    AIChatState quick(history, SystemClock::instance(), scheduler);

    std::vector<double> ours, peer;
    for (int round = 0; round < kRounds; ++round) {
        service.enqueue(answer());
        auto provider = providers.make(AIModelSelection::api(local.id, QStringLiteral("llama")));
        if (!provider) {
            bench::reportFailure("first answer text in the chat", provider.error().errorDescription().toStdString());
            return 1;
        }
        quick.newChat();
        QElapsedTimer timer;
        bool seen = false;
        const auto connection = QObject::connect(&quick, &AIChatState::sessionChanged, [&] {
            const auto& messages = quick.session().messages;
            if (!seen && !messages.empty() && messages.back().role == ChatMessage::Role::assistant
                && !messages.back().text.isEmpty()) {
                seen = true;
                ours.push_back(double(timer.nsecsElapsed()) / 1e6);
            }
        });
        timer.start();
        quick.submit(QStringLiteral("Question %1").arg(round), *provider, std::nullopt, false, std::nullopt, 100000,
                     std::nullopt);
        testing::waitUntil([&] { return !quick.isStreaming(); }, 10s);
        QObject::disconnect(connection);
        if (!seen) {
            bench::reportFailure("first answer text in the chat", "no answer text arrived");
            return 1;
        }

        // The peer: the same request body through curl, timed to its first byte by curl itself.
        service.enqueue(answer());
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-N"), QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                    QStringLiteral("-w"), QStringLiteral("%{time_starttransfer}"), QStringLiteral("-H"),
                    QStringLiteral("Content-Type: application/json"), QStringLiteral("-H"),
                    QStringLiteral("Accept: text/event-stream"), QStringLiteral("--data-binary"),
                    QString::fromUtf8(service.requests().back().body), service.url(QStringLiteral("/v1/chat/completions"))});
        if (!curl.waitForStarted(5000)) {
            bench::reportFailure("first answer text in the chat", "curl is missing");
            return 1;
        }
        testing::waitUntil([&] { return curl.state() == QProcess::NotRunning; }, 10s);
        peer.push_back(curl.readAllStandardOutput().toDouble() * 1000.0);
    }
    const double oursP95 = bench::percentile(ours, 0.95), peerP95 = bench::percentile(peer, 0.95);
    bench::reportRow("question to the first answer text in Quick AI's chat (p95)", bench::Figure{oursP95, "ms"},
                     bench::Figure{peerP95, "ms"}, "<= curl -N first byte + 5 ms", oursP95 <= peerP95 + 5.0);
    return 0;
}
