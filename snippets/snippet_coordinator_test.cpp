// The coordinator between the library and the injector: hot keys without a target say why,
// copies put the expanded text on the clipboard, a typed keyword is delivered once, and a
// template that asks for values says that it cannot be prompted for yet.
#include "snippets/snippet_coordinator.h"

#include "platform/memory/memory_key_synthesizer.h"
#include "platform/memory/memory_keyword_key_source.h"
#include "platform/memory/memory_window_system.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kv {
namespace {

class RecordingPasteboard final : public PasteboardAccess {
public:
    qint64 changeCount() const override { return count; }
    std::optional<PasteboardSnapshot> capture() override { return PasteboardSnapshot{values, count}; }
    bool write(const std::vector<std::pair<QString, QByteArray>>& v) override
    {
        values = v;
        ++count;
        return true;
    }
    bool writeInjectedText(const QString& text) override { return write({{QStringLiteral("text/plain"), text.toUtf8()}}); }
    bool wasFetched() const override { return true; }
    void resetFetched() override {}
    std::vector<std::pair<QString, QByteArray>> values;
    qint64 count = 0;
};

class SnippetCoordinatorTest : public ::testing::Test {
protected:
    SnippetCoordinatorTest()
        : store(SnippetRepository(m_dir.path(), {}), scheduler),
          listener(keySource, clock, scheduler, [this] { return target(); }),
          injector(TextInjector::Services{keys, windows, scheduler, &pasteboard, nullptr, [] { return true; }, [] { return false; }, 1}),
          coordinator(store, listener, injector, services())
    {
        write(QStringLiteral("sig.md"), "---\nname: \"Sig\"\nkeyword: \";sig\"\nshow_confirmation: true\n---\nBest, {cursor}Ann");
        write(QStringLiteral("ask.md"), "---\nname: \"Ask\"\n---\nHi {argument name=Who}");
        store.start();
        EXPECT_TRUE(testing::waitUntil([&] { return store.snippets->size() == 2; }));
    }
    void write(const QString& name, const QByteArray& bytes)
    {
        QFile file(m_dir.path() + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    std::optional<InjectionTarget> target() const
    {
        if (!windows.active)
            return std::nullopt;
        return InjectionTarget::external(*windows.active);
    }
    SnippetCoordinator::Services services()
    {
        SnippetCoordinator::Services s;
        s.showMessage = [this](const QString& message, SnippetCoordinator::Tone) { messages << message; };
        s.currentTarget = [this] { return target(); };
        s.snippetsEnabled = [] { return true; };
        s.pasteboard = &pasteboard;
        s.present = [this](kit::DialogRequest request, std::function<void(int)> answer) {
            dialogs << request.title;
            answer(dialogAnswer);
        };
        return s;
    }
    QString id(const QString& name) const { return QDir::cleanPath(m_dir.path() + u'/' + name); }

    QTemporaryDir m_dir;
    testing::ManualClock clock;
    QtScheduler scheduler;
    MemoryKeywordKeySource keySource;
    MemoryKeySynthesizer keys;
    MemoryWindowSystem windows;
    RecordingPasteboard pasteboard;
    SnippetsStore store;
    SnippetKeywordListener listener;
    TextInjector injector;
    SnippetCoordinator coordinator;
    QStringList messages;
    QStringList dialogs;
    int dialogAnswer = 0;
};

TEST_F(SnippetCoordinatorTest, HotKeysCopiesAndPromptsSayWhatHappened)
{
    coordinator.runHotKey(id(QStringLiteral("sig.md")));
    EXPECT_EQ(messages, QStringList{QStringLiteral("Click into a text field first")});

    coordinator.copy(id(QStringLiteral("sig.md")));
    ASSERT_FALSE(pasteboard.values.empty());
    EXPECT_EQ(pasteboard.values.front().second, QByteArray("Best, Ann"));
    EXPECT_EQ(messages.last(), QStringLiteral("Copied Sig"));

    windows.mapped = {42};
    windows.active = DesktopWindow{42, 7, QStringLiteral("Editor")};
    coordinator.runHotKey(id(QStringLiteral("ask.md")));
    EXPECT_TRUE(messages.last().startsWith(QStringLiteral("This snippet asks for values")));
    EXPECT_TRUE(keys.events.empty());
}

TEST_F(SnippetCoordinatorTest, ATypedKeywordIsDeliveredOnceWithTheCaretAtItsPlace)
{
    windows.mapped = {42};
    windows.active = DesktopWindow{42, 7, QStringLiteral("Editor")};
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

} // namespace
} // namespace kv
