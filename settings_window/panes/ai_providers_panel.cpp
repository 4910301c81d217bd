/*
 * Builds the dialog for choosing and configuring AI providers: a sidebar of routes (local model,
 * installed agents, API connections) beside a page for the selected one. The frame is made once,
 * while sidebar rows and page are thrown away and built again from m_state, the shared source of
 * selection, tab, filter and key statuses. Changes in settings, agent statuses or the subscription
 * lead to scheduleRebuild, which merges them into one queued rebuild. Keyring reads and writes run
 * off the main thread, and their results come back to callbacks that update m_state. Saves and
 * removals of one connection wait for each other through inAccountTurn and accountTurnEnded.
 */
#include "settings_window/panes/ai_providers_panel.h"

#include "ai/agents/installed_ai_manager.h"
#include "ai/codex/chatgpt_subscription_manager.h"
#include "core/keychain_secret_store.h"
#include "platform/async.h"
#include "platform/secret_store.h"
#include "settings/app_settings.h"
#include "settings/kit/ui/settings_editor_presenter.h"
#include "ai/providers/model_discovery.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/form_fields.h"
#include "palette/kit/ui/kit_widget.h"
#include "palette/kit/ui/middle_cut_label.h"
#include "palette/kit/ui/modal_action_button.h"
#include "palette/kit/ui/window_fit.h"
#include "settings_window/panes/ai_default_model.h"
#include "settings_window/panes/installed_agents_section.h"
#include "settings_window/panes/settings_panes.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kv {

namespace {

// Looks the text up in the "AIProviders" translation context, so a string must be filed under that
// context to be translated. Placeholders such as %1 stay in the result; the caller fills them with
// arg() afterwards, which lets a translation move them.
QString panelText(const char* english)
{
    return QCoreApplication::translate("AIProviders", english);
}


// The colour is set as a palette role, not as a fixed colour, so the label follows a change of
// palette without being made again. It has no parent yet: the layout or row it is put into takes
// it over.
QLabel* secondary(const QString& text)
{
    auto* label = new QLabel(text);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// The system orange of the appearance the widget shows: a missing key and a keyring warning.
QColor cautionColor(const QWidget* widget)
{
    // The result is a plain colour for the present appearance. Whoever stores it, as
    // buildConnectionPage does, has to ask again after a switch between light and dark.
    return kit::DesignTokens::systemOrange().resolve(settingsIsDark(widget) ? kit::Appearance::dark : kit::Appearance::light);
}

// A page's section title, in the secondary colour, read as a heading by a screen reader.
QLabel* sectionHeader(const QString& text)
{
    QLabel* header = secondary(text);
    markAsSettingsHeading(header);
    return header;
}

// One above Qt::UserRole, because rebuildSidebar puts its "noneYet" mark under Qt::UserRole
// itself. Reading this role from that item or from a heading gives an empty key, which
// routeFromKey turns into no route.
constexpr int routeRole = Qt::UserRole + 1;

// Turns a route into the text kept on its sidebar item, also used in the row widget's object name.
// The prefixes must match those routeFromKey tests: a connection becomes "api:" followed by its
// UUID without braces.
QString routeKey(const AIProviderRoute& route)
{
    switch (route.kind) {
    case AIProviderRoute::Case::installed: return QStringLiteral("installed:") + installedAIKindRawValue(route.agent);
    case AIProviderRoute::Case::api: return QStringLiteral("api:") + route.connection.toString(QUuid::WithoutBraces);
    case AIProviderRoute::Case::appleIntelligence: return QStringLiteral("appleIntelligence");
    }
    // Reached by no named case, since each of the three returns; it gives a kind outside them an
    // empty key.
    return {};
}

// The inverse of routeKey. The numbers passed to mid() are the prefix lengths, 10 for "installed:"
// and 4 for "api:", so renaming a prefix means changing its number as well.
std::optional<AIProviderRoute> routeFromKey(const QString& key)
{
    if (key == QLatin1String("appleIntelligence"))
        return AIProviderRoute::appleIntelligence();
    // An agent name that is not recognised does not return here: it falls on to the "api:" test,
    // fails that too and ends as nullopt.
    if (key.startsWith(QLatin1String("installed:")))
        if (auto kind = installedAIKindFromRawValue(key.mid(10)))
            return AIProviderRoute::installed(*kind);
    if (key.startsWith(QLatin1String("api:")))
        return AIProviderRoute::api(QUuid::fromString(key.mid(4)));
    return std::nullopt;
}

// A square badge that looks its colours up at each paint, so it needs no remaking when the palette
// changes. It first tries the icon as a kit symbol and falls back to a letter or sparkles when
// drawSymbol reports that it drew nothing.
class ProviderTile : public QWidget {
public:
    ProviderTile(QString icon, int size) : m_icon(std::move(icon)), m_size(size)
    {
        setObjectName(QStringLiteral("aiProviderTile"));
        setFixedSize(size, size);
        setAccessibleName(QString());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Every measure below is given for a tile of 22 and scaled from there. The page header's
        // tile of 30 has a scale of about 1.36, which makes the corner radius about 8.2, the
        // padding 5.5 and the image 19.1.
        const double scale = m_size / 22.0;
        // The kit's continuous corners of radius 6 at 22 points; the image in a square of 14
        // inside 4 of padding.
        painter.fillPath(kit::roundedRectPath(QRectF(rect()), 6 * scale), settingsOverlayColor(this, 0.10, 0.08));
        const QColor ink = palette().color(QPalette::WindowText);
        if (kit::drawSymbol(painter, m_icon, QRectF(4 * scale, 4 * scale, 14 * scale, 14 * scale), ink))
            return;
        // A brand without artwork of its own shows its initial.
        QString glyph = QStringLiteral("\u2728");
        // "AIBrand" has seven characters, so mid(7, 1) is the first letter after it:
        // "AIBrandExample" shows "E". An icon name without that prefix keeps the sparkles.
        if (m_icon.startsWith(QLatin1String("AIBrand")))
            glyph = m_icon.mid(7, 1);
        QFont font = painter.font();
        // Four fifths of the image square leaves air around the letter. The cast rounds down: 11.2
        // becomes 11 pixels in a tile of 22, and about 15.3 becomes 15 in a tile of 30.
        font.setPixelSize(int(14 * scale * 0.8));
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(ink);
        painter.drawText(QRectF(4 * scale, 4 * scale, 14 * scale, 14 * scale), Qt::AlignCenter, glyph);
    }

private:
    QString m_icon;
    int m_size;
};

// The text under an agent's page. A note from installedAIMCPNote, which is told whether the
// managed configuration file exists, takes the place of the general sentence. The file is looked
// for at each call, so a rebuilt page picks up its appearance or removal.
QString agentDescription(InstalledAIKind kind)
{
    const bool managed = QFile::exists(QStringLiteral("/etc/claude-code/managed-mcp.json"));
    if (auto note = installedAIMCPNote(kind, managed))
        return *note;
    return panelText("Uses the %1 command signed in on this computer. Its keys are never stored.")
        .arg(installedAICommandName(kind));
}

} // namespace

// Gives code outside this file a tile without exposing ProviderTile, which is private to it. The
// tile has no parent, so the caller must place it in a layout or delete it.
QWidget* makeAIProviderTile(const QString& icon, int size)
{
    return new ProviderTile(icon, size);
}

// Makes the parts that last as long as the dialog and connects the sources of change. The page on
// the right is left empty here; showEvent fills it once a selection has been settled.
AIProvidersPanel::AIProvidersPanel(SettingsPaneContext& context, QWidget* parent)
    : QDialog(parent), m_context(context), m_environment(context.environment)
{
    setObjectName(QStringLiteral("aiProvidersPanel"));
    setWindowTitle(panelText("AI Providers"));
    // Comes before the widgets because the connections and rebuildSidebar below read through
    // m_state. The subscription is passed as a function, so its view is worked out when asked for
    // and reflects the manager's state at that moment. The AI settings pointer is dereferenced, so
    // it must not be null.
    m_state = std::make_unique<AIProvidersState>(*m_environment.aiSettings, m_environment.installedAI,
                                                 [chatGPT = m_environment.chatGPT] { return codexSubscriptionView(chatGPT); });
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The settings editors' own header, as every editor panel has it.
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("aiProvidersHeader"));
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(18, 18, 18, 12);
    headerColumn->addWidget(
        makeSettingsEditorHeader(panelText("AI Providers"), panelText("Installed tools, API connections, and the models each one offers.")));
    column->addWidget(header);
    // A function and not one shared line, because a widget can sit in only one place and three are
    // needed.
    auto divider = [] {
        auto* line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        return line;
    };
    column->addWidget(divider());

