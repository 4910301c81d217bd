/*
 * Builds the settings section that lists coding agents, with a switch, status rows and a launch
 * editor for each one. Status flows one way: the manager or the Codex view changes, a signal or
 * settings observer fires, and AgentStatusRows throws its rows away and builds them again from the
 * current state. Edits flow the other way: AgentLaunchEditor saves the command path at once and
 * the variables through a keyring job off the main thread, then notifies the main application. The
 * widgets keep references to the form, the environment and the settings store, so those three must
 * outlive them. The factory functions at the end hand the same two widgets to other panes.
 */
#include "settings_window/panes/installed_agents_section.h"

#include "ai/agents/installed_ai.h"
#include "ai/agents/installed_ai_manager.h"
#include "ai/codex/chatgpt_subscription_manager.h"
#include "ai/providers/ai_settings_store.h"
#include "ai/transcript/ui/chat_reply_segments.h"
#include "ai/usage/plan_usage_gauge.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/form_fields.h"
#include "palette/kit/ui/middle_cut_label.h"
#include "platform/async.h"
#include "settings_window/panes/ai_providers_state.h"
#include "settings/app_settings.h"
#include "settings_window/panes/settings_panes.h"

#include <QCoreApplication>
#include <algorithm>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace kv {

namespace {

// Looks the text up in the "AISettings" context and falls back to the English when there is no
// translation. Callers fill in %1 afterwards, so the lookup key has to be the text with its
// placeholder still in it.
QString agentText(const char* english)
{
    return QCoreApplication::translate("AISettings", english);
}

// The order here is the order of the blocks in the section, and a kind that is not listed gets no
// block.
constexpr InstalledAIKind shownAgents[] = {InstalledAIKind::codex, InstalledAIKind::claude, InstalledAIKind::grok,
                                           InstalledAIKind::openCode, InstalledAIKind::cursor};

// With the home folder /home/u, "/home/u/bin/tool" becomes "~/bin/tool", while "/home/user2/tool"
// stays whole because the match needs the slash after the home folder. An empty home is ruled out
// first: otherwise the prefix would be just "/" and every absolute path would gain a "~".
QString homeAbbreviated(const QString& path)
{
    const QString home = QDir::homePath();
    if (!home.isEmpty() && (path == home || path.startsWith(home + QLatin1Char('/'))))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

// Checks here and asks the main application to check too; with no link only this one runs.
void recheckAgent(SettingsEnvironment& environment, InstalledAIKind kind)
{
    if (environment.installedAI)
        environment.installedAI->refresh(kind);
    // The kind travels as its raw string under the key "_0", the same shape noticeLaunchChanged
    // uses.
    QJsonObject payload;
    payload.insert(QStringLiteral("_0"), installedAIKindRawValue(kind));
    settingsNotify(environment, SettingsAction::make(SettingsActionKind::refreshInstalledAI, payload));
}

// The layout reparents the buttons to the pair, so deleting the pair deletes them too. The pair
// itself has no parent until it is put in a row.
QWidget* buttonPair(QPushButton* first, QPushButton* second)
{
    auto* pair = new QWidget;
    auto* layout = new QHBoxLayout(pair);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(first);
    // A null second button is allowed and leaves a pair of one.
    if (second)
        layout->addWidget(second);
    return pair;
}

// The status rows of one agent, rebuilt whenever its status changes.
class AgentStatusRows : public QWidget {
public:
    // Follows the shared manager. m_codex stays empty here, and that is what makes rebuild() read
    // the manager's status for m_kind. The signal does not say which agent changed, so a change in
    // one agent rebuilds the rows of the others as well.
    AgentStatusRows(SettingsForm& form, SettingsEnvironment& environment, InstalledAIKind kind)
        : m_form(form), m_environment(environment), m_kind(kind)
    {
        setObjectName(QStringLiteral("agentStatus-") + installedAIKindRawValue(kind));
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(0);
        // Without a manager there is nothing to listen to, and rebuild() shows "Not available"
        // instead.
        if (environment.installedAI)
            QObject::connect(environment.installedAI, &InstalledAIManager::statusesChanged, this, [this] { rebuild(); });
        followAISwitches();
        rebuild();
    }

    // Codex: what this process's ChatGPT subscription says, rebuilt as it changes.
    AgentStatusRows(SettingsForm& form, SettingsEnvironment& environment, std::function<CodexSubscriptionView()> codex)
        : m_form(form), m_environment(environment), m_kind(InstalledAIKind::codex), m_codex(std::move(codex))
    {
        setObjectName(QStringLiteral("agentStatus-codex"));
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(0);
        if (environment.chatGPT)
            QObject::connect(environment.chatGPT, &ChatGPTSubscriptionManager::changed, this, [this] { rebuild(); });
        // "Resets in …" keeps counting down while shown.
        auto* tick = new QTimer(this);
        QObject::connect(tick, &QTimer::timeout, this, [this] { showResets(); });
        // Every 30 seconds only the countdown texts are rewritten. A full rebuild on each tick
        // would also replace the account row and hide an address the user had just revealed.
        tick->start(30000);
        followAISwitches();
        rebuild();
    }

    // Starts from an empty layout each time, so no row has to know how to update itself. What must
    // survive a rebuild lives in members such as m_notice, not in the widgets.
    void rebuild()
    {
        // takeAt() gives up the layout item but does not delete the widget it holds, so both are
        // deleted here. The loop ends when the layout is empty and takeAt() returns null.
        while (QLayoutItem* item = m_layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        // The rows these entries point to are gone. Without the clear the list would grow by the
        // number of usage windows at each rebuild.
        m_resets.clear();
        if (m_codex) {
            rebuildCodex();
            return;
        }
        if (!m_environment.installedAI) {
            add(agentText("Not available"), agentText("Coding agents are not checked in this window."), nullptr);
            return;
        }
        const InstalledAIStatus status = m_environment.installedAI->status(m_kind);
        const QString title = installedAIKindName(m_kind);
        const QString command = installedAICommandName(m_kind);
        using Case = InstalledAIStatus::Phase::Case;
        switch (status.phase.kind) {
        // Idle means no check has begun. If checks can run, one is expected and the row shows the
        // spinner; if they cannot, a spinner would turn forever. A status already obtained is
        // still shown after AI is turned off, since only this case asks checksRun().
        case Case::idle:
            if (!checksRun()) {
                addNotChecked(title);
                break;
            }
            addChecking(title);
            break;
        case Case::checking: addChecking(title); break;
        case Case::ready: {
            addReady(qsizetype(status.models.size()));
            if (status.account) {
                // An account may come without a plan that has a title. The value then stays null,
                // and the account row is added with no value on its right.
                const std::optional<QString> plan = InstalledAIAccount::planTitle(status.account->plan);
                QLabel* value = nullptr;
                if (plan) {
                    value = new QLabel(title + QLatin1Char(' ') + *plan);
                    value->setForegroundRole(QPalette::PlaceholderText);
                }
                addAccount(status.account->email, value);
            }
            break;
        }
        case Case::signInRequired: addSignInRequired(); break;
        case Case::notInstalled: {
            auto* install = new QPushButton(agentText("Install\u2026"));
            QObject::connect(install, &QPushButton::clicked, this, [this, kind = m_kind] { openInstallGuide(kind); });
            auto* again = new QPushButton(agentText("Check Again"));
            connectRecheck(again);
            add(agentText("Not installed"), agentText("Kestrova could not find the %1 command.").arg(command),
                buttonPair(install, again));
            break;
        }
        case Case::failed: addFailed(status.phase.message); break;
        }
        // Shown in whatever phase the agent is, as long as a path is known, so the user can see
        // which command it was that wants a sign-in or failed its check.
        if (status.executable)
            addCommand(*status.executable);
        // Comes last so that the notice about copying sits below the rows it refers to.
        addNotice();
    }

private:
    // The rows both kinds of agent share: ready with its models, sign-in wanted, a failed check.
    void addReady(qsizetype models)
    {
        // The count picks the wording: 1 gives "1 model available", while 0 and 2 give "0 models
        // available" and "2 models available".
        auto* refresh = new QPushButton(agentText("Refresh"));
        connectRecheck(refresh);
        add(agentText("Ready"), models == 1 ? agentText("1 model available") : agentText("%1 models available").arg(models), refresh);
    }
    void addSignInRequired()
    {
        // A kind without a sign-in command of its own falls back to its command name followed by "
        // login". The same string is shown in the row and copied by the button, so the two cannot
        // differ.
        const QString signIn = installedAISignInCommand(m_kind).value_or(installedAICommandName(m_kind) + QStringLiteral(" login"));
        auto* copy = new QPushButton(agentText("Copy Sign-In Command"));
        QObject::connect(copy, &QPushButton::clicked, this, [this, signIn] { copySignIn(signIn); });
        auto* again = new QPushButton(agentText("Check Again"));
        connectRecheck(again);
        add(agentText("Sign in required"), agentText("Run %1 in a terminal, then check again.").arg(signIn), buttonPair(copy, again));
    }
    // The message becomes the row's detail line as it stands. The row is built here rather than
    // through add() because it also needs an icon and a tinted title.
    void addFailed(const QString& message)
    {
        auto* again = new QPushButton(agentText("Try Again"));
        connectRecheck(again);
        // The title after the kit's warning triangle, both in the system orange of the
        // appearance shown (the symbol at each paint, the title again after a switch).
        const auto orange = [](const QWidget& widget) {
            // Takes the widget as an argument, so the symbol can ask for its own appearance at
            // each paint and the title can be coloured from its row.
            return kit::DesignTokens::systemOrange().resolve(settingsIsDark(&widget) ? kit::Appearance::dark : kit::Appearance::light);
        };
        auto* symbol = new SettingsSymbolMark(QStringLiteral("exclamationmark.triangle"), 14, orange);
        symbol->setObjectName(QStringLiteral("agentCheckFailedSymbol"));
        SettingsRow::Options options;
        options.title = agentText("Check failed");
        options.subtitle = message;
        options.icon = symbol;
        options.trailing = again;
        auto* row = new SettingsRow(m_form, std::move(options));
        m_layout->addWidget(row);
        QLabel* title = row->titleLabel();
        // The row's palette is the new one when it hears of a change; its labels take theirs after.
        const auto tint = [row, title, orange] { title->setStyleSheet(QStringLiteral("color: %1").arg(orange(*row).name())); };
        // Colours the title once now; the handler registered next takes over when the palette
        // changes.
        tint();
        onPaletteChange(row, tint);
    }

    // The guide opens in the browser; where none takes it the user is told why, with the address
    // to open elsewhere, rather than the button doing nothing.
    void openInstallGuide(InstalledAIKind kind) { openWebLinkFromSettings(installedAIInstallGuideURL(kind), this); }

    // The Codex counterpart of the switch in rebuild(). The view is fetched once at the top, so
    // the rows of one rebuild all describe the same moment.
    void rebuildCodex()
    {
        const CodexSubscriptionView codex = m_codex();
        const QString command = installedAICommandName(m_kind);
        using Phase = CodexSubscriptionView::Phase;
        switch (codex.phase) {
        case Phase::unavailable: {
            auto* install = new QPushButton(agentText("Install Codex CLI\u2026"));
            QObject::connect(install, &QPushButton::clicked, this, [this] { openInstallGuide(InstalledAIKind::codex); });
            auto* again = new QPushButton(agentText("Check Again"));
            connectRecheck(again);
            // The explanation comes from the view here, not from a fixed text about a missing
            // command as for the other agents.
            add(agentText("Not installed"), codex.message, buttonPair(install, again));
            break;
        }
        case Phase::failed: addFailed(codex.message); break;
        case Phase::idle:
            if (!checksRun()) {
                addNotChecked(installedAIKindName(m_kind));
                break;
            }
            addChecking(installedAIKindName(m_kind));
            break;
        case Phase::starting: addChecking(installedAIKindName(m_kind)); break;
        case Phase::signedOut: addSignInRequired(); break;
        case Phase::connected: {
            addReady(qsizetype(codex.models));
            // Being signed in and having an address are separate facts: an account without an
            // email still gets its row, with the plan alone. A missing plan is passed to
            // planText() as an empty string, so the label is made either way.
            if (codex.hasAccount) {
                auto* plan = new QLabel(CodexSubscriptionView::planText(codex.plan.value_or(QString())));
                plan->setObjectName(QStringLiteral("agentPlan"));
                plan->setForegroundRole(QPalette::PlaceholderText);
                addAccount(codex.email, plan);
            }
            for (const PlanUsage::Window& window : codex.usage)
                addUsage(window);
            // Unlike the manager's agents, Codex shows its command only while connected.
            if (codex.executable)
                addCommand(*codex.executable);
            break;
        }
        }
        addNotice();
    }

    // With AI and quick actions both off no agent's command is run, so a check that has not
    // begun never will: the row says why instead of spinning on.
    bool checksRun() const
    {
        const AppSettings& app = m_environment.settings;
        return app.aiEnabled.value() || app.quickActionsEnabled.value();
    }
    // AI turned on while the row waits: the check that was never begun starts now.
    void followAISwitches()
    {
        // The recheck comes before the rebuild so that the new rows show whatever state the check
        // has moved to. Checking checkNotBegun() first keeps a second switch from restarting a
        // check that is running or has finished: with quick actions already on, turning AI on just
        // redraws.
        const auto switched = [this](const bool&) {
            if (checksRun() && checkNotBegun())
                recheckAgent(m_environment, m_kind);
            rebuild();
        };
        // Both handlers use this object, so the subscriptions are kept as members beside the state
        // they touch.
        m_aiSwitch = m_environment.settings.aiEnabled.observe(switched);
        m_quickActionsSwitch = m_environment.settings.quickActionsEnabled.observe(switched);
    }
    // Asks the same source rebuild() reads, the Codex view if there is one and the manager
    // otherwise. With neither the answer is false, because there is nothing that could begin a
    // check.
    bool checkNotBegun() const
    {
        if (m_codex)
            return m_codex().phase == CodexSubscriptionView::Phase::idle;
        return m_environment.installedAI && m_environment.installedAI->status(m_kind).phase.kind == InstalledAIStatus::Phase::Case::idle;
    }
    void addNotChecked(const QString& title)
    {
        add(agentText("Not checked"), agentText("AI is turned off, so Kestrova doesn't look for %1. Turn on AI in Settings → AI to check it.").arg(title),
            nullptr);
    }

    void addChecking(const QString& title)
    {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(12, 10, 12, 10);
        line->setSpacing(8);
        // The small circular indicator of work going on, in the secondary colour.
        auto* spinner = new ChatSpinner(16);
        spinner->setObjectName(QStringLiteral("agentCheckingSpinner"));
        // The colour is read once, when the row is built, and is not followed afterwards; the
        // label beside it uses a palette role instead.
        spinner->setColor(palette().color(QPalette::PlaceholderText));
        auto* text = new QLabel(agentText("Checking %1\u2026").arg(title));
        text->setObjectName(QStringLiteral("agentChecking"));
        text->setForegroundRole(QPalette::PlaceholderText);
        line->addWidget(spinner);
        line->addWidget(text);
        line->addStretch(1);
        m_layout->addWidget(row);
    }

    // The bar shows what is left, not what is used: 37.4 percent used leaves 62.6, which rounds to
    // 63. A window reported at 120 percent would leave -20 and is held at 0.
    void addUsage(const PlanUsage::Window& window)
    {
        auto* value = new QWidget;
        auto* line = new QHBoxLayout(value);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("agentUsageBar"));
        bar->setRange(0, 100);
        bar->setTextVisible(false);
        bar->setFixedWidth(110);
        const double left = 100.0 - window.usedPercent;
        // The finite test has to come before the conversion: clamping does not remove a NaN, and
        // turning one into an int is undefined. Such a value gives an empty bar.
        bar->setValue(std::isfinite(left) ? int(std::clamp(std::round(left), 0.0, 100.0)) : 0);
        // When there is no text for the percentage, a dash stands in its place so the row keeps a
        // value.
        auto* text = new QLabel(CodexSubscriptionView::leftText(window.usedPercent).value_or(QStringLiteral("\u2014")));
        text->setObjectName(QStringLiteral("agentUsageLeft"));
        QFont digits = text->font();
        digits.setStyleHint(QFont::Monospace);
        digits.setFamily(QStringLiteral("monospace"));
        text->setFont(digits);
        line->addWidget(bar);
        line->addWidget(text);
        // A window without a reset time gets no detail line and is not entered in m_resets, so the
        // timer passes it by.
        SettingsRow* row = add(window.title, window.resetsAt ? std::optional(resetsText(*window.resetsAt)) : std::nullopt, value);
        if (window.resetsAt)
            m_resets.push_back({row, *window.resetsAt});
    }

    // Used for the first text and for the later ticks, so both read alike. A reset 90 seconds
    // ahead passes 90 on; one that went by 10 seconds ago passes 0 instead of -10, until fresh
    // usage arrives.
    static QString resetsText(WallTime at)
    {
        const double seconds = std::chrono::duration<double>(at - std::chrono::system_clock::now()).count();
        return agentText("Resets in %1").arg(PlanUsageTexts::remainingText(std::max(seconds, 0.0)));
    }

    void showResets()
    {
        // The row pointer is a QPointer and turns null if its row is deleted, and a row may have
        // no detail label, so both are tested before the text is set.
        for (const auto& [row, at] : m_resets)
            if (row && row->subtitleLabel())
                row->subtitleLabel()->setText(resetsText(at));
    }

    void addCommand(const QString& executable)
    {
        // Only the text on screen is shortened with "~"; the status keeps the full path. Since the
        // label can be selected, what the user copies from here is the shortened form.
        auto* path = new kit::MiddleCutLabel(homeAbbreviated(executable));
        path->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Never narrower than a "/…/" at either end.
        path->setShortestText(QStringLiteral("/\u2026//\u2026/"));
        path->setObjectName(QStringLiteral("agentCommand"));
        path->setFont(m_environment.kit.font(kit::DesignTokens::monospacedCalloutFont));
        path->setForegroundRole(QPalette::PlaceholderText);
        add(agentText("Command"), std::nullopt, path);
    }

    void addNotice()
    {
        if (!m_notice.isEmpty()) {
            auto* notice = new QLabel(m_notice);
            notice->setObjectName(QStringLiteral("agentNotice"));
            notice->setContentsMargins(12, 0, 12, 8);
            notice->setForegroundRole(QPalette::PlaceholderText);
            m_layout->addWidget(notice);
        }
    }

    // The common way to append a row. The value may be null for rows that are text alone, and the
    // row is returned so that a caller can reach its labels, as addUsage() and addAccount() do.
    SettingsRow* add(const QString& title, const std::optional<QString>& detail, QWidget* value)
    {
        SettingsRow::Options options;
        options.title = title;
        options.subtitle = detail;
        options.trailing = value;
        auto* row = new SettingsRow(m_form, std::move(options));
        m_layout->addWidget(row);
        return row;
    }

    void addAccount(const std::optional<QString>& email, QLabel* plan)
    {
        // With no address to hide, the plain row is enough.
        if (!email) {
            add(agentText("Account"), std::nullopt, plan);
            return;
        }
        // The address is the row's detail line under "Account", hidden until asked for and only
        // as long as this row is shown; the plan stays the row's value.
        SettingsRow* row = add(agentText("Account"), std::nullopt, plan);
        auto* address = new kit::RedactedTextView(*email, agentText("Click to reveal the signed-in account"),
                                                  agentText("Click to hide the signed-in account"));
        address->setObjectName(QStringLiteral("agentAccountAddress"));
        address->setCursor(Qt::PointingHandCursor);
        // In the detail line's size, lined up with the title's words.
        QFont detail = address->font();
        // A title font of 12 points gives a detail line of 10.2.
        detail.setPointSizeF(detail.pointSizeF() * 0.85);
        address->setFont(detail);
        // The title label's parent holds the row's words in a box layout. The address is appended
        // there, so it lands under the title and not beside the plan. The side margins of 6 are
        // what line it up.
        if (auto* labels = qobject_cast<QBoxLayout*>(row->titleLabel()->parentWidget()->layout())) {
            auto* line = new QHBoxLayout;
            line->setContentsMargins(6, 0, 6, 0);
            line->addWidget(address);
            line->addStretch(1);
            labels->addLayout(line);
        }
    }

    // Drops the old notice, so the next rebuild does not show "Copied" beside a new result.
    // Nothing is redrawn here: the rows follow when the source reports its new status.
    void connectRecheck(QPushButton* button)
    {
        QObject::connect(button, &QPushButton::clicked, this, [this] {
            m_notice.clear();
            recheckAgent(m_environment, m_kind);
        });
    }

    // The outcome is put in m_notice and shown by a rebuild, since addNotice() is what turns it
    // into a label. It goes away after 3 seconds.
    void copySignIn(const QString& signIn)
    {
        // "Copied" only once the clipboard holds the command: an X clipboard without an owner
        // to serve it, or a failed take-over, leaves something else there.
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (clipboard)
            clipboard->setText(signIn);
        const bool took = clipboard && clipboard->text() == signIn;
        m_notice = took ? agentText("Copied %1").arg(signIn)
                        : agentText("The sign-in command could not be copied. Run %1 in a terminal.").arg(signIn);
        rebuild();
        QPointer<AgentStatusRows> guard(this);
        // The timer carries the notice it was started for and leaves a different one alone. If
        // Check Again has emptied it meanwhile, nothing matches and no further rebuild is made.
        QTimer::singleShot(3000, this, [guard, notice = m_notice] {
            if (guard && guard->m_notice == notice) {
                guard->m_notice.clear();
                guard->rebuild();
            }
        });
    }

    SettingsForm& m_form;
    SettingsEnvironment& m_environment;
    InstalledAIKind m_kind;
    // Empty for rows fed by the manager. Whether it is set decides which source is read, in
    // rebuild() as well as in checkNotBegun().
    std::function<CodexSubscriptionView()> m_codex;
    Subscription m_aiSwitch;
    Subscription m_quickActionsSwitch;
    QVBoxLayout* m_layout = nullptr;
    // The result of the last copy, empty when there is none to show. It is a member so that it
    // outlasts the rows that rebuild() deletes.
    QString m_notice;
    // The usage rows with a countdown and the time each one resets, filled by addUsage() and
    // walked by showResets().
    std::vector<std::pair<QPointer<SettingsRow>, WallTime>> m_resets;
};

// Says only which agent changed, not what: neither the path nor the variables, whose values belong
// in the keyring, go into the message.
void noticeLaunchChanged(SettingsEnvironment& environment, InstalledAIKind kind)
{
    QJsonObject payload;
    payload.insert(QStringLiteral("_0"), installedAIKindRawValue(kind));
    settingsNotify(environment, SettingsAction::make(SettingsActionKind::installedAILaunchChanged, payload));
}

// The note under a variable row, from the name as typed.
std::optional<QString> variableNote(const QString& name, InstalledAIKind kind)
{
    // A row just added has no name yet, and that is not worth a complaint. The form of the name is
    // judged before the reserved names, so at most one note appears. The note only informs: save()
    // passes the row on whether it has one or not.
    if (name.isEmpty())
        return std::nullopt;
    if (!InstalledAILaunch::isValidVariableName(name))
        return agentText("A name is letters, digits and underscores, and does not start with a digit.");
    if (InstalledAILaunch::isReservedVariableName(name, kind))
        return agentText("Kestrova sets %1 itself, so this value is not used.").arg(name);
    return std::nullopt;
}

// Strips spaces and tabs at the ends and nothing else. For a tab, a space, "API_KEY" and a space,
// from stops at 2 and to at 9, which leaves the 7 characters between. A name of blanks alone makes
// the two meet and gives an empty string.
QString trimmedName(const QString& name)
{
    qsizetype from = 0, to = name.size();
    while (from < to && (name[from] == u' ' || name[from] == u'\t'))
        ++from;
    while (to > from && (name[to - 1] == u' ' || name[to - 1] == u'\t'))
        --to;
    return name.mid(from, to - from);
}

// The command the program runs for an agent in place of the automatic search, and the
// variables set for it alone (their values in the keyring). Saved on Return, when the focus
// leaves the section's fields, and after a row is removed; the rows stay as typed until loaded
// again.
class AgentLaunchEditor : public QWidget {
public:
    AgentLaunchEditor(SettingsForm& form, SettingsEnvironment& environment, AISettingsStore& settings, InstalledAIKind kind,
                      std::function<std::optional<QString>()> detected)
        : m_form(form), m_environment(environment), m_settings(settings), m_kind(kind), m_detected(std::move(detected))
    {
        // The object names end in the kind's raw value, so the editors of different agents can be
        // told apart within one window.
        setObjectName(QStringLiteral("agentLaunch-") + installedAIKindRawValue(kind));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);

        m_path = new QLineEdit;
        m_path->setObjectName(QStringLiteral("agentCommandPath-") + installedAIKindRawValue(kind));
        m_path->setPlaceholderText(agentText("Automatic"));
        m_path->setAccessibleName(agentText("Command path"));
        m_path->setFont(calloutMonospace());
        m_path->setMinimumWidth(220);
        watch(m_path);
        auto* choose = new QPushButton(agentText("Choose\u2026"));
        choose->setObjectName(QStringLiteral("agentChooseCommand-") + installedAIKindRawValue(kind));
        choose->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        QObject::connect(choose, &QPushButton::clicked, this, [this] { chooseCommand(); });
        auto* pathRow = new QWidget;
        auto* pathLine = new QHBoxLayout(pathRow);
        pathLine->setContentsMargins(0, 0, 0, 0);
        pathLine->setSpacing(6);
        pathLine->addWidget(m_path, 1);
        pathLine->addWidget(choose);
        SettingsRow::Options path;
        path.title = agentText("Command path");
        path.subtitle = agentText("Empty finds %1 the way a login shell does.").arg(installedAICommandName(kind));
        path.trailing = pathRow;
        layout->addWidget(launchHeader(agentText("Command")));
        layout->addWidget(new SettingsRow(form, std::move(path)));
        layout->addWidget(launchHeader(agentText("Environment")));

        m_add = new QPushButton(agentText("Add Variable"));
        m_add->setObjectName(QStringLiteral("agentAddVariable"));
        // A new row starts empty and takes the focus. Nothing is stored until one of its fields is
        // confirmed or left.
        QObject::connect(m_add, &QPushButton::clicked, this, [this] { addRow({}, {}, true); });
        SettingsRow::Options variables;
        variables.title = agentText("Variables");
        variables.subtitle = agentText("Set for %1 only, each time it starts.").arg(installedAIKindName(kind));
        variables.trailing = m_add;
        layout->addWidget(new SettingsRow(form, std::move(variables)));
        m_rows = new QVBoxLayout;
        m_rows->setContentsMargins(12, 0, 12, 0);
        m_rows->setSpacing(4);
        layout->addLayout(m_rows);
        m_footer = new QLabel;
        m_footer->setObjectName(QStringLiteral("agentVariablesFooter"));
        m_footer->setWordWrap(true);
        m_footer->setFont(m_environment.kit.font(kit::DesignTokens::captionFont));
        m_footer->setContentsMargins(12, 4, 12, 8);
        // A failure is in the system red of the appearance shown, again after a switch; the note
        // otherwise in the secondary shade (updateFooter).
        inkInSystemRed(m_footer, this);
        layout->addWidget(m_footer);
        // Has to come last: it fills the path field and disables the Add button, and its callback
        // adds to m_rows and writes the footer, so all of them must exist.
        load();
    }

protected:
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        // The remove symbols are drawn in the colour of the moment: drawn again when the desktop
        // switches between light and dark, without reloading the rows as typed. The section's
        // palette is the new one already; its children take theirs after this.
        if (event->type() == QEvent::PaletteChange)
            for (QPushButton* remove : findChildren<QPushButton*>(QStringLiteral("agentRemoveVariable")))
                remove->setIcon(removeIcon(palette()));
    }

private:
    // The widgets of one variable. The fields and the note are inside widget and die with it, so
    // an entry must leave m_variables no later than its widget is scheduled for deletion; save()
    // reads through these pointers.
    struct Row {
        QWidget* widget;
        QLineEdit* name;
        QLineEdit* value;
        QLabel* note;
    };

