/*
 * Lets the user edit one MCP server: its connection, credentials, trust and sign-in, with a
 * connection test. The server and its secrets are filled into a plain form, the controls write
 * into m_form, and editedServer turns that back into a server and separate secrets for saving,
 * testing and signing in. refresh draws the panel from m_form, m_probe, m_error and m_running, so
 * a change to what it shows needs a refresh afterwards. Test, save, sign-in and sign-out share one
 * slot: m_running keeps a second from starting, and m_cancel withdraws the current one.
 */
#include "settings_window/mcp/mcp_server_editor.h"

#include "ai/mcp/mcp_server_form.h"
#include "ai/mcp/mcp_settings_calls.h"
#include "ai/mcp/oauth/mcp_oauth_metadata.h"
#include "ai/providers/ai_connection.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "platform/async.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/form_fields.h"
#include "palette/kit/ui/kit_widget.h"
#include "palette/kit/ui/modal_action_button.h"
#include "palette/kit/ui/window_chrome.h"
#include "settings/kit/ui/settings_editor_presenter.h"
#include "settings/kit/ui/settings_form.h"
#include "settings/kit/ui/turning_arc.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kv {

// The English text is both the lookup key in the "MCPSettings" context and the fallback, because
// QCoreApplication::translate returns it when no installed translator knows it. Changing a literal
// at a call therefore detaches it from its translations.
QString mcpSettingsText(const char* english)
{
    return QCoreApplication::translate("MCPSettings", english);
}

namespace {

// A missing key and a value that is not a string both read as an empty string. The sign-in
// comparison relies on this: a stored record without a client ID equals an empty client ID field.
QString credentialText(const QJsonObject& credentials, const char* key)
{
    return credentials.value(QLatin1String(key)).toString();
}

// Keeps two cases apart: without a registration object the result is nullopt, while a registration
// that lacks a resource gives a present but empty string.
std::optional<QString> registrationResource(const QJsonObject& credentials)
{
    const QJsonValue registration = credentials.value(QStringLiteral("registration"));
    if (!registration.isObject())
        return std::nullopt;
    return registration.toObject().value(QStringLiteral("resource")).toString();
}

QLabel* captionLabel(const QString& text, const QColor* color = nullptr)
{
    auto* label = new QLabel(text);
    // Probe results and sign-in failures arrive from outside the editor; as plain text, any markup
    // in them is shown as characters instead of being rendered.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    // Scales with the user's font instead of fixing a size: a 10 pt label becomes 8.5 pt.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    if (color) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, *color);
        label->setPalette(palette);
    } else {
        // Follows the appearance when it changes.
        label->setForegroundRole(QPalette::PlaceholderText);
    }
    return label;
}

// Gives the titles one width so that the controls beside them line up. The width goes to the first
// QLabel that findChild meets, so where the content is a label itself, as for the handle, this
// depends on the title being met first.
QWidget* editorField(const QString& title, QWidget* content)
{
    QWidget* field = makeSettingsEditorField(title, content);
    if (auto* label = field->findChild<QLabel*>())
        label->setFixedWidth(110);
    return field;
}

QLineEdit* textField(const QString& objectName, const QString& text, const QString& placeholder)
{
    auto* field = new QLineEdit(text);
    field->setObjectName(objectName);
    field->setPlaceholderText(placeholder);
    styleSettingsEditorTextField(field);
    return field;
}

} // namespace

// --- Sign-in status ---

QString MCPSignInStatus::displayText() const
{
    switch (kind) {
    case Kind::signedOut: return mcpSettingsText("Not signed in");
    case Kind::signingIn: return mcpSettingsText("Waiting for sign-in…");
    case Kind::signedIn: return mcpSettingsText("Signed in");
    case Kind::required: return mcpSettingsText("Sign-in required");
    case Kind::failed: return text;
    }
    // Reached only by a value outside the enumeration; the cases above all return.
    return {};
}

// Reads a status written as an object with exactly one key, the name of the case. {"signedIn": {}}
// gives signedIn, and {"failed": {"_0": "timeout"}} gives failed with the text "timeout". Anything
// else gives nullopt, on which the form falls back to the stored credentials.
std::optional<MCPSignInStatus> MCPSignInStatus::fromJson(const QJsonValue& json)
{
    // toObject gives an empty object for a value of another type, so the size check rejects that
    // too.
    const QJsonObject object = json.toObject();
    if (object.size() != 1)
        return std::nullopt;
    const QString name = object.begin().key();
    const std::pair<const char*, Kind> cases[] = {{"signedOut", Kind::signedOut},
                                                   {"signingIn", Kind::signingIn},
                                                   {"signedIn", Kind::signedIn},
                                                   {"required", Kind::required},
                                                   {"failed", Kind::failed}};
    for (const auto& [key, kind] : cases)
        if (name == QLatin1String(key)) {
            MCPSignInStatus status{kind, {}};
            if (kind == Kind::failed)
                status.text = object.begin().value().toObject().value(QStringLiteral("_0")).toString();
            return status;
        }
    return std::nullopt;
}

