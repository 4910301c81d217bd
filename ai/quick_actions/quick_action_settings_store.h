#pragma once
// The preferences of quick actions in user defaults: per built-in whether its result is
// previewed and which instructions replace the built-in ones, the language the translate action
// writes into, the model of quick actions and a model per action. Every assignment writes its
// keys; observers hear only of a real change. One store per process; main thread.

#include "ai/providers/ai_connection.h"
#include "ai/providers/ai_model_selection.h"
#include "ai/quick_actions/quick_action.h"

#include <QObject>

#include <map>
#include <optional>
#include <vector>

namespace kv {

class UserDefaults;

struct QuickActionSettings {
    std::map<BuiltInQuickAction, bool> previewChoices;
    QString targetLanguage; // empty: the desktop's own language
    std::map<BuiltInQuickAction, QString> instructionOverrides;
    friend bool operator==(const QuickActionSettings&, const QuickActionSettings&) = default;

    bool previews(const QuickAction& action) const;
    bool previews(BuiltInQuickAction action) const;
    std::optional<QString> instructionOverride(const QuickAction& action) const;
};

class QuickActionSettingsStore : public QObject {
    Q_OBJECT
public:
    explicit QuickActionSettingsStore(UserDefaults& defaults);

    const QuickActionSettings& settings() const { return m_settings; }
    const std::optional<AIModelSelection>& model() const { return m_model; }
    const std::map<QString, AIModelSelection>& modelOverrides() const { return m_modelOverrides; }

    void setSettings(QuickActionSettings value);
    void setModel(std::optional<AIModelSelection> value);
    void setModelOverrides(std::map<QString, AIModelSelection> value);
    void saveSettings();
    void saveModel();
    void saveModelOverrides();
    void reload();

    std::optional<AIModelSelection> modelOverride(const QuickAction& action) const;
    void setModelOverride(std::optional<AIModelSelection> selection, const QuickAction& action);
    // Removes the override kept under an action identifier ("quick-action:<uuid>").
    void removeModelOverride(const QString& actionID);
    void chooseInitialModel(bool onDeviceAvailable, const std::optional<AIModelSelection>& fallback);
    void dropMissingConnections(const std::vector<AIConnection>& connections, const std::optional<AIModelSelection>& fallback);
    // Re-points the model and the overrides that the offered models no longer include: an
    // agent's model it stopped offering becomes its first offered one, and a model of an agent
    // that cannot be used becomes the fallback (the overrides go).
    void reconcile(const std::vector<AIModelSelection>& offered, const std::vector<AIModelSource>& unavailable,
                   const std::optional<AIModelSelection>& fallback);
    static std::optional<AIModelSelection> resolve(const AIModelSelection& selection,
                                                   const std::vector<AIModelSelection>& offered,
                                                   const std::vector<AIModelSource>& unavailable,
                                                   const std::optional<AIModelSelection>& fallback);

Q_SIGNALS:
    void settingsChanged();
    void modelChanged();
    void modelOverridesChanged();

private:
    struct Loaded {
        QuickActionSettings settings;
        std::optional<AIModelSelection> model;
        std::map<QString, AIModelSelection> overrides;
    };
    static Loaded load(const UserDefaults& defaults);

    UserDefaults& m_defaults;
    QuickActionSettings m_settings;
    std::optional<AIModelSelection> m_model;
    std::map<QString, AIModelSelection> m_modelOverrides;
};

} // namespace kv
