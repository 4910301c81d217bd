// The real worker binary over its pipes, with the scripted recognizer of the test profile.
#include "dictation/dictation_wire.h"
#include "platform/fd_io.h"
#include "platform/process.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <limits>
#include <thread>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kv::voxscribe {
namespace {

using DictationWire::Request;
using DictationWire::Response;
using Status = Response::Status;
using namespace std::chrono_literals;

constexpr auto kDeadline = 60s;

// Whether `fd` becomes readable (data or end) within the deadline.
bool readable(int fd, std::chrono::milliseconds deadline = kDeadline)
{
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, static_cast<int>(deadline.count())) == 1;
}

class Worker {
public:
    explicit Worker(bool testModels = true)
    {
        ProcessSpec spec;
        spec.executable = KV_VOXSCRIBE_PATH;
        spec.standardInput = ProcessSpec::Stream::pipe;
        spec.standardOutput = ProcessSpec::Stream::pipe;
        spec.standardError = ProcessSpec::Stream::pipe;
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) {
            if (std::string_view(*entry).rfind("KESTROVA_VOXSCRIBE_TEST_MODELS=", 0) != 0)
                environment.emplace_back(*entry);
        }
        if (testModels)
            environment.emplace_back("KESTROVA_VOXSCRIBE_TEST_MODELS=1");
        spec.environment = environment;
        auto child = ChildProcess::spawn(spec);
        EXPECT_TRUE(child.has_value());
        if (child)
            m_child = std::move(*child);
    }
    int in() const { return m_child->standardInputFd(); }
    int out() const { return m_child->standardOutputFd(); }

    void send(const Request& request) { ASSERT_TRUE(DictationWire::writeRequest(in(), request)); }
    void sendBody(const QByteArray& body) { ASSERT_TRUE(link::writeFrame(in(), body, link::kSpeechLinkFrameLimit)); }
    void sendRaw(const QByteArray& bytes) { writeAll(in(), std::as_bytes(std::span(bytes.constData(), std::size_t(bytes.size())))); }
    void sendSamples(const std::vector<float>& samples) { ASSERT_TRUE(DictationWire::writeSamples(in(), samples)); }

    // The next reply; none at the end of the output.
    std::optional<Response> reply()
    {
        if (!readable(out()))
            return std::nullopt;
        auto response = DictationWire::readResponse(out());
        return response ? *response : std::nullopt;
    }
    // The exit status once the worker has ended (the input closed first).
    ExitStatus finish(bool closeInput = true)
    {
        if (closeInput)
            m_child->closeStandardInput();
        auto status = m_child->waitFor(kDeadline);
        EXPECT_TRUE(status.has_value()) << "the worker did not end";
        if (!status) {
            m_child->kill();
            return m_child->wait();
        }
        return *status;
    }
    // Standard error must stay empty.
    std::string errorOutput()
    {
        std::string text;
        char buffer[512];
        for (;;) {
            const ssize_t n = ::read(m_child->standardErrorFd(), buffer, sizeof buffer);
            if (n <= 0)
                return text;
            text.append(buffer, std::size_t(n));
        }
    }
    ChildProcess& child() { return *m_child; }

private:
    std::unique_ptr<ChildProcess> m_child;
};

class VoxscribeTest : public ::testing::Test {
protected:
    // A model folder of the test profile playing `replies`.
    QUrl scripted(const QString& name, QJsonArray replies, bool testProfile = true)
    {
        QJsonObject config{{"recognizer", "scripted"}, {"replies", replies}};
        if (testProfile)
            config.insert("profile", "test");
        const QString path = m_dir.path() + "/" + name;
        EXPECT_TRUE(QDir().mkpath(path));
        QFile file(path + "/config.json");
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(config).toJson());
        return QUrl::fromLocalFile(path);
    }
    static Request request(const QUrl& directory, std::int64_t count, DictationModel model = DictationModel::redux)
    {
        return Request{QUuid::createUuid(), model, directory, count, std::nullopt};
    }
    // One whole exchange that the worker must answer with "ready" then `status`.
    static std::optional<QString> exchange(Worker& worker, const Request& r, Status status = Status::result)
    {
        worker.send(r);
        auto ready = worker.reply();
        EXPECT_TRUE(ready && ready->status == Status::ready && ready->id == r.id);
        if (!ready || ready->status != Status::ready)
            return std::nullopt;
        worker.sendSamples(std::vector<float>(std::size_t(r.sampleCount), 0.25f));
        auto answer = worker.reply();
        EXPECT_TRUE(answer && answer->status == status && answer->id == r.id);
        return answer ? std::optional(answer->text) : std::nullopt;
    }

    QTemporaryDir m_dir;
};

