// The Dictation tab: the switch (the main program asks before switching it on), the shortcut
// and its behaviour, the speech model with its download, how long the model stays in memory,
// the microphone and where the text goes. The models live in the main program: this pane sends
// its actions over the settings link and follows the status the main program publishes.

#include "settings_window/panes/settings_panes.h"

#include "dictation/dictation_catalogue.h"
#include "dictation/dictation_coordinator.h"
#include "dictation/dictation_model_downloader.h"
#include "dictation/dictation_model_store.h"
#include "hotkeys/hot_key_manager.h"
#include "hotkeys/ui/shortcut_recorder.h"
#include "palette/kit/symbols.h"
#include "platform/async.h"
#include "platform/permission_probes.h"
#include "settings/app_settings.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QGuiApplication>
#include <QUrl>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv {

namespace {

using T = SettingsTab;

// The pane and the two status functions at the end share this translation context. One state text
// is also compared with its own translation in refreshModelRow, so a change to its English wording
// has to be made in both places.
QString dictationText(const char* english) { return QCoreApplication::translate("DictationSettings", english); }
SettingsAnchor dictationAnchor(const char* section) { return SettingsAnchor::of(T::dictation, section); }

// The name by which a model is known in the main program's status and in the actions sent to it.
// The length is passed along, so the text need not end in a null character.
QString raw(DictationModel model)
{
    const auto value = rawValue(model);
    return QString::fromLatin1(value.data(), qsizetype(value.size()));
}

// Estimates for a model whose folder has not been measured; refreshModelRow puts "About" before
// them. A measured size takes their place.
std::int64_t approximateSize(DictationModel model)
{
    switch (model) {
    case DictationModel::redux: return 220'000'000;
    case DictationModel::ultra: return 632'000'000;
    case DictationModel::qwenSmall: return 940'000'000;
    case DictationModel::qwenLarge: return 2'352'000'000;
    }
    // The switch has no default, so a compiler can warn when a new model lacks a size. Just a
    // value outside the enumeration gets here.
    return 0;
}

// SI units count in thousands, to one decimal: 2'352'000'000 bytes read as 2.4 GB, with the
// decimal sign of the user's locale.
QString byteCount(std::int64_t bytes)
{
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

// The titles leave out the engine, because the model menu lists the models of one engine at a time
// and the engine menu above it names that engine.
QString modelTitle(DictationModel model)
{
    switch (model) {
    case DictationModel::redux: return dictationText("Redux");
    case DictationModel::ultra: return dictationText("Ultra");
    case DictationModel::qwenSmall: return dictationText("0.6B");
    case DictationModel::qwenLarge: return dictationText("1.7B");
    }
    return {};
}

// The bytes of the regular files under the folder, off the main thread.
std::optional<std::int64_t> folderSize(const QString& folder)
{
    // A folder that is not there gives no value, which is different from an empty folder, whose
    // size is 0. The caller goes back to the estimate when there is no value.
    if (!QFileInfo(folder).isDir())
        return std::nullopt;
    std::int64_t total = 0;
    // Hidden files count towards the size, while symbolic links are left out, so what a link
    // points to is not added.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

// Sorts the dictation shortcut for the hold-to-talk hint. Combinations, modifiers and the globe
// key can be held down; any other kind of binding cannot. A missing shortcut is a case of its own,
// so the hint can tell it from one of the wrong kind.
DictationCoordinator::Binding bindingKind(const std::optional<HotKeyBinding>& binding)
{
    if (!binding)
        return DictationCoordinator::Binding::none;
    switch (binding->kind()) {
    case HotKeyBinding::Kind::combo:
    case HotKeyBinding::Kind::modifier:
    case HotKeyBinding::Kind::globe: return DictationCoordinator::Binding::holdable;
    default: return DictationCoordinator::Binding::notHoldable;
    }
}

// Drives the pane without being a widget itself: it fills the form once in build() and from then
// on changes the widgets as settings, status, permissions and devices change. As a child of the
// form it lives as long as the form does, which is why handlers throughout may hold `this`.
class DictationPane : public QObject {
public:
    DictationPane(SettingsPaneContext& context, SettingsForm& form)
        : QObject(&form), m_environment(context.environment), m_settings(context.environment.settings), m_form(form)
    {
        // The widgets must exist before anything is observed, since the handlers below use them
        // without checking for null.
        build();
        m_form.keep(observeSettingsStatus(m_environment, [this] { statusChanged(); }));
        m_form.keep(m_settings.dictationEnabled.observe([this](const bool&) { enabledChanged(); }));
        m_form.keep(m_settings.dictationModel.observe([this](const DictationModel&) {
            // The main program looks at its model folders again for the model now chosen (one
            // put there by hand shows as installed) and tells the pane.
            if (m_settings.dictationEnabled.value())
                settingsNotify(m_environment, SettingsActionKind::refreshDictationModels);
            modelChanged();
        }));
        m_form.keep(m_settings.dictationMode.observe([this](const DictationMode&) { refreshHint(); }));
        m_form.keep(m_environment.hotKeys.observe([this] { refreshHint(); }));
        // Taken before enabledChanged() below, whose measurement looks for the chosen model in
        // this set. It also gives statusChanged something to compare with, so the first status
        // that brings no new model does not start another measurement.
        m_installed = settingsStatus(m_environment).dictationModels.installed;
        // The secondary lines are drawn in a share of the text colour of the moment, again when
        // light and dark switch while the pane is open.
        applyShades();
        // The hint is refreshed apart from the other labels because its colour depends on what it
        // says: orange for a warning, the secondary shade otherwise.
        onPaletteChange(&m_form, [this] {
            applyShades();
            refreshHint();
        });
        // Also needed while dictation is off: the menu then gets its single "No microphone
        // available" entry, as enabledChanged refreshes it only when dictation is on.
        refreshMicrophones();
        enabledChanged();
        refreshAccess();
        // The desktop may answer whether a microphone is there only after the pane is built.
        m_form.keep(m_environment.permissions.observeMicrophoneAccess([this] { refreshAccess(); }));
        // Access granted in the desktop's settings and devices plugged in while away show on return.
        QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive)
                return;
            // Access is checked again even with dictation off, because its row stays visible then.
            // The list of devices is asked for only with dictation on.
            refreshAccess();
            if (m_settings.dictationEnabled.value())
                refreshMicrophones();
        });
    }

private:
    void build();
    void addRow(SettingsFormSection* section, const SettingsAnchor& anchor, const QString& title, QWidget* trailing,
                std::optional<QString> subtitle = std::nullopt)
    {
        SettingsRow::Options row;
        row.title = title;
        row.subtitle = std::move(subtitle);
        row.anchor = anchor;
        row.trailing = trailing;
        section->addRow(new SettingsRow(m_form, std::move(row)));
    }
    // A template because each setting may have its own type; boundSwitch connects the switch and
    // the setting, so no observer is needed here.
    template <typename Setting>
    void addSwitch(SettingsFormSection* section, const SettingsAnchor& anchor, const QString& title, const QString& subtitle, Setting& setting,
                   const char* name)
    {
        SettingsSwitch* toggle = boundSwitch(m_form, setting);
        toggle->setObjectName(QString::fromLatin1(name));
        addRow(section, anchor, title, toggle, subtitle);
    }
    void enabledChanged();
    void applyShades();
    // Worked out from the form's palette at each call and not stored, so it fits the current
    // appearance. It is the text colour at 60 percent opacity.
    QColor secondary() const
    {
        QColor shade = m_form.palette().color(QPalette::WindowText);
        shade.setAlphaF(0.6f);
        return shade;
    }
    void modelChanged();
    void statusChanged();
    void refreshHint();
    void refreshModelRow();
    void refreshMicrophones();
    void refreshAccess();
    void askForMicrophoneAccess();
    void measure();

