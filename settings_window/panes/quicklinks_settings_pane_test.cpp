// The Quicklinks pane over a real store in the settings window: filtering the library, the
// group dimmed while quicklinks are off, and screenshots in light and dark in the build folder
// ("screenshots/quicklinks-ui").

#include "settings_window/settings_window_fixture.h"

#include "palette/core/palette_state.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "quicklinks/quicklink_coordinator.h"
#include "settings_window/panes/settings_panes.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "settings/link/ui/application_appearance.h"
#include "testing/event_loop.h"
#include "testing/screenshots.h"

#include <QAccessible>
#include <QPushButton>

#include <gtest/gtest.h>

namespace kv {
namespace {

// The fixture takes an appearance as its parameter, but only the TEST_P case reads it: the TEST_F
// cases run once each and must not call GetParam, which has a value only in parameterized runs.
class QuicklinksPane : public ::testing::TestWithParam<kit::Appearance> {
protected:
    QuicklinksPane()
    {
        // The three entries differ on purpose: "nas" occurs in the link of Team Share and in no
        // name, so a filter that looked at names alone would find nothing.
        for (const auto& [name, link] : std::vector<std::pair<const char*, const char*>>{
                 {"Google Search", "https://www.google.com/search?q={argument}"}, {"Team Share", "smb://nas/team"},
                 {"Notes", "~/Notes"}}) {
            Quicklink q;
            q.id = QUuid::createUuid();
            q.name = QString::fromUtf8(name);
            q.link = QString::fromUtf8(link);
            q.createdAt = QDateTime::currentDateTimeUtc();
            // A fatal ASSERT returns from the function it is in, which a constructor does not
            // allow, so a failed write is reported without stopping here.
            EXPECT_TRUE(store.persist(q));
        }
        rig.settings.quicklinksEnabled.set(true);
        // The environment holds bare pointers to the fixture's members. They must be set before a
        // test opens the window, because the pane is built from the environment at that moment.
        rig.environment.quicklinks = &store;
        rig.environment.quicklinkCoordinator = &coordinator;
        rig.registry.add(SettingsTab::quicklinks, [](SettingsPaneContext& context) { return makeQuicklinksSettingsPane(context); });
    }

    // Counts the rows that are not hidden themselves, whether or not the window is on screen. Rows
    // filtered out, or replaced and waiting for deletion, may still be children of the form.
    int rowCount()
    {
        int count = 0;
        for (QWidget* row : rig.form()->findChildren<QWidget*>(QStringLiteral("quicklinkRow")))
            count += !row->isHidden();
        return count;
    }

