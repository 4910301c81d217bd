/*
 * Runs quick actions through a real QuickActionCoordinator with a fake host and a scripted
 * provider, then checks the ordered log of what the host was told to do. Most coordinator tests
 * follow one path: run() captures a target and a selection, a request reaches the provider, the
 * test posts text and an end into the stream, and the result goes to the target, the panel or the
 * clipboard. The fake host calls its callbacks before it returns, while stream events are waited
 * for through the event loop. The remaining tests check token limits, stored settings and the
 * choice of a replacement model without a coordinator.
 */
#include "ai/quick_actions/quick_action_coordinator.h"

#include "ai/providers/on_device_model.h"
#include "platform/memory/memory_user_defaults.h"
#include "testing/event_loop.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {
namespace {

// Keeps a copy of each request and hands out a new stream that stays silent until the test posts
// into it. A run therefore stays open for as long as the test wants to look at its middle state.
struct ScriptedProvider : AIProvider {
    std::vector<AIRequest> requests;
    // Each request overwrites this pointer, so a test that still needs the stream of an earlier
    // run has to keep its own copy before it starts the next one.
    std::shared_ptr<AIEventStream> last;
    std::shared_ptr<AIEventStream> stream(const AIRequest& request) override
    {
        requests.push_back(request);
        last = AIEventStream::create();
        return last;
    }
};

// Stands in for the desktop. The public fields set what the program would find there, and the
// outward actions append a line to log, so one comparison checks both what happened and in which
// order.
struct FakeHost : QuickActionHost {
    bool enabled = true, trusted = true;
    std::optional<DesktopWindow> target = DesktopWindow{42, 1234, QStringLiteral("Editor")};
    std::shared_ptr<QuickActionNoteSelection> note; // the target instead of `target` when set
    std::optional<QString> selection = QStringLiteral("teh cat sat");
    // Passed on together with the selection. When there is no selection at all, this flag decides
    // between asking the user to select text and saying that the app doesn't share its text.
    bool focusedField = true;
    std::shared_ptr<ScriptedProvider> provider = std::make_shared<ScriptedProvider>();
    std::shared_ptr<AIProvider> otherProvider; // used instead of `provider` when set
    // Looked at before either provider, so setting it makes makeProvider fail whatever else is
    // configured.
    std::optional<AIProviderError> providerError;
    bool deliverable = true, copies = true;
    QStringList log;
    std::shared_ptr<QuickActionPanelState> panel;
    // Filled when the panel is shown and empty until then. Calling an empty std::function throws,
    // so tests first assert that the panel exists.
    std::function<void(QString)> onReplace, onRetranslate;
    std::function<void()> progressCancel;
    // Has no default, so a test must set it before it runs a translation; otherwise translate()
    // calls an empty function and throws std::bad_function_call.
    std::function<std::expected<QString, TranslationFailure>(QString, QString)> translator;

    bool quickActionsEnabled() const override { return enabled; }
    QuickActionTarget captureTarget() override
    {
        // A note wins over the window and leaves the window empty, so the coordinator gets one
        // kind of target and not both.
        if (note)
            return {std::nullopt, note};
        return {target, nullptr};
    }
    bool isTrusted() const override { return trusted; }
    // Process id 1 plays the program itself. The default target has 1234 and so counts as another
    // app.
    bool isOwnWindow(const DesktopWindow& window) const override { return window.pid == 1; }
    QString shownApplicationName(const DesktopWindow& window) const override
    {
        // Imitates looking up a shown name from a desktop entry id. Other names pass through
        // unchanged, an empty one included, which leaves the wording for a nameless app to the
        // coordinator.
        return window.applicationName == u"org.example.Editor" ? QStringLiteral("Example Editor") : window.applicationName;
    }
    // Answers before returning, so a selection that is refused ends the run inside run() and needs
    // no waiting.
    void readSelection(const DesktopWindow&, std::function<void(SelectionRead)> done) override { done({selection, focusedField}); }
    std::expected<std::shared_ptr<AIProvider>, AIProviderError> makeProvider(const QuickAction&) override
    {
        if (providerError)
            return std::unexpected(*providerError);
        if (otherProvider)
            return otherProvider;
        return provider;
    }
    void translate(const QString& text, const QString& language,
                   std::function<void(std::expected<QString, TranslationFailure>)> done) override
    {
        done(translator(text, language));
    }
    void replaceSelection(const QString& text, const DesktopWindow&, std::function<void(bool)> done) override
    {
        // Logged before the outcome is reported, whatever deliverable says. A "replace" line
        // therefore means an attempt, and the lines after it show what the coordinator did with
        // the result.
        log << QStringLiteral("replace ") + text;
        done(deliverable);
    }
    bool copyText(const QString& text) override
    {
        // Like replaceSelection, this records the attempt even when copies is false.
        log << QStringLiteral("copy ") + text;
        return copies;
    }
    void showMessage(const QString& message, kit::DialogTone) override { log << QStringLiteral("message ") + message; }
    void showProgress(const QString& message, std::function<void()> onCancel) override
    {
        log << QStringLiteral("progress ") + message;
        // Kept after dismissProgress, as that call only logs. A test can press Cancel through it
        // once a run has shown its progress.
        progressCancel = std::move(onCancel);
    }
    void dismissProgress() override { log << QStringLiteral("dismiss"); }
    void presentAccessibilityDialog() override { log << QStringLiteral("accessibility dialog"); }
    void showPanel(std::shared_ptr<QuickActionPanelState> state, QStringList, std::function<void(QString)> replace,
                   std::function<void(QString)> retranslate) override
    {
        log << QStringLiteral("panel");
        panel = std::move(state);
        onReplace = std::move(replace);
        onRetranslate = std::move(retranslate);
    }
    void closePanel() override { log << QStringLiteral("close panel"); }
    QString localeLanguage() const override { return QStringLiteral("en"); }
};

// The order of the members matters. The stores and the coordinator are built from the members
// above them, and destruction goes the other way, so the coordinator is gone before the host and
// the stores it was given.
struct QuickActionCoordinatorTest : ::testing::Test {
    QTemporaryDir folder;
    MemoryUserDefaults defaults;
    QuickActionSettingsStore settings{defaults};
    CustomQuickActionStore customs{folder.path()};
    FakeHost host;
    QuickActionCoordinator coordinator{host, settings, customs};