    auto* split = new QWidget;
    split->setFixedHeight(kSplitHeight);
    auto* splitLayout = new QHBoxLayout(split);
    splitLayout->setContentsMargins(0, 0, 0, 0);
    splitLayout->setSpacing(0);
    auto* sidebar = new QWidget;
    sidebar->setFixedWidth(262);
    auto* sidebarColumn = new QVBoxLayout(sidebar);
    sidebarColumn->setContentsMargins(0, 0, 0, 0);
    sidebarColumn->setSpacing(0);
    m_sidebar = new QListWidget;
    m_sidebar->setObjectName(QStringLiteral("aiProvidersSidebar"));
    m_sidebar->setFrameShape(QFrame::NoFrame);
    m_sidebar->setIconSize({22, 22});
    sidebarColumn->addWidget(m_sidebar, 1);
    sidebarColumn->addWidget(divider());
    auto* bar = new QWidget;
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(12, 2, 12, 2);
    barLayout->setSpacing(0);
    // Kept in m_add as well, since changeEvent has to draw its icon again.
    auto* add = m_add = new QToolButton;
    add->setObjectName(QStringLiteral("addAIConnection"));
    // The kit's plus and minus symbols, tinted as the panel's text (again at each change of
    // appearance, changeEvent).
    const QColor ink = palette().color(QPalette::WindowText);
    add->setIcon(kit::symbolIcon(QStringLiteral("plus"), ink, 14));
    add->setAutoRaise(true);
    // The button has no action of its own: a press opens the menu of provider kinds at once. The
    // style sheet below removes the arrow that Qt would otherwise draw beside the plus.
    add->setPopupMode(QToolButton::InstantPopup);
    add->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    add->setToolTip(panelText("Add API Connection"));
    add->setAccessibleName(panelText("Add API Connection"));
    auto* kinds = new QMenu(add);
    kinds->setObjectName(QStringLiteral("addAIConnectionMenu"));
    // The kind is captured by value, because the loop variable is gone by the time an action is
    // triggered.
    for (AIProviderKind kind : allAIProviderKinds)
        kinds->addAction(aiProviderKindDisplayName(kind), this, [this, kind] { addConnection(kind); });
    add->setMenu(kinds);
    m_remove = new QToolButton;
    m_remove->setObjectName(QStringLiteral("removeAIConnection"));
    m_remove->setIcon(kit::symbolIcon(QStringLiteral("minus"), ink, 14));
    m_remove->setAutoRaise(true);
    m_remove->setFixedSize(24, 24);
    m_remove->setToolTip(panelText("Remove API Connection"));
    m_remove->setAccessibleName(panelText("Remove API Connection"));
    // The selection is asked for at the click and not remembered from when the button was made.
    // With an agent or the local model selected there is no connection, and nothing happens.
    connect(m_remove, &QToolButton::clicked, this, [this] {
        if (auto connection = m_state->selectedConnection())
            confirmRemoval(*connection);
    });
    barLayout->addWidget(add);
    barLayout->addWidget(m_remove);
    barLayout->addStretch(1);
    sidebarColumn->addWidget(bar);
    splitLayout->addWidget(sidebar);
    auto* vertical = new QFrame;
    vertical->setFrameShape(QFrame::VLine);
    vertical->setFrameShadow(QFrame::Sunken);
    splitLayout->addWidget(vertical);
    m_detail = new QScrollArea;
    m_detail->setObjectName(QStringLiteral("aiProviderDetail"));
    m_detail->setFrameShape(QFrame::NoFrame);
    // Lets the page take the width and height of the scroll area, so its stretches work; without
    // it the page would keep its own size in a corner.
    m_detail->setWidgetResizable(true);
    splitLayout->addWidget(m_detail, 1);
    column->addWidget(split);
    column->addWidget(divider());

    auto* footer = new QWidget;
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(20, 12, 20, 12);
    footerLayout->addStretch(1);
    // The kit's primary capsule button at its own width; Return presses it (keyPressEvent).
    auto* done = new kit::ModalActionButton(panelText("Done"), kit::ModalButtonRole::primary, m_environment.kit);
    done->setObjectName(QStringLiteral("aiProvidersDone"));
    done->setFillsWidth(false);
    // Done has nothing to save. The switches and model ticks write to the settings store as they
    // are changed, so accepting just closes the dialog.
    connect(done, &QAbstractButton::clicked, this, &QDialog::accept);
    footerLayout->addWidget(done);
    column->addWidget(footer);
    // A click anywhere else in the panel ends the editing of a field (the models filter, an
    // agent's launch fields), as in the other settings editors.
    new kit::FocusReleaseOnOutsideClick(this);

    // A large scale factor leaves less of the screen than the design's 840 by 650 points (540
    // of a 1080-pixel screen at 2): the panel gives up width and the split height (its list and
    // its page scroll), so that Done stays on the screen.
    if (QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
        const QSize room = screen->availableGeometry().size().shrunkBy(kit::kAssumedWindowFrame);
        // The height of everything but the split: header, dividers and footer. It has to be
        // measured while the split still has its full kSplitHeight, since that is the amount taken
        // off.
        const int around = column->sizeHint().height() - kSplitHeight;
        // With 480 of room and 150 around it, the split gets 330, provided that lies between the
        // two limits. On a tall screen the upper limit holds it at the design height.
        split->setFixedHeight(std::clamp(room.height() - around, kSplitMinimumHeight, kSplitHeight));
        setFixedWidth(std::min(kWidth, room.width()));
    }

