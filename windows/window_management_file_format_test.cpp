// The window-management members of settings.json: the commands' shortcut and alias objects, the
// custom sizes and the layouts, rendered in their fixed form and read back from hand edits.
#include "windows/window_management_file_format.h"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace kv {
namespace {

using ID = WindowCommand::ID;
namespace F = WindowManagementFileFormat;

// Reports a literal that does not parse together with its text, then carries on with a default
// value. EXPECT is needed here because an ASSERT cannot leave a function that returns a value.
SettingsFileJSON parsed(const char* text)
{
    auto json = readJSON(QByteArray(text));
    EXPECT_TRUE(json.has_value()) << text;
    return json.value_or(SettingsFileJSON());
}

TEST(WindowManagementFileFormat, ShortcutObjectIsTheCompleteList)
{
    // Four kinds of member in one object: a text, a null, a key in the wrong case and a value of
    // the wrong type.
    const auto decoded = F::decodeCommandShortcuts(parsed(R"({"left-half": "ctrl+opt+left", "restore": null,
                                                               "Left-Half": "x", "right-half": 3})"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->texts.at(ID::leftHalf), QStringLiteral("ctrl+opt+left"));
    // at() throws for an absent key, so this also proves that the entry exists. An entry without
    // text asks for no shortcut, while a missing entry would leave the command as it is.
    EXPECT_EQ(decoded->texts.at(ID::restore), std::nullopt);
    // Not mentioned: asks for no shortcut. A wrong value: left as it is.
    ASSERT_TRUE(decoded->texts.contains(ID::nextSpace));
    EXPECT_EQ(decoded->texts.at(ID::nextSpace), std::nullopt);
    EXPECT_FALSE(decoded->texts.contains(ID::rightHalf));
    // One short of all commands: only right-half is missing, because 3 is neither text nor null.
    // "Left-Half" adds no entry, since keys are matched by exact case.
    EXPECT_EQ(decoded->texts.size(), std::size_t(WindowCommand::kCount - 1));
    // The list comparison is ordered, so problems must come in the order the members are written.
    EXPECT_EQ(decoded->problems, QStringList({QStringLiteral("no command is called “Left-Half”"),
                                              QStringLiteral("“right-half” needs a shortcut in quotes, or null")}));

    const auto aliases = F::decodeCommandAliases(parsed(R"({"center": ["c"]})"));
    ASSERT_TRUE(aliases);
    EXPECT_EQ(aliases->problems, QStringList(QStringLiteral("“center” needs an alias in quotes, or null")));

    // A value that is no object gives nullopt rather than an empty result, which lets a caller
    // tell an unusable value from an object that clears the shortcuts.
    for (const SettingsFileJSON& wrong : {SettingsFileJSON(SettingsFileJSON::Array{}), SettingsFileJSON("left-half"),
                                          SettingsFileJSON::null()}) {
        EXPECT_FALSE(F::decodeCommandShortcuts(wrong));
        EXPECT_FALSE(F::decodeCommandAliases(wrong));
    }
}

TEST(WindowManagementFileFormat, RenderedObjectsReadBackUnchanged)
{
    // One shortcut goes in, but a member for every command must come out, so the file shows the
    // user each name that can be set.
    const SettingsFileJSON shortcuts = F::commandShortcutsValue({{ID::rightHalf, QStringLiteral("ctrl+opt+right")}});
    const auto* members = shortcuts.asObject();
    ASSERT_TRUE(members);
    ASSERT_EQ(members->size(), std::size_t(WindowCommand::kCount));
    EXPECT_EQ(members->front().key, QStringLiteral("left-half"));
    EXPECT_TRUE(members->front().value.isNull());
    EXPECT_EQ(members->back().key, QStringLiteral("next-space"));
    // The nulls written for the other commands must read back as plain "no shortcut", without a
    // problem for any of them.
    const auto decoded = F::decodeCommandShortcuts(shortcuts);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->problems.isEmpty());
    EXPECT_EQ(decoded->texts.at(ID::rightHalf), QStringLiteral("ctrl+opt+right"));

