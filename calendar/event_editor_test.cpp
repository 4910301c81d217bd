/*
 * Checks the editing session and the minute texts through their public functions. Each session
 * case starts from a fresh EventEditorSession, so it relies on the defaults: empty title, start 0,
 * 30 minutes, focus on the title. The minute texts are given their locale directly, while the
 * start text reads the process-wide default, which has to be set first.
 */
#include "calendar/event_editor.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using Field = EventEditorSession::Field;

TEST(EventEditorSession, FocusGoesRoundInBothDirections)
{
    struct Case {
        std::optional<Field> from;
        bool backward;
        Field to;
    };
    for (const Case& c : {Case{Field::title, false, Field::start}, Case{Field::start, false, Field::duration},
                          Case{Field::duration, false, Field::title}, Case{Field::title, true, Field::duration},
                          Case{Field::duration, true, Field::start}, Case{Field::start, true, Field::title},
                          Case{std::nullopt, false, Field::start}, Case{std::nullopt, true, Field::duration}}) {
        EventEditorSession session;
        session.setFocusedField(c.from);
        session.moveFocus(c.backward);
        // No focus prints as 9, a number no Field has, so a failure there can be told from title
        // (0).
        EXPECT_EQ(session.focusedField(), c.to) << int(c.from.value_or(Field(9))) << c.backward;
    }
}

TEST(EventEditorSession, ObserversHearOnlyRealChangesAndABlankTitleCannotBeSaved)
{
    EventEditorSession session;
    EXPECT_EQ(session.draft(), (EventDraft{QString(), 0, 30}));
    EXPECT_EQ(session.focusedField(), Field::title);
    EXPECT_FALSE(session.canSave());
    int changes = 0;
    const Subscription subscription = session.observe([&] { ++changes; });
    // These three calls pass values already held, 30 being the default duration, so the count must
    // stay 0.
    session.setDraft(session.draft());
    session.setFocusedField(Field::title);
    session.setDurationMinutes(30);
    EXPECT_EQ(changes, 0);
    session.setTitle(QStringLiteral(" \n\t "));
    EXPECT_FALSE(session.canSave());
    session.setTitle(QStringLiteral(" Lunch "));
    EXPECT_TRUE(session.canSave());
    // The blank title counts as a change too: canSave judges a title but does not keep it from
    // being stored.
    EXPECT_EQ(changes, 2);
}

TEST(EventEditorTexts, MinutesInTheLocaleShortUnits)
{
    struct Case {
        const char* locale;
        std::int64_t minutes;
        const char* text;
    };
    // The English texts equal what the fallback would write; the German ones, "45 Min." against
    // its "45 min", can only come from ICU.
    for (const Case& c : {Case{"en_US", 15, "15 min"}, Case{"en_US", 60, "1 hr"}, Case{"en_US", 90, "1 hr, 30 min"},
                          Case{"en_US", 120, "2 hr"}, Case{"de_DE", 45, "45 Min."}, Case{"de_DE", 60, "1 Std."},
                          Case{"de_DE", 90, "1 Std., 30 Min."}})
        EXPECT_EQ(eventMinutesText(c.minutes, QLocale(QString::fromLatin1(c.locale))), QString::fromUtf8(c.text))
            << c.locale << ' ' << c.minutes;
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    EXPECT_EQ(eventStartText(0), QStringLiteral("Now"));
    EXPECT_EQ(eventStartText(30), QStringLiteral("30 min"));
}

} // namespace
} // namespace kv
