/*
 * Joins the settings process to the main application: outgoing calls are kept in a map by
 * identifier until a reply, a cancellation or the end of the link takes them out, and incoming
 * messages are dispatched by type to the host, the mirror or the waiting call. The close state
 * governs what still flows. It moves from open to waiting to ready and never back; actions, calls
 * and show requests need it open, while shared changes and opened URLs do not. Pending defaults
 * are flushed before an action, a call or the closing message, so the peer sees the settings
 * first.
 */
#include "settings/link/main_app_link.h"

#include <QCoreApplication>

namespace kv {

MainAppLink::MainAppLink(std::unique_ptr<SettingsSideLink> link, MainAppLinkHost& host, UserDefaults& defaults,
                         Scheduler& scheduler, std::map<SharedDomain, SharedStateDomain> domains)
    : m_link(std::move(link))
    , m_host(host)
    , m_closeTimeout(scheduler)
{
    // The callbacks hold a weak pointer because they can fire during teardown. m_alive is the last
    // member declared and so the first destroyed, which means the pointers have expired by the
    // time m_mirror and m_link are destroyed.
    std::weak_ptr<bool> alive = m_alive;
    m_mirror = std::make_unique<SharedStateMirror>(
        ProcessRole::settings, defaults, scheduler,
        [this, alive] {
            if (alive.lock())
                m_host.reloadFromDefaults();
        },
        [this, alive](const SharedChange& change) {
            // Not gated by the handshake: changes made while closing must still reach the peer.
            if (alive.lock())
                send(wire_msg::Changed{change});
        },
        std::move(domains));
}

MainAppLink::~MainAppLink()
{
    *m_alive = false;
    // The watch and the link's handlers capture this object, so they are dropped before the
    // members they use go away.
    m_recordingWatch.reset();
    m_link->onReceive = {};
    m_link->onClose = {};
}

void MainAppLink::start()
{
    if (m_started)
        return;
    m_started = true;
    std::weak_ptr<bool> alive = m_alive;
    m_link->onReceive = [this, alive](ToSettings message) {
        if (alive.lock())
            receive(std::move(message));
    };
    m_link->onClose = [this, alive](std::optional<link::FrameError>) {
        if (alive.lock())
            linkClosed();
    };
    // The handlers are in place before reading starts, so that no message or link end arrives
    // unheard.
    m_link->startReading();
    m_mirror->start();
    // Checked again because the link may have ended during the steps above. The current flag is
    // sent even when it is false, so the peer starts from a known value instead of waiting for the
    // first change.
    if (m_closeState == CloseState::open && m_link->isOpen()) {
        m_recordingWatch = m_host.observeRecordingShortcut([this, alive] {
            if (alive.lock())
                sendRecording();
        });
        send(wire_msg::RecordingShortcut{m_host.isRecordingShortcut()});
    }
}

void MainAppLink::sendRecording()
{
    if (m_closeState != CloseState::open || !m_link->isOpen()) {
        // Once closing has begun or the link is gone the flag is of no more use, so the watch ends
        // itself here.
        m_recordingWatch.reset();
        return;
    }
    send(wire_msg::RecordingShortcut{m_host.isRecordingShortcut()});
}

void MainAppLink::perform(const SettingsAction& action)
{
    if (m_closeState != CloseState::open || !m_link->isOpen())
        return;
    m_mirror->defaultsMirror().flush();
    send(wire_msg::Perform{action});
}

QUuid MainAppLink::request(const SettingsCall& call, ReplyHandler onReply, ProgressHandler onProgress)
{
    if (m_closeState != CloseState::open || !m_link->isOpen()) {
        // The handler runs before request returns, so a caller cannot count on having the
        // identifier when its answer comes.
        onReply(std::unexpected(SettingsCallError{false, SettingsFailure{lostConnectionMessage()}}));
        return {};
    }
    // Every setting written here before the call reaches the main application before it.
    m_mirror->defaultsMirror().flush();
    const QUuid id = QUuid::createUuid();
    // The entry is stored before the call is sent, so whatever comes back finds it. An empty
    // progress handler is replaced by one that does nothing, which lets receive call it without a
    // check.
    m_calls[id] = PendingCall{std::move(onReply), onProgress ? std::move(onProgress) : [](const QJsonValue&) {}};
    send(wire_msg::Call{id, call});
    return id;
}

void MainAppLink::cancelCall(const QUuid& id)
{
    send(wire_msg::CancelCall{id});
    auto it = m_calls.find(id);
    if (it == m_calls.end())
        return;
    // The handler is moved out and its entry erased before it runs, so it may start or cancel
    // calls itself, and a late reply with this identifier finds nothing.
    ReplyHandler reply = std::move(it->second.reply);
    m_calls.erase(it);
    reply(std::unexpected(SettingsCallError{true, {}}));
}

SettingsCallError SettingsCallError::unreadableAnswer()
{
    return SettingsCallError{false, SettingsFailure{QCoreApplication::translate(
                                        "SettingsLink", "The data couldn’t be read because it isn’t in the correct format.")}};
}

QUuid MainAppLink::callBackup(const QJsonObject& backupCall, std::function<void(std::expected<QString, SettingsCallError>)> done)
{
    // Failures and cancellations were already turned into errors by receive, so a result that gets
    // here can only be wrong by being of another kind.
    return request(SettingsCall{SettingsCall::Kind::backup, backupCall}, [done = std::move(done)](SettingsCallResult result) {
        if (!result)
            done(std::unexpected(result.error()));
        else if (result->kind != SettingsReply::Kind::backupMessage)
            done(std::unexpected(SettingsCallError::unreadableAnswer()));
        else
            done(result->text);
    });
}

QUuid MainAppLink::prepareBackup(const QUrl& archive, std::function<void(std::expected<QJsonValue, SettingsCallError>)> done)
{
    const QJsonObject prepare = wire::caseObject(QStringLiteral("prepare"), {{QStringLiteral("_0"), wire::encodeURL(archive)}});
    return request(SettingsCall{SettingsCall::Kind::backup, prepare}, [done = std::move(done)](SettingsCallResult result) {
        if (!result)
            done(std::unexpected(result.error()));
        else if (result->kind != SettingsReply::Kind::backupPreview || !result->value)
            done(std::unexpected(SettingsCallError::unreadableAnswer()));
        else
            done(*result->value);
    });
}

QUuid MainAppLink::callMCP(const QJsonObject& mcpCall,
                           std::function<void(std::expected<std::optional<QJsonValue>, SettingsCallError>)> done)
{
    return request(SettingsCall{SettingsCall::Kind::mcp, mcpCall}, [done = std::move(done)](SettingsCallResult result) {
        // Unlike a preview, a reply of the right kind without a value is a success here: `done`
        // gets an empty optional.
        if (!result)
            done(std::unexpected(result.error()));
        else if (result->kind != SettingsReply::Kind::mcp)
            done(std::unexpected(SettingsCallError::unreadableAnswer()));
        else
            done(result->value);
    });
}

QUuid MainAppLink::callExtensions(const QJsonObject& extensionCall, std::function<void(QJsonObject)> done,
                                  ProgressHandler onProgress)
{
    // A null string means cancelled and leaves "error" out. The test is for null, not empty, so an
    // empty but non-null description would still be inserted.
    auto failed = [](const QString& error) {
        QJsonObject result{{QStringLiteral("failures"), QJsonArray()}};
        if (!error.isNull())
            result.insert(QStringLiteral("error"), error);
        return result;
    };
    return request(
        SettingsCall{SettingsCall::Kind::extensions, extensionCall},
        [done = std::move(done), failed](SettingsCallResult result) {
            if (!result)
                done(failed(result.error().cancelled ? QString() : result.error().description()));
            else if (result->kind != SettingsReply::Kind::extensions || !result->value || !result->value->isObject())
                done(failed(SettingsCallError::unreadableAnswer().description()));
            else
                done(result->value->toObject());
        },
        std::move(onProgress));
}

void MainAppLink::openURL(const QUrl& url)
{
    send(wire_msg::OpenURL{url});
}

void MainAppLink::receive(ToSettings message)
{
    using namespace wire_msg;
    if (auto* show = std::get_if<Show>(&message)) {
        // A show request is dropped without an Activate once closing has begun, so the peer is not
        // told that a window came up in a process about to end.
        if (m_closeState != CloseState::open || !m_link->isOpen())
            return;
        m_host.showSettings(show->request);
        send(Activate{show->id});
    } else if (auto* changed = std::get_if<Changed>(&message)) {
        m_mirror->receive(changed->change);
    } else if (auto* status = std::get_if<Status>(&message)) {
        // Observers hear of a status only if it differs from the stored one, which starts as a
        // default MainAppStatus; the host gets it each time, equal or not.
        if (status->status != m_status) {
            m_status = status->status;
            m_statusObservers.notify();
        }
        m_host.applyStatus(m_status);
    } else if (auto* progress = std::get_if<ExtensionProgress>(&message)) {
        if (auto it = m_calls.find(progress->id); it != m_calls.end())
            it->second.onProgress(progress->event);
    } else if (auto* reply = std::get_if<Reply>(&message)) {
        auto it = m_calls.find(reply->id);
        // The call was cancelled or already answered.
        if (it == m_calls.end())
            return;
        ReplyHandler handler = std::move(it->second.reply);
        m_calls.erase(it);
        switch (reply->reply.kind) {
        case SettingsReply::Kind::failure:
            handler(std::unexpected(SettingsCallError{false, SettingsFailure{reply->reply.text}}));
            break;
        case SettingsReply::Kind::cancelled:
            handler(std::unexpected(SettingsCallError{true, {}}));
            break;
        default:
            handler(reply->reply);
        }
    } else if (std::holds_alternative<ReadyToClose>(message)) {
        // Outside a handshake this answer has no effect; finishClose also checks the state.
        if (m_closeState == CloseState::waiting)
            finishClose();
    } else if (auto* typed = std::get_if<TypedAhead>(&message)) {
        if (m_closeState == CloseState::open)
            m_host.typeAhead(typed->text);
    }
}

void MainAppLink::linkClosed()
{
    // The map is emptied first, so handlers that touch m_calls do not disturb the loop.
    auto calls = std::exchange(m_calls, {});
    for (auto& [id, call] : calls)
        call.reply(std::unexpected(SettingsCallError{false, SettingsFailure{lostConnectionMessage()}}));
    m_recordingWatch.reset();
    if (m_closeState == CloseState::open) {
        // The main application went away on its own: so does this process.
        m_endedWithoutMainApp = true;
        m_host.terminate();
        return;
    }
    // Gone while the close waited for its answer.
    if (m_closeState == CloseState::waiting)
        m_endedWithoutMainApp = true;
    finishClose();
}

void MainAppLink::beginClose()
{
    if (m_closeState != CloseState::open)
        return;
    // The state changes before anything is sent, so a second beginClose returns at the top and
    // only one closing message goes out.
    m_closeState = CloseState::waiting;
    m_recordingWatch.reset();
    m_mirror->defaultsMirror().flush();
    send(wire_msg::Closing{});
    std::weak_ptr<bool> alive = m_alive;
    m_closeTimeout.arm(kSettingsCloseTimeout, [this, alive] {
        if (!alive.lock())
            return;
        m_endedWithoutMainApp = m_closeState == CloseState::waiting;
        finishClose();
    });
}

bool MainAppLink::requestClose(std::function<void()> completion)
{
    if (!m_link->isOpen())
        return false;
    beginClose();
    // Sending can already have ended the handshake. The completion is then not stored, and false
    // tells the caller to go ahead.
    if (m_closeState != CloseState::waiting)
        return false;
    // Every caller that is told to wait is told when the wait is over.
    if (completion)
        m_closeWaiters.push_back(std::move(completion));
    return true;
}

void MainAppLink::finishClose()
{
    if (m_closeState != CloseState::waiting)
        return;
    // The state and the waiter list are settled before the waiters run, so one that calls back in
    // finds the handshake over and cannot be told twice.
    m_closeState = CloseState::ready;
    m_closeTimeout.cancel();
    auto waiters = std::exchange(m_closeWaiters, {});
    for (auto& waiter : waiters)
        waiter();
}

} // namespace kv

namespace kv {

std::unique_ptr<SettingsSideLink> linkOverStandardStreams()
{
    if (!isPipe(0))
        return nullptr;
    // Both copies must exist before 0 and 1 are pointed at the null device, since that replaces
    // the pipes behind them.
    const int input = duplicateCloseOnExec(0);
    const int output = duplicateCloseOnExec(1);
    if (input < 0 || output < 0 || !redirectToNull(0) || !redirectToNull(1)) {
        closeDescriptor(input);
        closeDescriptor(output);
        return nullptr;
    }
    return std::make_unique<SettingsSideLink>(input, output);
}

} // namespace kv