// Judges the sign-in from the stored credentials alone, without asking the server. Missing
// credentials, a server that is not HTTP, a registration for another address and an unreadable
// token all count as signed out.
MCPSignInStatus mcpStoredSignInStatus(const MCPServer& server, const std::optional<QJsonObject>& credentials)
{
    const MCPSignInStatus signedOut{MCPSignInStatus::Kind::signedOut, {}};
    const auto* http = server.transport.http();
    if (!credentials || !http)
        return signedOut;
    // The registration names the resource it was made for. It has to equal the identifier derived
    // from the server's URL, so a token obtained for one address does not show as a sign-in at
    // another.
    const auto resource = registrationResource(*credentials);
    const auto expected = MCPSettingsCalls::resourceIdentifier(http->url);
    if (!resource || !expected || *resource != *expected)
        return signedOut;
    // Read as the sign-in stored it: the expiry counts seconds from 2001, not from 1970.
    const auto token = MCPOAuth::Token::fromJson(credentials->value(QStringLiteral("token")));
    if (!token)
        return signedOut;
    // A token with 60 seconds or less to live counts as expired, but sign-in is asked for only
    // when there is no refresh token. With 45 seconds left and no refresh token the result is
    // required; with a refresh token, or with no expiry at all, it is signedIn.
    if (token->expiresAt && QDateTime::currentDateTimeUtc().secsTo(*token->expiresAt) <= 60 && !token->refreshToken)
        return {MCPSignInStatus::Kind::required, {}};
    return {MCPSignInStatus::Kind::signedIn, {}};
}

// --- Form ---

MCPServerEditorForm MCPServerEditorForm::fill(const MCPServerEditorTarget& target, const MCPSecretStore::Secrets& secrets)
{
    // The form starts as a copy of the server and its secrets. storedOAuth keeps the whole stored
    // record beside the two editable texts, because signInStatus later compares what is typed with
    // it.
    const MCPServer& server = target.server;
    MCPServerEditorForm form;
    form.name = server.name;
    form.isEnabled = server.isEnabled;
    form.trust = server.trust;
    form.usesOAuth = server.usesOAuth();
    form.storedOAuth = secrets.oauth;
    if (secrets.oauth) {
        form.clientID = credentialText(*secrets.oauth, "clientID");
        form.clientSecret = credentialText(*secrets.oauth, "clientSecret");
    }
    form.headerValue = secrets.headerValue;
    form.environmentText = MCPServerForm::environmentText(secrets.environment);
    if (const auto* http = server.transport.http()) {
        form.kind = Kind::http;
        form.url = http->url;
        form.headerName = http->headerName;
    } else if (const auto* stdio = server.transport.stdio()) {
        form.kind = Kind::stdio;
        // A command server has no header name, so the usual one is filled in for the case that the
        // user switches the connection to HTTP.
        form.headerName = QStringLiteral("Authorization");
        form.command = stdio->command;
        // Quoted where needed, so that saving unchanged stores the same arguments.
        form.argumentText = MCPServerForm::argumentText(stdio->arguments);
    }
    return form;
}

// Gives nullopt when the form may be submitted, otherwise the sentence to show. It checks the
// fields of the chosen kind only, so a bad URL left behind in the hidden HTTP rows does not block
// a command server.
std::optional<QString> MCPServerEditorForm::validationMessage() const
{
    if (kind == Kind::stdio) {
        if (MCPServerForm::trimSpacesAndTabs(command).isEmpty())
            return mcpSettingsText("Enter the command that starts this server.");
        return std::nullopt;
    }
    if (auto validated = AIEndpointPolicy::validatedURL(url); !validated)
        return AIEndpointPolicy::message(validated.error());
    return std::nullopt;
}

// Both keys are present even when the fields are empty. Saving, signing in and the comparison in
// signInStatus all use this, so the same trimming applies to each of them. The stored token and
// registration are not part of it.
QJsonObject MCPServerEditorForm::typedCredentials() const
{
    return QJsonObject{{QStringLiteral("clientID"), clientID.trimmed()}, {QStringLiteral("clientSecret"), clientSecret.trimmed()}};
}

std::pair<MCPServer, MCPSecretStore::Secrets> MCPServerEditorForm::editedServer(const MCPServerEditorTarget& target) const
{
    // Starts from the target so that whatever the form does not edit, such as the id, is carried
    // over unchanged.
    MCPServer server = target.server;
    server.name = name;
    server.isEnabled = isEnabled;
    server.trust = trust;
    // Starts empty and receives only what the chosen kind and authentication use. A header value
    // typed before switching to OAuth stays in the form but is not handed on.
    MCPSecretStore::Secrets secrets;
    const std::map<QString, QString> environment = MCPServerForm::parseEnvironment(environmentText);
    if (kind == Kind::stdio) {
        // The server record carries just the variable names, while the values go into the secrets.
        // The map is sorted and holds a name once, so B=2 and A=1 give the keys A, B.
        QStringList keys;
        for (const auto& [key, value] : environment)
            keys.append(key);
        server.transport = MCPTransportKind{MCPTransportKind::Stdio{MCPServerForm::trimSpacesAndTabs(command),
                                                                    MCPServerForm::parseArguments(argumentText), keys}};
        server.oauth.reset();
        secrets.environment = environment;
    } else {
        server.transport = MCPTransportKind{MCPTransportKind::HTTP{MCPServerForm::trimSpacesAndTabs(url),
                                                                   MCPServerForm::trimSpacesAndTabs(headerName)}};
        if (usesOAuth) {
            server.oauth = true;
            secrets.oauth = typedCredentials();
        } else {
            // OAuth is marked by a value being present, so the header case clears it instead of
            // leaving what the target had.
            server.oauth.reset();
            secrets.headerValue = headerValue;
        }
    }
    return {server, secrets};
}

