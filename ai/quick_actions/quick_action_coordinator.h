#pragma once
// Runs one quick action on the text selected in another window and writes the result back:
// reads the selection, asks the model (the translator for Translate), shows a progress message
// or the result panel, and replaces the selection or copies the result. One run at a time; a
// generation counter keeps an older run from touching a newer one's state. What the run needs of
// the program (windows, the selection, providers, delivery, messages, the panel) comes through
// `QuickActionHost`. Main thread.

#include "ai/providers/ai_provider.h"
#include "ai/quick_actions/custom_quick_action_store.h"
#include "ai/quick_actions/quick_action_settings_store.h"
#include "ai/quick_actions/text_translator.h"
#include "palette/kit/dialog_request.h"
#include "platform/window_system.h"
#include "snippets/injection/text_diff_engine.h"

#include <QObject>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace kv {

// The record of one run that the result panel shows.
class QuickActionPanelState : public QObject {
    Q_OBJECT
public:
    enum class Phase { failed, needsLanguageDownload, running, finished };
    QuickActionPanelState(QuickAction action, QString original, QString targetLanguage)
        : action(std::move(action)), original(std::move(original)), m_targetLanguage(std::move(targetLanguage))
    {
    }
    const QuickAction action;
    const QString original;

    const QString& output() const { return m_output; }
    Phase phase() const { return m_phase; }
    // The failure's message, or the language to install (with the package on the next line).
    const QString& phaseText() const { return m_phaseText; }
    const QString& targetLanguage() const { return m_targetLanguage; }
    void setOutput(QString text);
    void appendOutput(const QString& text) { setOutput(m_output + text); }
    void setPhase(Phase phase, QString text = {});
    void setTargetLanguage(QString language);
    void clearDiff() { m_diff.reset(); }

    bool canApply() const { return m_phase == Phase::finished && !m_output.isEmpty(); }
    // The word changes of Fix Grammar and Rewrite once finished; empty otherwise. Computed once.
    const std::vector<TextDiffEngine::Chunk>& diff();

Q_SIGNALS:
    void changed();

private:
    QString m_output;
    Phase m_phase = Phase::running;
    QString m_phaseText;
    QString m_targetLanguage;
    std::optional<std::vector<TextDiffEngine::Chunk>> m_diff;
};

// Checks and sizes that need no state.
namespace QuickActionRunner {
inline constexpr qsizetype kMaxSelectionBytes = 32768;
// The longest answer an action takes; its output is bounded by the selection's, far below this.
inline constexpr qsizetype kMaxAnswerCharacters = 200000;
std::expected<QString, QuickActionFailure> validate(const QString& text);
qint64 outputTokenLimit(const QuickAction& action, const QString& text, bool onDeviceProvider);
} // namespace QuickActionRunner

// A selection in one of the program's own note editors, taken when the run starts.
class QuickActionNoteSelection {
public:
    virtual ~QuickActionNoteSelection() = default;
    virtual QString text() const = 0;
    // Writes `text` in place of the selection only while the same note, with the same text and
    // selection, shows in a visible window; false, writing nothing, otherwise.
    virtual bool replace(const QString& text) = 0;
};

// Where the selection lives and the result goes: another program's window (none when there was
// none to name), or a note of this program.
struct QuickActionTarget {
    std::optional<DesktopWindow> window;
    std::shared_ptr<QuickActionNoteSelection> note;
};

class QuickActionHost {
public:
    virtual ~QuickActionHost() = default;
    virtual bool quickActionsEnabled() const = 0;
    // Where the run works: the note editor or the window before the palette, when it shows
    // (the palette is hidden), else the note editor or window in front.
    virtual QuickActionTarget captureTarget() = 0;
    // Whether synthetic keys reach other programs (the X server offers XTest).
    virtual bool isTrusted() const = 0;
    virtual bool isOwnWindow(const DesktopWindow& window) const = 0;
    // The name the user knows the window's application by, for messages about it; never waits.
    virtual QString shownApplicationName(const DesktopWindow& window) const { return window.applicationName; }
    // What reading the window's selection gave: the text of its focused field on the
    // accessibility bus, else its PRIMARY selection or a borrowed copy; and whether the bus
    // showed a focused field at all.
    struct SelectionRead {
        std::optional<QString> text;
        bool hasFocusedElement = false;
    };
    virtual void readSelection(const DesktopWindow& window, std::function<void(SelectionRead)> done) = 0;
    virtual std::expected<std::shared_ptr<AIProvider>, AIProviderError> makeProvider(const QuickAction& action) = 0;
    // Runs off the main thread and answers on it.
    virtual void translate(const QString& text, const QString& targetLanguage,
                           std::function<void(std::expected<QString, TranslationFailure>)> done) = 0;
    // Replaces the window's selection, the window brought forward first; `done(false)` when it
    // could not be confirmed.
    virtual void replaceSelection(const QString& text, const DesktopWindow& window, std::function<void(bool)> done) = 0;
    // True once the clipboard holds the text.
    virtual bool copyText(const QString& text) = 0;
    virtual void showMessage(const QString& message, kit::DialogTone tone) = 0;
    virtual void showProgress(const QString& message, std::function<void()> onCancel) = 0;
    virtual void dismissProgress() = 0;
    virtual void presentAccessibilityDialog() = 0;
    virtual void showPanel(std::shared_ptr<QuickActionPanelState> state, QStringList languages,
                           std::function<void(QString)> onReplace, std::function<void(QString)> onRetranslate) = 0;
    virtual void closePanel() = 0;
    // The languages of the desktop, first the one to translate into when none is set.
    virtual QString localeLanguage() const = 0;
};

class QuickActionCoordinator {
public:
    QuickActionCoordinator(QuickActionHost& host, QuickActionSettingsStore& settings, CustomQuickActionStore& customActions);
    ~QuickActionCoordinator();

    void run(const QuickAction& action);
    // A custom action by its id; nothing when it is gone.
    void runEntry(const QUuid& id);
    void cancel();
    bool isRunning() const { return m_running; }
    std::uint64_t generation() const { return m_generation; }

    // Target languages for Translate, in display order.
    QStringList offeredLanguages() const;

private:
    using Finish = std::function<void()>;
    struct Error {
        QString message;
        std::optional<TranslationFailure> translation;
    };
    using Produced = std::expected<QString, Error>;
    std::uint64_t launch();
    Finish finisher(std::uint64_t generation);
    void start(const QuickAction& action, QuickActionTarget target, std::uint64_t generation);
    void begin(const QuickAction& action, const QString& text, const QuickActionTarget& target, std::uint64_t generation);
    void perform(std::shared_ptr<QuickActionPanelState> state, QuickActionTarget target, bool preview,
                 std::uint64_t generation);
    void produce(const std::shared_ptr<QuickActionPanelState>& state, bool preview, std::uint64_t generation,
                 std::function<void(Produced)> done);
    void deliver(const QString& output, const QuickActionTarget& target, const QuickAction& action);
    void copyFallback(const QString& output, const QuickAction& action);
    void report(const QuickActionFailure& failure);
    void showPanel(const std::shared_ptr<QuickActionPanelState>& state, const QuickActionTarget& target);

    QuickActionHost& m_host;
    QuickActionSettingsStore& m_settings;
    CustomQuickActionStore& m_customActions;
    bool m_running = false;
    std::uint64_t m_generation = 0;
    std::optional<std::uint64_t> m_progressOwner;
    std::shared_ptr<AIEventStream> m_stream;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kv