    SettingsEnvironment& m_environment;
    AppSettings& m_settings;
    SettingsForm& m_form;
    SettingsSwitch* m_enable = nullptr;
    QWidget* m_accessRow = nullptr;
    QLabel* m_accessTitle = nullptr;
    QLabel* m_accessDetail = nullptr;
    QPushButton* m_accessButton = nullptr;
    // The answer refreshAccess last showed. The access button acts on this value, so a click does
    // what the button's label says even if the desktop's answer has changed since.
    MicrophoneAccess m_microphoneAccess = MicrophoneAccess::notDetermined;
    // The sections that enabledChanged shows or hides with the switch. The first section is not
    // among them, because it holds the switch and the microphone row.
    std::vector<SettingsFormSection*> m_enabledSections;
    QLabel* m_hint = nullptr;
    QComboBox* m_engine = nullptr;
    QComboBox* m_model = nullptr;
    SettingsRow* m_engineRow = nullptr;
    SettingsRow* m_modelMenuRow = nullptr;
    SettingsRow* m_statusRow = nullptr;
    SettingsRow* m_folderRow = nullptr;
    QPushButton* m_importButton = nullptr;
    void importModelFolder();
    QPushButton* m_modelButton = nullptr;
    QWidget* m_progress = nullptr;
    QLabel* m_progressText = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_progressBytes = nullptr;
    QLabel* m_progressPercent = nullptr;
    QWidget* m_languageRow = nullptr;
    QComboBox* m_language = nullptr;
    QComboBox* m_microphone = nullptr;
    std::vector<MicrophoneDevice> m_microphones;
    // The installed models as of the last status, kept to tell a change of installation from mere
    // download progress.
    QSet<QString> m_installed;
    // The measured size of the chosen model's folder; empty until a measurement arrives, and
    // emptied again when the model changes.
    std::optional<std::int64_t> m_modelSize;
    // The number of the latest measurement. A result that carries an older number is out of date
    // and is dropped.
    std::uint64_t m_measurement = 0;
};

