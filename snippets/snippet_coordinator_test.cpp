// The coordinator between the library and the injector: hot keys without a target say why,
// copies put the expanded text on the clipboard, a typed keyword is delivered once, a template
// that asks for values asks in the dialog, and the editor saves through the store.
#include "snippets/snippet_coordinator.h"

#include "snippets/testing/coordinator_fixture.h"

namespace kv {
namespace {

class SnippetCoordinatorTest : public testing::SnippetCoordinatorFixture {
protected:
    SnippetCoordinatorTest()
        : SnippetCoordinatorFixture({{QStringLiteral("sig.md"), "---\nname: \"Sig\"\nkeyword: \";sig\"\nshow_confirmation: true\n---\nBest, {cursor}Ann"},
                                     {QStringLiteral("ask.md"), "---\nname: \"Ask\"\n---\nHi {argument name=Who}{argument name=Tone options=\"calm, loud\"}"}})
    {
    }
};

ClipboardItem clip(ClipboardItem::Kind kind, std::optional<QString> text, double createdAt)
{
    ClipboardItem item;
    item.kind = kind;
    item.text = std::move(text);
    item.createdAt = createdAt;
    return item;
}

// The clipboard placeholder reads text entries only, newest first and at most 20 of them, with
// what is on the clipboard now in front unless the history already starts with it.
TEST(SnippetClipboardHistoryTest, TextEntriesNewestFirstWithTheClipboardInFront)
{
    using K = ClipboardItem::Kind;
    const std::vector<ClipboardItem> mixed{clip(K::text, QStringLiteral("old"), 1), clip(K::image, std::nullopt, 5),
                                           clip(K::text, QStringLiteral("new"), 3), clip(K::file, QStringLiteral("/tmp/a"), 4)};
    std::vector<ClipboardItem> many;
    for (int i = 0; i < 25; ++i)
        many.push_back(clip(K::text, QString::number(i), i));
    many[24].text.reset(); // the newest has no text: skipped, not replaced
    struct Case {
        const char* name;
        std::vector<ClipboardItem> items;
        std::optional<QString> clipboard;
        std::vector<QString> history;
    };
    std::vector<QString> nineteen;
    for (int i = 23; i >= 5; --i)
        nineteen.push_back(QString::number(i));
    const std::vector<Case> cases{
        {"history only", mixed, std::nullopt, {"new", "old"}},
        {"clipboard equals the newest", mixed, QStringLiteral("new"), {"new", "old"}},
        {"clipboard in front", mixed, QStringLiteral("else"), {"else", "new", "old"}},
        {"no history", {}, QStringLiteral("x"), {"x"}},
        {"the 20 newest", many, std::nullopt, nineteen},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SnippetCoordinator::clipboardHistoryForExpansion(c.items, c.clipboard), c.history) << c.name;
}

TEST_F(SnippetCoordinatorTest, TheClipboardPlaceholderReadsTheClipboardOnlyWhenUsed)
{
    write(QStringLiteral("clip.md"), "---\nname: \"Clip\"\n---\n[{clipboard}|{clipboard offset=1}]");
    ASSERT_TRUE(testing::waitUntil([&] { return store.snippets->size() == 3; }));
    clipboardItems = {clip(ClipboardItem::Kind::text, QStringLiteral("copied before"), 1)};
    clipboardText = QStringLiteral("on the clipboard");
    coordinator.copy(id(QStringLiteral("clip.md")));
    ASSERT_TRUE(testing::waitUntil([&] { return !pasteboard.values.empty(); }));
    EXPECT_EQ(pasteboard.text(), QByteArray("[on the clipboard|copied before]"));
    EXPECT_EQ(clipboardReads, 1);

    pasteboard.values.clear();
    coordinator.copy(id(QStringLiteral("sig.md")));
    EXPECT_EQ(pasteboard.text(), QByteArray("Best, Ann"));
    EXPECT_EQ(clipboardReads, 1);
}

// A snippet that comes to more than an expansion holds is neither copied nor typed, cut short:
// the user is told why, and the clipboard and the window are left as they were.
TEST_F(SnippetCoordinatorTest, ASnippetPastTheBoundIsToldNotDelivered)
{
    write(QStringLiteral("big.md"), "---\nname: \"Big\"\nkeyword: \";big\"\n---\n" + QByteArray("{clipboard}").repeated(200));
    ASSERT_TRUE(testing::waitUntil([&] { return store.snippets->size() == 3; }));
    clipboardText = QString(32000, u'c');
    coordinator.copy(id(QStringLiteral("big.md")));
    ASSERT_TRUE(testing::waitUntil([&] { return !messages.isEmpty(); }));
    EXPECT_TRUE(pasteboard.values.empty());
    EXPECT_TRUE(messages.last().startsWith(QStringLiteral("“Big” comes to more than"))) << messages.last().toStdString();

    activateWindow();
    messages.clear();
    coordinator.runHotKey(id(QStringLiteral("big.md")));
    ASSERT_TRUE(testing::waitUntil([&] { return !messages.isEmpty(); }));
    EXPECT_TRUE(messages.last().startsWith(QStringLiteral("“Big” comes to more than"))) << messages.last().toStdString();
    EXPECT_TRUE(keys.events.empty());
    EXPECT_TRUE(pasteboard.values.empty());

    // Typed, the keyword stays as it is (nothing taken back), with the same sentence.
    messages.clear();
    listener.updateKeywords(*store.snippets);
    coordinator.startListening();
    for (const QChar c : QStringLiteral(";big")) {
        KeywordKeyEvent event;
        event.characters = QString(c);
        keySource.emitEvent(event);
    }
    ASSERT_TRUE(testing::waitUntil([&] { return !messages.isEmpty(); }));
    EXPECT_TRUE(messages.last().startsWith(QStringLiteral("“Big” comes to more than"))) << messages.last().toStdString();
    EXPECT_EQ(std::count(keys.events.begin(), keys.events.end(), QStringLiteral("backspace")), 0);
    EXPECT_TRUE(pasteboard.values.empty());
}

// While the prompt is open nothing typed may match a keyword; a typed keyword whose prompt is
// cancelled is dropped and the keyboard goes back to the window it was typed in.
TEST_F(SnippetCoordinatorTest, TheArgumentPromptPausesKeywordsAndACancelGivesTheKeyboardBack)
{
    activateWindow();
    write(QStringLiteral("greet.md"), "---\nname: \"Greet\"\nkeyword: \";gr\"\n---\nHey {argument}");
    ASSERT_TRUE(testing::waitUntil([&] { return store.snippets->size() == 3; }));
    listener.updateKeywords(*store.snippets);
    coordinator.startListening();
    std::optional<bool> promptingWhileShown;
    fillDialog = [&](const kit::DialogRequest&) { promptingWhileShown = listener.isPromptingForArguments(); };
    dialogAnswer = 1;
    for (const QChar c : QStringLiteral(";gr")) {
        KeywordKeyEvent event;
        event.characters = QString(c);
        keySource.emitEvent(event);
    }
    ASSERT_TRUE(testing::waitUntil([&] { return calls.contains(QStringLiteral("activate:42")); }));
    EXPECT_EQ(promptingWhileShown, true);
    EXPECT_FALSE(listener.isPromptingForArguments());
    EXPECT_TRUE(keys.events.empty());
}

// A desktop that names no window but lets keys reach the app in front once the user allowed
// them (GNOME on Wayland): a snippet chosen in the palette waits for the answer and for our own
// window to let the keyboard go; a refusal leaves the text on the clipboard and says so.
class SnippetAppInFrontTest : public testing::SnippetCoordinatorFixture {
protected:
    SnippetAppInFrontTest()
        : SnippetCoordinatorFixture({{QStringLiteral("sig.md"), "---\nname: \"Sig\"\nshow_confirmation: true\n---\nBest, {cursor}Ann"},
                                     {QStringLiteral("memo.md"), "---\nname: \"Memo\"\n---\nDear team,\nthe café opens at nine."}},
                                    [this] {
                                        if (m_heldFor <= 0)
                                            return false;
                                        --m_heldFor;
                                        typedWhileHeld = typedWhileHeld || !keys.events.empty();
                                        return true;
                                    })
    {
    }
    QString typed() const
    {
        QString text;
        for (const QString& event : keys.events)
            if (event.startsWith(QStringLiteral("type:")))
                text += event.mid(5);
        return text;
    }
    // Our window keeps the keyboard for this many looks.
    int m_heldFor = 0;
    bool typedWhileHeld = false;
};

TEST_F(SnippetAppInFrontTest, AChosenSnippetIsTypedOnceAllowedAndLeftOnTheClipboardWhenRefused)
{
    keys.asks = true;
    m_heldFor = 3;
    coordinator.paste(id(QStringLiteral("sig.md")));
    ASSERT_TRUE(testing::waitUntil([&] { return keys.questions.size() == 1; })) << messages.join(u'|').toStdString();
    EXPECT_TRUE(keys.events.empty()) << "keys went out before the user answered";
    std::exchange(keys.questions, {}).front()(std::nullopt);
    ASSERT_TRUE(testing::waitUntil([&] { return messages.contains(QStringLiteral("Inserted Sig")); })) << messages.join(u'|').toStdString();
    EXPECT_FALSE(typedWhileHeld) << "keys went to our own window";
    EXPECT_EQ(m_heldFor, 0);
    EXPECT_EQ(typed(), QStringLiteral("Best, Ann"));
    EXPECT_EQ(std::ranges::count(keys.events, QStringLiteral("left")), 3);
    EXPECT_TRUE(pasteboard.values.empty()) << "short text is typed, not pasted";

    const std::size_t before = keys.events.size();
    coordinator.paste(id(QStringLiteral("sig.md")));
    ASSERT_TRUE(testing::waitUntil([&] { return keys.questions.size() == 1; }));
    std::exchange(keys.questions, {}).front()(QStringLiteral("The user said no."));
    ASSERT_TRUE(testing::waitUntil([&] { return messages.size() == 2; })) << messages.join(u'|').toStdString();
    EXPECT_EQ(messages.last(), QStringLiteral("Copied to clipboard. The user said no."));
    EXPECT_EQ(pasteboard.text(), QByteArray("Best, Ann"));
    EXPECT_EQ(keys.events.size(), before);
}

// No clipboard is borrowed there (the desktop takes it only from the app with the keyboard):
// multi-line text is typed, and text the keymap cannot type is left on the clipboard with why.
TEST_F(SnippetAppInFrontTest, TextThatWouldBePastedIsTypedOrLeftOnTheClipboard)
{
    coordinator.paste(id(QStringLiteral("memo.md")));
    ASSERT_TRUE(testing::waitUntil([&] { return typed() == QStringLiteral("Dear team,\nthe café opens at nine."); }))
        << typed().toStdString() << messages.join(u'|').toStdString();
    EXPECT_TRUE(pasteboard.values.empty()) << "the clipboard was borrowed";
    EXPECT_EQ(std::ranges::count(keys.events, QStringLiteral("paste")), 0);

    keys.events.clear();
    keys.untypeable = QStringLiteral("é");
    coordinator.paste(id(QStringLiteral("memo.md")));
    ASSERT_TRUE(testing::waitUntil([&] { return !messages.isEmpty(); }));
    EXPECT_TRUE(messages.last().startsWith(QStringLiteral("Copied to clipboard. Kestrova can't type some of these characters")))
        << messages.join(u'|').toStdString();
    EXPECT_EQ(pasteboard.text(), QByteArray("Dear team,\nthe café opens at nine."));
    EXPECT_TRUE(keys.events.empty());
}

TEST_F(SnippetCoordinatorTest, HotKeysCopiesAndPromptsSayWhatHappened)
{
    coordinator.runHotKey(id(QStringLiteral("sig.md")));
    EXPECT_EQ(messages, QStringList{QStringLiteral("Click into a text field first")});

    coordinator.copy(id(QStringLiteral("sig.md")));
    ASSERT_FALSE(pasteboard.values.empty());
    EXPECT_EQ(pasteboard.values.front().second, QByteArray("Best, Ann"));
    EXPECT_EQ(messages.last(), QStringLiteral("Copied Sig"));

    activateWindow();
    dialogAnswer = 1; // Cancel: nothing is typed
    coordinator.runHotKey(id(QStringLiteral("ask.md")));
    EXPECT_EQ(dialogs.last(), QStringLiteral("Ask"));
    EXPECT_TRUE(keys.events.empty());

    // The window stays active but something else holds the keyboard: no "Inserted", a reason.
    windows.keyboardFocus = 99;
    coordinator.runHotKey(id(QStringLiteral("sig.md")));
    ASSERT_TRUE(testing::waitUntil([&] { return messages.last().startsWith(QStringLiteral("Couldn't insert the snippet")); }, std::chrono::seconds(10)));
    EXPECT_FALSE(messages.contains(QStringLiteral("Inserted Sig")));
}

// What the dialog hands back: typed text for free arguments, the chosen option (the first
// when untouched) for the others, and nothing at all on Cancel.
TEST_F(SnippetCoordinatorTest, ArgumentsComeFromTheDialog)
{
    struct Case {
        const char* name;
        int answer;
        std::function<void(kit::SnippetArgumentsState&)> fill;
        QByteArray copied;
    };
    const std::vector<Case> cases{
        {"untouched", 0, [](kit::SnippetArgumentsState&) {}, "Hi calm"},
        {"typed and chosen", 0, [](kit::SnippetArgumentsState& s) { s.texts[0] = QStringLiteral("Ann "); s.choices[1] = 1; }, "Hi Ann loud"},
        {"cancelled", 1, [](kit::SnippetArgumentsState& s) { s.texts[0] = QStringLiteral("Bo"); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pasteboard.values.clear();
        dialogAnswer = c.answer;
        std::shared_ptr<kit::SnippetArgumentsState> shown;
        fillDialog = [&](const kit::DialogRequest& request) {
            auto* state = std::get_if<std::shared_ptr<kit::SnippetArgumentsState>>(&request.accessory);
            ASSERT_TRUE(state);
            shown = *state;
            EXPECT_EQ(request.actions.at(0).title, QStringLiteral("Expand"));
            EXPECT_EQ(request.actions.at(1).title, QStringLiteral("Cancel"));
            c.fill(**state);
        };
        coordinator.copy(id(QStringLiteral("ask.md")));
        ASSERT_TRUE(shown);
        ASSERT_EQ(shown->arguments.size(), 2u);
        EXPECT_EQ(shown->arguments[0].name, QStringLiteral("Who"));
        EXPECT_EQ(shown->arguments[1].options, (QStringList{QStringLiteral("calm"), QStringLiteral("loud")}));
        EXPECT_EQ(pasteboard.text(), c.copied);
    }
}

TEST_F(SnippetCoordinatorTest, AKeywordWithArgumentsAsksThenTypesInTheWindow)
{
    activateWindow();
    listener.updateKeywords(*store.snippets);
    coordinator.startListening();
    write(QStringLiteral("greet.md"), "---\nname: \"Greet\"\nkeyword: \";gr\"\n---\nHey {argument}");
    ASSERT_TRUE(testing::waitUntil([&] { return store.snippets->size() == 3; }));
    listener.updateKeywords(*store.snippets);
    fillDialog = [](const kit::DialogRequest& request) {
        (*std::get_if<std::shared_ptr<kit::SnippetArgumentsState>>(&request.accessory))->texts[0] = QStringLiteral("Jo");
    };
    for (const QChar c : QStringLiteral(";gr")) {
        KeywordKeyEvent event;
        event.characters = QString(c);
        keySource.emitEvent(event);
    }
    const auto typed = [&] {
        QString text;
        for (const QString& e : keys.events)
            if (e.startsWith(QStringLiteral("type:")))
                text += e.mid(5);
        return text;
    };
    ASSERT_TRUE(testing::waitUntil([&] { return typed() == QStringLiteral("Hey Jo"); })) << typed().toStdString();
    EXPECT_EQ(dialogs.last(), QStringLiteral("Greet"));
    EXPECT_EQ(std::count(keys.events.begin(), keys.events.end(), QStringLiteral("backspace")), 3);
}

TEST_F(SnippetCoordinatorTest, TheEditorSavesThroughTheStoreAndClosesItself)
{
    coordinator.openEditor(std::nullopt);
    ASSERT_TRUE(coordinator.editor.value());
    EXPECT_EQ(calls.last(), QStringLiteral("editor"));
    auto session = coordinator.editor.value();
    coordinator.saveEditor(); // a blank name: nothing happens
    EXPECT_FALSE(session->isSaving());
    session->setName(QStringLiteral("  Notes "));
    session->setText(QStringLiteral("Dear {argument name=\"Who\"},"));
    session->setKeyword(QStringLiteral("  !no  "));
    coordinator.saveEditor();
    // Saving disables the form until the store answers, and a second request does nothing.
    EXPECT_TRUE(session->isSaving());
    EXPECT_FALSE(session->canSave());
    coordinator.saveEditor();
    coordinator.performSave(session); // as the form on screen does when it sees isSaving
    ASSERT_TRUE(testing::waitUntil([&] { return !session->isSaving(); }));
    EXPECT_EQ(messages.last(), QStringLiteral("Snippet created"));
    EXPECT_EQ(calls.last(), QStringLiteral("leave"));
    EXPECT_FALSE(coordinator.editor.value());
    ASSERT_EQ(store.snippets->size(), 3u);
    const auto created = std::find_if(store.snippets->begin(), store.snippets->end(),
                                      [](const StoredSnippet& r) { return r.snippet.name == QStringLiteral("Notes"); });
    ASSERT_NE(created, store.snippets->end());
    EXPECT_EQ(created->snippet.keyword, QStringLiteral("!no"));
    EXPECT_EQ(created->snippet.text, QStringLiteral("Dear {argument name=\"Who\"},"));

    // An edit of a file changed on disk keeps the editor open with the reason.
    coordinator.openEditor(*store.findSnippet(id(QStringLiteral("sig.md"))));
    session = coordinator.editor.value();
    write(QStringLiteral("sig.md"), "---\nname: \"Sig\"\n---\nchanged elsewhere");
    session->setName(QStringLiteral("Signature"));
    coordinator.saveEditor();
    coordinator.performSave(session);
    ASSERT_TRUE(testing::waitUntil([&] { return !session->isSaving(); }));
    ASSERT_TRUE(session->errorMessage());
    EXPECT_TRUE(session->errorMessage()->startsWith(QStringLiteral("The snippet changed on disk.")));
    EXPECT_EQ(coordinator.editor.value(), session);
    EXPECT_TRUE(session->canSave());

    // Escape drops the edits; switched off, the editor does not open.
    coordinator.closeEditor();
    EXPECT_FALSE(coordinator.editor.value());
    // Closed while the palette shows another screen: the session ends, the palette is left alone.
    coordinator.openEditor(std::nullopt);
    showingEditor = false;
    const auto callsBefore = calls.size();
    coordinator.closeEditor();
    EXPECT_FALSE(coordinator.editor.value());
    EXPECT_EQ(calls.size(), callsBefore);
    enabled = false;
    coordinator.openEditor(std::nullopt);
    EXPECT_FALSE(coordinator.editor.value());
}

TEST_F(SnippetCoordinatorTest, ATypedKeywordIsDeliveredOnceWithTheCaretAtItsPlace)
{
    activateWindow();
    listener.updateKeywords(*store.snippets); // as the core's library handler does
    coordinator.startListening();
    for (const QChar c : QStringLiteral(";sig")) {
        KeywordKeyEvent event;
        event.characters = QString(c);
        keySource.emitEvent(event);
    }
    ASSERT_TRUE(testing::waitUntil([&] { return messages.contains(QStringLiteral("Inserted Sig")); }));
    EXPECT_EQ(keys.events, (std::vector<QString>{"release", "backspace", "backspace", "backspace", "backspace", "type:Best",
                                                 "type:, An", "type:n", "left", "left", "left"}));
}

// Typing straight on after a keyword: the keys wait until the keyword is taken back and the
// text is in, then come in the order they were typed.
TEST_F(SnippetCoordinatorTest, KeysTypedDuringAnExpansionComeAfterItInOrder)
{
    activateWindow();
    listener.updateKeywords(*store.snippets);
    coordinator.startListening();
    keySource.onTyped = [this](const QString& c) { keys.events.push_back(QStringLiteral("user:") + c); };
    keySource.userTypes(QStringLiteral("a ;sig b"));
    EXPECT_TRUE(keySource.isHolding());
    keySource.userTypes(QStringLiteral("c"));
    ASSERT_TRUE(testing::waitUntil([&] { return !keySource.isHolding() && keys.events.back() == QStringLiteral("user:c"); }));
    EXPECT_EQ(keys.events, (std::vector<QString>{"user:a", "user: ", "user:;", "user:s", "user:i", "user:g", "release", "backspace",
                                                 "backspace", "backspace", "backspace", "type:Best", "type:, An", "type:n", "left", "left",
                                                 "left", "user: ", "user:b", "user:c"}));
}

// An expansion that cannot go in whole leaves the keyword as typed, and the held keys still
// arrive: with the window gone before the delivery, and with a key that got past the hold.
TEST_F(SnippetCoordinatorTest, AKeywordThatCannotExpandWholeStaysWithTheHeldKeysAfterIt)
{
    for (const bool leaked : {false, true}) {
        SCOPED_TRACE(leaked ? "a key got past" : "the window went");
        keys.events.clear();
        activateWindow();
        listener.updateKeywords(*store.snippets);
        coordinator.startListening();
        keySource.onTyped = [this](const QString& c) { keys.events.push_back(QStringLiteral("user:") + c); };
        keySource.leaks = leaked;
        keySource.userTypes(QStringLiteral(";sig"));
        if (!leaked)
            windows.mapped.clear();
        keySource.userTypes(QStringLiteral(" x"));
        ASSERT_TRUE(testing::waitUntil([&] { return !keySource.isHolding() && keys.events.back() == QStringLiteral("user:x"); }));
        std::vector<QString> expected{"user:;", "user:s", "user:i", "user:g"};
        expected.insert(expected.end(), {"user: ", "user:x"});
        EXPECT_EQ(keys.events, expected);
        keySource.leaks = false;
    }
}

// Matching folds case, but the keys to take back are those of the keyword as typed: a capital
// dotted I folds to two code points and must not cost the character before the keyword.
TEST_F(SnippetCoordinatorTest, AKeywordWhoseCaseFoldsLongerTakesBackOnlyWhatWasTyped)
{
    write(QStringLiteral("tr.md"), "---\nname: \"Tr\"\nkeyword: \"\xc4\xb0z\"\n---\nTamam");
    ASSERT_TRUE(testing::waitUntil([&] { return store.snippets->size() == 3; }));
    activateWindow();
    listener.updateKeywords(*store.snippets);
    coordinator.startListening();
    for (const QString& c : {QString::fromUtf8("\xc4\xb0"), QStringLiteral("z")}) {
        KeywordKeyEvent event;
        event.characters = c;
        keySource.emitEvent(event);
    }
    ASSERT_TRUE(testing::waitUntil([&] { return !keys.events.empty() && keys.events.back() == QStringLiteral("type:m"); }));
    EXPECT_EQ(keys.events, (std::vector<QString>{"release", "backspace", "backspace", "type:Tama", "type:m"}));
}

TEST_F(SnippetCoordinatorTest, PinDeleteAndImportGoThroughTheStore)
{
    coordinator.togglePin(id(QStringLiteral("ask.md")));
    ASSERT_TRUE(testing::waitUntil([&] { return store.findSnippet(id(QStringLiteral("ask.md")))->snippet.isPinned; }));
    EXPECT_EQ(store.search(QString()).front().snippet.name, QStringLiteral("Ask"));

    dialogAnswer = 1; // Cancel
    coordinator.remove(id(QStringLiteral("ask.md")));
    EXPECT_EQ(dialogs.last(), QStringLiteral("Delete “Ask”?"));
    EXPECT_TRUE(QFile::exists(id(QStringLiteral("ask.md"))));
    dialogAnswer = 0;
    coordinator.remove(id(QStringLiteral("ask.md")));
    ASSERT_TRUE(testing::waitUntil([&] { return !QFile::exists(id(QStringLiteral("ask.md"))); }));

    const Snippet known{QStringLiteral("Sig"), QStringLiteral("Best, {cursor}Ann"), std::nullopt, true, false, false};
    coordinator.importFromLink({known});
    EXPECT_EQ(messages.last(), QStringLiteral("Nothing to Import"));
    const Snippet fresh{QStringLiteral("Sig"), QStringLiteral("other text"), std::nullopt, true, false, false};
    coordinator.importFromLink({fresh, fresh});
    EXPECT_EQ(dialogs.last(), QStringLiteral("Add 2 snippets from a link?"));
    ASSERT_TRUE(testing::waitUntil([&] { return messages.last() == QStringLiteral("Imported 2 snippets."); }));
}

// A link of one snippet is asked about and reported in the singular.
TEST_F(SnippetCoordinatorTest, AnImportOfOneSnippetSaysOneSnippet)
{
    const Snippet one{QStringLiteral("Sign-off"), QStringLiteral("Cheers"), std::nullopt, true, false, false};
    dialogAnswer = 0; // Add
    coordinator.importFromLink({one});
    ASSERT_FALSE(dialogs.isEmpty());
    EXPECT_EQ(dialogs.last(), QStringLiteral("Add 1 snippet from a link?"));
    ASSERT_TRUE(testing::waitUntil([&] { return messages.contains(QStringLiteral("Imported 1 snippet.")); }))
        << messages.join(u'|').toStdString();
}

} // namespace
} // namespace kv
