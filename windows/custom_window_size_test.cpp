// Custom window sizes: reading link arguments and stored JSON, clean-up, the frame on a screen,
// display texts, and the store's load, order, validation and writes.
#include "windows/custom_window_size.h"
#include "windows/custom_window_size_store.h"

#include "platform/memory/memory_user_defaults.h"

#include <QDir>
#include <QJsonDocument>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kv {
namespace {

using Unit = CustomWindowSize::Dimension::Unit;
using Args = std::map<QString, QString>;

// Link arguments are strict where stored values are forgiving: one bad argument makes the whole
// size none, rather than being clamped or replaced by its default.
TEST(CustomWindowSize, LinkArgumentsMakeASizeOrNothing)
{
    const auto plain = CustomWindowSize::fromArguments({{"width", "50%"}, {"height", "100%"}});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->width, (CustomWindowSize::Dimension{50, Unit::percent}));
    EXPECT_EQ(plain->height, (CustomWindowSize::Dimension{100, Unit::percent}));
    EXPECT_EQ(plain->anchor, WindowLayoutAnchor::center);
    EXPECT_EQ(plain->offset, (CustomWindowSize::Offset{0, 0}));
    EXPECT_TRUE(plain->name.isEmpty());

    struct Case {
        Args extra;
        bool valid;
    };
    // Anchors match in any letter case but need their hyphen. An x that is present but empty is
    // refused, although an absent x means 0. The offset limit is inclusive: -4000 passes and 4001
    // does not.
    const Case cases[] = {
        {{{"anchor", "Top-Left"}}, true}, {{{"anchor", "topleft"}}, false}, {{{"anchor", "top left"}}, false},
        {{{"x", ""}}, false},            {{{"x", " 5"}}, false},           {{{"x", "-4000"}}, true},
        {{{"x", "4001"}}, false},        {{{"y", "+12"}}, true},
    };
    for (const Case& c : cases) {
        Args args{{"width", "800"}, {"height", "600"}};
        // Inserting into a map keeps existing keys, so an extra takes effect only because none of
        // them is "width" or "height".
        args.insert(c.extra.begin(), c.extra.end());
        EXPECT_EQ(CustomWindowSize::fromArguments(args).has_value(), c.valid) << c.extra.begin()->second.toStdString();
    }
    EXPECT_EQ(CustomWindowSize::fromArguments({{"width", "800"}, {"height", "600"}, {"anchor", "Top-Left"}})->anchor,
              WindowLayoutAnchor::topLeft);
    // Width and height have no fallback here: the struct's 60% default does not stand in for a
    // missing height.
    EXPECT_FALSE(CustomWindowSize::fromArguments({{"width", "800"}}));
}

