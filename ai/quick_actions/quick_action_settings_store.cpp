/*
 * Loads quick action preferences from user defaults once at construction, then answers from memory
 * and writes back through the setters. Settings, model and per-action overrides are three separate
 * values, each with its own setter, save step and signal. The model-changing helpers, from picking
 * an initial model to reconciling with what agents offer, work out a new value and pass it to
 * those setters, so storing and signalling stay in one place. Values that do not read are left at
 * their defaults instead of failing the load. The store holds a reference to the defaults object,
 * which must outlive it.
 */
#include "ai/quick_actions/quick_action_settings_store.h"

#include "platform/user_defaults.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace kv {

namespace {

const QString kPreviews = QStringLiteral("quickActionPreviews");
const QString kLanguage = QStringLiteral("quickActionLanguage");
const QString kInstructions = QStringLiteral("quickActionInstructions");
const QString kModel = QStringLiteral("quickActionModel");
const QString kOverrides = QStringLiteral("quickActionModelOverrides");

// Tells whether a selection can still be reached through the configured connections. An api
// selection needs both its connection id and its model name in the same entry: a connection that
// stays but no longer lists the model counts as missing.
bool isPresent(const AIModelSelection& selection, const std::vector<AIConnection>& connections)
{
    // Other kinds do not depend on a connection, so removing connections must not drop them.
    if (selection.kind != AIModelSelection::Case::api)
        return true;
    for (const AIConnection& connection : connections)
        if (connection.id == selection.connection && connection.models.contains(selection.model))
            return true;
    return false;
}

} // namespace

// The order of the checks matters: summarize is previewed whatever choice is stored, then a stored
// choice wins, then the default applies. With nothing stored, fixGrammar gives false and translate
// gives true.
bool QuickActionSettings::previews(BuiltInQuickAction action) const
{
    if (action == BuiltInQuickAction::summarize)
        return true;
    if (auto it = previewChoices.find(action); it != previewChoices.end())
        return it->second;
    return action != BuiltInQuickAction::fixGrammar;
}

bool QuickActionSettings::previews(const QuickAction& action) const
{
    if (const auto* custom = action.customAction())
        return custom->previewsResult;
    // Relies on an action without a custom part having a built-in case, as the optional is
    // dereferenced unchecked.
    return previews(*action.builtInCase());
}

// Custom actions get nullopt here. An override stored as an empty string is still returned, so
// callers can tell it from having no override.
std::optional<QString> QuickActionSettings::instructionOverride(const QuickAction& action) const
{
    const auto builtIn = action.builtInCase();
    if (!builtIn)
        return std::nullopt;
    if (auto it = instructionOverrides.find(*builtIn); it != instructionOverrides.end())
        return it->second;
    return std::nullopt;
}

// Fills the members directly and not through the setters, so construction writes nothing and emits
// nothing.
QuickActionSettingsStore::QuickActionSettingsStore(UserDefaults& defaults) : m_defaults(defaults)
{
    Loaded loaded = load(defaults);
    m_settings = std::move(loaded.settings);
    m_model = std::move(loaded.model);
    m_modelOverrides = std::move(loaded.overrides);
}

