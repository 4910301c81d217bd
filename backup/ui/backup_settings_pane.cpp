/*
 * Builds the settings form for exporting, restoring and importing backups and for switching the
 * settings file, and connects it to a model. Widgets pass clicks and edits to the model; the model
 * sends its requests through effects that open file panels, ask questions or call the main
 * application over the link. Each change comes back through one refresh closure, which sets the
 * widgets from the model and the settings. Refresh must not set off the model again, so it blocks
 * signals or relies on ones that only user input emits. The form owns the model from the end of
 * the build until it is destroyed.
 */
#include "backup/ui/backup_settings_pane.h"

#include "backup/ui/backup_file_panels.h"
#include "palette/kit/dialog_request.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/form_fields.h"
#include "platform/fd_io.h"
#include "platform/async.h"
#include "platform/file_manager.h"
#include "settings/app_settings.h"
#include "settings/link/main_app_link.h"
#include "settings/settings_file_repository.h"
#include "settings/kit/ui/settings_form.h"
#include "settings_window/main_app_unreachable.h"
#include "settings_window/settings_environment.h"

#include <QCheckBox>
#include <QMouseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <QMessageBox>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kv {

namespace {

QString paneText(const char* text)
{
    return QCoreApplication::translate("Backup", text);
}

// The outcome of an export, a restore or an import: a green check or an orange warning before
// its sentence.
void showOutcome(SettingsStatusLine& line, const BackupPaneModel::Status& status)
{
    if (status.success)
        line.set(QStringLiteral("checkmark.circle.fill"), SettingsStatusLine::successColor(), status.message);
    else
        line.set(QStringLiteral("exclamationmark.triangle.fill"), SettingsStatusLine::problemColor(), status.message);
}

// Opens a question without blocking and answers with the index of the pressed button in `buttons`,
// which must not be empty. The last entry is the way out: it gets the reject role, and its index
// is also given when the box closes without one of these buttons. With three buttons that is 2.
void askQuestion(QWidget* parent, const QString& title, const QString& message, const QStringList& buttons,
                 std::function<void(int)> answer)
{
    auto* box = new QMessageBox(QMessageBox::Question, title, message, QMessageBox::NoButton, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    std::vector<QPushButton*> added;
    for (int i = 0; i < buttons.size(); ++i)
        added.push_back(box->addButton(buttons[i], i + 1 == buttons.size() ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
    box->setDefaultButton(added.front());
    // The box is the context object and deletes itself on close, so the pressed button has to be
    // looked up here, while the buttons still exist.
    QObject::connect(box, &QMessageBox::finished, box, [box, added, answer = std::move(answer)](int) {
        const auto it = std::find(added.begin(), added.end(), box->clickedButton());
        answer(it == added.end() ? int(added.size()) - 1 : int(it - added.begin()));
    });
    box->open();
}

// Connects the model's effects to the file panels, the question box and the link. The closures
// keep plain pointers to `parent` and the link, so they must not be called after either is gone.
// The link may be null, and the effects that use it test for that.
BackupPaneModel::Effects linkEffects(SettingsEnvironment& environment, QWidget* parent)
{
    BackupPaneModel::Effects effects;
    const QString home = environment.paths.home();
    effects.chooseSavePath = [parent, home](const QString& name, std::function<void(std::optional<QString>)> done) {
        showBackupFilePanel(BackupFilePanel::saveBackup, parent, home, name, std::move(done));
    };
    effects.chooseOpenPath = [parent, home](std::function<void(std::optional<QString>)> done) {
        showBackupFilePanel(BackupFilePanel::openBackup, parent, home, {}, std::move(done));
    };
    MainAppLink* link = environment.mainApp;
    // A cancelled call becomes a failure without text, which the model's record() passes over, so
    // the status line keeps what it showed.
    auto failureOf = [](const SettingsCallError& error) -> BackupPaneModel::Failure {
        if (error.cancelled)
            return std::nullopt;
        return error.description();
    };
    effects.backup = [link, failureOf](QJsonObject call, std::function<void(std::expected<QString, BackupPaneModel::Failure>)> done) {
        // Without a link the answer comes before this call returns, so the caller must have set
        // its busy state beforehand.
        if (!link)
            return done(std::unexpected(BackupPaneModel::Failure(lostConnectionMessage())));
        link->callBackup(call, [done, failureOf](std::expected<QString, SettingsCallError> answer) {
            if (answer)
                done(*answer);
            else
                done(std::unexpected(failureOf(answer.error())));
        });
    };
    effects.prepare = [link, failureOf](const QString& path, std::function<void(std::expected<BackupPreview, BackupPaneModel::Failure>)> done)
        -> std::function<void()> {
        // Here too the answer comes first, and the empty function returned after it says that
        // nothing can be withdrawn.
        if (!link) {
            done(std::unexpected(BackupPaneModel::Failure(lostConnectionMessage())));
            return {};
        }
        const QUuid id = link->prepareBackup(QUrl::fromLocalFile(path), [done, failureOf](std::expected<QJsonValue, SettingsCallError> answer) {
            if (!answer)
                return done(std::unexpected(failureOf(answer.error())));
            // An answer that arrives but cannot be read as a preview is reported as a failure,
            // with the text for unreadable answers.
            if (auto preview = BackupPreview::fromJson(*answer))
                return done(*preview);
            done(std::unexpected(BackupPaneModel::Failure(SettingsCallError::unreadableAnswer().description())));
        });
        // A null id names no pending call. The model tests the function it gets before calling it,
        // so an empty one is a valid result.
        if (id.isNull())
            return {};
        return [link, id] { link->cancelCall(id); };
    };
    effects.perform = [link](SettingsAction action) {
        if (link)
            link->perform(action);
    };
    effects.chooseAnyFile = [parent, home](std::function<void(std::optional<QString>)> done) {
        showBackupFilePanel(BackupFilePanel::openAnyFile, parent, home, {}, std::move(done));
    };
    effects.readSignature = [parent](const QString& path, std::function<void(bool)> done) {
        runOffMain(
            parent,
            [path] {
                // A pipe picked by mistake would hold this pool thread until a writer came.
                QFile file;
                // A file that cannot be opened as a regular one gives false, so it is shown as no
                // Raycast export rather than as an error.
                return openRegularFile(file, path) && RaycastDecoder::hasSignature(file.read(8));
            },
            std::move(done));
    };
    effects.confirmExecutable = [parent](const QString& message, std::function<void(bool)> answer) {
        // Import is index 0. Cancel is index 1, which closing the box also yields, so only a press
        // on Import confirms.
        askQuestion(parent, paneText("Import executable commands?"), message, {paneText("Import"), paneText("Cancel")},
                    [answer = std::move(answer)](int index) { answer(index == 0); });
    };
    return effects;
}

// One cell of a checklist: the box, the category's tile and its label, and an optional count.
// A checkbox with its tile and words: a press anywhere on them toggles the box, as a checkbox's
// own label does.
class ChecklistCell : public QWidget {
public:
    explicit ChecklistCell(QCheckBox* box) : m_box(box) {}

protected:
    // Acts on the release, and only inside the cell, so a press can be taken back by dragging
    // away. It goes through click(), which makes the box emit the same signals as a press on the
    // box itself.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_box->isEnabled())
            m_box->click();
        QWidget::mouseReleaseEvent(event);
    }

private:
    QCheckBox* m_box;
};

// A category's words with the count a backup holds after them in the secondary ink, which is
// worked out again when light and dark switch while the pane is open.
class CountedLabel : public QLabel {
public:
    CountedLabel(QString label, QString count) : m_label(std::move(label)), m_count(std::move(count))
    {
        setWordWrap(true);
        compose();
    }

protected:
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            compose();
    }

private:
    void compose()
    {
        // Half way between the text and the window, as secondary text reads in either theme.
        const QColor ink = palette().color(QPalette::WindowText);
        const QColor paper = palette().color(QPalette::Window);
        // The mean of each channel: an ink of 0 on paper of 240 gives 120. An opaque mix is needed
        // because name() writes the colour into the HTML without its alpha.
        const QColor secondary((ink.red() + paper.red()) / 2, (ink.green() + paper.green()) / 2, (ink.blue() + paper.blue()) / 2);
        // Both parts are escaped, since the label shows them as rich text and a "<" or "&" in them
        // would be read as markup.
        const QString html = m_label.toHtmlEscaped()
            + QStringLiteral(" <span style=\"color:%1\">%2</span>").arg(secondary.name(), m_count.toHtmlEscaped());
        // Setting equal text again would only cause another layout pass.
        if (text() != html)
            setText(html);
    }

    QString m_label;
    QString m_count;
};

// The "info.circle" behind which a left-out category gives its reason, in the secondary shade of
// the appearance shown, drawn again when light and dark switch while the pane is open.
class InfoMark : public QLabel {
public:
    explicit InfoMark(const QString& reason)
    {
        setObjectName(QStringLiteral("backupExclusionInfo"));
        setToolTip(reason);
        setAccessibleName(reason);
        setAlignment(Qt::AlignCenter);
        setFixedSize(16, 16);
        draw();
    }

protected:
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            draw();
    }

private:
    void draw()
    {
        QColor secondary = palette().color(QPalette::WindowText);
        secondary.setAlphaF(0.6f);
        // A palette change that leaves this colour alone needs no new picture. The first call
        // always draws, because no pixmap is set yet.
        if (!pixmap().isNull() && secondary == m_drawn)
            return;
        m_drawn = secondary;
        const qreal ratio = devicePixelRatioF();
        // Drawn in device pixels and then marked with the ratio: at 2.0 the image is 32 by 32
        // pixels and still covers 16 by 16 on screen, so it stays sharp.
        QPixmap mark = QPixmap::fromImage(kit::renderSymbol(QStringLiteral("info.circle"), QSize(16, 16) * ratio, secondary));
        mark.setDevicePixelRatio(ratio);
        setPixmap(mark);
    }

    QColor m_drawn;
};

// Puts a box without a parent into a new cell. The layout makes the box a child of the cell, so
// deleting the cell deletes the box, and a pointer the caller kept to it is then invalid.
QWidget* checklistCell(QCheckBox* box, const QString& symbol, IconTint tint, const QString& label, const std::optional<QString>& count)
{
    auto* cell = new ChecklistCell(box);
    // The box stands without text of its own: assistive technology reads it by its words.
    box->setAccessibleName(count ? label + QStringLiteral(", ") + *count : label);
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(box);
    row->addWidget(new SettingsSymbolTile(symbol, tint, SettingsSymbolTile::Scale::row));
    // The count follows the label in the secondary colour; a narrow pane wraps it rather than
    // pushing the form wider than the window.
    QLabel* text = count ? new CountedLabel(label, *count) : new QLabel(label);
    // The checklists' words are callout text: twelve to the body's thirteen.
    QFont callout = text->font();
    // Scaled from the label's own size, so it follows the system font: 13 points become 12, and
    // 9.75 become 9.
    callout.setPointSizeF(callout.pointSizeF() * 12.0 / 13.0);
    text->setFont(callout);
    row->addWidget(text, 1);
    return cell;
}

// Select All / Deselect All under a checklist: a link in the caption size, in the link colour.
void styleAsLink(QPushButton* button)
{
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QFont caption = button->font();
    // Taken from the button's current size, so 13 points become 11.5.
    caption.setPointSizeF(caption.pointSizeF() - 1.5);
    button->setFont(caption);
    // The colour is named by its palette role instead of a fixed value, which ties it to the
    // theme's link colour.
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; background: transparent; color: palette(link); }"));
}

