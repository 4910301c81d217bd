// Quick actions on the selected text of another window, and AI connections in Settings.
#include "testing/desktop/desktop_fixture.h"

namespace kv::desktop_test {
namespace {

// --- Quick actions ---

QByteArray chatFragment(const QString& text)
{
    // One event of the stream, with the text at choices[0].delta.content. For "The cat" the JSON
    // is {"choices":[{"delta":{"content":"The cat"},"index":0}]}, and the blank line after it
    // closes the event.
    const QJsonObject delta{{QStringLiteral("content"), text}};
    const QJsonObject choice{{QStringLiteral("index"), 0}, {QStringLiteral("delta"), delta}};
    const QJsonObject event{{QStringLiteral("choices"), QJsonArray{choice}}};
    return "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n";
}
// An answer as the service streams it: one event per part, then the end marker. The parts are
// joined by the program, so spaces between them must be in the parts themselves, as in "The cat"
// and " sat."
testing::FakeResponse streamedAnswer(const QStringList& parts)
{
    testing::FakeResponse response;
    for (const QString& part : parts)
        response.chunks.push_back({chatFragment(part), 30ms});
    // The end marker is plain text and not JSON, so it does not go through chatFragment.
    response.chunks.push_back({"data: [DONE]\n\n", 10ms});
    return response;
}
// The keyring of the AI settings: gnome-keyring on a private session bus, which the program
// then uses as its session bus.
class QuickActionsDesktopTest : public KestrovaDesktopTest {
protected:
    static void SetUpTestSuite()
    {
        // The keyring comes up after the base suite and goes down before it. One keyring serves
        // the whole suite.
        KestrovaDesktopTest::SetUpTestSuite();
        s_keyring = new testing::PrivateSecretService();
    }
    static void TearDownTestSuite()
    {
        // The pointer is null before the keyring is destroyed, so no stale address is left in the
        // static member.
        delete std::exchange(s_keyring, nullptr);
        KestrovaDesktopTest::TearDownTestSuite();
    }

    // Prepares the settings that the program finds when a test starts it later; nothing here needs
    // it to run. A test that needs more settings adds them the same way before its own start.
    void SetUp() override
    {
        KestrovaDesktopTest::SetUp();
        // A skip or a fatal failure in the base set-up just returns to this function, so it has to
        // be asked for before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!s_keyring->isRunning())
            GTEST_SKIP() << s_keyring->problem().toStdString();
        // The service must listen before its address is written into the connection below.
        ASSERT_TRUE(provider.listen());
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                                  scheduler);
        // The id stands in the connection and in the default model's reference to it. If the two
        // differed, the default model would point to no connection.
        const QByteArray id = "0F8FAD5B-D9CB-469F-A165-70867728950E";
        defaults.setValue(QStringLiteral("aiConnections"),
                          DefaultsValue::data("[{\"id\":\"" + id + "\",\"name\":\"Local\",\"provider\":\"openAICompatible\","
                                              "\"baseURL\":\"" + provider.url(QStringLiteral("/v1")).toUtf8()
                                              + "\",\"models\":[\"llama\"],\"visionModels\":[]}]"));
        defaults.setValue(QStringLiteral("aiDefaultModel"),
                          DefaultsValue::data("{\"api\":{\"connection\":\"" + id + "\",\"model\":\"llama\"}}"));
        defaults.setValue(QStringLiteral("quickActionsEnabled"), DefaultsValue::boolean(true));
        // Fix Grammar on Ctrl+Alt+G and Rewrite on Ctrl+Alt+R (the Command and Option bits).
        defaults.setValue(HotKeyAction::command(QStringLiteral("command:fix-grammar")).identifier(),
                          DefaultsValue::string(QString::fromUtf8(
                              HotKeyBinding::combo({5, modflags::kCarbonCommand | modflags::kCarbonOption}).toJsonText())));
        defaults.setValue(HotKeyAction::command(QStringLiteral("command:rewrite")).identifier(),
                          DefaultsValue::string(QString::fromUtf8(
                              HotKeyBinding::combo({15, modflags::kCarbonCommand | modflags::kCarbonOption}).toJsonText())));
        // The program is another process and sees just what has reached the file, so the flush is
        // checked and not left to a later moment.
        ASSERT_TRUE(defaults.flush().has_value());
    }

