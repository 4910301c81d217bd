// The chat window's two speed targets, each against a plain Qt view doing the same work on the
// same input in the same run:
//
// 1. Streamed tokens at 100 tokens/s from the loopback stand-in service to the painted frame: the
//    real chat window (HTTP provider, chat state, transcript, Markdown view) answers a question;
//    for every token, the time from the service flushing it to the first paint of the reply that
//    shows it, the same from the moment the token reaches the chat's text (the chat applies
//    streamed text at most every 40 ms, so the whole road cannot be below that), and how many
//    paints showing new text fall into one 16.7 ms frame. The peer is a QPlainTextEdit fed the
//    same stream's text straight from the socket.
//    Targets: p95 ≤ 16.7 ms from the chat's text (40 ms + 16.7 ms from the service, the chat's
//    pacing), at most one render per frame.
// 2. A transcript of 1,000 messages: from handing the messages over to the end of the first
//    paint, then 200 scroll steps of 60 px up from the tail, each to the end of its paint. The
//    peer is a QListView of the same texts with word-wrapped rows (Qt's own virtualised list).
//    Targets: first paint ≤ 300 ms, scrolling frames ≤ 16.7 ms at p95.
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise. Not run by CI.

#include "ai/chat/ai_chat_coordinator.h"
#include "palette/kit/kit_environment.h"
#include "ai/chat/chat_history_store.h"
#include "ai/providers/ai_provider_registry.h"
#include "ai/transcript/ui/chat_transcript_view.h"
#include "ai/window/ui/ai_chat_window.h"

#include "platform/memory/memory_secret_store.h"
#include "platform/memory/memory_user_defaults.h"
#include "platform/scheduler.h"
#include "testing/bench_support.h"
#include "testing/event_loop.h"
#include "testing/fake_provider.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QListView>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <chrono>
#include <map>

namespace kv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kTokens = 300;
constexpr double kFrameMs = 1000.0 / 60.0;

double milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

QString token(int i)
{
    return QStringLiteral("w%1 ").arg(i);
}

testing::FakeResponse tokenStream()
{
    testing::FakeResponse response;
    for (int i = 0; i < kTokens; ++i) {
        QJsonObject delta{{QStringLiteral("content"), token(i)}};
        QJsonObject choice{{QStringLiteral("index"), 0}, {QStringLiteral("delta"), delta}};
        QJsonObject event{{QStringLiteral("choices"), QJsonArray{choice}}};
        response.chunks.push_back({"data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n",
                                   i == 0 ? 50ms : 10ms});
    }
    response.chunks.push_back({"data: [DONE]\n\n", 10ms});
    return response;
}

// Paints of the text views (a QAbstractScrollArea's viewport) that `watch` accepts, stamped as
// the paint starts, with the number of words the view shows then.
class PaintLog : public QObject {
public:
    std::function<QAbstractScrollArea*(QObject*)> watch;
    std::vector<std::pair<Clock::time_point, int>> paints;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watch)
            if (QAbstractScrollArea* view = watch(watched)) {
                QString text;
                if (auto* edit = qobject_cast<QTextEdit*>(view))
                    text = edit->toPlainText();
                else if (auto* plain = qobject_cast<QPlainTextEdit*>(view))
                    text = plain->toPlainText();
                paints.emplace_back(Clock::now(), int(text.split(u' ', Qt::SkipEmptyParts).size()));
            }
        return false;
    }
};

struct StreamFigures {
    // From the service's flush of a token to the first paint showing it.
    double p95 = 0;
    // From the token reaching the text the view is given to that paint.
    double viewP95 = 0;
    // Paints that show new text, per 16.7 ms frame.
    int maxPerFrame = 0;
    bool complete = false;
    int painted = 0; // tokens whose paint was seen
};

