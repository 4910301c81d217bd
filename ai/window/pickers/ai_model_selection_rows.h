#pragma once
// The pair of rows with which a model is picked wherever one is chosen (the AI pane's default
// model, a preset's or a quick action's model): the model picker, grouped by source, and, when
// the chosen model has them, its reasoning efforts. The rows show the value they are given and
// hand every change, already validated, to `select`; the owner stores it and passes it back
// with `setSelection`. The groups come from the live stores each time `reload` runs. Main thread.

#include "ai/providers/model_menu.h"

#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;

namespace kv {

class AIModelSelectionRows : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // None: no row stands for the inherited choice.
        std::optional<QString> inheritedTitle;
        bool excludesOnDevice = false;
        std::function<void(const std::optional<AIModelSelection>&)> select;
        // What the agents offer now; none when the process has no agents.
        std::function<AIAgentOffers()> agentOffers;
    };

    AIModelSelectionRows(const AISettingsStore& settings, Options options, QWidget* parent = nullptr);

    void setSelection(const std::optional<AIModelSelection>& selection);
    const std::optional<AIModelSelection>& selection() const { return m_selection; }
    // Reads the groups from the stores again.
    void reload();

    std::vector<AIModelOptionGroup> groups() const;
    std::vector<AIEffortChoice> efforts() const;

    QComboBox* modelPicker() const { return m_model; }
    QComboBox* effortPicker() const { return m_effort; }
    QLabel* emptyLabel() const { return m_empty; }

private:
    void chooseModel(int index);
    void chooseEffort(int index);

    const AISettingsStore& m_settings;
    Options m_options;
    std::optional<AIModelSelection> m_selection;
    // Per model picker row: the option's selection, none for the inherited row or a heading.
    std::vector<std::optional<AIModelSelection>> m_rows;
    std::vector<bool> m_inheritedRow;
    QComboBox* m_model;
    QComboBox* m_effort;
    QLabel* m_empty;
};

} // namespace kv