void DictationPane::build()
{
    // 1. The switch: it shows the setting; the main program sets it once the user agreed.
    const SettingsAnchor dictation = dictationAnchor("Dictation");
    SettingsFormSection* first = m_form.addSection(std::optional<SettingsAnchor>());
    // The section above is added without an anchor, so the target that settings search lands on is
    // registered by hand.
    m_form.registerTarget(SettingsTarget::section(dictation), first);
    m_enable = new SettingsSwitch;
    m_enable->setObjectName(QStringLiteral("dictationEnabled"));
    // Set before the handler is connected, so showing the stored state sends no request.
    m_enable->setChecked(m_settings.dictationEnabled.value());
    QObject::connect(m_enable, &QAbstractButton::toggled, m_enable, [this](bool on) {
        // Ends the recursion that setChecked below starts. With the setting off, a click gives on
        // = true, the request goes out, and the switch is set back to false; that emits
        // toggled(false), which equals the setting and returns here. The later change by the main
        // program passes through in the same way without a second request.
        if (on == m_settings.dictationEnabled.value())
            return;
        settingsPerform(m_environment, SettingsAction::make(SettingsActionKind::setDictationEnabled, QJsonObject{{QStringLiteral("_0"), on}}));
        // Until the main program has switched it, the switch shows the setting.
        m_enable->setChecked(m_settings.dictationEnabled.value());
    });
    SettingsRow::Options enable;
    enable.title = dictationText("Enable Dictation");
    enable.subtitle = dictationText("Transcribe speech on your computer with a local model.");
    enable.anchor = dictation;
    enable.icon = SettingsSymbolTile::tabIcon(T::dictation, 30);
    enable.trailing = m_enable;
    auto* enableRow = new SettingsRow(m_form, std::move(enable));
    QFont bold = enableRow->titleLabel()->font();
    bold.setWeight(QFont::DemiBold);
    enableRow->titleLabel()->setFont(bold);
    first->addRow(enableRow);

    // Without microphone access nothing can be recorded; the row says so and leads to the fix.
    const QColor orange(0xff, 0x95, 0x00);
    // Put into the first section, so missing access is reported before dictation is switched on as
    // well.
    m_accessRow = new QWidget;
    m_accessRow->setObjectName(QStringLiteral("dictationMicrophoneAccess"));
    auto* accessLine = new QHBoxLayout(m_accessRow);
    accessLine->setContentsMargins(0, 0, 0, 0);
    auto* accessSymbol = new QLabel;
    accessSymbol->setPixmap(kit::symbolIcon(QStringLiteral("exclamationmark.triangle.fill"), orange, 16).pixmap(16, 16));
    accessSymbol->setFixedWidth(settingsRowIconSize);
    accessSymbol->setAlignment(Qt::AlignCenter);
    accessLine->addWidget(accessSymbol);
    auto* accessTexts = new QVBoxLayout;
    accessTexts->setSpacing(2);
    m_accessTitle = new QLabel(dictationText("Microphone access required"));
    m_accessTitle->setObjectName(QStringLiteral("dictationMicrophoneAccessTitle"));
    m_accessTitle->setStyleSheet(QStringLiteral("color: %1;").arg(orange.name()));
    accessTexts->addWidget(m_accessTitle);
    m_accessDetail = new QLabel;
    m_accessDetail->setObjectName(QStringLiteral("dictationMicrophoneAccessDetail"));
    m_accessDetail->setWordWrap(true);
    {
        QFont caption = m_accessDetail->font();
        // pointSizeF is not positive for a font whose size is set in pixels, so scaling it would
        // give no usable size; 9 points stand in. A font of 10 points becomes 8.5.
        caption.setPointSizeF(caption.pointSizeF() > 0 ? caption.pointSizeF() * 0.85 : 9);
        m_accessDetail->setFont(caption);
    }
    accessTexts->addWidget(m_accessDetail);
    accessLine->addLayout(accessTexts, 1);
    m_accessButton = new QPushButton;
    m_accessButton->setObjectName(QStringLiteral("dictationMicrophoneAccessButton"));
    QObject::connect(m_accessButton, &QPushButton::clicked, this, [this] { askForMicrophoneAccess(); });
    accessLine->addWidget(m_accessButton);
    first->addRow(m_accessRow);

    // 2. Commands.
    const SettingsAnchor commands = dictationAnchor("Commands");
    SettingsFormSection* commandSection = m_form.addSection(commands);
    m_enabledSections.push_back(commandSection);
    QComboBox* mode = boundPicker(m_form, m_settings.dictationMode,
                                  std::vector<std::pair<QString, DictationMode>>{{dictationText("Hold to talk"), DictationMode::pushToTalk},
                                                                                 {dictationText("Press to start or stop"), DictationMode::toggle}});
    mode->setObjectName(QStringLiteral("dictationMode"));
    addRow(commandSection, commands, dictationText("Shortcut behavior"), mode);
    addRow(commandSection, commands, dictationText("Shortcut"), new ShortcutRecorder(m_environment.hotKeys, HotKeyAction::dictation()));
    m_hint = new QLabel;
    m_hint->setObjectName(QStringLiteral("dictationShortcutHint"));
    m_hint->setWordWrap(true);
    m_hint->setContentsMargins(12, 6, 12, 6);
    QFont caption = m_hint->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_hint->setFont(caption);
    commandSection->addRow(m_hint);
    addSwitch(commandSection, commands, dictationText("Play sounds"), dictationText("Play a sound when recording starts and stops."),
              m_settings.dictationPlaysSounds, "dictationPlaysSounds");

    // 3. Model.
    const SettingsAnchor modelAnchor = dictationAnchor("Model");
    SettingsFormSection* modelSection = m_form.addSection(modelAnchor);
    m_enabledSections.push_back(modelSection);
    // The engine has no setting of its own: it is read off the family of the stored model. The
    // order of the entries, Parakeet at 0 and Qwen at 1, is relied on here and in modelChanged.
    m_engine = new QComboBox;
    m_engine->setObjectName(QStringLiteral("dictationEngine"));
    m_engine->addItem(dictationText("Parakeet"));
    m_engine->addItem(dictationText("Qwen"));
    // activated is emitted for the user's choices and not for setCurrentIndex, so modelChanged can
    // set the menu without coming back here.
    QObject::connect(m_engine, &QComboBox::activated, m_engine, [this](int index) {
        const DictationModelFamily chosen = index == 1 ? DictationModelFamily::qwen : DictationModelFamily::parakeet;
        // Changing the engine picks the smaller model of the new family. Picking the engine
        // already in use changes nothing, so a chosen qwenLarge is not replaced by qwenSmall.
        if (family(m_settings.dictationModel.value()) != chosen)
            m_settings.dictationModel.set(chosen == DictationModelFamily::qwen ? DictationModel::qwenSmall : DictationModel::redux);
    });
    SettingsRow::Options engineRow;
    engineRow.title = dictationText("Engine");
    // The engine and model rows start with empty subtitles; modelChanged fills them in and makes
    // them visible.
    engineRow.subtitle = QString();
    engineRow.anchor = modelAnchor;
    engineRow.trailing = m_engine;
    m_engineRow = new SettingsRow(m_form, std::move(engineRow));
    modelSection->addRow(m_engineRow);
    m_model = new QComboBox;
    m_model->setObjectName(QStringLiteral("dictationModel"));
    QObject::connect(m_model, &QComboBox::activated, m_model, [this](int index) {
        // Each entry carries its model as an integer, put there by modelChanged, so the handler
        // does not depend on how the list is filtered. An entry without data is ignored.
        const QVariant value = m_model->itemData(index);
        if (value.isValid())
            m_settings.dictationModel.set(DictationModel(value.toInt()));
    });
    SettingsRow::Options modelRow;
    modelRow.title = dictationText("Model");
    modelRow.subtitle = QString();
    modelRow.anchor = modelAnchor;
    modelRow.trailing = m_model;
    m_modelMenuRow = new SettingsRow(m_form, std::move(modelRow));
    modelSection->addRow(m_modelMenuRow);

    m_modelButton = new QPushButton;
    m_modelButton->setObjectName(QStringLiteral("dictationModelButton"));
    QObject::connect(m_modelButton, &QPushButton::clicked, m_modelButton, [this] {
        // What the click does is worked out from the status at that moment, not from the button's
        // text. "Download" and "Try Again" send the same action; only a row whose button removes
        // sends the other.
        const QString model = raw(m_settings.dictationModel.value());
        const DictationModelRow row = dictationModelRow(settingsStatus(m_environment).dictationModels, model);
        const SettingsActionKind kind = row.button == DictationModelRow::Button::remove ? SettingsActionKind::removeDictationModel
                                                                                         : SettingsActionKind::downloadDictationModel;
        settingsPerform(m_environment, SettingsAction::make(kind, QJsonObject{{QStringLiteral("_0"), model}}));
    });
    SettingsRow::Options statusRow;
    statusRow.title = QString();
    statusRow.subtitle = QString();
    // Room for a failure's whole sentence.
    statusRow.subtitleLineLimit = 4;
    statusRow.anchor = modelAnchor;
    statusRow.trailing = m_modelButton;
    m_statusRow = new SettingsRow(m_form, std::move(statusRow));
    m_statusRow->setObjectName(QStringLiteral("dictationModelStatus"));
    m_statusRow->subtitleLabel()->setWordWrap(true);
    modelSection->addRow(m_statusRow);

    // Where the models live, and a folder of one's own (made by the checkpoint converter).
    auto* folderButtons = new QWidget;
    auto* folderLayout = new QHBoxLayout(folderButtons);
    folderLayout->setContentsMargins(0, 0, 0, 0);
    auto* openFolder = new QPushButton(dictationText("Show Folder"));
    openFolder->setObjectName(QStringLiteral("dictationShowModelFolder"));
    QObject::connect(openFolder, &QPushButton::clicked, openFolder, [this, openFolder] {
        const QString root = DictationModelStore::defaultRoot(m_environment.paths);
        // The folder may not exist before a first download or import, and the file manager needs
        // one to show. An existing folder is left as it is.
        QDir().mkpath(root);
        showFolderInFileManager(root, openFolder->window());
    });
    m_importButton = new QPushButton(dictationText("Import Model Folder\u2026"));
    m_importButton->setObjectName(QStringLiteral("dictationImportModelFolder"));
    QObject::connect(m_importButton, &QPushButton::clicked, m_importButton, [this] { importModelFolder(); });
    folderLayout->addWidget(openFolder);
    folderLayout->addWidget(m_importButton);
    SettingsRow::Options folderRow;
    folderRow.title = dictationText("Model folder");
    folderRow.subtitle = QDir::toNativeSeparators(DictationModelStore::defaultRoot(m_environment.paths));
    folderRow.subtitleLineLimit = 4;
    folderRow.anchor = modelAnchor;
    folderRow.trailing = folderButtons;
    m_folderRow = new SettingsRow(m_form, std::move(folderRow));
    m_folderRow->setObjectName(QStringLiteral("dictationModelFolder"));
    m_folderRow->subtitleLabel()->setWordWrap(true);
    // Lets the user select and copy the path, or the message shown after a failed import.
    m_folderRow->subtitleLabel()->setTextInteractionFlags(Qt::TextSelectableByMouse);
    modelSection->addRow(m_folderRow);

    m_progress = new QWidget;
    m_progress->setObjectName(QStringLiteral("dictationDownloadProgress"));
    auto* progressLayout = new QVBoxLayout(m_progress);
    progressLayout->setContentsMargins(12, 8, 12, 8);
    progressLayout->setSpacing(6);
    auto* progressTop = new QHBoxLayout;
    m_progressText = new QLabel;
    m_progressText->setObjectName(QStringLiteral("dictationDownloadStatus"));
    progressTop->addWidget(m_progressText, 1);
    auto* cancel = new QPushButton(dictationText("Cancel"));
    cancel->setObjectName(QStringLiteral("dictationCancelDownload"));
    QObject::connect(cancel, &QPushButton::clicked, cancel,
                     [this] { settingsPerform(m_environment, SettingsActionKind::cancelDictationDownload); });
    progressTop->addWidget(cancel);
    progressLayout->addLayout(progressTop);
    m_progressBar = new QProgressBar;
    // The bar's own text is off because the percentage has a label below it.
    m_progressBar->setTextVisible(false);
    progressLayout->addWidget(m_progressBar);
    // The byte counts on the left, the share on the right, under the bar.
    auto* progressNumbers = new QWidget;
    progressNumbers->setObjectName(QStringLiteral("dictationDownloadNumbers"));
    auto* numbers = new QHBoxLayout(progressNumbers);
    numbers->setContentsMargins(0, 0, 0, 0);
    m_progressBytes = new QLabel;
    m_progressBytes->setObjectName(QStringLiteral("dictationDownloadBytes"));
    m_progressBytes->setFont(caption);
    numbers->addWidget(m_progressBytes, 1);
    m_progressPercent = new QLabel;
    m_progressPercent->setObjectName(QStringLiteral("dictationDownloadPercent"));
    m_progressPercent->setFont(caption);
    m_progressPercent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    numbers->addWidget(m_progressPercent);
    progressLayout->addWidget(progressNumbers);
    modelSection->addRow(m_progress);

    m_language = new QComboBox;
    m_language->setObjectName(QStringLiteral("dictationLanguage"));
    // "Auto" carries an empty string, which stands for a setting without a value. The two handlers
    // below translate between the two forms.
    m_language->addItem(dictationText("Auto"), QString());
    // The separator takes up position 1, so the languages start at 2. Entries are therefore looked
    // up by their data and not by counting.
    m_language->insertSeparator(1);
    for (DictationLanguage language : allCases<DictationLanguage>()) {
        // The raw English name is what gets stored, whatever the menu shows, so a stored language
        // is still found after the interface changes its language.
        const auto english = rawValue(language);
        const QString name = QString::fromLatin1(english.data(), qsizetype(english.size()));
        // Each language as the interface's language names it. Qt names a language only in its own
        // words and in English, so the interface's own language takes its own word (but for
        // English, whose word is the English name) and every other one its English name, the
        // name a language the interface cannot name falls back to.
        const QLocale spoken(code(language));
        QString shown = name;
        // In a German interface German appears as "Deutsch" and French as "French". QLocale::C is
        // what Qt gives for a code it does not know, and such a language keeps its English name.
        if (spoken.language() != QLocale::C && spoken.language() == QLocale().language() && spoken.language() != QLocale::English
            && !spoken.nativeLanguageName().isEmpty())
            shown = spoken.nativeLanguageName();
        m_language->addItem(shown, name);
    }
    // Without a stored language the empty string finds "Auto". A stored name that is not in the
    // list leaves the menu with nothing selected; the setting is not touched, since
    // setCurrentIndex does not emit activated.
    const auto selectLanguage = [this](const std::optional<QString>& stored) {
        const int index = m_language->findData(stored.value_or(QString()));
        m_language->setCurrentIndex(index >= 0 ? index : -1);
    };
    selectLanguage(m_settings.dictationLanguage.value());
    m_form.keep(m_settings.dictationLanguage.observe(selectLanguage));
    QObject::connect(m_language, &QComboBox::activated, m_language, [this](int index) {
        const QString value = m_language->itemData(index).toString();
        m_settings.dictationLanguage.set(value.isEmpty() ? std::nullopt : std::optional<QString>(value));
    });
    SettingsRow::Options languageRow;
    languageRow.title = dictationText("Language");
    languageRow.anchor = modelAnchor;
    languageRow.trailing = m_language;
    m_languageRow = new SettingsRow(m_form, std::move(languageRow));
    modelSection->addRow(m_languageRow);

    // 4. Memory.
    const SettingsAnchor memory = dictationAnchor("Memory");
    SettingsFormSection* memorySection = m_form.addSection(memory);
    m_enabledSections.push_back(memorySection);
    std::vector<std::pair<QString, DictationIdleRelease>> releases;
    for (DictationIdleRelease release : allCases<DictationIdleRelease>())
        releases.emplace_back(title(release, QLocale()), release);
    QComboBox* release = boundPicker(m_form, m_settings.dictationIdleRelease, std::move(releases));
    release->setObjectName(QStringLiteral("dictationIdleRelease"));
    addRow(memorySection, memory, dictationText("Release model from memory"), release);
    memorySection->setFooter(dictationText("Releasing it when idle frees memory. The next dictation takes a moment longer."));

    // 5. Output.
    const SettingsAnchor output = dictationAnchor("Output");
    SettingsFormSection* outputSection = m_form.addSection(output);
    m_enabledSections.push_back(outputSection);
    m_microphone = new QComboBox;
    m_microphone->setObjectName(QStringLiteral("dictationMicrophone"));
    // The first entry has an empty id, which clears the setting, so the choice goes back to the
    // system default instead of naming one device.
    QObject::connect(m_microphone, &QComboBox::activated, m_microphone, [this](int index) {
        const QString id = m_microphone->itemData(index).toString();
        m_settings.dictationMicrophone.set(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
    });
    // Rebuilding the list also moves the selection, so this one observer covers a change made here
    // and one made elsewhere.
    m_form.keep(m_settings.dictationMicrophone.observe([this](const std::optional<QString>&) { refreshMicrophones(); }));
    addRow(outputSection, output, dictationText("Microphone"), m_microphone);
    std::vector<std::pair<QString, DictationDestination>> destinations{
        {dictationText("Paste in active app"), DictationDestination::paste},
        {dictationText("Copy to clipboard"), DictationDestination::copy},
        {dictationText("Paste and copy"), DictationDestination::both}};
    QComboBox* destination = boundPicker(m_form, m_settings.dictationDestination, std::move(destinations));
    destination->setObjectName(QStringLiteral("dictationDestination"));
    addRow(outputSection, output, dictationText("When finished"), destination);
    addSwitch(outputSection, output, dictationText("Insert while recording"),
              dictationText("Paste each chunk as you speak, instead of only when finished."), m_settings.dictationLiveInsertion,
              "dictationLiveInsertion");
    addSwitch(outputSection, output, dictationText("Adapt capitalization"), dictationText("Match the first letter to the text before the cursor."),
              m_settings.dictationAdaptsCapitalization, "dictationAdaptsCapitalization");
    outputSection->setFooter(dictationText("Press Return to finish dictating or Escape to cancel. Protected fields may refuse insertion."));
    m_form.addStretch();
}

// Brings the pane in line with the switch setting. It runs once at construction and then whenever
// the setting changes, which is also how the switch finally moves after the main program has
// agreed.
void DictationPane::enabledChanged()
{
    const bool enabled = m_settings.dictationEnabled.value();
    m_enable->setChecked(enabled);
    for (SettingsFormSection* section : m_enabledSections)
        section->setVisible(enabled);
    if (enabled) {
        refreshMicrophones();
        // While dictation was off, model folders may have come or gone; the main program is asked
        // to look again, and its answer arrives through statusChanged.
        settingsNotify(m_environment, SettingsActionKind::refreshDictationModels);
    }
    // Done even when the sections are hidden, so their rows are right when they appear. With
    // dictation off, measure() returns before it starts any work.
    modelChanged();
    refreshHint();
}

// These labels get a palette of their own, which does not follow the form's text colour, so the
// shade has to be put on again after each palette change. The shortcut hint is left to
// refreshHint.
void DictationPane::applyShades()
{
    for (QLabel* label : {m_accessDetail, m_progressBytes, m_progressPercent}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, secondary());
        label->setPalette(palette);
    }
}