    // The palette is passed in because the caller knows which one is current: a new button offers
    // its own, while a palette change uses the section's.
    static QIcon removeIcon(const QPalette& palette)
    {
        return kit::symbolIcon(QStringLiteral("minus.circle"), palette.color(QPalette::PlaceholderText), 14);
    }

    // The callout size in its monospaced form, for paths and variables.
    QFont calloutMonospace() const { return m_environment.kit.font(kit::DesignTokens::monospacedCalloutFont); }

    static QLabel* launchHeader(const QString& title)
    {
        auto* header = new QLabel(title);
        header->setObjectName(QStringLiteral("agentLaunchHeader"));
        QFont font = header->font();
        font.setWeight(QFont::DemiBold);
        header->setFont(font);
        header->setContentsMargins(12, 10, 12, 4);
        markAsSettingsHeading(header);
        return header;
    }

    void watch(QLineEdit* field)
    {
        // QLineEdit emits editingFinished on Return as well as on losing the focus. On Return the
        // field still has the focus, so the test below keeps one key press from saving twice.
        QObject::connect(field, &QLineEdit::returnPressed, this, [this] { save(); });
        QObject::connect(field, &QLineEdit::editingFinished, this, [this, field] {
            // Leaving for another field of this section or for none saves; Return saved already.
            if (!field->hasFocus())
                save();
        });
    }