TEST(CustomWindowSize, DimensionTexts)
{
    struct Case {
        const char* text;
        std::optional<CustomWindowSize::Dimension> parsed;
    };
    // Both upper limits are inclusive: 16000 and 100% parse, 16001 and 101% do not. Spaces around
    // the text are dropped, but a trailing newline is refused. Leading zeros do not count against
    // the length, while 23 nines exceed 64 bits and must give none instead of a wrapped number.
    const Case cases[] = {
        {"50%", CustomWindowSize::Dimension{50, Unit::percent}}, {" 50% ", CustomWindowSize::Dimension{50, Unit::percent}},
        {"+50%", CustomWindowSize::Dimension{50, Unit::percent}}, {"1280", CustomWindowSize::Dimension{1280, Unit::points}},
        {"16000", CustomWindowSize::Dimension{16000, Unit::points}}, {"100%", CustomWindowSize::Dimension{100, Unit::percent}},
        {"50 %", std::nullopt}, {"0", std::nullopt}, {"101%", std::nullopt}, {"16001", std::nullopt},
        {"12.5%", std::nullopt}, {"%", std::nullopt}, {"", std::nullopt}, {"1\n", std::nullopt},
        {"0000000000000000000050%", CustomWindowSize::Dimension{50, Unit::percent}},
        {"99999999999999999999999", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CustomWindowSize::Dimension::parse(QString::fromUtf8(c.text)), c.parsed) << c.text;

    // Unit switches in the editor.
    EXPECT_EQ((CustomWindowSize::Dimension{960, Unit::points}.converted(Unit::percent, 1920)), (CustomWindowSize::Dimension{50, Unit::percent}));
    EXPECT_EQ((CustomWindowSize::Dimension{33, Unit::percent}.converted(Unit::points, 1000)), (CustomWindowSize::Dimension{330, Unit::points}));
    // With no side to measure against, the number is kept and only the unit changes: 50% becomes
    // 50 points.
    EXPECT_EQ((CustomWindowSize::Dimension{50, Unit::percent}.converted(Unit::points, 0)), (CustomWindowSize::Dimension{50, Unit::points}));
    // 1 of 1920 points is about 0.05%, which would round to 0; the result is held at the smallest
    // valid value, 1.
    EXPECT_EQ((CustomWindowSize::Dimension{1, Unit::points}.converted(Unit::percent, 1920)), (CustomWindowSize::Dimension{1, Unit::percent}));
}

TEST(CustomWindowSize, FramesOnAScreen)
{
    // The area runs from 0 to 1440 across and from 25 to 900 down, so a top of 25 below means the
    // upper edge.
    const QRectF visible(0, 25, 1440, 875);
    CustomWindowSize size;
    size.width = {50, Unit::percent};
    size.height = {50, Unit::percent};
    size.anchor = WindowLayoutAnchor::bottomRight;
    // Half of 875 is 437.5, which puts the top at 900 - 437.5 = 462.5. The edges are rounded, not
    // the size: the top becomes 463, the bottom stays 900, and the height is what lies between,
    // 437.
    EXPECT_EQ(size.frame(visible, 0), QRectF(720, 463, 720, 437));

    size.width = {2000, Unit::points};
    size.anchor = WindowLayoutAnchor::right;
    EXPECT_EQ(size.frame(visible, 0)->left(), 0); // wider than the area: its left edge
    EXPECT_EQ(size.frame(visible, 0)->width(), 1440);

    size.width = {400, Unit::points};
    size.height = {300, Unit::points};
    size.anchor = WindowLayoutAnchor::topLeft;
    // From the corner (0, 25) this offset would lead to (-100, -75), outside the area.
    size.offset = {-100, -100};
    EXPECT_EQ(size.frame(visible, 0), QRectF(0, 25, 400, 300)); // the clamp undoes the offset

    size.width = {100, Unit::percent};
    size.height = {100, Unit::percent};
    size.offset = {};
    // The gap comes off each side: 1440 - 20 = 1420 and 875 - 20 = 855. In the next case the edges
    // are 87.5, 112.5, 1352.5 and 812.5, rounded to 88, 113, 1353 and 813, which leaves 1265 by
    // 700.
    EXPECT_EQ(size.frame(visible, 10), QRectF(10, 35, 1420, 855));
    // The gap is held to a tenth of 875 (87.5), and the edges are rounded halves away from zero.
    EXPECT_EQ(size.frame(visible, 200), QRectF(88, 113, 1265, 700));
    // An area without width gives none, not an empty rectangle.
    EXPECT_FALSE(size.frame(QRectF(0, 0, 0, 100), 0));
}

TEST(CustomWindowSize, SummaryAndSanitizing)
{
    CustomWindowSize size;
    EXPECT_EQ(size.summary(), QStringLiteral("60% × 60% · Center"));
    // One component other than zero is enough for the summary to show both, so the 0 is printed
    // too.
    size.offset = {0, 5};
    size.width = {1280, Unit::points};
    EXPECT_EQ(size.summary(), QStringLiteral("1280 pt × 60% · Center · Offset 0, 5 pt"));

    // Clean-up clamps what parsing would refuse: 0 points rises to 1, 250% falls to 100%, and the
    // offsets stop at 4000 either way. Each dimension keeps its unit.
    size.name = QStringLiteral("  Wide \n");
    size.width = {0, Unit::points};
    size.height = {250, Unit::percent};
    size.offset = {9000, -9000};
    const CustomWindowSize clean = size.sanitized();
    EXPECT_EQ(clean.name, QStringLiteral("Wide"));
    EXPECT_EQ(clean.width, (CustomWindowSize::Dimension{1, Unit::points}));
    EXPECT_EQ(clean.height, (CustomWindowSize::Dimension{100, Unit::percent}));
    EXPECT_EQ(clean.offset, (CustomWindowSize::Offset{4000, -4000}));
}

TEST(CustomWindowSize, JsonRoundTripAndUnreadableObjects)
{
    CustomWindowSize size;
    size.name = QStringLiteral("Wide Center");
    size.offset = {20, -40};
    const QJsonObject json = size.toJson();
    // The identifier is written in upper case without braces; reading accepts lower case as well,
    // as the `lower` object shows.
    EXPECT_EQ(json.value(QLatin1String("id")).toString(), size.id.toString(QUuid::WithoutBraces).toUpper());
    // Equality covers the identifier too, so a reader that made a fresh one would fail here.
    EXPECT_EQ(CustomWindowSize::fromJson(json), size);

    QJsonObject noOffset = json;
    // The offset may be absent as a whole and then reads as zero, but one that is present without
    // its y makes the object unreadable, as checked further down.
    noOffset.remove(QLatin1String("offset"));
    EXPECT_EQ(CustomWindowSize::fromJson(noOffset)->offset, (CustomWindowSize::Offset{0, 0}));
    QJsonObject lower = json;
    lower.insert(QLatin1String("id"), size.id.toString(QUuid::WithoutBraces).toLower());
    EXPECT_EQ(CustomWindowSize::fromJson(lower), size);

    // Starts from a readable object and replaces a single member, so a failure can only come from
    // that member.
    const auto broken = [&](const char* member, QJsonValue value) {
        QJsonObject o = json;
        o.insert(QLatin1String(member), value);
        return !CustomWindowSize::fromJson(o);
    };
    // Stored anchors are matched exactly, unlike those in links, where "Top-Left" is accepted.
    EXPECT_TRUE(broken("anchor", QStringLiteral("Center")));
    EXPECT_TRUE(broken("width", QJsonObject{{"value", 12.5}, {"unit", "percent"}}));
    EXPECT_TRUE(broken("height", QJsonObject{{"value", 12}, {"unit", "pixels"}}));
    EXPECT_TRUE(broken("offset", QJsonObject{{"x", 1}}));
    EXPECT_TRUE(broken("name", 3));
}

// Each call creates a fresh identifier, so two sizes made with the same name are separate records
// and compare unequal. Only the width follows `percent`; the height stays at 60%.
CustomWindowSize named(const char* name, int percent = 60)
{
    CustomWindowSize size;
    size.name = QString::fromUtf8(name);
    size.width = {percent, Unit::percent};
    return size;
}

class CustomWindowSizeStoreTest : public ::testing::Test {
protected:
    // Writes past the store, straight into the defaults. A store sees it only if it is constructed
    // or reloaded afterwards.
    void store(const std::vector<CustomWindowSize>& sizes)
    {
        defaults.setValue(QStringLiteral("customWindowSizes"), DefaultsValue::data(CustomWindowSize::encodeList(sizes)));
    }
    std::vector<QString> names(const CustomWindowSizeStore& s) const
    {
        std::vector<QString> out;
        for (const auto& size : s.sizes())
            out.push_back(size.name);
        return out;
    }
    // Needs a data value under the key, since both results are dereferenced directly.
    QByteArray stored() const { return *defaults.value(QStringLiteral("customWindowSizes"))->asData(); }
    // The "unreadable" folder does not exist at the start; the store has to create it when it
    // first makes a copy.
    QString copyPath() const { return dir.filePath(QStringLiteral("unreadable/customWindowSizes.json")); }

    MemoryUserDefaults defaults;
    QTemporaryDir dir;
};

TEST_F(CustomWindowSizeStoreTest, LoadingSanitizesSortsAndWritesBackOnlyWhatChanged)
{
    // Seven go in and five come out: "half" repeats "Half" apart from letter case and the first
    // one wins, and the blank name is dropped. Sorting ignores letter case as well; by character
    // code "Beta" would come before "alpha".
    store({named("gamma"), named("Beta"), named("alpha"), named("Half"), named("half"), named("   "), named(" padded ")});
    CustomWindowSizeStore s(defaults, copyPath());
    EXPECT_EQ(names(s), (std::vector<QString>{"alpha", "Beta", "gamma", "Half", "padded"}));
    EXPECT_EQ(CustomWindowSize::decodeList(stored())->size(), 5u); // written back at once

    int changes = 0;
    // Attached after construction, so the write-back made while loading is not counted.
    s.onChange = [&](const std::vector<CustomWindowSize>&) { ++changes; };
    const QByteArray before = stored();
    s.setSizes(s.sizes()); // no change: nothing written, no listener
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(stored(), before);

    // A list from outside (a restored backup) is held to the same rules.
    s.setSizes({named("Half"), named("half"), named(" padded "), named("   ")});
    EXPECT_EQ(names(s), (std::vector<QString>{"Half", "padded"}));
    EXPECT_EQ(CustomWindowSize::decodeList(stored())->size(), 2u);
}

TEST_F(CustomWindowSizeStoreTest, ValidationAndUpdates)
{
    store({named("Wide")});
    CustomWindowSizeStore s(defaults, copyPath());
    // A copy, not a reference: its identifier is still needed after the record has been renamed
    // and removed.
    const CustomWindowSize wide = s.sizes().front();
    const struct {
        QString name;
        std::optional<CustomWindowSizeValidationError> error;
    } cases[] = {{QStringLiteral("  Tall  "), std::nullopt},
                 {QStringLiteral("   "), CustomWindowSizeValidationError::emptyName},
                 {QStringLiteral("wide"), CustomWindowSizeValidationError::duplicateName},
                 {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), CustomWindowSizeValidationError::invalidCharacter}};
    for (const auto& c : cases) {
        // The candidate has its own identifier, so "wide" clashes with the stored "Wide" instead
        // of passing as an edit of it.
        CustomWindowSize candidate = named("");
        candidate.name = c.name;
        const auto result = s.validated(candidate);
        // Turns the result round for comparison: success becomes an empty optional, failure its
        // error.
        EXPECT_EQ(result ? std::nullopt : std::optional(result.error()), c.error) << c.name.toStdString();
    }
    EXPECT_EQ(s.validated(named("  Tall  "))->name, QStringLiteral("Tall"));
    EXPECT_EQ(errorDescription(CustomWindowSizeValidationError::duplicateName), QStringLiteral("A custom size with this name already exists."));

    // Copying keeps the identifier, which is why the duplicate check passes over the stored record
    // and the rename succeeds.
    CustomWindowSize renamed = wide;
    renamed.name = QStringLiteral("WIDE"); // its own name in other letter case
    ASSERT_TRUE(s.update(renamed));
    EXPECT_EQ(names(s), std::vector<QString>{"WIDE"});
    EXPECT_TRUE(s.remove(wide.id));
    // Removing reports whether there was something to remove, so a repeat answers false.
    EXPECT_FALSE(s.remove(wide.id));
    EXPECT_TRUE(s.sizes().empty());
}