// Works in two steps. First it takes the status the main application published or, if there is
// none that can be read, derives one from the stored credentials. Then it shows that status only
// while the typed client ID, client secret and URL still belong to the stored record. With "abc"
// stored and "abcd" typed, signedIn turns into signedOut; typing "abc" again brings it back,
// because the stored record is untouched.
MCPSignInStatus MCPServerEditorForm::signInStatus(const MCPServerEditorTarget& target,
                                                  const std::optional<QJsonObject>& published) const
{
    // The stored credentials are judged against the address typed now, not the one last saved.
    // Building an HTTP transport here also covers a target that was a command server.
    MCPServer statusServer = target.server;
    statusServer.transport = MCPTransportKind{
        MCPTransportKind::HTTP{MCPServerForm::trimSpacesAndTabs(url), MCPServerForm::trimSpacesAndTabs(headerName)}};
    std::optional<MCPSignInStatus> base;
    if (published)
        base = MCPSignInStatus::fromJson(*published);
    if (!base)
        base = mcpStoredSignInStatus(statusServer, storedOAuth);

    const QJsonObject typed = typedCredentials();
    bool matches = storedOAuth.has_value();
    if (matches) {
        matches = credentialText(*storedOAuth, "clientID") == credentialText(typed, "clientID")
                  && credentialText(*storedOAuth, "clientSecret") == credentialText(typed, "clientSecret");
        const auto resource = MCPSettingsCalls::resourceIdentifier(url);
        matches = matches && registrationResource(*storedOAuth) == resource;
    }
    if (matches)
        return *base;
    // A sign-in under way or one that failed concerns the details typed now, which need not be
    // stored yet, so these two are shown in spite of the mismatch.
    if (base->kind == MCPSignInStatus::Kind::signingIn || base->kind == MCPSignInStatus::Kind::failed)
        return *base;
    return {MCPSignInStatus::Kind::signedOut, {}};
}

// --- Panel ---

MCPServerEditor::MCPServerEditor(MCPSettingsEnvironment& environment, kit::KitEnvironment& kit, MCPServerEditorTarget target,
                                 MCPSecretStore::Secrets stored, SaveAction onSave, std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent), m_environment(environment), m_kit(kit), m_target(std::move(target)), m_onSave(std::move(onSave)),
      m_onCancel(std::move(onCancel))
{
    setObjectName(QStringLiteral("mcpServerEditor"));
    // A new server starts with empty secrets whatever was passed in. The form has to be filled
    // before buildForm, which reads the controls' initial values from it.
    m_form = MCPServerEditorForm::fill(m_target, m_target.isNew ? MCPSecretStore::Secrets{} : stored);

    // The presenter's panel surface carries it and turns Escape into the cancel.
    setFixedSize(620, 560);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QWidget* header = makeSettingsEditorHeader(m_target.isNew ? mcpSettingsText("Add MCP Server") : mcpSettingsText("Edit MCP Server"));
    header->setObjectName(QStringLiteral("mcpServerEditorHeader"));
    header->setContentsMargins(18, 18, 18, 12);
    column->addWidget(header);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The panel's first control, which takes the keys when it opens, is the name.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    QWidget* content = buildForm();
    // QScrollArea::setWidget turns the widget's autoFillBackground on, so the line that turns it
    // off has to come after it.
    scroll->setWidget(content);
    // Drawn on the panel's surface, not on a fill of its own.
    content->setAutoFillBackground(false);
    // The stretch gives the form all the height that the header and the buttons leave in the fixed
    // panel, so the buttons stay in view while the form scrolls.
    column->addWidget(scroll, 1);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: rgba(127,127,127,0.25);"));
    column->addWidget(divider);

    auto* bar = new QWidget;
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(18, 18, 18, 18);
    barLayout->setSpacing(8);
    auto* cancel = new kit::ModalActionButton(mcpSettingsText("Cancel"), kit::ModalButtonRole::cancel, m_kit);
    cancel->setObjectName(QStringLiteral("mcpServerCancel"));
    cancel->setFillsWidth(true);
    m_saveButton = new kit::ModalActionButton(mcpSettingsText("Save"), kit::ModalButtonRole::primary, m_kit);
    m_saveButton->setObjectName(QStringLiteral("mcpServerSave"));
    m_saveButton->setFillsWidth(true);
    barLayout->addWidget(cancel, 1);
    barLayout->addWidget(m_saveButton, 1);
    column->addWidget(bar);
    connect(cancel, &QAbstractButton::clicked, this, [this] {
        if (m_onCancel)
            m_onCancel();
    });
    connect(m_saveButton, &QAbstractButton::clicked, this, [this] { save(); });

    // Status changes arrive through this watch, and the sign-in row then follows them without the
    // user doing anything. The watch must be kept, since its callback refers to this editor.
    if (m_environment.observeStatus)
        m_statusWatch = m_environment.observeStatus([this] { refresh(); });
    kit::followEnvironment(this, m_kit, [this] { refresh(); });
    // buildForm leaves the handle, the footer and the sign-in button without text and has not yet
    // hidden the rows of the other kind. This refresh does both, and it has to come after
    // m_saveButton is created because it sets that button's state.
    refresh();
}