    // Aliases are sparse, unlike shortcuts: two go in and a two-member object comes out, with no
    // nulls for the rest.
    const SettingsFileJSON aliases = F::commandAliasesValue({{ID::restore, QStringLiteral("rw")}, {ID::leftHalf, QStringLiteral("lh")}});
    EXPECT_EQ(aliases, parsed(R"({"left-half": "lh", "restore": "rw"})"));
}


// The identifier is fixed so that expected texts can spell it out, which also means two sizes made
// here would share it. The fields mix both units and a negative offset so that one record covers
// those forms.
CustomWindowSize sizeNamed(const char* name)
{
    CustomWindowSize size;
    size.id = QUuid(QStringLiteral("{6f1c2a9e-0b4d-4c7e-9a51-3d2f8e7b6c10}"));
    size.name = QString::fromUtf8(name);
    size.width = {900, CustomWindowSize::Dimension::Unit::points};
    size.height = {60, CustomWindowSize::Dimension::Unit::percent};
    size.anchor = WindowLayoutAnchor::topRight;
    size.offset = {-20, 40};
    return size;
}

// Two apps on one display, left and right half, with the second in front. The result must equal
// what decodeLayouts() makes of its rendered form, identifiers included.
WindowLayout deskLayout()
{
    WindowLayout layout;
    layout.id = QUuid(QStringLiteral("{0a4f6d1e-2b3c-4d5e-8f90-a1b2c3d4e5f6}"));
    layout.name = QStringLiteral("Desk");
    // An unusable "usesGap" reads as true, so only false shows that the written value is really
    // carried through.
    layout.usesPreferredGap = false;
    WindowLayoutEntry terminal;
    terminal.bundleID = QStringLiteral("org.kde.konsole");
    terminal.display = {QStringLiteral("3f2a-display"), QStringLiteral("DP-1")};
    terminal.widthFraction = 0.5;
    terminal.anchor = WindowLayoutAnchor::left;
    // Copied after the display and width are set, so the browser shares both; only what differs is
    // assigned below.
    WindowLayoutEntry browser = terminal;
    browser.bundleID = QStringLiteral("firefox");
    browser.argument = QStringLiteral("https://example.com");
    browser.anchor = WindowLayoutAnchor::right;
    // Layout offsets keep their fractions, whereas custom size offsets are rounded to whole
    // numbers.
    browser.offset = QPointF(12.5, -3);
    // The vector holds copies, so the identifiers have to be set on layout.entries and not on the
    // two locals.
    layout.entries = {terminal, browser};
    // Entry identifiers come from the layout's and the position: what a read gives them.
    for (std::size_t i = 0; i < layout.entries.size(); ++i)
        layout.entries[i].id = settingsFileDerivedUUID(layout.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(":%1").arg(i));
    // Must follow the loop, which gives the entries their final identifiers; the browser's is
    // derived from the text ending in ":1".
    layout.frontmostEntryID = layout.entries[1].id;
    return layout;
}

