/*
 * Works out what a panel of AI back ends shows and what its edits must do: the selected route, its
 * title, icon, status line and model list, and the keyring steps behind saving or removing an API
 * connection. Titles and status lines are computed on each call from the settings store, the agent
 * manager and a callback that returns a Codex snapshot. Key statuses are a cache instead:
 * readKeyStatusesFromKeyring() builds a result and applyKeyStatuses() installs it. A save goes
 * through planSave(), runSaveInKeyring() and finishSave(), a removal through removeFromKeyring()
 * and finishRemoval(). The keyring steps use only their arguments, so they can run apart from the
 * state that the finishing steps change.
 */
#include "settings_window/panes/ai_providers_state.h"

#include "ai/codex/chatgpt_subscription_manager.h"

#include "ai/agents/installed_ai_manager.h"
#include "core/keychain_secret_store.h"

#include <QCoreApplication>
#include <QLocale>
#include <QUrl>

#include <cmath>

namespace kv {

namespace {

// The English text together with the context "AIProviders" is the lookup key of a translation, so
// rewording a literal detaches it from its catalogue entry. With no entry found, the English text
// itself comes back.
QString providersStateText(const char* english)
{
    return QCoreApplication::translate("AIProviders", english);
}

// Takes off spaces and tabs only, unlike QString::trimmed(), which also takes line breaks. For a
// space, a tab, "gpt" and a space, `from` stops at 2 and `to` at 5, which leaves "gpt". In a text
// of blanks `from` meets `to`, and the result is empty.
QString trimmedSpaces(const QString& text)
{
    qsizetype from = 0, to = text.size();
    while (from < to && (text[from] == u' ' || text[from] == u'\t'))
        ++from;
    while (to > from && (text[to - 1] == u' ' || text[to - 1] == u'\t'))
        --to;
    return text.mid(from, to - from);
}

} // namespace

// The on-device route has no agent or connection to name, so it yields a default-constructed
// source. routeSubtitle() hands that to isEnabled(), so the default value has to stand for the
// on-device model.
AIModelSource AIProviderRoute::source() const
{
    switch (kind) {
    case Case::installed: return AIModelSource::agent(agent);
    case Case::api: return AIModelSource::api(connection);
    case Case::appleIntelligence: return {};
    }
    // The switch has no default case, which lets a compiler warn when an enumerator is added
    // without a case here. This return only covers a value outside the enumeration; the other
    // switches follow the same pattern.
    return {};
}

QString aiProviderTabTitle(AIProviderTab tab)
{
    switch (tab) {
    case AIProviderTab::overview: return providersStateText("Overview");
    case AIProviderTab::models: return providersStateText("Models");
    case AIProviderTab::advanced: return providersStateText("Advanced");
    }
    return {};
}

// Overview is in each of these lists, and effectiveTab() counts on that when it falls back to it.
std::vector<AIProviderTab> aiProviderTabs(const AIProviderRoute& route)
{
    switch (route.kind) {
    case AIProviderRoute::Case::installed: return {AIProviderTab::overview, AIProviderTab::models, AIProviderTab::advanced};
    case AIProviderRoute::Case::api: return {AIProviderTab::overview, AIProviderTab::models};
    case AIProviderRoute::Case::appleIntelligence: return {AIProviderTab::overview};
    }
    return {};
}

// `installedAI` may be null and `codex` may be empty: agentStatus() and codex() test for that and
// answer with a default-constructed value.
AIProvidersState::AIProvidersState(AISettingsStore& settings, InstalledAIManager* installedAI,
                                   std::function<CodexSubscriptionView()> codex)
    : m_settings(settings), m_installedAI(installedAI), m_codex(std::move(codex))
{
}

// Opens on the back end that serves the default model. Codex stands in when there is no default
// model, when the source names no agent, and when the on-device model is the default but is not
// available.
AIProviderRoute AIProvidersState::initialRoute() const
{
    const auto& current = m_settings.defaultModel();
    if (!current)
        return AIProviderRoute::installed(InstalledAIKind::codex);
    const AIModelSource source = current->source();
    if (source.kind == AIModelSource::Case::appleIntelligence)
        return m_settings.isAppleIntelligenceAvailable() ? AIProviderRoute::appleIntelligence()
                                                         : AIProviderRoute::installed(InstalledAIKind::codex);
    if (source.kind == AIModelSource::Case::api)
        return AIProviderRoute::api(source.connection);
    return AIProviderRoute::installed(source.agentKind().value_or(InstalledAIKind::codex));
}

// Empty when nothing is selected, when the selection is not an API connection, or when the
// settings no longer hold the selected one.
std::optional<AIConnection> AIProvidersState::selectedConnection() const
{
    if (!selection || selection->kind != AIProviderRoute::Case::api)
        return std::nullopt;
    return m_settings.connection(selection->connection);
}

// The fallback is returned without being written to `tab`, and select() leaves `tab` alone too.
// Advanced chosen on an agent therefore shows as Overview on an API connection and as Advanced
// again back on an agent.
AIProviderTab AIProvidersState::effectiveTab(const AIProviderRoute& route) const
{
    const auto offered = aiProviderTabs(route);
    return std::find(offered.begin(), offered.end(), tab) != offered.end() ? tab : AIProviderTab::overview;
}

// Must run after the settings have changed, because it asks them whether the selected connection
// still exists. Codex is a fallback that depends on no stored connection.
void AIProvidersState::connectionsChanged()
{
    if (selection && selection->kind == AIProviderRoute::Case::api && !m_settings.connection(selection->connection))
        select(AIProviderRoute::installed(InstalledAIKind::codex));
}

void AIProvidersState::select(const AIProviderRoute& route)
{
    // Selecting the same route again must not clear the filter the user has typed, for instance
    // when finishSave() selects the connection that is already open.
    if (selection && *selection == route)
        return;
    selection = route;
    // The filter was typed for the list being left; kept, it could hide the models of the next
    // route.
    modelQuery.clear();
}

QString AIProvidersState::routeTitle(const AIProviderRoute& route) const
{
    switch (route.kind) {
    case AIProviderRoute::Case::installed: return installedAIKindName(route.agent);
    case AIProviderRoute::Case::appleIntelligence: return providersStateText("Local Model");
    case AIProviderRoute::Case::api:
        // A route holds only the connection's id, so it can outlive the connection; a general
        // title then stands in.
        if (auto connection = m_settings.connection(route.connection))
            return connection->title();
        return providersStateText("API Connection");
    }
    return {};
}

QString AIProvidersState::routeIcon(const AIProviderRoute& route) const
{
    switch (route.kind) {
    case AIProviderRoute::Case::installed:
        switch (route.agent) {
        case InstalledAIKind::codex: return aiBrandAssetName(AIBrand::openAI);
        case InstalledAIKind::claude: return aiBrandAssetName(AIBrand::claude);
        case InstalledAIKind::grok: return aiBrandAssetName(AIBrand::grok);
        case InstalledAIKind::openCode: return aiBrandAssetName(AIBrand::openCode);
        case InstalledAIKind::cursor: return aiBrandAssetName(AIBrand::cursor);
        }
        // An agent kind outside the inner switch leaves through here and gets the sparkle at the
        // end.
        break;
    case AIProviderRoute::Case::appleIntelligence: return QStringLiteral("apple.intelligence");
    case AIProviderRoute::Case::api: {
        const auto connection = m_settings.connection(route.connection);
        if (!connection)
            return QStringLiteral("sparkles");
        switch (connection->provider) {
        case AIProviderKind::openRouter: return aiBrandAssetName(AIBrand::openRouter);
        case AIProviderKind::openAI: return aiBrandAssetName(AIBrand::openAI);
        case AIProviderKind::anthropic: return aiBrandAssetName(AIBrand::claude);
        case AIProviderKind::gemini: return aiBrandAssetName(AIBrand::gemini);
        // A compatible endpoint has no brand of its own, so its first model id decides the icon.
        // With an empty model list value(0) gives an empty string instead of reading out of range.
        case AIProviderKind::openAICompatible:
            if (auto brand = aiBrandForModel(connection->models.value(0)))
                return aiBrandAssetName(*brand);
            return QStringLiteral("sparkles");
        }
        break;
    }
    }
    return QStringLiteral("sparkles");
}

// Copies what the panel needs out of the manager, so callers work on one snapshot and need no
// manager at all. A null manager leaves everything but the message at its default.
CodexSubscriptionView codexSubscriptionView(const ChatGPTSubscriptionManager* subscription)
{
    CodexSubscriptionView view;
    if (!subscription) {
        view.message = providersStateText("Install the Codex CLI, then check again.");
        return view;
    }
    using Kind = ChatGPTSubscription::Phase::Kind;
    using Phase = CodexSubscriptionView::Phase;
    const ChatGPTSubscription::Phase& phase = subscription->phase();
    switch (phase.kind) {
    case Kind::unavailable: view.phase = Phase::unavailable; break;
    case Kind::failed: view.phase = Phase::failed; break;
    case Kind::idle: view.phase = Phase::idle; break;
    case Kind::starting: view.phase = Phase::starting; break;
    case Kind::signedOut: view.phase = Phase::signedOut; break;
    // The phase alone is not enough: until isConnected() agrees, the view says "starting". That
    // also keeps the block below, which dereferences access(), from running too early.
    case Kind::connected: view.phase = subscription->isConnected() ? Phase::connected : Phase::starting; break;
    }
    view.message = phase.message;
    // Account, usage and models are filled in only for a connected view; in the other phases they
    // keep their defaults, while the message is copied in each phase.
    if (view.phase == Phase::connected) {
        const auto& access = *subscription->access();
        view.hasAccount = access.kind == ChatGPTSubscription::Access::Kind::account;
        // Plan and email are read only when access comes from an account; codexStatusLine() checks
        // both `hasAccount` and `plan` before it names a plan.
        if (view.hasAccount) {
            view.plan = access.account.plan;
            view.email = access.account.email;
        }
        if (const auto& usage = subscription->usage())
            view.usage = usage->windows;
        view.executable = subscription->executable();
        // A model without a name is listed under its id, so that its row is not blank.
        for (const ChatGPTSubscription::Model& model : subscription->models())
            view.modelList.push_back({model.id, model.name.isEmpty() ? model.id : model.name});
        view.models = int(view.modelList.size());
    }
    return view;
}

// Both spellings of the API key plan get a text of their own, since such access is not a ChatGPT
// plan. Other plans get their title with "ChatGPT " in front.
QString CodexSubscriptionView::planText(const QString& plan)
{
    if (plan == QLatin1StringView("apiKey") || plan == QLatin1StringView("api_key"))
        return providersStateText("Codex API key");
    return QStringLiteral("ChatGPT ") + ChatGPTSubscription::planTitle(plan);
}

// Turns the used share into the share left, rounded to a whole number: 37.4 used leaves 62.6,
// shown as 63.
std::optional<QString> CodexSubscriptionView::leftText(double usedPercent)
{
    const double left = std::round(100.0 - usedPercent);
    // A NaN or an infinity must stop here, because converting it to qint64 below would be
    // undefined behaviour.
    if (!std::isfinite(left))
        return std::nullopt;
    // Only %1 is a place marker; the percent sign after it stays in the text, so 63 becomes "63%
    // left".
    return providersStateText("%1% left").arg(QLocale().toString(qint64(left)));
}

CodexSubscriptionView AIProvidersState::codex() const
{
    return m_codex ? m_codex() : CodexSubscriptionView{};
}

InstalledAIStatus AIProvidersState::agentStatus(InstalledAIKind kind) const
{
    return m_installedAI ? m_installedAI->status(kind) : InstalledAIStatus{};
}

// Zero takes the plural text as well and gives "0 models"; %n is replaced even when no catalogue
// is loaded.
QString AIProvidersState::modelCountText(int count)
{
    // Without a catalogue loaded "%n" would read "1 models", so one has its own text.
    return count == 1 ? providersStateText("1 model") : QCoreApplication::translate("AIProviders", "%n models", nullptr, count);
}

QString AIProvidersState::codexStatusLine() const
{
    // One snapshot serves the whole line, so the phase, the plan and the model count belong
    // together.
    const CodexSubscriptionView subscription = codex();
    using Phase = CodexSubscriptionView::Phase;
    switch (subscription.phase) {
    case Phase::unavailable: return providersStateText("Not installed");
    case Phase::failed: return providersStateText("Check failed");
    case Phase::idle:
    case Phase::starting: return providersStateText("Checking\u2026");
    case Phase::signedOut: return providersStateText("Sign in required");
    case Phase::connected: break;
    }
    const QString count = modelCountText(subscription.models);
    // Access without an account, or an account whose plan is unknown, falls through to the plain
    // "Ready" line.
    if (subscription.hasAccount && subscription.plan) {
        // The API key plan is named without "ChatGPT " in front. The same two spellings are tested
        // in planText(), so a change to them belongs in both places.
        if (*subscription.plan == QLatin1String("apiKey") || *subscription.plan == QLatin1String("api_key"))
            return ChatGPTSubscription::planTitle(*subscription.plan) + QStringLiteral(" \u00b7 ") + count;
        return QStringLiteral("ChatGPT ") + ChatGPTSubscription::planTitle(*subscription.plan) + QStringLiteral(" \u00b7 ") + count;
    }
    return providersStateText("Ready \u00b7 %1").arg(count);
}

QString AIProvidersState::agentStatusLine(InstalledAIKind kind) const
{
    const InstalledAIStatus status = agentStatus(kind);
    using Case = InstalledAIStatus::Phase::Case;
    switch (status.phase.kind) {
    case Case::idle:
    case Case::checking: return providersStateText("Checking\u2026");
    case Case::ready: return providersStateText("Ready \u00b7 %1").arg(modelCountText(int(status.models.size())));
    case Case::signInRequired: return providersStateText("Sign in required");
    case Case::notInstalled: return providersStateText("Not installed");
    case Case::failed: return providersStateText("Check failed");
    }
    return {};
}

// The first line that applies wins, and "Off" comes before any status: a back end that is switched
// off does not report a failed check or a missing key.
QString AIProvidersState::routeSubtitle(const AIProviderRoute& route) const
{
    switch (route.kind) {
    case AIProviderRoute::Case::installed:
        if (!m_settings.enabledInstalledProviders().contains(route.agent))
            return providersStateText("Off");
        return route.agent == InstalledAIKind::codex ? codexStatusLine() : agentStatusLine(route.agent);
    case AIProviderRoute::Case::appleIntelligence:
        if (!m_settings.isEnabled(route.source()))
            return providersStateText("Off");
        return m_settings.isAppleIntelligenceAvailable() ? providersStateText("Ready \u00b7 Runs on this computer")
                                                         : providersStateText("Unavailable");
    case AIProviderRoute::Case::api: {
        const auto connection = m_settings.connection(route.connection);
        // Has to come before the tests below, which dereference the connection; a connection that
        // is gone gets an empty line.
        if (!connection)
            return {};
        if (!m_settings.isEnabled(route.source()))
            return providersStateText("Off");
        if (isAPIKeyMissing(*connection))
            return providersStateText("Key missing");
        const QString count = modelCountText(int(connection->models.size()));
        // A connection with a name of its own also shows its provider here, as in the provider's
        // name followed by "2 models". Without a name the line is the count alone.
        if (!connection->name.isEmpty())
            return aiProviderKindDisplayName(connection->provider) + QStringLiteral(" \u00b7 ") + count;
        return count;
    }
    }
    return {};
}

QString AIProvidersState::pageSubtitle(const AIProviderRoute& route) const
{
    switch (route.kind) {
    case AIProviderRoute::Case::installed:
        return providersStateText("Installed command \u00b7 ") + installedAICommandName(route.agent);
    case AIProviderRoute::Case::api: {
        const auto connection = m_settings.connection(route.connection);
        // If the connection is gone, the text before the dot stands alone.
        return providersStateText("API connection \u00b7 ") + (connection ? aiProviderKindDisplayName(connection->provider) : QString());
    }
    case AIProviderRoute::Case::appleIntelligence: return providersStateText("On this computer \u00b7 No account needed");
    }
    return {};
}

// Tells whether an endpoint is on this computer and so can do without a key. Only the parsed host
// is compared, and as a whole: a port or path makes no difference, while a longer name that merely
// starts with "localhost" does not match. Text that fails strict parsing, or that has no host,
// counts as remote.
bool AIProvidersState::isLocalBaseURL(const QString& baseURL)
{
    const QUrl url(baseURL, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    // Lower case makes "LOCALHOST" match. QUrl returns an IPv6 host without its brackets, which is
    // why the comparison below is with the bare form.
    const QString host = url.host(QUrl::FullyEncoded).toLower();
    return !host.isEmpty() &&
           (host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1"));
}

// The order matters: a stored key is reported even for a local endpoint, and "Missing" is left for
// a remote connection with neither a key nor headers.
QString AIProvidersState::apiKeyStateText(const AIConnection& connection) const
{
    if (const auto it = keyStatuses.find(connection.id); it != keyStatuses.end() && it->second)
        return providersStateText("Stored in keyring");
    if (isLocalBaseURL(connection.baseURL))
        return providersStateText("None needed locally");
    // Request headers can carry the credentials in place of a key, so the absent key is reported
    // without calling it missing.
    if (connectionsWithHeaders.contains(connection.id))
        return providersStateText("Not set");
    return providersStateText("Missing");
}

// True in exactly the case where apiKeyStateText() answers "Missing", so the two must change
// together. An id without an entry in `keyStatuses` counts the same as one whose entry is false.
bool AIProvidersState::isAPIKeyMissing(const AIConnection& connection) const
{
    const auto it = keyStatuses.find(connection.id);
    return !(it != keyStatuses.end() && it->second) && !isLocalBaseURL(connection.baseURL) &&
           !connectionsWithHeaders.contains(connection.id);
}

// An agent offers models only while it is connected or usable; before that the list is empty, not
// an error. The models of an API connection are plain ids, so each id serves as the name too.
std::vector<ProviderModel> AIProvidersState::routeModels(const AIProviderRoute& route) const
{
    std::vector<ProviderModel> models;
    switch (route.kind) {
    case AIProviderRoute::Case::installed:
        if (route.agent == InstalledAIKind::codex) {
            const CodexSubscriptionView subscription = codex();
            if (subscription.phase == CodexSubscriptionView::Phase::connected)
                models = subscription.modelList;
        } else {
            const InstalledAIStatus status = agentStatus(route.agent);
            if (status.isUsable())
                for (const InstalledAIModel& model : status.models)
                    models.push_back({model.id, model.name});
        }
        break;
    case AIProviderRoute::Case::api:
        if (auto connection = m_settings.connection(route.connection))
            for (const QString& id : connection->models)
                models.push_back({id, id});
        break;
    case AIProviderRoute::Case::appleIntelligence: break;
    }
    return models;
}

// Keeps the order of `models` and matches the name or the id, whatever the case: " MINI " finds an
// id ending in "-mini". A query of blanks alone filters nothing.
std::vector<ProviderModel> AIProvidersState::filteredModels(const std::vector<ProviderModel>& models) const
{
    const QString query = trimmedSpaces(modelQuery);
    if (query.isEmpty())
        return models;
    std::vector<ProviderModel> kept;
    for (const ProviderModel& model : models)
        if (model.name.contains(query, Qt::CaseInsensitive) || model.id.contains(query, Qt::CaseInsensitive))
            kept.push_back(model);
    return kept;
}

int AIProvidersState::tickedCount(const AIProviderRoute& route, const std::vector<ProviderModel>& models) const
{
    const auto entry = m_settings.shownModels().find(route.source().routeKey());
    // No entry means that no choice was stored for this route, and then each model counts as
    // ticked. That differs from an empty entry, which gives 0.
    if (entry == m_settings.shownModels().end())
        return int(models.size());
    // Counts over `models`, not over the entry, so stored ids that are no longer offered do not
    // count. With models a, b and c and an entry of a and z, the result is 1.
    return int(std::count_if(models.begin(), models.end(),
                             [&](const ProviderModel& model) { return entry->second.contains(model.id); }));
}

std::vector<AIModelChecklist::Item> AIProvidersState::checklistItems(const AIProviderRoute& route,
                                                                      const std::vector<ProviderModel>& models) const
{
    const AIModelSource source = route.source();
    const auto& current = m_settings.defaultModel();
    std::vector<AIModelChecklist::Item> items;
    for (const ProviderModel& model : models) {
        // The source is compared along with the id, because two back ends can offer the same model
        // id and only one of them holds the default.
        const bool isDefault = current && current->source() == source && current->modelID() == model.id;
        items.push_back({model.id, model.name, m_settings.isModelShown(model.id, source), isDefault});
    }
    return items;
}

// Touches no member, so it can run on a worker thread; the result goes to applyKeyStatuses(). The
// first failed read ends the loop, and the result then holds what was read up to that point with
// `failed` set.
AIKeyStatuses AIProvidersState::readKeyStatusesFromKeyring(const std::vector<QUuid>& connections,
                                                           const KeychainSecretStore& keys,
                                                           const KeychainSecretStore& headers)
{
    AIKeyStatuses statuses;
    for (const QUuid& id : connections) {
        const auto key = keys.contains(id);
        // This tests whether the keyring could be read. Whether a key exists is the value inside:
        // a connection without one is recorded as false and is no failure.
        if (!key) {
            statuses.failed = true;
            return statuses;
        }
        statuses.keys[id] = *key;
        const auto header = headers.contains(id);
        if (!header) {
            statuses.failed = true;
            return statuses;
        }
        if (*header)
            statuses.withHeaders.insert(id);
    }
    return statuses;
}

// Replaces the earlier statuses instead of merging them, so the entries of removed connections go
// away. After a failed read the maps may be incomplete, which `keyError` tells.
void AIProvidersState::applyKeyStatuses(const AIKeyStatuses& statuses)
{
    keyStatuses = statuses.keys;
    connectionsWithHeaders = statuses.withHeaders;
    keyError = statuses.failed;
}

// Decides what a save has to do before anything is written: the result is either a message for the
// user or a plan for runSaveInKeyring(). It goes by the cached `keyStatuses` and does not ask the
// keyring itself.
std::variant<QString, AIConnectionSavePlan> AIProvidersState::planSave(const AIConnection& connection,
                                                                       const QString& typedKey,
                                                                       const std::map<QString, QString>& headers) const
{
    const auto stored = keyStatuses.find(connection.id);
    const bool hasStoredKey = stored != keyStatuses.end() && stored->second;
    const std::optional<AIConnection> previous = m_settings.connection(connection.id);
    AIConnectionSavePlan plan;
    // Set before the first return, so each plan carries the full set of headers, even when only
    // the key changes.
    plan.headers = headers;
    // Trimming drops the blanks or line break that often come along with a pasted key; a field of
    // blanks counts as no key typed.
    const QString key = typedKey.trimmed();
    // A newly typed key settles the matter: it overwrites a stored one, so neither the endpoint
    // nor the old key needs checking.
    if (!key.isEmpty()) {
        plan.writeKey = key;
        return plan;
    }
    // Stays true when the connection can work without a key, because it is local or brings its own
    // headers.
    bool keyless = true;
    if (headers.empty() && !isLocalBaseURL(connection.baseURL)) {
        keyless = false;
        if (!hasStoredKey)
            return providersStateText("Enter an API key for this remote provider.");
    }
    // Only a keyless connection gets here without a stored key, and there is then nothing to keep
    // or delete.
    if (!hasStoredKey)
        return plan;
    // A saved key belongs to the endpoint it was saved for.
    if (!previous || (previous->provider == connection.provider && previous->baseURL == connection.baseURL))
        return plan;
    // Reached only with a stored key and a changed provider or base URL. A remote endpoint without
    // headers needs a key of its own, so the save is refused until one is typed.
    if (!keyless)
        return providersStateText("Enter an API key for this endpoint \u2014 the saved key stays with the old one.");
    // The new endpoint needs no key, so the old one goes instead of staying attached to it. Moving
    // a connection from a remote URL to localhost with the key field left blank ends here.
    plan.deleteKey = true;
    return plan;
}

// Carries out a plan from planSave(), which sets `writeKey` or `deleteKey` but never both. The
// first failure ends the work, so the headers are written only after the key step has succeeded.
std::expected<void, SecretStoreError> AIProvidersState::runSaveInKeyring(const AIConnectionSavePlan& plan, const QUuid& account,
                                                                         KeychainSecretStore& keys, KeychainSecretStore& headers)
{
    if (plan.writeKey) {
        if (auto written = keys.write(*plan.writeKey, account); !written)
            return std::unexpected(written.error().keyring);
    }
    if (plan.deleteKey) {
        if (auto removed = keys.remove(account); !removed)
            return std::unexpected(removed.error().keyring);
    }
    // Runs for each plan, also with an empty map, so that headers the user has deleted do not stay
    // behind.
    if (auto written = headers.writeDictionary(plan.headers, account); !written)
        return std::unexpected(written.error().keyring);
    return {};
}

// Builds up to three sentences: what failed, the keyring's own reason if it gave one, and what to
// do next for that kind of error. Without `why` only the first remains.
QString AIProvidersState::saveFailureMessage(bool isNew, const std::optional<SecretStoreError>& why)
{
    QString message = isNew ? providersStateText("The key could not be saved to the keyring.")
                            : providersStateText("The saved key could not be updated in the keyring.");
    if (!why)
        return message;
    // A bare "could not" leaves the user guessing: the keyring's own reason, then the way on.
    if (!why->message.isEmpty())
        message += QLatin1Char(' ') + why->message;
    switch (why->kind) {
    case SecretStoreErrorKind::Unavailable:
        message += QLatin1Char(' ') + providersStateText("Once it runs, choose Save again.");
        break;
    case SecretStoreErrorKind::AccessDenied:
        message += QLatin1Char(' ') + providersStateText("Choose Save again and allow Kestrova when the keyring asks.");
        break;
    case SecretStoreErrorKind::Failed:
        message += QLatin1Char(' ')
                   + providersStateText("Choose Save again and answer the keyring\u2019s window; on a new computer it asks for a "
                                        "password for the new keyring.");
        break;
    }
    return message;
}

// Belongs after the keyring work has succeeded. The connection is stored first, so that the route
// selected at the end leads to something the settings can find.
void AIProvidersState::finishSave(const AIConnection& connection)
{
    m_settings.saveConnection(connection);
    // Fills in a default model only when there is none; a default the user already has is left
    // alone.
    if (!m_settings.defaultModel())
        m_settings.ensureDefaultModel();
    select(AIProviderRoute::api(connection.id));
}

QString AIProvidersState::removalTitle(const AIConnection& connection)
{
    return providersStateText("Remove \u201c%1\u201d?").arg(connection.title());
}

// The headers are tried only once the key is gone. False means that something may still be in the
// keyring, so the connection has to stay in the settings for the removal to be tried again.
bool AIProvidersState::removeFromKeyring(const QUuid& account, KeychainSecretStore& keys, KeychainSecretStore& headers)
{
    return keys.remove(account) && headers.remove(account);
}

void AIProvidersState::finishRemoval(const QUuid& id)
{
    // This has to come before connectionsChanged(), which would otherwise still find the
    // connection and leave the selection on it.
    m_settings.removeConnection(id);
    connectionsChanged();
}

} // namespace kv