// Receives the keys that the focused control did not accept. The modifier mask lets the numeric
// keypad through: its Enter carries KeypadModifier, which is masked out, and so saves, while
// Shift+Return keeps a modifier and is passed on.
void MCPServerEditor::keyPressEvent(QKeyEvent* event)
{
    // Return is the panel's default action wherever the keys are, except in the environment's
    // text area, which keeps it as a line break; Escape goes on to the panel, which cancels.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !(event->modifiers() & ~Qt::KeypadModifier)) {
        // Accepted even when save does nothing because an operation is running, so the key does
        // not travel on to the parent widgets.
        event->accept();
        save();
        return;
    }
    QWidget::keyPressEvent(event);
}

MCPServerEditor::~MCPServerEditor()
{
    *m_alive = false;
    // The watch calls refresh on this editor, so it is dropped before the rest is taken apart.
    m_statusWatch.reset();
    cancelOperation();
    // The main application drops what it keeps for a server that was never saved.
    if (m_target.isNew && m_environment.discardUnsaved)
        m_environment.discardUnsaved(m_target.server.id);
}

// Builds the controls in two sections. Initial values are set before the signals are connected,
// and that order matters: several handlers call refresh, which uses the buttons and labels created
// further down and the save button created after this method returns.
QWidget* MCPServerEditor::buildForm()
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(18, 6, 18, 12);
    column->setSpacing(6);
    // makeSettingsEditorSection points this at the layout of the section it makes. The second call
    // moves it on, so rows added after that land in the second section.
    QVBoxLayout* rows = nullptr;
    column->addWidget(makeSettingsEditorSection(rows, QStringLiteral("mcpServerSection")));
    // These predicates are stored in m_conditional and run at every refresh, long after this
    // method has returned. They therefore capture the editor and a copied value, and no local by
    // reference.
    const auto whileKind = [this](MCPServerEditorForm::Kind kind) { return [this, kind] { return m_form.kind == kind; }; };
    const auto whileHTTP = [this](bool oauth) {
        return [this, oauth] { return m_form.kind == MCPServerEditorForm::Kind::http && m_form.usesOAuth == oauth; };
    };

    // First section: what the server is and how it is reached.
    auto* name = textField(QStringLiteral("mcpServerName"), m_form.name, QStringLiteral("GitHub"));
    // The handle is derived from the name, so it needs a refresh at each keystroke.
    connect(name, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_form.name = text;
        refresh();
    });
    rows->addWidget(editorField(mcpSettingsText("Name"), name));
    m_handle = new QLabel;
    m_handle->setObjectName(QStringLiteral("mcpServerHandle"));
    m_handle->setForegroundRole(QPalette::PlaceholderText);
    rows->addWidget(editorField(mcpSettingsText("Handle"), m_handle));

    m_kind = new kit::SteadySegmentedPicker(mcpSettingsText("Connection"), {QStringLiteral("HTTP"), mcpSettingsText("Command")},
                                            m_kit);
    m_kind->setObjectName(QStringLiteral("mcpServerKind"));
    m_kind->setSelectedIndex(m_form.kind == MCPServerEditorForm::Kind::http ? 0 : 1);
    // Choosing the kind that is already set returns early, so it neither withdraws a running
    // operation nor clears a test result. A real change does both, because they concerned the
    // other connection.
    connect(m_kind, &kit::SteadySegmentedPicker::selectionChanged, this, [this](int index) {
        const auto kind = index == 1 ? MCPServerEditorForm::Kind::stdio : MCPServerEditorForm::Kind::http;
        if (kind == m_form.kind)
            return;
        m_form.kind = kind;
        resetProbe();
        refresh();
    });
    auto* kindHolder = new QWidget;
    auto* kindLine = new QHBoxLayout(kindHolder);
    kindLine->setContentsMargins(0, 0, 0, 0);
    kindLine->addWidget(m_kind);
    kindLine->addStretch();
    rows->addWidget(editorField(mcpSettingsText("Connection"), kindHolder));

    // Adds the row to the current section and records when it is visible. The row is built once
    // and merely hidden, so text typed for one kind survives a switch to the other and back.
    const auto addConditional = [&](QWidget* row, std::function<bool()> shown) {
        rows->addWidget(row);
        m_conditional.emplace_back(row, std::move(shown));
    };

    auto* command = textField(QStringLiteral("mcpServerCommand"), m_form.command, QStringLiteral("npx"));
    connect(command, &QLineEdit::textChanged, this, [this](const QString& text) { m_form.command = text; });
    addConditional(editorField(mcpSettingsText("Command"), command), whileKind(MCPServerEditorForm::Kind::stdio));
    auto* arguments = textField(QStringLiteral("mcpServerArguments"), m_form.argumentText,
                                QStringLiteral("-y @modelcontextprotocol/server-filesystem ~/Desktop"));
    connect(arguments, &QLineEdit::textChanged, this, [this](const QString& text) { m_form.argumentText = text; });
    addConditional(editorField(mcpSettingsText("Arguments"), arguments), whileKind(MCPServerEditorForm::Kind::stdio));
    auto* environment = new QPlainTextEdit(m_form.environmentText);
    environment->setObjectName(QStringLiteral("mcpServerEnvironment"));
    environment->setPlaceholderText(QStringLiteral("GITHUB_TOKEN=…"));
    styleSettingsEditorTextArea(environment, 120);
    // Tab moves on to the next control instead of inserting a tab character into the variables.
    environment->setTabChangesFocus(true);
    connect(environment, &QPlainTextEdit::textChanged, this, [this, environment] { m_form.environmentText = environment->toPlainText(); });
    addConditional(editorField(mcpSettingsText("Environment"), environment), whileKind(MCPServerEditorForm::Kind::stdio));

    auto* url = textField(QStringLiteral("mcpServerURL"), m_form.url, QStringLiteral("https://mcp.example.com/mcp"));
    // A test result or a running operation belongs to the old address, so both go. The refresh
    // then compares the new address with the stored registration, which may change the sign-in
    // row.
    connect(url, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_form.url = text;
        resetProbe();
        refresh();
    });
    addConditional(editorField(mcpSettingsText("URL"), url), whileKind(MCPServerEditorForm::Kind::http));
    auto* authentication = new QComboBox;
    authentication->setObjectName(QStringLiteral("mcpServerAuthentication"));
    authentication->addItem(mcpSettingsText("Header"));
    authentication->addItem(QStringLiteral("OAuth"));
    authentication->setCurrentIndex(m_form.usesOAuth ? 1 : 0);
    // Index 1 is OAuth, in the order the items were added. The header and client fields both keep
    // their text; the choice decides which of them editedServer uses.
    connect(authentication, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_form.usesOAuth = index == 1;
        resetProbe();
        refresh();
    });
    addConditional(editorField(mcpSettingsText("Authentication"), authentication), whileKind(MCPServerEditorForm::Kind::http));
    auto* headerName = textField(QStringLiteral("mcpServerHeaderName"), m_form.headerName, QStringLiteral("Authorization"));
    connect(headerName, &QLineEdit::textChanged, this, [this](const QString& text) { m_form.headerName = text; });
    addConditional(editorField(mcpSettingsText("Header"), headerName), whileHTTP(false));
    auto* headerValue = new kit::RevealableSecureField(mcpSettingsText("Value"), m_kit);
    headerValue->setObjectName(QStringLiteral("mcpServerHeaderValue"));
    headerValue->setText(m_form.headerValue);
    headerValue->setPrompt(QStringLiteral("Bearer …"));
    styleSettingsEditorTextField(headerValue->field());
    connect(headerValue->field(), &QLineEdit::textChanged, this, [this](const QString& text) { m_form.headerValue = text; });
    addConditional(editorField(mcpSettingsText("Value"), headerValue), whileHTTP(false));
    auto* clientID = textField(QStringLiteral("mcpServerClientID"), m_form.clientID, mcpSettingsText("Optional — register automatically"));
    // The client ID is part of what signInStatus compares, so an edit can change the status at
    // once; the client secret below is handled the same way.
    connect(clientID, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_form.clientID = text;
        resetProbe();
        refresh();
    });
    addConditional(editorField(mcpSettingsText("Client ID"), clientID), whileHTTP(true));
    auto* clientSecret = new kit::RevealableSecureField(mcpSettingsText("Client secret"), m_kit);
    clientSecret->setObjectName(QStringLiteral("mcpServerClientSecret"));
    clientSecret->setText(m_form.clientSecret);
    clientSecret->setPrompt(mcpSettingsText("Optional"));
    styleSettingsEditorTextField(clientSecret->field());
    connect(clientSecret->field(), &QLineEdit::textChanged, this, [this](const QString& text) {
        m_form.clientSecret = text;
        resetProbe();
        refresh();
    });
    addConditional(editorField(mcpSettingsText("Client secret"), clientSecret), whileHTTP(true));
    auto* signInRow = new QWidget;
    auto* signInLine = new QHBoxLayout(signInRow);
    signInLine->setContentsMargins(0, 0, 0, 0);
    signInLine->setSpacing(10);
    m_signInButton = new QPushButton;
    m_signInButton->setObjectName(QStringLiteral("mcpServerSignIn"));
    m_signInText = captionLabel(QString());
    m_signInText->setObjectName(QStringLiteral("mcpServerSignInStatus"));
    signInLine->addWidget(m_signInButton);
    signInLine->addWidget(m_signInText, 1);
    // The action follows the status at the moment of the click, with the same cases that give the
    // button its label in refresh. Signed out, required and failed all lead to a new sign-in.
    connect(m_signInButton, &QPushButton::clicked, this, [this] {
        switch (signInStatus().kind) {
        case MCPSignInStatus::Kind::signingIn: return cancelSignIn();
        case MCPSignInStatus::Kind::signedIn: return signOut();
        default: return signIn();
        }
    });
    addConditional(editorField(mcpSettingsText("Sign-in"), signInRow), whileHTTP(true));
    m_firstFooter = captionLabel(QString());
    m_firstFooter->setObjectName(QStringLiteral("mcpServerFooter"));
    column->addWidget(m_firstFooter);
    column->addSpacing(14);
    column->addWidget(makeSettingsEditorSection(rows, QStringLiteral("mcpServerSection")));

    // Second section: whether its tools are offered and how far they are trusted.
    auto* enabledRow = new QWidget;
    auto* enabledLine = new QHBoxLayout(enabledRow);
    enabledLine->setContentsMargins(0, 0, 0, 0);
    enabledLine->addWidget(new QLabel(mcpSettingsText("Offer this server's tools")), 1);
    auto* enabled = new SettingsSwitch;
    enabled->setObjectName(QStringLiteral("mcpServerEnabled"));
    enabled->setChecked(m_form.isEnabled);
    enabled->setAccessibleName(mcpSettingsText("Offer this server's tools"));
    connect(enabled, &QAbstractButton::toggled, this, [this](bool on) { m_form.isEnabled = on; });
    enabledLine->addWidget(enabled);
    rows->addWidget(enabledRow);
    auto* trust = new QComboBox;
    trust->setObjectName(QStringLiteral("mcpServerTrust"));
    for (MCPTrust option : {MCPTrust::ask, MCPTrust::always, MCPTrust::never})
        trust->addItem(mcpTrustTitle(option), mcpTrustRawValue(option));
    // The enumerator's number is used as the index, so the order of the loop above must match the
    // order in which MCPTrust declares its values.
    trust->setCurrentIndex(int(m_form.trust));
    // The choice is read back from the item's data, not from its translated title, and a value
    // that is not recognised falls back to asking.
    connect(trust, &QComboBox::currentIndexChanged, this, [this, trust](int) {
        m_form.trust = mcpTrustFromRawValue(trust->currentData().toString()).value_or(MCPTrust::ask);
    });
    rows->addWidget(editorField(mcpSettingsText("Trust"), trust));
    auto* testRow = new QWidget;
    auto* testLine = new QHBoxLayout(testRow);
    testLine->setContentsMargins(0, 0, 0, 0);
    testLine->setSpacing(10);
    m_test = new QPushButton(mcpSettingsText("Test Connection"));
    m_test->setObjectName(QStringLiteral("mcpServerTest"));
    connect(m_test, &QPushButton::clicked, this, [this] { testConnection(); });
    m_spinner = new TurningArc(12, QStringLiteral("mcpServerSpinner"));
    // The probe's label: its symbol, then its text.
    auto* probe = new QWidget;
    auto* probeLine = new QHBoxLayout(probe);
    probeLine->setContentsMargins(0, 0, 0, 0);
    probeLine->setSpacing(4);
    // Drawn beside its sentence: a picture of its own would be met, unnamed, by assistive
    // technology before the sentence that already says it.
    m_probeSymbol = new SettingsSymbolMark(QString(), 12, nullptr);
    m_probeSymbol->setObjectName(QStringLiteral("mcpServerProbeSymbol"));
    m_probeLabel = captionLabel(QString());
    m_probeLabel->setObjectName(QStringLiteral("mcpServerProbe"));
    probeLine->addWidget(m_probeSymbol);
    probeLine->addWidget(m_probeLabel, 1);
    testLine->addWidget(m_test);
    testLine->addWidget(m_spinner);
    testLine->addWidget(probe, 1);
    rows->addWidget(testRow);
    // The error line is in the panel's own text size (only the footers, the probe and the
    // sign-in status are captions), in orange (refresh).
    m_errorLabel = new QLabel;
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setObjectName(QStringLiteral("mcpServerError"));
    rows->addWidget(m_errorLabel);
    column->addWidget(captionLabel(mcpSettingsText("Ask Each Chat puts the first tool call of every conversation through a "
                                                   "confirmation. Never Allow withholds the server without removing it.")));
    column->addStretch();
    return content;
}