    void startWithKeyring(QProcess& process)
    {
        QProcessEnvironment environment = childEnvironment();
        // insert replaces an address that the child environment may already have, so the program
        // ends up on the keyring's bus.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), s_keyring->busAddress());
        process.setProcessEnvironment(environment);
        // Error output joins standard output, so reading one stream gives both in the order in
        // which they were written.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(KESTROVA_BINARY), {});
        ASSERT_TRUE(process.waitForStarted(5000));
        ASSERT_TRUE(waitForReady(process)) << m_output.toStdString();
    }

    // The fixture window holding `text`, all of it selected, until it has the keyboard.
    bool startTarget(QProcess& target, const QString& marker, const QString& text)
    {
        // The target gets the marker path and the text as arguments; the tests later read the
        // changed text from the marker file. The wait for the keyboard matters because the
        // shortcut works on the selection of the window that has it.
        target.setProcessEnvironment(childEnvironment());
        target.start(QStringLiteral(QUICK_ACTION_TARGET), {marker, text});
        return target.waitForStarted(5000) && testing::waitUntil([&] { return hasKeyboard(target); }, 10s);
    }

    // A file that is not there yet reads as an empty string, so a marker can be polled from the
    // start. An empty result therefore means that nothing was written, whether or not the file
    // exists.
    static QString fileText(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Windows are matched by process id, so those of the target do not count as the program's own.
    std::vector<quintptr> managed(const QProcess& process) const
    {
        std::vector<quintptr> found;
        for (const ApplicationWindow& window : m_windows->clientWindows())
            if (window.pid == process.processId())
                found.push_back(window.id);
        return found;
    }

    // Null outside the span between SetUpTestSuite and TearDownTestSuite, which create and delete
    // it.
    static inline testing::PrivateSecretService* s_keyring = nullptr;
    // The test framework builds a new fixture object for each test, so the queued answers and the
    // recorded requests start empty and the tests can compare exact counts.
    testing::FakeProvider provider;
};
// Select "teh cat sat" in a window of ours and press Fix Grammar's shortcut: the service gets
// the instructions byte for byte and the window gets the corrected text. Rewrite shows the
// panel and Return replaces; a refused request (429) leaves the text as it was.
TEST_F(QuickActionsDesktopTest, FixGrammarAndRewriteReplaceTheSelectionInAnotherWindow)
{
    // The answer is queued before the program can ask. It comes in two pieces, and the window must
    // end up with both joined.
    provider.enqueue(streamedAnswer({QStringLiteral("The cat"), QStringLiteral(" sat.")}));
    QProcess kestrova;
    startWithKeyring(kestrova);

    const QString marker = home.path() + QStringLiteral("/fixed.txt");
    QProcess target;
    ASSERT_TRUE(startTarget(target, marker, QStringLiteral("teh cat sat"))) << "the target window did not come forward";
    // Having the keyboard does not yet say that the selection is in place, so the test waits a
    // moment before the shortcut.
    testing::spinFor(300ms);
    press({kXCtrlL, kXAltL, kXLetters.at('g')});
    // The text lives in another process, so the test watches the marker file instead of the
    // window.
    EXPECT_TRUE(testing::waitUntil([&] { return fileText(marker) == QStringLiteral("The cat sat."); }, 20s))
        << "the selection was not replaced: \"" << fileText(marker).toStdString() << "\"\n" << m_output.toStdString();
    ASSERT_EQ(provider.requests().size(), 1u);
    const QJsonObject body = QJsonDocument::fromJson(provider.requests()[0].body).object();
    const QJsonArray messages = body.value(QStringLiteral("messages")).toArray();
    ASSERT_EQ(messages.size(), 2);
    const QByteArray instructions = messages[0].toObject().value(QStringLiteral("content")).toString().toUtf8();
    // The size counts UTF-8 bytes, not characters. A change to the built-in instructions that
    // alters their length fails here and has to be made in the test as well.
    EXPECT_EQ(instructions.size(), 458);
    EXPECT_TRUE(instructions.endsWith("If nothing is wrong, return the text unchanged."));
    EXPECT_EQ(messages[1].toObject().value(QStringLiteral("content")).toString(), QStringLiteral("Text:\nteh cat sat"));
    EXPECT_TRUE(testing::waitUntil([&] { return !managed(kestrova).empty(); }, 10s)) << "no message HUD";
    saveShot(screenshot(), QStringLiteral("quick-action-fix-grammar-applied"));
    // The first target ends before the next one starts, so the two cannot compete for the
    // keyboard.
    target.terminate();
    target.waitForFinished(3000);

    // Rewrite: the panel maps with the result; Return puts it in place of the selection.
    provider.enqueue(streamedAnswer({QStringLiteral("The dog"), QStringLiteral(" ran.")}));
    const QString rewritten = home.path() + QStringLiteral("/rewritten.txt");
    QProcess second;
    ASSERT_TRUE(startTarget(second, rewritten, QStringLiteral("teh dog ran")));
    testing::spinFor(300ms);
    press({kXCtrlL, kXAltL, kXLetters.at('r')});
    // The service keeps counting through the whole test: Fix Grammar made the first request, and
    // this is the second.
    ASSERT_TRUE(testing::waitUntil([&] { return provider.requests().size() == 2; }, 10s)) << m_output.toStdString();
    QProcess search;
    // Asks for a window of this title once per round. One process object serves all the rounds
    // because each round waits for xdotool to end before the next start. No output means that the
    // panel is not there yet.
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Rewrite$")});
            search.waitForFinished(5000);
            return !search.readAllStandardOutput().trimmed().isEmpty();
        },
        15s))
        << "the result panel did not map\n" << m_output.toStdString();
    // The check below expects that nothing was written, so it has to come after the answer had
    // time to arrive; a still screen marks that moment.
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("quick-action-rewrite-panel"));
    EXPECT_EQ(fileText(rewritten), QString()) << "Rewrite wrote before Return";
    press({kXReturn});
    EXPECT_TRUE(testing::waitUntil([&] { return fileText(rewritten) == QStringLiteral("The dog ran."); }, 20s))
        << "Return did not replace: \"" << fileText(rewritten).toStdString() << "\"\n" << m_output.toStdString();
    second.terminate();
    second.waitForFinished(3000);

    // 429: the text stays; the HUD says why.
    provider.enqueue(testing::FakeResponse::json(429, R"({"error":{"message":"Rate limit reached"}})"));
    const QString refused = home.path() + QStringLiteral("/refused.txt");
    QProcess third;
    ASSERT_TRUE(startTarget(third, refused, QStringLiteral("teh bird flew")));
    testing::spinFor(300ms);
    press({kXCtrlL, kXAltL, kXLetters.at('g')});
    // A refused request writes nothing that could be waited for. The test waits for the request
    // itself and then for a still screen, and just after that does an empty marker mean that the
    // text was left alone.
    ASSERT_TRUE(testing::waitUntil([&] { return provider.requests().size() == 3; }, 10s)) << m_output.toStdString();
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("quick-action-refused"));
    EXPECT_EQ(fileText(refused), QString()) << "a refused request changed the text";
    third.terminate();
    third.waitForFinished(3000);
    stop(kestrova);
}
// Ctrl+V in the launcher with a file on the clipboard opens Quick AI with the file attached; the
// question then goes to the service with it.
TEST_F(QuickActionsDesktopTest, PastingAFileInTheLauncherAttachesItToQuickAI)
{
    // Without xclip the test has no way to put a file on the clipboard, so it is skipped and does
    // not fail.
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        GTEST_SKIP() << "xclip is not installed";
    {
        // The inner scope ends the defaults object before the program starts and opens the same
        // settings itself. The values from SetUp stay as they are, and this adds one to them.
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                                  scheduler);
        defaults.setValue(QStringLiteral("aiEnabled"), DefaultsValue::boolean(true));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    // The program sends two requests, the question and the one that names the chat, so two answers
    // are queued.
    provider.enqueue(streamedAnswer({QStringLiteral("Kumquat.")}));
    provider.enqueue(streamedAnswer({QStringLiteral("Title: The word.")}));
    QProcess kestrova;
    startWithKeyring(kestrova);
    const QString file = home.writeFile(QStringLiteral("notes.txt"), "The secret word is kumquat.\n");
    QProcess owner;
    owner.setProcessEnvironment(childEnvironment());
    // With -quiet xclip stays in the foreground, so it remains a child of the test and keeps the
    // clipboard until it is ended. The type text/uri-list offers the content as files and not as
    // plain text.
    owner.start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                          QStringLiteral("-t"), QStringLiteral("text/uri-list"), QStringLiteral("-i")});
    ASSERT_TRUE(owner.waitForStarted(5000));
    // Entries of a URI list end with CR LF, and the file has to be given as an encoded URL, not as
    // a path.
    owner.write(QUrl::fromLocalFile(file).toEncoded() + "\r\n");
    // xclip reads to the end of its input, so the clipboard has no content before the channel is
    // closed. The wait after it gives xclip time to take the selection.
    owner.closeWriteChannel();
    testing::spinFor(500ms);

    QProcess link;
    // The link travels through a second start of the program, which has to end by itself. It gets
    // the environment of the running one, with the keyring's bus address, so both are on the same
    // session bus.
    link.setProcessEnvironment(kestrova.processEnvironment());
    link.start(QStringLiteral(KESTROVA_BINARY), {QStringLiteral("kestrova://search")});
    ASSERT_TRUE(link.waitForFinished(kSecondStart));
    ASSERT_TRUE(testing::waitUntil([&] { return !windowsOf(kestrova).empty(); }, 10s)) << "the launcher did not appear";
    ASSERT_TRUE(paletteSettles(kestrova));
    // The paste has to show on the screen before the typing starts, or the question could get
    // ahead of the file.
    ASSERT_TRUE(screenAfter([&] { press({kXCtrlL, kXLetters.at('v')}); }));
    saveShot(screenshot(), QStringLiteral("quick-ai-pasted-file"));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("which word")}));
    press({kXReturn});
    // The chat's naming request goes out beside the question, in either order.
    QByteArray body;
    // Each round goes through the recorded requests from the start and keeps the body of one that
    // is not the naming request, so the order of the two does not matter. An empty body means that
    // the question has not arrived.
    ASSERT_TRUE(testing::waitUntil([&] {
        for (const auto& request : provider.requests())
            if (!request.body.contains("Name this conversation"))
                body = request.body;
        return !body.isEmpty();
    }, 15s)) << "nothing was asked\n" << m_output.toStdString();
    EXPECT_TRUE(body.contains("which word")) << body.left(2000).toStdString();
    // The typed question has neither the file's name nor its word, so either of them in the body
    // must come from the attached file.
    EXPECT_TRUE(body.contains("notes.txt") || body.contains("kumquat")) << "the file did not go with the question";
    owner.kill();
    owner.waitForFinished(3000);
    stop(kestrova);
}
// A custom action from "quick-actions.json" runs on its own shortcut with its instructions.
TEST_F(QuickActionsDesktopTest, ACustomActionRunsOnItsShortcut)
{
    // The id ties three things together: the action in the file, its shortcut and the list of
    // bound actions. They must all name the same id.
    const QUuid id = QUuid::fromString(QStringLiteral("A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11"));
    // The date is a plain number in this file, unlike the ISO 8601 text of the sync payload. With
    // "previewsResult" false the answer goes straight into the window, so this test presses no
    // Return.
    home.writeFile(QStringLiteral(".local/share/com.lornquist.kestrova/quick-actions.json"),
                   R"([{"createdAt": 1.5, "id": "A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11", "instructions": "Shout it.",
                        "name": "Shout", "previewsResult": false}])");
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                                  scheduler);
        // Ctrl+Alt+U.
        defaults.setValue(HotKeyAction::quickAction(id).identifier(),
                          DefaultsValue::string(QString::fromUtf8(
                              HotKeyBinding::combo({32, modflags::kCarbonCommand | modflags::kCarbonOption}).toJsonText())));
        // The list holds ids in upper case without braces, the same form as in the actions file.
        defaults.setValue(QStringLiteral("boundQuickActionIDs"),
                          DefaultsValue::stringArray({id.toString(QUuid::WithoutBraces).toUpper()}));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    provider.enqueue(streamedAnswer({QStringLiteral("THE CAT SAT")}));
    QProcess kestrova;
    startWithKeyring(kestrova);
    const QString marker = home.path() + QStringLiteral("/shout.txt");
    QProcess target;
    ASSERT_TRUE(startTarget(target, marker, QStringLiteral("the cat sat")));
    testing::spinFor(300ms);
    press({kXCtrlL, kXAltL, kXLetters.at('u')});
    EXPECT_TRUE(testing::waitUntil([&] { return fileText(marker) == QStringLiteral("THE CAT SAT"); }, 20s))
        << "the custom action did not replace: \"" << fileText(marker).toStdString() << "\"\n" << m_output.toStdString();
    ASSERT_EQ(provider.requests().size(), 1u);
    const QJsonArray messages =
        QJsonDocument::fromJson(provider.requests()[0].body).object().value(QStringLiteral("messages")).toArray();
    ASSERT_EQ(messages.size(), 2);
    // The action's own instructions close the first message after a blank line. What comes before
    // them is left open here.
    EXPECT_TRUE(messages[0].toObject().value(QStringLiteral("content")).toString().endsWith(QStringLiteral("\n\nShout it.")));
    target.terminate();
    target.waitForFinished(3000);
    stop(kestrova);
}
// Summarize shows its Markdown answer rendered in the result panel while it streams; Escape
// leaves the selection as it was.
TEST_F(QuickActionsDesktopTest, SummarizeShowsItsAnswerAsRenderedMarkdown)
{
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                                  scheduler);
        // Ctrl+Alt+S.
        defaults.setValue(HotKeyAction::command(QStringLiteral("command:summarize")).identifier(),
                          DefaultsValue::string(QString::fromUtf8(
                              HotKeyBinding::combo({1, modflags::kCarbonCommand | modflags::kCarbonOption}).toJsonText())));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    // The pieces break inside the first list item and again between the formula and its full stop,
    // so the panel has to render Markdown that is not yet complete. The last piece brings the
    // table.
    provider.enqueue(streamedAnswer({QStringLiteral("## Summary\n\n- The **cat** sat"), QStringLiteral(" on the mat.\n- Its area is $a^2$"),
                                     QStringLiteral(".\n\n| who | where |\n|---|---|\n| cat | mat |")}));
    QProcess kestrova;
    startWithKeyring(kestrova);
    const QString marker = home.path() + QStringLiteral("/summarized.txt");
    QProcess target;
    ASSERT_TRUE(startTarget(target, marker, QStringLiteral("the cat sat on the mat")));
    testing::spinFor(300ms);
    press({kXCtrlL, kXAltL, kXLetters.at('s')});
    ASSERT_TRUE(testing::waitUntil([&] { return provider.requests().size() == 1; }, 10s)) << m_output.toStdString();
    QProcess search;
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            // The anchors around the name make the match exact, so a window whose title merely
            // contains the word is not taken for the panel.
            search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Summarize$")});
            search.waitForFinished(5000);
            return !search.readAllStandardOutput().trimmed().isEmpty();
        },
        15s))
        << "the result panel did not map\n" << m_output.toStdString();
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("quick-action-summarize-markdown"));
    // Escape has to change the screen first, which shows that the key was handled. Without that,
    // the empty marker below could just be a look taken too early.
    ASSERT_TRUE(screenAfter([&] { press({kXEscape}); }));
    EXPECT_EQ(fileText(marker), QString()) << "Escape changed the selection";
    // Escape is meant for the panel alone, so the program must still be running afterwards.
    EXPECT_EQ(kestrova.state(), QProcess::Running) << m_output.toStdString();
    target.terminate();
    target.waitForFinished(3000);
    stop(kestrova);
}
// kestrova://settings/ai: through "Manage…", the providers panel's add menu and the connection
// editor, a connection to the stand-in service lists its models (asked of the service) and is
// saved; the main application has it, and it is still there after a restart.
TEST_F(QuickActionsDesktopTest, AConnectionAddedInSettingsListsTheServicesModelsAndSurvivesARestart)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is needed to use the settings window";
    testing::FakeResponse models = testing::FakeResponse::json(200, R"({"data":[{"id":"llama"},{"id":"qwen"}]})");
    // The answer is bound to the models path and repeats, so the test does not depend on how often
    // the editor asks.
    models.path = QStringLiteral("/v1/models");
    models.repeat = true;
    provider.enqueue(models);
    QProcess kestrova;
    startWithKeyring(kestrova);
    QProcessEnvironment environment = childEnvironment();
    // The link is opened from a separate start of the program, which needs the same bus address
    // that startWithKeyring gave to the first.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), s_keyring->busAddress());
    const std::optional<ApplicationWindow> window =
        openSettingsThroughLink(*m_windows, environment, kestrova.processId(), QStringLiteral("ai"));
    ASSERT_TRUE(window) << "the settings window did not appear\n" << m_output.toStdString();
    ASSERT_TRUE(screenSettles());
    // Windows are matched by the process of the settings window, not by that of kestrova, since
    // the two need not be the same. The list is read anew on each call, so panels that open later
    // are found.
    const auto settingsWindows = [&] {
        std::vector<ApplicationWindow> found;
        for (const ApplicationWindow& w : m_windows->clientWindows())
            if (w.pid == window->pid)
                found.push_back(w);
        return found;
    };

    // The Providers row, then its "Manage…" button.
    ASSERT_TRUE(searchSettingsThenPress(QStringLiteral("Providers"), {"Return", "Tab", "space"}));
    std::optional<ApplicationWindow> panel;
    // The editor is not open yet, so a window of the settings process other than the first one is
    // taken as the panel.
    ASSERT_TRUE(testing::waitUntil([&] {
        for (const ApplicationWindow& w : settingsWindows())
            if (w.id != window->id)
                panel = w;
        return panel.has_value();
    }, 15s)) << "the providers panel did not open\n" << m_output.toStdString();
    ASSERT_TRUE(screenSettles());
    const QImage shot = screenshot();
    saveShot(shot, QStringLiteral("ai-providers-panel"));
    // The panel is painted: its pixels are not one flat fill (a window that never paints stays black).
    const QRect frame = frameOf(panel->id);
    // QImage::copy returns the whole image for a null rectangle, so without this check the colours
    // of the entire screen could be counted and the test would pass for a panel that never
    // painted.
    ASSERT_TRUE(frame.isValid());
    EXPECT_GT(testing::distinctColours(shot.copy(frame)), 8) << "the providers panel did not paint";

    // "+" at the foot of the sidebar, then the last kind of its menu: OpenAI Compatible.
    ASSERT_TRUE(screenAfter([&] {
        // The button is found by its distance from the panel's edges. For a panel at 100, 50 of
        // 800 by 600 pixels, bottom() is 649, one less than 50 + 600, so the click goes to 125,
        // 585. A change in the layout of the sidebar's foot has to be followed here.
        xdotool({QStringLiteral("mousemove"), QString::number(frame.left() + 25), QString::number(frame.bottom() - 64),
                 QStringLiteral("click"), QStringLiteral("1")});
    })) << "the kinds menu did not open";
    // Up in a menu that has just opened goes to its last entry, so the number of kinds above it
    // does not matter.
    ASSERT_TRUE(screenAfter([&] { xdotool({QStringLiteral("key"), QStringLiteral("Up")}); }));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    std::optional<ApplicationWindow> editor;
    // The settings window and the panel stay open behind the editor, so both are left out of the
    // search.
    ASSERT_TRUE(testing::waitUntil([&] {
        for (const ApplicationWindow& w : settingsWindows())
            if (w.id != window->id && w.id != panel->id)
                editor = w;
        return editor.has_value();
    }, 15s)) << "the connection editor did not open\n" << m_output.toStdString();
    ASSERT_TRUE(screenSettles());
    const QRect editorFrame = frameOf(editor->id);
    ASSERT_TRUE(editorFrame.isValid());
    EXPECT_GT(testing::distinctColours(screenshot().copy(editorFrame)), 8) << "the connection editor did not paint";

    // Name, then the service's address; leaving the address asks the service for its models.
    const auto type = [](const QString& text) {
        // The text goes to whichever field has the keyboard. The Tab presses between the calls
        // therefore follow the order of the fields, and a field added to the editor shifts every
        // step after it.
        return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
    };
    ASSERT_TRUE(type(QStringLiteral("Fake")));
    // Past the provider kind to the address.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("ctrl+a")}));
    ASSERT_TRUE(type(provider.url(QStringLiteral("/v1"))));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
    // Searches by path and not by count, because the number of requests is not fixed; startsWith
    // also accepts a query after the path.
    ASSERT_TRUE(testing::waitUntil([&] {
        for (const testing::RecordedRequest& request : provider.requests())
            if (request.path.startsWith(QStringLiteral("/v1/models")))
                return true;
        return false;
    }, 20s)) << "the editor did not ask the service for its models\n" << m_output.toStdString();
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("ai-connection-editor-models"));
    // From the key field (its eye takes no keyboard focus): "Add Header", then the model
    // search; Return there takes the model the text names, and past "Cancel" the space bar
    // presses "Save".
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("Tab")}));
    ASSERT_TRUE(type(QStringLiteral("qwen")));
    // The model has to be taken before Tab moves on, so the test waits for Return to show on the
    // screen.
    ASSERT_TRUE(screenAfter([&] { xdotool({QStringLiteral("key"), QStringLiteral("Return")}); }));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("space")}));

    // Reads the stored setting anew on each call, so it can be polled. It gives an empty object
    // while the setting is missing, is not data or has no entry named "Fake". The name has to be
    // compared because SetUp already put a connection named "Local" into the same setting.
    const auto savedConnection = [&] {
        const auto value = mainDefault(home.paths(), QStringLiteral("aiConnections"));
        const QByteArray* bytes = value ? value->asData() : nullptr;
        if (!bytes)
            return QJsonObject();
        for (const QJsonValue& connection : QJsonDocument::fromJson(*bytes).array())
            if (connection.toObject().value(QStringLiteral("name")).toString() == QStringLiteral("Fake"))
                return connection.toObject();
        return QJsonObject();
    };
    ASSERT_TRUE(testing::waitUntil([&] { return !savedConnection().isEmpty(); }, 20s))
        << "the connection did not reach the main application\n" << m_output.toStdString();
    // The address must be exactly the typed one, which also shows that nothing of the field's
    // earlier content was left in it.
    EXPECT_EQ(savedConnection().value(QStringLiteral("baseURL")).toString(), provider.url(QStringLiteral("/v1")));
    EXPECT_TRUE(savedConnection().value(QStringLiteral("models")).toArray().contains(QStringLiteral("qwen")));
    ASSERT_TRUE(screenSettles());
    saveShot(screenshot(), QStringLiteral("ai-providers-panel-saved"));

    stop(kestrova);
    QProcess again;
    startWithKeyring(again);
    // The file holds the connection from the first run already, so reading it at once would prove
    // little. The wait gives the second run time to load the settings and write them back.
    testing::spinFor(1s);
    EXPECT_FALSE(savedConnection().isEmpty()) << "the connection is gone after a restart";
    // The kind was chosen with Up and Return alone, so this is where the test confirms that the
    // right menu entry was taken.
    EXPECT_EQ(savedConnection().value(QStringLiteral("provider")).toString(), QStringLiteral("openAICompatible"));
    stop(again);
}

} // namespace
} // namespace kv::desktop_test