// Rebuilds what depends on the chosen model: the engine, the menu of that engine's models, both
// summaries, and the status row with its size.
void DictationPane::modelChanged()
{
    const DictationModel model = m_settings.dictationModel.value();
    const DictationModelFamily selected = family(model);
    m_engine->setCurrentIndex(selected == DictationModelFamily::qwen ? 1 : 0);
    m_engineRow->subtitleLabel()->setText(summary(selected) + QStringLiteral(" \u00b7 ") + languageSummary(model));
    m_engineRow->subtitleLabel()->setVisible(true);
    // The menu is refilled from scratch because a change of engine changes which models belong in
    // it. None of these calls emits activated, so the setting is not written back.
    m_model->clear();
    for (DictationModel candidate : allCases<DictationModel>())
        if (family(candidate) == selected) {
            m_model->addItem(modelTitle(candidate), int(candidate));
            // The entry just added is the last one, so its index is the count less one: if the
            // second model of a family is the chosen one, the count is 2 and the index 1.
            if (candidate == model)
                m_model->setCurrentIndex(m_model->count() - 1);
        }
    m_modelMenuRow->subtitleLabel()->setText(summary(model));
    m_modelMenuRow->subtitleLabel()->setVisible(true);
    // Must come before refreshModelRow, or the row would show the previous model's size under the
    // new one. Until the measurement arrives the row shows the estimate.
    m_modelSize.reset();
    refreshModelRow();
    measure();
}

