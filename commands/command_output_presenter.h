#pragma once
// The record of the run the "Command Output" window shows, and the presenter that holds it.
// The log is bounded: past 262,144 UTF-8 bytes it keeps its last 131,072 characters and the
// generation rises. A view appends only `delta` when the revision rose by exactly one in the
// same generation, and redraws from `log` otherwise. Main thread only.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <optional>

namespace kv {

struct CommandOutcome {
    QString summary;
    std::optional<QString> hint;
    bool succeeded = false;
    QDateTime finishedAt;
    friend bool operator==(const CommandOutcome&, const CommandOutcome&) = default;
};

struct CommandRun {
    QUuid id;
    QUuid commandID;
    QString name;
    QString commandText;
    QString symbol;
    QDateTime startedAt;
    QString log;
    QString delta;
    std::int64_t revision = 0;
    std::int64_t generation = 0;
    // Characters appended since the run began, cut or not: how far behind a view is.
    std::int64_t appended = 0;
    std::optional<CommandOutcome> outcome;
};

class CommandOutputPresenter final : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype logByteLimit = 262144;
    static constexpr qsizetype logKeptCharacters = 131072;

    CommandOutputPresenter(std::function<void(const QUuid& commandID)> rerun, std::function<void(const QUuid& runID)> stop,
                           std::function<void()> openSettings);

    const std::optional<CommandRun>& run() const { return m_run; }
    // A new run replaces the shown one at once.
    void setRun(CommandRun run);
    // Adds a chunk to the shown run; a chunk of another run is dropped.
    void append(const QString& chunk, const QUuid& runID);
    // Stores the outcome when the run is still the one shown.
    void finish(const QUuid& runID, CommandOutcome outcome);

    // The view's actions.
    void requestRerun() const;
    void requestStop() const;
    void requestOpenSettings() const;

Q_SIGNALS:
    void runChanged();

private:
    std::optional<CommandRun> m_run;
    // The log's length in UTF-8, kept as chunks come so that an append costs its chunk only.
    qsizetype m_logBytes = 0;
    std::function<void(const QUuid&)> m_rerun;
    std::function<void(const QUuid&)> m_stop;
    std::function<void()> m_openSettings;
};

// The last `count` user-perceived characters of `text`.
QString lastCharacters(const QString& text, qsizetype count);

} // namespace kv
