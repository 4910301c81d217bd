/*
 * Drives the editor session through its public methods, with no view attached. The creation, pin
 * and save times differ, so a result shows which one was carried over. The focus and insertion
 * tests build a fresh session for each row, so no row depends on the one before, and the insertion
 * test also counts notifications.
 */
#include "quicklinks/quicklink_editor_session.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using Field = QuicklinkEditorSession::Field;
using Selection = QuicklinkEditorSession::Selection;

// The times are in UTC, so the results do not depend on the machine's time zone.
const QDateTime kCreated = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
const QDateTime kPinned = QDateTime::fromSecsSinceEpoch(1'700'000'500, Qt::UTC);
const QDateTime kSaved = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

Quicklink stored(bool pinned)
{
    Quicklink q;
    q.id = QUuid::createUuid();
    q.name = QStringLiteral("Docs");
    q.link = QStringLiteral("https://docs.example");
    // Disabled on purpose: a new quicklink is enabled, so a state lost while editing would show.
    q.isEnabled = false;
    q.createdAt = kCreated;
    if (pinned)
        q.pinnedAt = kPinned;
    return q;
}

TEST(QuicklinkEditorSession, ANewSessionStartsEmptyOnTheLinkAndNeedsBothTexts)
{
    QuicklinkEditorSession session(std::nullopt);
    EXPECT_FALSE(session.id().isNull());
    // Two new sessions must not share an id, or saving both would give two quicklinks the same
    // one.
    EXPECT_NE(session.id(), QuicklinkEditorSession(std::nullopt).id());
    EXPECT_TRUE(session.showsInRootSearch());
    EXPECT_FALSE(session.isPinned());
    EXPECT_EQ(session.focusedField(), Field::link);

    // Blank means whitespace of any sort, in either text. The last row has spaces around real
    // letters and may be saved.
    const struct {
        const char* name;
        const char* link;
        bool canSave;
    } cases[] = {{"", "", false}, {" \n\t", "https://a.example", false}, {"A", " \n ", false}, {" A ", " x ", true}};
    for (const auto& c : cases) {
        session.setName(QString::fromUtf8(c.name));
        session.setLink(QString::fromUtf8(c.link));
        EXPECT_EQ(session.canSave(), c.canSave) << c.name << "|" << c.link;
    }

    // The session still holds the last row's values, " A " and " x ", so the order of the rows
    // matters here.
    const Quicklink made = session.makeQuicklink(kSaved);
    EXPECT_EQ(made.id, session.id());
    EXPECT_EQ(made.name, QStringLiteral(" A ")) << "the store trims, not the session";
    EXPECT_TRUE(made.isEnabled);
    EXPECT_EQ(made.createdAt, kSaved);
    EXPECT_FALSE(made.pinnedAt);
}

TEST(QuicklinkEditorSession, EditingKeepsCreationEnabledStateAndAnEarlierPinTime)
{
    {
        QuicklinkEditorSession session(stored(true));
        EXPECT_TRUE(session.isPinned());
        session.setName(QStringLiteral("Docs 2"));
        const Quicklink made = session.makeQuicklink(kSaved);
        EXPECT_EQ(made.pinnedAt, kPinned) << "an already pinned quicklink keeps its place";
        EXPECT_EQ(made.createdAt, kCreated);
        EXPECT_FALSE(made.isEnabled);
        // Unpinning must win over the pin time that the original still holds.
        session.setIsPinned(false);
        EXPECT_FALSE(session.makeQuicklink(kSaved).pinnedAt);
    }
    QuicklinkEditorSession session(stored(false));
    session.setIsPinned(true);
    // With no earlier pin time to keep, the time of saving is taken.
    EXPECT_EQ(session.makeQuicklink(kSaved).pinnedAt, kSaved);
}

TEST(QuicklinkEditorSession, FocusGoesRoundTheFieldsBothWays)
{
    // The rows cover a plain step and a wrap in both directions. Without focus the session counts
    // from link, so the two nullopt rows end where the two link rows do.
    const struct {
        std::optional<Field> from;
        bool backward;
        Field to;
    } cases[] = {{Field::link, false, Field::name},    {Field::pin, false, Field::link},
                 {Field::link, true, Field::pin},      {Field::rootSearch, true, Field::application},
                 {std::nullopt, false, Field::name},   {std::nullopt, true, Field::pin}};
    for (const auto& c : cases) {
        QuicklinkEditorSession session(std::nullopt);
        session.setFocusedField(c.from);
        session.moveFocus(c.backward);
        // A missing focus is printed as -1 when a row fails.
        EXPECT_EQ(session.focusedField(), c.to) << int(c.from.value_or(Field(-1))) << " backward " << c.backward;
    }
}

TEST(QuicklinkEditorSession, PlaceholdersGoAtTheCursorOverASelectionOrAtTheEnd)
{
    // The link has 21 characters and offset 19 lies just behind the question mark. The placeholder
    // has 11, so the caret lands on 19 + 11 = 30 or, at the end, on 21 + 11 = 32. The range {20,
    // 5} would reach 25, past the text, and is treated like no selection.
    const struct {
        std::optional<Selection> selection;
        const char* link;
        qsizetype cursor;
    } cases[] = {
        {Selection{19, 0}, "https://a.example/?{clipboard}q=", 30},
        {Selection{19, 2}, "https://a.example/?{clipboard}", 30},
        {std::nullopt, "https://a.example/?q={clipboard}", 32},
        {Selection{20, 5}, "https://a.example/?q={clipboard}", 32}, // beyond the text
    };
    int changes = 0;
    for (const auto& c : cases) {
        QuicklinkEditorSession session(std::nullopt);
        session.setLink(QStringLiteral("https://a.example/?q="));
        session.setSelection(c.selection);
        // Focus starts elsewhere so that its return to the link field is a real change.
        session.setFocusedField(Field::icon); // the menu took the focus
        const auto watch = session.observe([&changes] { ++changes; });
        session.insert(QStringLiteral("{clipboard}"));
        EXPECT_EQ(session.link(), QString::fromUtf8(c.link));
        EXPECT_EQ(session.selection(), (Selection{c.cursor, 0}));
        EXPECT_EQ(session.focusedField(), Field::link);
    }
    // Only that observers were told is fixed, not how often one insertion tells them.
    EXPECT_GT(changes, 0);

    // Setting a value it already has tells nobody.
    QuicklinkEditorSession session(std::nullopt);
    // The loop above has raised the counter, so it starts again from zero.
    changes = 0;
    const auto watch = session.observe([&changes] { ++changes; });
    // These three values are the ones a new session starts with: no name, no selection and the
    // focus on the link.
    session.setName(QString());
    session.setSelection(std::nullopt);
    session.setFocusedField(Field::link);
    EXPECT_EQ(changes, 0);
}

} // namespace
} // namespace kv
