// The Backup pane over a model whose requests the test answers: what it shows before and
// after a preview, the restore's question, and offscreen pictures in light and dark
// ("screenshots/settings-window").

#include "backup/ui/backup_settings_pane.h"

#include "palette/kit/ui/form_fields.h"
#include "palette/kit/dialog_request.h"
#include "palette/kit/kit_environment.h"
#include "settings/settings_file_repository.h"
#include "settings/link/ui/application_appearance.h"
#include "settings_window/settings_window_fixture.h"
#include "testing/screenshots.h"
#include "testing/event_loop.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QDir>
#include <QMessageBox>
#include <QCheckBox>
#include <QScrollBar>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace kv {
namespace {

// Drives the Backup tab's model and pane through its requests, with no main application behind
// them. FakeMain supplies the model's effects: file panels and the confirmation answer at once,
// while backup and prepare keep their completion so a test can look at the state in between and
// then answer by hand. The first test uses the model alone. The others open the pane in a settings
// window rig, find widgets by object name, click them and check widgets, recorded actions or
// pixels. Tests that change the palette, the environment variables or the animation setting put
// them back at their end, since these belong to the whole process.
struct FakeMain {
    std::vector<QJsonObject> calls;
    std::vector<SettingsAction> performed;
    // Holds the completion of the latest export or restore. A new request overwrites it, so a test
    // answers one before starting the next. Calling it before any request was made throws
    // std::bad_function_call, as the function is still empty.
    std::function<void(std::expected<QString, BackupPaneModel::Failure>)> pendingCall;
    std::function<void(std::expected<BackupPreview, BackupPaneModel::Failure>)> pendingPrepare;
    // Answers both the save and the open panel. An empty optional is what the model gets for a
    // cancelled panel.
    std::optional<QString> nextPath = QStringLiteral("/home/u/Kestrova-2026-12-15.kestrova");
    // Left unset, this counts as a refusal, because the confirmation effect falls back to false.
    std::optional<bool> confirmAnswer;
    int questions = 0;
    int withdrawn = 0;

