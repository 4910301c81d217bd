#pragma once
// The server editor of the settings window: the form of one MCP server (filled from the server
// and its keyring record, read back into a server and its secrets), and the panel that shows it
// with its Test, Sign In, Sign Out and Save, whose work the main application does. The
// settings process never connects to a server or writes the keyring itself. Main thread only.

#include "ai/mcp/mcp_secret_store.h"
#include "ai/mcp/mcp_server.h"
#include "ai/mcp/mcp_server_connection.h"
#include "platform/subscription.h"
#include "settings/link/main_app_status.h"

#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <expected>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QComboBox;
class QPushButton;
class QAbstractButton;
class QKeyEvent;

namespace kv {

namespace kit {
class KitEnvironment;
class SteadySegmentedPicker;
class SymbolMark;
class RevealableSecureField;
class ModalActionButton;
} // namespace kit
class SettingsSwitch;
class TurningArc;

QString mcpSettingsText(const char* english);

// Why an MCP call of the settings window gave no answer.
struct MCPCallFailure {
    bool cancelled = false;
    QString text;
};
using MCPCallResult = std::expected<std::optional<MCPServerStatus>, MCPCallFailure>;

// What the MCP section and the server editor need of the settings process around them.
struct MCPSettingsEnvironment {
    // The switch "mcpEnabled" and its change notification.
    std::function<bool()> isEnabled;
    std::function<void(bool)> setEnabled;
    std::function<Subscription(std::function<void()>)> observeEnabled;
    // The server list of this process and its change notification.
    std::function<std::vector<MCPServer>()> servers;
    std::function<Subscription(std::function<void()>)> observeServers;
    // The keyring record of a stored server (empty when it cannot be read); called on any thread.
    std::function<KeychainSecretStore::Result<MCPSecretStore::Secrets>(const QUuid&)> readSecrets;
    // Sends one MCP call in its case form; `done` runs once. Returns what withdraws it (the
    // call then ends as cancelled).
    std::function<std::function<void()>(const QJsonObject& call, std::function<void(MCPCallResult)> done)> call;
    // Tells the main application that the editor of a server never saved closed.
    std::function<void(const QUuid&)> discardUnsaved;
    // The main application's last status and its change notification.
    std::function<MainAppStatus()> status;
    std::function<Subscription(std::function<void()>)> observeStatus;
    // The removal question: title, message, and the answer (true: remove). The window's
    // confirmation dialog when unset.
    std::function<void(QWidget* parent, const QString& title, const QString& message, std::function<void(bool)> answer)> confirm;
};

struct MCPServerEditorTarget {
    MCPServer server;
    bool isNew = false;
    bool operator==(const MCPServerEditorTarget&) const = default;
};

// The sign-in state of an OAuth server as the editor shows it.
struct MCPSignInStatus {
    enum class Kind { signedOut, signingIn, signedIn, required, failed };
    Kind kind = Kind::signedOut;
    QString text; // failed
    QString displayText() const;
    static std::optional<MCPSignInStatus> fromJson(const QJsonValue& json);
    bool operator==(const MCPSignInStatus&) const = default;
};

// The form values of the editor.
struct MCPServerEditorForm {
    enum class Kind { http, stdio };
    QString name;
    Kind kind = Kind::http;
    QString url;
    QString headerName;
    QString headerValue;
    bool usesOAuth = false;
    QString clientID;
    QString clientSecret;
    std::optional<QJsonObject> storedOAuth;
    QString command;
    QString argumentText;
    QString environmentText;
    bool isEnabled = true;
    MCPTrust trust = MCPTrust::ask;

    // From the target and its keyring record (not read for a new server).
    static MCPServerEditorForm fill(const MCPServerEditorTarget& target, const MCPSecretStore::Secrets& secrets);
    // What blocks testing, signing in and saving.
    std::optional<QString> validationMessage() const;
    // The server and secrets the form stands for; the fields of the kind not chosen stay out.
    std::pair<MCPServer, MCPSecretStore::Secrets> editedServer(const MCPServerEditorTarget& target) const;
    // The typed client as credentials: both texts trimmed, no registration, no token.
    QJsonObject typedCredentials() const;
    // What the Sign-in row shows, given the main application's entry for the server.
    MCPSignInStatus signInStatus(const MCPServerEditorTarget& target, const std::optional<QJsonObject>& published) const;
};

// The status implied by stored credentials alone.
MCPSignInStatus mcpStoredSignInStatus(const MCPServer& server, const std::optional<QJsonObject>& credentials);

class MCPServerEditor : public QWidget {
    Q_OBJECT
public:
    enum class ProbeKind { idle, running, found, failed };
    struct Probe {
        ProbeKind kind = ProbeKind::idle;
        int tools = 0;
        QString text;
        bool operator==(const Probe&) const = default;
    };
    // Sends the save; what it answers withdraws the save while it is under way (a withdrawn save
    // answers none).
    using SaveAction = std::function<std::function<void()>(const MCPServer&, const MCPSecretStore::Secrets&,
                                                           std::function<void(std::optional<QString> message)> done)>;

    // `stored`: the server's secrets, read off the main thread before the editor opens (none for
    // a new server).
    MCPServerEditor(MCPSettingsEnvironment& environment, kit::KitEnvironment& kit, MCPServerEditorTarget target,
                    MCPSecretStore::Secrets stored, SaveAction onSave, std::function<void()> onCancel, QWidget* parent = nullptr);
    ~MCPServerEditor() override;

    const MCPServerEditorForm& form() const { return m_form; }
    const Probe& probe() const { return m_probe; }
    const std::optional<QString>& error() const { return m_error; }
    bool isRunning() const { return m_running; }
    MCPSignInStatus signInStatus() const;

    void testConnection();
    void save();
    void signIn();
    void signOut();
    void cancelSignIn();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* buildForm();
    void refresh();
    void resetProbe();
    void cancelOperation();
    void start(const QJsonObject& call, std::function<void(MCPCallResult)> finished);
    void finish();
    void setError(std::optional<QString> error);

    MCPSettingsEnvironment& m_environment;
    kit::KitEnvironment& m_kit;
    MCPServerEditorTarget m_target;
    SaveAction m_onSave;
    std::function<void()> m_onCancel;
    MCPServerEditorForm m_form;
    Probe m_probe;
    std::optional<QString> m_error;
    bool m_running = false;
    std::function<void()> m_cancel;
    Subscription m_statusWatch;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    QLabel* m_handle = nullptr;
    kit::SteadySegmentedPicker* m_kind = nullptr;
    std::vector<std::pair<QWidget*, std::function<bool()>>> m_conditional;
    QLabel* m_firstFooter = nullptr;
    QPushButton* m_test = nullptr;
    kit::SymbolMark* m_probeSymbol = nullptr; // the mark drawn before the probe's sentence
    QLabel* m_probeLabel = nullptr;
    TurningArc* m_spinner = nullptr;
    QLabel* m_errorLabel = nullptr;
    QPushButton* m_signInButton = nullptr;
    QLabel* m_signInText = nullptr;
    kit::ModalActionButton* m_saveButton = nullptr;
    QPointer<QAbstractButton> m_heldFocus; // the button that had the keyboard when a call began
};

} // namespace kv
