// A long reply streamed into the chat window: 200,000 characters of Markdown in pieces of 8
// characters, 100 pieces a second on the chat's own clock (so the chat applies them every 40 ms,
// as it does for a real stream), each application rendered and painted as the next frame would.
// What one piece costs must not grow with the reply: the process's CPU time per 1,000 characters
// over the reply's last 20,000 characters is compared with the same over its first 20,000 (the
// peer: the same code at the start of the same reply, in the same run).
// Target: the end within 1.5 times the start. Runs offscreen unless QT_QPA_PLATFORM says
// otherwise. KESTROVA_BENCH_WINDOWS prints the cost of every 10,000 characters. Not run by CI.

#include "ai/chat/ai_chat_coordinator.h"
#include "ai/chat/chat_history_store.h"
#include "ai/rendering/ui/chat_selectable_text_view.h"
#include "ai/window/ui/ai_chat_window.h"
#include "palette/kit/kit_environment.h"

#include "platform/memory/memory_user_defaults.h"
#include "testing/bench_support.h"
#include "testing/manual_clock.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <chrono>
#include <cstdio>

namespace kv {
namespace {

using namespace std::chrono_literals;

constexpr qsizetype kReply = 200000;
constexpr qsizetype kPiece = 8;
constexpr qsizetype kMeasured = 20000;

// A provider whose answer arrives only as the benchmark hands it over.
class HeldProvider final : public AIProvider {
public:
    std::shared_ptr<AIEventStream> stream(const AIRequest&) override { return m_stream = AIEventStream::create(); }

private:
    std::shared_ptr<AIEventStream> m_stream;
};

QString replyText()
{
    QString text;
    for (int n = 0; text.size() < kReply; ++n)
        text += QStringLiteral(
                    "## Step %1: what changes\n\n"
                    "The **first** thing to know is that *each* request goes through the `Dispatcher`, which keeps a "
                    "[queue](https://example.com/docs/queue) per host, so one slow host holds up only its own requests.\n\n"
                    "- Keep the `timeout` short; the default is 30 s.\n- Retry with **back-off**, doubling each time.\n\n"
                    "| Name | Value |\n|:--|--:|\n| alpha | 1 |\n| beta | 22 |\n\n"
                    "```cpp\nint step = %1;\nreturn step * 2;\n```\n\n")
                    .arg(n);
    text.truncate(kReply);
    return text;
}

// Renders what waits for its frame and paints it, as the next frame would.
void settle(QWidget& window)
{
    QCoreApplication::processEvents();
    for (ChatMarkdownText* text : window.findChildren<ChatMarkdownText*>())
        if (text->hasPendingRender())
            text->flush();
    QCoreApplication::processEvents();
}

} // namespace
} // namespace kv

int main(int argc, char** argv)
{
    using namespace kv;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const char* what = "streamed reply of 200,000 characters: CPU per 1,000 characters at its end (peer: at its start)";

    QTemporaryDir folder;
    MemoryUserDefaults defaults;
    AISettingsStore settings(defaults, {}, [] { return false; });
    AIConnection local = AIConnection::make(AIProviderKind::openAICompatible);
    local.baseURL = QStringLiteral("http://127.0.0.1:9/v1");
    local.models = {QStringLiteral("llama")};
    settings.saveConnection(local);
    settings.setDefaultModel(AIModelSelection::api(local.id, QStringLiteral("llama")));
    ChatHistoryStore history(folder.filePath(QStringLiteral("ai-chats.sqlite3")));
    testing::ManualClock clock;
    testing::ManualScheduler scheduler(clock);
    AIChatSurfacesState chats(history, clock, scheduler);
    auto provider = std::make_shared<HeldProvider>();
    AIChatCoordinator coordinator{{chats, settings, clock, [] { return true; },
                                   [&](const AIModelSelection&, const std::optional<ChatAgentToolServers>&)
                                       -> std::expected<std::shared_ptr<AIProvider>, AIProviderError> { return provider; }}};
    kit::KitEnvironment kit;
    QWidget window;
    window.resize(960, 660);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AIChatWindowContent(AIChatWindowEnvironment{coordinator, settings, kit, [](const QString&) { return true; }}));
    window.show();
    settle(window);

    AIChatState& chat = chats.window();
    chat.setReplyLimits({std::chrono::hours(1), std::chrono::hours(10), kReply + 1000});
    if (!coordinator.send(QStringLiteral("Walk me through the whole change"), chat) || !chat.isStreaming()) {
        bench::reportFailure(what, "the chat did not start the reply");
        return 1;
    }
    settle(window);

    const QString reply = replyText();
    // CPU time (ms) at every 1,000 characters handed over.
    std::vector<double> marks{bench::processCpuMs()};
    for (qsizetype at = 0; at < reply.size() && chat.isStreaming(); at += kPiece) {
        chat.applyEvent(AIStreamEvent::makeText(reply.mid(at, kPiece)));
        scheduler.advance(10ms);
        settle(window);
        if ((at + kPiece) / 1000 > at / 1000)
            marks.push_back(bench::processCpuMs());
    }
    scheduler.advance(100ms);
    settle(window);
    const qsizetype shown = chat.session().messages.empty() ? 0 : chat.session().messages.back().text.size();
    if (shown < kReply || marks.size() < std::size_t(kReply / 1000)) {
        bench::reportFailure(what, "the chat took " + std::to_string(shown) + " of " + std::to_string(kReply) + " characters");
        return 1;
    }
    const auto perThousand = [&](std::size_t from, std::size_t count) { return (marks[from + count] - marks[from]) / double(count); };
    const std::size_t windows = std::size_t(kMeasured / 1000);
    const double start = perThousand(0, windows);
    const double end = perThousand(marks.size() - 1 - windows, windows);
    if (qEnvironmentVariableIsSet("KESTROVA_BENCH_WINDOWS"))
        for (std::size_t from = 0; from + 10 < marks.size(); from += 10)
            std::printf("characters %zu to %zu: %.2f ms of CPU per 1,000\n", from * 1000, (from + 10) * 1000, perThousand(from, 10));
    std::printf("CPU per 1,000 characters: %.2f ms over the first %lld, %.2f ms over the last %lld\n", start, (long long)kMeasured, end,
                (long long)kMeasured);
    bench::reportRow(what, bench::Figure{end, "ms"}, bench::Figure{start, "ms"}, "≤ 1.5× the start", end <= 1.5 * start);
    return 0;
}