TEST(WindowManagementFileFormat, SizesAndLayoutsRenderInTheirFixedFormAndReadBack)
{
    const CustomWindowSize size = sizeNamed("Wide");
    const SettingsFileJSON sizeValue = F::customSizeValue(size, QStringLiteral("ctrl+opt+w"), std::nullopt);
    // A dimension is written as number and unit in one text, and the missing alias still appears,
    // as null.
    EXPECT_EQ(sizeValue.rendered(),
              QStringLiteral(R"({
  "id": "6f1c2a9e-0b4d-4c7e-9a51-3d2f8e7b6c10",
  "name": "Wide",
  "width": "900pt",
  "height": "60%",
  "position": "top-right",
  "offset": {
    "x": -20,
    "y": 40
  },
  "shortcut": "ctrl+opt+w",
  "alias": null
})"));
    const auto sizes = F::decodeCustomSizes(SettingsFileJSON(SettingsFileJSON::Array{sizeValue}));
    ASSERT_TRUE(sizes);
    // The record itself carries no shortcut or alias. Those come back in separate maps keyed by
    // the record's identifier, as the next two checks show.
    EXPECT_EQ(sizes->records, std::vector<CustomWindowSize>{size});
    EXPECT_EQ(sizes->shortcuts.at(size.id), QStringLiteral("ctrl+opt+w"));
    EXPECT_EQ(sizes->aliases.at(size.id), std::nullopt);
    EXPECT_TRUE(sizes->problems.isEmpty());

    const WindowLayout layout = deskLayout();
    const SettingsFileJSON layoutValue = F::layoutValue(layout, std::nullopt, QStringLiteral("dk"));
    // Entry identifiers are not written, which is why reading must derive them again. The layout's
    // frontmost entry appears as a flag on each app, true for the browser only.
    EXPECT_EQ(layoutValue.rendered(),
              QStringLiteral(R"({
  "id": "0a4f6d1e-2b3c-4d5e-8f90-a1b2c3d4e5f6",
  "name": "Desk",
  "icon": null,
  "usesGap": false,
  "shortcut": null,
  "alias": "dk",
  "apps": [
    {
      "app": "org.kde.konsole",
      "open": null,
      "display": {
        "id": "3f2a-display",
        "name": "DP-1"
      },
      "width": 0.5,
      "height": 1,
      "position": "left",
      "offset": {
        "x": 0,
        "y": 0
      },
      "frontmost": false
    },
    {
      "app": "firefox",
      "open": "https://example.com",
      "display": {
        "id": "3f2a-display",
        "name": "DP-1"
      },
      "width": 0.5,
      "height": 1,
      "position": "right",
      "offset": {
        "x": 12.5,
        "y": -3
      },
      "frontmost": true
    }
  ]
})"));
    const auto layouts = F::decodeLayouts(SettingsFileJSON(SettingsFileJSON::Array{layoutValue}));
    ASSERT_TRUE(layouts);
    EXPECT_EQ(layouts->records, std::vector<WindowLayout>{layout});
    EXPECT_EQ(layouts->shortcuts.at(layout.id), std::nullopt); // null: asks for none
    EXPECT_EQ(layouts->aliases.at(layout.id), QStringLiteral("dk"));
    EXPECT_TRUE(layouts->problems.isEmpty());
}

TEST(WindowManagementFileFormat, HandEditedSizesKeepWhatTheyCanAndSayWhatTheyCouldNot)
{
    // Records 1 and 3 are lost, for want of a name and for the unit "px". The other two are kept
    // with their defects repaired or reported.
    const auto decoded = F::decodeCustomSizes(parsed(R"([
        {"width": "50%", "height": "50%"},
        {"name": "Half", "width": " 250 % ", "height": 0.4, "offset": {"x": 5000.6, "y": -2.5}, "position": "Center",
         "id": "nope", "shortcut": 7, "alias": null},
        {"name": "Bad", "width": "12 px", "height": "50%"},
        {"name": "Plain", "width": "0%", "height": "20000pt", "offset": [1, 2]}
    ])"));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->records.size(), 2u);
    const CustomWindowSize& half = decoded->records[0];
    using Unit = CustomWindowSize::Dimension::Unit;
    // Spaces around the number and the unit are accepted, and 250 is lowered to 100 without a
    // problem being reported.
    EXPECT_EQ(half.width, (CustomWindowSize::Dimension{100, Unit::percent}));
    // A bare number means points; 0.4 is too small and ends at the minimum of 1.
    EXPECT_EQ(half.height, (CustomWindowSize::Dimension{1, Unit::points}));
    // 5000.6 is held at the limit of 4000, and -2.5 rounds away from zero to -3.
    EXPECT_EQ(half.offset, (CustomWindowSize::Offset{4000, -3}));
    // Position names are matched by exact case, so this is the fallback and not the word that was
    // written; the problem reported below tells the two apart.
    EXPECT_EQ(half.anchor, WindowLayoutAnchor::center);
    // The seed is the prefix and the lowercased name, "custom-size:half", so reading the same
    // record again gives the same identifier.
    EXPECT_EQ(half.id, settingsFileDerivedUUID(QStringLiteral("custom-size:half")));
    EXPECT_EQ(decoded->aliases.at(half.id), std::nullopt);
    // A shortcut of the wrong type leaves no entry, so the record keeps the one it has; the null
    // alias above did make an entry, which asks for none.
    EXPECT_FALSE(decoded->shortcuts.contains(half.id));
    const CustomWindowSize& plain = decoded->records[1];
    EXPECT_EQ(plain.width, (CustomWindowSize::Dimension{1, Unit::percent}));
    EXPECT_EQ(plain.height, (CustomWindowSize::Dimension{16000, Unit::points}));
    // A record without a name is told by its position counted from 1, the others by name. "Plain"
    // has no "id" either, but only an unusable one is reported, not an absent one.
    EXPECT_EQ(decoded->problems,
              QStringList({QStringLiteral("custom size 1 needs a “name”"),
                           QStringLiteral("custom size “Half”: “id” isn't a UUID, so one was derived from the name"),
                           QStringLiteral("custom size “Half”: no position is called “Center”"),
                           QStringLiteral("custom size “Half”: “shortcut” needs quotes, or null"),
                           QStringLiteral("custom size “Bad” needs a “width” and “height”, as \"60%\" or \"900pt\""),
                           QStringLiteral("custom size “Plain”: “offset” needs numbers for “x” and “y”")}));
    // A single record outside an array is refused as a whole, not treated as a list of one.
    EXPECT_FALSE(F::decodeCustomSizes(parsed(R"({"name": "x"})")));
}

