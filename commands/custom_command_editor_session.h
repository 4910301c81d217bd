#pragma once
// One opening of the custom command editor: the draft being edited (a new command or an
// existing one), its switches and up to three argument rows, the error line of the last failed
// save and the form's focus. The coordinator makes it, saves its draft through the store and
// drops it; the session itself never writes the store. Observers hear of every real change
// (assigning `arguments` always counts as one). Main thread only.

#include "commands/custom_command.h"
#include "platform/observable.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace kv {

class CustomCommandEditorSession : public ObservedFields {
public:
    static constexpr std::size_t maximumArguments = 3;

    struct ArgumentDraft {
        QUuid id;
        QString name;
        bool isOptional = false;
        friend bool operator==(const ArgumentDraft&, const ArgumentDraft&) = default;
    };

    // Every focusable control of the form; the three argument controls carry their draft's id.
    struct Field {
        enum class Kind {
            name, icon, command, workingDirectory, chooseDirectory, addArgument, argumentName, argumentOptional,
            removeArgument, rootSearch, shellEnvironment, confirmation, successConfirmation, output
        };
        Kind kind = Kind::name;
        QUuid draft;

        static Field of(Kind kind) { return {kind, {}}; }
        static Field argument(Kind kind, const QUuid& draft) { return {kind, draft}; }
        bool carriesDraft() const
        {
            return kind == Kind::argumentName || kind == Kind::argumentOptional || kind == Kind::removeArgument;
        }
        bool isTextEntry() const
        {
            return kind == Kind::name || kind == Kind::command || kind == Kind::workingDirectory || kind == Kind::argumentName;
        }
        friend bool operator==(const Field& a, const Field& b)
        {
            return a.kind == b.kind && (!a.carriesDraft() || a.draft == b.draft);
        }
    };

    // The selection inside the command text; an insertion point has length 0.
    struct Selection {
        qsizetype location = 0;
        qsizetype length = 0;
        friend bool operator==(const Selection&, const Selection&) = default;
    };

    explicit CustomCommandEditorSession(std::optional<CustomCommand> original);

    const std::optional<CustomCommand>& original() const { return m_original; }
    const QUuid& id() const { return m_id; }
    const QString& name() const { return m_name; }
    const QString& shellCommand() const { return m_shellCommand; }
    const QString& workingDirectory() const { return m_workingDirectory; }
    const std::optional<QString>& iconSymbol() const { return m_iconSymbol; }
    const std::vector<ArgumentDraft>& arguments() const { return m_arguments; }
    bool showsInRootSearch() const { return m_showsInRootSearch; }
    bool loadsShellEnvironment() const { return m_loadsShellEnvironment; }
    bool requiresConfirmation() const { return m_requiresConfirmation; }
    bool showsConfirmation() const { return m_showsConfirmation; }
    bool showsOutput() const { return m_showsOutput; }
    const std::optional<Selection>& selection() const { return m_selection; }
    const Field& focusedField() const { return m_focused; }
    const std::optional<QString>& errorMessage() const { return m_error; }

    void setName(const QString& value) { assign(m_name, value); }
    void setShellCommand(const QString& value) { assign(m_shellCommand, value); }
    void setWorkingDirectory(const QString& value) { assign(m_workingDirectory, value); }
    void setIconSymbol(const std::optional<QString>& value) { assign(m_iconSymbol, value); }
    void setArguments(std::vector<ArgumentDraft> value)
    {
        m_arguments = std::move(value);
        notifyChanged();
    }
    void setShowsInRootSearch(bool value) { assign(m_showsInRootSearch, value); }
    void setLoadsShellEnvironment(bool value) { assign(m_loadsShellEnvironment, value); }
    void setRequiresConfirmation(bool value) { assign(m_requiresConfirmation, value); }
    void setShowsConfirmation(bool value) { assign(m_showsConfirmation, value); }
    void setShowsOutput(bool value) { assign(m_showsOutput, value); }
    void setSelection(const std::optional<Selection>& value) { assign(m_selection, value); }
    void setErrorMessage(const std::optional<QString>& value) { assign(m_error, value); }
    // Edits one draft's name or optional switch; an unknown id changes nothing.
    void setArgumentName(const QUuid& draft, const QString& name);
    void setArgumentOptional(const QUuid& draft, bool isOptional);

    // Blank, untrimmed and surplus values are the store's to clean on add and update.
    CustomCommand draftCommand() const;
    bool canSave() const;
    std::vector<Field> focusOrder() const;
    void focus(const Field& field) { assign(m_focused, field); }
    void moveFocus(bool backward);
    void addArgument();
    void removeArgument(const QUuid& draft);

private:
    std::optional<CustomCommand> m_original;
    QUuid m_id;
    QString m_name;
    QString m_shellCommand;
    QString m_workingDirectory;
    std::optional<QString> m_iconSymbol;
    std::vector<ArgumentDraft> m_arguments;
    bool m_showsInRootSearch = true;
    bool m_loadsShellEnvironment = false;
    bool m_requiresConfirmation = false;
    bool m_showsConfirmation = false;
    bool m_showsOutput = false;
    std::optional<Selection> m_selection;
    Field m_focused;
    std::optional<QString> m_error;
};

} // namespace kv