// Looks up what the main application published for this server's id and leaves the decision to the
// form. Without a status source or an entry, the stored credentials decide.
MCPSignInStatus MCPServerEditor::signInStatus() const
{
    std::optional<QJsonObject> published;
    if (m_environment.status) {
        const MainAppStatus status = m_environment.status();
        if (auto it = status.mcpAuthentication.find(m_target.server.id); it != status.mcpAuthentication.end())
            published = it->second;
    }
    return m_form.signInStatus(m_target, published);
}

// Brings the controls in line with the editor's state. It starts no operation and can run at any
// time once the panel is built, so handlers change the state first and then call it.
void MCPServerEditor::refresh()
{
    // While the name is empty the handle is made from the slug the server already has, so the line
    // does not become a bare @.
    const QString slugSource = m_form.name.isEmpty() ? m_target.server.slug : m_form.name;
    m_handle->setText(QStringLiteral("@") + MCPServer::makeSlug(slugSource));
    for (auto& [row, shown] : m_conditional)
        row->setVisible(shown());
    m_firstFooter->setText(m_form.kind == MCPServerEditorForm::Kind::stdio
                               ? mcpSettingsText("The command runs on this computer with your own account. One NAME=value per "
                                                 "line; values are stored in your login keyring.")
                               : mcpSettingsText("Remote endpoints must use HTTPS. Credentials are stored in your login "
                                                 "keyring, never in preferences."));
    const MCPSignInStatus status = signInStatus();
    switch (status.kind) {
    case MCPSignInStatus::Kind::signingIn: m_signInButton->setText(mcpSettingsText("Cancel")); break;
    case MCPSignInStatus::Kind::signedIn: m_signInButton->setText(mcpSettingsText("Sign Out")); break;
    default: m_signInButton->setText(mcpSettingsText("Sign In")); break;
    }
    // Turned off while a call runs, the focused button would hand the keyboard on to the form's
    // first field and the form would scroll up to it, away from the answer shown beside the
    // button: the editor holds the keyboard meanwhile and hands it back.
    const auto setUsable = [this](QAbstractButton* button, bool usable) {
        // The focus is taken before the button is disabled, since disabling the focused widget
        // makes Qt move the focus on by itself. After a click on Test Connection, m_heldFocus is
        // that button until the answer enables it again.
        if (!usable && button->hasFocus()) {
            m_heldFocus = button;
            setFocus(Qt::OtherFocusReason);
        }
        button->setEnabled(usable);
        if (usable && m_heldFocus == button) {
            m_heldFocus = nullptr;
            // The keyboard goes back only if the editor still holds it; if the user has moved to
            // another field in the meantime, the focus stays there.
            if (hasFocus())
                button->setFocus(Qt::OtherFocusReason);
        }
    };
    // During a sign-in this button is the way to cancel it, so it stays usable although m_running
    // is set; the other two buttons are off for any running operation.
    setUsable(m_signInButton, status.kind == MCPSignInStatus::Kind::signingIn || !m_running);
    m_signInText->setText(status.displayText());

    setUsable(m_test, !m_running);
    setUsable(m_saveButton, !m_running);
    // The system orange of the appearance shown now, again when light and dark switch.
    const QColor orange = kit::DesignTokens::systemOrange().resolve(m_kit.appearance());
    m_spinner->setVisible(m_probe.kind == ProbeKind::running);
    const auto showSymbol = [this](const QString& symbol, SettingsSymbolMark::Ink ink) {
        m_probeSymbol->setSymbol(symbol);
        m_probeSymbol->setInk(std::move(ink));
        m_probeSymbol->setVisible(true);
    };
    switch (m_probe.kind) {
    case ProbeKind::idle:
    case ProbeKind::running:
        m_probeLabel->clear();
        m_probeSymbol->setSymbol(QString());
        m_probeSymbol->setVisible(false);
        break;
    case ProbeKind::found: {
        // Only a count of exactly 1 takes the singular: 0 gives "0 tools" and 3 gives "3 tools".
        m_probeLabel->setText(m_probe.tools == 1 ? mcpSettingsText("1 tool") : mcpSettingsText("%1 tools").arg(m_probe.tools));
        // A default palette removes the orange that an earlier failure set on the label; the
        // placeholder colour then follows the appearance again.
        m_probeLabel->setPalette(QPalette());
        m_probeLabel->setForegroundRole(QPalette::PlaceholderText);
        showSymbol(QStringLiteral("checkmark.circle"), SettingsSymbolMark::role(QPalette::PlaceholderText));
        break;
    }
    case ProbeKind::failed: {
        m_probeLabel->setText(m_probe.text);
        // The colour is stored in the palette as a fixed value, so it is set again at each
        // refresh, including the one that follows a change of appearance.
        QPalette palette = m_probeLabel->palette();
        palette.setColor(QPalette::WindowText, orange);
        m_probeLabel->setPalette(palette);
        m_probeLabel->setForegroundRole(QPalette::WindowText);
        showSymbol(QStringLiteral("exclamationmark.triangle"), SettingsSymbolMark::fixed(orange));
        break;
    }
    }
    QPalette errorInk = m_errorLabel->palette();
    errorInk.setColor(QPalette::WindowText, orange);
    m_errorLabel->setPalette(errorInk);
    m_errorLabel->setVisible(m_error.has_value());
    m_errorLabel->setText(m_error.value_or(QString()));
}