// The problems are the user's to read: they come in the language of the program's catalogue.
TEST(WindowManagementFileFormat, ProblemsAreToldInTheProgramsLanguage)
{
    // Stands in for a loaded catalogue and knows two texts: the sentence pattern and the kind of
    // record that fills its %1.
    class Catalogue final : public QTranslator {
    public:
        // A QTranslator with no file loaded calls itself empty, and installTranslator() returns
        // false for an empty one.
        bool isEmpty() const override { return false; }
        QString translate(const char*, const char* source, const char*, int) const override
        {
            const QString text = QString::fromUtf8(source);
            if (text == QStringLiteral("%1 %2 needs a %3"))
                return QStringLiteral("%1 %2 braucht einen %3");
            if (text == QStringLiteral("custom size"))
                return QStringLiteral("Fenstergröße");
            // A null string means "not translated here", and Qt then uses the source text.
            return {};
        }
    } catalogue;
    QCoreApplication::installTranslator(&catalogue);
    const auto decoded = F::decodeCustomSizes(parsed(R"([{"width": "50%", "height": "50%"}])"));
    // Removed before the assertions, because a failing ASSERT_TRUE leaves the test at once. The
    // problems were already put into words during decoding, so they stay German.
    QCoreApplication::removeTranslator(&catalogue);
    ASSERT_TRUE(decoded);
    // Pattern and kind are looked up separately and then joined: "Fenstergröße" for %1, the
    // position 1 for %2 and the untranslated member name for %3.
    EXPECT_EQ(decoded->problems, QStringList({QStringLiteral("Fenstergröße 1 braucht einen “name”")}));
}

// The counts of skipped records go through the catalogue with their plural forms; without a
// translation they read as the English reference.
TEST(WindowManagementFileFormat, SkippedCountsAreToldInTheProgramsLanguage)
{
    EXPECT_EQ(F::skippedSizesMessage(2), QStringLiteral("2 custom sizes were skipped: a name is empty or used twice"));
    // Without a catalogue no plural form is chosen; only %n is filled in, so a count of 1 keeps
    // the plural wording.
    EXPECT_EQ(F::skippedLayoutsMessage(1), QStringLiteral("1 layouts were skipped: a name is empty or used twice, or it has no apps"));
    EXPECT_EQ(F::skippedRoomsMessage(3), QStringLiteral("3 rooms were skipped: a name is empty or used twice, or it has no windows"));
    class Catalogue final : public QTranslator {
    public:
        bool isEmpty() const override { return false; }
        QString translate(const char* context, const char* source, const char*, int n) const override
        {
            // qstrcmp() returns 0 for equal texts, so a message asked for under another context
            // stays English and fails the comparison below.
            if (qstrcmp(context, "WindowManagementFile") != 0)
                return {};
            const QString text = QString::fromUtf8(source);
            // The plural form is chosen here from n. Qt replaces %n in the returned text
            // afterwards, so 4 gives "4 Räume", while the singular has no %n to replace.
            if (text.startsWith(QStringLiteral("%n rooms were skipped")))
                return n == 1 ? QStringLiteral("Ein Raum wurde übersprungen") : QStringLiteral("%n Räume wurden übersprungen");
            if (text.startsWith(QStringLiteral("%n custom sizes")))
                return QStringLiteral("%n Fenstergrößen übersprungen");
            if (text.startsWith(QStringLiteral("%n layouts")))
                return QStringLiteral("%n Anordnungen übersprungen");
            return {};
        }
    } catalogue;
    QCoreApplication::installTranslator(&catalogue);
    // All messages are built while the catalogue is installed, since the lookup happens during
    // each call.
    const QStringList told{F::skippedRoomsMessage(1), F::skippedRoomsMessage(4), F::skippedSizesMessage(2), F::skippedLayoutsMessage(5)};
    QCoreApplication::removeTranslator(&catalogue);
    EXPECT_EQ(told, QStringList({QStringLiteral("Ein Raum wurde übersprungen"), QStringLiteral("4 Räume wurden übersprungen"),
                                 QStringLiteral("2 Fenstergrößen übersprungen"), QStringLiteral("5 Anordnungen übersprungen")}));
}