// The first moment at or after `from` when at least `count` words were shown.
std::optional<Clock::time_point> firstShowing(const std::vector<std::pair<Clock::time_point, int>>& log, int count,
                                              Clock::time_point from)
{
    for (const auto& [at, shown] : log)
        if (shown >= count && at >= from)
            return at;
    return std::nullopt;
}

StreamFigures figures(const std::vector<Clock::time_point>& sent,
                      const std::vector<std::pair<Clock::time_point, int>>& applied, const PaintLog& log)
{
    StreamFigures out;
    std::vector<double> latencies, viewLatencies;
    for (int k = 0; k < kTokens && k < int(sent.size()); ++k) {
        const auto painted = firstShowing(log.paints, k + 1, sent[std::size_t(k)]);
        if (!painted)
            continue;
        latencies.push_back(milliseconds(*painted - sent[std::size_t(k)]));
        if (const auto given = firstShowing(applied, k + 1, sent[std::size_t(k)]))
            if (const auto shown = firstShowing(log.paints, k + 1, *given))
                viewLatencies.push_back(milliseconds(*shown - *given));
    }
    out.painted = int(latencies.size());
    out.complete = out.painted == kTokens;
    out.p95 = bench::percentile(latencies, 0.95);
    out.viewP95 = bench::percentile(viewLatencies, 0.95);
    if (!log.paints.empty()) {
        std::map<long long, int> frames;
        const auto start = log.paints.front().first;
        int last = -1;
        for (const auto& [at, shown] : log.paints) {
            if (shown != last)
                ++frames[(long long)(milliseconds(at - start) / kFrameMs)];
            last = shown;
        }
        for (const auto& [frame, count] : frames)
            out.maxPerFrame = std::max(out.maxPerFrame, count);
    }
    return out;
}

int words(const QString& text)
{
    return int(text.split(u' ', Qt::SkipEmptyParts).size());
}

std::vector<Clock::time_point> sentSince(const testing::FakeProvider& service, std::size_t from)
{
    return {service.chunksSent().begin() + qsizetype(from), service.chunksSent().end()};
}

std::optional<StreamFigures> streamOurs(testing::FakeProvider& service)
{
    QTemporaryDir folder;
    MemoryUserDefaults defaults;
    MemorySecretStore secrets;
    AISettingsStore settings(defaults, {}, [] { return false; });
    AIConnection local = AIConnection::make(AIProviderKind::openAICompatible);
    local.baseURL = service.url(QStringLiteral("/v1"));
    local.models = {QStringLiteral("llama")};
    settings.saveConnection(local);
    settings.setDefaultModel(AIModelSelection::api(local.id, QStringLiteral("llama")));
    AIProviderRegistry providers(settings, secrets, QStringLiteral("com.lornquist.kestrova"), QStringLiteral("bench"));
    ChatHistoryStore history(folder.filePath(QStringLiteral("ai-chats.sqlite3")));
    QtScheduler scheduler;
    AIChatSurfacesState chats(history, SystemClock::instance(), scheduler);
    AIChatCoordinator coordinator{{chats, settings, SystemClock::instance(), [] { return true; },
                                   [&](const AIModelSelection& model, const std::optional<ChatAgentToolServers>&) { return providers.make(model); }}};
    chats.setReplyFinishedHandler([&](AIChatState& s) { coordinator.replyFinished(s); });
    kit::KitEnvironment kit;
    QWidget window;
    window.resize(960, 660);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AIChatWindowContent(AIChatWindowEnvironment{coordinator, settings, kit,
                                                                      [](const QString&) { return true; }}));
    window.show();
    testing::spinFor(100ms);

    PaintLog log;
    log.watch = [](QObject* watched) -> QAbstractScrollArea* {
        return watched->parent() ? qobject_cast<ChatSelectableTextView*>(watched->parent()) : nullptr;
    };
    qApp->installEventFilter(&log);
    std::vector<std::pair<Clock::time_point, int>> applied;
    QObject::connect(&chats.window(), &AIChatState::sessionChanged, &window, [&] {
        const auto& messages = chats.window().session().messages;
        if (!messages.empty() && messages.back().role == ChatMessage::Role::assistant)
            applied.emplace_back(Clock::now(), words(messages.back().text));
    });
    service.enqueue(tokenStream());
    const std::size_t from = service.chunksSent().size();
    if (!coordinator.send(QStringLiteral("Count to three hundred"), chats.window()))
        return std::nullopt;
    testing::waitUntil([&] { return !chats.window().isStreaming(); }, 30s);
    testing::spinFor(100ms);
    qApp->removeEventFilter(&log);
    return figures(sentSince(service, from), applied, log);
}