    // Each effect captures this, so the fake has to stay at one address for as long as a model may
    // call them.
    BackupPaneModel::Effects effects()
    {
        BackupPaneModel::Effects e;
        // The panel answers inside the call, so when startExport returns the request has already
        // reached the backup effect and calls can be checked without an event loop.
        e.chooseSavePath = [this](const QString&, std::function<void(std::optional<QString>)> done) { done(nextPath); };
        e.chooseOpenPath = [this](std::function<void(std::optional<QString>)> done) { done(nextPath); };
        e.backup = [this](QJsonObject call, std::function<void(std::expected<QString, BackupPaneModel::Failure>)> done) {
            calls.push_back(call);
            pendingCall = std::move(done);
        };
        e.prepare = [this](const QString&, std::function<void(std::expected<BackupPreview, BackupPaneModel::Failure>)> done) {
            pendingPrepare = std::move(done);
            // The returned function is how the model withdraws a preparation still under way. Here
            // it only counts, and leaves pendingPrepare as it was.
            return std::function<void()>([this] { ++withdrawn; });
        };
        e.perform = [this](SettingsAction action) { performed.push_back(action); };
        e.confirmExecutable = [this](const QString&, std::function<void(bool)> answer) {
            // Counted before answering, because the answer runs the rest of the restore or its
            // discard within this same call.
            ++questions;
            answer(confirmAnswer.value_or(false));
        };
        return e;
    }
};

// The Backup pane over `main`'s model, shown in the rig's settings window.
void openBackupPane(testing::SettingsWindowRig& rig, FakeMain& main)
{
    // The factory captures main by reference and makes a new model with its own set of effects
    // whenever it runs. All of them record into the one fake, which is where the test reads the
    // results.
    rig.registry.add(SettingsTab::backup, [&main](SettingsPaneContext& context) -> QWidget* {
        return makeBackupSettingsPane(context, std::make_unique<BackupPaneModel>(main.effects()));
    });
    rig.open();
    rig.nav().navigate(SettingsTab::backup);
    rig.settle();
}

// Makes a preview as the main application would return it: 4 snippets, 2 notes and, if asked for,
// custom commands. snippetsAndNotes(1) leads the model to tick three categories,
// snippetsAndNotes() only two.
BackupPreview snippetsAndNotes(std::int64_t commands = 0)
{
    BackupPreview preview;
    // A new identifier per preview lets a test tell which staged backup a discard was meant for.
    preview.id = QUuid::createUuid();
    preview.manifest.appVersion = QStringLiteral("1.0");
    preview.manifest.createdAt = QDateTime::currentDateTimeUtc();
    preview.manifest.counts = {{QStringLiteral("snippets"), 4}, {QStringLiteral("notes"), 2}};
    // With zero commands the key is left out altogether rather than stored as 0, so the manifest
    // names only categories the backup really holds.
    if (commands)
        preview.manifest.counts[QStringLiteral("customCommands")] = commands;
    // The number is kept outside the manifest's counts too, and both places must agree for the
    // preview to be consistent.
    preview.customCommands = commands;
    return preview;
}

// One long sequence on a single model, without a window. Steps build on what earlier ones left:
// the fake's lists are never cleared, so later checks compare with a size taken just before or
// look at the last entry.
TEST(BackupPaneModel, ExportPrepareRestoreAndDiscard)
{
    FakeMain main;
    BackupPaneModel model(main.effects());
    // Emptied explicitly, since the export starts with categories ticked and would otherwise go
    // ahead.
    model.exportSelection.clear();
    model.startExport();
    EXPECT_TRUE(main.calls.empty()) << "nothing ticked, nothing sent";
    model.exportSelection = {BackupCategory::notes};
    model.startExport();
    ASSERT_EQ(main.calls.size(), 1u);
    EXPECT_TRUE(model.exporting());
    // The request nests its arguments by position: {"export": {"_1": ["notes"]}}, with the ticked
    // categories under "_1".
    EXPECT_EQ(main.calls[0].value(QStringLiteral("export")).toObject().value(QStringLiteral("_1")).toArray(), QJsonArray{QStringLiteral("notes")});
    main.pendingCall(QStringLiteral("Saved Notes."));
    EXPECT_FALSE(model.exporting());
    EXPECT_EQ(model.status(), (BackupPaneModel::Status{true, QStringLiteral("Saved Notes.")}));
    // From here the panel reports a cancel, so the export ends before anything is sent and the
    // previous outcome stays in place.
    main.nextPath.reset();
    model.startExport();
    EXPECT_EQ(model.status()->message, QStringLiteral("Saved Notes.")) << "a cancelled panel changes nothing";

    // A file that is not a backup.
    main.nextPath = QStringLiteral("/home/u/notes.txt");
    // Changing the path the panel will give has no effect yet; the subtitle keeps its general
    // wording until a file is chosen.
    EXPECT_EQ(model.backupFileSubtitle(), QStringLiteral("A .kestrova file exported from Kestrova."));
    model.chooseBackupFile();
    // Only the file name is shown, not its folder, and it appears while the preparation is still
    // unanswered.
    EXPECT_EQ(model.backupFileSubtitle(), QStringLiteral("notes.txt"));
    main.pendingPrepare(std::unexpected(BackupPaneModel::Failure(QStringLiteral("This file isn't a Kestrova backup, or it's damaged."))));
    // A refused file stays chosen, with the failure added to its name, so the user sees which file
    // was meant.
    EXPECT_EQ(model.backupFileSubtitle(), QStringLiteral("notes.txt — couldn't be read"));
    // The one outcome line now carries the refusal: the export's outcome gave way when the
    // file was chosen.
    EXPECT_EQ(model.status(), (BackupPaneModel::Status{false, QStringLiteral("This file isn't a Kestrova backup, or it's damaged.")}));

    // A backup with snippets, notes and a custom command: all ticked; declining the question drops it.
    main.nextPath = QStringLiteral("/home/u/b.kestrova");
    model.chooseBackupFile();
    const BackupPreview first = snippetsAndNotes(1);
    main.pendingPrepare(first);
    // The selection is filled from the categories the manifest counts, so everything in the backup
    // starts ticked.
    EXPECT_EQ(model.importSelection, (std::set{BackupCategory::snippets, BackupCategory::notes, BackupCategory::customCommands}));
    EXPECT_EQ(model.categoryCounts().at(BackupCategory::snippets), 4);
    // Custom commands are ticked, so the model asks first. The fake declines, and the staged
    // backup is discarded instead of restored, which clears both the preview and the chosen file.
    model.startRestore();
    EXPECT_EQ(main.questions, 1);
    // One action in total since the model was made also shows that replacing the refused notes.txt
    // sent no discard: there was no staged backup to drop. It is an ASSERT because the next line
    // indexes the list.
    ASSERT_EQ(main.performed.size(), 1u);
    EXPECT_EQ(main.performed[0].kind(), SettingsActionKind::discardBackup);
    EXPECT_FALSE(model.preview());
    EXPECT_FALSE(model.backupFile());

    // Without the custom commands ticked, no question; the summary becomes the status.
    model.chooseBackupFile();
    main.pendingPrepare(snippetsAndNotes(1));
    model.importSelection.erase(BackupCategory::customCommands);
    // One call so far, the export. The declined restore added none, so the restore below must
    // bring the count to 2.
    const std::size_t before = main.calls.size();
    model.startRestore();
    // Still 1, the question from the declined restore. What counts is whether custom commands are
    // ticked, not whether the backup contains them.
    EXPECT_EQ(main.questions, 1);
    ASSERT_EQ(main.calls.size(), before + 1);
    EXPECT_TRUE(model.importingBackup());
    main.pendingCall(QStringLiteral("Imported 4 snippets."));
    EXPECT_EQ(model.status(), (BackupPaneModel::Status{true, QStringLiteral("Imported 4 snippets.")}));
    // A finished restore uses up the preview and the chosen file, and the subtitle returns to its
    // general wording.
    EXPECT_FALSE(model.preview());
    EXPECT_EQ(model.backupFileSubtitle(), QStringLiteral("A .kestrova file exported from Kestrova."));

    // Choosing another file drops the staged one first, by its identifier.
    model.chooseBackupFile();
    const BackupPreview staged = snippetsAndNotes();
    main.pendingPrepare(staged);
    model.chooseBackupFile();
    ASSERT_FALSE(main.performed.empty());
    EXPECT_EQ(main.performed.back().kind(), SettingsActionKind::discardBackup);
    // The kind alone would also match the discard of the first preview, so the identifier is what
    // proves that this staged backup was dropped. It is sent in upper case without braces.
    EXPECT_EQ(main.performed.back().payload().value(QStringLiteral("_0")).toString(), staged.id.toString(QUuid::WithoutBraces).toUpper());

    // Leaving the tab with a preview drops it.
    main.pendingPrepare(snippetsAndNotes());
    const std::size_t discards = main.performed.size();
    model.cancelPreparation();
    EXPECT_EQ(main.performed.size(), discards + 1);
    EXPECT_EQ(main.withdrawn, 0) << "a preparation that answered has nothing to withdraw";

    // Leaving it while the main application still prepares withdraws the request, which is
    // what drops the staging made for it.
    model.chooseBackupFile();
    // This choice is left unanswered on purpose, so cancelPreparation finds a request to withdraw
    // instead of a preview to discard.
    EXPECT_TRUE(model.preparing());
    model.cancelPreparation();
    EXPECT_EQ(main.withdrawn, 1);
}

// Only the main application starts the settings file: without it the switch stays off and
// says why, rather than doing nothing.
TEST(BackupSettingsPane, TheSettingsFileSwitchSaysWhyWithoutKestrova)
{
    testing::SettingsWindowRig rig;
    FakeMain main;
    QStringList told;
    // Collects the message the pane would show. This test sets no performActionWithPayload, unlike
    // the one below that takes over a file.
    rig.environment.showMainAppUnreachable = [&](const QString& text) { told << text; };
    openBackupPane(rig, main);
    auto* fileSwitch = rig.form()->findChild<QAbstractButton*>(QStringLiteral("backupSettingsFile"));
    ASSERT_TRUE(fileSwitch);
    fileSwitch->click();
    rig.settle();
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.front().startsWith(QStringLiteral("Lost the connection to Kestrova.")));
    // The click itself turns a checkable button on, so the pane has to set it back. The stored
    // setting must not have moved either, or the switch would show on at the next opening.
    EXPECT_FALSE(fileSwitch->isChecked());
    EXPECT_FALSE(rig.settings.settingsFileEnabled.value());
}

