/*
 * Carries a quick action from captured target to delivered result through a chain of callbacks.
 * run() takes a new generation, start() obtains and checks the text, begin() builds the panel
 * state, perform() shows progress and handles the outcome, and produce() gets the answer from the
 * translator or a model. An answer can come after the coordinator is gone or the run was replaced,
 * so callbacks test a weak reference to `m_alive` first, and those that continue a run also
 * compare their generation with `m_generation`. A run that ends by itself calls its finisher,
 * which allows the next one to start; cancel() does that directly.
 */
#include "ai/quick_actions/quick_action_coordinator.h"

#include "ai/providers/on_device_model.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTextBoundaryFinder>

namespace kv {

namespace {

QString coordinatorText(const char* text)
{
    return QCoreApplication::translate("QuickActionCoordinator", text);
}

} // namespace

void QuickActionPanelState::setOutput(QString text)
{
    // Unchanged text emits nothing, so an empty fragment from appendOutput() causes no repaint.
    if (text == m_output)
        return;
    m_output = std::move(text);
    Q_EMIT changed();
}

// The text belongs to the phase: leaving it out clears the previous one, so an old failure message
// does not survive a move to running or finished.
void QuickActionPanelState::setPhase(Phase phase, QString text)
{
    if (phase == m_phase && text == m_phaseText)
        return;
    m_phase = phase;
    m_phaseText = std::move(text);
    Q_EMIT changed();
}

void QuickActionPanelState::setTargetLanguage(QString language)
{
    if (language == m_targetLanguage)
        return;
    m_targetLanguage = std::move(language);
    Q_EMIT changed();
}

// The result is kept until clearDiff(); neither setOutput() nor setPhase() drops it, so code that
// restarts a finished state has to clear it. The reference points into this object and holds only
// until then.
const std::vector<TextDiffEngine::Chunk>& QuickActionPanelState::diff()
{
    static const std::vector<TextDiffEngine::Chunk> none;
    if (!action.is(BuiltInQuickAction::fixGrammar) && !action.is(BuiltInQuickAction::rewrite))
        return none;
    if (m_phase != Phase::finished)
        return none;
    if (!m_diff)
        m_diff = TextDiffEngine::diff(original, m_output);
    return *m_diff;
}

namespace QuickActionRunner {

std::expected<QString, QuickActionFailure> validate(const QString& text)
{
    // Trimming is only for the test; the text is passed on with its surrounding whitespace.
    if (text.trimmed().isEmpty())
        return std::unexpected(QuickActionFailure{QuickActionFailure::Kind::noSelection, {}});
    // The limit counts UTF-8 bytes, not characters: 32768 ASCII letters pass, while 20000 letters
    // of two bytes each make 40000 and are refused.
    if (text.toUtf8().size() > kMaxSelectionBytes)
        return std::unexpected(QuickActionFailure{QuickActionFailure::Kind::tooLong, {}});
    return text;
}

qint64 outputTokenLimit(const QuickAction& action, const QString& text, bool onDeviceProvider)
{
    if (!onDeviceProvider)
        return 32000;
    // What a reader counts as one character: an accent written as a combining mark, or an emoji
    // of several code points, is one.
    qint64 n = 0;
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    // toNextBoundary() gives -1 past the end, which stops the count; empty text leaves `n` at 0.
    while (clusters.toNextBoundary() > 0)
        ++n;
    // A third of the length, but at least 64: 194 characters give 64 and 195 give 65. For 3000
    // characters the base is 1000, so Summarize gets 512 and the other actions 2000.
    const qint64 base = n < 195 ? 64 : n / 3;
    if (action.is(BuiltInQuickAction::summarize))
        return std::min<qint64>(base, 512);
    return base * 2;
}

} // namespace QuickActionRunner

QuickActionCoordinator::QuickActionCoordinator(QuickActionHost& host, QuickActionSettingsStore& settings,
                                               CustomQuickActionStore& customActions)
    : m_host(host), m_settings(settings), m_customActions(customActions)
{
}

QuickActionCoordinator::~QuickActionCoordinator()
{
    if (m_stream)
        m_stream->cancel();
}

QStringList QuickActionCoordinator::offeredLanguages() const
{
    return TextTranslator::supportedLanguages();
}

// Makes this the current run and returns the number its callbacks have to match.
std::uint64_t QuickActionCoordinator::launch()
{
    // The count goes up before the old stream is cancelled, so a handler that runs during cancel()
    // already finds its run out of date. `m_stream` is emptied first for the same reason.
    ++m_generation;
    if (m_stream)
        std::exchange(m_stream, nullptr)->cancel();
    m_running = true;
    return m_generation;
}

QuickActionCoordinator::Finish QuickActionCoordinator::finisher(std::uint64_t generation)
{
    return [this, alive = std::weak_ptr<bool>(m_alive), generation] {
        // `alive` has to be tested first: the short circuit keeps `m_generation` from being read
        // through a destroyed coordinator. The generation test stops an older run from marking a
        // newer one as ended or dropping its stream.
        if (alive.expired() || m_generation != generation)
            return;
        m_running = false;
        m_stream.reset();
    };
}

void QuickActionCoordinator::run(const QuickAction& action)
{
    // A request made during a run is dropped, not queued.
    if (!m_host.quickActionsEnabled() || m_running)
        return;
    QuickActionTarget target = m_host.captureTarget();
    const std::uint64_t generation = launch();
    start(action, std::move(target), generation);
}

void QuickActionCoordinator::runEntry(const QUuid& id)
{
    // A shortcut pressed while the actions' file is still being read at launch runs its action
    // once the file has been read, rather than finding no such action.
    if (m_customActions.isLoading()) {
        // The id is looked up again after loading, and the weak reference covers a coordinator
        // destroyed in the meantime.
        m_customActions.whenLoaded([this, alive = std::weak_ptr<bool>(m_alive), id] {
            if (alive.lock())
                runEntry(id);
        });
        return;
    }
    if (auto custom = m_customActions.action(id))
        run(QuickAction::custom(*custom));
}

void QuickActionCoordinator::cancel()
{
    // Steps the count without starting a run, so selection reads, translations and answers still
    // on their way find themselves out of date and are dropped.
    ++m_generation;
    if (m_stream)
        std::exchange(m_stream, nullptr)->cancel();
    m_running = false;
    if (m_progressOwner) {
        // Forgetting the owner first means a late result in perform() does not dismiss a progress
        // message a second time.
        m_progressOwner.reset();
        m_host.dismissProgress();
    }
    m_host.closePanel();
}

void QuickActionCoordinator::start(const QuickAction& action, QuickActionTarget target, std::uint64_t generation)
{
    const Finish finish = finisher(generation);
    // Ends the run after reporting. Without finish(), `m_running` would stay true and run() would
    // refuse every later action.
    auto fail = [this, finish](const QuickActionFailure& failure) {
        report(failure);
        finish();
    };
    if (target.note) {
        // The program's own note: its selection is at hand, and no keys need to be sent.
        auto valid = QuickActionRunner::validate(target.note->text());
        if (!valid)
            return fail(valid.error());
        return begin(action, *valid, target, generation);
    }
    if (!m_host.isTrusted())
        return fail({QuickActionFailure::Kind::needsAccessibility, {}});
    // With no window, or one of the program's own that gave no note, there is nothing to read
    // from.
    if (!target.window || m_host.isOwnWindow(*target.window))
        return fail({QuickActionFailure::Kind::noTarget, {}});
    const DesktopWindow window = *target.window;
    m_host.readSelection(window, [this, alive = std::weak_ptr<bool>(m_alive), action, target, window, generation,
                                  fail](QuickActionHost::SelectionRead read) {
        // The read answers later; by then the run may have been cancelled or replaced.
        if (alive.expired() || m_generation != generation)
            return;
        // Only missing or empty text is handled here. A selection of nothing but whitespace goes
        // on to validate(), which also reports it as no selection.
        if (!read.text || read.text->isEmpty()) {
            if (read.hasFocusedElement)
                return fail({QuickActionFailure::Kind::noSelection, {}});
            // Nothing to read and nowhere it could be: the window keeps its text to itself.
            const QString name = m_host.shownApplicationName(window);
            return fail({QuickActionFailure::Kind::unreadableApp, name.isEmpty() ? std::nullopt : std::optional(name)});
        }
        auto valid = QuickActionRunner::validate(*read.text);
        if (!valid)
            return fail(valid.error());
        begin(action, *valid, target, generation);
    });
}

void QuickActionCoordinator::begin(const QuickAction& action, const QString& text, const QuickActionTarget& target,
                                   std::uint64_t generation)
{
    const QString language =
        m_settings.settings().targetLanguage.isEmpty() ? m_host.localeLanguage() : m_settings.settings().targetLanguage;
    auto state = std::make_shared<QuickActionPanelState>(action, text, language);
    const bool preview = m_settings.settings().previews(action);
    // The panel goes up before the work starts, because perform() can fail before it returns and
    // the failure has to have somewhere to show.
    if (preview)
        showPanel(state, target);
    perform(state, target, preview, generation);
}

void QuickActionCoordinator::showPanel(const std::shared_ptr<QuickActionPanelState>& state, const QuickActionTarget& target)
{
    // The host keeps these callbacks for as long as it likes, so they hold the coordinator and the
    // state weakly. The target and action are copied, since the run that made them may be long
    // over.
    std::weak_ptr<bool> alive = m_alive;
    std::weak_ptr<QuickActionPanelState> weakState = state;
    m_host.showPanel(
        state, offeredLanguages(),
        [this, alive, target, action = state->action](const QString& output) {
            if (!alive.expired())
                deliver(output, target, action);
        },
        [this, alive, weakState, target](const QString& language) {
            auto live = weakState.lock();
            if (alive.expired() || !live)
                return;
            // Brings the record back to a fresh run before perform() reads the new language from
            // it. The diff is cleared last, which also drops one computed by a listener while the
            // phase was still finished.
            live->setTargetLanguage(language);
            live->setOutput({});
            live->setPhase(QuickActionPanelState::Phase::running);
            live->clearDiff();
            // Replaces a run still under way; its result will no longer match the generation.
            const std::uint64_t generation = launch();
            perform(live, target, true, generation);
        });
}

void QuickActionCoordinator::perform(std::shared_ptr<QuickActionPanelState> state, QuickActionTarget target,
                                     bool preview, std::uint64_t generation)
{
    const Finish finish = finisher(generation);
    if (!preview) {
        // Set before produce(), which can call back at once, for instance when no provider can be
        // made; the message must already be up to be dismissed.
        m_progressOwner = generation;
        m_host.showProgress(state->action.progressTitle(), [this, alive = std::weak_ptr<bool>(m_alive)] {
            if (!alive.expired())
                cancel();
        });
    }
    produce(state, preview, generation,
            [this, alive = std::weak_ptr<bool>(m_alive), state, target, preview, generation, finish](Produced result) {
                if (alive.expired())
                    return;
                // Checked ahead of the generation, so that a replaced run still takes down its own
                // progress message. A message owned by another run is left alone.
                if (m_progressOwner == generation) {
                    m_progressOwner.reset();
                    m_host.dismissProgress();
                }
                if (m_generation != generation)
                    return; // cancelled or replaced: nothing to report
                if (result) {
                    // Output before phase: listeners told of the finish, and diff() after it, see
                    // the final text.
                    state->setOutput(*result);
                    state->setPhase(QuickActionPanelState::Phase::finished);
                    if (!preview)
                        deliver(*result, target, state->action);
                } else if (result.error().translation
                           && result.error().translation->kind == TranslationFailure::Kind::notInstalled) {
                    // A run without preview has no panel yet, and the missing language is reported
                    // in one rather than as a message.
                    if (!preview)
                        showPanel(state, target);
                    const TranslationFailure& failure = *result.error().translation;
                    state->setPhase(QuickActionPanelState::Phase::needsLanguageDownload,
                                    failure.language + u'\n' + failure.package);
                } else if (preview) {
                    state->setPhase(QuickActionPanelState::Phase::failed, result.error().message);
                } else {
                    m_host.showMessage(result.error().message, kit::DialogTone::danger);
                }
                finish();
            });
}

void QuickActionCoordinator::produce(const std::shared_ptr<QuickActionPanelState>& state, bool preview,
                                     std::uint64_t generation, std::function<void(Produced)> done)
{
    if (state->action.is(BuiltInQuickAction::translate)) {
        // Translation has no stream to stop: cancelling the run only makes this result out of
        // date. The failure is passed along whole so that perform() can recognise a language that
        // is not installed.
        m_host.translate(state->original, state->targetLanguage(),
                         [done = std::move(done)](std::expected<QString, TranslationFailure> result) {
                             if (result)
                                 return done(*result);
                             done(std::unexpected(Error{result.error().message(), result.error()}));
                         });
        return;
    }
    auto provider = m_host.makeProvider(state->action);
    if (!provider)
        return done(std::unexpected(Error{provider.error().errorDescription(), {}}));
    AIRequest request;
    request.instructions = QuickActionPrompts::instructions(state->action, m_settings.settings().instructionOverride(state->action));
    AIMessage message;
    message.role = AIMessage::Role::user;
    message.text = QuickActionPrompts::userMessage(state->action, state->original);
    request.messages.push_back(std::move(message));
    // The on-device model has a small context: its answer is sized to the selection.
    const bool onDevice = dynamic_cast<const AppleIntelligenceProvider*>(provider->get()) != nullptr;
    request.maxOutputTokens = QuickActionRunner::outputTokenLimit(state->action, state->original, onDevice);
    m_stream = (*provider)->stream(request);
    auto answer = std::make_shared<QString>();
    std::weak_ptr<QuickActionPanelState> weakState = state;
    // The answer replaces a selection: one far past what was asked for is a provider gone wrong,
    // and is stopped before it holds the program, with nothing applied.
    auto finish = std::make_shared<std::function<void(const std::optional<AIProviderError>&)>>();
    // Weak because the handlers are held by the stream; a strong pointer would keep the stream
    // alive through itself.
    const std::weak_ptr<AIEventStream> weakStream = m_stream;
    // `*finish` is a completion used once. Either handler takes it out with std::exchange, so
    // `done` runs at most once and text arriving after the end is ignored. It also holds the
    // provider, which keeps it alive while the answer streams.
    m_stream->setHandlers(
        [answer, weakState, preview, finish, weakStream](const AIStreamEvent& event) {
            if (event.kind != AIStreamEvent::Kind::text || !*finish)
                return;
            // Tested before appending: with 199990 characters held, a fragment of 20 would make
            // 200010 and ends the run, while reaching exactly 200000 is allowed.
            if (answer->size() + event.text.size() > QuickActionRunner::kMaxAnswerCharacters) {
                if (auto stream = weakStream.lock())
                    stream->cancel();
                auto end = std::exchange(*finish, nullptr);
                end(AIProviderError::responseFailed(
                    coordinatorText("The answer ran past %1 characters, so it was stopped and nothing was applied.")
                        .arg(QLocale().toString(qlonglong(QuickActionRunner::kMaxAnswerCharacters)))));
                return;
            }
            *answer += event.text;
            // Partial text goes only to a panel. Once complete, the trimmed answer replaces it in
            // perform().
            if (auto live = weakState.lock(); live && preview)
                live->appendOutput(event.text);
        },
        [finish](const std::optional<AIProviderError>& error) {
            if (auto end = std::exchange(*finish, nullptr))
                end(error);
        });
    *finish = [answer, done = std::move(done), keep = *provider](const std::optional<AIProviderError>& error) {
            if (error)
                return done(std::unexpected(Error{error->errorDescription(), {}}));
            // Whitespace around the answer is removed before delivery, and an answer of nothing
            // else counts as a failure, so the selection is not replaced by blanks.
            const QString trimmed = answer->trimmed();
            if (trimmed.isEmpty())
                return done(std::unexpected(Error{AIProviderError::responseFailed(coordinatorText("The model returned nothing.")).errorDescription(), {}}));
            done(trimmed);
        };
    (void)generation;
}

// Writes the result over the selection and falls back to the clipboard when that cannot be done or
// confirmed, so a finished answer is not silently dropped.
void QuickActionCoordinator::deliver(const QString& output, const QuickActionTarget& target, const QuickAction& action)
{
    if (target.note) {
        if (target.note->replace(output))
            m_host.showMessage(coordinatorText("%1 applied").arg(action.title()), kit::DialogTone::success);
        else
            copyFallback(output, action);
        return;
    }
    if (!target.window) {
        copyFallback(output, action);
        return;
    }
    // The answer comes later, and perform() calls finish() without waiting for it, so isRunning()
    // may already be false by then. Only `alive` is tested: a newer run does not suppress the
    // message about this one.
    m_host.replaceSelection(output, *target.window, [this, alive = std::weak_ptr<bool>(m_alive), output, action](bool delivered) {
        if (alive.expired())
            return;
        if (delivered)
            m_host.showMessage(coordinatorText("%1 applied").arg(action.title()), kit::DialogTone::success);
        else
            copyFallback(output, action);
    });
}

void QuickActionCoordinator::copyFallback(const QString& output, const QuickAction& action)
{
    // Both outcomes use the danger tone, since even with the text on the clipboard the selection
    // was not replaced.
    if (m_host.copyText(output))
        m_host.showMessage(coordinatorText("%1 couldn't replace the selection \u2014 copied instead").arg(action.title()),
                           kit::DialogTone::danger);
    else
        m_host.showMessage(coordinatorText("%1 couldn't replace the selection or copy the result.").arg(action.title()),
                           kit::DialogTone::danger);
}

void QuickActionCoordinator::report(const QuickActionFailure& failure)
{
    // A missing permission gets its own dialog; the other kinds are shown as a message.
    if (failure.kind == QuickActionFailure::Kind::needsAccessibility)
        return m_host.presentAccessibilityDialog();
    m_host.showMessage(failure.message(), kit::DialogTone::danger);
}

} // namespace kv