    // Plays the model's whole answer into the newest stream and waits until the run is over. It
    // needs a run that has already sent its request. A failed ASSERT in here leaves this helper
    // but not the calling test, which carries on with its next line.
    void answer(const QStringList& pieces, std::optional<AIProviderError> error = std::nullopt)
    {
        ASSERT_TRUE(host.provider->last);
        for (const QString& piece : pieces)
            host.provider->last->post(AIStreamEvent::makeText(piece));
        host.provider->last->postEnd(error);
        // The events take effect while the event loop turns, so the log and the panel are complete
        // only after this wait.
        ASSERT_TRUE(testing::waitUntil([&] { return !coordinator.isRunning(); }));
    }
};

// Fix Grammar replaces in place after its progress message; the request carries the prompts.
TEST_F(QuickActionCoordinatorTest, FixGrammarReplacesTheSelection)
{
    coordinator.run(QuickAction::builtIn(BuiltInQuickAction::fixGrammar));
    ASSERT_EQ(host.provider->requests.size(), 1u);
    const AIRequest& request = host.provider->requests[0];
    EXPECT_EQ(request.instructions, QuickActionPrompts::instructions(BuiltInQuickAction::fixGrammar, std::nullopt));
    ASSERT_EQ(request.messages.size(), 1u);
    // The selection goes out as the user message behind a "Text:" line, while the instructions
    // travel in their own field.
    EXPECT_EQ(request.messages[0].text, QStringLiteral("Text:\nteh cat sat"));
    EXPECT_EQ(request.maxOutputTokens, 32000);
    EXPECT_TRUE(coordinator.isRunning());
    coordinator.run(QuickAction::builtIn(BuiltInQuickAction::rewrite)); // ignored while running
    EXPECT_EQ(host.provider->requests.size(), 1u);
    // The pieces join to "\n The cat sat.\n\n" and are delivered as "The cat sat.". Trimming has
    // to come after joining: cutting each piece on its own would lose the space after "cat" and
    // give "The catsat.".
    answer({QStringLiteral("\n The cat "), QStringLiteral("sat.\n\n")});
    // The progress message comes down before the text is written, and success is reported only
    // after the host has confirmed the replacement.
    EXPECT_EQ(host.log, (QStringList{QString::fromUtf8("progress Fixing Grammar\u2026"), QStringLiteral("dismiss"),
                                     QStringLiteral("replace The cat sat."), QStringLiteral("message Fix Grammar applied")}));
}

// Rewrite opens the panel, streams into it and writes nothing until Replace.
TEST_F(QuickActionCoordinatorTest, RewritePreviewsAndReplacesOnlyWhenAsked)
{
    coordinator.run(QuickAction::builtIn(BuiltInQuickAction::rewrite));
    ASSERT_TRUE(host.panel);
    host.provider->last->post(AIStreamEvent::makeText(QStringLiteral("The cat")));
    ASSERT_TRUE(testing::waitUntil([&] { return host.panel->output() == QStringLiteral("The cat"); }));
    // A partial answer is visible but can't be applied, and there is no diff yet, because
    // comparing half an answer with the selection would show the missing rest as deleted.
    EXPECT_FALSE(host.panel->canApply());
    EXPECT_TRUE(host.panel->diff().empty());
    answer({QStringLiteral(" sat.")});
    EXPECT_EQ(host.panel->phase(), QuickActionPanelState::Phase::finished);
    EXPECT_TRUE(host.panel->canApply());
    // Finishing a previewed run adds nothing to the log: no write, no copy and no message.
    EXPECT_EQ(host.log, QStringList{QStringLiteral("panel")});
    const auto diff = host.panel->diff();
    ASSERT_FALSE(diff.empty());
    // "teh cat sat" and "The cat sat." differ from the first word on, and the removed text is
    // listed before the text that takes its place.
    EXPECT_EQ(diff.front().kind, TextDiffEngine::Chunk::Kind::deleted);
    // Plays the Replace button. The text is handed over by the caller, and from here delivery
    // gives the same lines as an action that replaces in place.
    host.onReplace(host.panel->output());
    EXPECT_EQ(host.log.mid(1), (QStringList{QStringLiteral("replace The cat sat."), QStringLiteral("message Rewrite applied")}));
}

// Failures: where they are shown, and that nothing is delivered.
TEST_F(QuickActionCoordinatorTest, FailuresAreShownAndNothingIsWritten)
{
    // One refusal. arrange changes a fresh host, and expected is the complete log, so any extra
    // step such as a stray progress message fails the case.
    struct Case {
        const char* name;
        std::function<void(FakeHost&)> arrange;
        BuiltInQuickAction action;
        QStringList expected;
    };
    // One byte over the limit, as each of these letters takes one byte in UTF-8.
    const QString tooLong(32769, u'a');
    // Most refusals come before any progress is shown, so their log is a single line. The missing
    // model is found later, after the progress message, which must then be dismissed before the
    // error appears. A blank selection still counts as text that was read, so it asks for a
    // selection even without a focused field; only a selection that is absent altogether leads to
    // the message about sharing.
    const Case cases[] = {
        {"no XTest", [](FakeHost& h) { h.trusted = false; }, BuiltInQuickAction::fixGrammar, {"accessibility dialog"}},
        {"no window", [](FakeHost& h) { h.target.reset(); }, BuiltInQuickAction::fixGrammar, {"message Select text in another app first."}},
        {"own window", [](FakeHost& h) { h.target->pid = 1; }, BuiltInQuickAction::fixGrammar, {"message Select text in another app first."}},
        {"blank", [](FakeHost& h) { h.selection = QStringLiteral(" \n\t"); }, BuiltInQuickAction::fixGrammar, {"message Select some text first."}},
        {"nothing", [](FakeHost& h) { h.selection.reset(); }, BuiltInQuickAction::rewrite, {"message Select some text first."}},
        {"nothing and no field", [](FakeHost& h) { h.selection.reset(); h.focusedField = false; }, BuiltInQuickAction::rewrite,
         {"message Editor doesn't share its text with Kestrova."}},
        {"named by its desktop entry and no field",
         [](FakeHost& h) { h.selection.reset(); h.focusedField = false; h.target->applicationName = QStringLiteral("org.example.Editor"); },
         BuiltInQuickAction::rewrite, {"message Example Editor doesn't share its text with Kestrova."}},
        {"nameless and no field", [](FakeHost& h) { h.selection.reset(); h.focusedField = false; h.target->applicationName.clear(); },
         BuiltInQuickAction::rewrite, {"message That app doesn't share its text with Kestrova."}},
        {"blank and no field", [](FakeHost& h) { h.selection = QStringLiteral("  "); h.focusedField = false; },
         BuiltInQuickAction::rewrite, {"message Select some text first."}},
        {"too long", [&](FakeHost& h) { h.selection = tooLong; }, BuiltInQuickAction::fixGrammar, {"message That selection is too long to work on."}},
        {"no model", [](FakeHost& h) { h.providerError = AIProviderError::unavailable(QString::fromUtf8("Choose a model in Settings \u2192 Quick Actions.")); },
         BuiltInQuickAction::fixGrammar,
         {QString::fromUtf8("progress Fixing Grammar\u2026"), "dismiss", QString::fromUtf8("message Choose a model in Settings \u2192 Quick Actions.")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Hides the fixture's host, so that neither settings nor log lines leak from one case into
        // the next. The settings and custom actions are shared, as no case changes them.
        FakeHost host;
        c.arrange(host);
        QuickActionCoordinator coordinator(host, settings, customs);
        coordinator.run(QuickAction::builtIn(c.action));
        // Checked without waiting: each of these refusals is over by the time run() returns.
        EXPECT_FALSE(coordinator.isRunning());
        EXPECT_EQ(host.log, c.expected);
    }
    // A selection of exactly 32,768 bytes runs (two-byte characters count twice).
    FakeHost exact;
    exact.selection = QString(16384, QChar(0xe9));
    QuickActionCoordinator runs(exact, settings, customs);
    runs.run(QuickAction::builtIn(BuiltInQuickAction::fixGrammar));
    // The request is left unanswered, so this coordinator is destroyed in the middle of its run.
    EXPECT_EQ(exact.provider->requests.size(), 1u);
}

// A refused request (429) leaves the text and says why; a blank answer is no result; a failed
// delivery copies, and says so only once the copy took.
TEST_F(QuickActionCoordinatorTest, ErrorsBlankAnswersAndTheCopyFallback)
{
    coordinator.run(QuickAction::builtIn(BuiltInQuickAction::fixGrammar));
    // Ends the stream with an error and no text. The provider's own sentence is shown to the user
    // unchanged.
    answer({}, AIProviderError::responseFailed(QStringLiteral("Too many requests.")));
    EXPECT_EQ(host.log.last(), QStringLiteral("message Too many requests."));
    // Searching the joined log for the bare word also rules out the "couldn't replace" message, so
    // delivery was not even tried.
    EXPECT_FALSE(host.log.join(u'|').contains(QStringLiteral("replace")));

    host.log.clear();
    // Rewrite has a panel open, so the failure is told there as a phase and its text instead of as
    // a message.
    coordinator.run(QuickAction::builtIn(BuiltInQuickAction::rewrite));
    answer({QStringLiteral("  \n ")});
    EXPECT_EQ(host.panel->phase(), QuickActionPanelState::Phase::failed);
    EXPECT_EQ(host.panel->phaseText(), QStringLiteral("The model returned nothing."));

    host.log.clear();
    host.deliverable = false;
    coordinator.run(QuickAction::builtIn(BuiltInQuickAction::fixGrammar));
    answer({QStringLiteral("Fixed.")});
    // The first two entries are the progress message and its dismissal. The copy is tried only
    // after the replacement has failed, and the message follows once both outcomes are known.
    EXPECT_EQ(host.log.mid(2), (QStringList{QStringLiteral("replace Fixed."), QStringLiteral("copy Fixed."),
                                            QString::fromUtf8("message Fix Grammar couldn't replace the selection \u2014 copied instead")}));
    host.log.clear();
    // The host still refuses the replacement, so now both ways of delivering fail and the message
    // must not claim a copy.
    host.copies = false;
    coordinator.run(QuickAction::builtIn(BuiltInQuickAction::fixGrammar));
    answer({QStringLiteral("Fixed.")});
    EXPECT_EQ(host.log.last(), QStringLiteral("message Fix Grammar couldn't replace the selection or copy the result."));
}

// An answer that runs on past any real rewrite is stopped with a sentence and applies nothing.
TEST_F(QuickActionCoordinatorTest, ARunawayAnswerIsStoppedAndAppliesNothing)
{
    coordinator.run(QuickAction::builtIn(BuiltInQuickAction::fixGrammar));
    ASSERT_TRUE(host.provider->last);
    auto stream = host.provider->last;
    const QString piece(1000, u'x');
    // Posts one piece more than the whole thousands in the limit, which exceeds it whether or not
    // it is a multiple of 1000: a limit of 2500 would get 3 pieces, 3000 characters. No end is
    // posted, so only the limit can finish the run.
    for (int i = 0; i <= QuickActionRunner::kMaxAnswerCharacters / 1000; ++i)
        stream->post(AIStreamEvent::makeText(piece));
    ASSERT_TRUE(testing::waitUntil([&] { return !coordinator.isRunning(); }));
    // The stream itself is cancelled too, which tells the provider's side to stop producing text
    // nobody will use.
    EXPECT_TRUE(stream->wasCancelled());
    // The number is formatted by the default locale, so the expected text is built the same way
    // and the test doesn't depend on the machine's digit grouping.
    EXPECT_EQ(host.log.last(), QStringLiteral("message The answer ran past %1 characters, so it was stopped and nothing was applied.")
                                   .arg(QLocale().toString(qlonglong(QuickActionRunner::kMaxAnswerCharacters))));
    EXPECT_FALSE(host.log.join(u'|').contains(QStringLiteral("replace")));
}

// Cancel stops the call and takes the progress down; a late answer of the old run changes nothing.
TEST_F(QuickActionCoordinatorTest, CancelAndGenerations)
{
    coordinator.run(QuickAction::builtIn(BuiltInQuickAction::fixGrammar));
    // Kept because the second run replaces host.provider->last, and the late events have to go
    // into the first stream.
    auto old = host.provider->last;
    ASSERT_TRUE(host.progressCancel);
    host.progressCancel();
    EXPECT_FALSE(coordinator.isRunning());
    EXPECT_TRUE(old->wasCancelled());
    // Cancelling also closes the panel, although this run never opened one; the same clean-up
    // serves both kinds of run.
    EXPECT_EQ(host.log, (QStringList{QString::fromUtf8("progress Fixing Grammar\u2026"), QStringLiteral("dismiss"),
                                     QStringLiteral("close panel")}));
    coordinator.run(QuickAction::builtIn(BuiltInQuickAction::fixGrammar));
    EXPECT_TRUE(coordinator.isRunning());
    // Text and an end from the cancelled run arrive while a new one is open. If they were taken
    // for the new run, it would finish early and write "stale".
    old->post(AIStreamEvent::makeText(QStringLiteral("stale")));
    old->postEnd();
    // There is no event to wait for when nothing should happen, so the loop is given a short time
    // in which a wrongly accepted event would show.
    testing::spinFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(coordinator.isRunning());
    answer({QStringLiteral("Fresh.")});
    // Exactly one replacement across both runs, and it carries the second run's text.
    EXPECT_EQ(host.log.filter(QStringLiteral("replace")), QStringList{QStringLiteral("replace Fresh.")});
}

// A custom action's shortcut pressed while the actions' file is still being read at launch runs
// the action once the file is in, instead of finding none. The file is a pipe the test fills
// after the press.
TEST_F(QuickActionCoordinatorTest, AShortcutPressedBeforeTheActionsFileIsReadRunsItsAction)
{
    const QByteArray path = QFile::encodeName(QDir(folder.path()).filePath(QStringLiteral("quick-actions.json")));
    // The pipe has to exist before load(), or the store would find no file. Opening a pipe for
    // reading blocks until a writer opens it, which holds the load in its unfinished state for as
    // long as the test needs.
    ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);
    customs.load();
    const QUuid id = QUuid::fromString(QStringLiteral("A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11"));
    // The action is not known yet, so the press has to be remembered until the load is over.
    coordinator.runEntry(id);
    EXPECT_TRUE(host.provider->requests.empty());
    // Blocks until the other end is open for reading. If load() never opened the file, the test
    // would hang here instead of failing.
    const int fd = ::open(path.constData(), O_WRONLY); // meets the reader
    ASSERT_GE(fd, 0);
    const QByteArray actions = R"([{"createdAt": 1, "id": "A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11", "instructions": "Shout it.", "name": "Shout", "previewsResult": false}])";
    // The text must go out whole, as a cut-off array is not valid JSON. The close that follows
    // matters as well: a reader of a pipe sees the end of the file only when the last writer has
    // closed it.
    ASSERT_EQ(::write(fd, actions.constData(), size_t(actions.size())), actions.size());
    ::close(fd);
    ASSERT_TRUE(testing::waitUntil([&] { return !host.provider->requests.empty(); }, std::chrono::seconds(30)))
        << "the action pressed before the file was read never ran";
    // A custom action's instructions are put behind the shared preamble; they don't replace it.
    EXPECT_EQ(host.provider->requests[0].instructions, QuickActionPrompts::preamble() + QStringLiteral("Shout it."));
}

// Checks custom actions started by id, then a translation that can't run until a language package
// is there and is repeated from the panel with another language.
TEST_F(QuickActionCoordinatorTest, CustomActionsAndTranslation)
{
    CustomQuickAction pirate{QUuid::createUuid(), QStringLiteral("Pirate"), std::nullopt, QStringLiteral("Talk like a pirate."), false, 1};
    ASSERT_TRUE(customs.add(pirate));
    coordinator.runEntry(QUuid::createUuid()); // gone: nothing
    EXPECT_TRUE(host.provider->requests.empty());
    coordinator.runEntry(pirate.id);
    ASSERT_EQ(host.provider->requests.size(), 1u);
    EXPECT_EQ(host.provider->requests[0].instructions, QuickActionPrompts::preamble() + QStringLiteral("Talk like a pirate."));
    answer({QStringLiteral("Arr.")});
    // The message uses the action's own name, and nobody pressed Replace, so the run delivered the
    // answer by itself.
    EXPECT_EQ(host.log.last(), QStringLiteral("message Pirate applied"));

    // Translation that needs a package opens the panel even when it would replace.
    QuickActionSettings values = settings.settings();
    // Asks for translation in place, so a panel that appears below is due to the missing package
    // and not to the user's choice.
    values.previewChoices[BuiltInQuickAction::translate] = false;
    settings.setSettings(values);
    host.log.clear();
    // French succeeds and every other language reports a missing package, so the outcome depends
    // only on the language the coordinator asks for.
    host.translator = [](QString, QString language) -> std::expected<QString, TranslationFailure> {
        if (language == QStringLiteral("fr"))
            return QStringLiteral("le chat");
        return std::unexpected(TranslationFailure{TranslationFailure::Kind::notInstalled, QStringLiteral("Spanish"),
                                                  QStringLiteral("apertium-eng-spa")});
    };
    coordinator.run(QuickAction::builtIn(BuiltInQuickAction::translate));
    // The custom action ran without a panel, so this pointer was still null before the
    // translation.
    ASSERT_TRUE(host.panel);
    EXPECT_EQ(host.panel->phase(), QuickActionPanelState::Phase::needsLanguageDownload);
    // The two names from the failure, the language and the package, share one string with a line
    // break between them.
    EXPECT_EQ(host.panel->phaseText(), QStringLiteral("Spanish\napertium-eng-spa"));
    // Picks French in the open panel. The same state object moves from the download phase to
    // finished, and at once, since the fake translator answers before it returns.
    host.onRetranslate(QStringLiteral("fr"));
    EXPECT_EQ(host.panel->phase(), QuickActionPanelState::Phase::finished);
    EXPECT_EQ(host.panel->output(), QStringLiteral("le chat"));
    EXPECT_EQ(host.panel->targetLanguage(), QStringLiteral("fr"));
}

// The on-device model answers within a limit sized to the selection; any other gets 32,000.
TEST_F(QuickActionCoordinatorTest, TheOnDeviceModelIsAskedForAnAnswerSizedToTheSelection)
{
    // Notes the limit it is given and completes its answer inside respond(), so the function it
    // returns has nothing left to stop.
    struct RecordingModel : OnDeviceModel {
        std::vector<int> limits;
        Availability availability() const override { return Availability::available; }
        std::function<void()> respond(const std::vector<OnDeviceTranscriptEntry>&, const QString&, int maxResponseTokens,
                                      std::function<void(const QString&)> onSnapshot,
                                      std::function<void(std::optional<OnDeviceGenerationError>)> onEnd) override
        {
            limits.push_back(maxResponseTokens);
            onSnapshot(QStringLiteral("Fixed."));
            onEnd(std::nullopt);
            return [] {};
        }
    } model;
    host.otherProvider = std::make_shared<AppleIntelligenceProvider>(model);
    host.selection = QString(100, u'a');
    coordinator.run(QuickAction::builtIn(BuiltInQuickAction::fixGrammar));
    // The model has already answered, but the run ends through the event loop, and a second run()
    // before that would be ignored.
    ASSERT_TRUE(testing::waitUntil([&] { return !coordinator.isRunning(); }));
    host.selection = QString(600, u'b');
    coordinator.run(QuickAction::builtIn(BuiltInQuickAction::summarize));
    ASSERT_TRUE(testing::waitUntil([&] { return !coordinator.isRunning(); }));
    // 100 letters for Fix Grammar give the lower bound of 128; 600 letters for Summarize give a
    // third, 200.
    EXPECT_EQ(model.limits, (std::vector<int>{128, 200}));
}

// A note of the program's own is read and written in place without keys; a note that changed
// meanwhile gets nothing and the result goes to the clipboard.
TEST_F(QuickActionCoordinatorTest, ANoteSelectionIsReplacedInPlaceWhileItIsUnchanged)
{
    // A note that refuses the write once unchanged is false. It then stores nothing and returns
    // false, which is the coordinator's sign to fall back to the clipboard.
    struct FakeNote : QuickActionNoteSelection {
        QString selected = QStringLiteral(" teh cat ");
        bool unchanged = true;
        QStringList written;
        QString text() const override { return selected; }
        bool replace(const QString& text) override
        {
            if (unchanged)
                written << text;
            return unchanged;
        }
    };
    // Held here by its own type as well, so the test can change the note and read what was written
    // while the host sees only the interface.
    auto note = std::make_shared<FakeNote>();
    host.note = note;
    host.trusted = false; // no keys are sent into the program's own editor
    coordinator.run(QuickAction::builtIn(BuiltInQuickAction::fixGrammar));
    ASSERT_EQ(host.provider->requests.size(), 1u);
    EXPECT_EQ(host.provider->requests[0].messages[0].text, QStringLiteral("Text:\n teh cat ")) << "spaces of the selection stay";
    answer({QStringLiteral("The cat")});
    EXPECT_EQ(note->written, QStringList{QStringLiteral("The cat")});
    EXPECT_EQ(host.log.last(), QStringLiteral("message Fix Grammar applied"));
    // The text went through the note itself. The trailing space limits the search to entries of
    // the host's replaceSelection().
    EXPECT_FALSE(host.log.join(u'|').contains(QStringLiteral("replace ")));

    note->unchanged = false;
    coordinator.run(QuickAction::builtIn(BuiltInQuickAction::fixGrammar));
    answer({QStringLiteral("The cat")});
    // The log was not cleared after the first run, so only its last two entries belong to the
    // copy.
    EXPECT_EQ(host.log.mid(host.log.size() - 2),
              (QStringList{QStringLiteral("copy The cat"),
                           QString::fromUtf8("message Fix Grammar couldn't replace the selection \u2014 copied instead")}));

    // Spaces of a selection are kept, but a note selection with nothing else in it is refused like
    // a blank one from a window, before any progress shows.
    note->selected = QStringLiteral(" \n ");
    host.log.clear();
    coordinator.run(QuickAction::builtIn(BuiltInQuickAction::fixGrammar));
    EXPECT_EQ(host.log, QStringList{QStringLiteral("message Select some text first.")});
}

// Pins the limits by action and length; the last argument tells whether the on-device model
// answers. The values fit two thirds of the characters for Fix Grammar, at least 128, and one
// third for Summarize, between 64 and 512.
TEST(QuickActionRunner, OutputTokenLimits)
{
    const QuickAction fix = QuickAction::builtIn(BuiltInQuickAction::fixGrammar);
    const QuickAction summary = QuickAction::builtIn(BuiltInQuickAction::summarize);
    // Two thirds of 100 is about 67, which is raised to 128.
    EXPECT_EQ(QuickActionRunner::outputTokenLimit(fix, QString(100, u'a'), true), 128);
    EXPECT_EQ(QuickActionRunner::outputTokenLimit(fix, QString(600, u'a'), true), 400);
    // 3000 letters give 2000, so the upper bound of 512 seen for Summarize doesn't hold for Fix
    // Grammar.
    EXPECT_EQ(QuickActionRunner::outputTokenLimit(fix, QString(3000, u'a'), true), 2000);
    EXPECT_EQ(QuickActionRunner::outputTokenLimit(summary, QString(100, u'a'), true), 64);
    EXPECT_EQ(QuickActionRunner::outputTokenLimit(summary, QString(600, u'a'), true), 200);
    // A third of 3000 would be 1000, which is cut to 512.
    EXPECT_EQ(QuickActionRunner::outputTokenLimit(summary, QString(3000, u'a'), true), 512);
    // Same text as above, but for any other model the length plays no part.
    EXPECT_EQ(QuickActionRunner::outputTokenLimit(summary, QString(3000, u'a'), false), 32000);
    // Characters as a reader counts them: 300 accented letters each written as a letter and a
    // combining mark are 300, not 600; so are 300 flags of two code points each.
    QString accented;
    QString flags;
    // Each accented letter takes two units of a QString and each flag four. Counting units would
    // see 600 and 1200 characters and give Fix Grammar 400 and 800 tokens instead of 200 for both.
    for (int i = 0; i < 300; ++i) {
        accented += QStringLiteral("e\u0301");
        flags += QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA");
    }
    EXPECT_EQ(QuickActionRunner::outputTokenLimit(fix, accented, true), 200);
    EXPECT_EQ(QuickActionRunner::outputTokenLimit(fix, flags, true), 200);
    EXPECT_EQ(QuickActionRunner::outputTokenLimit(summary, accented, true), 100);
}

// Checks what the store accepts from saved values, what it ignores, and that keys disappear when
// nothing is left to save.
TEST(QuickActionSettingsStore, DefaultsAndStoredForms)
{
    MemoryUserDefaults defaults;
    DefaultsValue::Dictionary previews{{QStringLiteral("rewrite"), DefaultsValue::boolean(false)},
                                       {QStringLiteral("summarize"), DefaultsValue::boolean(false)}};
    defaults.setValue(QStringLiteral("quickActionPreviews"), DefaultsValue::dictionary(previews));
    defaults.setValue(QStringLiteral("quickActionInstructions"),
                      DefaultsValue::dictionary({{QStringLiteral("translate"), DefaultsValue::string(QStringLiteral("x"))},
                                                 {QStringLiteral("fixGrammar"), DefaultsValue::string(QStringLiteral("y"))}}));
    QuickActionSettingsStore store(defaults);
    EXPECT_FALSE(store.settings().previews(BuiltInQuickAction::rewrite));
    // Stored as false like rewrite, yet it still previews: the saved choice has no effect for
    // Summarize.
    EXPECT_TRUE(store.settings().previews(BuiltInQuickAction::summarize));
    // Nothing is stored for the next two, so these are the defaults: Translate previews and Fix
    // Grammar doesn't.
    EXPECT_TRUE(store.settings().previews(BuiltInQuickAction::translate));
    EXPECT_FALSE(store.settings().previews(BuiltInQuickAction::fixGrammar));
    // Two instructions are stored, and one of them is left out on reading.
    EXPECT_EQ(store.settings().instructionOverrides.size(), 1u);

    // One value of the wrong type drops the whole dictionary.
    defaults.setValue(QStringLiteral("quickActionPreviews"),
                      DefaultsValue::dictionary({{QStringLiteral("rewrite"), DefaultsValue::string(QStringLiteral("no"))}}));
    // The value was changed in the defaults directly, so the store has to read it again. Rewrite
    // then returns to its default of previewing, although it was false before.
    store.reload();
    EXPECT_TRUE(store.settings().previews(BuiltInQuickAction::rewrite));

    const QUuid connection = QUuid::createUuid();
    store.setModelOverride(AIModelSelection::api(connection, QStringLiteral("m")), QuickAction::builtIn(BuiltInQuickAction::translate));
    // Translate accepts no model of its own, so the call above writes nothing. The same call for
    // Rewrite below does create the key.
    EXPECT_FALSE(defaults.value(QStringLiteral("quickActionModelOverrides")));
    store.setModelOverride(AIModelSelection::api(connection, QStringLiteral("m")), QuickAction::builtIn(BuiltInQuickAction::rewrite));
    EXPECT_TRUE(defaults.value(QStringLiteral("quickActionModelOverrides")));
    store.setModel(AIModelSelection::api(connection, QStringLiteral("gone")));
    const auto fallback = AIModelSelection::api(QUuid::createUuid(), QStringLiteral("default"));
    // No connection is listed as existing, so every API choice counts as missing. The model
    // becomes the fallback, which is taken as given although its own connection isn't listed
    // either, while overrides are dropped and don't get the fallback.
    store.dropMissingConnections({}, fallback);
    EXPECT_EQ(store.model(), fallback);
    EXPECT_TRUE(store.modelOverrides().empty());
    // The key is removed rather than left holding an empty set.
    EXPECT_FALSE(defaults.value(QStringLiteral("quickActionModelOverrides")));
    store.setModel(std::nullopt);
    EXPECT_FALSE(defaults.value(QStringLiteral("quickActionModel")));
    // With false and no candidate there is nothing to choose, so the model stays unset.
    store.chooseInitialModel(false, std::nullopt);
    EXPECT_FALSE(store.model());

    // The overrides are read as one value: a member that does not decode leaves none.
    const QJsonObject good = AIModelSelection::api(connection, QStringLiteral("m")).toJson();
    // Writes the overrides as JSON and counts them in a newly built store, so the result comes
    // from the saved bytes and not from anything the store above remembers.
    const auto overridesOf = [&](const QJsonObject& object) {
        defaults.setValue(QStringLiteral("quickActionModelOverrides"), DefaultsValue::data(QJsonDocument(object).toJson()));
        return QuickActionSettingsStore(defaults).modelOverrides().size();
    };
    EXPECT_EQ(overridesOf({{QStringLiteral("rewrite"), good}, {QStringLiteral("fixGrammar"), good}}), 2u);
    // The valid Rewrite entry is lost together with the broken one, so the count is 0 and not 1.
    EXPECT_EQ(overridesOf({{QStringLiteral("rewrite"), good}, {QStringLiteral("fixGrammar"), QStringLiteral("nonsense")}}), 0u);
}

// Agents' models that are no longer offered are re-pointed; API and on-device choices stay.
TEST(QuickActionSettingsStore, ReconcileRepointsAgentModels)
{
    using S = AIModelSelection;
    // Shares its model with claudeOldLow and differs only in effort, which lets a case show that
    // effort plays no part in deciding whether a model is still offered.
    const S claudeOld = S::agent(InstalledAIKind::claude, QStringLiteral("old"), QStringLiteral("high"));
    const S claudeA = S::agent(InstalledAIKind::claude, QStringLiteral("a"));
    const S claudeB = S::agent(InstalledAIKind::claude, QStringLiteral("b"));
    const S claudeOldLow = S::agent(InstalledAIKind::claude, QStringLiteral("old"), QStringLiteral("low"));
    const S grok = S::agent(InstalledAIKind::grok, QStringLiteral("g"));
    const S api = S::api(QUuid::createUuid(), QStringLiteral("m"));
    const AIModelSource claude = AIModelSource::agent(InstalledAIKind::claude);
    const AIModelSource grokSource = AIModelSource::agent(InstalledAIKind::grok);
    // One call of resolve(): the saved choice, the models on offer, the agents known to be
    // unavailable and the fallback, with no value in expected when the choice is to be cleared.
    struct Case {
        const char* name;
        S selection;
        std::vector<S> offered;
        std::vector<AIModelSource> unavailable;
        std::optional<S> fallback;
        std::optional<S> expected;
    };
    // The agent's own offers come first: a model still listed is kept as saved, and a dropped one
    // becomes the first listed for that agent, so "a" and not "b". An agent with no offers is kept
    // while it may still be loading, and the fallback is used only once it is listed as
    // unavailable. That fallback must differ from the lost model and must not belong to an
    // unavailable agent itself.
    const Case cases[] = {
        {"still offered keeps its own effort", claudeOld, {claudeOldLow, claudeA}, {}, grok, claudeOld},
        {"dropped model takes the agent's first", claudeOld, {grok, claudeA, claudeB}, {}, grok, claudeA},
        {"agent still loading keeps it", claudeOld, {grok}, {}, grok, claudeOld},
        {"unavailable agent takes the fallback", claudeOld, {grok}, {claude}, grok, grok},
        {"fallback equal to the model gives none", claudeOld, {}, {claude}, claudeOld, std::nullopt},
        {"unavailable fallback gives none", claudeOld, {}, {claude, grokSource}, grok, std::nullopt},
        {"no fallback gives none", claudeOld, {}, {claude}, std::nullopt, std::nullopt},
        {"an API model is never touched", api, {}, {claude}, grok, api},
        {"the on-device model is never touched", S::appleIntelligence(), {}, {}, grok, S::appleIntelligence()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QuickActionSettingsStore::resolve(c.selection, c.offered, c.unavailable, c.fallback), c.expected);
    }

    // The model resolves with the fallback; overrides without one, and go when nothing is left.
    MemoryUserDefaults defaults;
    QuickActionSettingsStore store(defaults);
    store.setModel(claudeOld);
    store.setModelOverride(claudeOld, QuickAction::builtIn(BuiltInQuickAction::rewrite));
    store.setModelOverride(api, QuickAction::builtIn(BuiltInQuickAction::summarize));
    // Claude is unavailable, so the model moves to the Grok fallback. Rewrite's override has no
    // fallback and is erased, which lets that action follow the general model; Summarize's API
    // choice stays.
    store.reconcile({grok}, {claude}, grok);
    EXPECT_EQ(store.model(), grok);
    EXPECT_EQ(store.modelOverrides(), (std::map<QString, S>{{QStringLiteral("summarize"), api}}));
    // Now Grok is unavailable too, and the fallback is the very model being lost, so the choice is
    // cleared and its key removed.
    store.reconcile({}, {grokSource}, grok);
    EXPECT_FALSE(store.model());
    EXPECT_FALSE(defaults.value(QStringLiteral("quickActionModel")));
}

} // namespace
} // namespace kv