void MCPServerEditor::setError(std::optional<QString> error)
{
    // Passing nullopt clears the error and hides its line.
    m_error = std::move(error);
    refresh();
}

// Empties m_cancel before calling it, so an answer that arrives inside the call finds no operation
// left to cancel, and a second request does nothing. m_running is left alone here; the operation's
// own answer clears it.
void MCPServerEditor::cancelOperation()
{
    if (auto cancel = std::exchange(m_cancel, {}))
        cancel();
}

// Withdraws whatever operation is running, a save or a sign-in as much as a test, and forgets the
// last test result. It does not redraw, so callers refresh afterwards.
void MCPServerEditor::resetProbe()
{
    cancelOperation();
    m_probe = {};
}

// Runs one call to the main application and hands its result to finished, keeping m_running and
// m_cancel in step. Callers check m_running first, since a second call would overwrite the first
// one's cancel function.
void MCPServerEditor::start(const QJsonObject& call, std::function<void(MCPCallResult)> finished)
{
    // This path answers before returning and never refreshes, which is why testConnection and
    // signIn refresh once more after start.
    if (!m_environment.call) {
        finished(std::unexpected(MCPCallFailure{false, mcpSettingsText("Lost the connection to Kestrova.")}));
        return;
    }
    m_running = true;
    refresh();
    // The answer may come after the editor is gone. The weak pointer can then no longer be locked,
    // and the callback returns before it touches a member.
    std::weak_ptr<bool> alive = m_alive;
    // The call may answer before it returns its cancel function. The flag is shared with the
    // callback, so that function is then dropped instead of being kept for an operation that is
    // already over.
    auto answered = std::make_shared<bool>(false);
    auto cancel = m_environment.call(call, [this, alive, answered, finished = std::move(finished)](MCPCallResult result) {
        *answered = true;
        if (!alive.lock())
            return;
        // The slot is released before finished runs, so the handler already sees the editor as
        // idle.
        m_cancel = {};
        m_running = false;
        // A withdrawn call is never shown.
        if (result || !result.error().cancelled)
            finished(std::move(result));
        // Runs for a withdrawn call too: its result is dropped, but the buttons still have to
        // become usable again.
        refresh();
    });
    if (!*answered)
        m_cancel = std::move(cancel);
}

