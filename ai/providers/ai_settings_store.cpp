/*
 * Keeps the AI settings in memory, backed by the user defaults, and decides which model is the
 * default. Construction reads the stored values through load, copies them into the members and
 * lets applyLoadRules repair the default model. After that, changes go through setters built on
 * assign, which sets the field, writes it and notifies observers when the value differs. Launch
 * variables are split: their names live in the overrides, their values in the environment store,
 * and a revision per agent tells whether values held for a launch are current. reload builds a
 * second store from the same defaults and takes over what differs.
 */
#include "ai/providers/ai_settings_store.h"

#include "ai/providers/ai_preferences.h"
#include "ai/providers/model_menu.h"
#include "platform/async.h"
#include "platform/user_defaults.h"
#include "settings/settings_file_stores.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <algorithm>

namespace kv {

Q_LOGGING_CATEGORY(lcAISettings, "com.kestrova.ai.settings")

namespace {

// These strings are the stored format: rename one and load finds nothing under it and falls back
// to the defaults. The keys not listed here are spelled out twice, once in load and once in the
// matching write method, and the two must stay the same.
const QString keyConnections = QStringLiteral("aiConnections");
const QString keyDefaultModel = QStringLiteral("aiDefaultModel");
const QString keyShownModels = QStringLiteral("aiShownModels");
const QString keyDisabledRoutes = QStringLiteral("aiDisabledRoutes");
const QString keyInstalledProviders = QStringLiteral("aiInstalledProviders");
const QString keyInstalledOverrides = QStringLiteral("aiInstalledOverrides");

// Missing and stored as some other type give the same answer, so callers only handle "no data".
std::optional<QByteArray> dataValue(const UserDefaults& defaults, const QString& key)
{
    auto value = defaults.value(key);
    if (!value || !value->asData())
        return std::nullopt;
    return *value->asData();
}

// The fallback covers both a missing key and a value asBool cannot read. With nothing stored,
// aiUsageAlerts comes out true and aiWebSearch false.
bool boolValue(const UserDefaults& defaults, const char* key, bool fallback)
{
    auto value = defaults.value(QLatin1String(key));
    if (!value)
        return fallback;
    return value->asBool().value_or(fallback);
}

// A missing key reads as 0, which a caller cannot tell from a stored 0. The enum conversions in
// load therefore run on 0 too, and their value_or supplies the default when they do not accept the
// number.
qint64 integerValue(const UserDefaults& defaults, const char* key)
{
    auto value = defaults.value(QLatin1String(key));
    return value ? value->toInteger() : 0;
}

// Only the names of the variables go into the defaults. Their values are kept by the environment
// store, so this JSON must not start carrying them.
QJsonObject overridesJson(const std::map<InstalledAIKind, InstalledAIOverride>& overrides)
{
    QJsonObject object;
    for (const auto& [kind, value] : overrides) {
        QJsonArray names;
        for (const QString& name : value.environmentNames)
            names.append(name);
        object.insert(installedAIKindRawValue(kind),
                      QJsonObject{{"commandPath", value.commandPath}, {"environmentNames", names}});
    }
    return object;
}

// All or nothing on shape: one entry with a missing path or a name that is not a string empties
// the whole result. Data that is absent or is not a JSON object gives an empty map as well.
std::map<InstalledAIKind, InstalledAIOverride> overridesFromData(const std::optional<QByteArray>& data)
{
    std::map<InstalledAIKind, InstalledAIOverride> out;
    if (!data)
        return out;
    const QJsonDocument document = QJsonDocument::fromJson(*data);
    if (!document.isObject())
        return out;
    const QJsonObject object = document.object();
    std::map<InstalledAIKind, InstalledAIOverride> decoded;
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Every member must decode as an override, or the whole value is unreadable.
        if (!it.value().isObject())
            return {};
        const QJsonObject entry = it.value().toObject();
        if (!entry.value(QStringLiteral("commandPath")).isString() ||
            !entry.value(QStringLiteral("environmentNames")).isArray())
            return {};
        InstalledAIOverride value;
        value.commandPath = entry.value(QStringLiteral("commandPath")).toString();
        for (const QJsonValue& name : entry.value(QStringLiteral("environmentNames")).toArray()) {
            if (!name.isString())
                return {};
            value.environmentNames.append(name.toString());
        }
        // The kind is looked up only after the entry has passed the checks, so a malformed entry
        // under an unknown kind still rejects everything, while a well-formed one is just left
        // out.
        if (auto kind = installedAIKindFromRawValue(it.key()))
            decoded[*kind] = value;
    }
    return decoded;
}

} // namespace

// Carries the result of load to the constructor. The initial values here are the settings of a
// user who has stored nothing, and they stay in place wherever load finds no usable value.
struct AISettingsStore::Loaded {
    std::vector<AIConnection> connections;
    // False when part of the stored connections could not be decoded. applyLoadRules then cannot
    // conclude that a connection missing from the list has been removed.
    bool connectionsComplete = true;
    std::optional<AIModelSelection> defaultModel;
    bool webSearchEnabled = false, choicesEnabled = true, expandsReasoning = false, usageMenuBarEnabled = false,
         usageAlertsEnabled = true, systemPromptEnabled = true;
    QString systemPrompt;
    AIRetention retention = AIRetention::forever;
    AIOpensTo opensTo = AIOpensTo::recent;
    AINewChatAfter newChatAfter = AINewChatAfter::fiveMinutes;
    AIToolRounds toolRounds = AIToolRounds::twentyFive;
    std::map<QString, QStringList> shownModels;
    std::set<QString> disabledRoutes;
    std::set<InstalledAIKind> enabledInstalledProviders;
    std::map<InstalledAIKind, InstalledAIOverride> installedOverrides;
    AISettingsLoadIssues issues;
};

