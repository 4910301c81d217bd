// A long AI reply as a user meets it: the first screen, then scrolling. For a reply of 100 kB and
// one at the most a reply may hold (200,000 characters), handed whole to the chat transcript as
// a stored conversation opens:
//  - first screen: from handing the messages over to the end of the first paint that shows the
//    reply's text;
//  - longest main-thread slice: the longest single event (or the hand-over itself) from the
//    hand-over until every part of the reply is laid out;
//  - scrolling: steps of 60 px from the top of the reply to its end once laid out, each timed to
//    the end of its paint.
// The peer is a QTextEdit given the same Markdown with setMarkdown(), Qt's own reader and layout,
// timed to the same events (its paint, its one slice, its scroll steps).
// Targets: first screen ≤ 16.7 ms and no slice longer than a frame; scrolling frames ≤ 16.7 ms.
// KESTROVA_BENCH_OURS_ONLY runs our side once (for a profiler); KESTROVA_BENCH_SLICES prints every
// slice longer than half a frame. Runs offscreen unless QT_QPA_PLATFORM says otherwise. Not run by CI.

#include "ai/chat/chat_message.h"
#include "palette/kit/kit_environment.h"
#include "ai/transcript/ui/chat_transcript_view.h"

#include "testing/bench_support.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextEdit>

#include <chrono>
#include <cstdio>

namespace kv {
namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFrameMs = 1000.0 / 60.0;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

QString replyChunk(int n)
{
    return QStringLiteral(
               "## Step %1: what changes\n\n"
               "The **first** thing to know is that *each* request goes through the `Dispatcher`, which now keeps a "
               "[queue](https://example.com/docs/queue) per host, so one slow host holds up only its own requests.\n\n"
               "- Keep the `timeout` short; the default is 30 s.\n"
               "- Retry with **back-off**, doubling each time.\n"
               "1. Open the settings.\n2. Change *one* value.\n3. Restart.\n\n"
               "> A quoted note with a `span` and _emphasis_.\n\n"
               "| Name | Value | Note |\n|:--|--:|:-:|\n| alpha | 1 | first |\n| beta | 22 | second |\n\n"
               "```cpp\nint main() {\n    std::vector<int> v{1, 2, 3};\n    return static_cast<int>(v.size());\n}\n```\n\n")
        .arg(n);
}

QString replyText(qsizetype size)
{
    QString text;
    for (int n = 0; text.size() < size; ++n)
        text += replyChunk(n);
    text.truncate(size);
    return text;
}

// Times every event the application delivers outside another one, and stamps the end of each
// paint of a widget that `watch` accepts.
class SliceClock : public QApplication {
public:
    using QApplication::QApplication;
    std::function<bool(QObject*)> watch;
    double longestMs = 0;
    std::optional<Clock::time_point> firstPaintEnd;