    // Handles a row chosen by mouse or keyboard. The rebuild must be queued here: rebuildSidebar
    // clears the very list that is still sending this signal. A route equal to the selection is
    // ignored, which avoids a needless rebuild.
    connect(m_sidebar, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (!item)
            return;
        if (auto route = routeFromKey(item->data(routeRole).toString()); route && !(m_state->selection == route)) {
            m_state->select(*route);
            scheduleRebuild();
        }
    });

    // Remembers which connections exist and in what order. The observer compares against this
    // list, and reloadKeyStatuses uses it to know whose keys to read.
    for (const AIConnection& connection : m_state->settings().connections())
        m_connectionIDs.push_back(connection.id);
    m_subscriptions.push_back(m_state->settings().observe([this](AISettingsProperty property) {
        if (property == AISettingsProperty::connections) {
            std::vector<QUuid> ids;
            for (const AIConnection& connection : m_state->settings().connections())
                ids.push_back(connection.id);
            // The ids differ when a connection was added, removed or moved, and only then is the
            // state told. Editing a name or an address leaves them equal, and the rebuild below is
            // enough to show it.
            if (ids != m_connectionIDs) {
                m_connectionIDs = std::move(ids);
                m_state->connectionsChanged();
            }
        }
        // Runs for any property, not just connections: ticks and switches change titles, counts
        // and subtitles too. Several notices in a row still end in one rebuild.
        scheduleRebuild();
    }));
    if (m_environment.installedAI)
        connect(m_environment.installedAI, &InstalledAIManager::statusesChanged, this, [this] { scheduleRebuild(); });
    // The Codex page and its models follow the subscription as it starts, signs in or fails.
    if (m_environment.chatGPT)
        connect(m_environment.chatGPT, &ChatGPTSubscriptionManager::changed, this, [this] { scheduleRebuild(); });
    // Just the sidebar, because the first selection is chosen in showEvent and a page built now
    // would show "Select a provider".
    rebuildSidebar();
}

// Each save's job holds its own copy of m_keyringWaitEnded and hands it to SecretStoreUserWait.
// The flag is shared between them, so setting it here reaches a job that is still running after
// the panel has gone.
AIProvidersPanel::~AIProvidersPanel()
{
    // A save still waiting for the keyring's question stops waiting with the window.
    m_keyringWaitEnded->store(true);
}

// A palette change can arrive while the constructor is still running, which is why both buttons
// are tested before their icons are replaced.
void AIProvidersPanel::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // Symbols are drawn in the colours of the moment: drawn again when the desktop switches
    // between light and dark (the tiles paint in the colours of each paint).
    if (event->type() == QEvent::PaletteChange && m_add && m_remove) {
        const QColor ink = palette().color(QPalette::WindowText);
        m_add->setIcon(kit::symbolIcon(QStringLiteral("plus"), ink, 14));
        m_remove->setIcon(kit::symbolIcon(QStringLiteral("minus"), ink, 14));
        // The page's orange texts are made in the appearance's orange.
        scheduleRebuild();
    }
}

// The keypad's Enter carries KeypadModifier, so that one is masked out before the test: plain
// Return and keypad Enter both accept, while Ctrl+Return goes on to QDialog.
void AIProvidersPanel::keyPressEvent(QKeyEvent* event)
{
    // Return presses Done, as a default button would; Escape closes through the dialog.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !(event->modifiers() & ~Qt::KeypadModifier)) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// The window is fitted to the screen at each showing, but the rest runs once, guarded by
// m_appeared. Hiding and showing the panel again therefore keeps its selection and starts no
// second round of checks.
void AIProvidersPanel::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    kit::fitWindowToScreen(*this);
    if (m_appeared)
        return;
    m_appeared = true;
    // A model server started since the settings opened is listed once it answers.
    if (m_environment.probeLocalModel)
        m_environment.probeLocalModel();
    // A route chosen through selectRoute before the panel was shown is kept; the initial route
    // fills in only when there is none.
    if (!m_state->selection)
        m_state->selection = m_state->initialRoute();
    reloadKeyStatuses();
    // The refresh of the settings pane: with AI and quick actions both off nothing is checked,
    // although the panel can still be opened.
    if (m_environment.installedAI) {
        const AppSettings& app = m_environment.settings;
        // Either feature is enough to want the agents checked. With both off an empty set is
        // passed, in place of the enabled providers.
        const bool wanted = app.aiEnabled.value() || app.quickActionsEnabled.value();
        m_environment.installedAI->refreshAll(wanted ? m_state->settings().enabledInstalledProviders() : std::set<InstalledAIKind>{});
    }
    // Built directly, so that the page is there when this event returns. Answers from the probe,
    // the key read and the agent checks arrive later and schedule rebuilds of their own.
    rebuildSidebar();
    rebuildPage();
}

// The way to ask for a rebuild from a signal or an observer. Queuing matters because rebuildPage
// deletes the old page at once, and the widget sending the signal may be on it. Ten calls in one
// turn of the event loop give a single rebuild.
void AIProvidersPanel::scheduleRebuild()
{
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        // Cleared before the work and not after it, so a change announced during the rebuild can
        // queue another one and is not lost.
        m_rebuildQueued = false;
        rebuildSidebar();
        rebuildPage();
    }, Qt::QueuedConnection);
}

// Selects and rebuilds before returning, for callers that need the page at once. It must not be
// called from a signal of a widget in the sidebar or on the page, as both are replaced while that
// signal would still be running; scheduleRebuild is for that.
void AIProvidersPanel::selectRoute(const AIProviderRoute& route)
{
    m_state->select(route);
    rebuildSidebar();
    rebuildPage();
}

// Reads from both keyrings in the background and applies the statuses on return. If either store
// is absent neither is read, and empty statuses are applied straight away.
void AIProvidersPanel::reloadKeyStatuses()
{
    KeychainSecretStore* keys = m_environment.aiApiKeys;
    KeychainSecretStore* headers = m_environment.aiRequestHeaders;
    if (!keys || !headers) {
        m_state->applyKeyStatuses({{}, {}, true});
        scheduleRebuild();
        return;
    }
    // Counts the reads under way. More than one can be running, for instance when a save ends
    // while the read started by showEvent has not finished.
    ++m_reloading;
    // Reads run side by side on the pool: one started before a save can end after the read the
    // save started, and its older statuses must not replace the newer ones.
    const std::uint64_t read = ++m_latestKeyRead;
    // The job gets a copy of the ids, because the observer may replace m_connectionIDs on the main
    // thread while the read is running.
    std::vector<QUuid> ids = m_connectionIDs;
    // The jobs take copies of the keyrings, which keep the process's keyring alive should the
    // window's process end while one still waits for it.
    runOffMain(
        this, [keys = *keys, headers = *headers, ids] { return AIProvidersState::readKeyStatusesFromKeyring(ids, keys, headers); },
        [this, read](AIKeyStatuses statuses) {
            // Counted down before the test below, so that a read whose result is dropped is also
            // counted as finished.
            --m_reloading;
            // Say reads 1 and 2 are running and 2 ends first: it equals m_latestKeyRead and is
            // applied. When 1 ends it is compared with 2, differs and is dropped.
            if (read != m_latestKeyRead)
                return;
            m_state->applyKeyStatuses(statuses);
            scheduleRebuild();
        });
}