// Where no file manager selects files and none can be started, "Show in File Manager" says
// where the settings file's folder is rather than doing nothing.
TEST(BackupSettingsPane, ShowingTheSettingsFileWithoutAFileManagerSaysWhereItIs)
{
    // Both are saved because they are process-wide and later tests need the real values.
    const QByteArray path = qgetenv("PATH");
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // An empty search path leaves no program to start, and the bus address leads nowhere, so no
    // file manager can be reached over D-Bus either. They are set before the window is made.
    qputenv("PATH", QByteArray("/nonexistent"));
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray("unix:path=/nonexistent/bus"));
    testing::SettingsWindowRig rig;
    FakeMain main;
    // The reveal button is looked for with the settings file switched on; the check below needs it
    // visible in the form.
    rig.settings.settingsFileEnabled.set(true);
    openBackupPane(rig, main);
    auto* reveal = rig.form()->findChild<QPushButton*>(QStringLiteral("backupRevealSettingsFile"));
    ASSERT_TRUE(reveal);
    ASSERT_TRUE(reveal->isVisibleTo(rig.form()));
    reveal->click();
    QMessageBox* box = nullptr;
    // The message may come only after the attempts to reach a file manager have failed, so the
    // test runs the event loop for up to ten seconds. The box is searched among the top-level
    // widgets by its object name.
    const bool told = testing::waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("folderNotShown") && w->isVisible())
                box = qobject_cast<QMessageBox*>(w);
        return box != nullptr;
    }, std::chrono::seconds(10));
    // Restored before the ASSERT, which would return from the test and leave the changed values to
    // later ones.
    qputenv("PATH", path);
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    ASSERT_TRUE(told) << "the button did nothing";
    // The expected folder comes from the same path function, fed with the rig's own paths, so the
    // check doesn't depend on the machine's home folder.
    const QString folder = QFileInfo(settingsFileURL(rig.environment.paths, QStringLiteral("com.lornquist.kestrova"))).absolutePath();
    EXPECT_TRUE(box->text().contains(QDir::toNativeSeparators(folder))) << box->text().toStdString();
    box->close();
}