// Reads only; nothing is repaired or written back here. Each value is decoded by itself, so an
// unreadable one falls back to its default without affecting the rest.
AISettingsStore::Loaded AISettingsStore::load(const UserDefaults& defaults)
{
    Loaded l;
    l.installedOverrides = overridesFromData(dataValue(defaults, keyInstalledOverrides));
    if (auto data = dataValue(defaults, keyConnections)) {
        const QJsonDocument document = QJsonDocument::fromJson(*data);
        if (document.isArray()) {
            // Element by element: one connection that cannot be read must not cost the others.
            for (const QJsonValue& element : document.array()) {
                if (auto connection = AIConnection::fromJson(element))
                    l.connections.push_back(std::move(*connection));
                else
                    ++l.issues.unreadableConnections;
            }
        } else {
            // A value that is not an array counts as one unreadable connection, since there are no
            // elements to count. That is enough to mark the list as incomplete.
            l.issues.unreadableConnections = 1;
        }
        l.connectionsComplete = l.issues.unreadableConnections == 0;
    }
    // Data that is not a JSON object leaves the default model unset, and applyLoadRules then looks
    // for a fallback.
    if (auto data = dataValue(defaults, keyDefaultModel)) {
        const QJsonDocument document = QJsonDocument::fromJson(*data);
        if (document.isObject())
            l.defaultModel = AIModelSelection::fromJson(document.object());
    }
    l.webSearchEnabled = boolValue(defaults, "aiWebSearch", false);
    l.choicesEnabled = boolValue(defaults, "aiChoices", true);
    l.expandsReasoning = boolValue(defaults, "aiExpandsReasoning", false);
    if (auto value = defaults.value(QStringLiteral("aiUsageMenuBar")))
        l.usageMenuBarEnabled = value->toBool();
    l.usageAlertsEnabled = boolValue(defaults, "aiUsageAlerts", true);
    l.systemPrompt = defaults.stringValue(QStringLiteral("aiSystemPrompt")).value_or(QString());
    l.systemPromptEnabled = boolValue(defaults, "aiSystemPromptEnabled", true);
    l.retention = aiRetentionFromRawValue(integerValue(defaults, "aiRetentionDays")).value_or(AIRetention::forever);
    // Only a stored 1 selects the new conversation. A missing key (read as 0) and every other
    // number mean recent.
    l.opensTo = integerValue(defaults, "aiOpensTo") == 1 ? AIOpensTo::newConversation : AIOpensTo::recent;
    l.newChatAfter = aiNewChatAfterFromRawValue(integerValue(defaults, "aiNewChatAfterMinutes"))
                         .value_or(AINewChatAfter::fiveMinutes);
    l.toolRounds = aiToolRoundsFromRawValue(integerValue(defaults, "aiToolRounds")).value_or(AIToolRounds::twentyFive);
    // Read into a local map first and taken only if every route holds a list of strings. One bad
    // route drops the whole map, and with no entries isModelShown answers true for every model.
    if (auto value = defaults.value(keyShownModels); value && value->asDictionary()) {
        std::map<QString, QStringList> shown;
        bool ok = true;
        for (const auto& [route, models] : *value->asDictionary()) {
            auto list = models.asStringArray();
            if (!list) {
                ok = false;
                break;
            }
            shown[route] = *list;
        }
        if (ok)
            l.shownModels = std::move(shown);
    }
    if (auto routes = defaults.stringArrayValue(keyDisabledRoutes))
        l.disabledRoutes = std::set<QString>(routes->begin(), routes->end());
    if (auto data = dataValue(defaults, keyInstalledProviders)) {
        const QJsonDocument document = QJsonDocument::fromJson(*data);
        // Element by element, like the connections: a kind this build does not know is skipped.
        for (const QJsonValue& element : document.array()) {
            // toString gives an empty string for an element that is not a string. The isString
            // check makes sure such an element is counted as unknown whatever the conversion makes
            // of that empty string.
            if (auto kind = installedAIKindFromRawValue(element.toString()); kind && element.isString())
                l.enabledInstalledProviders.insert(*kind);
            else
                ++l.issues.unknownInstalledProviders;
        }
    }
    return l;
}

// Fills the members directly instead of through the setters, so loading alone neither writes nor
// notifies. applyLoadRules comes last because it consults the connections, the disabled routes and
// the default model, and may write a new default.
AISettingsStore::AISettingsStore(UserDefaults& defaults, InstalledAIEnvironmentStore environmentStore,
                                 std::function<bool()> isAppleIntelligenceAvailable)
    : m_defaults(defaults)
    , m_environmentStore(std::move(environmentStore))
    , m_isAppleIntelligenceAvailable(std::move(isAppleIntelligenceAvailable))
{
    Loaded l = load(defaults);
    m_installedOverrides = std::move(l.installedOverrides);
    m_connections = std::move(l.connections);
    m_webSearchEnabled = l.webSearchEnabled;
    m_choicesEnabled = l.choicesEnabled;
    m_expandsReasoning = l.expandsReasoning;
    m_usageMenuBarEnabled = l.usageMenuBarEnabled;
    m_usageAlertsEnabled = l.usageAlertsEnabled;
    m_systemPrompt = l.systemPrompt;
    m_systemPromptEnabled = l.systemPromptEnabled;
    m_retention = l.retention;
    m_opensTo = l.opensTo;
    m_newChatAfter = l.newChatAfter;
    m_toolRounds = l.toolRounds;
    m_shownModels = std::move(l.shownModels);
    m_disabledRoutes = std::move(l.disabledRoutes);
    m_enabledInstalledProviders = std::move(l.enabledInstalledProviders);
    m_loadIssues = l.issues;
    if (m_loadIssues.unreadableConnections > 0)
        qCWarning(lcAISettings) << "skipped" << m_loadIssues.unreadableConnections
                                << "stored AI connections that could not be read; they stay stored";
    if (m_loadIssues.unknownInstalledProviders > 0)
        qCWarning(lcAISettings) << "skipped" << m_loadIssues.unknownInstalledProviders << "unknown AI agent kinds";
    m_defaultModel = l.defaultModel;
    applyLoadRules(l.connectionsComplete);
}

// Three passes, each working on the default the one before left: drop an API default whose model
// is gone, drop a default whose source is switched off, then fill an empty default if something is
// available.
void AISettingsStore::applyLoadRules(bool connectionsComplete)
{
    if (m_defaultModel && m_defaultModel->kind == AIModelSelection::Case::api) {
        const AIModelSelection& selection = *m_defaultModel;
        bool listed = false;
        // Tells "the connection is there but no longer lists the model" from "the connection is
        // not there". The first replaces the default in any case; the second does so only when the
        // list was read completely.
        bool connectionKnown = false;
        for (const AIConnection& c : m_connections) {
            if (c.id != selection.connection)
                continue;
            connectionKnown = true;
            if (c.models.contains(selection.model)) {
                listed = true;
                break;
            }
        }
        // A default on a connection that could not be read is kept: the connection is still
        // stored, and replacing the default now would write the loss.
        if (!listed && (connectionKnown || connectionsComplete))
            setDefaultModel(fallbackSelection());
    }
    if (m_defaultModel) {
        const AIModelSource source = m_defaultModel->source();
        // Only API and Apple Intelligence defaults are replaced for being switched off. A default
        // on an installed agent stays even when that agent is not enabled, matching setEnabled,
        // which leaves the default alone for agents.
        if ((source.kind == AIModelSource::Case::api || source.kind == AIModelSource::Case::appleIntelligence) &&
            !isEnabled(source))
            setDefaultModel(fallbackSelection());
    }
    // Also covers a first start with nothing stored. The default is set only if there is a
    // fallback, so with none available nothing is written.
    if (!m_defaultModel) {
        if (auto fallback = fallbackSelection())
            setDefaultModel(fallback);
    }
}