    void chooseCommand()
    {
        // The dialog opens in the folder of the command found by the search, and in the home
        // folder when none was found or no search was given.
        const std::optional<QString> detected = m_detected ? m_detected() : std::nullopt;
        const QString folder = detected ? QFileInfo(*detected).absolutePath() : QDir::homePath();
        const auto chosen = settingsChooseExecutable(
            m_environment,
            agentText("Choose the %1 command Kestrova should run.").arg(installedAICommandName(m_kind)), folder, this);
        // Nothing chosen leaves the path field and the stored path as they were.
        if (!chosen)
            return;
        // Kept short and readable: the home folder as "~", which the launch expands again.
        QString path = QDir::cleanPath(*chosen);
        const QString home = QDir::homePath();
        if (path == home || path.startsWith(home + u'/'))
            path = QStringLiteral("~") + path.mid(home.size());
        // Setting the text from code does not emit editingFinished, so the save has to be asked
        // for here.
        m_path->setText(path);
        save();
    }

    // Puts the stored path and variables on screen. The path is there at once; the variables
    // arrive later through the callback, and m_loading covers the time between.
    void load()
    {
        m_path->setText(m_settings.installedOverride(m_kind).commandPath);
        for (const Row& row : m_variables)
            row.widget->deleteLater();
        // The entries go right away although their widgets are deleted later, so no save can pick
        // up rows that are on their way out.
        m_variables.clear();
        // The values come from the keyring off the main thread; until they are in, nothing can
        // be added or saved over them.
        m_loading = true;
        m_add->setEnabled(false);
        const AISettingsStore::EnvironmentRead read = m_settings.environmentRead(m_kind);
        runOffMain(this, [read] { return read.run(); },
                   [this](std::expected<std::vector<std::pair<QString, QString>>, QString> entries) {
                       m_loading = false;
                       // After a failed read no rows appear and the Add button stays disabled. An
                       // empty list would look like "no variables", and storing it would wipe the
                       // values that could not be read.
                       m_readFailed = !entries.has_value();
                       if (entries)
                           for (const auto& [name, value] : *entries)
                               addRow(name, value, false);
                       m_saveFailed = false;
                       m_add->setEnabled(!m_readFailed);
                       updateFooter();
                   });
    }