// Tests the server as typed, without saving it: the edited server and its secrets travel with the
// call. The form is validated first, so an incomplete one shows its message and starts nothing.
void MCPServerEditor::testConnection()
{
    if (m_running)
        return;
    if (auto message = m_form.validationMessage())
        return setError(message);
    m_error.reset();
    // Set before start, whose own refresh then already shows the spinner.
    m_probe = {ProbeKind::running, 0, {}};
    const auto [server, secrets] = m_form.editedServer(m_target);
    const QJsonObject call{{QStringLiteral("test"), QJsonObject{{QStringLiteral("_0"), server.toJson()}, {QStringLiteral("_1"), secrets.toJson()}}}};
    start(call, [this](MCPCallResult result) {
        if (!result) {
            m_probe = {ProbeKind::failed, 0, result.error().text};
            return;
        }
        // Two layers are unpacked: the outer one says whether the call succeeded, the inner one
        // whether a status came with it. No status, or one of a kind not listed below, is reported
        // as no answer.
        const std::optional<MCPServerStatus>& status = *result;
        if (status && status->kind == MCPServerStatus::Kind::ready)
            m_probe = {ProbeKind::found, status->tools, {}};
        else if (status && status->kind == MCPServerStatus::Kind::failed)
            m_probe = {ProbeKind::failed, 0, status->text};
        else if (status && status->kind == MCPServerStatus::Kind::signInRequired)
            m_probe = {ProbeKind::failed, 0, mcpSettingsText("Sign-in required")};
        else
            m_probe = {ProbeKind::failed, 0, mcpSettingsText("The server did not answer.")};
    });
    refresh();
}