StreamFigures streamPeer(testing::FakeProvider& service)
{
    QPlainTextEdit view;
    view.setReadOnly(true);
    view.resize(960, 660);
    view.show();
    testing::spinFor(100ms);
    PaintLog log;
    log.watch = [&](QObject* watched) -> QAbstractScrollArea* { return watched == view.viewport() ? &view : nullptr; };
    view.viewport()->installEventFilter(&log);

    service.enqueue(tokenStream());
    const std::size_t from = service.chunksSent().size();
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(service.url(QStringLiteral("/v1/chat/completions"))));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Accept", "text/event-stream");
    QNetworkReply* reply = network.post(request, R"({"model":"llama","stream":true,"messages":[{"role":"user","content":"Count"}]})");
    QByteArray pending;
    std::vector<std::pair<Clock::time_point, int>> applied;
    QObject::connect(reply, &QNetworkReply::readyRead, &view, [&] {
        pending += reply->readAll();
        qsizetype end;
        while ((end = pending.indexOf("\n\n")) >= 0) {
            const QByteArray event = pending.left(end);
            pending.remove(0, end + 2);
            if (!event.startsWith("data: {"))
                continue;
            const QJsonObject object = QJsonDocument::fromJson(event.mid(6)).object();
            const QString text = object[QStringLiteral("choices")].toArray().at(0).toObject()[QStringLiteral("delta")]
                                     .toObject()[QStringLiteral("content")].toString();
            view.moveCursor(QTextCursor::End);
            view.insertPlainText(text);
            applied.emplace_back(Clock::now(), words(view.toPlainText()));
        }
    });
    testing::waitUntil([&] { return reply->isFinished(); }, 30s);
    testing::spinFor(100ms);
    reply->deleteLater();
    return figures(sentSince(service, from), applied, log);
}

std::vector<ChatMessage> longChat()
{
    std::vector<ChatMessage> messages;
    for (int i = 0; i < 1000; ++i) {
        ChatMessage m;
        m.id = QUuid::createUuid();
        m.role = i % 2 ? ChatMessage::Role::assistant : ChatMessage::Role::user;
        m.state = ChatMessage::State::complete;
        m.sentAt = QDateTime::currentDateTimeUtc();
        m.text = i % 2 ? QStringLiteral("## Step %1\n\nThe **answer** to question %1 takes a few sentences, so that the row "
                                        "wraps over several lines at the window's width, as replies do.\n\n- first point\n"
                                        "- second point\n\n```cpp\nint step = %1;\n```\n")
                                 .arg(i)
                           : QStringLiteral("Question %1: how does this part work, and what should I do next?").arg(i);
        messages.push_back(std::move(m));
    }
    return messages;
}

struct ScrollFigures {
    double firstPaintMs = 0;
    double p95 = 0;
};