    // Serves stored variables and new ones alike. The texts are set before any signal is
    // connected, so filling a row from the keyring does not save it back.
    void addRow(const QString& name, const QString& value, bool focus)
    {
        auto* widget = new QWidget;
        auto* column = new QVBoxLayout(widget);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        const QFont mono = calloutMonospace();
        auto* nameField = new QLineEdit(name);
        nameField->setObjectName(QStringLiteral("agentVariableName"));
        nameField->setPlaceholderText(agentText("NAME"));
        // The field's title is hidden; a screen reader still reads it.
        nameField->setAccessibleName(agentText("Name"));
        nameField->setFont(mono);
        nameField->setFixedWidth(170);
        auto* secure = new kit::RevealableSecureField(agentText("Value of %1").arg(name), m_environment.kit);
        secure->setText(value);
        secure->setPrompt(agentText("Value"));
        QLineEdit* valueField = secure->field();
        valueField->setObjectName(QStringLiteral("agentVariableValue"));
        valueField->setFont(mono);
        auto* remove = new QPushButton;
        remove->setObjectName(QStringLiteral("agentRemoveVariable"));
        remove->setFlat(true);
        remove->setProperty("symbol", QStringLiteral("minus.circle"));
        remove->setIcon(removeIcon(remove->palette()));
        remove->setIconSize(QSize(14, 14));
        remove->setToolTip(agentText("Remove"));
        remove->setAccessibleName(agentText("Remove %1").arg(name));
        line->addWidget(nameField);
        line->addWidget(secure, 1);
        line->addWidget(remove);
        column->addLayout(line);
        auto* note = new QLabel;
        note->setForegroundRole(QPalette::PlaceholderText);
        note->setFont(m_environment.kit.font(kit::DesignTokens::captionFont));
        column->addWidget(note);
        m_rows->addWidget(widget);
        // Registered before the signals are connected, so the first edit of the row already finds
        // it in the list that save() walks.
        m_variables.push_back({widget, nameField, valueField, note});
        // Brings all that depends on the name up to date: the note, and the names a screen reader
        // gives to the remove button and the value field, which would otherwise keep the name the
        // row began with.
        const auto showNote = [this, nameField, note, remove, valueField] {
            const auto text = variableNote(nameField->text(), m_kind);
            note->setText(text.value_or(QString()));
            note->setVisible(text.has_value());
            remove->setAccessibleName(agentText("Remove %1").arg(nameField->text()));
            valueField->setAccessibleName(agentText("Value of %1").arg(nameField->text()));
        };
        showNote();
        // The note is the context object, so the connection ends with the row whose widgets the
        // handler uses.
        QObject::connect(nameField, &QLineEdit::textChanged, note, showNote);
        watch(nameField);
        watch(valueField);
        // The entry is erased before save(), so the removed variable is missing from what is
        // written. The widget is only scheduled for deletion because the signal comes from a
        // button inside it.
        QObject::connect(remove, &QPushButton::clicked, this, [this, widget] {
            std::erase_if(m_variables, [widget](const Row& row) { return row.widget == widget; });
            widget->deleteLater();
            save();
        });
        // Rows read from the keyring pass false, so a load that ends late does not pull the focus
        // out of a field being typed in.
        if (focus)
            nameField->setFocus();
    }

