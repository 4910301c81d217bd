// Two measurements against peers run in the same session:
// 1. Decoding a 20 MB streamed answer per dialect (Chat Completions, Anthropic Messages, Responses):
// our event splitter and decoder, handed the body line by line as the HTTP provider does, against
// node's eventsource-parser with JSON.parse on the same file (the peer, timed inside node, so its
// start is not counted). Prints throughput, time per event and the ratio; the aims are at least
// the peer's throughput and under 20 µs per event.
// 2. The latency of the first answer text: kestrova-fake-provider sends a stream whose first
// chunk follows 50 ms after the headers; from the request to the first `text` event on the main
// thread (ours) against the first body byte `curl -N` prints (the peer). Prints both p95s; the
// aim is ours ≤ curl + 5 ms.

#include "ai/providers/http_ai_provider.h"
#include "ai/providers/stream_decoder.h"
#include "testing/bench_support.h"
#include "testing/event_loop.h"
#include "platform/process.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <poll.h>
#include <unistd.h>
#include <vector>
#include <cstdio>
#include <map>

namespace {

// This is a floor, not an exact size: makeBody checks it between events, so a body ends on a whole
// event, slightly past it.
constexpr qsizetype kSize = 20 * 1024 * 1024;

struct Dialect {
    kv::AIAPIShape shape;
    const char* name;
};
// The position in this table is the key used elsewhere: g_bodies, g_events, the benchmark's range
// and the loops in main count 0 to 2. A fourth dialect needs those bounds raised too.
const Dialect kDialects[] = {{kv::AIAPIShape::openAICompatible, "chat-completions"},
                             {kv::AIAPIShape::anthropic, "anthropic"},
                             {kv::AIAPIShape::openAIResponses, "responses"}};

QTemporaryDir* g_dir = nullptr;
// Filled by main before the benchmarks run. Reading an index that was not filled would insert an
// empty body, and decode would then time nothing.
std::map<int, QByteArray> g_bodies;
std::map<int, qsizetype> g_events;

QByteArray makeBody(kv::AIAPIShape shape, qsizetype& events)
{
    QByteArray body;
    // The slack takes the last event, which starts below kSize and ends above it, so the buffer
    // need not grow for it.
    body.reserve(kSize + 4096);
    events = 0;
    int i = 0;
    while (body.size() < kSize) {
        // The counter wraps at 1000, so the text runs from "token0 " to "token999 " and events
        // differ in length by up to two bytes.
        const QByteArray word = "token" + QByteArray::number(i++ % 1000) + " ";
        switch (shape) {
        case kv::AIAPIShape::openAICompatible:
            // The closing "\n\n" stands outside the raw literal because inside it would be
            // backslashes and letters; the blank line it makes is what ends a server-sent event.
            body += R"(data: {"id":"chatcmpl-1","object":"chat.completion.chunk","choices":[{"index":0,"delta":{"content":")" + word +
                    R"("},"finish_reason":null}]})" "\n\n";
            break;
        case kv::AIAPIShape::anthropic:
            body += "event: content_block_delta\n"
                    R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")" + word + R"("}})" "\n\n";
            break;
        case kv::AIAPIShape::openAIResponses:
            body += "event: response.output_text.delta\n"
                    R"(data: {"type":"response.output_text.delta","item_id":"msg_1","output_index":0,"content_index":0,"delta":")" +
                    word + R"("})" "\n\n";
            break;
        }
        ++events;
    }
    return body;
}

void decode(const QByteArray& body, kv::AIAPIShape shape)
{
    // A new decoder for each pass, so no parser state carries over from one timed run to the next.
    kv::AIStreamDecoder decoder(shape, {QStringLiteral("sk-bench")});
    qsizetype start = 0;
    qsizetype count = 0;
    while (start < body.size()) {
        qsizetype end = body.indexOf('\n', start);
        // The line keeps its newline: for "data: x\n" at 0, indexOf gives 7 and end becomes 8.
        // Text without a final newline would go in as one last piece.
        end = end < 0 ? body.size() : end + 1;
        // fromRawData wraps the bytes without copying them, so the piece is valid only while body
        // lives. The provider gathers each line in a buffer of its own first; that copy is not
        // part of this time.
        auto events = decoder.feed(decoder.parser().appendBytes(QByteArray::fromRawData(body.constData() + start, end - start)));
        count += qsizetype(events.events.size());
        start = end;
    }
    // Uses the count, so the compiler cannot drop the decoding as work without a result.
    benchmark::DoNotOptimize(count);
}