// The two-column checklist of categories with its Select All / Deselect All button.
class CategoryChecklist : public QWidget {
public:
    // Lays out an empty grid; the boxes come with the first show(). The list edits the given set
    // through the model, so the export and the import list share one class, each with its own
    // selection.
    CategoryChecklist(BackupPaneModel& model, std::set<BackupCategory>& selection) : m_model(model), m_selection(selection)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 8, 12, 8);
        column->setSpacing(8);
        m_grid = new QGridLayout;
        m_grid->setHorizontalSpacing(8);
        m_grid->setVerticalSpacing(6);
        m_grid->setColumnStretch(0, 1);
        m_grid->setColumnStretch(1, 1);
        column->addLayout(m_grid);
        m_toggle = new QPushButton(this);
        styleAsLink(m_toggle);
        m_toggle->setObjectName(QStringLiteral("backupToggleAll"));
        column->addWidget(m_toggle, 0, Qt::AlignLeft);
        // The list is read at the time of the press, so Select All ticks just the categories shown
        // then.
        QObject::connect(m_toggle, &QPushButton::clicked, this, [this] { m_model.toggleAll(m_selection, m_listed); });
    }
    // `available` none: all eight without counts.
    void show(const std::optional<std::map<BackupCategory, std::int64_t>>& available)
    {
        std::vector<BackupCategory> listed;
        for (BackupCategory category : backup_category::allCases)
            if (!available || available->contains(category))
                listed.push_back(category);
        // The boxes are rebuilt only when the categories or their counts differ. A toggled box
        // leads back here through the model's notification while it is still emitting its signal;
        // list and counts are unchanged then, so it is not deleted under its own call.
        if (listed != m_listed || available != m_available) {
            // takeAt hands over the layout item but does not delete the widget in it, so both are
            // deleted here.
            while (QLayoutItem* item = m_grid->takeAt(0)) {
                delete item->widget();
                delete item;
            }
            // These pointers went with the cells deleted above and must not reach the loop that
            // sets the ticks.
            m_boxes.clear();
            m_listed = listed;
            m_available = available;
            for (std::size_t i = 0; i < listed.size(); ++i) {
                const BackupCategory category = listed[i];
                const BackupCategoryDescriptor descriptor = backupCategoryDescriptor(category);
                auto* box = new QCheckBox;
                box->setObjectName(QStringLiteral("backupCategory-") + backupCategoryRawValue(category));
                // at() finds every listed category, because the list was filtered by the same map.
                const auto count = available ? backupCategoryCountText(category, available->at(category)) : std::nullopt;
                // Two columns filled row by row: index 5 goes to row 2, column 1.
                m_grid->addWidget(checklistCell(box, descriptor.symbol, descriptor.tint, descriptor.label, count), int(i / 2), int(i % 2));
                QObject::connect(box, &QCheckBox::toggled, this, [this, category](bool on) {
                    // Passes on only a real difference, so a box that merely catches up with the
                    // selection causes no second change and no further notification.
                    if (on != m_selection.contains(category))
                        m_model.toggle(m_selection, category, on);
                });
                m_boxes.emplace_back(category, box);
            }
        }
        // The ticks are set on each call, also without a rebuild, since Select All changes the
        // selection but not the list. Signals are blocked so that this does not count as user
        // input.
        for (const auto& [category, box] : m_boxes) {
            const QSignalBlocker quiet(box);
            box->setChecked(m_selection.contains(category));
        }
        // Follows the rule of toggleAll: a single tick makes the next press clear the selection,
        // so the text says Deselect All from the first tick on.
        m_toggle->setText(m_selection.empty() ? paneText("Select All") : paneText("Deselect All"));
    }

