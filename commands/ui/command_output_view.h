#pragma once
// The content of the "Command Output" window: a header with the command's icon, name, text
// and the copy and stop / run-again buttons, the coloured terminal log, and a footer with the
// hint and the status line (elapsed time while running, the outcome afterwards). It redraws
// from the presenter's record; the log appends only the newest chunk when it can.

#include "commands/ansi_interpreter.h"

#include <QDateTime>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace kv {

class Scheduler;
class CommandOutputPresenter;
struct CommandRun;
namespace kit {
class BarButton;
class MiddleCutLabel;
class SymbolMark;
class KitEnvironment;
} // namespace kit

// "3.4s", "42s", "2m 5s": tenths below 10 seconds, whole seconds below a minute, then minutes
// and seconds.
QString formatRunDuration(const QDateTime& start, const QDateTime& end);

// The log area. Appends the record's newest chunk when exactly one arrived since the last
// update of the same run and generation; otherwise it draws the whole log again. It follows
// the end while the user has not scrolled more than 44 points away from it.
class TerminalLogView final : public QPlainTextEdit {
public:
    TerminalLogView(kit::KitEnvironment& environment, QWidget* parent = nullptr);
    void update(const CommandRun& run);
    // How many times the whole log was drawn again (for tests).
    int redrawCount() const { return m_redraws; }
    // The most a frame draws of text that came in since the last one; beyond it (a flood such
    // as `yes`) the log shows its newest part and is drawn whole once the run ends.
    static constexpr qsizetype frameBudget = 4096;
    // The most lines the log draws; the run's whole text stays with the presenter (and Copy).
    static constexpr int maximumLines = 10000;
    // Scrolled up no further than this from the end, the log keeps the end in view.
    static constexpr int followDistance = 44;

private:
    void feed(const QString& text);
    void applyPalette();

    kit::KitEnvironment& m_environment;
    std::optional<QUuid> m_runID;
    std::int64_t m_generation = -1;
    std::int64_t m_revision = 0;
    std::int64_t m_fed = 0;
    bool m_skipped = false;
    ANSIInterpreter m_interpreter;
    int m_redraws = 0;
};

class CommandOutputView final : public QWidget {
public:
    // `copyText` puts the log on the clipboard (an ordinary copy the history records).
    CommandOutputView(CommandOutputPresenter& presenter, kit::KitEnvironment& environment,
                      std::function<void(const QString&)> copyText, QWidget* parent = nullptr);

    // The buttons' help as the kit's tooltips (above, centred, kept on a press), timed by
    // `scheduler`; until then they carry the desktop's.
    void useKitTooltips(Scheduler& scheduler);

    TerminalLogView* log() const { return m_log; }
    QString statusText() const;
    bool showsStop() const;
    bool showsHint() const;
    // The copy button's symbol: "checkmark" for 1.2 s after a copy.
    QString copySymbol() const;
    void copyLog();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void refresh();
    void refreshStatus();
    void applyFonts();

    QPointer<CommandOutputPresenter> m_presenter;
    kit::KitEnvironment& m_environment;
    std::function<void(const QString&)> m_copyText;
    QWidget* m_content = nullptr;
    kit::SymbolMark* m_symbol = nullptr;
    QLabel* m_name = nullptr;
    kit::MiddleCutLabel* m_commandText = nullptr;
    kit::BarButton* m_copy = nullptr;
    kit::BarButton* m_stop = nullptr;
    kit::BarButton* m_rerun = nullptr;
    TerminalLogView* m_log = nullptr;
    QWidget* m_hintRow = nullptr;
    QLabel* m_hint = nullptr;
    QWidget* m_openSettings = nullptr;
    QWidget* m_dot = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_separator = nullptr;
    QLabel* m_duration = nullptr;
    QLabel* m_finishedAt = nullptr;
    QTimer m_clock;
    // Changes of the run are drawn at most once per frame.
    QTimer m_frame;
    QTimer m_copiedReset;
    QColor m_dotColor;
};

} // namespace kv