    void save()
    {
        // Stored ahead of the keyring conditions below, so a path is kept even while the variables
        // are loading or could not be read.
        m_settings.setCommandPath(m_path->text(), m_kind);
        // Unreadable or not yet read values are never replaced by the rows on screen.
        if (m_readFailed || m_loading)
            return;
        // One keyring write at a time, so the last rows on screen are the ones stored; a save
        // asked for meanwhile runs after it with the rows as they are then.
        if (m_saving) {
            m_saveAgain = true;
            return;
        }
        std::vector<std::pair<QString, QString>> entries;
        // Names lose the blanks at their ends; values are taken exactly as typed, since a blank
        // there may matter. Rows with an empty or repeated name are passed on too, and dealing
        // with them is left to the store.
        for (const Row& row : m_variables)
            entries.emplace_back(trimmedName(row.name->text()), row.value->text());
        const AISettingsStore::EnvironmentWrite write = m_settings.environmentWrite(entries, m_kind);
        m_saving = true;
        // The job is copied into both functions, so neither the worker nor the callback depends on
        // the rows, which may change meanwhile. The result has three forms: an error, true for a
        // write that needs finishing in the store, and false for variables that were already as
        // stored.
        runOffMain(this, [write] { return write.run(); }, [this, write](std::expected<bool, QString> wrote) {
            // Cleared before anything else, because the save() at the end of this callback would
            // otherwise see a write in progress and merely set the flag again.
            m_saving = false;
            m_saveFailed = !wrote.has_value();
            if (wrote && *wrote)
                m_settings.finishEnvironmentWrite(write);
            // Also when the variables were as stored: a new command path reaches the main
            // application only as this notice.
            if (wrote)
                noticeLaunchChanged(m_environment, m_kind);
            updateFooter();
            // The flag is reset before the new save starts, so a request made during that next
            // write is noted afresh and not lost.
            if (std::exchange(m_saveAgain, false))
                save();
        });
    }