// Turning the settings file on over an existing file asks once, in this process's dialog, and
// maps the answer; turning it off or on without a file asks nothing.
TEST(BackupSettingsPane, TheSettingsFileSwitchAsksBeforeItTakesOverAFile)
{
    testing::SettingsWindowRig rig;
    FakeMain main;
    std::vector<kit::DialogRequest> asked;
    int answer = 0;
    // Answers with whatever the variable answer holds at that moment, as it is captured by
    // reference. The request is copied so it can be examined after the click has returned.
    rig.environment.presentDialog = [&](kit::DialogRequest request, std::function<void(int)> done) {
        asked.push_back(request);
        done(answer);
    };
    std::vector<SettingsFileChange> sent;
    // Changes are only recorded, never applied, so the setting stays off and each later click on
    // the switch is again an attempt to turn it on.
    rig.environment.performActionWithPayload = [&](const SettingsAction& action) { sent.push_back(action.settingsFileChange()); };
    openBackupPane(rig, main);
    auto* fileSwitch = rig.form()->findChild<QAbstractButton*>(QStringLiteral("backupSettingsFile"));
    ASSERT_TRUE(fileSwitch);
    using Kind = SettingsFileChange::Kind;
    fileSwitch->click();
    EXPECT_TRUE(asked.empty()) << "no file yet";
    ASSERT_EQ(sent.size(), 1u);
    // With no file there is nothing to import, so the change is a start with its second value
    // false, the same as for Replace.
    EXPECT_EQ(sent.back(), (SettingsFileChange{Kind::start, false}));

    const QString file = settingsFileURL(rig.environment.paths, QStringLiteral("com.lornquist.kestrova"));
    // The folder need not exist yet in the rig's paths, and opening a file for writing doesn't
    // create it.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    QFile existing(file);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("{}");
    existing.close();
    // Answers are the indexes of the dialog's buttons: 0 imports (start, true), 1 replaces (start,
    // false), and 2 cancels, for which no change may be sent at all.
    const struct {
        int answer;
        std::optional<SettingsFileChange> change;
    } answers[] = {{0, SettingsFileChange{Kind::start, true}}, {1, SettingsFileChange{Kind::start, false}}, {2, std::nullopt}};
    for (const auto& a : answers) {
        SCOPED_TRACE(a.answer);
        sent.clear();
        asked.clear();
        answer = a.answer;
        fileSwitch->click();
        ASSERT_EQ(asked.size(), 1u);
        const kit::DialogRequest& question = asked.front();
        EXPECT_EQ(question.title, QStringLiteral("Import the existing settings file?"));
        ASSERT_TRUE(question.message);
        // The path is shown shortened to the home folder, so the message begins with "~/".
        EXPECT_TRUE(question.message->startsWith(QStringLiteral("~/"))) << question.message->toStdString();
        EXPECT_TRUE(question.message->endsWith(
            QStringLiteral(" already exists. Import applies its settings here; Replace overwrites it with the current ones.")));
        EXPECT_EQ(question.symbol, QStringLiteral("square.and.arrow.down"));
        EXPECT_EQ(question.tone, kit::DialogTone::neutral);
        ASSERT_EQ(question.actions.size(), 3u);
        EXPECT_EQ(question.actions[1].title, QStringLiteral("Replace"));
        EXPECT_EQ(question.actions[1].role, kit::DialogAction::Role::destructive);
        EXPECT_EQ(question.actions[2].role, kit::DialogAction::Role::cancel);
        EXPECT_EQ(question.defaultIndex, 0);
        EXPECT_EQ(question.cancelIndex, 2);
        if (a.change) {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent.back(), *a.change);
        } else {
            EXPECT_TRUE(sent.empty());
        }
    }

    // Only now does the setting read as on, so the click means turning off. The file still exists,
    // yet stopping must not ask about it.
    rig.settings.settingsFileEnabled.set(true);
    sent.clear();
    asked.clear();
    fileSwitch->click();
    EXPECT_TRUE(asked.empty());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.back(), (SettingsFileChange{Kind::stop, false}));
}