    bool notify(QObject* receiver, QEvent* event) override
    {
        const bool outermost = m_depth == 0;
        const auto start = Clock::now();
        ++m_depth;
        const bool result = QApplication::notify(receiver, event);
        --m_depth;
        if (event->type() == QEvent::Paint && !firstPaintEnd && watch && watch(receiver))
            firstPaintEnd = Clock::now();
        if (outermost) {
            const double took = msSince(start);
            // KESTROVA_BENCH_SLICES: every slice longer than half a frame, with its event.
            if (qEnvironmentVariableIsSet("KESTROVA_BENCH_SLICES") && took > kFrameMs / 2)
                fprintf(stderr, "slice %.1f ms: event %d to %s\n", took, int(event->type()), receiver->metaObject()->className());
            longestMs = std::max(longestMs, took);
        }
        return result;
    }

private:
    int m_depth = 0;
};

SliceClock* clockApp() { return static_cast<SliceClock*>(QCoreApplication::instance()); }

struct Figures {
    double firstScreenMs = 0;
    double longestSliceMs = 0;
    double scrollP95 = 0;
    double scrollMax = 0;
    bool settled = false;
};

template <typename Settled>
bool spinUntil(Settled settled, std::chrono::seconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (!settled()) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void scrollThrough(QAbstractScrollArea& view, Figures& out)
{
    QScrollBar* bar = view.verticalScrollBar();
    bar->setValue(0);
    QCoreApplication::processEvents();
    std::vector<double> frames;
    while (bar->value() < bar->maximum() && frames.size() < 4000) {
        const auto start = Clock::now();
        bar->setValue(bar->value() + 60);
        QCoreApplication::processEvents();
        view.viewport()->repaint();
        frames.push_back(msSince(start));
    }
    out.scrollP95 = bench::percentile(frames, 0.95);
    out.scrollMax = frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end());
}

Figures ours(const QString& text)
{
    Figures out;
    kit::KitEnvironment kit;
    ChatTranscriptView view(ChatSurface::window, {}, kit);
    view.resize(960, 700);
    view.show();
    QCoreApplication::processEvents();
    ChatMessage question;
    question.id = QUuid::createUuid();
    question.role = ChatMessage::Role::user;
    question.text = QStringLiteral("Explain the whole dispatcher, step by step.");
    question.sentAt = QDateTime::currentDateTimeUtc();
    ChatMessage reply = question;
    reply.id = QUuid::createUuid();
    reply.role = ChatMessage::Role::assistant;
    reply.text = text;
    SliceClock* app = clockApp();
    app->firstPaintEnd.reset();
    app->watch = [&](QObject* receiver) {
        auto* widget = qobject_cast<QWidget*>(receiver);
        if (!widget || view.rows().size() < 2)
            return false;
        for (ChatMarkdownText* part : view.rows()[1]->texts())
            if (widget == part->textView()->viewport())
                return true;
        return false;
    };
    app->longestMs = 0;
    const auto start = Clock::now();
    view.setMessages({question, reply}, std::nullopt, std::nullopt, std::nullopt, true);
    const double handOver = msSince(start);
    spinUntil([&] { return app->firstPaintEnd.has_value(); }, std::chrono::seconds(60));
    out.firstScreenMs = app->firstPaintEnd ? std::chrono::duration<double, std::milli>(*app->firstPaintEnd - start).count() : -1;
    out.settled = spinUntil([&] { return view.rows().size() == 2 && view.rows()[1]->isSettled(); }, std::chrono::seconds(120));
    QCoreApplication::processEvents();
    out.longestSliceMs = std::max(handOver, app->longestMs);
    app->watch = nullptr;
    scrollThrough(view, out);
    return out;
}

Figures peer(const QString& text)
{
    Figures out;
    QTextEdit view;
    view.setReadOnly(true);
    view.resize(960, 700);
    view.show();
    QCoreApplication::processEvents();
    SliceClock* app = clockApp();
    app->firstPaintEnd.reset();
    app->watch = [&](QObject* receiver) { return receiver == view.viewport(); };
    app->longestMs = 0;
    const auto start = Clock::now();
    view.setMarkdown(text);
    view.document()->documentLayout()->documentSize();
    const double handOver = msSince(start);
    spinUntil([&] { return app->firstPaintEnd.has_value(); }, std::chrono::seconds(60));
    out.firstScreenMs = app->firstPaintEnd ? std::chrono::duration<double, std::milli>(*app->firstPaintEnd - start).count() : -1;
    QCoreApplication::processEvents();
    out.longestSliceMs = std::max(handOver, app->longestMs);
    out.settled = true;
    app->watch = nullptr;
    scrollThrough(view, out);
    return out;
}

void report(const char* size, const QString& text)
{
    // Alternating runs, the median of each.
    std::vector<Figures> a, b;
    // KESTROVA_BENCH_OURS_ONLY: our side once, for a profiler.
    const bool oursOnly = qEnvironmentVariableIsSet("KESTROVA_BENCH_OURS_ONLY");
    for (int round = 0; round < (oursOnly ? 1 : 5); ++round) {
        a.push_back(ours(text));
        if (!oursOnly)
            b.push_back(peer(text));
    }
    if (oursOnly)
        b = a;
    const auto median = [](const std::vector<Figures>& runs, double Figures::*field) {
        std::vector<double> values;
        for (const Figures& f : runs)
            values.push_back(f.*field);
        return bench::median(values);
    };
    const bool settled = std::all_of(a.begin(), a.end(), [](const Figures& f) { return f.settled; });
    const std::string name = std::string(size) + " reply opened: ";
    if (!settled) {
        bench::reportFailure(name + "laid out", "the reply never finished its layout");
        return;
    }
    const double first = median(a, &Figures::firstScreenMs), slice = median(a, &Figures::longestSliceMs);
    const double scroll = median(a, &Figures::scrollP95), scrollMax = median(a, &Figures::scrollMax);
    bench::reportRow(name + "first screen painted", bench::Figure{first, "ms"}, bench::Figure{median(b, &Figures::firstScreenMs), "ms"},
                     "<= 16.7 ms", first <= kFrameMs);
    bench::reportRow(name + "longest main-thread slice", bench::Figure{slice, "ms"},
                     bench::Figure{median(b, &Figures::longestSliceMs), "ms"}, "<= 16.7 ms", slice <= kFrameMs);
    bench::reportRow(size + std::string(" reply: scrolling frame p95"), bench::Figure{scroll, "ms"},
                     bench::Figure{median(b, &Figures::scrollP95), "ms"}, "<= 16.7 ms", scroll <= kFrameMs);
    bench::reportRow(size + std::string(" reply: slowest scrolling frame"), bench::Figure{scrollMax, "ms"},
                     bench::Figure{median(b, &Figures::scrollMax), "ms"});
}

} // namespace
} // namespace kv

int main(int argc, char** argv)
{
    using namespace kv;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    SliceClock app(argc, argv);
    // Both sides once on a short reply first, as a program that has shown replies before (its
    // fonts loaded, its glyphs cached).
    (void)ours(replyText(8000));
    (void)peer(replyText(8000));
    report("100 kB", replyText(100 * 1024));
    report("200,000-character", replyText(kMaxMessageCharacters));
    return 0;
}
