/*
 * Fills the MCP part of the settings form: a switch, one row per server with edit and remove
 * buttons, an add button and a line for errors. Rows are thrown away and rebuilt from the server
 * list and the main application's status whenever either reports a change, so no row keeps state
 * of its own. Adding or editing sets m_editor, which the panel turns into a server editor;
 * clearing m_editor closes it. Saves and removals leave as JSON calls through the environment, and
 * their answers come back in callbacks. For a stored server, the secrets have to be in
 * m_openingSecrets before m_editor is set, because building the editor takes them from there.
 */
#include "settings_window/mcp/mcp_settings_section.h"

#include "platform/desktop_session.h"

#include "platform/async.h"

#include "palette/kit/design_tokens.h"
#include "palette/kit/menu_icons.h"
#include "palette/kit/symbols.h"
#include "settings/kit/ui/settings_form.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

namespace {

SettingsAnchor mcpAnchor(const char* title)
{
    return SettingsAnchor::of(SettingsTab::ai, title);
}

using Ink = std::function<QColor(const QWidget&)>;

kit::Appearance appearanceOf(const QWidget& widget)
{
    return settingsIsDark(&widget) ? kit::Appearance::dark : kit::Appearance::light;
}

// These inks take the widget and look up the colour at the time of painting, so the same function
// gives the right shade in light and in dark.
QColor textInk(const QWidget& widget) { return widget.palette().color(QPalette::ButtonText); }
QColor redInk(const QWidget& widget) { return kit::DesignTokens::systemRed().resolve(appearanceOf(widget)); }
QColor orangeInk(const QWidget& widget) { return kit::DesignTokens::systemOrange().resolve(appearanceOf(widget)); }

// A button's symbol in the colour of the appearance shown, drawn again when light and dark switch.
void paintSymbolIcon(QAbstractButton* button, const QString& symbol, Ink ink)
{
    // The lambda keeps its own copies of the symbol and ink because it runs again on palette
    // changes, long after this function has returned.
    const auto paint = [button, symbol, ink] { button->setIcon(QIcon(QPixmap::fromImage(kit::symbolImage(symbol, ink(*button), 14)))); };
    paint();
    onPaletteChange(button, paint);
}

// The button shows no text, so its name goes into both the tooltip and the accessible name. It is
// created without a parent; the layout it is added to gives it one.
QToolButton* symbolButton(const QString& objectName, const QString& symbol, Ink ink, const QString& name,
                          std::function<void()> pressed)
{
    auto* button = new QToolButton;
    button->setObjectName(objectName);
    paintSymbolIcon(button, symbol, std::move(ink));
    button->setAutoRaise(true);
    button->setToolTip(name);
    button->setAccessibleName(name);
    QObject::connect(button, &QToolButton::clicked, button, [pressed = std::move(pressed)] { pressed(); });
    return button;
}

// Disables the widget and dims it with its children as one picture. The widget owns its effect and
// deletes the old one when another is set, so repeated calls replace the dimming rather than stack
// it, and null removes it.
void setUsable(QWidget* widget, bool usable)
{
    widget->setEnabled(usable);
    if (usable) {
        widget->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(0.45);
    widget->setGraphicsEffect(effect);
}

// A server the main application has not reported, or whose entry does not parse, counts as
// stopped, so a row has a status to show even before the first report.
MCPServerStatus publishedStatus(const MainAppStatus& status, const QUuid& id)
{
    const auto it = status.mcpStatuses.find(id);
    if (it == status.mcpStatuses.end())
        return MCPServerStatus::of(MCPServerStatus::Kind::stopped);
    return MCPServerStatus::fromJson(it->second).value_or(MCPServerStatus::of(MCPServerStatus::Kind::stopped));
}

} // namespace

// The caller does not own the result: the constructor makes the form section its parent, and it is
// deleted along with that section.
MCPSettingsSection* MCPSettingsSection::add(SettingsForm& form, SettingsEditorPresenter* presenter, kit::KitEnvironment& kit,
                                            MCPSettingsEnvironment environment)
{
    return new MCPSettingsSection(form, presenter, kit, std::move(environment));
}

MCPSettingsSection::MCPSettingsSection(SettingsForm& form, SettingsEditorPresenter* presenter, kit::KitEnvironment& kit,
                                       MCPSettingsEnvironment environment)
    : m_form(form), m_kit(kit), m_environment(std::move(environment))
{
    const SettingsAnchor anchor = mcpAnchor("MCP Servers");
    m_section = form.addSection(anchor);
    m_section->setObjectName(QStringLiteral("mcpSection"));
    setParent(m_section);

    m_switch = new SettingsSwitch;
    m_switch->setObjectName(QStringLiteral("mcpEnabled"));
    m_switch->setAccessibleName(mcpSettingsText("Enable MCP servers"));
    connect(m_switch, &QAbstractButton::toggled, this, [this](bool on) {
        if (m_environment.setEnabled)
            m_environment.setEnabled(on);
    });
    SettingsRow::Options switchRow;
    switchRow.title = mcpSettingsText("Enable MCP servers");
    switchRow.anchor = anchor;
    switchRow.trailing = m_switch;
    m_section->addRow(new SettingsRow(form, std::move(switchRow)));

    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("mcpServerList"));
    auto* listLayout = new QVBoxLayout(m_list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    // The server rows get a holder of their own, apart from the add line below, so that rebuild()
    // can empty m_rows without touching the add button.
    auto* rowsHolder = new QWidget;
    m_rows = new QVBoxLayout(rowsHolder);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    listLayout->addWidget(rowsHolder);
    auto* addLine = new QWidget;
    auto* addLayout = new QHBoxLayout(addLine);
    addLayout->setContentsMargins(12, 8, 12, 8);
    m_addButton = new QPushButton(mcpSettingsText("Add MCP Server"));
    paintSymbolIcon(m_addButton, QStringLiteral("plus"), textInk);
    m_addButton->setObjectName(QStringLiteral("addMCPServer"));
    connect(m_addButton, &QPushButton::clicked, this, [this] { addServer(); });
    addLayout->addWidget(m_addButton);
    addLayout->addStretch(1);
    listLayout->addWidget(addLine);
    m_section->addRow(m_list);
    form.registerTarget(SettingsTarget::row(anchor, mcpSettingsText("Add MCP Server")), m_addButton, m_addButton);

    // The warning triangle before the sentence, both in the system orange of the appearance. The
    // line draws the triangle itself: a screen reader meets only the sentence.
    m_errorRow = new QWidget;
    m_errorRow->setObjectName(QStringLiteral("mcpRemovalErrorRow"));
    auto* errorLine = new QHBoxLayout(m_errorRow);
    errorLine->setContentsMargins(12, 6, 12, 6);
    m_errorLine = new SettingsStatusLine;
    m_errorLine->setObjectName(QStringLiteral("mcpRemovalErrorLine"));
    m_error = m_errorLine->textLabel();
    m_error->setObjectName(QStringLiteral("mcpRemovalError"));
    errorLine->addWidget(m_errorLine, 1);
    // The orange is resolved to a fixed colour when the line is set, so a switch between light and
    // dark has to set it again.
    onPaletteChange(m_errorRow, [this] { showRemovalError(); });
    m_errorRow->setVisible(false);
    m_section->addRow(m_errorRow);
    m_section->setFooter(mcpSettingsText("Type @slug to address one server. A chat asks before its first tool call."));

    // Servers and status both lead to a full rebuild because a row's subtitle mixes the two. The
    // subscriptions are kept as members, since the callbacks use this section.
    if (m_environment.observeServers)
        m_subscriptions.push_back(m_environment.observeServers([this] { rebuild(); }));
    if (m_environment.observeStatus)
        m_subscriptions.push_back(m_environment.observeStatus([this] { rebuild(); }));
    if (m_environment.observeEnabled)
        m_subscriptions.push_back(m_environment.observeEnabled([this] { applySwitch(); }));

    // The panel follows m_editor and tells its items apart by server id. The factory moves the
    // secrets out of m_openingSecrets, which leaves none behind for the next editor, such as that
    // of a new server.
    m_panel = std::make_unique<ItemPanelModifier<MCPServerEditorTarget, QUuid>>(
        presenter, m_editor, [](const MCPServerEditorTarget& target) { return target.server.id; },
        [this](const MCPServerEditorTarget& target) -> QWidget* {
            return new MCPServerEditor(
                m_environment, m_kit, target, std::exchange(m_openingSecrets, {}),
                [this](const MCPServer& server, const MCPSecretStore::Secrets& secrets, std::function<void(std::optional<QString>)> done) {
                    return saveFromEditor(server, secrets, std::move(done));
                },
                [this] { m_editor.set(std::nullopt); });
        });
    // The observers report changes only, so the first rows and the first switch position are set
    // by hand.
    rebuild();
    applySwitch();
}

MCPSettingsSection::~MCPSettingsSection()
{
    *m_alive = false;
    // The panel goes first, while m_environment and m_editor still exist: its editor holds a
    // reference to the one and its callbacks write to the other.
    m_panel.reset();
    if (auto cancel = std::exchange(m_cancelRemoval, {}))
        cancel();
}

// Brings the switch and the list in line with the stored setting; without an isEnabled function it
// counts as off. Only m_list is dimmed, so the switch stays usable and a removal error stays
// readable.
void MCPSettingsSection::applySwitch()
{
    const bool on = m_environment.isEnabled && m_environment.isEnabled();
    {
        // Without the blocker, setChecked would emit toggled and write the value just read back
        // through setEnabled.
        const QSignalBlocker block(m_switch);
        m_switch->setChecked(on);
    }
    setUsable(m_list, on);
}

void MCPSettingsSection::rebuild()
{
    // takeAt only detaches the layout item; the widget would stay a visible child of the holder,
    // so both are deleted. It returns null once the layout is empty, which ends the loop.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const std::vector<MCPServer> servers = m_environment.servers ? m_environment.servers() : std::vector<MCPServer>{};
    const MainAppStatus status = m_environment.status ? m_environment.status() : MainAppStatus{};
    if (servers.empty()) {
        auto* empty = new QLabel(mcpSettingsText("No MCP servers yet."));
        empty->setObjectName(QStringLiteral("mcpServersEmpty"));
        empty->setForegroundRole(QPalette::PlaceholderText);
        empty->setContentsMargins(12, 8, 12, 8);
        m_rows->addWidget(empty);
    }
    for (const MCPServer& server : servers) {
        const QString name = server.displayName();
        // A disabled server shows "Disabled" whatever the main application last published for it.
        const QString statusText = server.isEnabled ? publishedStatus(status, server.id).displayText() : mcpSettingsText("Disabled");
        auto* trailing = new QWidget;
        auto* buttons = new QHBoxLayout(trailing);
        buttons->setContentsMargins(0, 0, 0, 0);
        buttons->setSpacing(2);
        // Both buttons capture the server by value, as the list it comes from is local to this
        // call and gone by the time of a click.
        buttons->addWidget(symbolButton(QStringLiteral("mcpServerEdit"), QStringLiteral("pencil"), textInk,
                                        mcpSettingsText("Edit %1").arg(name),
                                        [this, server] { editServer(server); }));
        buttons->addWidget(symbolButton(QStringLiteral("mcpServerRemove"), QStringLiteral("trash"), redInk,
                                        mcpSettingsText("Remove %1").arg(name), [this, server] { askToRemove(server); }));
        SettingsRow::Options options;
        options.title = name;
        const QString separator = QStringLiteral(" \u00B7 ");
        // For a disabled server with the slug "files" this gives "@files · Disabled · " followed
        // by the transport's summary.
        options.subtitle = QStringLiteral("@") + server.slug + separator + statusText + separator + server.transport.summary();
        options.subtitleLineLimit = 1;
        // The bare symbol in the text's colour, without a tile.
        auto* wrench = new SettingsSymbolMark(QStringLiteral("wrench.and.screwdriver"), 18, SettingsSymbolMark::role(QPalette::WindowText));
        wrench->setObjectName(QStringLiteral("mcpServerSymbol"));
        options.icon = wrench;
        options.trailing = trailing;
        auto* row = new SettingsRow(m_form, std::move(options));
        // A long command line is cut at the row's edge (its tooltip holds it whole) rather
        // than widening the pane.
        row->subtitleLabel()->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->setObjectName(QStringLiteral("mcpServerRow"));
        row->setAccessibleName(name);
        m_rows->addWidget(row);
    }
}

// The id is made before anything is saved, since the panel identifies its item by it. The server
// exists only in the editor target until a save; the flag true marks it as new.
void MCPSettingsSection::addServer()
{
    MCPServer server;
    server.id = QUuid::createUuid();
    server.transport = MCPTransportKind{MCPTransportKind::HTTP{QString(), QStringLiteral("Authorization")}};
    server.isEnabled = true;
    server.trust = MCPTrust::ask;
    m_editor.set(MCPServerEditorTarget{server, true});
}

// Opens the editor only once the stored secrets are in hand. The worker gets copies of the reader
// and the id, so it touches no member of this section from the other thread; the result is handled
// in the second lambda.
void MCPSettingsSection::editServer(const MCPServer& server)
{
    if (!m_environment.readSecrets) {
        m_editor.set(MCPServerEditorTarget{server, false});
        return;
    }
    // The stored values are read before the editor opens, off the main thread: a keyring that
    // asks for its password holds the read as long as the user takes, and the settings window
    // goes on meanwhile.
    runOffMain(
        this, [read = m_environment.readSecrets, id = server.id] { return read(id); },
        [this, server](const KeychainSecretStore::Result<MCPSecretStore::Secrets>& secrets) {
            // An editor opened with empty fields would save them over the stored values.
            if (!secrets) {
                // A keyring that is unavailable and explains itself is quoted; any other failure
                // gets the general advice to unlock it. Either way the editor stays closed.
                const KeychainSecretStore::StoreError& why = secrets.error();
                if (why.keyring.kind == SecretStoreErrorKind::Unavailable && !why.keyring.message.isEmpty())
                    //: %1 is the server's name; %2 is the keyring's own sentence saying how to start one.
                    m_removalError = mcpSettingsText("%1 was not opened: %2").arg(server.displayName(), why.keyring.message);
                else
                    //: %1 is the server's name; %2 is the program that unlocks the keyring: Passwords and Keys,
                    //: KWallet Manager or another.
                    m_removalError = mcpSettingsText("%1 was not opened: the keyring did not give its stored values, and saving "
                                                     "without them would lose them. Unlock the keyring in %2, then edit it again.")
                                         .arg(server.displayName(), keyringManagerName());
                showRemovalError();
                return;
            }
            // A successful read also clears an older message, including one left by a failed
            // removal, because both share m_removalError.
            if (m_removalError) {
                m_removalError.reset();
                showRemovalError();
            }
            // This has to come before m_editor.set, which makes the panel build the editor that
            // takes the secrets.
            m_openingSecrets = *secrets;
            m_editor.set(MCPServerEditorTarget{server, false});
        });
}

// Remembers the server and asks; nothing is removed until answerRemoval(true). The question may
// outlast this section, so the answer holds a weak pointer and is dropped once the section is
// gone.
void MCPSettingsSection::askToRemove(const MCPServer& server)
{
    m_pendingRemoval = server;
    const QString title = mcpSettingsText("Remove %1?").arg(server.displayName());
    const QString message = mcpSettingsText("Its tools stop being offered, and its stored credentials are deleted.");
    std::weak_ptr<bool> alive = m_alive;
    auto answer = [this, alive](bool remove) {
        if (alive.lock())
            answerRemoval(remove);
    };
    if (m_environment.confirm) {
        m_environment.confirm(m_section, title, message, std::move(answer));
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, m_section->window());
    box->setObjectName(QStringLiteral("mcpRemoveConfirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(message);
    QPushButton* confirm = box->addButton(mcpSettingsText("Remove"), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("confirmMCPServerRemove"));
    box->addButton(mcpSettingsText("Cancel"), QMessageBox::RejectRole);
    // finished also arrives for Cancel, Escape and closing the box. In those cases the clicked
    // button is not the confirm button, so the answer is false and the pending removal is
    // forgotten.
    connect(box, &QMessageBox::finished, box, [box, confirm, answer](int) { answer(box->clickedButton() == confirm); });
    box->open();
}

void MCPSettingsSection::answerRemoval(bool remove)
{
    // Emptying the slot while reading it means a second answer to the same question finds no
    // server and does nothing.
    std::optional<MCPServer> server = std::exchange(m_pendingRemoval, std::nullopt);
    if (!remove || !server)
        return;
    m_removing = server;
    startRemoval();
}

// Runs one removal at a time, for the server in m_removing. The rows are not touched here; they
// follow the server list through its observer.
void MCPSettingsSection::startRemoval()
{
    // A removal that is replaced ends silently.
    if (auto cancel = std::exchange(m_cancelRemoval, {}))
        cancel();
    if (!m_removing || !m_environment.call)
        return;
    // A copy, because the callback may reset m_removing and still needs the name and id
    // afterwards.
    const MCPServer server = *m_removing;
    std::weak_ptr<bool> alive = m_alive;
    auto answered = std::make_shared<bool>(false);
    // The case name is the key and its arguments are numbered: {"remove": {"_0": id}}. A save has
    // two, "_0" for the server and "_1" for its secrets.
    const QJsonObject call{{QStringLiteral("remove"), QJsonObject{{QStringLiteral("_0"), mcpIdText(server.id)}}}};
    auto cancel = m_environment.call(call, [this, alive, answered, server](MCPCallResult result) {
        *answered = true;
        if (!alive.lock())
            return;
        // Success clears the message and a real failure sets one; a cancelled call leaves the
        // current message as it is.
        if (result)
            m_removalError.reset();
        else if (!result.error().cancelled)
            m_removalError = mcpSettingsText("%1 was kept: its credentials could not be removed from your login keyring.")
                                 .arg(server.displayName());
        // A cancelled removal was replaced, possibly by one of the same server: that one stays.
        if (result || !result.error().cancelled) {
            // The id is compared because another removal may have started. If B replaces A,
            // m_removing already holds B, and a late answer for A must not clear B or its cancel
            // function.
            if (m_removing && m_removing->id == server.id) {
                m_removing.reset();
                m_cancelRemoval = {};
            }
        }
        showRemovalError();
    });
    // The call may answer before it returns. The callback has then already cleared
    // m_cancelRemoval, and storing the function now would leave a cancel for a finished call.
    if (!*answered)
        m_cancelRemoval = std::move(cancel);
}

// Shows m_removalError, or hides the row when there is none. Code that changes the message has to
// call this afterwards, since nothing watches the field.
void MCPSettingsSection::showRemovalError()
{
    m_errorLine->set(QStringLiteral("exclamationmark.triangle"), orangeInk(*m_errorRow), m_removalError.value_or(QString()));
    m_errorRow->setVisible(m_removalError.has_value());
}

// Sends the editor's save and returns the function that withdraws it. Without a way to call, done
// gets the failure message before this returns, and the returned function is empty.
std::function<void()> MCPSettingsSection::saveFromEditor(const MCPServer& server, const MCPSecretStore::Secrets& secrets,
                                                         std::function<void(std::optional<QString>)> done)
{
    if (!m_environment.call) {
        done(mcpSettingsText("The credentials could not be saved to your login keyring."));
        return {};
    }
    std::weak_ptr<bool> alive = m_alive;
    const QJsonObject call{{QStringLiteral("save"),
                            QJsonObject{{QStringLiteral("_0"), server.toJson()}, {QStringLiteral("_1"), secrets.toJson()}}}};
    return m_environment.call(call, [this, alive, done = std::move(done)](MCPCallResult result) {
        if (!alive.lock())
            return;
        // On success the editor hears the result first and is closed after that. A withdrawn save
        // reports no message but leaves m_editor set, so the form stays open, as it does after a
        // failure.
        if (result) {
            done(std::nullopt);
            m_editor.set(std::nullopt);
        } else if (result.error().cancelled) {
            done(std::nullopt);
        } else {
            done(mcpSettingsText("The credentials could not be saved to your login keyring."));
        }
    });
}

} // namespace kv