// Reads each key on its own, so one bad value does not cost the others. Within a dictionary it is
// all or nothing: entries gather in a local map that is moved into the result only if every value
// had the right type.
QuickActionSettingsStore::Loaded QuickActionSettingsStore::load(const UserDefaults& defaults)
{
    Loaded loaded;
    if (auto value = defaults.value(kPreviews); value && value->asDictionary()) {
        std::map<BuiltInQuickAction, bool> choices;
        bool whole = true;
        for (const auto& [key, element] : *value->asDictionary()) {
            // The kind is tested before asBool is used, so a value stored as another type is
            // rejected even if it could be read as a boolean.
            const auto flag = element.kind() == DefaultsValue::Kind::boolean ? element.asBool() : std::nullopt;
            if (!flag) {
                whole = false;
                break;
            }
            // An unknown action name is skipped without spoiling the map, unlike a value of the
            // wrong type.
            if (auto action = builtInQuickActionFromRaw(key))
                choices[*action] = *flag;
        }
        if (whole)
            loaded.settings.previewChoices = std::move(choices);
    }
    if (auto value = defaults.value(kLanguage); value && value->asString())
        loaded.settings.targetLanguage = *value->asString();
    if (auto value = defaults.value(kInstructions); value && value->asDictionary()) {
        std::map<BuiltInQuickAction, QString> overrides;
        bool whole = true;
        for (const auto& [key, element] : *value->asDictionary()) {
            if (!element.asString()) {
                whole = false;
                break;
            }
            // Translate takes no instruction override; saveSettings leaves it out in the same way,
            // so the two filters must stay in step.
            if (auto action = builtInQuickActionFromRaw(key); action && *action != BuiltInQuickAction::translate)
                overrides[*action] = *element.asString();
        }
        if (whole)
            loaded.settings.instructionOverrides = std::move(overrides);
    }
    if (auto value = defaults.value(kModel); value && value->asData()) {
        // Malformed JSON gives a null document, which leaves the model unset.
        const QJsonDocument document = QJsonDocument::fromJson(*value->asData());
        if (!document.isNull())
            loaded.model = AIModelSelection::fromJson(document.isObject() ? QJsonValue(document.object()) : QJsonValue());
    }
    if (auto value = defaults.value(kOverrides); value && value->asData()) {
        const QJsonDocument document = QJsonDocument::fromJson(*value->asData());
        // The map is one value: a member that does not read leaves none of them.
        if (document.isObject()) {
            const QJsonObject object = document.object();
            std::map<QString, AIModelSelection> overrides;
            bool whole = true;
            for (auto it = object.begin(); it != object.end() && whole; ++it) {
                if (auto selection = AIModelSelection::fromJson(it.value()))
                    overrides.emplace(it.key(), *selection);
                else
                    whole = false;
            }
            if (whole)
                loaded.overrides = std::move(overrides);
        }
    }
    return loaded;
}

void QuickActionSettingsStore::setSettings(QuickActionSettings value)
{
    // Compared before the move, since the old value is gone afterwards. The signal comes last, so
    // a directly connected slot finds the new value both in memory and in the defaults.
    const bool changed = value != m_settings;
    m_settings = std::move(value);
    saveSettings();
    if (changed)
        Q_EMIT settingsChanged();
}

void QuickActionSettingsStore::setModel(std::optional<AIModelSelection> value)
{
    const bool changed = value != m_model;
    m_model = std::move(value);
    saveModel();
    if (changed)
        Q_EMIT modelChanged();
}

void QuickActionSettingsStore::setModelOverrides(std::map<QString, AIModelSelection> value)
{
    const bool changed = value != m_modelOverrides;
    m_modelOverrides = std::move(value);
    saveModelOverrides();
    if (changed)
        Q_EMIT modelOverridesChanged();
}

void QuickActionSettingsStore::saveSettings()
{
    DefaultsValue::Dictionary previews;
    for (const auto& [action, flag] : m_settings.previewChoices)
        previews.emplace(rawValue(action), DefaultsValue::boolean(flag));
    DefaultsValue::Dictionary instructions;
    for (const auto& [action, text] : m_settings.instructionOverrides)
        if (action != BuiltInQuickAction::translate)
            instructions.emplace(rawValue(action), DefaultsValue::string(text));
    m_defaults.setValue(kPreviews, DefaultsValue::dictionary(std::move(previews)));
    m_defaults.setValue(kLanguage, DefaultsValue::string(m_settings.targetLanguage));
    m_defaults.setValue(kInstructions, DefaultsValue::dictionary(std::move(instructions)));
}

void QuickActionSettingsStore::saveModel()
{
    // No model is stored as an absent key, which load reads back as nullopt.
    if (!m_model)
        return m_defaults.removeValue(kModel);
    m_defaults.setValue(kModel, DefaultsValue::data(QJsonDocument(m_model->toJson()).toJson(QJsonDocument::Compact)));
}