// A download publishes its progress through the same status, so this may run many times in a row.
// The row is redrawn each time, but the folder is walked again only when the set of installed
// models has changed.
void DictationPane::statusChanged()
{
    const QSet<QString> installed = settingsStatus(m_environment).dictationModels.installed;
    const bool installationChanged = installed != m_installed;
    m_installed = installed;
    refreshModelRow();
    if (installationChanged)
        measure();
}

void DictationPane::refreshModelRow()
{
    const MainAppStatus::DictationModels status = settingsStatus(m_environment).dictationModels;
    const DictationModel model = m_settings.dictationModel.value();
    const DictationModelRow row = dictationModelRow(status, raw(model));
    // The status row and the progress block take turns in the same section, so exactly one of them
    // is set visible.
    m_statusRow->setVisible(!row.showsProgress);
    m_progress->setVisible(row.showsProgress);
    // The language menu is offered for an installed Qwen model only. It is decided before the
    // early return below, so it is also correct during a download.
    m_languageRow->setVisible(family(model) == DictationModelFamily::qwen && status.installed.contains(raw(model)));
    if (row.showsProgress) {
        m_progressText->setText(dictationDownloadStatusText(status));
        // Both counts must be there and the total at least 1, which also rules out a division by
        // zero in the percentage.
        const bool known = status.received && status.total && *status.total >= 1;
        m_progressBar->setAccessibleName(known ? dictationText("Model download progress") : dictationText("Preparing model download"));
        if (known) {
            // The bar counts in kilobytes so that large models fit its integer range.
            m_progressBar->setRange(0, int(*status.total / 1000));
            // Limited to the total, because QProgressBar ignores a value outside its range and
            // would stop following.
            m_progressBar->setValue(int(std::min(*status.received, *status.total) / 1000));
            // 316'000'000 of 632'000'000 bytes give 50, shown without decimals and with the
            // locale's percent sign.
            const double percent = double(*status.received) / double(*status.total) * 100.0;
            m_progressBytes->setText(byteCount(*status.received) + dictationText(" of ") + byteCount(*status.total));
            m_progressPercent->setText(QLocale().toString(percent, 'f', 0) + QLocale().percent());
            m_progressBytes->parentWidget()->setVisible(true);
        } else {
            // A range from 0 to 0 turns the bar into a busy indicator, used while there is no
            // total to measure against. The numbers below it are hidden, as there is nothing to
            // say yet.
            m_progressBar->setRange(0, 0);
            m_progressBytes->parentWidget()->setVisible(false);
        }
        return;
    }
    m_statusRow->titleLabel()->setText(row.state);
    QString detail;
    // A failure counts here only if it belongs to the chosen model and that model is not
    // installed. The failure of another model's download, or one followed by a successful install,
    // is not shown.
    const bool failed = status.failure && status.failedModel == raw(model) && !status.installed.contains(raw(model));
    // The first case that applies supplies the text: the failure, then an incomplete folder, then
    // the measured size, then the estimate. A failed download that left an incomplete folder thus
    // shows its reason.
    if (failed)
        detail = dictationText("Download failed: ") + *status.failure;
    else if (row.state == dictationText("Incomplete"))
        detail = dictationText("The model's folder is incomplete. Remove it, then download the model again.");
    else if (m_modelSize)
        detail = byteCount(*m_modelSize) + dictationText(" on disk");
    else
        detail = dictationText("About ") + byteCount(approximateSize(model)) + dictationText(" on disk");
    m_statusRow->subtitleLabel()->setText(detail);
    m_statusRow->subtitleLabel()->setVisible(true);
    // Removing takes precedence over trying again: when a failure has left an incomplete folder,
    // the text tells of the failure while the button offers "Remove".
    m_modelButton->setText(row.button == DictationModelRow::Button::remove ? dictationText("Remove")
                           : failed                                       ? dictationText("Try Again")
                                                                          : dictationText("Download"));
    m_modelButton->setEnabled(row.buttonEnabled);
}

