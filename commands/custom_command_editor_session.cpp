#include "commands/custom_command_editor_session.h"

#include <algorithm>

namespace kv {

CustomCommandEditorSession::CustomCommandEditorSession(std::optional<CustomCommand> original) : m_original(std::move(original))
{
    if (!m_original) {
        m_id = QUuid::createUuid();
        // A new command says that it ran: with its output off as well, a first run that
        // succeeds would otherwise show nothing at all.
        m_showsConfirmation = true;
        return;
    }
    const CustomCommand& command = *m_original;
    m_id = command.id;
    m_name = command.name;
    m_shellCommand = command.command;
    m_workingDirectory = command.workingDirectory.value_or(QString());
    m_iconSymbol = command.iconSymbol;
    // Stored arguments have no identity; each opening gives its rows fresh ones.
    for (const CustomCommandArgument& argument : command.arguments)
        m_arguments.push_back({QUuid::createUuid(), argument.name, argument.isOptional});
    m_showsInRootSearch = command.showsInRootSearch;
    m_loadsShellEnvironment = command.loadsShellEnvironment;
    m_requiresConfirmation = command.requiresConfirmation;
    m_showsConfirmation = command.showsConfirmation;
    m_showsOutput = command.showsOutput;
}

void CustomCommandEditorSession::setArgumentName(const QUuid& draft, const QString& name)
{
    auto found = std::find_if(m_arguments.begin(), m_arguments.end(), [&](const ArgumentDraft& a) { return a.id == draft; });
    if (found == m_arguments.end() || found->name == name)
        return;
    std::vector<ArgumentDraft> changed = m_arguments;
    changed[std::size_t(found - m_arguments.begin())].name = name;
    setArguments(std::move(changed));
}

void CustomCommandEditorSession::setArgumentOptional(const QUuid& draft, bool isOptional)
{
    auto found = std::find_if(m_arguments.begin(), m_arguments.end(), [&](const ArgumentDraft& a) { return a.id == draft; });
    if (found == m_arguments.end() || found->isOptional == isOptional)
        return;
    std::vector<ArgumentDraft> changed = m_arguments;
    changed[std::size_t(found - m_arguments.begin())].isOptional = isOptional;
    setArguments(std::move(changed));
}

CustomCommand CustomCommandEditorSession::draftCommand() const
{
    CustomCommand command;
    command.id = m_id;
    command.name = m_name;
    command.command = m_shellCommand;
    command.isEnabled = m_original ? m_original->isEnabled : true;
    command.showsInRootSearch = m_showsInRootSearch;
    command.loadsShellEnvironment = m_loadsShellEnvironment;
    command.requiresConfirmation = m_requiresConfirmation;
    command.showsConfirmation = m_showsConfirmation;
    command.showsOutput = m_showsOutput;
    for (const ArgumentDraft& draft : m_arguments)
        command.arguments.push_back({draft.name, draft.isOptional});
    command.workingDirectory = m_workingDirectory;
    command.iconSymbol = m_iconSymbol;
    return command;
}

bool CustomCommandEditorSession::canSave() const
{
    return !m_name.trimmed().isEmpty() && !m_shellCommand.trimmed().isEmpty();
}

std::vector<CustomCommandEditorSession::Field> CustomCommandEditorSession::focusOrder() const
{
    using K = Field::Kind;
    std::vector<Field> order{Field::of(K::name), Field::of(K::icon), Field::of(K::command), Field::of(K::workingDirectory),
                             Field::of(K::chooseDirectory)};
    for (const ArgumentDraft& draft : m_arguments) {
        order.push_back(Field::argument(K::argumentName, draft.id));
        order.push_back(Field::argument(K::argumentOptional, draft.id));
        order.push_back(Field::argument(K::removeArgument, draft.id));
    }
    if (m_arguments.size() < maximumArguments)
        order.push_back(Field::of(K::addArgument));
    for (K kind : {K::rootSearch, K::shellEnvironment, K::confirmation, K::successConfirmation, K::output})
        order.push_back(Field::of(kind));
    return order;
}

void CustomCommandEditorSession::moveFocus(bool backward)
{
    const std::vector<Field> order = focusOrder();
    const auto found = std::find(order.begin(), order.end(), m_focused);
    const std::size_t index = found == order.end() ? 0 : std::size_t(found - order.begin());
    const std::size_t step = backward ? order.size() - 1 : 1;
    focus(order[(index + step) % order.size()]);
}

void CustomCommandEditorSession::addArgument()
{
    if (m_arguments.size() >= maximumArguments)
        return;
    std::vector<ArgumentDraft> changed = m_arguments;
    const QUuid id = QUuid::createUuid();
    changed.push_back({id, QString(), false});
    setArguments(std::move(changed));
    focus(Field::argument(Field::Kind::argumentName, id));
}

void CustomCommandEditorSession::removeArgument(const QUuid& draft)
{
    const auto found = std::find_if(m_arguments.begin(), m_arguments.end(), [&](const ArgumentDraft& a) { return a.id == draft; });
    if (found == m_arguments.end())
        return;
    const std::size_t position = std::size_t(found - m_arguments.begin());
    std::vector<ArgumentDraft> changed = m_arguments;
    changed.erase(changed.begin() + std::ptrdiff_t(position));
    const bool hadFocus = m_focused.carriesDraft() && m_focused.draft == draft;
    setArguments(std::move(changed));
    if (!hadFocus)
        return;
    if (m_arguments.empty())
        focus(Field::of(Field::Kind::addArgument));
    else
        focus(Field::argument(Field::Kind::argumentName, m_arguments[std::min(position, m_arguments.size() - 1)].id));
}

} // namespace kv