TEST_F(VoxscribeTest, ExchangesKeepTheModelLoadedUntilAnotherIsAsked)
{
    const QUrl first = scripted("a", {"one {samples}", "two", "three"});
    const QUrl sameModelElsewhere = scripted("b", {"never played"});
    const QUrl qwen = scripted("q", {"qwen"});
    Worker worker;
    EXPECT_EQ(exchange(worker, request(first, 16000)), "one 16000");
    EXPECT_EQ(exchange(worker, request(first, 1)), "two");
    // Looked up by model: another folder for the loaded model reuses what is loaded.
    EXPECT_EQ(exchange(worker, request(sameModelElsewhere, 5)), "three");
    EXPECT_EQ(exchange(worker, request(qwen, 5, DictationModel::qwenSmall)), "qwen");
    // Back to redux: loaded afresh, so its replies start again.
    EXPECT_EQ(exchange(worker, request(first, 5)), "one 5");
    EXPECT_EQ(worker.finish(), (ExitStatus{false, 0}));
    EXPECT_EQ(worker.errorOutput(), "");
}

TEST_F(VoxscribeTest, FailedRepliesLeaveTheWorkerServing)
{
    const QUrl flaky = scripted("flaky", {QJsonObject{{"fail", true}}, "recovered", QJsonObject{{"text", "ab"}, {"times", 40000}}, "short"});
    const QUrl production = scripted("production", {"x"}, false);
    Worker worker;
    struct Case {
        const char* what;
        Request request;
        bool loads;
        Status status;
        QString text;
    };
    const Case cases[] = {
        {"missing model folder", request(QUrl::fromLocalFile(m_dir.path() + "/absent"), 10), false, Status::failed, {}},
        {"a transcription that throws", request(flaky, 10), true, Status::failed, {}},
        {"the loaded model answers at once after a failure", request(flaky, 10), true, Status::result, "recovered"},
        {"a result too long for a frame becomes failed", request(flaky, 10), true, Status::failed, {}},
        {"and the next one goes through", request(flaky, 10), true, Status::result, "short"},
        {"a folder without the test profile is no scripted model", request(production, 10, DictationModel::ultra), false,
         Status::failed, {}},
        {"no model is loaded after that: the flaky one starts its replies again", request(flaky, 10), true, Status::failed, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.loads) {
            EXPECT_EQ(exchange(worker, c.request, c.status).value_or("<none>"), c.text);
        } else {
            worker.send(c.request);
            auto reply = worker.reply();
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->status, c.status);
            EXPECT_EQ(reply->id, c.request.id);
        }
    }
    EXPECT_EQ(worker.finish(), (ExitStatus{false, 0}));
}

TEST_F(VoxscribeTest, TestProfileNeedsTheSwitch)
{
    Worker worker(false);
    const Request r = request(scripted("a", {"hi"}), 10);
    worker.send(r);
    auto reply = worker.reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, Status::failed);
    EXPECT_EQ(worker.finish(), (ExitStatus{false, 0}));
}

