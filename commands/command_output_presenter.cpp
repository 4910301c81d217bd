#include "commands/command_output_presenter.h"

#include <QTextBoundaryFinder>

#include <optional>

namespace kv {

namespace {

// Below U+0300 nothing joins a neighbour into one user-perceived character except CR LF, so
// a log of such text is cut by counting from its end instead of analysing it whole.
constexpr char16_t firstJoining = 0x0300;

// Where the last `count` characters begin when the text's end is plain; none when a joining
// code unit comes before the answer is known.
std::optional<qsizetype> plainTailStart(const QString& text, qsizetype count)
{
    const auto* data = reinterpret_cast<const char16_t*>(text.constData());
    qsizetype position = text.size();
    for (qsizetype seen = 0; seen < count && position > 0; ++seen) {
        const char16_t c = data[--position];
        if (c >= firstJoining)
            return std::nullopt;
        if (c == u'\n' && position > 0 && data[position - 1] == u'\r')
            --position;
    }
    // A character that joins what follows (a prepended mark) keeps the cut from falling here.
    if (position > 0 && data[position - 1] >= firstJoining)
        return std::nullopt;
    return position;
}

qsizetype utf8Length(QStringView text)
{
    qsizetype bytes = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            ++bytes;
        } else if (c < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

} // namespace

QString lastCharacters(const QString& text, qsizetype count)
{
    if (const auto start = plainTailStart(text, count))
        return text.mid(*start);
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
    m_logBytes = m_run ? utf8Length(m_run->log) : 0;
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
    m_logBytes += utf8Length(chunk);
    if (m_logBytes > logByteLimit) {
        run.log = lastCharacters(run.log, logKeptCharacters);
        m_logBytes = utf8Length(run.log);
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