// Select All / Deselect All under both checklists read as links: the caption size, in the link colour.
TEST(BackupSettingsPane, TheChecklistTogglesAreCaptionLinks)
{
    testing::SettingsWindowRig rig;
    FakeMain main;
    openBackupPane(rig, main);
    for (const char* name : {"backupToggleAll", "raycastToggleAll"}) {
        SCOPED_TRACE(name);
        auto* toggle = rig.form()->findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_TRUE(toggle);
        EXPECT_LT(toggle->font().pointSizeF(), rig.form()->font().pointSizeF());
        EXPECT_EQ(toggle->cursor().shape(), Qt::PointingHandCursor);
        const QColor link = toggle->palette().color(QPalette::Link);
        // The title is drawn into an image and its pixels are compared, since a palette entry
        // alone wouldn't prove which colour the button paints with.
        const QImage shot = toggle->grab().toImage();
        int inked = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // Adds up the differences of the three channels and accepts less than 40. For a
                // link colour of (0, 0, 255), the pixel (10, 10, 240) differs by 35 and counts,
                // while (20, 20, 240) differs by 55 and doesn't. This leaves room for smoothed
                // glyph edges.
                if (std::abs(c.red() - link.red()) + std::abs(c.green() - link.green()) + std::abs(c.blue() - link.blue()) < 40)
                    ++inked;
            }
        EXPECT_GT(inked, 10) << "the title is drawn in the link colour";
    }
}

// The export password is the kit's secret field: masked, 160 wide, named "Passphrase" with its
// prompt, revealed by its eye button.
TEST(BackupSettingsPane, TheExportPasswordIsASecretFieldWithItsEye)
{
    testing::SettingsWindowRig rig;
    FakeMain main;
    openBackupPane(rig, main);
    auto* field = rig.form()->findChild<QLineEdit*>(QStringLiteral("raycastPassphrase"));
    ASSERT_TRUE(field);
    // The line edit sits directly inside the kit's field, so its parent gives access to the eye
    // button.
    auto* secure = qobject_cast<kit::RevealableSecureField*>(field->parentWidget());
    ASSERT_TRUE(secure) << "the kit's revealable field";
    EXPECT_EQ(field->accessibleName(), QStringLiteral("Passphrase"));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Export password"));
    EXPECT_EQ(field->width(), 160);
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    // The hint tells input methods not to keep what is typed in their dictionaries, which masking
    // alone doesn't do.
    EXPECT_TRUE(field->inputMethodHints() & Qt::ImhSensitiveData);
    rig.type(field, QStringLiteral("pw"));
    secure->eyeButton()->click();
    EXPECT_EQ(field->echoMode(), QLineEdit::Normal);
}