void BM_KestrovaDecode(benchmark::State& state)
{
    const int index = int(state.range(0));
    for (auto _ : state)
        decode(g_bodies[index], kDialects[index].shape);
    state.SetBytesProcessed(state.iterations() * g_bodies[index].size());
    state.SetLabel(kDialects[index].name);
}
// DenseRange includes both ends, giving one run per dialect; the fixed iteration count replaces
// the library's own search for one.
BENCHMARK(BM_KestrovaDecode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);

// node's parse time of one file, in milliseconds; negative when node or the parser is missing.
double nodeMilliseconds(const QString& file)
{
    kv::ProcessSpec spec;
    spec.executable = "node";
    spec.arguments = {KESTROVA_AI_BENCH_SCRIPT, file.toStdString()};
    spec.workingDirectory = KESTROVA_AI_BENCH_NODE_DIR;
    kv::CaptureLimits limits;
    // Covers the whole process, node's start included; running over it returns -1, the same as a
    // missing node.
    limits.timeLimit = std::chrono::seconds(120);
    auto result = kv::runCaptured(spec, limits);
    if (!result || result->timedOut || !result->status.succeeded())
        return -1;
    double events = 0, ms = 0;
    // The script has to print the event count and then the milliseconds. The count is read only to
    // reach the second number.
    if (std::sscanf(result->output.c_str(), "%lf %lf", &events, &ms) != 2)
        return -1;
    return ms;
}

using Millis = std::chrono::duration<double, std::milli>;

// Takes a copy because it sorts. With 39 samples the index is 39 * 95 / 100 = 37, the second
// largest; no samples give 0, which callers must tell apart from a real time.
double p95(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0 : samples[std::min(samples.size() - 1, samples.size() * 95 / 100)];
}