private:
    // Both references point into the model, which therefore has to exist for as long as the list
    // is used.
    BackupPaneModel& m_model;
    std::set<BackupCategory>& m_selection;
    QGridLayout* m_grid;
    QPushButton* m_toggle;
    std::vector<BackupCategory> m_listed{BackupCategory::learning}; // never the first real list
    std::optional<std::map<BackupCategory, std::int64_t>> m_available;
    std::vector<std::pair<BackupCategory, QCheckBox*>> m_boxes;
};

// A button that a small busy bar replaces while its work runs.
QStackedWidget* busyButton(QPushButton* button)
{
    // Index 0 is the button and index 1 the bar; refresh switches between them by these numbers.
    // While the bar shows, the button cannot be clicked.
    auto* stack = new QStackedWidget;
    stack->addWidget(button);
    auto* bar = new QProgressBar;
    // A range from 0 to 0 makes the bar show activity without a percentage, as the work reports
    // none.
    bar->setRange(0, 0);
    bar->setMaximumWidth(80);
    bar->setTextVisible(false);
    stack->addWidget(bar);
    return stack;
}

} // namespace

SettingsForm* makeBackupSettingsPane(SettingsPaneContext& context)
{
    return makeBackupSettingsPane(context, nullptr);
}

// Builds all sections first, then the refresh closure that captures their widgets, and last ties
// the model's life to the form. A given model is used with its own effects; a null one is replaced
// by a model that talks to the main application.
SettingsForm* makeBackupSettingsPane(SettingsPaneContext& context, std::unique_ptr<BackupPaneModel> given)
{
    SettingsEnvironment& environment = context.environment;
    // The form comes before the model, because the effects use it as the parent of their panels
    // and questions.
    auto* form = new SettingsForm(context.navigation, SettingsTab::backup, environment.scheduler);
    auto model = given ? std::move(given) : std::make_unique<BackupPaneModel>(linkEffects(environment, form));
    // The reference stays valid after the pointer is released further down: the object does not
    // move, only its owner changes. The click handlers below rely on that.
    BackupPaneModel& m = *model;
    const auto anchor = [](const char* title) { return SettingsAnchor::of(SettingsTab::backup, title); };

    // Export.
    SettingsFormSection* exportSection = form->addSection(anchor("Export"));
    auto* exportButton = new QPushButton(paneText("Export…"));
    exportButton->setObjectName(QStringLiteral("backupExport"));
    QStackedWidget* exportTrailing = busyButton(exportButton);
    SettingsRow::Options exportOptions;
    exportOptions.title = paneText("Export Backup");
    exportOptions.subtitle = paneText("The ticked items, as one .kestrova file.");
    exportOptions.anchor = anchor("Export");
    exportOptions.trailing = exportTrailing;
    exportSection->addRow(new SettingsRow(*form, exportOptions));
    // Bound to the export selection, which starts with every category ticked; the import list
    // further down edits the import selection instead.
    auto* exportList = new CategoryChecklist(m, m.exportSelection);
    exportSection->addRow(exportList);
    auto* status = new SettingsStatusLine;
    status->setObjectName(QStringLiteral("backupStatus"));
    status->setContentsMargins(12, 8, 12, 8);
    // This one line also carries the outcomes of preparing and restoring, which belong to the
    // import section below it.
    exportSection->addRow(status);
    QObject::connect(exportButton, &QPushButton::clicked, form, [&m] { m.startExport(); });

    // Not Included.
    SettingsFormSection* excluded = form->addSection(anchor("Not Included"));
    for (const BackupExclusionInfo& exclusion : backupExclusions()) {
        SettingsRow::Options options;
        options.title = exclusion.label;
        options.icon = new SettingsSymbolTile(exclusion.symbol, exclusion.tint, SettingsSymbolTile::Scale::row);
        // Why it is left out, behind the "info.circle" symbol in the secondary shade.
        options.trailing = new InfoMark(exclusion.reason);
        excluded->addRow(new SettingsRow(*form, options));
    }

    // Import.
    SettingsFormSection* importSection = form->addSection(anchor("Import"));
    auto* choose = new QPushButton(paneText("Choose…"));
    choose->setObjectName(QStringLiteral("backupChoose"));
    SettingsRow::Options fileOptions;
    fileOptions.title = paneText("Backup File");
    fileOptions.subtitle = m.backupFileSubtitle();
    fileOptions.anchor = anchor("Import");
    fileOptions.trailing = choose;
    auto* fileRow = new SettingsRow(*form, fileOptions);
    importSection->addRow(fileRow);
    auto* importList = new CategoryChecklist(m, m.importSelection);
    importSection->addRow(importList);
    auto* restoreButton = new QPushButton(paneText("Import"));
    restoreButton->setObjectName(QStringLiteral("backupRestore"));
    QStackedWidget* restoreTrailing = busyButton(restoreButton);
    SettingsRow::Options restoreOptions;
    restoreOptions.title = paneText("Import");
    restoreOptions.trailing = restoreTrailing;
    auto* restoreRow = new SettingsRow(*form, restoreOptions);
    importSection->addRow(restoreRow);
    // The form is the context of these connections, so they end with it and cannot reach the model
    // afterwards.
    QObject::connect(choose, &QPushButton::clicked, form, [&m] { m.chooseBackupFile(); });
    QObject::connect(restoreButton, &QPushButton::clicked, form, [&m] { m.startRestore(); });

    // Import from Raycast.
    SettingsFormSection* raycastSection = form->addSection(anchor("Import from Raycast"));
    auto* chooseExport = new QPushButton(paneText("Choose…"));
    chooseExport->setObjectName(QStringLiteral("raycastChoose"));
    SettingsRow::Options exportFileOptions;
    exportFileOptions.title = paneText("Raycast Export");
    exportFileOptions.subtitle = m.raycastFileSubtitle();
    exportFileOptions.anchor = anchor("Import from Raycast");
    exportFileOptions.trailing = chooseExport;
    auto* raycastFileRow = new SettingsRow(*form, exportFileOptions);
    raycastSection->addRow(raycastFileRow);
    // The kit's secret field: masked, its eye reveals it, and no input method learns from it.
    auto* secret = new kit::RevealableSecureField(paneText("Passphrase"), environment.kit);
    secret->setPrompt(paneText("Export password"));
    QLineEdit* passphraseField = secret->field();
    passphraseField->setObjectName(QStringLiteral("raycastPassphrase"));
    passphraseField->setFixedWidth(160);
    SettingsRow::Options passphraseOptions;
    passphraseOptions.title = paneText("Passphrase");
    passphraseOptions.trailing = secret;
    raycastSection->addRow(new SettingsRow(*form, passphraseOptions));
    // The eleven things an import may take over, with Select All / Deselect All.
    auto* raycastChecklist = new QWidget;
    auto* raycastColumn = new QVBoxLayout(raycastChecklist);
    raycastColumn->setContentsMargins(12, 8, 12, 8);
    raycastColumn->setSpacing(8);
    auto* raycastGrid = new QGridLayout;
    raycastGrid->setHorizontalSpacing(8);
    raycastGrid->setVerticalSpacing(6);
    raycastGrid->setColumnStretch(0, 1);
    raycastGrid->setColumnStretch(1, 1);
    raycastColumn->addLayout(raycastGrid);
    // Pairs each option's bit with its box, so that refresh can set the ticks; the closure later
    // takes its own copy of the list.
    std::vector<std::pair<std::int64_t, QCheckBox*>> raycastBoxes;
    const auto categories = RaycastImportSelection::categories();
    for (std::size_t i = 0; i < categories.size(); ++i) {
        const auto& category = categories[i];
        auto* box = new QCheckBox;
        box->setObjectName(QStringLiteral("raycastOption-") + QString::number(category.option));
        // Same placement as in the category checklist, two to a row, but without counts.
        raycastGrid->addWidget(checklistCell(box, QString::fromLatin1(category.symbol), category.tint, category.label, std::nullopt),
                               int(i / 2), int(i % 2));
        // Every toggled signal is passed on unfiltered, which is why refresh has to block the
        // signals of these boxes when it sets them.
        QObject::connect(box, &QCheckBox::toggled, form, [&m, option = category.option](bool on) { m.toggleRaycastOption(option, on); });
        raycastBoxes.emplace_back(category.option, box);
    }
    auto* raycastToggle = new QPushButton;
    styleAsLink(raycastToggle);
    raycastToggle->setObjectName(QStringLiteral("raycastToggleAll"));
    raycastColumn->addWidget(raycastToggle, 0, Qt::AlignLeft);
    QObject::connect(raycastToggle, &QPushButton::clicked, form, [&m] { m.toggleAllRaycastOptions(); });
    raycastSection->addRow(raycastChecklist);
    // Raycast does not run on this desktop, so there is never one to quit: only the note shows.
    auto* raycastNote = new SettingsStatusLine;
    raycastNote->setObjectName(QStringLiteral("raycastNote"));
    raycastNote->setContentsMargins(12, 8, 12, 8);
    // The window's text at 60 %, of the appearance of the moment.
    const auto inkNote = [raycastNote] {
        QColor secondary = raycastNote->palette().color(QPalette::WindowText);
        secondary.setAlphaF(0.6f);
        raycastNote->set(QStringLiteral("info.circle"), secondary, paneText("Unset matching Raycast shortcuts to avoid conflicts."));
    };
    inkNote();
    // The colour is computed once per call, so it has to be worked out again when the palette
    // changes.
    onPaletteChange(raycastNote, inkNote);
    raycastSection->addRow(raycastNote);
    auto* raycastImport = new QPushButton(paneText("Import"));
    raycastImport->setObjectName(QStringLiteral("raycastImport"));
    QStackedWidget* raycastTrailing = busyButton(raycastImport);
    SettingsRow::Options raycastImportOptions;
    raycastImportOptions.title = paneText("Import");
    raycastImportOptions.trailing = raycastTrailing;
    raycastSection->addRow(new SettingsRow(*form, raycastImportOptions));
    auto* raycastStatus = new SettingsStatusLine;
    raycastStatus->setObjectName(QStringLiteral("raycastStatus"));
    raycastStatus->setContentsMargins(12, 8, 12, 8);
    raycastSection->addRow(raycastStatus);
    QObject::connect(chooseExport, &QPushButton::clicked, form, [&m] { m.chooseRaycastFile(); });
    // textEdited is emitted for typing but not for setText, so refresh can write to the field
    // without feeding its text back into the model.
    QObject::connect(passphraseField, &QLineEdit::textEdited, form, [&m](const QString& text) { m.setPassphrase(text); });
    // Return does the same as the button. With a file, a passphrase or an option missing,
    // startRaycastImport returns without doing anything.
    QObject::connect(passphraseField, &QLineEdit::returnPressed, form, [&m] { m.startRaycastImport(); });
    QObject::connect(raycastImport, &QPushButton::clicked, form, [&m] { m.startRaycastImport(); });

    // Settings File.
    SettingsFormSection* fileSection = form->addSection(anchor("Settings File"));
    const QString settingsFile = settingsFileURL(environment.paths, QStringLiteral("com.lornquist.kestrova"));
    QString shownPath = settingsFile;
    // Shortens the path for display only. The slash in the comparison matters: with the home
    // /home/u, /home/u/a/b becomes ~/a/b, while /home/u2/a/b is left whole. The full path is still
    // used for the file checks.
    if (shownPath.startsWith(environment.paths.home() + u'/'))
        shownPath = u'~' + shownPath.mid(environment.paths.home().size());
    auto* fileSwitch = new SettingsSwitch;
    fileSwitch->setObjectName(QStringLiteral("backupSettingsFile"));
    fileSwitch->setCheckable(true);
    SettingsRow::Options switchOptions;
    switchOptions.title = paneText("Sync settings file");
    switchOptions.subtitle = shownPath;
    switchOptions.anchor = anchor("Settings File");
    switchOptions.trailing = fileSwitch;
    fileSection->addRow(new SettingsRow(*form, switchOptions));
    auto* reveal = new QPushButton(paneText("Show in File Manager"));
    SettingsRow::Options revealOptions;
    revealOptions.title = paneText("Settings changed here are written to the file, and edits to it apply here.");
    revealOptions.labelOpacity = 0.6;
    revealOptions.trailing = reveal;
    auto* revealRow = new SettingsRow(*form, revealOptions);
    fileSection->addRow(revealRow);
    AppSettings& settings = environment.settings;
    // Only the main application starts or stops the file: while it cannot be reached the switch
    // stays as it is and the user is told why.
    auto sendChange = [&environment](SettingsFileChange change) {
        settingsPerform(environment, SettingsAction::make(SettingsActionKind::setSettingsFile,
                                                          {{QStringLiteral("_0"), encodeSettingsFileChange(change)}}));
    };
    QObject::connect(fileSwitch, &QAbstractButton::clicked, form, [form, fileSwitch, &settings, &environment, settingsFile, shownPath, sendChange] {
        // The wanted state is the opposite of the stored setting, not what the switch shows, since
        // the click has already flipped the switch.
        const bool on = !settings.settingsFileEnabled.value();
        {
            // Turned back at once: the switch shows the setting, and refresh moves it when the
            // setting really changes. A cancelled question or an unreachable main application thus
            // leaves it unchanged.
            const QSignalBlocker quiet(fileSwitch);
            fileSwitch->setChecked(settings.settingsFileEnabled.value());
        }
        if (!on)
            return sendChange(SettingsFileChange{SettingsFileChange::Kind::stop, false});
        // Without an existing file there is nothing to import or to replace, so the start needs no
        // question.
        if (!QFileInfo::exists(settingsFile))
            return sendChange(SettingsFileChange{SettingsFileChange::Kind::start, false});
        const QString title = paneText("Import the existing settings file?");
        // The path is put in after the translation, so a translated sentence can place it where
        // its grammar wants it.
        const QString message =
            paneText("%@ already exists. Import applies its settings here; Replace overwrites it with the current ones.")
                .replace(QStringLiteral("%@"), shownPath);
        // Import (0) starts with the flag true and Replace (1) with false. Cancel (2) sends
        // nothing, so the setting stays off.
        auto answer = [sendChange](int index) {
            if (index == 0 || index == 1)
                sendChange(SettingsFileChange{SettingsFileChange::Kind::start, index == 0});
        };
        // Where the environment offers no dialog of its own, a message box asks instead. Both list
        // the buttons in the same order, because one answer handler reads the index for both.
        if (!environment.presentDialog)
            return askQuestion(form, title, message, {paneText("Import"), paneText("Replace"), paneText("Cancel")}, answer);
        using Role = kit::DialogAction::Role;
        environment.presentDialog(kit::DialogRequest{title, message, QStringLiteral("square.and.arrow.down"), kit::DialogTone::neutral,
                                                     {{paneText("Import"), Role::standard},
                                                      {paneText("Replace"), Role::destructive},
                                                      {paneText("Cancel"), Role::cancel}},
                                                     0, 2, {}},
                                  answer);
    });
    reveal->setObjectName(QStringLiteral("backupRevealSettingsFile"));
    QObject::connect(reveal, &QPushButton::clicked, form, [form, settingsFile] {
        // Without a file manager that selects files, its folder is opened, or the user is told
        // where the file is: the button never does nothing.
        showItemsInFileManager({QUrl::fromLocalFile(settingsFile)}, [form = QPointer<SettingsForm>(form), settingsFile](bool shown) {
            // The answer may come after the form is closed, so the form is held by a QPointer and
            // tested before it serves as a parent.
            if (!shown && form)
                showFolderInFileManager(QFileInfo(settingsFile).absolutePath(), form);
        });
    });
    form->addStretch();

    // A new outcome line is scrolled into view, where the user acted.
    auto shownRaycastStatus = std::make_shared<std::optional<BackupPaneModel::Status>>();
    auto shownStatus = std::make_shared<std::optional<BackupPaneModel::Status>>();
    // Sets the widgets from the model and the settings in one pass, whatever changed, so a new
    // control needs its line here to stay current. Widgets are captured as pointers; the model and
    // the settings are taken by reference.
    auto refresh = [=, &m, &settings] {
        exportButton->setEnabled(!m.exportSelection.empty());
        exportTrailing->setCurrentIndex(m.exporting() ? 1 : 0);
        // The export list shows all categories without counts, so after the first call only its
        // ticks and its link text can change.
        exportList->show(std::nullopt);
        if (const auto& s = m.status()) {
            showOutcome(*status, *s);
            status->show();
            // Only an outcome that differs from the last one shown is scrolled to. Ticking a box
            // also refreshes, and would otherwise pull the page back to the status line each time.
            if (*shownStatus != s) {
                *shownStatus = s;
                // Left to the next turn of the event loop, because a line that was hidden until
                // now has no place in the layout yet.
                QTimer::singleShot(0, form, [form, status] { form->ensureWidgetVisible(status); });
            }
        } else {
            status->hide();
            // Forgetting it lets an equal outcome scroll again: if two exports fail with the same
            // text, the second one clears the status when it starts, which passes through here in
            // between.
            shownStatus->reset();
        }
        // Matches the guard in chooseBackupFile, which ignores a press while a file is being
        // prepared or restored.
        choose->setEnabled(!m.importingBackup() && !m.preparing());
        if (fileRow->subtitleLabel())
            fileRow->subtitleLabel()->setText(m.backupFileSubtitle());
        const bool previewed = m.preview().has_value();
        // The checklist and its button exist only for a prepared file; without a preview there are
        // no counts to fill them with.
        importList->setVisible(previewed);
        restoreRow->setVisible(previewed);
        if (previewed)
            importList->show(m.categoryCounts());
        restoreButton->setEnabled(!m.importSelection.empty());
        // The bar covers the whole restore, including the time the question about executable
        // commands is open.
        restoreTrailing->setCurrentIndex(m.importingBackup() ? 1 : 0);
        if (raycastFileRow->subtitleLabel())
            raycastFileRow->subtitleLabel()->setText(m.raycastFileSubtitle());
        // Written only when it differs, as setting the text moves the cursor to the end while the
        // user types. The case that matters is a finished import, after which the model's empty
        // passphrase clears the field.
        if (passphraseField->text() != m.passphrase)
            passphraseField->setText(m.passphrase);
        for (const auto& [option, box] : raycastBoxes) {
            // Without this, Select All would send each box's change back to the model, and each of
            // those would start another refresh inside this one.
            const QSignalBlocker quietBox(box);
            box->setChecked(m.raycastSelection.contains(option));
        }
        // Only the full selection offers Deselect All, as toggleAllRaycastOptions fills up a
        // partial one. The category checklists above do it the other way round.
        raycastToggle->setText(m.raycastSelection.rawValue == RaycastImportOptions::all ? paneText("Deselect All") : paneText("Select All"));
        raycastImport->setEnabled(m.canImportRaycast());
        raycastTrailing->setCurrentIndex(m.raycastImporting() ? 1 : 0);
        if (const auto& s = m.raycastStatus()) {
            showOutcome(*raycastStatus, *s);
            raycastStatus->show();
            if (*shownRaycastStatus != s) {
                *shownRaycastStatus = s;
                QTimer::singleShot(0, form, [form, raycastStatus] { form->ensureWidgetVisible(raycastStatus); });
            }
        } else {
            raycastStatus->hide();
            shownRaycastStatus->reset();
        }
        // Keeps the programmatic change from being announced as a toggle; the setting alone
        // decides what the switch shows.
        const QSignalBlocker quiet(fileSwitch);
        fileSwitch->setChecked(settings.settingsFileEnabled.value());
        revealRow->setVisible(settings.settingsFileEnabled.value());
    };
    // Set after all widgets exist, since refresh uses them all. The call that follows gives the
    // form its first state, before which the hidden rows and lines would be visible.
    m.changed = refresh;
    refresh();
    // The settings file is not part of the model, so a change of this setting, from here or
    // elsewhere, has to start a refresh by itself.
    form->keep(settings.settingsFileEnabled.observe([refresh](const bool&) { refresh(); }));
    // The model goes with the form; leaving the tab drops a preparation and an unused preview.
    auto* held = model.release();
    QObject::connect(form, &QObject::destroyed, [held] {
        // The order matters: the callback goes first, so that an answer arriving during the
        // cancellation cannot refresh widgets that are being destroyed. The cancellation needs the
        // model's effects and so comes before the delete, which marks the model as gone for
        // callbacks still on their way.
        held->changed = nullptr;
        held->cancelPreparation();
        delete held;
    });
    return form;
}

} // namespace kv