TEST(WindowManagementFileFormat, HandEditedLayoutsKeepTheirUsableAppsOnly)
{
    // Of the five apps in "Work", the second has no display and the third no valid application ID;
    // the first, fourth and fifth remain.
    const auto decoded = F::decodeLayouts(parsed(R"([
        {"name": "Work", "icon": 3, "usesGap": "no", "apps": [
            {"app": "org.kde.konsole", "display": {"id": "d1"}, "frontmost": false, "position": "middle"},
            {"app": "firefox"},
            {"app": "../../bin/sh", "display": {"id": "d1"}},
            {"app": "firefox", "display": {"id": "d1", "name": "DP-2"}, "width": "half", "height": 0.25,
             "offset": {"x": 1.5, "y": 2}, "open": 4, "frontmost": true},
            {"app": "gimp", "display": {"id": "d2"}, "frontmost": true}
        ]},
        {"name": "Empty", "apps": "none"}
    ])"));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->records.size(), 2u);
    const WindowLayout& work = decoded->records[0];
    // An icon that is no text counts as none and a "usesGap" that is no boolean as true, both
    // without a problem.
    EXPECT_FALSE(work.iconSymbol);
    EXPECT_TRUE(work.usesPreferredGap);
    ASSERT_EQ(work.entries.size(), 3u);
    // A display needs only its "id"; a missing name is filled with this word.
    EXPECT_EQ(work.entries[0].display.name, QStringLiteral("Display"));
    EXPECT_EQ(work.entries[0].anchor, WindowLayoutAnchor::center);
    // Numbered by the apps accepted before it: the skipped ones do not count.
    EXPECT_EQ(work.entries[1].id,
              settingsFileDerivedUUID(work.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(":1")));
    // "half" is no number, so the width falls back to the full 1.0, again without a problem.
    EXPECT_EQ(work.entries[1].widthFraction, 1.0);
    EXPECT_EQ(work.entries[1].heightFraction, 0.25);
    EXPECT_EQ(work.entries[1].offset, QPointF(1.5, 2));
    EXPECT_FALSE(work.entries[1].argument);
    EXPECT_EQ(work.frontmostEntryID, work.entries[1].id); // the first true wins
    // The decoder keeps a layout without apps, even when "apps" is no array, and reports nothing
    // for it.
    EXPECT_TRUE(decoded->records[1].entries.empty());
    // App numbers in problems count every app in the file from 1, while identifiers count accepted
    // apps from 0: the fourth app written is the one derived with ":1".
    EXPECT_EQ(decoded->problems, QStringList({QStringLiteral("layout “Work”: no position is called “middle”"),
                                              QStringLiteral("layout “Work”: app 2 needs an “app” and a “display.id”"),
                                              QStringLiteral("layout “Work”: app 3: “../../bin/sh” isn't an application ID")}));
}