void measureFirstText(QTemporaryDir& dir)
{
    const QString script = dir.filePath(QStringLiteral("latency.json"));
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly))
        return;
    // In the raw literal \n stays a JSON escape, so the line breaks appear only once the script is
    // parsed. This single response has to serve both sides in every round.
    file.write(R"({"responses":[{"repeat":true,"chunks":[{"delayMs":50,"data":"data: {\"choices\":[{\"delta\":{\"content\":\"Hi\"}}]}\n\n"},{"delayMs":10,"data":"data: [DONE]\n\n"}]}]})");
    file.close();
    const QString portFile = dir.filePath(QStringLiteral("port"));
    kv::ProcessSpec spec;
    spec.executable = KESTROVA_FAKE_PROVIDER;
    spec.arguments = {"--script", script.toStdString(), "--port-file", portFile.toStdString()};
    spec.standardOutput = kv::ProcessSpec::Stream::null;
    spec.standardError = kv::ProcessSpec::Stream::null;
    auto server = kv::ChildProcess::spawn(spec);
    // The port file doubles as the start signal: its appearance ends the wait, and its content
    // completes the base URL below.
    if (!server || !kv::testing::waitUntil([&] { return QFile::exists(portFile); })) {
        std::printf("\nfirst text: kestrova-fake-provider did not start\n");
        return;
    }
    QFile port(portFile);
    (void)port.open(QIODevice::ReadOnly);
    const QString base = QStringLiteral("http://127.0.0.1:%1/v1").arg(QString::fromLatin1(port.readAll().trimmed()));

    kv::AIHTTPConfiguration configuration;
    configuration.provider = kv::AIProviderKind::openAICompatible;
    configuration.baseURL = QUrl(base);
    configuration.model = QStringLiteral("m");
    // One provider serves all rounds, while curl is a new process each time. With an empty key the
    // provider sends no Authorization header.
    kv::HTTPAIProvider provider(configuration, QString(), kv::AIHTTPEnvironment{kv::AIHTTPEnvironment::makeNetworkManager()});
    kv::AIRequest request;
    request.messages = {kv::AIMessage{kv::AIMessage::Role::user, QStringLiteral("hi")}};
    std::vector<double> ours, curl;
    // Round 0 warms both sides up and is not recorded, which leaves at most 39 samples each.
    for (int i = 0; i < 40; ++i) {
        const auto start = std::chrono::steady_clock::now();
        std::optional<double> first;
        auto stream = provider.stream(request);
        // The handler holds `start` and `first` by reference, and both last for one round only, so
        // the stream is cancelled before the round ends.
        stream->setHandlers([&](const kv::AIStreamEvent& e) {
            if (!first && e.kind == kv::AIStreamEvent::Kind::text)
                first = Millis(std::chrono::steady_clock::now() - start).count();
        }, [](const std::optional<kv::AIProviderError>&) {});
        // The wait stands before the round check so that round 0 also runs to its first text.
        if (kv::testing::waitUntil([&] { return first.has_value(); }) && i > 0)
            ours.push_back(*first);
        stream->cancel();

        kv::ProcessSpec c;
        c.executable = "curl";
        c.arguments = {"-sN", "-X", "POST", "-H", "Content-Type: application/json", "-d", "{}", (base + "/chat/completions").toStdString()};
        c.standardError = kv::ProcessSpec::Stream::null;
        // Taken before the spawn, so curl's figure includes starting its process.
        const auto curlStart = std::chrono::steady_clock::now();
        auto child = kv::ChildProcess::spawn(c);
        if (!child)
            continue;
        pollfd pfd{(*child)->standardOutputFd(), POLLIN, 0};
        char byte;
        // poll also wakes when curl closes its output without a byte; read then returns 0 and the
        // round adds no sample. After 5 seconds of silence poll returns 0, with the same result.
        if (::poll(&pfd, 1, 5000) == 1 && ::read(pfd.fd, &byte, 1) == 1 && i > 0)
            curl.push_back(Millis(std::chrono::steady_clock::now() - curlStart).count());
        (*child)->stop(std::chrono::seconds(1));
    }
    (*server)->stop(std::chrono::seconds(1));
    std::printf("\nfirst answer text after a 50 ms server delay, p95 of %zu: ours %.2f ms, curl -N %.2f ms (aim: ours <= curl + 5 ms)\n",
                ours.size(), p95(ours), p95(curl));
    // Both sides need samples: p95 of an empty list is 0, which would pass as within the aim.
    if (!ours.empty() && !curl.empty())
        kv::bench::reportRow("AI stream: first answer text after a 50 ms server delay, p95 (peer: curl -N)",
                             kv::bench::Figure{p95(ours), "ms"}, kv::bench::Figure{p95(curl), "ms"}, "≤ curl + 5 ms",
                             p95(ours) <= p95(curl) + 5);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    // The event count is written straight into the map's entry, through makeBody's reference
    // parameter.
    for (int i = 0; i < 3; ++i)
        g_bodies[i] = makeBody(kDialects[i].shape, g_events[i]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    std::printf("\n%-18s %12s %12s %12s %10s\n", "dialect", "ours MB/s", "node MB/s", "ours µs/ev", "ratio");
    for (int i = 0; i < 3; ++i) {
        const QString file = dir.filePath(QString::fromLatin1(kDialects[i].name) + QStringLiteral(".sse"));
        QFile out(file);
        // A short write would have node parse less than we do and spoil the ratio, so the program
        // stops here, before the latency test.
        if (!out.open(QIODevice::WriteOnly) || out.write(g_bodies[i]) != g_bodies[i].size())
            return 1;
        out.close();
        // A start value above any real time, so the first run replaces it; the best of three is
        // kept to lessen noise from the machine.
        double best = 1e300;
        for (int run = 0; run < 3; ++run) {
            const auto start = std::chrono::steady_clock::now();
            decode(g_bodies[i], kDialects[i].shape);
            best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        double peer = 1e300;
        for (int run = 0; run < 3; ++run) {
            const double ms = nodeMilliseconds(file);
            // Failed runs return -1 and are passed over. If all three fail, peer keeps its start
            // value, and the check below prints the row without a ratio.
            if (ms > 0)
                peer = std::min(peer, ms);
        }
        // Decimal megabytes: the 20 MiB body counts as about 20.97, so a 100 ms pass prints
        // roughly 209.7 MB/s.
        const double mb = double(g_bodies[i].size()) / 1e6;
        if (peer > 1e299) {
            std::printf("%-18s %12.1f %12s %12.2f %10s  (node or eventsource-parser missing: npm install --prefix %s eventsource-parser)\n",
                        kDialects[i].name, mb / best * 1000, "-", best * 1000 / double(g_events[i]), "-", KESTROVA_AI_BENCH_NODE_DIR);
            continue;
        }
        // The ratio is peer time over ours, so above 1 means ours is faster: 150 ms against 100 ms
        // prints 1.50x.
        std::printf("%-18s %12.1f %12.1f %12.2f %9.2fx\n", kDialects[i].name, mb / best * 1000, mb / peer * 1000,
                    best * 1000 / double(g_events[i]), peer / best);
    }
    measureFirstText(dir);
    return 0;
}
