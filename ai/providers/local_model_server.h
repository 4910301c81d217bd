#pragma once
// The on-device model on Linux: a model server running on this computer that offers the
// OpenAI chat-completions interface on localhost (Ollama, llama.cpp's server, LM Studio and the
// like). Nothing is installed or started by the program: it looks for such a server at the
// addresses those servers listen on by default, takes the first that lists a model, and says
// plainly when none runs. The look is asked for (probe) and answers later; until it has
// answered, the model counts as not ready. Loopback only, so a prompt never leaves the computer.
// Main thread.

#include "ai/providers/on_device_model.h"
#include "platform/network/http_client.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>


namespace kv {

class LocalModelServer final : public QObject, public OnDeviceModel {
    Q_OBJECT
public:
    // Ollama, llama.cpp's server and LM Studio at their default ports, in that order.
    static QList<QUrl> defaultAddresses();

    // `network` is asked for its manager at the first request, so a start that uses no AI sends
    // nothing. Addresses that are not on the loopback interface are dropped.
    LocalModelServer(std::function<std::shared_ptr<HttpClient>()> network, QList<QUrl> addresses,
                     QObject* parent = nullptr);
    ~LocalModelServer() override;

    // notEnabled while no server answers, unavailable until the first look has answered or
    // while the server lists no model.
    Availability availability() const override { return m_availability; }
    std::function<void()> respond(const std::vector<OnDeviceTranscriptEntry>& transcript, const QString& prompt,
                                  int maxResponseTokens, std::function<void(const QString& snapshot)> onSnapshot,
                                  std::function<void(std::optional<OnDeviceGenerationError>)> onEnd) override;

    // The most of one answer read off the wire; smaller in tests.
    void setMaxAnswerBytes(qsizetype bytes) { m_maxAnswerBytes = bytes; }

    // Looks again for a server; a look already under way is not repeated.
    void probe();
    bool isProbing() const { return m_probing; }
    // The server's address (ending in "/v1") and the model it answers with, once found.
    std::optional<QUrl> address() const { return m_address; }
    std::optional<QString> model() const { return m_model; }

Q_SIGNALS:
    void availabilityChanged();

private:
    void probeNext(qsizetype index, bool sawServer);
    void settle(Availability availability, std::optional<QUrl> address, std::optional<QString> model);

    std::function<std::shared_ptr<HttpClient>()> m_networkMaker;
    std::shared_ptr<HttpClient> m_network;
    QList<QUrl> m_addresses;
    Availability m_availability = Availability::unavailable;
    std::optional<QUrl> m_address;
    std::optional<QString> m_model;
    bool m_probing = false;
    qsizetype m_maxAnswerBytes;
    QPointer<HttpReply> m_probeReply;
};

} // namespace kv
