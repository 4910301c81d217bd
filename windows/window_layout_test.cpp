// Saved window layouts: the JSON form with its defaults and refusals, cleaning, validation in
// order, the summary, and the store's load, order, duplicates and writes.
#include "windows/window_layout.h"
#include "windows/window_layout_store.h"

#include "platform/memory/memory_user_defaults.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kv {
namespace {

// A text that doesn't parse gives an empty object, so a typo in a refusal case would still be
// refused, but for the wrong reason.
QJsonObject json(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

WindowLayoutEntry entry(const char* bundle, const char* display = "D1")
{
    WindowLayoutEntry e;
    e.bundleID = QString::fromLatin1(bundle);
    e.display = {QString::fromLatin1(display), QStringLiteral("Built-in")};
    return e;
}

// There is one entry by default because a layout without entries fails validation; pass {} to get
// an empty one.
WindowLayout layout(const char* name, std::vector<WindowLayoutEntry> entries = {entry("org.gnome.gedit.desktop")})
{
    WindowLayout l;
    l.name = QString::fromUtf8(name);
    l.entries = std::move(entries);
    return l;
}

TEST(WindowLayout, JsonDefaultsAndRefusals)
{
    const auto bare = WindowLayout::fromJson(json(R"({"name":"Work"})"));
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->id.isNull());
    EXPECT_FALSE(bare->iconSymbol);
    EXPECT_TRUE(bare->usesPreferredGap);
    EXPECT_TRUE(bare->entries.empty());
    // Reading is more lenient than validation: a layout without entries can be read, but can't be
    // saved.
    EXPECT_EQ(validatedWindowLayout(*bare, {}).error(), WindowLayoutValidationError::noEntries);

    const auto e = WindowLayoutEntry::fromJson(json(R"({"bundleID":"a.desktop","display":{"uuid":"X"}})"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->widthFraction, 1);
    EXPECT_EQ(e->anchor, WindowLayoutAnchor::center);
    EXPECT_EQ(e->offset, QPointF(0, 0));
    EXPECT_EQ(e->display.name, QStringLiteral("Display"));

    // Each text has one thing wrong: two anchors with the wrong capitals, no display, an offset
    // with one number, and an id that isn't a UUID.
    for (const char* bad : {R"({"bundleID":"a","display":{"uuid":"X"},"anchor":"Center"})",
                            R"({"bundleID":"a","display":{"uuid":"X"},"anchor":"TOP"})",
                            R"({"bundleID":"a"})", R"({"bundleID":"a","display":{"uuid":"X"},"offset":[1]})",
                            R"({"bundleID":"a","display":{"uuid":"X"},"id":"nope"})"})
        EXPECT_FALSE(WindowLayoutEntry::fromJson(json(bad))) << bad;
    // When reading JSON, one bad entry, here without a display, refuses the whole layout;
    // sanitize, by contrast, drops just the entry.
    EXPECT_FALSE(WindowLayout::fromJson(json(R"({"name":"W","entries":[{"bundleID":"a"}]})")));

    WindowLayout full = layout("Work", {entry("a.desktop"), entry("b.desktop", "D2")});
    full.iconSymbol = QStringLiteral("star");
    full.frontmostEntryID = full.entries[1].id;
    full.entries[0].argument = QStringLiteral("https://example.com");
    // The comparison takes in the optional members set above, so a member that toJson left out or
    // fromJson ignored would show here.
    EXPECT_EQ(WindowLayout::fromJson(full.toJson()), full);
}

TEST(WindowLayout, CleaningValidationAndSummary)
{
    WindowLayoutEntry wild = entry("a.desktop");
    wild.widthFraction = 1.7;
    wild.heightFraction = -0.2;
    // The two coordinates are cleaned separately: 25000 is cut to the limit of 10000, while the
    // NaN becomes 0 and doesn't spoil the other.
    wild.offset = QPointF(25000, std::numeric_limits<double>::quiet_NaN());
    wild.argument = QStringLiteral("   ");
    const auto clean = wild.sanitized();
    ASSERT_TRUE(clean);
    EXPECT_EQ(clean->widthFraction, 1);
    EXPECT_EQ(clean->heightFraction, 0);
    EXPECT_EQ(clean->offset, QPointF(10000, 0));
    EXPECT_FALSE(clean->argument);
    wild.widthFraction = std::numeric_limits<double>::infinity();
    EXPECT_EQ(wild.sanitized()->widthFraction, 1);

    // Application IDs come from a hand-editable file and name a desktop file.
    for (const QString& id : {QStringLiteral("../../bin/sh"), QStringLiteral("apps/a.desktop"), QStringLiteral("a..desktop"),
                              QStringLiteral("a") + QChar(0) + QStringLiteral(".desktop")}) {
        // A slash, a double dot or an embedded null character makes the ID unusable even when the
        // rest looks normal, and the entry is dropped, not repaired.
        WindowLayoutEntry e = entry("a.desktop");
        e.bundleID = id;
        EXPECT_FALSE(e.sanitized()) << id.toStdString();
    }
    // Spaces around an ID are a lesser matter: they are trimmed and the entry stays.
    EXPECT_EQ(entry(" org.example.App ").sanitized()->bundleID, QStringLiteral("org.example.App"));

    WindowLayout l = layout("Work", {entry("  ", "D1"), entry("b.desktop")});
    // The frontmost entry is the one with the blank ID, so when it is dropped the mark must go
    // too, or it would refer to nothing.
    l.frontmostEntryID = l.entries[0].id;
    l.sanitize();
    EXPECT_EQ(l.entries.size(), 1u);
    EXPECT_FALSE(l.frontmostEntryID);

    const std::vector<WindowLayout> saved{layout("work")};
    // Names clash after trimming and without regard to case, so "  Work  " collides with "work".
    EXPECT_EQ(validatedWindowLayout(layout("  Work  "), saved).error(), WindowLayoutValidationError::duplicateName);
    // This copy keeps the saved layout's identifier, so it doesn't clash with itself and a change
    // of capitals alone is allowed.
    WindowLayout same = saved.front();
    same.name = QStringLiteral("WORK");
    EXPECT_EQ(validatedWindowLayout(same, saved)->name, QStringLiteral("WORK"));
    // Both the name and the entries are wrong here; the name is reported first.
    EXPECT_EQ(validatedWindowLayout(layout("   ", {}), saved).error(), WindowLayoutValidationError::emptyName);
    EXPECT_EQ(errorDescription(WindowLayoutValidationError::noEntries), QStringLiteral("Add at least one app to the layout."));

    EXPECT_EQ(layout("x", {entry("a")}).summary(), QStringLiteral("1 window"));
    EXPECT_EQ(layout("x", {entry("a"), entry("b"), entry("c")}).summary(), QStringLiteral("3 windows"));
    // Displays are counted once each and mentioned when there is more than one: D1, D2, D1 makes 3
    // windows on 2 displays.
    EXPECT_EQ(layout("x", {entry("a"), entry("b", "D2"), entry("c")}).summary(), QStringLiteral("3 windows · 2 displays"));
    // The column comes first, then the row, both counted from 0 at the top left: column 2, row 1
    // is the middle of the right edge.
    EXPECT_EQ(anchorAt(2, 1), WindowLayoutAnchor::right);
    EXPECT_EQ(anchorAt(0, 2), WindowLayoutAnchor::bottomLeft);
}

class WindowLayoutStoreTest : public ::testing::Test {
protected:
    void store(const std::vector<WindowLayout>& layouts)
    {
        QJsonArray array;
        for (const auto& l : layouts)
            array.append(l.toJson());
        defaults.setValue(QStringLiteral("windowLayouts"), DefaultsValue::data(QJsonDocument(array).toJson(QJsonDocument::Compact)));
    }
    // Call this only after a data value has been stored under the key, since the result is
    // dereferenced unchecked.
    QByteArray stored() const { return *defaults.value(QStringLiteral("windowLayouts"))->asData(); }
    static std::vector<QString> names(const WindowLayoutStore& s)
    {
        std::vector<QString> out;
        for (const auto& l : s.layouts())
            out.push_back(l.name);
        return out;
    }
    MemoryUserDefaults defaults;
    QTemporaryDir dir;
};

TEST_F(WindowLayoutStoreTest, LoadCleansSortsAndAnUnreadableLayoutCostsOnlyItself)
{
    // Of these five, the second "work" goes as a duplicate, "Empty" for having no entries, and the
    // last because its name is a number. Only that last one is unreadable, hence a skipped count
    // of 1.
    QJsonArray array{layout("Work").toJson(), layout("Beta").toJson(), layout("work").toJson(), layout("Empty", {}).toJson(),
                     QJsonObject{{"name", 3}}};
    const QByteArray original = QJsonDocument(array).toJson(QJsonDocument::Compact);
    defaults.setValue(QStringLiteral("windowLayouts"), DefaultsValue::data(original));
    const QString copy = dir.filePath(QStringLiteral("layouts-unreadable.json"));
    WindowLayoutStore s(defaults, copy);
    EXPECT_EQ(names(s), (std::vector<QString>{"Beta", "Work"}));
    EXPECT_EQ(s.skippedCount(), 1);
    // Cleaning changed the list, so it was written back, after the stored value was kept.
    QFile kept(copy);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The copy must match byte for byte, since the cleaned list written back no longer holds the
    // layout that couldn't be read.
    EXPECT_EQ(kept.readAll(), original);
    EXPECT_EQ(QJsonDocument::fromJson(stored()).array().size(), 2);
}

TEST_F(WindowLayoutStoreTest, AddUpdateDuplicateAndNoChangeWritesNothing)
{
    WindowLayoutStore s(defaults, QString());
    int changes = 0;
    s.onChange = [&](const std::vector<WindowLayout>&) { ++changes; };
    ASSERT_TRUE(s.add(layout(" Dev ")));
    EXPECT_EQ(names(s), std::vector<QString>{"Dev"});
    // A refused add leaves the list as it was, so front() below is still "Dev".
    EXPECT_EQ(s.add(layout("dev")).error(), WindowLayoutValidationError::duplicateName);
    WindowLayout dev = s.layouts().front();
    dev.name = QStringLiteral("DEV");
    ASSERT_TRUE(s.update(dev));

    WindowLayout work = layout("Work", {entry("a.desktop"), entry("b.desktop")});
    work.frontmostEntryID = work.entries[1].id;
    ASSERT_TRUE(s.add(work));
    const auto copy = s.duplicate(work.id);
    ASSERT_TRUE(copy && *copy);
    EXPECT_EQ((*copy)->name, QStringLiteral("Work Copy"));
    EXPECT_NE((*copy)->entries[1].id, work.entries[1].id);
    // The mark sits on the second entry in the original and must sit on the second entry of the
    // copy, under its new identifier.
    EXPECT_EQ((*copy)->frontmostEntryID, (*copy)->entries[1].id);
    // The first copy is in the store by now, so "Work Copy" is taken and the number starts at 2.
    EXPECT_EQ((*s.duplicate(work.id))->name, QStringLiteral("Work Copy 2"));

    const int before = changes;
    const QByteArray bytes = stored();
    // Sorting brings the reversed list back to the stored order, so nothing has changed: no
    // callback runs and the stored bytes stay the same. The reload must be just as quiet.
    std::vector<WindowLayout> reversed(s.layouts().rbegin(), s.layouts().rend());
    s.replaceAll(reversed); // the same list in another order
    s.reload();
    EXPECT_EQ(changes, before);
    EXPECT_EQ(stored(), bytes);
    EXPECT_FALSE(s.remove(QUuid::createUuid()));
}

} // namespace
} // namespace kv