// Empties the list and fills it again from m_state, then marks the selected route as current.
// Nothing is carried over from the old rows, so the selection has to live in m_state.
void AIProvidersPanel::rebuildSidebar()
{
    // Clearing the list and setting the current item both emit currentItemChanged. Blocked, they
    // cannot be taken for a choice by the user, which would change the selection and schedule
    // another rebuild.
    const QSignalBlocker quiet(m_sidebar);
    m_sidebar->clear();
    auto heading = [this](const QString& text) {
        auto* item = new QListWidgetItem(text, m_sidebar);
        // Without flags a heading can be neither selected nor reached with the arrow keys.
        item->setFlags(Qt::NoItemFlags);
        QFont font = item->font();
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 0.9);
        item->setFont(font);
    };
    // Makes one row from two parts: the item carries the route key, the accessible words and the
    // size, while the widget laid over it shows the tile and the two lines.
    auto row = [this](const AIProviderRoute& route) {
        auto* item = new QListWidgetItem(m_sidebar);
        item->setData(routeRole, routeKey(route));
        auto* widget = new QWidget;
        widget->setObjectName(QStringLiteral("providerRow-") + routeKey(route));
        auto* line = new QHBoxLayout(widget);
        line->setContentsMargins(8, 4, 8, 4);
        line->setSpacing(10);
        line->addWidget(makeAIProviderTile(m_state->routeIcon(route), 22));
        auto* labels = new QVBoxLayout;
        labels->setSpacing(2);
        auto* title = new QLabel(m_state->routeTitle(route));
        title->setObjectName(QStringLiteral("providerTitle"));
        auto* subtitle = secondary(m_state->routeSubtitle(route));
        subtitle->setObjectName(QStringLiteral("providerSubtitle"));
        QFont small = subtitle->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        subtitle->setFont(small);
        labels->addWidget(title);
        labels->addWidget(subtitle);
        line->addLayout(labels, 1);
        // The row's words are the widget's labels; a screen reader reads the item's.
        item->setData(Qt::AccessibleTextRole, title->text());
        item->setData(Qt::AccessibleDescriptionRole, subtitle->text());
        // A list item does not take its height from the widget set on it, so the hint is copied
        // over, with 6 added to the height. Without it the two lines would be squeezed into a row
        // meant for one.
        item->setSizeHint(widget->sizeHint() + QSize(0, 6));
        m_sidebar->setItemWidget(item, widget);
        // If the selected route has no row, for instance the local model once its server has
        // stopped answering, no item becomes current and the selection itself is left as it is.
        if (m_state->selection && *m_state->selection == route)
            m_sidebar->setCurrentItem(item);
    };
    // The on-device model is a model server on this computer: listed only while one answers.
    if (m_state->settings().isAppleIntelligenceAvailable()) {
        heading(panelText("On This Computer"));
        row(AIProviderRoute::appleIntelligence());
    }
    // Agents are listed for every kind, whether enabled or not, since the page of a listed agent
    // is where it is switched on.
    heading(panelText("Installed"));
    for (InstalledAIKind kind : allInstalledAIKinds)
        row(AIProviderRoute::installed(kind));
    heading(panelText("API Connections"));
    if (m_state->settings().connections().empty()) {
        auto* none = new QListWidgetItem(panelText("None yet"), m_sidebar);
        none->setFlags(Qt::NoItemFlags);
        none->setData(Qt::UserRole, QStringLiteral("noneYet"));
    }
    for (const AIConnection& connection : m_state->settings().connections())
        row(AIProviderRoute::api(connection.id));
    // Follows the selection at each rebuild: an agent or the local model cannot be removed, so the
    // minus is enabled for an API connection alone.
    m_remove->setEnabled(m_state->selectedConnection().has_value());
}

