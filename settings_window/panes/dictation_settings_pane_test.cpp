// The Dictation pane offscreen: the switch asks the main program instead of writing the setting,
// the sections follow the setting, the model row offers the right button for the published
// status (a folder left incomplete can be removed), and the hold-to-talk hint warns when the X
// server reports held keys as repeats. Screenshots in "screenshots/dictation".

#include "settings_window/settings_window_fixture.h"
#include "palette/kit/kit_environment.h"
#include "settings/link/ui/application_appearance.h"
#include "testing/event_loop.h"
#include "testing/screenshots.h"
#include "dictation/dictation_model_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace kv {
namespace {

// Test rig that swaps the window environment's callbacks for ones backed by its own fields. A test
// fills `status`, `detectable`, `permissions` or `settings`, opens the pane, and reads what the
// pane asked for from `actions`. No action is carried out, so a setting changes only when the test
// or the pane writes it. The callbacks capture `this`, so a rig must stay at one address for its
// whole life.
struct DictationPaneRig : testing::SettingsWindowRig {
    MainAppStatus status;
    // Callbacks handed to `observeStatus`, in order of registration. Nothing takes one out again,
    // since the rig answers with an empty Subscription.
    std::vector<std::function<void()>> listeners;
    // Requests made with and without a payload land in this one list, so `back()` is the latest
    // request whichever way it was sent.
    std::vector<SettingsAction> actions;
    // Read through a callback at the moment the pane asks, so a test that wants false sets it
    // before `openPane()`.
    bool detectable = true;
    DictationPaneRig()
    {
        environment.status = [this] { return status; };
        environment.observeStatus = [this](std::function<void()> changed) {
            listeners.push_back(std::move(changed));
            return Subscription();
        };
        environment.performActionWithPayload = [this](const SettingsAction& action) { actions.push_back(action); };
        environment.performAction = [this](SettingsActionKind kind) { actions.push_back(SettingsAction::make(kind)); };
        environment.detectableAutoRepeat = [this] { return detectable; };
        // One device is enough to tell the real entries of the microphone menu from the fixed
        // "System default" entry.
        environment.dictationMicrophones = [] {
            return std::vector<MicrophoneDevice>{{QStringLiteral("alsa_input.usb-mic"), QStringLiteral("USB Microphone"), false}};
        };
    }
    // May be called again on the same rig after navigating to another tab. Look widgets up again
    // afterwards rather than keep pointers from the earlier visit.
    SettingsForm* openPane()
    {
        open();
        nav().navigate(SettingsTab::dictation);
        settle();
        return form();
    }
    // The callbacks carry no arguments: the pane fetches the new state through
    // `environment.status`. So change `status` first, then call this; `settle()` lets the pane
    // catch up before the test looks at it.
    void publish()
    {
        for (const auto& changed : listeners)
            changed();
        settle();
    }
    // Searches the current form by object name and type. The result is null when either doesn't
    // match, so tests assert on the pointer before relying on it.
    template <typename W>
    W* find(const char* name)
    {
        return form()->findChild<W*>(QString::fromLatin1(name));
    }
};

TEST(DictationSettingsPane, TheSwitchAsksTheMainProgramAndTheSectionsFollowTheSetting)
{
    DictationPaneRig rig;
    rig.openPane();
    auto* enable = rig.find<SettingsSwitch>("dictationEnabled");
    ASSERT_TRUE(enable);
    // `isVisibleTo(form)` asks whether the widget would show if the form did, so the answer
    // doesn't depend on the window being on screen.
    EXPECT_FALSE(rig.find<QComboBox>("dictationMode")->isVisibleTo(rig.form()));
    enable->click();
    // The list hasn't been cleared since the pane opened, so a size of 1 also shows that opening
    // it with dictation off sends no request.
    ASSERT_EQ(rig.actions.size(), 1u);
    EXPECT_EQ(rig.actions[0].kind(), SettingsActionKind::setDictationEnabled);
    EXPECT_TRUE(rig.actions[0].boolean(QStringLiteral("_0")));
    // The request was only recorded, so the setting is still off, and the switch must show the
    // setting rather than the click.
    EXPECT_FALSE(rig.settings.dictationEnabled.value());
    EXPECT_FALSE(enable->isChecked());

    rig.settings.dictationEnabled.set(true); // the user agreed in the main program
    rig.settle();
    EXPECT_TRUE(enable->isChecked());
    EXPECT_TRUE(rig.find<QComboBox>("dictationMode")->isVisibleTo(rig.form()));
    // Turning dictation on makes the pane ask for a fresh look at the models; this is the latest
    // request after the switch's own.
    EXPECT_EQ(rig.actions.back().kind(), SettingsActionKind::refreshDictationModels);
    auto* microphone = rig.find<QComboBox>("dictationMicrophone");
    EXPECT_EQ(microphone->itemText(0), QStringLiteral("System default"));
    EXPECT_EQ(microphone->itemText(2), QStringLiteral("USB Microphone"));

    // Choosing the other engine selects its first model, and the main program looks at its
    // model folders again for it.
    rig.actions.clear();
    auto* engine = rig.find<QComboBox>("dictationEngine");
    // `setCurrentIndex()` alone doesn't emit `activated`, which Qt keeps for a choice made by the
    // user, so the test emits it to act out the pick.
    engine->setCurrentIndex(1);
    Q_EMIT engine->activated(1);
    EXPECT_EQ(rig.settings.dictationModel.value(), DictationModel::qwenSmall);
    // An assertion that stops the test, because `back()` on an empty vector is undefined.
    ASSERT_FALSE(rig.actions.empty());
    EXPECT_EQ(rig.actions.back().kind(), SettingsActionKind::refreshDictationModels);
}

TEST(DictationSettingsPane, MissingMicrophoneAccessShowsAWarningThatLeadsToTheFix)
{
    DictationPaneRig rig;
    // Permissions are set before the pane opens. The four cases below run on one rig, each
    // building on the permission values left by the one before.
    rig.permissions.microphone = MicrophoneAccess::notDetermined;
    rig.openPane();
    auto* row = rig.find<QWidget>("dictationMicrophoneAccess");
    auto* button = rig.find<QPushButton>("dictationMicrophoneAccessButton");
    ASSERT_TRUE(row && button);
    EXPECT_TRUE(row->isVisibleTo(rig.form()));
    EXPECT_EQ(button->text(), QStringLiteral("Grant Access\u2026"));
    // Asking: the answer is read again and a grant takes the row away.
    button->click();
    rig.settle();
    EXPECT_EQ(rig.permissions.microphoneRequests, 1);
    EXPECT_FALSE(row->isVisibleTo(rig.form()));

    // Refused where the desktop has a page for it: the button opens that page.
    rig.permissions.microphone = MicrophoneAccess::denied;
    rig.permissions.opensSettings = true;
    rig.permissions.microphoneReason = QStringLiteral("Allow the microphone in the sound server.");
    // Leaving the tab and coming back makes the pane read the permissions again; changing the
    // rig's fields notifies nobody.
    rig.nav().navigate(SettingsTab::general);
    rig.settle();
    rig.openPane();
    row = rig.find<QWidget>("dictationMicrophoneAccess");
    button = rig.find<QPushButton>("dictationMicrophoneAccessButton");
    EXPECT_TRUE(row->isVisibleTo(rig.form()));
    EXPECT_EQ(button->text(), QStringLiteral("Open Privacy Settings\u2026"));
    // While the button can open a page, the detail keeps its general wording even though a reason
    // is set. The reason takes its place only in the next case.
    EXPECT_EQ(rig.find<QLabel>("dictationMicrophoneAccessDetail")->text(), QStringLiteral("Needed to record your dictation."));
    button->click();
    EXPECT_EQ(rig.permissions.settingsOpened, 1);

    // Refused with no page to open: no button that would do nothing, the reason instead.
    rig.permissions.opensSettings = false;
    rig.nav().navigate(SettingsTab::general);
    rig.settle();
    rig.openPane();
    EXPECT_FALSE(rig.find<QPushButton>("dictationMicrophoneAccessButton")->isVisibleTo(rig.form()));
    EXPECT_EQ(rig.find<QLabel>("dictationMicrophoneAccessDetail")->text(), rig.permissions.microphoneReason);
    EXPECT_EQ(rig.find<QLabel>("dictationMicrophoneAccessTitle")->text(), QStringLiteral("Microphone access required"));

    // No microphone at all: the row says so, not that access is wanting, and how to go on.
    rig.permissions.noMicrophone = true;
    rig.permissions.microphoneReason = QStringLiteral("The sound system lists no microphone. Connect one.");
    rig.nav().navigate(SettingsTab::general);
    rig.settle();
    rig.openPane();
    EXPECT_TRUE(rig.find<QWidget>("dictationMicrophoneAccess")->isVisibleTo(rig.form()));
    EXPECT_EQ(rig.find<QLabel>("dictationMicrophoneAccessTitle")->text(), QStringLiteral("No microphone found"));
    EXPECT_EQ(rig.find<QLabel>("dictationMicrophoneAccessDetail")->text(), rig.permissions.microphoneReason);
    EXPECT_FALSE(rig.find<QPushButton>("dictationMicrophoneAccessButton")->isVisibleTo(rig.form()));
}

// Checks the row's rules on plain status values, with no window. One status is carried through and
// changed a step at a time, so each expectation differs from an earlier one by the field just set.
TEST(DictationSettingsPane, ModelRowOffersWhatTheStatusAllows)
{
    using B = DictationModelRow::Button;
    MainAppStatus::DictationModels s;
    EXPECT_EQ(dictationModelRow(s, "redux"), (DictationModelRow{false, "Not installed", B::download, true}));
    s.installed = {"redux"};
    s.incomplete = {"ultra"};
    EXPECT_EQ(dictationModelRow(s, "redux"), (DictationModelRow{false, "Installed", B::remove, true}));
    // An incomplete folder offers removal, not another download.
    EXPECT_EQ(dictationModelRow(s, "ultra"), (DictationModelRow{false, "Incomplete", B::remove, true}));
    s.transcribing = true;
    // An installed model can't be removed while a transcription runs.
    EXPECT_FALSE(dictationModelRow(s, "redux").buttonEnabled);
    s.transcribing = false;
    s.downloading = "qwen-1.7b";
    EXPECT_TRUE(dictationModelRow(s, "qwen-1.7b").showsProgress);
    // One download blocks the start of another, but the next line shows that an installed model
    // can still be removed meanwhile.
    EXPECT_EQ(dictationModelRow(s, "qwen-0.6b"), (DictationModelRow{false, "Not installed", B::download, false}));
    EXPECT_TRUE(dictationModelRow(s, "redux").buttonEnabled);
    // `downloading` is still set, and the line above found the button enabled with it, so the
    // change to disabled comes from `removing` alone, though it names a different model.
    s.removing = "qwen-0.6b";
    EXPECT_FALSE(dictationModelRow(s, "redux").buttonEnabled);

    MainAppStatus::DictationModels progress;
    // The text follows the byte counts: nothing known yet gives "Preparing", 5 of 10 gives
    // "Downloading", and 10 of 10 gives "Finishing".
    EXPECT_EQ(dictationDownloadStatusText(progress), QStringLiteral("Preparing download\u2026"));
    progress.received = 5, progress.total = 10;
    EXPECT_EQ(dictationDownloadStatusText(progress), QStringLiteral("Downloading model\u2026"));
    progress.received = 10;
    EXPECT_EQ(dictationDownloadStatusText(progress), QStringLiteral("Finishing download\u2026"));
}

TEST(DictationSettingsPane, AnIncompleteFolderCanBeRemovedFromThePane)
{
    DictationPaneRig rig;
    rig.settings.dictationEnabled.set(true);
    rig.settings.dictationModel.set(DictationModel::ultra);
    rig.openPane();
    // Set after the pane is open, so the change reaches the row through `publish()` and not
    // through the first build. The name has to match the model selected in the settings.
    rig.status.dictationModels.incomplete = {QStringLiteral("ultra")};
    rig.publish();
    auto* button = rig.find<QPushButton>("dictationModelButton");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), QStringLiteral("Remove"));
    rig.actions.clear();
    button->click();
    ASSERT_EQ(rig.actions.size(), 1u);
    EXPECT_EQ(rig.actions[0].kind(), SettingsActionKind::removeDictationModel);
    EXPECT_EQ(rig.actions[0].text(QStringLiteral("_0")), QStringLiteral("ultra"));

    // The incomplete entry goes as the download begins. With 316 of 632 million bytes received,
    // the count lies between nothing and complete, which selects the "Downloading" text.
    rig.status.dictationModels.incomplete.clear();
    rig.status.dictationModels.downloading = QStringLiteral("ultra");
    rig.status.dictationModels.received = 316'000'000;
    rig.status.dictationModels.total = 632'000'000;
    rig.publish();
    // The same button pointer is used after the second `publish()`: the pane updates the row in
    // place and hides the button during a download.
    EXPECT_FALSE(button->isVisibleTo(rig.form()));
    EXPECT_EQ(rig.find<QLabel>("dictationDownloadStatus")->text(), QStringLiteral("Downloading model\u2026"));
}