void DictationPane::importModelFolder()
{
    // Fixed at the click and handed to the worker by value, so choosing another model during the
    // import does not redirect it.
    const DictationModel model = m_settings.dictationModel.value();
    const QString message = dictationText("Choose a folder made for %1 by tools/convert_speech_model.py.").arg(folderName(model));
    // A cancelled dialog gives an empty list, and value(0) turns that into an empty string, which
    // ends the import below.
    const QString chosen = settingsChooseFolders(m_environment, message, &m_form).value(0);
    if (chosen.isEmpty())
        return;
    const QString root = DictationModelStore::defaultRoot(m_environment.paths);
    // Stays disabled until the import has finished, so a second one cannot be started from this
    // button meanwhile. The row's path gives way to "Importing…" for the same time.
    m_importButton->setEnabled(false);
    m_folderRow->subtitleLabel()->setText(dictationText("Importing\u2026"));
    // The import runs off the main thread and works on copies alone; the widgets are touched only
    // in the second function, which gets the result.
    runOffMain(
        this, [model, chosen, root] { return DictationModelDownloader::importFolder(model, chosen, root); },
        [this, root](std::expected<void, DictationModelDownloader::Error> imported) {
            // Reached after success and failure alike, so the button comes back in both cases. The
            // path is shown again too, with the reason on a second line if the import failed.
            m_importButton->setEnabled(true);
            const QString where = QDir::toNativeSeparators(root);
            m_folderRow->subtitleLabel()->setText(imported ? where
                                                           : where + u'\n' + dictationText("Not imported: ") + imported.error().description());
            // The main application looks at the folders again and tells the pane.
            settingsNotify(m_environment, SettingsActionKind::refreshDictationModels);
        });
}

