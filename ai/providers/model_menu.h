#pragma once
// The model menu everywhere a model is picked: the groups of options per source (the on-device
// model, the agents, each connection), the effort choices of a selection, the selection stored
// when a model is picked, and whether two selections are the same model. Rebuilt on every ask
// from the current settings. Main thread.

#include "ai/providers/ai_settings_store.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace kv {

struct AIEffortChoice {
    QString id;
    std::optional<QString> detail;
    bool operator==(const AIEffortChoice&) const = default;
};

// A model an installed agent or the ChatGPT subscription offers.
struct AIAgentModel {
    QString id;
    QString name;
    std::vector<AIEffortChoice> efforts;
    std::optional<QString> defaultEffort; // the subscription's own default (Codex)
    bool isDefault = false;
    // What an OpenCode model takes and does, as its catalogue says.
    bool acceptsImages = false;
    bool supportsTools = false;
};

// What the agents offer now: the usable agents' models, and Codex when its subscription is
// connected. Empty while the program has no agents.
struct AIAgentOffers {
    std::map<InstalledAIKind, std::vector<AIAgentModel>> models;
};

struct AIMenuIcon {
    enum class Kind { symbol, asset };
    Kind kind = Kind::symbol;
    QString name;
    bool operator==(const AIMenuIcon&) const = default;
};

struct AIModelOption {
    AIModelSelection selection;
    QString title;
    QString sourceTitle;
    AIMenuIcon menuIcon;
};

struct AIModelOptionGroup {
    AIModelSource source;
    QString title;
    std::vector<AIModelOption> options;
};

std::vector<AIModelOptionGroup> aiModelOptionGroups(const AISettingsStore& settings, const AIAgentOffers& agents);
bool aiModelIsShown(const QString& model, const AIModelSource& source, const AISettingsStore& settings);
AIModelSelection aiValidatedSelection(const AIModelSelection& selection, const AISettingsStore& settings,
                                      const AIAgentOffers& agents);
std::vector<AIEffortChoice> aiEffortChoices(const std::optional<AIModelSelection>& selection,
                                            const AISettingsStore& settings, const AIAgentOffers& agents);
bool aiSameModel(const AIModelSelection& a, const AIModelSelection& b);

} // namespace kv