// The pane shows where the models live, imports a folder made by the converter there (and asks
// the main program to look again), says why a folder is refused, and why a download failed.
TEST(DictationSettingsPane, TheModelFolderIsShownAFolderCanBeImportedAndAFailedDownloadSaysWhy)
{
    DictationPaneRig rig;
    rig.settings.dictationEnabled.set(true);
    rig.settings.dictationModel.set(DictationModel::redux);
    // Starts out empty, which is what makes the first import fail. The folder is deleted when this
    // object is destroyed, so it lasts for both imports.
    QTemporaryDir made;
    QString chosen = made.path();
    // Takes the place of the folder dialog and answers at once with the chosen path.
    rig.environment.chooseFolders = [&](const QString&, QWidget*) { return QStringList{chosen}; };
    rig.openPane();
    const QString root = DictationModelStore::defaultRoot(rig.environment.paths);
    auto* folderRow = rig.form()->findChild<SettingsRow*>(QStringLiteral("dictationModelFolder"));
    ASSERT_TRUE(folderRow);
    EXPECT_EQ(folderRow->subtitleLabel()->text(), QDir::toNativeSeparators(root));

    auto* import = rig.find<QPushButton>("dictationImportModelFolder");
    ASSERT_TRUE(import);
    // Opening the pane with dictation on may already have recorded a request. Without this the
    // wait below could end before the import had finished.
    rig.actions.clear();
    import->click();
    // A refused import also ends in a request, so a non-empty list marks the end of the attempt in
    // both outcomes.
    ASSERT_TRUE(kv::testing::waitUntil([&] { return !rig.actions.empty(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(folderRow->subtitleLabel()->text().contains(QStringLiteral("Not imported: The folder lacks model.safetensors")))
        << folderRow->subtitleLabel()->text().toStdString();
    // One byte in each is enough: the import goes by the presence of these files and not by what
    // is in them. Each QFile closes at the end of its round, so the bytes are on disk before the
    // import reads the folder.
    for (const char* name : {"model.safetensors", "config.json", "parakeet_vocab.json"}) {
        QFile file(made.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    rig.actions.clear();
    import->click();
    ASSERT_TRUE(kv::testing::waitUntil([&] { return !rig.actions.empty(); }, std::chrono::seconds(20)));
    EXPECT_EQ(rig.actions.back().kind(), SettingsActionKind::refreshDictationModels);
    // The copy gets the model's own folder name under the root, not the temporary folder's name.
    EXPECT_TRUE(QFileInfo::exists(QDir(root).filePath(QStringLiteral("parakeet-redux/model.safetensors"))));
    // A successful import also clears the refusal, so the row shows the path again.
    EXPECT_EQ(folderRow->subtitleLabel()->text(), QDir::toNativeSeparators(root));

    // The selected model and `failedModel` are set to the same one, so the failure belongs to the
    // row on show.
    rig.settings.dictationModel.set(DictationModel::ultra);
    rig.status.dictationModels.failedModel = QStringLiteral("ultra");
    rig.status.dictationModels.failure = QStringLiteral("The model hub sent an unexpected answer.");
    rig.publish();
    EXPECT_EQ(rig.find<SettingsRow>("dictationModelStatus")->subtitleLabel()->text(),
              QStringLiteral("Download failed: The model hub sent an unexpected answer."));
}

TEST(DictationSettingsPane, HoldToTalkHintWarnsWithoutDetectableAutoRepeat)
{
    DictationPaneRig rig;
    rig.detectable = false;
    rig.settings.dictationEnabled.set(true);
    rig.settings.dictationMode.set(DictationMode::pushToTalk);
    // Gives dictation a key combination before the pane opens, so the hint has a shortcut to speak
    // about.
    rig.hotKeys.manager.setBinding(HotKeyBinding::combo(KeyShortcut{2, 0x1000}), HotKeyAction::dictation());
    rig.openPane();
    auto* hint = rig.find<QLabel>("dictationShortcutHint");
    ASSERT_TRUE(hint);
    EXPECT_TRUE(hint->text().contains(QStringLiteral("Press to start or stop"))) << hint->text().toStdString();
    // `detectable` is still false here, so it is the mode alone that hides the hint.
    rig.settings.dictationMode.set(DictationMode::toggle);
    rig.settle();
    EXPECT_FALSE(hint->isVisibleTo(rig.form()));
}

// The pane's secondary lines take the new appearance's shade when light and dark switch while it
// is open.
TEST(DictationSettingsPane, SecondaryLinesFollowLightAndDarkWhileOpen)
{
    // The palette belongs to the whole application, so it is kept here and put back at the end for
    // the tests that follow.
    const QPalette start = QApplication::palette();
    QApplication::setPalette(ApplicationAppearance::paletteFor(false, start));
    {
        // The inner block destroys the rig and its window before the palette is restored.
        DictationPaneRig rig;
        rig.permissions.microphone = MicrophoneAccess::denied;
        rig.permissions.opensSettings = true;
        rig.settings.dictationEnabled.set(true);
        rig.settings.dictationMode.set(DictationMode::pushToTalk);
        // A running download brings up the byte and percent lines; push-to-talk and the refused
        // microphone above bring up the other two lines under test.
        rig.status.dictationModels.downloading = QStringLiteral("redux");
        rig.status.dictationModels.received = 10'000'000;
        rig.status.dictationModels.total = 220'000'000;
        rig.openPane();
        QLabel* lines[] = {rig.find<QLabel>("dictationShortcutHint"), rig.find<QLabel>("dictationMicrophoneAccessDetail"),
                           rig.find<QLabel>("dictationDownloadBytes"), rig.find<QLabel>("dictationDownloadPercent")};
        // The pane was opened in the light palette, so the first round checks the starting state
        // and the second checks a switch on the very same labels.
        for (const bool dark : {false, true}) {
            QApplication::setPalette(ApplicationAppearance::paletteFor(dark, start));
            rig.settle();
            const QColor text = rig.form()->palette().color(QPalette::WindowText);
            for (QLabel* line : lines) {
                ASSERT_TRUE(line);
                SCOPED_TRACE(line->objectName().toStdString() + (dark ? " dark" : " light"));
                const QColor shade = line->palette().color(QPalette::WindowText);
                // `rgb()` leaves out the alpha, so this compares only the colour with the form's
                // own text. The opacity of 0.6 is checked separately, with a small tolerance for
                // rounding.
                EXPECT_EQ(shade.rgb(), text.rgb()) << "kept the other appearance's colour";
                EXPECT_NEAR(shade.alphaF(), 0.6, 0.01);
            }
        }
    }
    QApplication::setPalette(start);
}

// The Language menu names each language in the interface's language: in English "German" and
// "Japanese", not "Deutsch" and "日本語"; choosing one stores its English name.
TEST(DictationSettingsPane, TheLanguageMenuNamesLanguagesInTheInterfacesLanguage)
{
    // A default-constructed QLocale takes the current default, so this holds the value to restore
    // at the end.
    const QLocale before;
    // Set before the pane is built, so the language names are made in English whatever the
    // machine's locale is.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    DictationPaneRig rig;
    rig.settings.dictationEnabled.set(true);
    // The language menu is checked with this model selected and reported as installed.
    rig.settings.dictationModel.set(DictationModel::qwenSmall);
    rig.status.dictationModels.installed = {QStringLiteral("qwen-0.6b")};
    rig.openPane();
    auto* language = rig.find<QComboBox>("dictationLanguage");
    ASSERT_TRUE(language);
    ASSERT_TRUE(language->isVisibleTo(rig.form()));
    // No language has been stored yet, and the menu shows that as "Auto".
    EXPECT_EQ(language->currentText(), QStringLiteral("Auto"));
    QStringList names;
    for (int i = 0; i < language->count(); ++i)
        names << language->itemText(i);
    for (const char* expected : {"German", "Japanese", "French", "English", "Cantonese"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(expected))) << expected;
    EXPECT_FALSE(names.contains(QStringLiteral("Deutsch")));
    const int german = language->findText(QStringLiteral("German"));
    language->setCurrentIndex(german);
    // As with the engine menu, setting the index isn't a user's choice, so the signal is emitted
    // by hand to have the language stored.
    Q_EMIT language->activated(german);
    EXPECT_EQ(rig.settings.dictationLanguage.value(), std::optional<QString>(QStringLiteral("German")));
    QLocale::setDefault(before);
}

TEST(DictationSettingsPane, RendersInLightAndDark)
{
    const QPalette start = QApplication::palette();
    // Each round sets the appearance and palette first and then builds a new rig, so the whole
    // pane is created in that appearance. Both palettes derive from `start`, not from the previous
    // round's.
    for (const auto appearance : {kit::Appearance::light, kit::Appearance::dark}) {
        kit::KitEnvironment::shared().setAppearance(appearance);
        QApplication::setPalette(ApplicationAppearance::paletteFor(appearance == kit::Appearance::dark, start));
        DictationPaneRig rig;
        rig.settings.dictationEnabled.set(true);
        rig.status.dictationModels.installed = {QStringLiteral("redux")};
        SettingsForm* form = rig.openPane();
        ASSERT_TRUE(form);
        SettingsWindow& window = *rig.controller->window();
        // `grab()` paints the window at its current size, so this decides how much of the pane the
        // picture holds.
        window.resize(900, 1400);
        rig.settle();
        const QString suffix = appearance == kit::Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
        const QImage image = window.grab().toImage();
        // A blank or barely painted window has few colours, so more than 20 shows that real
        // content was drawn.
        EXPECT_GT(testing::distinctColours(image), 20);
        // Writes `pane-light.png` and `pane-dark.png`; a failed save fails the test.
        EXPECT_TRUE(image.save(testing::screenshotFolder(QStringLiteral("dictation")) + QStringLiteral("/pane-") + suffix + QStringLiteral(".png")));
    }
    // The kit's appearance and the application palette are both shared state, so both are put
    // back.
    kit::KitEnvironment::shared().setAppearance(kit::Appearance::light);
    QApplication::setPalette(start);
}

} // namespace
} // namespace kv