    // A failed read is reported ahead of a failed save, since it is also the reason the variables
    // cannot be edited. With no failure the footer goes back to its usual note, so an error
    // disappears after the next successful save.
    void updateFooter()
    {
        const bool failed = m_readFailed || m_saveFailed;
        m_footer->setForegroundRole(failed ? QPalette::WindowText : QPalette::PlaceholderText);
        if (m_readFailed)
            m_footer->setText(agentText("The variables could not be read from your login keyring."));
        else if (m_saveFailed)
            m_footer->setText(agentText("The variables could not be saved to your login keyring."));
        else
            m_footer->setText(agentText("Values stay in your login keyring. A change applies the next time %1 starts.")
                                  .arg(installedAIKindName(m_kind)));
    }

    SettingsForm& m_form;
    SettingsEnvironment& m_environment;
    AISettingsStore& m_settings;
    InstalledAIKind m_kind;
    std::function<std::optional<QString>()> m_detected;
    QLineEdit* m_path = nullptr;
    QPushButton* m_add = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QLabel* m_footer = nullptr;
    std::vector<Row> m_variables;
    // Set by the outcome of load() and kept until the next one. While it is true, save() stores
    // the command path and nothing else.
    bool m_readFailed = false;
    bool m_saveFailed = false;
    bool m_loading = false;
    bool m_saving = false;
    // Only has a meaning while m_saving is true, and is taken back when the write ends.
    bool m_saveAgain = false;
};

} // namespace