void DictationPane::measure()
{
    const DictationModel model = m_settings.dictationModel.value();
    // Counted up before the early return, so it also cancels a measurement under way: if number 4
    // is running when dictation is switched off, the counter goes to 5 and the result of 4 is
    // dropped.
    const std::uint64_t measurement = ++m_measurement;
    // No folder is walked while dictation is off or the model is not reported as installed; the
    // row then has no new size to wait for.
    if (!m_settings.dictationEnabled.value() || !m_installed.contains(raw(model)))
        return;
    const QString folder = QDir(DictationModelStore::defaultRoot(m_environment.paths)).filePath(folderName(model));
    // The worker gets the folder's path and nothing of the pane. The result comes with the model
    // and number it was started for, which the second function checks against the present ones.
    runOffMain(this, [folder] { return folderSize(folder); }, [this, model, measurement](std::optional<std::int64_t> size) {
        // A measurement that finished after another model was picked is dropped.
        if (measurement != m_measurement || m_settings.dictationModel.value() != model)
            return;
        m_modelSize = size;
        refreshModelRow();
    });
}

// The hint concerns holding the shortcut down, so it is hidden in the other mode and the rest is
// skipped. It runs again on changes of the mode, of the shortcuts and of the palette.
void DictationPane::refreshHint()
{
    const bool hold = m_settings.dictationMode.value() == DictationMode::pushToTalk;
    m_hint->setVisible(hold);
    if (!hold)
        return;
    const std::optional<HotKeyBinding> binding = m_environment.hotKeys.binding(HotKeyAction::dictation());
    const DictationCoordinator::Binding kind = bindingKind(binding);
    std::optional<QString> conflict;
    // A conflict is looked up only for a shortcut that can be held. That kind also means a binding
    // is present, which the dereference depends on.
    if (kind == DictationCoordinator::Binding::holdable)
        conflict = m_environment.hotKeys.conflictDescription(*binding, HotKeyAction::dictation(), false);
    // If the environment offers no such check, auto-repeat is taken to be detectable and gives no
    // cause for a warning.
    const bool detectable = !m_environment.detectableAutoRepeat || m_environment.detectableAutoRepeat();
    const std::optional<QString> warning = dictationHoldToTalkProblem(kind, conflict, detectable);
    // The label's own palette is changed in its text colour alone; each branch sets that colour,
    // so a warning's orange does not stay behind once the problem is solved.
    QPalette palette = m_hint->palette();
    if (warning) {
        m_hint->setText(*warning);
        palette.setColor(QPalette::WindowText, QColor(0xff, 0x95, 0x00));
    } else {
        m_hint->setText(dictationText("Hold a key combination or a single modifier; release it to transcribe. Double taps work in toggle mode."));
        palette.setColor(QPalette::WindowText, secondary());
    }
    m_hint->setPalette(palette);
}