// Works like start, but through m_onSave, whose answer is an optional message: nullopt means
// success and clears the error line, while a text is shown and leaves the form open for
// correction.
void MCPServerEditor::save()
{
    if (m_running)
        return;
    if (auto message = m_form.validationMessage())
        return setError(message);
    const auto [server, secrets] = m_form.editedServer(m_target);
    if (!m_onSave)
        return;
    m_running = true;
    refresh();
    std::weak_ptr<bool> alive = m_alive;
    auto answered = std::make_shared<bool>(false);
    // The save is the running operation like any other: an edit that resets the probe, or
    // closing the editor, withdraws it.
    auto cancel = m_onSave(server, secrets, [this, alive, answered](std::optional<QString> message) {
        *answered = true;
        if (!alive.lock())
            return;
        m_cancel = {};
        m_running = false;
        // setError refreshes too, so the buttons come back together with the message.
        setError(std::move(message));
    });
    if (!*answered)
        m_cancel = std::move(cancel);
}

// Sends the edited server with just the typed client ID and secret. Only when the call succeeds
// are the stored credentials read again.
void MCPServerEditor::signIn()
{
    if (m_running)
        return;
    if (auto message = m_form.validationMessage())
        return setError(message);
    m_error.reset();
    const auto [server, secrets] = m_form.editedServer(m_target);
    const QJsonObject call{{QStringLiteral("signIn"),
                            QJsonObject{{QStringLiteral("_0"), server.toJson()}, {QStringLiteral("_1"), m_form.typedCredentials()}}}};
    // The stored record has to be read again after a success. Before a first sign-in storedOAuth
    // is empty, and signInStatus would go on showing signed out even with signedIn published,
    // because nothing stored matches what is typed.
    start(call, [this](MCPCallResult result) {
        if (!result) {
            m_error = result.error().text;
            return;
        }
        // The record the main application just wrote, read off the main thread: a keyring that
        // asks for its password holds this read as long as the user takes.
        if (auto read = m_environment.readSecrets)
            runOffMain(
                this, [read, id = m_target.server.id] { return read(id); },
                [this](const KeychainSecretStore::Result<MCPSecretStore::Secrets>& secrets) {
                    // Unread, the sign-in's outcome stands as the main application answered it.
                    if (secrets)
                        m_form.storedOAuth = secrets->oauth;
                    // This read ends after start's own refresh, so the new record needs a redraw
                    // of its own.
                    refresh();
                });
    });
    refresh();
}

// Needs nothing but the server's id, so the form is not validated and unsaved edits do not matter.
void MCPServerEditor::signOut()
{
    if (m_running)
        return;
    const QJsonObject call{{QStringLiteral("signOut"), QJsonObject{{QStringLiteral("_0"), mcpIdText(m_target.server.id)}}}};
    start(call, [this](MCPCallResult result) {
        if (!result) {
            m_error = mcpSettingsText("The credentials could not be removed from your login keyring.");
            return;
        }
        // Removes only the token from the copy held here. The client ID, client secret and
        // registration stay, so the typed details still match the record and the fields keep their
        // meaning for a new sign-in.
        if (m_form.storedOAuth)
            m_form.storedOAuth->remove(QStringLiteral("token"));
        m_probe = {};
        m_error.reset();
    });
}

// start drops the result of a call that reports itself cancelled, so signIn's handler does not run
// and no error appears for the user's own cancel.
void MCPServerEditor::cancelSignIn()
{
    cancelOperation();
    m_probe = {};
    refresh();
}

} // namespace kv