// The widget comes without a parent; the caller gives it one by placing it in a layout.
QWidget* makeAgentStatusRows(SettingsForm& form, SettingsEnvironment& environment, InstalledAIKind kind)
{
    return new AgentStatusRows(form, environment, kind);
}

QWidget* makeCodexStatusRows(SettingsForm& form, SettingsEnvironment& environment)
{
    // The manager is held through a QPointer, so once it is destroyed the view function passes
    // null and not a dangling pointer.
    return makeCodexStatusRows(form, environment, [chatGPT = QPointer(environment.chatGPT)] {
        return codexSubscriptionView(chatGPT.data());
    });
}

// Takes the view as a function so a caller can supply its own states. Rebuilds still come from the
// environment's ChatGPT manager and the two AI switches, so a different view is read again only
// when one of those fires.
QWidget* makeCodexStatusRows(SettingsForm& form, SettingsEnvironment& environment, std::function<CodexSubscriptionView()> view)
{
    return new AgentStatusRows(form, environment, std::move(view));
}

// The detected function is called each time the user presses Choose, not here, so it can answer
// with the latest search. It may be empty.
QWidget* makeAgentLaunchEditor(SettingsForm& form, SettingsEnvironment& environment, AISettingsStore& settings,
                               InstalledAIKind kind, std::function<std::optional<QString>()> detected)
{
    return new AgentLaunchEditor(form, environment, settings, kind, std::move(detected));
}

