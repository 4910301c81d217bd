#pragma once
// OpenCode run as a local HTTP server, only to read its catalogue of models: the server is
// started with a password of our own making, announces its address on standard output, answers
// authenticated GET requests on the loopback interface and is stopped when the read is over.
// Also the configuration text that restricts an OpenCode turn to the tools of the in-app bridge.
//
// The password lives only in the child's environment and, encoded, in the authorization header;
// it is never stored or logged. Requests use one shared client that goes through no proxy and
// keeps no cache.
//
// Threads: main thread; the launcher and scheduler must outlive the server.

#include "ai/agents/installed_ai.h"
#include "core/executable_locator.h"
#include "platform/clock.h"
#include "platform/process_channel.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

namespace kv {

class Scheduler;

class OpenCodeServer {
public:
    // Why a read of the server failed, for the caller's logs and tests; the user sees one sentence.
    enum class Failure { cannotConnectToHost, badServerResponse, timedOut, transport, decoding, cancelled };

    // Starts "serve --stdio --port 0" in the working folder, which the caller has made.
    static std::expected<std::unique_ptr<OpenCodeServer>, std::error_code>
    start(ProcessChannelLauncher& launcher, const QString& executable, const QString& workingDirectory,
          Environment environment);
    ~OpenCodeServer();
    OpenCodeServer(const OpenCodeServer&) = delete;
    OpenCodeServer& operator=(const OpenCodeServer&) = delete;

    // The base address the server announced: the first output line that is a JSON object whose
    // "url" is a valid URL. Called once.
    void ready(std::function<void(std::expected<QUrl, Failure>)> done);
    // The body of a GET answered with status 200.
    void get(const QUrl& url, std::function<void(std::expected<QByteArray, Failure>)> done);
    // Closes the server's input and stops its process group; again does nothing.
    void stop();

    const QByteArray& authorization() const { return m_authorization; }
    // Expires when the server is destroyed.
    std::weak_ptr<bool> lifetime() const { return m_alive; }

    // The OpenCode configuration of a turn whose tools are served by the bridge `server` at
    // `endpoint` (compact JSON, members sorted).
    static QString configuration(const QString& server, const QString& endpoint, const QString& bearer,
                                 std::size_t toolCount);

private:
    OpenCodeServer() = default;
    void settleReady(std::expected<QUrl, Failure> result);

    std::unique_ptr<ProcessChannel> m_channel;
    QByteArray m_authorization;
    std::optional<QUrl> m_url;
    bool m_outputEnded = false;
    std::function<void(std::expected<QUrl, Failure>)> m_ready;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Reads OpenCode's models from a running server: waits for its announcement, polls its plugin
// list every 50 ms until it is not empty, then reads the model list. Fails with `timedOut` when
// `limit` passes first; the server is stopped then. The limit counts the time the computer
// sleeps (on `continuousNow`, the boot-time clock unless a test gives another). `done` runs
// once, never synchronously.
void openCodeCatalogModels(OpenCodeServer& server, Scheduler& scheduler, Duration limit,
                           std::function<void(std::expected<std::vector<InstalledAIModel>, OpenCodeServer::Failure>)> done,
                           std::function<Duration()> continuousNow = {});

} // namespace kv