// Both checklists must use the same text size, 12/13 of the form's font: a form at 13 points gives
// 12, one at 9.75 gives 9. The size is compared as a floating-point value, so rounding it to whole
// points would fail.
TEST(BackupSettingsPane, BothChecklistsSetTheirWordsInTheCalloutSize)
{
    testing::SettingsWindowRig rig;
    FakeMain main;
    openBackupPane(rig, main);
    const qreal callout = rig.form()->font().pointSizeF() * 12.0 / 13.0;
    for (const char* name : {"backupCategory-notes", "raycastOption-1", "raycastOption-1024"}) {
        SCOPED_TRACE(name);
        auto* box = rig.form()->findChild<QCheckBox*>(QString::fromLatin1(name));
        ASSERT_TRUE(box);
        QLabel* words = box->parentWidget()->findChild<QLabel*>();
        ASSERT_TRUE(words);
        // findChild returns the first label it meets in the cell. Matching the accessible name
        // makes sure it is the words that get measured and not some other label.
        EXPECT_EQ(words->text(), box->accessibleName());
        EXPECT_DOUBLE_EQ(words->font().pointSizeF(), callout);
    }
}

// Each category's box is read by its words, with the count a backup holds, and a press on its
// words or tile toggles it, as a checkbox's own label would.
TEST(BackupSettingsPane, ACategoryIsNamedByItsWordsWhichAlsoToggleIt)
{
    testing::SettingsWindowRig rig;
    FakeMain main;
    openBackupPane(rig, main);
    SettingsForm* form = rig.form();
    auto* exportNotes = form->findChild<QCheckBox*>(QStringLiteral("backupCategory-notes"));
    ASSERT_TRUE(exportNotes);
    EXPECT_EQ(exportNotes->accessibleName(), QStringLiteral("Notes"));
    ASSERT_TRUE(exportNotes->isChecked());
    QWidget* cell = exportNotes->parentWidget();
    QLabel* words = nullptr;
    // A cell can hold more than one label, so the one with the words is picked by its text.
    for (QLabel* label : cell->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Notes"))
            words = label;
    ASSERT_TRUE(words);
    // Scrolled into view first, and the events processed, so the clicks land on a label that is
    // laid out and visible.
    form->ensureWidgetVisible(words);
    QApplication::processEvents();
    QTest::mouseClick(words, Qt::LeftButton, {}, words->rect().center());
    EXPECT_FALSE(exportNotes->isChecked());
    QTest::mouseClick(words, Qt::LeftButton, {}, words->rect().center());
    EXPECT_TRUE(exportNotes->isChecked());
    // A press on the box must not also be handled as a press on its cell: two toggles would cancel
    // out and leave it ticked.
    QTest::mouseClick(exportNotes, Qt::LeftButton, {}, exportNotes->rect().center());
    EXPECT_FALSE(exportNotes->isChecked()) << "the box itself toggles once";

    form->findChild<QPushButton*>(QStringLiteral("backupChoose"))->click();
    main.pendingPrepare(snippetsAndNotes());
    QApplication::processEvents();
    QStringList names;
    // With a preview shown, the export and import checklists use the same object name for a
    // category, so the names of all matching boxes are collected.
    for (QCheckBox* box : form->findChildren<QCheckBox*>(QStringLiteral("backupCategory-snippets")))
        names << box->accessibleName();
    EXPECT_TRUE(names.contains(QStringLiteral("Snippets")));
    // The export box is just "Snippets"; exactly one other, the import box, adds the count. The
    // pattern allows further characters before the 4 as long as they aren't spaces.
    EXPECT_TRUE(names.filter(QRegularExpression(QStringLiteral("^Snippets, \\S*4"))).size() == 1) << names.join(u'|').toStdString();
}

// The count a backup holds after its category's words, a left-out category's information mark
// and the Raycast note are in the secondary ink of the appearance shown, again after a switch
// between light and dark while the pane is open.
TEST(BackupSettingsPane, SecondaryInksFollowASwitchBetweenLightAndDark)
{
    const QPalette start = QApplication::palette();
    // Starts light so that the loop's first step, dark, is a real change, and the second switches
    // back.
    QApplication::setPalette(ApplicationAppearance::paletteFor(false, start));
    {
        // The inner block destroys the window before the palette is restored below.
        testing::SettingsWindowRig rig;
        FakeMain main;
        openBackupPane(rig, main);
        SettingsForm* form = rig.form();
        form->findChild<QPushButton*>(QStringLiteral("backupChoose"))->click();
        main.pendingPrepare(snippetsAndNotes());
        QApplication::processEvents();
        // The ink of the first left-out category's information mark.
        const auto infoInk = [form] {
            QLabel* info = form->findChild<QLabel*>(QStringLiteral("backupExclusionInfo"));
            QColor ink(Qt::transparent);
            if (!info)
                return ink;
            // Looks for the most opaque pixel, whose colour is the ink itself and not a faint
            // smoothed edge. ARGB32 stores colours not multiplied by alpha, so they can be
            // compared directly.
            const QImage image = info->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (const QColor pixel = image.pixelColor(x, y); pixel.alpha() > ink.alpha())
                        ink = pixel;
            return ink;
        };
        QLabel* counted = nullptr;
        // The import row's label is rich text with the count in a coloured span, which sets it
        // apart from the export row's plain "Snippets". The pointer is used across both switches,
        // so the pane has to update this label in place.
        for (QLabel* label : form->findChildren<QLabel*>())
            if (label->text().startsWith(QStringLiteral("Snippets <span")))
                counted = label;
        ASSERT_TRUE(counted);
        for (bool dark : {true, false}) {
            SCOPED_TRACE(dark ? "dark" : "light");
            const QPalette palette = ApplicationAppearance::paletteFor(dark, start);
            QApplication::setPalette(palette);
            rig.settle();
            const QColor ink = palette.color(QPalette::WindowText);
            const QColor paper = palette.color(QPalette::Window);
            // The secondary ink is halfway between text and background in each channel, by integer
            // division: text 0 on background 239 gives 119. It must match the colour written in
            // the label's markup exactly.
            const QColor secondary((ink.red() + paper.red()) / 2, (ink.green() + paper.green()) / 2, (ink.blue() + paper.blue()) / 2);
            EXPECT_TRUE(counted->text().contains(secondary.name())) << counted->text().toStdString();
            auto* note = form->findChild<SettingsStatusLine*>(QStringLiteral("raycastNote"));
            ASSERT_TRUE(note);
            EXPECT_EQ(note->textLabel()->palette().color(QPalette::WindowText).rgb(), ink.rgb()) << "the Raycast note kept the other appearance's ink";
            const QColor info = infoInk();
            // Only red, green and blue are compared; how transparent the mark is plays no part.
            EXPECT_LT(std::abs(info.red() - ink.red()) + std::abs(info.green() - ink.green()) + std::abs(info.blue() - ink.blue()), 40)
                << "a left-out category's information mark kept the other appearance's ink: " << info.name().toStdString();
        }
    }
    QApplication::setPalette(start);
}

// Goes through export, refusal and preview in one window and saves a picture of each. The first
// two are taken in light only, the preview state in both appearances.
TEST(BackupSettingsPane, RendersWithAPreviewAndAfterAnExportInLightAndDark)
{
    const QPalette start = QApplication::palette();
    // Without animations each picture shows the final state and not a moment in a transition.
    kit::Motion::setAnimationsEnabled(false);
    {
        testing::SettingsWindowRig rig;
        FakeMain main;
        BackupPaneModel* shown = nullptr;
        // Registers its own factory instead of using openBackupPane, because the window is needed
        // for the pictures. The model's address is noted before ownership passes to the pane and
        // only serves to show that the factory ran.
        rig.registry.add(SettingsTab::backup, [&](SettingsPaneContext& context) -> QWidget* {
            auto model = std::make_unique<BackupPaneModel>(main.effects());
            shown = model.get();
            return makeBackupSettingsPane(context, std::move(model));
        });
        SettingsWindow& window = rig.open();
        rig.nav().navigate(SettingsTab::backup);
        rig.settle();
        ASSERT_TRUE(shown);
        SettingsForm* form = rig.form();
        auto* exportButton = form->findChild<QPushButton*>(QStringLiteral("backupExport"));
        ASSERT_TRUE(exportButton);
        EXPECT_TRUE(exportButton->isEnabled());
        // Everything starts ticked, so the first press clears all categories, and Export is
        // disabled with nothing to save. One ticked category is enough to enable it again.
        form->findChild<QPushButton*>(QStringLiteral("backupToggleAll"))->click();
        EXPECT_FALSE(exportButton->isEnabled());
        form->findChild<QCheckBox*>(QStringLiteral("backupCategory-clipboard"))->click();
        EXPECT_TRUE(exportButton->isEnabled());
        exportButton->click();
        // The save panel answered within the click, so the export's completion is already waiting
        // here.
        main.pendingCall(QStringLiteral("Saved Clipboard History."));
        auto* exported = form->findChild<SettingsStatusLine*>(QStringLiteral("backupStatus"));
        ASSERT_TRUE(exported);
        EXPECT_EQ(exported->text(), QStringLiteral("Saved Clipboard History."));
        EXPECT_EQ(exported->symbol(), QStringLiteral("checkmark.circle.fill"));
        EXPECT_FALSE(exported->symbolMark().isNull());
        for (QLabel* info : form->findChildren<QLabel*>(QStringLiteral("backupExclusionInfo"))) {
            EXPECT_FALSE(info->pixmap().isNull()) << "a left-out category's reason has no symbol to hover";
            EXPECT_FALSE(info->toolTip().isEmpty());
        }

        const QString folder = testing::screenshotFolder(QStringLiteral("settings-window"));
        QApplication::processEvents();
        EXPECT_TRUE(window.grab().save(folder + QStringLiteral("/backup-pane-exported-light.png")));
        // A refused file says why in the one outcome line, in place of the export's outcome.
        form->findChild<QPushButton*>(QStringLiteral("backupChoose"))->click();
        // Checked before the preparation is answered: choosing a file is enough to hide the old
        // outcome.
        EXPECT_FALSE(exported->isVisibleTo(form)) << "choosing a file clears the last outcome";
        const QString refusal = QStringLiteral("This backup is damaged, so nothing was imported from it: “settings.json” (Settings & Shortcuts) can't be read whole.");
        main.pendingPrepare(std::unexpected(BackupPaneModel::Failure(refusal)));
        QApplication::processEvents();
        EXPECT_EQ(form->findChildren<SettingsStatusLine*>(QStringLiteral("backupImportStatus")).size(), 0u);
        EXPECT_TRUE(exported->isVisibleTo(form));
        EXPECT_EQ(exported->text(), refusal);
        EXPECT_EQ(exported->symbol(), QStringLiteral("exclamationmark.triangle.fill"));
        auto* fileRow = form->findChild<QPushButton*>(QStringLiteral("backupChoose"));
        // Both positions are taken in the form's coordinates, so scrolling shifts them equally and
        // the comparison holds.
        EXPECT_LT(exported->mapTo(form, QPoint()).y(), fileRow->mapTo(form, QPoint()).y()) << "above the section Import";
        form->ensureWidgetVisible(exported);
        QApplication::processEvents();
        EXPECT_TRUE(window.grab().save(folder + QStringLiteral("/backup-pane-refused-light.png")));
        form->findChild<QPushButton*>(QStringLiteral("backupChoose"))->click();
        main.pendingPrepare(snippetsAndNotes(3));
        QApplication::processEvents();
        EXPECT_FALSE(exported->isVisibleTo(form)) << "choosing another file clears it";
        // The import checklist offers what the backup holds, besides the export's eight.
        EXPECT_EQ(form->findChildren<QCheckBox*>(QStringLiteral("backupCategory-notes")).size(), 2);
        // Learning isn't in the preview's counts, so only the export checklist has it, while Notes
        // appears in both.
        EXPECT_EQ(form->findChildren<QCheckBox*>(QStringLiteral("backupCategory-learning")).size(), 1);
        for (bool dark : {false, true}) {
            QApplication::setPalette(ApplicationAppearance::paletteFor(dark, start));
            QApplication::processEvents();
            const QString suffix = dark ? QStringLiteral("dark") : QStringLiteral("light");
            // Each appearance gives two pictures, because the pane is taken once from the top and
            // once scrolled to the Restore button. Events are processed after each scroll so the
            // picture shows the new position.
            form->verticalScrollBar()->setValue(0);
            QApplication::processEvents();
            EXPECT_TRUE(window.grab().save(folder + QStringLiteral("/backup-pane-export-") + suffix + QStringLiteral(".png")));
            form->ensureWidgetVisible(form->findChild<QPushButton*>(QStringLiteral("backupRestore")));
            QApplication::processEvents();
            EXPECT_TRUE(window.grab().save(folder + QStringLiteral("/backup-pane-preview-") + suffix + QStringLiteral(".png")));
        }
    }
    QApplication::setPalette(start);
    kit::Motion::setAnimationsEnabled(true);
}

} // namespace
} // namespace kv