// Gives other panes the same double check the buttons in the rows make: here and in the main
// application.
void recheckInstalledAgent(SettingsEnvironment& environment, InstalledAIKind kind)
{
    recheckAgent(environment, kind);
}

// Each agent becomes one block, added to the section as a single row, with its header above and
// its details below.
SettingsFormSection* addInstalledAgentsSection(SettingsForm& form, SettingsEnvironment& environment, AISettingsStore& settings)
{
    SettingsFormSection* section = form.addSection(SettingsAnchor::of(SettingsTab::ai, "Coding Agents"));
    section->setFooter(agentText("Coding agents installed on this computer answer as chat models. Each one runs "
                                 "its own command and uses its own sign-in."));
    for (const InstalledAIKind kind : shownAgents) {
        auto* block = new QWidget;
        block->setObjectName(QStringLiteral("agent-") + installedAIKindRawValue(kind));
        auto* layout = new QVBoxLayout(block);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);

        auto* trailing = new QWidget;
        auto* trailingLayout = new QHBoxLayout(trailing);
        trailingLayout->setContentsMargins(0, 0, 0, 0);
        trailingLayout->setSpacing(10);
        auto* version = new QLabel;
        version->setObjectName(QStringLiteral("agentVersion"));
        version->setForegroundRole(QPalette::PlaceholderText);
        version->setTextInteractionFlags(Qt::TextSelectableByMouse);
        auto* toggle = new SettingsSwitch;
        toggle->setObjectName(QStringLiteral("agentSwitch-") + installedAIKindRawValue(kind));
        toggle->setAccessibleName(installedAIKindName(kind));
        trailingLayout->addWidget(version);
        trailingLayout->addWidget(toggle);

        SettingsRow::Options header;
        header.title = installedAIKindName(kind);
        header.subtitle = agentText("Installed command \u00b7 %1").arg(installedAICommandName(kind));
        header.trailing = trailing;
        layout->addWidget(new SettingsRow(form, std::move(header)));

        // Status and editor share one container, so the switch shows or hides both with a single
        // call.
        auto* details = new QWidget;
        auto* detailsLayout = new QVBoxLayout(details);
        detailsLayout->setContentsMargins(0, 0, 0, 0);
        detailsLayout->setSpacing(0);
        // Codex is built from the manager here like the other agents, so its rows have no usage
        // bars. Those come only with makeCodexStatusRows().
        detailsLayout->addWidget(new AgentStatusRows(form, environment, kind));
        detailsLayout->addWidget(new AgentLaunchEditor(form, environment, settings, kind, [&environment, kind] {
            return environment.installedAI ? environment.installedAI->status(kind).executable : std::nullopt;
        }));
        layout->addWidget(details);
        section->addRow(block);

        // Brings the block in line with the stored setting and the latest status; it runs at the
        // start, after a settings change and after a status change. It reads everything anew, so
        // the order of these does not matter.
        auto apply = [&settings, &environment, kind, toggle, details, version] {
            const bool on = settings.enabledInstalledProviders().contains(kind);
            // Without the blocker, setChecked() would emit toggled, and showing a stored value
            // would write the setting and start a check as if the user had clicked.
            const QSignalBlocker quiet(toggle);
            toggle->setChecked(on);
            details->setVisible(on);
            const auto status = environment.installedAI ? std::optional(environment.installedAI->status(kind)) : std::nullopt;
            // Empty while the agent is off or its version unknown; otherwise a version of 1.2.3
            // reads "v1.2.3".
            version->setText(on && status && status->version ? QStringLiteral("v") + *status->version : QString());
        };
        apply();
        QObject::connect(toggle, &SettingsSwitch::toggled, toggle, [&settings, &environment, kind](bool on) {
            // Starts from the set as it is stored now and changes one kind in it, so the other
            // agents keep their state even if they were switched after this block was built.
            std::set<InstalledAIKind> enabled = settings.enabledInstalledProviders();
            if (on)
                enabled.insert(kind);
            else
                enabled.erase(kind);
            settings.setEnabledInstalledProviders(enabled);
            // Turned on: this process checks it as the main application will. Codex's app server
            // here ends when it is turned off.
            if ((on || kind == InstalledAIKind::codex) && environment.installedAI)
                environment.installedAI->refreshAll(enabled);
        });
        // The update is queued, so it does not run inside the change notice, which may itself come
        // from this switch's own handler. With the block as its target the call is dropped if the
        // block is deleted first, and the form keeps the subscription.
        form.keep(settings.observe([block, apply](AISettingsProperty property) {
            if (property == AISettingsProperty::enabledInstalledProviders)
                QMetaObject::invokeMethod(block, apply, Qt::QueuedConnection);
        }));
        if (environment.installedAI)
            QObject::connect(environment.installedAI, &InstalledAIManager::statusesChanged, block, apply);
    }
    return section;
}

} // namespace kv
