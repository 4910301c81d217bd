/*
 * Drives one server link from connect() through the handshake and the paged tool list to `ready`,
 * and back down through disconnect(), fail() or a sign-in demand. Connecting and listing are
 * chains of callbacks, which check that the connection still exists and that their generation is
 * current before they touch members. Failures of an attempt meet in attemptFailed, which chooses
 * between a failed status and a sign-in demand. MCPServerStatus carries the outcome and has its
 * own display text and JSON form.
 */
#include "ai/mcp/mcp_server_connection.h"

#include "ai/mcp/mcp_protocol.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

namespace kv {

namespace {

QString unreadableAnswer()
{
    return mcpText("The server's answer could not be read: it is not what MCP servers send.");
}

} // namespace

QString MCPServerStatus::displayText() const
{
    switch (kind) {
    case Kind::ready:
        return tools == 1 ? mcpText("1 tool") : mcpText("%1 tools").arg(tools);
    case Kind::failed:
        return text;
    case Kind::stopped:
        return mcpText("Stopped");
    case Kind::signInRequired:
        return mcpText("Sign-in required");
    case Kind::connecting:
        return mcpText("Connecting…");
    }
    return {};
}

// One key named after the state holds the payload, empty for the three states that carry no data.
// fromJson expects the same keys, so a change here has to be made there too.
QJsonObject MCPServerStatus::toJson() const
{
    switch (kind) {
    case Kind::ready:
        return {{"ready", QJsonObject{{"tools", tools}}}};
    case Kind::failed:
        return {{"failed", QJsonObject{{"_0", text}}}};
    case Kind::stopped:
        return {{"stopped", QJsonObject()}};
    case Kind::signInRequired:
        return {{"signInRequired", QJsonObject()}};
    case Kind::connecting:
        return {{"connecting", QJsonObject()}};
    }
    return {};
}

std::expected<MCPServerStatus, QString> MCPServerStatus::fromJson(const QJsonValue& json)
{
    const QJsonObject object = json.toObject();
    const std::pair<const char*, Kind> cases[] = {{"ready", Kind::ready},
                                                   {"failed", Kind::failed},
                                                   {"stopped", Kind::stopped},
                                                   {"signInRequired", Kind::signInRequired},
                                                   {"connecting", Kind::connecting}};
    std::optional<Kind> found;
    int count = 0;
    for (const auto& [key, kind] : cases)
        if (object.contains(QLatin1String(key))) {
            found = kind;
            ++count;
        }
    // Other keys are ignored, but none or several of the known ones fail. Input that is no object
    // ends here as well, since toObject() makes it empty.
    if (count != 1)
        return std::unexpected(QStringLiteral("Invalid number of keys found, expected one."));
    if (*found == Kind::ready) {
        const QJsonValue tools = object.value("ready").toObject().value("tools");
        // toInteger() gives 0 for a number that is not whole, so 2.5 becomes 0, differs from 2.5
        // and is refused, while 3.0 passes as 3.
        if (!tools.isDouble() || tools.toDouble() != double(tools.toInteger()))
            return std::unexpected(QStringLiteral("\"tools\" is missing or not an integer."));
        return ready(int(tools.toInteger()));
    }
    if (*found == Kind::failed) {
        const QJsonValue text = object.value("failed").toObject().value("_0");
        if (!text.isString())
            return std::unexpected(QStringLiteral("\"_0\" is missing or not a text."));
        return failed(text.toString());
    }
    return of(*found);
}

MCPServerConnection::MCPServerConnection(MCPServer server, MCPTransportFactory makeTransport)
    : m_server(std::move(server)), m_makeTransport(std::move(makeTransport)), m_status(MCPServerStatus{})
{
}

MCPServerConnection::~MCPServerConnection()
{
    // Expiring the token comes first: a guarded callback that runs during stop() then sees the
    // connection as gone and leaves its members alone.
    m_alive.reset();
    if (m_transport)
        m_transport->stop();
}

QJsonObject MCPServerConnection::initializeParams()
{
    const QString version = QCoreApplication::applicationVersion();
    return {{"protocolVersion", QString::fromLatin1(mcpProtocolVersion)},
            {"capabilities", QJsonObject()},
            {"clientInfo", QJsonObject{{"name", "kestrova"}, {"version", version.isEmpty() ? "0" : version}}}};
}

QString MCPServerConnection::serverTitle() const
{
    return m_server.displayName();
}

void MCPServerConnection::connect(std::function<void()> done)
{
    const auto kind = m_status->kind;
    if (kind == MCPServerStatus::Kind::ready || kind == MCPServerStatus::Kind::connecting) {
        if (done)
            done();
        return;
    }
    m_status.set(MCPServerStatus::of(MCPServerStatus::Kind::connecting));
    // disconnect() raises m_generation, so callbacks holding this older number can tell that their
    // attempt was overtaken.
    const std::uint64_t generation = m_generation;
    std::weak_ptr<bool> alive = m_alive;
    // Holds `done` by value and touches no member, so it can run after the connection has been
    // destroyed.
    auto finished = [done](const std::weak_ptr<bool>&) {
        if (done)
            done();
    };

    auto transport = m_makeTransport(
        m_server,
        [this, alive](const QString& method, const QJsonValue&) {
            if (!alive.expired())
                handleNotification(method);
        },
        [this, alive, generation](const QString& sentence) {
            if (!alive.expired() && m_generation == generation)
                fail(sentence);
        });
    if (!transport) {
        attemptFailed(generation, transport.error());
        finished(alive);
        return;
    }
    m_transport = std::move(*transport);
    m_transport->start([this, alive, generation, finished](std::expected<void, MCPTransportError> started) {
        // fail() clears m_transport without raising the generation, so the null test is needed
        // besides the other two. `done` still runs for an overtaken attempt.
        if (alive.expired() || m_generation != generation || !m_transport) {
            finished(alive);
            return;
        }
        if (!started) {
            attemptFailed(generation, started.error());
            finished(alive);
            return;
        }
        handshake(generation, finished);
    });
}

// The order is the protocol's: "initialize" is answered first, then "notifications/initialized"
// goes out, and only after that are the tools listed. m_transport must be set on entry. Each way
// out calls `finished`, so connect()'s caller hears of the end.
void MCPServerConnection::handshake(std::uint64_t generation, std::function<void(const std::weak_ptr<bool>&)> finished)
{
    std::weak_ptr<bool> alive = m_alive;
    m_transport->request("initialize", initializeParams(), [this, alive, generation, finished](MCPResult result) {
        if (alive.expired() || m_generation != generation || !m_transport) {
            finished(alive);
            return;
        }
        if (!result) {
            attemptFailed(generation, result.error());
            finished(alive);
            return;
        }
        if (!result->isObject()) {
            attemptFailed(generation, MCPTransportError::failed(unreadableAnswer()));
            finished(alive);
            return;
        }
        if (auto sent = m_transport->notify("notifications/initialized", std::nullopt); !sent) {
            attemptFailed(generation, sent.error());
            finished(alive);
            return;
        }
        listTools(generation, {}, {}, 0, [this, alive, generation, finished](auto listed) {
            if (alive.expired() || m_generation != generation) {
                finished(alive);
                return;
            }
            if (!listed) {
                attemptFailed(generation, listed.error());
            } else {
                // Counted before the move empties the list. The tools are set ahead of the status,
                // so whoever reacts to `ready` finds the new list in place.
                const int count = int(listed->size());
                m_tools.set(std::move(*listed));
                m_status.set(MCPServerStatus::ready(count));
            }
            finished(alive);
        });
    });
}

// Fetches one page per call and calls itself for the next, passing the tools gathered along in
// `sofar`. `done` gets the full list at the end or the first error, in which case earlier pages
// are dropped.
void MCPServerConnection::listTools(std::uint64_t generation, std::vector<MCPTool> sofar, QString cursor, int page,
                                    std::function<void(std::expected<std::vector<MCPTool>, MCPTransportError>)> done)
{
    if (!m_transport) {
        done(std::unexpected(MCPTransportError{MCPTransportError::Kind::notRunning, {}}));
        return;
    }
    std::optional<QJsonObject> params;
    if (!cursor.isEmpty())
        params = QJsonObject{{"cursor", cursor}};
    std::weak_ptr<bool> alive = m_alive;
    m_transport->request("tools/list", params,
                         [this, alive, generation, sofar = std::move(sofar), cursor, page, done](MCPResult result) mutable {
        if (alive.expired() || m_generation != generation) {
            done(std::unexpected(MCPTransportError{MCPTransportError::Kind::cancelled, {}}));
            return;
        }
        if (!result) {
            done(std::unexpected(result.error()));
            return;
        }
        // An answer that is no list at all would read as a server without tools.
        if (!result->isObject() || !result->toObject().value("tools").isArray()) {
            done(std::unexpected(MCPTransportError::failed(unreadableAnswer())));
            return;
        }
        std::vector<MCPTool> decoded = MCPTool::decodeList(*result, m_server.id, m_server.slug, serverTitle());
        // A page of entries none of which is a tool is garbage, not a server without tools; a
        // stray bad entry beside real tools is only left out.
        if (decoded.empty() && !result->toObject().value("tools").toArray().isEmpty()) {
            done(std::unexpected(MCPTransportError::failed(unreadableAnswer())));
            return;
        }
        for (MCPTool& tool : decoded)
            sofar.push_back(std::move(tool));
        const QJsonValue next = result->toObject().value("nextCursor");
        // Listing goes on only for a non-empty cursor that differs from the one just used. Pages
        // count from 0, so page 98 may lead to page 99, and there 100 < 100 fails: at most 100
        // pages. Stopping at the limit or on a repeated cursor returns what was gathered, not an
        // error.
        if (next.isString() && !next.toString().isEmpty() && next.toString() != cursor && page + 1 < maxToolPages) {
            listTools(generation, std::move(sofar), next.toString(), page + 1, std::move(done));
            return;
        }
        done(std::move(sofar));
    });
}

void MCPServerConnection::handleNotification(const QString& method)
{
    if (method != QLatin1String("notifications/tools/list_changed") || m_relisting || !m_transport)
        return;
    m_relisting = true;
    const std::uint64_t generation = m_generation;
    std::weak_ptr<bool> alive = m_alive;
    listTools(generation, {}, {}, 0, [this, alive, generation](auto listed) {
        if (alive.expired())
            return;
        m_relisting = false;
        if (m_generation != generation)
            return;
        // A failed relisting leaves the old tools and status standing, unless the server wants a
        // sign-in.
        if (listed) {
            const int count = int(listed->size());
            m_tools.set(std::move(*listed));
            m_status.set(MCPServerStatus::ready(count));
        } else if (listed.error().kind == MCPTransportError::Kind::signInRequired) {
            demandSignIn();
        }
    });
}

void MCPServerConnection::attemptFailed(std::uint64_t generation, const MCPTransportError& error)
{
    if (m_generation != generation || error.kind == MCPTransportError::Kind::cancelled)
        return;
    if (error.kind == MCPTransportError::Kind::signInRequired)
        demandSignIn();
    else
        fail(error.text());
}

void MCPServerConnection::demandSignIn()
{
    // disconnect() sets the status to stopped, so it has to come before signInRequired is set. The
    // handler runs last and finds the final status.
    disconnect();
    m_status.set(MCPServerStatus::of(MCPServerStatus::Kind::signInRequired));
    if (m_onSignInRequired)
        m_onSignInRequired(m_server);
}

void MCPServerConnection::disconnect()
{
    // Raised before stop(), so that guarded callbacks it sets off already count as overtaken.
    ++m_generation;
    // A listing still under way belongs to the old transport; left set, the flag could make the
    // next connection ignore change notices.
    m_relisting = false;
    // Moving the pointer out first leaves m_transport null during stop(), so code called back from
    // there cannot use it or stop it a second time.
    if (auto transport = std::move(m_transport))
        transport->stop();
    m_tools.set({});
    m_status.set(MCPServerStatus::of(MCPServerStatus::Kind::stopped));
}

void MCPServerConnection::fail(const QString& message)
{
    if (auto transport = std::move(m_transport))
        transport->stop();
    m_tools.set({});
    m_status.set(MCPServerStatus::failed(message));
}

void MCPServerConnection::callTool(const QString& name, const QJsonValue& arguments,
                                   std::function<void(MCPToolCallResult)> done)
{
    if (!m_transport || m_status->kind != MCPServerStatus::Kind::ready) {
        done(std::unexpected(MCPTransportError{MCPTransportError::Kind::notRunning, {}}));
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    m_transport->request("tools/call", QJsonObject{{"name", name}, {"arguments", arguments}},
                         [this, alive, done = std::move(done)](MCPResult result) {
        // Once sent, a call passes its result on even when the connection is gone by then; only
        // the sign-in step needs the object, and so checks the token.
        if (!result) {
            if (result.error().kind == MCPTransportError::Kind::signInRequired && !alive.expired())
                demandSignIn();
            done(std::unexpected(result.error()));
            return;
        }
        done(MCPTool::callResultText(*result));
    });
}

} // namespace kv