// The common path of the setters. The write happens even when the value is the same, but observers
// hear only of a difference: setting web search to true twice writes twice and notifies once. They
// are told last, so one that reads back finds both the field and the stored value up to date.
template <typename T>
void AISettingsStore::assign(T& field, T value, AISettingsProperty property, void (AISettingsStore::*write)())
{
    // Has to be worked out before the move below, which overwrites the old value.
    const bool changed = !(field == value);
    field = std::move(value);
    (this->*write)();
    if (changed)
        notify(property);
}

void AISettingsStore::writeBool(const char* key, bool value)
{
    m_defaults.setValue(QLatin1String(key), DefaultsValue::boolean(value));
}

void AISettingsStore::writeInt(const char* key, int value)
{
    m_defaults.setValue(QLatin1String(key), DefaultsValue::integer(value));
}

// Replaces the stored array with what is in memory, so elements that load could not read are no
// longer stored afterwards. That is why the count of unreadable ones returns to 0 here, and why
// reload changes the connections without calling this.
void AISettingsStore::writeConnections()
{
    QJsonArray array;
    for (const AIConnection& c : m_connections)
        array.append(c.toJson());
    m_loadIssues.unreadableConnections = 0;
    m_defaults.setValue(keyConnections, DefaultsValue::data(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

// No default is stored as a missing key, the same state load meets on a first start, rather than
// as an empty value.
void AISettingsStore::writeDefaultModel()
{
    if (!m_defaultModel) {
        m_defaults.removeValue(keyDefaultModel);
        return;
    }
    m_defaults.setValue(keyDefaultModel,
                        DefaultsValue::data(QJsonDocument(m_defaultModel->toJson()).toJson(QJsonDocument::Compact)));
}

// With no overrides the key is removed, which load reads back as an empty map.
void AISettingsStore::writeInstalledOverrides()
{
    if (m_installedOverrides.empty()) {
        m_defaults.removeValue(keyInstalledOverrides);
        return;
    }
    m_defaults.setValue(keyInstalledOverrides,
                        DefaultsValue::data(QJsonDocument(overridesJson(m_installedOverrides)).toJson(QJsonDocument::Compact)));
}

void AISettingsStore::writeSystemPrompt() { m_defaults.setValue(QStringLiteral("aiSystemPrompt"), DefaultsValue::string(m_systemPrompt)); }
void AISettingsStore::writeWebSearch() { writeBool("aiWebSearch", m_webSearchEnabled); }
void AISettingsStore::writeChoices() { writeBool("aiChoices", m_choicesEnabled); }
void AISettingsStore::writeExpandsReasoning() { writeBool("aiExpandsReasoning", m_expandsReasoning); }
void AISettingsStore::writeUsageMenuBar() { writeBool("aiUsageMenuBar", m_usageMenuBarEnabled); }
void AISettingsStore::writeUsageAlerts() { writeBool("aiUsageAlerts", m_usageAlertsEnabled); }
void AISettingsStore::writeSystemPromptEnabled() { writeBool("aiSystemPromptEnabled", m_systemPromptEnabled); }
void AISettingsStore::writeRetention() { writeInt("aiRetentionDays", aiRetentionRawValue(m_retention)); }
void AISettingsStore::writeOpensTo() { writeInt("aiOpensTo", aiOpensToRawValue(m_opensTo)); }
void AISettingsStore::writeNewChatAfter() { writeInt("aiNewChatAfterMinutes", aiNewChatAfterRawValue(m_newChatAfter)); }
void AISettingsStore::writeToolRounds() { writeInt("aiToolRounds", aiToolRoundsRawValue(m_toolRounds)); }

void AISettingsStore::writeShownModels()
{
    DefaultsValue::Dictionary dictionary;
    for (const auto& [route, models] : m_shownModels)
        dictionary[route] = DefaultsValue::stringArray(models);
    m_defaults.setValue(keyShownModels, DefaultsValue::dictionary(std::move(dictionary)));
}

void AISettingsStore::writeDisabledRoutes()
{
    QStringList routes(m_disabledRoutes.begin(), m_disabledRoutes.end());
    m_defaults.setValue(keyDisabledRoutes, DefaultsValue::stringArray(routes));
}

// The set iterates in the order of the enum, so the names are sorted to make the stored text
// independent of how the enumerators are arranged. As with the connections, kinds that were
// skipped on load are not written back, and their count goes to 0.
void AISettingsStore::writeEnabledInstalledProviders()
{
    QStringList names;
    for (InstalledAIKind kind : m_enabledInstalledProviders)
        names.append(installedAIKindRawValue(kind));
    names.sort();
    QJsonArray array;
    for (const QString& name : names)
        array.append(name);
    m_loadIssues.unknownInstalledProviders = 0;
    m_defaults.setValue(keyInstalledProviders, DefaultsValue::data(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

// In these setters the field, the property and the write method must belong together, or a change
// lands under another key or wakes the wrong observers. A new persisted setting also needs a read
// in load, a copy in the constructor and a line in reload.
void AISettingsStore::setConnections(std::vector<AIConnection> v) { assign(m_connections, std::move(v), AISettingsProperty::connections, &AISettingsStore::writeConnections); }
void AISettingsStore::setDefaultModel(std::optional<AIModelSelection> v) { assign(m_defaultModel, std::move(v), AISettingsProperty::defaultModel, &AISettingsStore::writeDefaultModel); }
void AISettingsStore::setWebSearchEnabled(bool v) { assign(m_webSearchEnabled, v, AISettingsProperty::webSearchEnabled, &AISettingsStore::writeWebSearch); }
void AISettingsStore::setChoicesEnabled(bool v) { assign(m_choicesEnabled, v, AISettingsProperty::choicesEnabled, &AISettingsStore::writeChoices); }
void AISettingsStore::setExpandsReasoning(bool v) { assign(m_expandsReasoning, v, AISettingsProperty::expandsReasoning, &AISettingsStore::writeExpandsReasoning); }
void AISettingsStore::setUsageMenuBarEnabled(bool v) { assign(m_usageMenuBarEnabled, v, AISettingsProperty::usageMenuBarEnabled, &AISettingsStore::writeUsageMenuBar); }
void AISettingsStore::setUsageAlertsEnabled(bool v) { assign(m_usageAlertsEnabled, v, AISettingsProperty::usageAlertsEnabled, &AISettingsStore::writeUsageAlerts); }
void AISettingsStore::setSystemPrompt(QString v) { assign(m_systemPrompt, std::move(v), AISettingsProperty::systemPrompt, &AISettingsStore::writeSystemPrompt); }
void AISettingsStore::setSystemPromptEnabled(bool v) { assign(m_systemPromptEnabled, v, AISettingsProperty::systemPromptEnabled, &AISettingsStore::writeSystemPromptEnabled); }
void AISettingsStore::setRetention(AIRetention v) { assign(m_retention, v, AISettingsProperty::retention, &AISettingsStore::writeRetention); }
void AISettingsStore::setOpensTo(AIOpensTo v) { assign(m_opensTo, v, AISettingsProperty::opensTo, &AISettingsStore::writeOpensTo); }
void AISettingsStore::setNewChatAfter(AINewChatAfter v) { assign(m_newChatAfter, v, AISettingsProperty::newChatAfter, &AISettingsStore::writeNewChatAfter); }
void AISettingsStore::setToolRounds(AIToolRounds v) { assign(m_toolRounds, v, AISettingsProperty::toolRounds, &AISettingsStore::writeToolRounds); }
void AISettingsStore::setShownModels(std::map<QString, QStringList> v) { assign(m_shownModels, std::move(v), AISettingsProperty::shownModels, &AISettingsStore::writeShownModels); }
void AISettingsStore::setDisabledRoutes(std::set<QString> v) { assign(m_disabledRoutes, std::move(v), AISettingsProperty::disabledRoutes, &AISettingsStore::writeDisabledRoutes); }
void AISettingsStore::setEnabledInstalledProviders(std::set<InstalledAIKind> v) { assign(m_enabledInstalledProviders, std::move(v), AISettingsProperty::enabledInstalledProviders, &AISettingsStore::writeEnabledInstalledProviders); }
void AISettingsStore::setInstalledOverrides(std::map<InstalledAIKind, InstalledAIOverride> v) { assign(m_installedOverrides, std::move(v), AISettingsProperty::installedOverrides, &AISettingsStore::writeInstalledOverrides); }
// Revisions are not among the values load reads. They count changes during the life of this store,
// and an agent without an entry stands at 0.
void AISettingsStore::setLaunchRevisions(std::map<InstalledAIKind, qint64> v) { assign(m_launchRevisions, std::move(v), AISettingsProperty::launchRevisions, &AISettingsStore::writeNothing); }

std::optional<AIConnection> AISettingsStore::connection(const QUuid& id) const
{
    for (const AIConnection& c : m_connections) {
        if (c.id == id)
            return c;
    }
    return std::nullopt;
}

// The two groups are stored in opposite ways. Agents are off until listed as enabled; API
// connections and other sources are on until listed as disabled, so a newly added connection works
// at once.
bool AISettingsStore::isEnabled(const AIModelSource& source) const
{
    if (auto kind = source.agentKind())
        return m_enabledInstalledProviders.contains(*kind);
    return !m_disabledRoutes.contains(source.routeKey());
}

// No entry for a route means every model is shown, while an entry with an empty list means none
// is. With the entry [a, c], a and c are shown and b is hidden.
bool AISettingsStore::isModelShown(const QString& model, const AIModelSource& source) const
{
    auto it = m_shownModels.find(source.routeKey());
    return it == m_shownModels.end() || it->second.contains(model);
}

// Apple Intelligence comes first, then the first connection in list order that is enabled and has
// a model. Installed agents are not considered. Callers often pass the result straight to
// setDefaultModel, where an empty one clears the default.
std::optional<AIModelSelection> AISettingsStore::fallbackSelection() const
{
    if (isAppleIntelligenceAvailable() && isEnabled(AIModelSource{AIModelSource::Case::appleIntelligence, {}}))
        return AIModelSelection::appleIntelligence();
    for (const AIConnection& c : m_connections) {
        if (!m_disabledRoutes.contains(AIModelSource::api(c.id).routeKey()) && !c.models.isEmpty())
            return apiSelection(c.models.first(), c);
    }
    return std::nullopt;
}

// Does nothing when a default exists, even one whose source is switched off. Without a fallback it
// leaves the default empty and writes nothing.
void AISettingsStore::ensureDefaultModel()
{
    if (m_defaultModel)
        return;
    if (auto fallback = fallbackSelection())
        setDefaultModel(fallback);
}

namespace {

// Picks an effort the model really offers. The wanted one wins; otherwise Codex takes the model's
// own default and the other agents take "high"; failing that, the first offered. With low, medium
// and high on offer, a wanted "max" becomes medium for a Codex model whose default is medium, and
// high for another agent. A model with no efforts gets none.
std::optional<QString> resolvedEffort(bool codex, const AIAgentModel& model, const std::optional<QString>& wanted)
{
    if (model.efforts.empty())
        return std::nullopt;
    auto offers = [&](const QString& id) {
        return std::any_of(model.efforts.begin(), model.efforts.end(), [&](const AIEffortChoice& e) { return e.id == id; });
    };
    if (wanted && offers(*wanted))
        return wanted;
    if (codex) {
        if (model.defaultEffort && offers(*model.defaultEffort))
            return model.defaultEffort;
    } else if (offers(QStringLiteral("high"))) {
        return QStringLiteral("high");
    }
    return model.efforts.front().id;
}

} // namespace

// The check is also what makes reconcileAgentModel callable: that method dereferences
// m_defaultModel without testing it.
void AISettingsStore::reconcileCodexDefault(const std::vector<AIAgentModel>& models, bool unusable)
{
    if (m_defaultModel && m_defaultModel->kind == AIModelSelection::Case::codex)
        reconcileAgentModel(InstalledAIKind::codex, models, unusable);
}

// Acts only when the default belongs to this very agent, so a model list arriving for one agent
// cannot disturb a default on another. Codex is left to reconcileCodexDefault.
void AISettingsStore::reconcileAgentDefault(InstalledAIKind kind, const std::vector<AIAgentModel>& models, bool unusable)
{
    if (kind != InstalledAIKind::codex && m_defaultModel && m_defaultModel->agentKind() == kind)
        reconcileAgentModel(kind, models, unusable);
}

void AISettingsStore::reconcileAgentModel(InstalledAIKind kind, const std::vector<AIAgentModel>& models, bool unusable)
{
    // Codex names its own default model and effort; the other agents go by their list's order
    // and the highest effort they offer.
    const bool codex = kind == InstalledAIKind::codex;
    // Tested before the empty list, because an unusable agent has to lose the default even when it
    // reports no models.
    if (unusable) {
        setDefaultModel(fallbackSelection());
        return;
    }
    // An empty list gives nothing to choose from, so the present default is kept.
    if (models.empty())
        return;
    const AIModelSelection current = *m_defaultModel;
    auto same = std::find_if(models.begin(), models.end(), [&](const AIAgentModel& m) { return m.id == current.model; });
    // The model is still offered, so at most the effort changes. Comparing first avoids a write on
    // every refresh of the list.
    if (same != models.end()) {
        if (auto effort = resolvedEffort(codex, *same, current.effort); effort != current.effort)
            setDefaultModel(current.withEffort(effort));
        return;
    }
    // The model is gone. Codex goes to the model marked as default, and to the first in the list
    // if none is marked; for the other agents the search is skipped and the first is taken.
    auto chosen = codex ? std::find_if(models.begin(), models.end(), [](const AIAgentModel& m) { return m.isDefault; }) : models.end();
    if (chosen == models.end())
        chosen = models.begin();
    // The old effort is not carried over, since it belonged to a different model. For Codex, a
    // default model b with default effort medium yields b at medium.
    setDefaultModel(AIModelSelection::agent(kind, chosen->id, resolvedEffort(codex, *chosen, std::nullopt)));
}

// An API choice must name a stored connection that lists the model, otherwise the call is ignored
// and the old default stays. Other kinds are taken as given.
void AISettingsStore::selectDefaultModel(const AIModelSelection& selection)
{
    if (selection.kind == AIModelSelection::Case::api) {
        auto c = connection(selection.connection);
        if (!c || !c->models.contains(selection.model))
            return;
    }
    setDefaultModel(selection);
}

// Brings a connection into the form the rest of the class expects: names trimmed, no empty or
// repeated models, and no per-model data for models that are not listed. The models " a", "a" and
// "" become just a. The order of first appearance is kept, because the first model is what a
// fallback selects.
AIConnection AISettingsStore::normalizedConnection(const AIConnection& connection)
{
    AIConnection c = connection;
    c.name = c.name.trimmed();
    c.baseURL = c.baseURL.trimmed();
    QStringList models;
    for (const QString& model : connection.models) {
        const QString trimmed = model.trimmed();
        if (!trimmed.isEmpty() && !models.contains(trimmed))
            models.append(trimmed);
    }
    c.models = models;
    QStringList vision;
    for (const QString& model : connection.visionModels) {
        if (models.contains(model))
            vision.append(model);
    }
    c.visionModels = vision;
    // Options without any effort are dropped along with those of unlisted models. A map left empty
    // is reset, so "nothing set" has a single form; the output limits below follow the same rule.
    if (c.reasoningOptions) {
        std::erase_if(*c.reasoningOptions,
                      [&](const auto& entry) { return !models.contains(entry.first) || entry.second.efforts.isEmpty(); });
        if (c.reasoningOptions->empty())
            c.reasoningOptions.reset();
    }
    if (c.outputLimits) {
        std::erase_if(*c.outputLimits, [&](const auto& entry) { return !models.contains(entry.first); });
        if (c.outputLimits->empty())
            c.outputLimits.reset();
    }
    return c;
}

// No effort is asked for here, so the connection's options decide which one applies. A model
// without such options gets none.
AIModelSelection AISettingsStore::apiSelection(const QString& model, const AIConnection& connection) const
{
    std::optional<QString> effort;
    if (auto options = connection.effectiveReasoningOptions(model))
        effort = options->resolvedEffort(std::nullopt);
    return AIModelSelection::api(connection.id, model, effort);
}

// Adds a connection, or replaces the one with the same id in place, which keeps its rank for
// fallbackSelection. The list is set before the default, so an observer of the new default can
// already look its connection up.
void AISettingsStore::saveConnection(const AIConnection& given)
{
    const AIConnection c = normalizedConnection(given);
    std::vector<AIConnection> list = m_connections;
    auto it = std::find_if(list.begin(), list.end(), [&](const AIConnection& e) { return e.id == c.id; });
    if (it != list.end())
        *it = c;
    else
        list.push_back(c);
    setConnections(std::move(list));
    // A default on this connection has to follow the edit. If its model is still listed, only the
    // effort is resolved again, with the present one as the wish; if not, the first model takes
    // over. With default x and saved models y and z, the default becomes y. With no models left it
    // is cleared.
    if (m_defaultModel && m_defaultModel->kind == AIModelSelection::Case::api && m_defaultModel->connection == c.id) {
        if (c.models.contains(m_defaultModel->model)) {
            std::optional<QString> effort;
            if (auto options = c.effectiveReasoningOptions(m_defaultModel->model))
                effort = options->resolvedEffort(m_defaultModel->effort);
            setDefaultModel(AIModelSelection::api(c.id, m_defaultModel->model, effort));
        } else if (!c.models.isEmpty()) {
            setDefaultModel(apiSelection(c.models.first(), c));
        } else {
            setDefaultModel(std::nullopt);
        }
    }
    // The first usable connection becomes the default by itself. After the default was cleared
    // above this does not apply, as the connection then has no models.
    if (!m_defaultModel && !c.models.isEmpty())
        setDefaultModel(apiSelection(c.models.first(), c));
}

// Also removes what other settings store under the connection's route, so no entry is left for a
// route that no longer exists.
void AISettingsStore::removeConnection(const QUuid& id)
{
    std::vector<AIConnection> list = m_connections;
    std::erase_if(list, [&](const AIConnection& c) { return c.id == id; });
    setConnections(std::move(list));
    const QString route = AIModelSource::api(id).routeKey();
    auto shown = m_shownModels;
    shown.erase(route);
    setShownModels(std::move(shown));
    auto disabled = m_disabledRoutes;
    disabled.erase(route);
    setDisabledRoutes(std::move(disabled));
    // Must come after the list was updated: fallbackSelection searches m_connections and could
    // otherwise pick the connection being removed.
    if (m_defaultModel && m_defaultModel->kind == AIModelSelection::Case::api && m_defaultModel->connection == id)
        setDefaultModel(fallbackSelection());
}

void AISettingsStore::setEnabled(bool enabled, const AIModelSource& source)
{
    // For an agent only the enabled set changes. The default is not touched, whether it is on this
    // agent or empty.
    if (auto kind = source.agentKind()) {
        auto set = m_enabledInstalledProviders;
        if (enabled)
            set.insert(*kind);
        else
            set.erase(*kind);
        setEnabledInstalledProviders(std::move(set));
        return;
    }
    auto routes = m_disabledRoutes;
    if (enabled) {
        routes.erase(source.routeKey());
        setDisabledRoutes(std::move(routes));
    } else {
        routes.insert(source.routeKey());
        setDisabledRoutes(std::move(routes));
        // The route is already in the disabled set at this point, so the fallback cannot land on
        // the source just switched off.
        if (m_defaultModel && m_defaultModel->source() == source)
            setDefaultModel(fallbackSelection());
    }
    // Reached after enabling as well, so switching on a source while there is no default can
    // supply one.
    if (!m_defaultModel)
        setDefaultModel(fallbackSelection());
}

// Turns one model on or off, starting from the stored list or, without one, from all models. With
// a, b and c, hiding b stores [a, c]. Showing b again completes the set and removes the entry, so
// models that appear later are shown too.
void AISettingsStore::setModelShown(const QString& model, bool shown, const AIModelSource& source,
                                    const QStringList& allModels)
{
    const QString route = source.routeKey();
    auto map = m_shownModels;
    QStringList list = map.contains(route) ? map[route] : allModels;
    // Removed in both cases and then added again when shown, so showing a model twice cannot list
    // it twice. A model that is shown moves to the end of the list.
    list.removeAll(model);
    if (shown)
        list.append(model);
    // With an empty allModels there is nothing to compare against, so the route goes back to
    // showing everything, even when the call was meant to hide a model.
    const bool everything = allModels.isEmpty() ||
                            std::all_of(allModels.begin(), allModels.end(), [&](const QString& m) { return list.contains(m); });
    if (everything) {
        map.erase(route);
    } else {
        // Models that are no longer in allModels are left out of the stored list. Hiding the last
        // visible one stores an empty list, which hides them all.
        QStringList filtered;
        for (const QString& m : list) {
            if (allModels.contains(m))
                filtered.append(m);
        }
        map[route] = filtered;
    }
    setShownModels(std::move(map));
}

// Erasing the entry, rather than storing every name, means that models added later are shown as
// well.
void AISettingsStore::showAllModels(const AIModelSource& source)
{
    auto map = m_shownModels;
    map.erase(source.routeKey());
    setShownModels(std::move(map));
}

// The default model stays visible when it belongs to this source; otherwise the stored list is
// empty. The entry must exist even then, because a missing one would show everything.
void AISettingsStore::hideAllModels(const AIModelSource& source)
{
    auto map = m_shownModels;
    if (m_defaultModel && m_defaultModel->source() == source)
        map[source.routeKey()] = QStringList{m_defaultModel->modelID()};
    else
        map[source.routeKey()] = QStringList{};
    setShownModels(std::move(map));
}

// Takes over what another process may have stored. The fresh store goes through the full
// constructor, so the load rules apply to it too, and it may write a repaired default before the
// comparison starts.
void AISettingsStore::reload()
{
    AISettingsStore fresh(m_defaults, m_environmentStore, m_isAppleIntelligenceAvailable);
    auto revisions = m_launchRevisions;
    // Has to run while this store still holds the old overrides, as they are what the fresh ones
    // are compared with. A higher revision makes prepareLaunch treat the values held for that
    // agent as outdated.
    for (InstalledAIKind kind : allInstalledAIKinds) {
        if (fresh.installedOverride(kind) != installedOverride(kind))
            revisions[kind] = revisions[kind] + 1;
    }
    setLaunchRevisions(std::move(revisions));
    // Each property takes the fresh value only when it differs, so observers hear of real changes
    // and an unchanged list is not written over what the other process stored.
#define KV_TAKE(getter, setter) \
    if (!(fresh.getter() == getter())) \
        setter(fresh.getter());
    KV_TAKE(installedOverrides, setInstalledOverrides)
    if (!(fresh.connections() == connections())) {
        // Set without the setter, because writeConnections would replace the stored array with
        // only the connections that could be read. Observers are therefore notified by hand.
        m_connections = fresh.connections();
        notify(AISettingsProperty::connections);
    }
    // Taken over whole, so the counts describe what is stored now and not what this store met when
    // it was built.
    m_loadIssues = fresh.loadIssues();
    KV_TAKE(defaultModel, setDefaultModel)
    KV_TAKE(webSearchEnabled, setWebSearchEnabled)
    KV_TAKE(choicesEnabled, setChoicesEnabled)
    KV_TAKE(expandsReasoning, setExpandsReasoning)
    KV_TAKE(usageMenuBarEnabled, setUsageMenuBarEnabled)
    KV_TAKE(usageAlertsEnabled, setUsageAlertsEnabled)
    KV_TAKE(systemPrompt, setSystemPrompt)
    KV_TAKE(systemPromptEnabled, setSystemPromptEnabled)
    KV_TAKE(retention, setRetention)
    KV_TAKE(opensTo, setOpensTo)
    KV_TAKE(newChatAfter, setNewChatAfter)
    KV_TAKE(toolRounds, setToolRounds)
    KV_TAKE(shownModels, setShownModels)
    KV_TAKE(disabledRoutes, setDisabledRoutes)
    if (!(fresh.enabledInstalledProviders() == enabledInstalledProviders())) {
        // Bypasses the setter for the same reason as the connections: writing would drop stored
        // kinds that this build does not know.
        m_enabledInstalledProviders = fresh.enabledInstalledProviders();
        notify(AISettingsProperty::enabledInstalledProviders);
    }
#undef KV_TAKE
}

// An agent without an entry behaves like one with an empty override, so callers need not tell the
// two apart.
InstalledAIOverride AISettingsStore::installedOverride(InstalledAIKind kind) const
{
    auto it = m_installedOverrides.find(kind);
    return it == m_installedOverrides.end() ? InstalledAIOverride{} : it->second;
}

std::expected<std::vector<std::pair<QString, QString>>, QString> AISettingsStore::environmentEntries(InstalledAIKind kind) const
{
    return environmentRead(kind).run();
}

// Collects the names, the store and the kind that run() needs. The read then works from these and
// uses no other state of the settings.
AISettingsStore::EnvironmentRead AISettingsStore::environmentRead(InstalledAIKind kind) const
{
    return {installedOverride(kind).environmentNames, m_environmentStore, kind};
}

// Returns the variables in the order of the names, not in that of the keyring. For the names A and
// B and a keyring holding B=1 and C=2, the result is A with an empty value and B with 1; C is left
// out because no name asks for it.
std::expected<std::vector<std::pair<QString, QString>>, QString> AISettingsStore::EnvironmentRead::run() const
{
    std::vector<std::pair<QString, QString>> entries;
    // Without names the keyring is not asked at all, so an agent with no variables cannot fail
    // here.
    if (names.isEmpty())
        return entries;
    if (!store.values)
        return std::unexpected(QStringLiteral("The variables could not be read from your login keyring."));
    auto values = store.values(kind);
    if (!values)
        return std::unexpected(values.error());
    for (const QString& name : names) {
        auto it = values->find(name);
        entries.emplace_back(name, it == values->end() ? QString() : it->second);
    }
    return entries;
}

// Compares after trimming, so a change in surrounding spaces alone neither writes nor raises the
// revision. An override with nothing left in it is erased instead of being stored empty.
void AISettingsStore::setCommandPath(const QString& path, InstalledAIKind kind)
{
    const QString trimmed = path.trimmed();
    InstalledAIOverride current = installedOverride(kind);
    if (trimmed == current.commandPath)
        return;
    current.commandPath = trimmed;
    auto map = m_installedOverrides;
    if (current.isEmpty())
        map.erase(kind);
    else
        map[kind] = current;
    setInstalledOverrides(std::move(map));
    bumpLaunchRevision(kind);
}

// Accepts ASCII letters, digits and underscores, with no digit in front: A1 and _x pass, 1A and an
// accented letter do not. An empty name is refused.
bool AISettingsStore::isValidEnvironmentName(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        if (!(letter || (i > 0 && digit)))
            return false;
    }
    return true;
}

// Runs the three steps in one go: collect, write to the keyring, then update the settings. A
// failed write returns before the settings are touched, so the names and the revision still match
// what was there. If run() reports that nothing changed, the last step is left out and the
// revision stays.
std::expected<void, QString> AISettingsStore::setEnvironment(const std::vector<std::pair<QString, QString>>& entries,
                                                             InstalledAIKind kind)
{
    const EnvironmentWrite write = environmentWrite(entries, kind);
    const auto wrote = write.run();
    if (!wrote)
        return std::unexpected(wrote.error());
    if (*wrote)
        finishEnvironmentWrite(write);
    return {};
}

// Entries with an invalid name are left out without an error, and the first of several with the
// same name wins. From A=1, 2B=x and A=3, only A=1 is kept.
AISettingsStore::EnvironmentWrite AISettingsStore::environmentWrite(const std::vector<std::pair<QString, QString>>& entries,
                                                                    InstalledAIKind kind) const
{
    EnvironmentWrite write{{}, environmentRead(kind)};
    for (const auto& entry : entries) {
        if (!isValidEnvironmentName(entry.first))
            continue;
        if (std::any_of(write.kept.begin(), write.kept.end(), [&](const auto& k) { return k.first == entry.first; }))
            continue;
        write.kept.push_back(entry);
    }
    return write;
}

// Returns false when the stored entries already equal the new ones, and true after a save. The
// read comes first, so if it fails nothing is written.
std::expected<bool, QString> AISettingsStore::EnvironmentWrite::run() const
{
    auto stored = current.run();
    if (!stored)
        return std::unexpected(stored.error());
    // Both sides are ordered lists, so a mere change of order counts as a change. The map saved
    // below has no such order; it survives only through the names in the override.
    if (*stored == kept)
        return false;
    if (!current.store.save)
        return std::unexpected(QStringLiteral("The variables could not be saved to your login keyring."));
    if (auto saved = current.store.save(std::map<QString, QString>(kept.begin(), kept.end()), current.kind); !saved)
        return std::unexpected(saved.error());
    return true;
}

// Call only after run() returned true. It starts from the present override rather than an earlier
// copy, so a command path set in the meantime is kept.
void AISettingsStore::finishEnvironmentWrite(const EnvironmentWrite& write)
{
    InstalledAIOverride next = installedOverride(write.current.kind);
    next.environmentNames.clear();
    for (const auto& entry : write.kept)
        next.environmentNames.append(entry.first);
    auto map = m_installedOverrides;
    if (next.isEmpty())
        map.erase(write.current.kind);
    else
        map[write.current.kind] = next;
    setInstalledOverrides(std::move(map));
    // The revision must rise before the held values are recorded, because they are filed under the
    // new number. Going from 3 to 4 files them under 4, and prepareLaunch then finds them current.
    bumpLaunchRevision(write.current.kind);
    // The keyring now holds what was written: the next launch needs no read for it.
    if (m_launchReadContext)
        m_heldLaunches[write.current.kind] = {launchRevision(write.current.kind),
                                              std::map<QString, QString>(write.kept.begin(), write.kept.end())};
}

// Gives the command path and the variables for starting an agent. A failure to get the values is
// not reported: the path is returned with no variables. With a read context the values come from
// the last completed read, so prepareLaunch has to finish first for them to be up to date.
std::pair<QString, std::map<QString, QString>> AISettingsStore::launchEnvironment(InstalledAIKind kind) const
{
    const InstalledAIOverride current = installedOverride(kind);
    std::map<QString, QString> environment;
    if (current.environmentNames.isEmpty() || !m_environmentStore.values)
        return {current.commandPath, environment};
    std::map<QString, QString> values;
    if (m_launchReadContext) {
        // What the last read off the main thread brought; a launch never waits on the keyring here.
        auto held = m_heldLaunches.find(kind);
        if (held == m_heldLaunches.end())
            return {current.commandPath, environment};
        values = held->second.values;
    } else {
        // Without a read context the keyring is read right here, and the caller waits for it.
        auto read = m_environmentStore.values(kind);
        if (!read)
            return {current.commandPath, environment};
        values = std::move(*read);
    }
    // The held values can be older than the override, so only names it still lists are passed on.
    // A listed name without a value is left out rather than set to empty.
    for (const auto& [name, value] : values) {
        if (current.environmentNames.contains(name))
            environment[name] = value;
    }
    return {current.commandPath, environment};
}

qint64 AISettingsStore::launchRevision(InstalledAIKind kind) const
{
    auto it = m_launchRevisions.find(kind);
    return it == m_launchRevisions.end() ? 0 : it->second;
}

// Makes sure the values for the current revision are held, then calls ready. When no read is
// needed, ready runs before this method returns; otherwise it runs once the read is back, even if
// that read failed. An empty ready is allowed and just starts the read.
void AISettingsStore::prepareLaunch(InstalledAIKind kind, std::function<void()> ready)
{
    const qint64 revision = launchRevision(kind);
    const bool needsKeyring = !installedOverride(kind).environmentNames.isEmpty() && m_environmentStore.values;
    auto held = m_heldLaunches.find(kind);
    // Values held under revision 4 serve as long as the agent is at 4; after a bump to 5 the
    // keyring is read again.
    if (!m_launchReadContext || !needsKeyring || (held != m_heldLaunches.end() && held->second.revision == revision)) {
        if (ready)
            ready();
        return;
    }
    PendingLaunch& pending = m_pendingLaunches[kind];
    if (ready)
        pending.ready.push_back(std::move(ready));
    // A read for this revision is already on its way, so the caller only joins those waiting. If
    // the revision has moved on, a new read starts and the earlier callers stay in the same list.
    if (pending.revision == revision)
        return;
    pending.revision = revision;
    // The reply can arrive after this store is gone. The background part therefore captures only
    // the function and the kind, and the reply checks this pointer before it touches any member.
    std::weak_ptr<int> alive = m_alive;
    runOffMain(
        m_launchReadContext.data(), [values = m_environmentStore.values, kind] { return values(kind); },
        [this, alive, kind, revision](std::expected<std::map<QString, QString>, QString> values) {
            if (alive.expired())
                return;
            HeldLaunch& slot = m_heldLaunches[kind];
            // A slow read must not replace newer values. If a read for revision 4 returns after
            // finishEnvironmentWrite has filed its values under 5, the slot keeps the newer ones.
            if (revision >= slot.revision) {
                // A keyring that cannot be read gives the agent no variables, as before, and is
                // asked again at the next check (it may be unlocked by then).
                slot.revision = values ? revision : -1;
                slot.values = values ? std::move(*values) : std::map<QString, QString>{};
            }
            // If the pending revision has moved on, a later read is under way, and the callers are
            // left for that one to answer.
            auto it = m_pendingLaunches.find(kind);
            if (it == m_pendingLaunches.end() || it->second.revision != revision)
                return;
            // The callbacks are moved out and the entry erased before any of them runs, since one
            // may call prepareLaunch again and change m_pendingLaunches.
            auto waiting = std::move(it->second.ready);
            m_pendingLaunches.erase(it);
            for (auto& next : waiting)
                next();
        });
}

// The first bump takes an agent without an entry from 0 to 1. Going through the setter is what
// lets observers hear of it.
void AISettingsStore::bumpLaunchRevision(InstalledAIKind kind)
{
    auto revisions = m_launchRevisions;
    revisions[kind] = revisions[kind] + 1;
    setLaunchRevisions(std::move(revisions));
}

// Exposes the settings that belong in the settings file as pairs of getter and setter. They hold a
// plain pointer, so the store must outlive the result. Values set this way go through the normal
// setters and are stored and announced like any other change.
AISettingsFileStore makeAISettingsFileStore(AISettingsStore& store)
{
    AISettingsFileStore file;
    auto* s = &store;
    file.webSearchEnabled = {[s] { return s->webSearchEnabled(); }, [s](bool v) { s->setWebSearchEnabled(v); }};
    file.choicesEnabled = {[s] { return s->choicesEnabled(); }, [s](bool v) { s->setChoicesEnabled(v); }};
    file.expandsReasoning = {[s] { return s->expandsReasoning(); }, [s](bool v) { s->setExpandsReasoning(v); }};
    file.usageMenuBarEnabled = {[s] { return s->usageMenuBarEnabled(); }, [s](bool v) { s->setUsageMenuBarEnabled(v); }};
    file.usageAlertsEnabled = {[s] { return s->usageAlertsEnabled(); }, [s](bool v) { s->setUsageAlertsEnabled(v); }};
    file.systemPrompt = {[s] { return s->systemPrompt(); }, [s](QString v) { s->setSystemPrompt(std::move(v)); }};
    file.systemPromptEnabled = {[s] { return s->systemPromptEnabled(); }, [s](bool v) { s->setSystemPromptEnabled(v); }};
    file.retention = {[s] { return s->retention(); }, [s](AIRetention v) { s->setRetention(v); }};
    file.opensTo = {[s] { return s->opensTo(); }, [s](AIOpensTo v) { s->setOpensTo(v); }};
    file.newChatAfter = {[s] { return s->newChatAfter(); }, [s](AINewChatAfter v) { s->setNewChatAfter(v); }};
    file.toolRounds = {[s] { return s->toolRounds(); }, [s](AIToolRounds v) { s->setToolRounds(v); }};
    // Passes on only changes to the properties bound above. Others, such as connections or the
    // default model, end in the default case and do not trigger the callback. A setting added to
    // the bindings needs its case here too, or its changes go unnoticed.
    file.observe = [s](std::function<void()> callback) {
        return s->observe([callback = std::move(callback)](AISettingsProperty property) {
            switch (property) {
            case AISettingsProperty::webSearchEnabled:
            case AISettingsProperty::choicesEnabled:
            case AISettingsProperty::expandsReasoning:
            case AISettingsProperty::usageMenuBarEnabled:
            case AISettingsProperty::usageAlertsEnabled:
            case AISettingsProperty::systemPrompt:
            case AISettingsProperty::systemPromptEnabled:
            case AISettingsProperty::retention:
            case AISettingsProperty::opensTo:
            case AISettingsProperty::newChatAfter:
            case AISettingsProperty::toolRounds: callback(); break;
            default: break;
            }
        });
    };
    return file;
}

} // namespace kv