void QuickActionSettingsStore::saveModelOverrides()
{
    if (m_modelOverrides.empty())
        return m_defaults.removeValue(kOverrides);
    QJsonObject object;
    for (const auto& [id, selection] : m_modelOverrides)
        object.insert(id, selection.toJson());
    m_defaults.setValue(kOverrides, DefaultsValue::data(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

// Takes in values changed in the defaults behind the store. The comparisons keep unchanged parts
// from being written again; a changed part is written back in the form load understood it. The
// parts are applied in turn, so a slot directly connected to settingsChanged still sees the old
// model and overrides.
void QuickActionSettingsStore::reload()
{
    Loaded loaded = load(m_defaults);
    if (loaded.settings != m_settings)
        setSettings(std::move(loaded.settings));
    if (loaded.model != m_model)
        setModel(std::move(loaded.model));
    if (loaded.overrides != m_modelOverrides)
        setModelOverrides(std::move(loaded.overrides));
}

std::optional<AIModelSelection> QuickActionSettingsStore::modelOverride(const QuickAction& action) const
{
    if (auto it = m_modelOverrides.find(action.id()); it != m_modelOverrides.end())
        return it->second;
    return std::nullopt;
}

// Passing nullopt removes the override. Translate is ignored, and so is a selection equal to the
// current one, which saves a write.
void QuickActionSettingsStore::setModelOverride(std::optional<AIModelSelection> selection, const QuickAction& action)
{
    if (action.is(BuiltInQuickAction::translate))
        return;
    if (modelOverride(action) == selection)
        return;
    // Edits a copy, because setModelOverrides compares its argument with the member: a change made
    // in place would look like no change and emit nothing.
    std::map<QString, AIModelSelection> overrides = m_modelOverrides;
    if (selection)
        overrides[action.id()] = *selection;
    else
        overrides.erase(action.id());
    setModelOverrides(std::move(overrides));
}

void QuickActionSettingsStore::removeModelOverride(const QString& actionID)
{
    if (!m_modelOverrides.contains(actionID))
        return;
    std::map<QString, AIModelSelection> overrides = m_modelOverrides;
    overrides.erase(actionID);
    setModelOverrides(std::move(overrides));
}

// Never replaces a model already chosen. With neither an on-device model nor a fallback the model
// stays unset and no signal goes out.
void QuickActionSettingsStore::chooseInitialModel(bool onDeviceAvailable, const std::optional<AIModelSelection>& fallback)
{
    if (m_model)
        return;
    setModel(onDeviceAvailable ? std::optional(AIModelSelection::appleIntelligence()) : fallback);
}

void QuickActionSettingsStore::dropMissingConnections(const std::vector<AIConnection>& connections,
                                                      const std::optional<AIModelSelection>& fallback)
{
    if (m_model && !isPresent(*m_model, connections))
        setModel(fallback);
    // An override whose connection or model is gone is dropped and not replaced by the fallback,
    // which applies to the general model alone.
    std::map<QString, AIModelSelection> kept;
    for (const auto& [id, selection] : m_modelOverrides)
        if (isPresent(selection, connections))
            kept.emplace(id, selection);
    if (kept != m_modelOverrides)
        setModelOverrides(std::move(kept));
}

// Finds what a selection should become given the offered models; nullopt means nothing usable is
// left. Selections without an agent pass through untouched. If an agent offers m1 and m2, a
// selection of its m2 is kept, while one of its m3 becomes m1.
std::optional<AIModelSelection> QuickActionSettingsStore::resolve(const AIModelSelection& selection,
                                                                  const std::vector<AIModelSelection>& offered,
                                                                  const std::vector<AIModelSource>& unavailable,
                                                                  const std::optional<AIModelSelection>& fallback)
{
    if (!selection.agentKind())
        return selection;
    const AIModelSource source = selection.source();
    const auto isUnavailable = [&](const AIModelSource& candidate) {
        return std::find(unavailable.begin(), unavailable.end(), candidate) != unavailable.end();
    };
    std::optional<AIModelSelection> first;
    for (const AIModelSelection& candidate : offered) {
        if (candidate.source() != source)
            continue;
        if (candidate.modelID() == selection.modelID())
            return selection; // its own effort stays
        // Only remembered, not returned yet, because an exact match may still follow later in the
        // list.
        if (!first)
            first = candidate;
    }
    if (first)
        return first;
    // Nothing offered yet: the agent may still be loading its models.
    if (!isUnavailable(source))
        return selection;
    // Reached only when the selection's own agent is unavailable, so a fallback from an
    // unavailable source is no help either.
    if (!fallback || isUnavailable(fallback->source()) || *fallback == selection)
        return std::nullopt;
    return fallback;
}

void QuickActionSettingsStore::reconcile(const std::vector<AIModelSelection>& offered,
                                         const std::vector<AIModelSource>& unavailable,
                                         const std::optional<AIModelSelection>& fallback)
{
    if (m_model) {
        std::optional<AIModelSelection> resolved = resolve(*m_model, offered, unavailable, fallback);
        if (resolved != m_model)
            setModel(std::move(resolved));
    }
    std::map<QString, AIModelSelection> kept;
    // Passing nullopt as the fallback makes resolve return nothing for an unavailable agent, and
    // the override is then left out of the kept map.
    for (const auto& [id, selection] : m_modelOverrides)
        if (auto resolved = resolve(selection, offered, unavailable, std::nullopt))
            kept.emplace(id, *resolved);
    if (kept != m_modelOverrides)
        setModelOverrides(std::move(kept));
}

} // namespace kv