// The top of a page: tile, title and status, then what the route's kind adds, then the switch. It
// is made anew with each page and reads all its texts from m_state at that moment.
QWidget* AIProvidersPanel::pageHeader(const AIProviderRoute& route)
{
    auto* header = new QWidget;
    auto* line = new QHBoxLayout(header);
    line->setContentsMargins(20, 12, 20, 0);
    line->setSpacing(12);
    line->addWidget(makeAIProviderTile(m_state->routeIcon(route), 30));
    auto* labels = new QVBoxLayout;
    labels->setSpacing(2);
    auto* title = new QLabel(m_state->routeTitle(route));
    title->setObjectName(QStringLiteral("providerPageTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* subtitle = secondary(m_state->pageSubtitle(route));
    subtitle->setObjectName(QStringLiteral("providerPageSubtitle"));
    // The caption size, as the sidebar's status lines.
    QFont caption = subtitle->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    subtitle->setFont(caption);
    labels->addWidget(title);
    labels->addWidget(subtitle);
    line->addLayout(labels);
    line->addStretch(1);
    AISettingsStore& settings = m_state->settings();
    switch (route.kind) {
    case AIProviderRoute::Case::installed: {
        const InstalledAIStatus status = m_state->agentStatus(route.agent);
        // The status may still hold a version found earlier, so the agent must also be enabled for
        // it to be shown.
        if (status.version && settings.isEnabled(route.source())) {
            auto* version = secondary(QStringLiteral("v") + *status.version);
            version->setObjectName(QStringLiteral("providerVersion"));
            version->setFont(m_environment.kit.font(kit::DesignTokens::monospacedCalloutFont));
            version->setTextInteractionFlags(Qt::TextSelectableByMouse);
            line->addWidget(version);
        }
        break;
    }
    case AIProviderRoute::Case::api:
        if (auto connection = settings.connection(route.connection)) {
            auto* edit = new QPushButton(panelText("Edit\u2026"));
            edit->setObjectName(QStringLiteral("editAIConnection"));
            // Captures the id and looks the connection up again at the click. The editor then
            // opens with the present values, and a connection removed in the meantime opens
            // nothing.
            connect(edit, &QPushButton::clicked, this, [this, id = connection->id] {
                if (auto current = m_state->settings().connection(id))
                    editConnection(*current);
            });
            line->addWidget(edit);
        }
        break;
    case AIProviderRoute::Case::appleIntelligence: break;
    }
    auto* toggle = new SettingsSwitch;
    toggle->setObjectName(QStringLiteral("providerSwitch"));
    toggle->setAccessibleName(panelText("Enable %1").arg(m_state->routeTitle(route)));
    // Set before the signal is connected, so that showing the stored value does not write it back
    // to the settings.
    toggle->setChecked(settings.isEnabled(route.source()));
    // The route is captured by value because this handler outlives the call. The store's observer
    // answers with a queued rebuild, which leaves the switch alive until its signal has been
    // delivered.
    connect(toggle, &SettingsSwitch::toggled, this, [this, route](bool on) {
        m_state->settings().setEnabled(on, route.source());
    });
    line->addWidget(toggle);
    return header;
}

// Replaces the whole page with one made from the present selection. It runs in three steps that
// must keep their order: note where the keyboard is on the old page, build the new page, then swap
// them and give the focus back.
void AIProvidersPanel::rebuildPage()
{
    // A page rebuilt while the models filter is being typed in (each keystroke, a status that
    // changed) goes on taking the typing where the cursor was, also once the field is empty.
    std::optional<int> filterCursor;
    bool tabsFocused = false;
    // A model ticked from the keyboard rebuilds the page: the keyboard stays on that model.
    std::optional<QString> focusedModel;
    // Has to be read before the old page is deleted below. The old widgets are found by type and
    // object name, so renaming "modelsFilter" or "providerTabs" would lose the focus on the next
    // rebuild.
    if (m_page) {
        if (auto* old = m_page->findChild<QLineEdit*>(QStringLiteral("modelsFilter")); old && old->hasFocus())
            filterCursor = old->cursorPosition();
        if (auto* old = m_page->findChild<AIModelChecklist*>())
            focusedModel = old->focusedID();
        // The tab picker the keyboard is on stays the keyboard's when the page is made again.
        if (auto* old = m_page->findChild<QTabBar*>(QStringLiteral("providerTabs")); old && old->hasFocus())
            tabsFocused = true;
    }
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("providerPage"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const std::optional<AIProviderRoute> route = m_state->selection;
    std::optional<AIConnection> connection;
    // If the selected connection no longer exists this stays empty. Neither branch below then
    // applies, and the page is left blank instead of reading a missing connection.
    if (route && route->kind == AIProviderRoute::Case::api)
        connection = m_state->settings().connection(route->connection);
    if (!route) {
        // An empty page: the sparkles symbol over its title.
        auto* empty = new QWidget;
        empty->setObjectName(QStringLiteral("aiProvidersNoSelection"));
        auto* stack = new QVBoxLayout(empty);
        stack->setSpacing(8);
        stack->addStretch(1);
        auto* symbol = new QLabel;
        symbol->setObjectName(QStringLiteral("aiProvidersNoSelectionSymbol"));
        auto* title = secondary(panelText("Select a provider"));
        symbol->setPixmap(kit::symbolIcon(QStringLiteral("sparkles"), title->palette().color(QPalette::PlaceholderText), 32).pixmap(32, 32));
        symbol->setAlignment(Qt::AlignCenter);
        title->setAlignment(Qt::AlignCenter);
        stack->addWidget(symbol);
        stack->addWidget(title);
        stack->addStretch(1);
        column->addWidget(empty, 1);
    } else if (route->kind != AIProviderRoute::Case::api || connection) {
        column->addWidget(pageHeader(*route));
        const auto tabs = aiProviderTabs(*route);
        // A route with a single tab gets no picker, as there would be nothing to choose.
        if (tabs.size() >= 2) {
            auto* picker = new QTabBar;
            picker->setObjectName(QStringLiteral("providerTabs"));
            picker->setAccessibleName(panelText("Page"));
            picker->setDocumentMode(true);
            for (AIProviderTab tab : tabs)
                picker->addTab(aiProviderTabTitle(tab));
            const AIProviderTab shown = m_state->effectiveTab(*route);
            // The position of the shown tab in the list: the second of three gives 1. It is set
            // before the connection below is made, so showing a tab is not recorded in m_state as
            // a choice.
            picker->setCurrentIndex(int(std::find(tabs.begin(), tabs.end(), shown) - tabs.begin()));
            // A click or the keyboard's arrows on the focused picker choose a tab.
            connect(picker, &QTabBar::currentChanged, this, [this, tabs](int index) {
                // QTabBar reports -1 when no tab is current, so the index is checked before it is
                // used. A tab equal to the stored one changes nothing and asks for no rebuild.
                if (index >= 0 && std::size_t(index) < tabs.size() && m_state->tab != tabs[std::size_t(index)]) {
                    m_state->tab = tabs[std::size_t(index)];
                    scheduleRebuild();
                }
            });
            auto* centre = new QHBoxLayout;
            centre->setContentsMargins(0, 12, 0, 0);
            centre->addStretch(1);
            centre->addWidget(picker);
            centre->addStretch(1);
            column->addLayout(centre);
        }
        auto* form = new SettingsForm(m_context.navigation, SettingsTab::ai, m_environment.scheduler);
        form->setObjectName(QStringLiteral("providerForm"));
        const AIProviderTab tab = m_state->effectiveTab(*route);
        switch (route->kind) {
        case AIProviderRoute::Case::installed: buildAgentPage(*form, route->agent, tab); break;
        case AIProviderRoute::Case::api: buildConnectionPage(*form, *connection, tab); break;
        case AIProviderRoute::Case::appleIntelligence: buildAppleIntelligencePage(*form); break;
        }
        // Takes up the spare height, so that the sections stay at the top of a short page.
        form->addStretch();
        column->addWidget(form, 1);
    }
    // takeWidget hands the old page back to the caller, which then has to delete it. The first
    // time there is none, and deleting null does nothing. Deletion is immediate, so no handler of
    // that page may still be running.
    delete m_detail->takeWidget();
    m_detail->setWidget(page);
    m_page = page;
    // Focus is given after setWidget, once the new page is part of the window. A page that no
    // longer has a picker, a list or a filter simply leaves the focus where it is.
    if (tabsFocused)
        if (auto* tabs = page->findChild<QTabBar*>(QStringLiteral("providerTabs")))
            tabs->setFocus();
    if (focusedModel)
        if (auto* checklist = page->findChild<AIModelChecklist*>())
            checklist->focusRow(*focusedModel);
    if (filterCursor)
        if (auto* filter = page->findChild<QLineEdit*>(QStringLiteral("modelsFilter"))) {
            filter->setFocus();
            // The new text may be shorter than the old one: a cursor at 5 in a text of 3
            // characters goes to 3.
            filter->setCursorPosition(std::min(*filterCursor, int(filter->text().size())));
        }
}

// The notice shared by the pages of providers that are switched off. An agent's page passes its
// description as the footer, because its own sections are left out; the other pages pass nothing.
void AIProvidersPanel::addTurnedOffSection(SettingsForm& form, const std::optional<QString>& footer)
{
    SettingsFormSection* section = form.addSection(std::optional<SettingsAnchor>());
    section->setObjectName(QStringLiteral("turnedOff"));
    SettingsRow::Options row;
    // The pause symbol is drawn, not a text character: the font may lack it, and a screen
    // reader would read it out before the words.
    const int side = QFontMetrics(QApplication::font()).height();
    auto* symbol = new SettingsSymbolMark(QStringLiteral("pause.circle"), side,
                                          [](const QWidget& w) { return w.palette().color(QPalette::WindowText); });
    symbol->setObjectName(QStringLiteral("turnedOffSymbol"));
    row.icon = symbol;
    row.alignment = Qt::AlignTop;
    row.title = panelText("Turned off");
    row.subtitle = panelText("Kestrova leaves it alone, and its models stay out of every model picker.");
    section->addRow(new SettingsRow(form, std::move(row)));
    if (footer)
        section->setFooter(*footer);
}

// The order of the tests decides what a turned-off agent still offers. Advanced comes first and is
// shown either way, so its launch fields can be changed while it is off. On the other tabs the
// notice stands alone.
void AIProvidersPanel::buildAgentPage(SettingsForm& form, InstalledAIKind kind, AIProviderTab tab)
{
    const AIProviderRoute route = AIProviderRoute::installed(kind);
    const bool on = m_state->settings().isEnabled(route.source());
    const QString description = agentDescription(kind);
    if (tab == AIProviderTab::advanced) {
        SettingsFormSection* section = form.addSection(std::optional<SettingsAnchor>());
        // A turned-off agent is not checked, so nothing it found earlier is offered as the start.
        auto detected = [this, kind]() -> std::optional<QString> {
            if (!m_state->settings().isEnabled(AIProviderRoute::installed(kind).source()))
                return std::nullopt;
            return m_state->agentStatus(kind).executable;
        };
        section->addRow(makeAgentLaunchEditor(form, m_environment, m_state->settings(), kind, detected));
        return;
    }
    if (!on) {
        addTurnedOffSection(form, description);
        return;
    }
    if (tab == AIProviderTab::models) {
        addModelsSection(form, route);
        return;
    }
    SettingsFormSection* section = form.addSection(sectionHeader(panelText("Status")));
    section->setFooter(description);
    // Codex speaks through its subscription, this process's own look at it.
    section->addRow(kind == InstalledAIKind::codex ? makeCodexStatusRows(form, m_environment)
                                                   : makeAgentStatusRows(form, m_environment, kind));
}

// Unlike an agent's page, this one does not stop at the turned-off notice: the connection's
// details or its models follow below it, so they can be read while it is switched off.
void AIProvidersPanel::buildConnectionPage(SettingsForm& form, const AIConnection& connection, AIProviderTab tab)
{
    const AIProviderRoute route = AIProviderRoute::api(connection.id);
    if (!m_state->settings().isEnabled(route.source()))
        addTurnedOffSection(form, std::nullopt);
    if (tab == AIProviderTab::models) {
        addModelsSection(form, route);
        return;
    }
    SettingsFormSection* section = form.addSection(sectionHeader(panelText("Connection")));
    section->setObjectName(QStringLiteral("connectionOverview"));
    section->setFooter(panelText("Keys stay in your login keyring, tied to the endpoint they were saved for."));
    // Names the value label and puts it at the end of a titled row. It captures by reference,
    // which holds because it is called only inside this function.
    auto add = [&](const QString& title, QLabel* value, const QString& name) {
        value->setObjectName(name);
        SettingsRow::Options row;
        row.title = title;
        row.trailing = value;
        section->addRow(new SettingsRow(form, std::move(row)));
    };
    add(panelText("Provider"), secondary(aiProviderKindDisplayName(connection.provider)), QStringLiteral("connectionProvider"));
    auto* url = new kit::MiddleCutLabel(connection.baseURL);
    url->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    url->setShortestText(QStringLiteral("ab\u2026yz"));
    // What the cut hides is usually what the user came to copy.
    url->copyFullText(panelText("Copy"));
    url->setForegroundRole(QPalette::PlaceholderText);
    url->setFont(m_environment.kit.font(kit::DesignTokens::monospacedCalloutFont));
    add(panelText("Base URL"), url, QStringLiteral("connectionBaseURL"));
    auto* key = secondary(m_state->apiKeyStateText(connection));
    // The orange is written into the style sheet as a fixed colour, so it does not follow the
    // palette by itself; changeEvent schedules a rebuild for it.
    if (m_state->isAPIKeyMissing(connection))
        key->setStyleSheet(QStringLiteral("color: %1").arg(cautionColor(this).name()));
    add(panelText("API key"), key, QStringLiteral("connectionKeyState"));
    // The row tells that headers are stored and shows none of their values.
    if (m_state->connectionsWithHeaders.contains(connection.id))
        add(panelText("Request headers"), secondary(panelText("Stored in keyring")), QStringLiteral("connectionHeaders"));
    // The flag belongs to the panel and not to one connection, so after a failed keyring access
    // the warning appears on the page of whichever connection is selected.
    if (m_state->keyError) {
        // The warning triangle drawn beside the sentence, both orange: a screen reader meets
        // only the sentence.
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(12, 8, 12, 8);
        auto* warning = new SettingsStatusLine;
        warning->setObjectName(QStringLiteral("connectionKeyringWarning"));
        warning->set(QStringLiteral("exclamationmark.triangle"), cautionColor(this),
                     panelText("The login keyring could not be accessed."));
        line->addWidget(warning, 1);
        section->addRow(row);
    }
}

// There are no tabs here, just a status. Availability is asked at each rebuild and the page copes
// with both answers: the server may stop while its page is selected, and then the subtitle changes
// and "Ready" is left out.
void AIProvidersPanel::buildAppleIntelligencePage(SettingsForm& form)
{
    if (!m_state->settings().isEnabled(AIModelSource{}))
        addTurnedOffSection(form, std::nullopt);
    SettingsFormSection* section = form.addSection(sectionHeader(panelText("Status")));
    section->setFooter(panelText("Choose the default model on the AI pane."));
    SettingsRow::Options row;
    row.title = panelText("Local Model");
    // The page is listed only while a model server on this computer answers.
    row.subtitle = m_state->settings().isAppleIntelligenceAvailable()
                       ? panelText("A model server on this computer answers. Nothing you send leaves it.")
                       : panelText("No local model server is running on this computer.");
    if (m_state->settings().isAppleIntelligenceAvailable()) {
        QLabel* ready = secondary(panelText("Ready"));
        ready->setObjectName(QStringLiteral("localModelReady"));
        row.trailing = ready;
    }
    section->addRow(new SettingsRow(form, std::move(row)));
}

// Lists the models with their ticks, in up to three parts: a summary with two buttons, a filter
// and the checklist. A provider without models yet gets one sentence instead and no controls.
void AIProvidersPanel::addModelsSection(SettingsForm& form, const AIProviderRoute& route)
{
    const std::vector<ProviderModel> models = m_state->routeModels(route);
    SettingsFormSection* section = form.addSection(std::optional<SettingsAnchor>());
    section->setObjectName(QStringLiteral("providerModels"));
    if (models.empty()) {
        auto* empty = secondary(panelText("Models are listed here once %1 is ready.").arg(m_state->routeTitle(route)));
        empty->setObjectName(QStringLiteral("providerModelsEmpty"));
        empty->setContentsMargins(12, 10, 12, 10);
        section->addRow(empty);
        return;
    }
    section->setFooter(panelText("Ticked models appear in the model picker. The default model always does; choose it on the AI pane."));
    const AIModelSource source = route.source();
    // Counted over all the provider's models, not those passing the filter, so the summary does
    // not change while the user types.
    const int ticked = m_state->tickedCount(route, models);
    auto* buttons = new QWidget;
    auto* line = new QHBoxLayout(buttons);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto* showAll = new QPushButton(panelText("Show All"));
    showAll->setObjectName(QStringLiteral("showAllModels"));
    // Disabled when nothing is hidden: with 12 of 12 ticked there is nothing left to show, with 11
    // it can be pressed.
    showAll->setEnabled(ticked != int(models.size()));
    auto* hideAll = new QPushButton(panelText("Hide All"));
    hideAll->setObjectName(QStringLiteral("hideAllModels"));
    connect(showAll, &QPushButton::clicked, this, [this, source] { m_state->settings().showAllModels(source); });
    connect(hideAll, &QPushButton::clicked, this, [this, source] { m_state->settings().hideAllModels(source); });
    line->addWidget(showAll);
    line->addWidget(hideAll);
    SettingsRow::Options summary;
    // Each arg() fills the lowest placeholder left, so the ticked count goes first: 3 ticked out
    // of 12 reads "3 of 12 models in the model picker".
    summary.title = panelText("%1 of %2 models in the model picker").arg(ticked).arg(models.size());
    summary.trailing = buttons;
    auto* summaryRow = new SettingsRow(form, std::move(summary));
    summaryRow->setObjectName(QStringLiteral("modelsSummary"));
    section->addRow(summaryRow);
    // Eight models still fit without a filter; the field appears from the ninth.
    if (models.size() >= 9) {
        // The settings lists' own filter field: the magnifying glass, the clear mark.
        auto* filterField = new SettingsFilterField(panelText("Filter models"));
        filterField->setObjectName(QStringLiteral("modelsFilterField"));
        QLineEdit* filter = filterField->field();
        filter->setObjectName(QStringLiteral("modelsFilter"));
        // Every rebuild makes a new field, so the query is put back from m_state. That happens
        // before the connection below, and so does not count as typing.
        filter->setText(m_state->modelQuery);
        connect(filterField, &SettingsFilterField::queryChanged, this, [this](const QString& text) {
            // A signal carrying the text already stored is ignored, so it cannot start a rebuild
            // that changes nothing.
            if (text == m_state->modelQuery)
                return;
            m_state->modelQuery = text;
            // Queued because the field sending this signal is deleted with the old page.
            // rebuildPage then puts the cursor into the new field, and typing goes on.
            scheduleRebuild();
        });
        auto* holder = new QWidget;
        auto* holderLine = new QHBoxLayout(holder);
        holderLine->setContentsMargins(12, 6, 12, 6);
        holderLine->addWidget(filterField);
        section->addRow(holder);
    }
    const std::vector<ProviderModel> shown = m_state->filteredModels(models);
    if (shown.empty()) {
        auto* none = secondary(panelText("No model matches \u201c%1\u201d.").arg(m_state->modelQuery));
        none->setObjectName(QStringLiteral("modelsNoMatch"));
        none->setContentsMargins(12, 10, 12, 10);
        section->addRow(none);
        return;
    }
    // The ids of the whole list, taken from models and not from shown. A tick made while a filter
    // is on thus still hands setModelShown the models the filter leaves out.
    QStringList all;
    for (const ProviderModel& model : models)
        all << model.id;
    auto* checklist = new AIModelChecklist;
    checklist->setContentsMargins(12, 0, 12, 0);
    // The handler keeps copies of source and all, as it runs long after this function has
    // returned. Its change comes back through the settings observer, and rebuildPage keeps the
    // keyboard on the ticked row.
    checklist->update(m_state->checklistItems(route, shown), [this, source, all](const QString& id, bool on) {
        m_state->settings().setModelShown(id, on, source, all);
    });
    section->addRow(checklist);
}

// Opens the editor on an empty connection of this kind; true marks the save as a new one, which
// chooses the wording of a failure. The done function carries the outcome back to the editor:
// nullopt for success, otherwise a message.
void AIProvidersPanel::addConnection(AIProviderKind kind)
{
    const AIConnectionEditorTarget target = AIConnectionEditorTarget::adding(kind);
    editAIConnection(this, m_environment, target,
                     [this](const AIConnection& connection, const QString& key, const std::map<QString, QString>& headers,
                            std::function<void(std::optional<QString>)> done) {
                         saveConnection(connection, key, headers, true, std::move(done));
                     });
}

// Opens the editor in two stages: the stored headers and key are fetched in the background, then
// the function open shows the editor with them. Nothing is shown if the headers cannot be read.
void AIProvidersPanel::editConnection(const AIConnection& connection)
{
    KeychainSecretStore* headers = m_environment.aiRequestHeaders;
    const auto stored = m_state->keyStatuses.find(connection.id);
    // Relies on the last statuses read. A connection without an entry counts as having no key, and
    // then its key is not looked up at all.
    const bool hasStoredKey = stored != m_state->keyStatuses.end() && stored->second;
    // Holds the connection by value, since the reference passed in may no longer be valid when the
    // read has ended.
    auto open = [this, connection, hasStoredKey](std::map<QString, QString> values,
                                                  std::expected<std::optional<QString>, QString> key) {
        const AIConnectionEditorTarget target{connection, hasStoredKey, std::move(values), false};
        editAIConnection(this, m_environment, target,
                         [this](const AIConnection& edited, const QString& typedKey, const std::map<QString, QString>& headerValues,
                                std::function<void(std::optional<QString>)> done) {
                             saveConnection(edited, typedKey, headerValues, false, std::move(done));
                         },
                         key);
    };
    if (!headers) {
        m_state->keyError = true;
        scheduleRebuild();
        return;
    }
    // The headers and the stored key are read off the main thread; the editor opens once they are in.
    KeychainSecretStore* keys = m_environment.aiApiKeys;
    // Carries both results from the job to the main thread in one value, each with its own success
    // or failure.
    struct Read {
        KeychainSecretStore::Result<std::map<QString, QString>> headers;
        std::expected<std::optional<QString>, QString> key;
    };
    runOffMain(
        this,
        [headers = *headers, keys = keys ? std::optional<KeychainSecretStore>(*keys) : std::nullopt, id = connection.id, hasStoredKey] {
            // The key starts as a success that holds nothing, meaning that no key is stored. It
            // turns into an error only if one was expected and could not be read.
            Read read{headers.readDictionary(id), std::optional<QString>()};
            if (hasStoredKey) {
                // A key was reported as stored but there is no store to read it from; that is
                // passed on as a failure, not as a missing key.
                if (!keys)
                    read.key = std::unexpected(QString());
                else if (auto savedKey = keys->read(id))
                    read.key = *savedKey;
                else
                    read.key = std::unexpected(QString());
            }
            return read;
        },
        [this, open](Read read) {
            // The two failures are treated differently. Without the headers the editor stays
            // closed and the warning is raised; a failed key read still opens it, and the error
            // goes along for the editor to deal with.
            if (!read.headers) {
                m_state->keyError = true;
                scheduleRebuild();
                return;
            }
            open(*read.headers, read.key);
        });
}

// Checks the input, writes to the keyring on another thread and finishes in the settings. On each
// path written here done is called once, with a message or with nullopt, and that answer is how
// the editor learns the outcome.
void AIProvidersPanel::saveConnection(const AIConnection& connection, const QString& key,
                                      const std::map<QString, QString>& headers, bool isNew,
                                      std::function<void(std::optional<QString>)> done)
{
    // Decides without touching the keyring: the result is either a message that refuses the input
    // or the plan to carry out. A refusal returns before a turn is taken, so it leaves nothing to
    // release.
    auto decision = m_state->planSave(connection, key, headers);
    if (auto* message = std::get_if<QString>(&decision)) {
        done(*message);
        return;
    }
    const AIConnectionSavePlan plan = std::get<AIConnectionSavePlan>(decision);
    KeychainSecretStore* keys = m_environment.aiApiKeys;
    KeychainSecretStore* headerStore = m_environment.aiRequestHeaders;
    if (!keys || !headerStore) {
        m_state->keyError = true;
        done(AIProvidersState::saveFailureMessage(isNew, SecretStoreError::unavailable()));
        return;
    }
    // The first save on a new home makes the keyring ask the user to create a keyring: the
    // save waits for that answer, on a thread of its own, for as long as the user takes.
    inAccountTurn(connection.id, [this, plan, keys, headerStore, connection, isNew, done] {
        runOnOwnThread(
            this,
            [plan, keys = *keys, headerStore = *headerStore, id = connection.id, ended = m_keyringWaitEnded]() mutable {
                // Must stay alive until the keyring call has returned, so it is a named local and
                // not a temporary, which would end on its own line.
                SecretStoreUserWait wait(ended);
                return AIProvidersState::runSaveInKeyring(plan, id, keys, headerStore);
            },
            [this, connection, isNew, done](std::expected<void, SecretStoreError> written) {
                // Ends the turn on every way out of this callback, after done has been called. If
                // it were missed, later saves and removals of the same connection would stay
                // queued and not start.
                const auto next = qScopeGuard([this, id = connection.id] { accountTurnEnded(id); });
                if (!written) {
                    m_state->keyError = true;
                    scheduleRebuild();
                    done(AIProvidersState::saveFailureMessage(isNew, written.error()));
                    return;
                }
                // Reached only when the keyring write has succeeded, so a failed write leaves the
                // connection in the settings as it was. The default model is reconciled after
                // this, since that works on the settings this step completes.
                m_state->finishSave(connection);
                reloadKeyStatuses();
                reconcileDefaultModel(m_environment.chatGPT, m_environment.installedAI, m_state->settings());
                // Rebuilt directly, so the panel already shows the saved connection when done
                // reports success to the editor.
                rebuildSidebar();
                rebuildPage();
                done(std::nullopt);
            });
    });
}

// Asks before anything is deleted. When confirm is set, it answers in place of the message box,
// which lets a caller decide without a dialog.
void AIProvidersPanel::confirmRemoval(const AIConnection& connection)
{
    const QString title = AIProvidersState::removalTitle(connection);
    const QString message = panelText("Its saved API key will also be deleted from the keyring.");
    bool remove = false;
    if (confirm) {
        remove = confirm(title, message);
    } else {
        QMessageBox box(QMessageBox::Warning, title, title, QMessageBox::NoButton, this);
        box.setObjectName(QStringLiteral("removeAIConnectionDialog"));
        box.setInformativeText(message);
        QPushButton* yes = box.addButton(panelText("Remove Connection"), QMessageBox::DestructiveRole);
        box.addButton(QMessageBox::Cancel);
        box.exec();
        // Only the destructive button counts as a yes; Cancel, Escape and closing the box all
        // leave remove false.
        remove = box.clickedButton() == yes;
    }
    if (remove)
        removeConnection(connection);
}

// Deletes from the keyring first and from the settings after that. If the keyring refuses, the
// connection stays listed with the warning, and the removal can be tried again.
void AIProvidersPanel::removeConnection(const AIConnection& connection)
{
    KeychainSecretStore* keys = m_environment.aiApiKeys;
    KeychainSecretStore* headers = m_environment.aiRequestHeaders;
    if (!keys || !headers) {
        m_state->keyError = true;
        scheduleRebuild();
        return;
    }
    // Takes its turn behind a save of the same connection that is still running; otherwise that
    // save could write the key back after it was deleted.
    inAccountTurn(connection.id, [this, keys, headers, id = connection.id] {
        runOffMain(
            this, [keys = *keys, headers = *headers, id]() mutable { return AIProvidersState::removeFromKeyring(id, keys, headers); },
            [this, id](bool removed) {
                // As in saveConnection, the guard releases the turn whether the removal worked or
                // failed.
                const auto next = qScopeGuard([this, id] { accountTurnEnded(id); });
                if (!removed) {
                    m_state->keyError = true;
                    scheduleRebuild();
                    return;
                }
                m_state->finishRemoval(id);
                reloadKeyStatuses();
                scheduleRebuild();
            });
    });
}

// Runs the jobs of one connection one after another, while different connections do not wait for
// each other. The front of the queue is the job under way. Each started job must lead to exactly
// one accountTurnEnded, or the queue stands still.
void AIProvidersPanel::inAccountTurn(const QUuid& account, std::function<void()> start)
{
    std::deque<std::function<void()>>& turns = m_accountTurns[account];
    turns.push_back(std::move(start));
    // A size of 1 means that nothing was running, so the job starts now. A removal added during a
    // save makes it 2 and waits until the save's turn ends.
    if (turns.size() == 1) {
        // A copy is called, not the queue's own entry: if the job ended its turn before returning,
        // the entry would be destroyed while still running.
        auto first = turns.front();
        first();
    }
}

// Takes the finished job off the queue and starts the next one, if there is one. It is called on
// the main thread from the callbacks of saves and removals.
void AIProvidersPanel::accountTurnEnded(const QUuid& account)
{
    const auto found = m_accountTurns.find(account);
    if (found == m_accountTurns.end())
        return;
    found->second.pop_front();
    if (found->second.empty()) {
        // Dropping the empty queue keeps the map down to connections with work under way; the next
        // job for this id makes a new one.
        m_accountTurns.erase(found);
        return;
    }
    auto next = found->second.front();
    next();
}

// Shows the editor as a modal dialog and returns once it has been closed; results reach the caller
// through save. A new connection leaves storedKey out, while an edit passes the outcome of reading
// the key, even if that failed.
void editAIConnection(QWidget* parent, SettingsEnvironment& environment, const AIConnectionEditorTarget& target,
                      AIConnectionSave save, std::optional<std::expected<std::optional<QString>, QString>> storedKey)
{
    AIConnectionEditor editor(environment, target, std::move(save), std::move(storedKey), parent);
    // Taller than a 1080-pixel screen leaves at a scale factor of 2; its fields scroll.
    kit::fitWindowToScreen(editor, parent ? parent->screen() : nullptr);
    editor.exec();
}

} // namespace kv