// Decides whether the access row shows, what it says and what its button offers. An undecided
// permission gives "Grant Access…"; a refused one gives "Open Privacy Settings…" if the desktop
// has such a page, and otherwise the reason without a button.
void DictationPane::refreshAccess()
{
    PermissionProbes& probes = m_environment.permissions;
    m_microphoneAccess = probes.microphoneAccess();
    const bool asks = m_microphoneAccess == MicrophoneAccess::notDetermined;
    // The texts below are set even when the row is hidden, so hiding needs no branch of its own.
    m_accessRow->setVisible(m_microphoneAccess != MicrophoneAccess::authorized);
    // Where the desktop has no settings page to open, the row says what to do instead of
    // offering a button that could do nothing.
    const bool opens = asks || probes.canOpenPrivacySettings();
    const QString reason = probes.microphoneRefusalReason();
    // No microphone at all is not a refused permission: the row says which it is.
    const bool missing = probes.microphoneMissing();
    m_accessTitle->setText(missing ? dictationText("No microphone found") : dictationText("Microphone access required"));
    // With no device and nothing for a button to open, the row is left with advice: the probe's
    // reason, or the general sentence if it has none. The early return keeps the lines below from
    // replacing it.
    if (missing && !opens) {
        m_accessDetail->setText(reason.isEmpty() ? dictationText("Connect a microphone or a headset; this row follows within a second.") : reason);
        m_accessButton->setVisible(false);
        return;
    }
    // The probe's reason is used only where there is no button; beside a button the short
    // explanation is enough.
    m_accessDetail->setText(opens || reason.isEmpty() ? dictationText("Needed to record your dictation.") : reason);
    m_accessButton->setVisible(opens);
    m_accessButton->setText(asks ? dictationText("Grant Access\u2026") : dictationText("Open Privacy Settings\u2026"));
}

void DictationPane::askForMicrophoneAccess()
{
    // The system's question is asked only while the permission is undecided. After a decision the
    // settings page is opened instead, and the row catches up when the application becomes active
    // again.
    if (m_microphoneAccess != MicrophoneAccess::notDetermined) {
        m_environment.permissions.openMicrophonePrivacySettings();
        return;
    }
    // The user may close the settings before answering, so the callback holds a guarded pointer.
    // It ignores the answer it is given and has refreshAccess ask the probe, which keeps a single
    // source for the row's state.
    QPointer<DictationPane> self(this);
    m_environment.permissions.requestMicrophoneAccess([self](bool) {
        if (self)
            self->refreshAccess();
    });
}

void DictationPane::refreshMicrophones()
{
    // The devices are asked for only while dictation is on and the environment has a function for
    // it; otherwise the list is empty.
    m_microphones = m_environment.dictationMicrophones && m_settings.dictationEnabled.value() ? m_environment.dictationMicrophones()
                                                                                             : std::vector<MicrophoneDevice>{};
    m_microphone->clear();
    // The first entry is present in either case and has an empty id, so index 0 stands for "no
    // device chosen". Its text alone tells whether there are devices to choose from.
    m_microphone->addItem(m_microphones.empty() ? dictationText("No microphone available") : dictationText("System default"), QString());
    if (!m_microphones.empty())
        m_microphone->insertSeparator(1);
    for (const MicrophoneDevice& device : m_microphones)
        m_microphone->addItem(device.name, device.id);
    const std::optional<QString> stored = m_settings.dictationMicrophone.value();
    // A stored device that is gone selects nothing; the setting stays.
    m_microphone->setCurrentIndex(stored ? m_microphone->findData(*stored) : 0);
}

} // namespace

// Turns the main program's status into what the row for one model shows, without touching any
// widget. The order of the tests matters: a running download comes first, then a folder on disk,
// and what is left counts as not installed.
DictationModelRow dictationModelRow(const MainAppStatus::DictationModels& status, const QString& model)
{
    DictationModelRow row;
    // `downloading` may be empty and then equals no model. The state and button are left at their
    // defaults, because the progress block replaces the row that would show them.
    if (status.downloading == model) {
        row.showsProgress = true;
        return row;
    }
    if (status.installed.contains(model) || status.incomplete.contains(model)) {
        // A folder left incomplete makes every download fail: removing it is the way out.
        row.state = status.installed.contains(model) ? dictationText("Installed") : dictationText("Incomplete");
        row.button = DictationModelRow::Button::remove;
        // Removal waits for a transcription to end, since that may be using a model, and for any
        // other removal under way.
        row.buttonEnabled = !status.transcribing && !status.removing;
        return row;
    }
    row.state = dictationText("Not installed");
    row.button = DictationModelRow::Button::download;
    // One download at a time: while another model is being fetched this button is disabled. A
    // removal blocks the download only if it is of this same model; removing redux does not keep
    // ultra from being downloaded.
    row.buttonEnabled = !status.downloading && status.removing != model;
    return row;
}

// Follows the counts through three stages: no counts yet, bytes still to come, and every byte
// received. With 632'000'000 of 632'000'000 the text is the finishing one, as the download is
// still reported as running.
QString dictationDownloadStatusText(const MainAppStatus::DictationModels& status)
{
    if (!status.received || !status.total)
        return dictationText("Preparing download\u2026");
    // A total below 1 tells nothing about the end, so it is treated as still downloading instead
    // of as finished.
    if (*status.total < 1 || *status.received < *status.total)
        return dictationText("Downloading model\u2026");
    return dictationText("Finishing download\u2026");
}

SettingsForm* makeDictationSettingsPane(SettingsPaneContext& context)
{
    auto* form = new SettingsForm(context.navigation, T::dictation, context.environment.scheduler);
    form->setObjectName(QStringLiteral("dictationPane"));
    // The pointer is not kept because the pane makes itself a child of the form and is deleted
    // along with it. The form must therefore exist first.
    new DictationPane(context, *form);
    return form;
}

} // namespace kv
