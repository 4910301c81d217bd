#include "hotkeys/input_source_switcher.h"

#include <algorithm>

namespace kv {

InputSourceSwitcher::InputSourceSwitcher(InputSources& sources) : m_sources(sources)
{
    auto remember = [this] {
        if (auto current = m_sources.current(); current && !current->asciiCapable) {
            std::erase(m_history, current->id);
            m_history.insert(m_history.begin(), current->id);
        }
    };
    remember();
    m_changes = m_sources.observeChanges(remember);
}

void InputSourceSwitcher::begin(const std::optional<QString>& preferredID)
{
    if (m_session || !preferredID)
        return;
    const auto current = m_sources.current();
    if (!current || current->id == *preferredID)
        return;
    m_session = Session{*current, *preferredID, false};
}

void InputSourceSwitcher::apply()
{
    if (!m_session || m_session->applied)
        return;
    m_sources.select(m_session->preferredID);
    m_session->applied = true;
}

void InputSourceSwitcher::restore()
{
    const auto session = std::exchange(m_session, std::nullopt);
    if (!session || !session->applied)
        return;
    const auto current = m_sources.current();
    if (current && current->id == session->preferredID)
        m_sources.select(session->previous.id);
}

std::vector<InputSourceSwitcher::Option> InputSourceSwitcher::availableSources(const std::optional<QString>& currentID) const
{
    std::vector<Option> options;
    for (const auto& source : m_sources.selectableSources()) {
        if (source.id.isEmpty() || source.title.isEmpty())
            continue;
        options.push_back({source.id, source.title});
    }
    if (currentID && std::none_of(options.begin(), options.end(), [&](const Option& o) { return o.id == *currentID; }))
        options.push_back({*currentID, *currentID});
    return options;
}

void InputSourceSwitcher::toggleASCII()
{
    const auto current = m_sources.current();
    if (!current)
        return;
    const auto sources = m_sources.selectableSources();
    if (!current->asciiCapable) {
        const auto latin = std::find_if(sources.begin(), sources.end(), [](const InputSource& s) { return s.asciiCapable; });
        if (latin != sources.end())
            m_sources.select(latin->id);
        return;
    }
    std::vector<InputSource> candidates;
    std::copy_if(sources.begin(), sources.end(), std::back_inserter(candidates),
                 [](const InputSource& s) { return !s.asciiCapable; });
    if (candidates.empty())
        return;
    for (const QString& id : m_history) {
        for (const auto& candidate : candidates) {
            if (candidate.id == id) {
                m_sources.select(candidate.id);
                return;
            }
        }
    }
    m_sources.select(candidates.front().id);
}

} // namespace kv