TEST(WindowManagementFileFormat, SizeNumbersAreRoundedAndHeldInRangeAndUnitlessTextsAreRefused)
{
    using Unit = CustomWindowSize::Dimension::Unit;
    // A to F vary how a dimension is written: bare number, exponent, text without unit, boolean,
    // missing member and extra spaces.
    const auto decoded = F::decodeCustomSizes(parsed(R"([
        {"name": "A", "width": 899.5, "height": "0.4pt"},
        {"name": "B", "width": "150%", "height": "1e9pt", "offset": null, "position": 4},
        {"name": "C", "width": "60", "height": "50%"},
        {"name": "D", "width": true, "height": "50%"},
        {"name": "E", "height": "50%"},
        {"name": "F", "width": " 50 % ", "height": "100%", "id": "5B9E8C3A-1D2F-4E6A-9B7C-0D1E2F3A4B5C"}
    ])"));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->records.size(), 3u);
    // The bare number 899.5 is read as points and rounds up to 900.
    EXPECT_EQ(decoded->records[0].width, (CustomWindowSize::Dimension{900, Unit::points}));
    EXPECT_EQ(decoded->records[0].height, (CustomWindowSize::Dimension{1, Unit::points}));
    EXPECT_EQ(decoded->records[1].width, (CustomWindowSize::Dimension{100, Unit::percent}));
    // Exponents are accepted: 1e9 is a valid number, merely lowered to the limit of 16000.
    EXPECT_EQ(decoded->records[1].height, (CustomWindowSize::Dimension{16000, Unit::points}));
    // A position that is no text falls back to center silently; only an unknown text is reported.
    EXPECT_EQ(decoded->records[1].anchor, WindowLayoutAnchor::center);
    // The written identifier is used whatever its case, and QUuid prints it in lowercase.
    EXPECT_EQ(decoded->records[2].id.toString(QUuid::WithoutBraces), QStringLiteral("5b9e8c3a-1d2f-4e6a-9b7c-0d1e2f3a4b5c"));
    EXPECT_EQ(decoded->records[2].width, (CustomWindowSize::Dimension{50, Unit::percent}));
    // A null offset is a defect, unlike a null shortcut or alias. C, D and E share one message,
    // whether the dimension lacks its unit, has the wrong type or is absent.
    EXPECT_EQ(decoded->problems,
              QStringList({QStringLiteral("custom size “B”: “offset” needs numbers for “x” and “y”"),
                           QStringLiteral("custom size “C” needs a “width” and “height”, as \"60%\" or \"900pt\""),
                           QStringLiteral("custom size “D” needs a “width” and “height”, as \"60%\" or \"900pt\""),
                           QStringLiteral("custom size “E” needs a “width” and “height”, as \"60%\" or \"900pt\"")}));
}

// The file is the same on every computer: a size written "60.5%" reads as such under a locale
// whose numbers use a decimal comma, and the comma form is no number there either.
TEST(WindowManagementFileFormat, SizeTextsReadTheSameUnderEveryLocale)
{
    using Unit = CustomWindowSize::Dimension::Unit;
    // With nullptr setlocale() only asks. The name is copied because a later call may overwrite
    // the storage it points to.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    // Systems spell the locale differently, so the second name is tried only if the first fails. A
    // failed call changes nothing, so skipping here leaves nothing to restore.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE.utf8"))
        GTEST_SKIP() << "no German locale here";
    const auto decoded = F::decodeCustomSizes(parsed(R"([
        {"name": "A", "width": "60.5%", "height": "+1.2e3pt"},
        {"name": "B", "width": "60,5%", "height": "50%"},
        {"name": "C", "width": "0x20pt", "height": "50%"}
    ])"));
    // The locale belongs to the whole process, so it is put back before an assertion can end the
    // test early.
    std::setlocale(LC_NUMERIC, before.c_str());
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->records.size(), 1u);
    // 60.5 rounds up to 61. Had reading stopped at the point, as a comma locale would have it, the
    // result could not be 61.
    EXPECT_EQ(decoded->records[0].width, (CustomWindowSize::Dimension{61, Unit::percent}));
    EXPECT_EQ(decoded->records[0].height, (CustomWindowSize::Dimension{1200, Unit::points}));
    // One problem each for B and C: the decimal comma and the hexadecimal form are both refused.
    EXPECT_EQ(decoded->problems.size(), 2);
}

} // namespace
} // namespace kv