// Every way the worker ends: what it answered first, and its status.
TEST_F(VoxscribeTest, ExitStatuses)
{
    const QUrl model = scripted("m", {"fine"});
    const QString id = DictationWire::uuidText(QUuid::createUuid());
    auto body = [&](const QString& directory, std::int64_t count) {
        return QJsonDocument(QJsonObject{{"id", id}, {"model", "redux"}, {"directory", directory}, {"sampleCount", double(count)}})
            .toJson(QJsonDocument::Compact);
    };
    std::vector<float> withNaN(100, 0.1f);
    withNaN[57] = std::numeric_limits<float>::quiet_NaN();
    QByteArray header(4, '\0');
    header[0] = char(0x01);
    header[1] = char(0xFA); // 64,001
    struct Case {
        const char* what;
        std::function<void(Worker&)> feed;
        std::vector<Status> replies;
        int status;
    };
    const Case cases[] = {
        {"empty input", [](Worker&) {}, {}, 0},
        {"input ends inside a length", [](Worker& w) { w.sendRaw(QByteArray("\x10\x00", 2)); }, {}, 1},
        {"input ends inside a body", [](Worker& w) { w.sendRaw(QByteArray("\x10\x00\x00\x00{\"id", 8)); }, {}, 1},
        {"length 0", [](Worker& w) { w.sendRaw(QByteArray(4, '\0')); }, {}, 1},
        {"length 64,001", [&](Worker& w) { w.sendRaw(header + QByteArray(64001, ' ')); }, {}, 1},
        {"body not a request", [](Worker& w) { w.sendBody("{\"id\":1}"); }, {}, 1},
        {"sampleCount 0", [&](Worker& w) { w.sendBody(body(model.toString(), 0)); }, {}, 1},
        {"sampleCount 4,800,001", [&](Worker& w) { w.sendBody(body(model.toString(), 4'800'001)); }, {}, 1},
        {"directory a bare path", [&](Worker& w) { w.sendBody(body(model.toLocalFile(), 10)); }, {}, 1},
        {"directory not a file URL", [&](Worker& w) { w.sendBody(body("https://example.com/m", 10)); }, {}, 1},
        {"sample block cut off", [&](Worker& w) {
             w.sendBody(body(model.toString(), 100));
             w.sendRaw(QByteArray(399, '\0'));
         }, {Status::ready}, 1},
        {"a NaN sample", [&](Worker& w) {
             w.sendBody(body(model.toString(), 100));
             w.sendSamples(withNaN);
         }, {Status::ready}, 1},
        {"input ends after a whole exchange", [&](Worker& w) {
             w.sendBody(body(model.toString(), 100));
             w.sendSamples(std::vector<float>(100, 0.f));
         }, {Status::ready, Status::result}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Worker worker;
        c.feed(worker);
        worker.child().closeStandardInput();
        std::vector<Status> seen;
        while (auto reply = worker.reply())
            seen.push_back(reply->status);
        EXPECT_EQ(seen, c.replies);
        EXPECT_EQ(worker.finish(false), (ExitStatus{false, c.status}));
        EXPECT_EQ(worker.errorOutput(), "");
    }
}

// The program has gone away without reading: the reply fails with an error instead of killing
// the worker with SIGPIPE.
TEST_F(VoxscribeTest, ReaderGoneEndsWithStatusOne)
{
    Worker worker;
    closeDescriptor(worker.child().takeStandardOutputFd());
    worker.send(request(scripted("m", {"x"}), 10));
    EXPECT_EQ(worker.finish(), (ExitStatus{false, 1}));
}

// The kernel sends the death signal when the thread that started the worker ends, even though the
// program lives on (the program starts workers from pool threads): the worker must keep serving.
TEST_F(VoxscribeTest, StartingThreadEndingIsNoParentDeath)
{
    std::unique_ptr<Worker> worker;
    const QUrl model = scripted("m", {"armed", "still here"});
    // The first exchange shows the worker has set up its watch before the thread ends.
    std::thread([&] {
        worker = std::make_unique<Worker>();
        EXPECT_EQ(exchange(*worker, request(model, 10)), "armed");
    }).join();
    EXPECT_EQ(exchange(*worker, request(model, 10)), "still here");
    EXPECT_EQ(worker->finish(), (ExitStatus{false, 0}));
}

// The parent dies in the middle of a long transcription while its pipes stay open (another
// process holds them): the worker ends at once with status 1. This test process is made a
// subreaper, so the orphan is handed to it and its parent id does not become 1, as under a
// session manager.
TEST_F(VoxscribeTest, ParentKilledMidTranscription)
{
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const QUrl model = scripted("m", {QJsonObject{{"stallSeconds", 600}, {"text", "late"}}});
    // The parent: a Python process that starts the worker on its own standard streams (ours),
    // tells us the worker's process id on its standard error, and waits.
    ProcessSpec spec;
    spec.executable = "/usr/bin/python3";
    spec.arguments = {"-c",
                      "import os, subprocess, sys, time\n"
                      "p = subprocess.Popen([sys.argv[1]], env=dict(os.environ, KESTROVA_VOXSCRIBE_TEST_MODELS='1'))\n"
                      "sys.stderr.write('%d\\n' % p.pid); sys.stderr.flush()\n"
                      "time.sleep(600)\n",
                      KV_VOXSCRIBE_PATH};
    spec.standardInput = ProcessSpec::Stream::pipe;
    spec.standardOutput = ProcessSpec::Stream::pipe;
    spec.standardError = ProcessSpec::Stream::pipe;
    auto parent = ChildProcess::spawn(spec);
    ASSERT_TRUE(parent);
    ASSERT_TRUE(readable((*parent)->standardErrorFd()));
    char buffer[32] = {};
    ASSERT_GT(::read((*parent)->standardErrorFd(), buffer, sizeof buffer - 1), 0);
    const pid_t worker = std::atoi(buffer);
    ASSERT_GT(worker, 0);

    const Request r = request(model, 16000);
    ASSERT_TRUE(DictationWire::writeRequest((*parent)->standardInputFd(), r));
    ASSERT_TRUE(readable((*parent)->standardOutputFd()));
    auto ready = DictationWire::readResponse((*parent)->standardOutputFd());
    ASSERT_TRUE(ready && *ready && (*ready)->status == Status::ready);
    ASSERT_TRUE(DictationWire::writeSamples((*parent)->standardInputFd(), std::vector<float>(16000, 0.f)));

    // Only the Python process: the worker is not in its group's signal range once we aim at it
    // alone.
    ASSERT_EQ(::kill((*parent)->pid(), SIGKILL), 0);
    (*parent)->wait();

    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    pid_t reaped = 0;
    while ((reaped = ::waitpid(worker, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(reaped, worker) << "the worker outlived its parent";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

} // namespace
} // namespace kv::voxscribe