// Paints `view` the first time, then scrolls it up from the end in steps, each timed to the end
// of its paint.
ScrollFigures scrollRun(QAbstractScrollArea& view, const std::function<void()>& fill)
{
    ScrollFigures out;
    bool painted = false;
    PaintLog log;
    log.watch = [&](QObject* watched) -> QAbstractScrollArea* {
        // The list's rows cover its viewport: a paint of any of its widgets counts.
        if (auto* widget = qobject_cast<QWidget*>(watched); widget && (widget == &view || view.isAncestorOf(widget)))
            painted = true;
        return nullptr;
    };
    qApp->installEventFilter(&log);
    view.resize(960, 660);
    const auto start = Clock::now();
    fill();
    view.show();
    while (!painted)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    out.firstPaintMs = milliseconds(Clock::now() - start);
    testing::spinFor(200ms);
    QScrollBar* bar = view.verticalScrollBar();
    bar->setValue(bar->maximum());
    testing::spinFor(100ms);
    std::vector<double> frames;
    for (int step = 0; step < 200; ++step) {
        const auto t = Clock::now();
        bar->setValue(bar->value() - 60);
        QCoreApplication::processEvents();
        view.viewport()->repaint();
        frames.push_back(milliseconds(Clock::now() - t));
    }
    out.p95 = bench::percentile(frames, 0.95);
    qApp->removeEventFilter(&log);
    return out;
}

} // namespace
} // namespace kv

int main(int argc, char** argv)
{
    using namespace kv;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::FakeProvider service;
    if (!service.listen()) {
        bench::reportFailure("streamed token to painted frame", "the stand-in service did not listen");
        return 1;
    }
    const auto ours = streamOurs(service);
    const StreamFigures peer = streamPeer(service);
    if (!ours || !ours->complete || !peer.complete) {
        const std::string counts = "not every token was painted: ours " + std::to_string(ours ? ours->painted : 0) + ", the peer "
            + std::to_string(peer.painted) + " of " + std::to_string(kTokens);
        bench::reportFailure("streamed token to painted frame", !ours ? "the chat did not send" : counts);
    } else {
        // The chat applies streamed text every 40 ms by design, so this road's target is that
        // pacing plus one frame; the part that is ours to make fast is the next row's.
        const double flushMs = std::chrono::duration<double, std::milli>(AIChatState::kFlushInterval).count();
        bench::reportRow("streamed token (100/s) to its painted frame, p95", bench::Figure{ours->p95, "ms"},
                         bench::Figure{peer.p95, "ms"}, "≤ 40 ms + 16.7 ms: paced by the chat's 40 ms flush",
                         ours->p95 <= flushMs + kFrameMs);
        bench::reportRow("streamed token from the chat's text to its painted frame, p95", bench::Figure{ours->viewP95, "ms"},
                         bench::Figure{peer.viewP95, "ms"}, "<= 16.7 ms", ours->viewP95 <= kFrameMs);
        bench::reportRow("renders of the streaming reply per 16.7 ms frame, max", bench::Figure{double(ours->maxPerFrame), ""},
                         bench::Figure{double(peer.maxPerFrame), ""}, "<= 1", ours->maxPerFrame <= 1);
    }

    const std::vector<ChatMessage> messages = longChat();
    ScrollFigures transcript;
    {
        kit::KitEnvironment kit;
        ChatTranscriptView view(ChatSurface::window, [](const QString&) { return true; }, kit);
        transcript = scrollRun(view, [&] { view.setMessages(messages, std::nullopt, std::nullopt, std::nullopt, true); });
    }
    ScrollFigures list;
    {
        QStringList texts;
        for (const ChatMessage& m : messages)
            texts << m.text;
        QStringListModel model(texts);
        QListView view;
        view.setWordWrap(true);
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        list = scrollRun(view, [&] { view.setModel(&model); });
    }
    bench::reportRow("transcript of 1,000 messages, first paint", bench::Figure{transcript.firstPaintMs, "ms"},
                     bench::Figure{list.firstPaintMs, "ms"}, "<= 300 ms", transcript.firstPaintMs <= 300);
    bench::reportRow("transcript of 1,000 messages, scrolling frame p95", bench::Figure{transcript.p95, "ms"},
                     bench::Figure{list.p95, "ms"}, "<= 16.7 ms", transcript.p95 <= kFrameMs);
    return 0;
}
