#include "commands/command_output_presenter.h"

#include <QTextBoundaryFinder>

namespace kv {

QString lastCharacters(const QString& text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype seen = 0;
    qsizetype position = text.size();
    while (seen < count) {
        const qsizetype previous = finder.toPreviousBoundary();
        if (previous < 0)
            return text;
        position = previous;
        ++seen;
    }
    return text.mid(position);
}

CommandOutputPresenter::CommandOutputPresenter(std::function<void(const QUuid&)> rerun, std::function<void(const QUuid&)> stop,
                                               std::function<void()> openSettings)
    : m_rerun(std::move(rerun)), m_stop(std::move(stop)), m_openSettings(std::move(openSettings))
{
}

void CommandOutputPresenter::setRun(CommandRun run)
{
    m_run = std::move(run);
    m_logBytes = m_run ? m_run->log.toUtf8().size() : 0;
    Q_EMIT runChanged();
}

void CommandOutputPresenter::append(const QString& chunk, const QUuid& runID)
{
    if (!m_run || m_run->id != runID)
        return;
    // Observers hear of the change once, after log, delta and both counters are in place.
    CommandRun& run = *m_run;
    run.log += chunk;
    run.delta = chunk;
    ++run.revision;
    run.appended += chunk.size();
    m_logBytes += chunk.toUtf8().size();
    if (m_logBytes > logByteLimit) {
        run.log = lastCharacters(run.log, logKeptCharacters);
        m_logBytes = run.log.toUtf8().size();
        ++run.generation;
    }
    Q_EMIT runChanged();
}

void CommandOutputPresenter::finish(const QUuid& runID, CommandOutcome outcome)
{
    if (!m_run || m_run->id != runID)
        return;
    m_run->outcome = std::move(outcome);
    Q_EMIT runChanged();
}

void CommandOutputPresenter::requestRerun() const
{
    if (m_run && m_rerun)
        m_rerun(m_run->commandID);
}

void CommandOutputPresenter::requestStop() const
{
    if (m_run && !m_run->outcome && m_stop)
        m_stop(m_run->id);
}

void CommandOutputPresenter::requestOpenSettings() const
{
    if (m_openSettings)
        m_openSettings();
}

} // namespace kv