    // Declared first because the members below are initialized from it: the store takes its paths
    // and the palette its scheduler.
    testing::SettingsWindowRig rig;
    QuicklinkStore store{{rig.home.paths().applicationSupport(), rig.home.path(), {}}};
    PaletteState palette{rig.scheduler};
    // The first callback reads the setting each time it is called, so switching quicklinks off
    // during a test reaches the coordinator without building it again. The other answers are
    // fixed.
    QuicklinkCoordinator coordinator{store,
                                     palette,
                                     {[this] { return rig.settings.quicklinksEnabled.value(); }, [] { return true; },
                                      [] { return false; }, [] { return false; }, [] { return true; }},
                                     {},
                                     {},
                                     [] { return std::vector<QString>{}; }};
};

TEST_P(QuicklinksPane, FiltersTheLibraryAndDimsWhileOff)
{
    // The appearance is set before the window opens, so the pane is built in it from the start.
    kit::KitEnvironment::shared().setAppearance(GetParam());
    SettingsWindow& window = rig.open(SettingsRequest{QStringLiteral("quicklinks"), {}, {}});
    rig.settle();
    ASSERT_TRUE(rig.form());
    EXPECT_EQ(rowCount(), 3);
    auto* filter = rig.form()->findChild<SettingsFilterField*>();
    ASSERT_TRUE(filter);
    filter->field()->setText(QStringLiteral("  nas"));
    rig.settle();
    EXPECT_EQ(rowCount(), 1) << "the link is searched too";
    filter->field()->setText(QStringLiteral("  zzz"));
    rig.settle();
    auto* empty = rig.form()->findChild<QLabel*>(QStringLiteral("quicklinksEmpty"));
    ASSERT_TRUE(empty);
    // The message quotes the text as typed, spaces included, although matching ignores them.
    EXPECT_EQ(empty->text(), QStringLiteral("No quicklink matches “  zzz”."));
    // All three rows have to be back before the alias fields are looked up by name below.
    filter->field()->clear();
    rig.settle();

    // The alias is written for the launcher entry, and only a listed quicklink takes one.
    const auto aliasOf = [&](const QString& name) -> QLineEdit* {
        // Looks the field up again on each call, because a store change may replace the rows and
        // leave an earlier pointer stale. The accessible name tells the rows apart, and null means
        // no visible row has that name.
        for (QLineEdit* field : rig.form()->findChildren<QLineEdit*>(QStringLiteral("quicklinkAlias")))
            if (field->isVisibleTo(rig.form()) && field->accessibleName() == QStringLiteral("Alias for ") + name)
                return field;
        return nullptr;
    };
    QLineEdit* alias = aliasOf(QStringLiteral("Google Search"));
    ASSERT_TRUE(alias);
    EXPECT_TRUE(alias->isEnabled());
    alias->setText(QStringLiteral(" gs "));
    // setText does not emit editingFinished, so the signal is raised by hand to stand for leaving
    // the field. " gs " must then be stored trimmed, as "gs".
    Q_EMIT alias->editingFinished();
    const Quicklink google = *std::find_if(store.list().begin(), store.list().end(),
                                           [](const Quicklink& q) { return q.name == QStringLiteral("Google Search"); });
    // Aliases are kept under the launcher's key for the entry: "quicklink:" and the id in lower
    // case without braces.
    EXPECT_EQ(rig.environment.aliases.alias(QStringLiteral("quicklink:") + google.id.toString(QUuid::WithoutBraces).toLower()),
              QStringLiteral("gs"));
    Quicklink hidden = *std::find_if(store.list().begin(), store.list().end(),
                                     [](const Quicklink& q) { return q.name == QStringLiteral("Notes"); });
    // The flag is changed on a copy and written through the store, so the pane has to learn of it
    // from there. Team Share, left alone, shows that only the hidden entry loses its alias field.
    hidden.showsInRootSearch = false;
    ASSERT_TRUE(store.persist(hidden));
    rig.settle();
    ASSERT_TRUE(aliasOf(QStringLiteral("Notes")));
    EXPECT_FALSE(aliasOf(QStringLiteral("Notes"))->isEnabled());
    EXPECT_TRUE(aliasOf(QStringLiteral("Team Share"))->isEnabled());

    window.resize(900, 760);
    const QString folder = (qEnvironmentVariable("KESTROVA_BINARY_DIR").isEmpty() ? QDir::tempPath()
                                                                                  : qEnvironmentVariable("KESTROVA_BINARY_DIR"))
                           + QStringLiteral("/screenshots/quicklinks-ui");
    // Saving an image does not create folders, so a missing one would make the save below return
    // false.
    QDir().mkpath(folder);
    const QString suffix = GetParam() == kit::Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
    // grab renders the widget itself, and the suffix keeps the two runs from overwriting each
    // other's picture. It comes before the switch is turned off, so the picture shows the pane in
    // use.
    EXPECT_TRUE(window.grab().save(folder + QStringLiteral("/quicklinks-pane-") + suffix + QStringLiteral(".png")));

    rig.settings.quicklinksEnabled.set(false);
    rig.settle();
    // The pointer found at the start is used again here, so the filter field must survive every
    // replacement of the rows.
    EXPECT_FALSE(filter->isEnabled());
}

// A library whose database could not be opened says so in one sentence with its sign drawn
// beside it: assistive technology reads the sentence, not an unnamed picture before it.
TEST_F(QuicklinksPane, TheStorageWarningIsOneSentenceWithItsSignBesideIt)
{
    rig.open(SettingsRequest{QStringLiteral("quicklinks"), {}, {}});
    rig.settle();
    ASSERT_TRUE(rig.form());
    auto* warning = rig.form()->findChild<SettingsStatusLine*>(QStringLiteral("quicklinksStorageWarning"));
    ASSERT_TRUE(warning);
    // The flag is set directly instead of breaking a real database. Going through true first makes
    // the later false a real change that observers are told about.
    store.isAvailable().set(true);
    rig.settle();
    EXPECT_FALSE(warning->isVisibleTo(rig.form()));
    store.isAvailable().set(false);
    rig.settle();
    EXPECT_TRUE(warning->isVisibleTo(rig.form()));
    EXPECT_EQ(warning->symbol(), QStringLiteral("exclamationmark.triangle.fill"));
    const QString sentence = QStringLiteral("Changes can't be saved: the database couldn't be opened. Its file is untouched.");
    EXPECT_EQ(warning->text(), sentence);
    EXPECT_EQ(warning->accessibleName(), sentence);
    // The search starts at the parent, so a picture placed beside the line is caught as well as
    // one inside it.
    for (QLabel* label : warning->parentWidget()->findChildren<QLabel*>())
        EXPECT_TRUE(label->pixmap().isNull()) << "no picture of the sign";
}

// Export is greyed while the library is empty, and says why: a screen reader reads the reason as
// the button's description.
TEST_F(QuicklinksPane, ExportSaysWhyItIsOffWhileThereIsNothingToExport)
{
    rig.open(SettingsRequest{QStringLiteral("quicklinks"), {}, {}});
    rig.settle();
    ASSERT_TRUE(rig.form());
    auto* exportButton = rig.form()->findChild<QPushButton*>(QStringLiteral("quicklinksExport"));
    ASSERT_TRUE(exportButton);
    EXPECT_TRUE(exportButton->isEnabled());
    EXPECT_TRUE(exportButton->toolTip().isEmpty());
    // A copy, because each removal changes the library that the loop would otherwise be walking.
    const std::vector<Quicklink> all = store.list();
    for (const Quicklink& q : all)
        ASSERT_TRUE(store.remove(q.id));
    // Waits instead of checking at once, as the pane may update the button on a later turn of the
    // event loop.
    ASSERT_TRUE(testing::waitUntil([&] { return !exportButton->isEnabled(); }));
    const QString why = QStringLiteral("There are no quicklinks to export yet.");
    EXPECT_EQ(exportButton->toolTip(), why);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(exportButton);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->text(QAccessible::Description), why);
}

// A row's symbols are drawn in the text colour of the moment: after the desktop switches between
// light and dark, the edit pencil is drawn in the new colour of the words.
TEST_F(QuicklinksPane, RowSymbolsFollowASwitchBetweenLightAndDark)
{
    rig.open(SettingsRequest{QStringLiteral("quicklinks"), {}, {}});
    rig.settle();
    ASSERT_TRUE(rig.form());
    // Answers the mean grey of the first visible pencil that has enough ink to measure, or
    // nothing. The buttons are searched for on every call because the palette switch replaces
    // them.
    const auto pencilInk = [&]() -> std::optional<int> {
        for (QToolButton* edit : rig.form()->findChildren<QToolButton*>(QStringLiteral("editQuicklink"))) {
            // The rows they replace are hidden until they go.
            if (!edit->isVisibleTo(rig.form()))
                continue;
            const QImage image = edit->icon().pixmap(14, 14).toImage().convertToFormat(QImage::Format_ARGB32);
            if (const auto grey = testing::meanInkGrey(image, 200))
                return int(*grey);
        }
        return std::nullopt;
    };
    // The bin's red is the system red of the appearance shown.
    const auto binInk = [&]() -> std::optional<QColor> {
        for (QToolButton* bin : rig.form()->findChildren<QToolButton*>(QStringLiteral("deleteQuicklink"))) {
            if (!bin->isVisibleTo(rig.form()))
                continue;
            const QImage image = bin->icon().pixmap(14, 14).toImage().convertToFormat(QImage::Format_ARGB32);
            std::optional<QColor> strongest;
            // Takes the most opaque pixel, since the smoothed edges of the drawing are partly
            // transparent. If even that one has an alpha of 150 or less, the next row's bin is
            // tried.
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (!strongest || qAlpha(image.pixel(x, y)) > strongest->alpha())
                        strongest = QColor::fromRgba(image.pixel(x, y));
            if (strongest && strongest->alpha() > 150)
                return strongest;
        }
        return std::nullopt;
    };
    const auto near = [](const QColor& a, const QColor& b) {
        // Each channel may be off by 4 to allow for rounding: 250 against 254 passes, 250 against
        // 255 does not.
        return std::abs(a.red() - b.red()) <= 4 && std::abs(a.green() - b.green()) <= 4 && std::abs(a.blue() - b.blue()) <= 4;
    };
    const auto red = [](bool dark) { return kit::DesignTokens::systemRed().resolve(dark ? kit::Appearance::dark : kit::Appearance::light); };
    const QPalette start = QApplication::palette();
    // The direction of the switch is taken from the palette in force, so the test changes the
    // appearance whichever one the desktop starts in.
    const bool wasDark = start.color(QPalette::Window).lightness() < 128;
    const auto before = pencilInk();
    ASSERT_TRUE(before);
    const auto binBefore = binInk();
    ASSERT_TRUE(binBefore);
    EXPECT_TRUE(near(*binBefore, red(wasDark))) << binBefore->name().toStdString();
    QApplication::setPalette(ApplicationAppearance::paletteFor(!wasDark, start));
    // Naming an event type delivers only the posted events of that type. The order follows the
    // chain: the application's change, then the widgets' own, then the queued calls that those set
    // off.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::PaletteChange);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); // the new rows show
    const auto after = pencilInk();
    const auto binAfter = binInk();
    ASSERT_TRUE(binAfter);
    EXPECT_TRUE(near(*binAfter, red(!wasDark))) << binAfter->name().toStdString();
    // The palette belongs to the whole process, so it is put back for the tests that follow. Both
    // inks were measured before this.
    QApplication::setPalette(start);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::PaletteChange);
    ASSERT_TRUE(after);
    // Grey values such as 40 and then 215 differ by 175 and pass. A pencil still in its old colour
    // would give about 0.
    EXPECT_GT(std::abs(*after - *before), 100) << *before << " then " << *after;
}

INSTANTIATE_TEST_SUITE_P(Appearances, QuicklinksPane, ::testing::Values(kit::Appearance::light, kit::Appearance::dark));

} // namespace
} // namespace kv