TEST_F(CustomWindowSizeStoreTest, AnUnreadableSizeCostsOnlyItselfAndTheStoredValueIsKept)
{
    // The second entry has an identifier that is no UUID and lacks the other members.
    QJsonArray list{named("Good").toJson(), QJsonObject{{"id", "nope"}}};
    const QByteArray original = QJsonDocument(list).toJson(QJsonDocument::Compact);
    defaults.setValue(QStringLiteral("customWindowSizes"), DefaultsValue::data(original));
    CustomWindowSizeStore s(defaults, copyPath());
    EXPECT_EQ(names(s), std::vector<QString>{"Good"});
    EXPECT_EQ(s.skippedCount(), 1);
    // The loaded list is shorter than the stored one, yet an unreadable entry alone does not
    // trigger the write-back that repaired names do.
    EXPECT_EQ(stored(), original); // nothing to write yet
    EXPECT_FALSE(QFile::exists(copyPath()));
    // The first write replaces the stored value; what it held is in the copy.
    std::vector<CustomWindowSize> more = s.sizes();
    more.push_back(named("More"));
    s.setSizes(more);
    QFile copy(copyPath());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), original);
    EXPECT_EQ(CustomWindowSize::decodeList(stored())->size(), 2u);

    // Another unreadable record later goes to a copy of its own: the first copy is all that is
    // left of the first one.
    QJsonArray again = QJsonDocument::fromJson(stored()).array();
    again.append(QJsonObject{{"id", "still not"}});
    const QByteArray second = QJsonDocument(again).toJson(QJsonDocument::Compact);
    // Replaces the value behind the store's back; `reload` then makes it read the new unreadable
    // entry before the next write.
    defaults.setValue(QStringLiteral("customWindowSizes"), DefaultsValue::data(second));
    s.reload();
    s.setSizes({named("Only")});
    // The number goes before the extension, and the first file name stays taken.
    QFile secondCopy(dir.filePath(QStringLiteral("unreadable/customWindowSizes-2.json")));
    ASSERT_TRUE(secondCopy.open(QIODevice::ReadOnly));
    EXPECT_EQ(secondCopy.readAll(), second);
    // The earlier read left the position at the end, so without this the second read would return
    // nothing.
    copy.seek(0);
    EXPECT_EQ(copy.readAll(), original);
}

TEST_F(CustomWindowSizeStoreTest, WhenTheUnreadableValueCannotBeKeptTheStoredValueStays)
{
    QJsonArray list{named("Good").toJson(), QJsonObject{{"id", "nope"}}};
    const QByteArray original = QJsonDocument(list).toJson(QJsonDocument::Compact);
    defaults.setValue(QStringLiteral("customWindowSizes"), DefaultsValue::data(original));
    // The copy's folder would be inside a plain file: it cannot be made.
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    // Opening for writing creates the file, which then occupies the name the copy's folder would
    // need.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    CustomWindowSizeStore s(defaults, dir.filePath(QStringLiteral("blocker/customWindowSizes.json")));
    // This list differs from the loaded one, so it would normally be written. Without a copy of
    // the unreadable entry the write is withheld, and the stored bytes stay exactly as they were.
    s.setSizes({named("Good"), named("More")});
    EXPECT_EQ(stored(), original);
}

} // namespace
} // namespace kv
