/*
 * Lists the stored custom window sizes and opens a panel to create or edit one. The list is
 * rebuilt whole from the store when sizes, launcher visibility or the launcher switch change, so
 * its rows need no updating in place. The editor works on a copy of a size: its controls write
 * into the copy, and showSize writes the copy back to them. Save hands the copy to the store,
 * whose observers bring the result back to the list. Deletion goes through a question box to a
 * callback of the environment, not to the store directly.
 */
#include "settings_window/panes/custom_window_sizes_section.h"

#include "hotkeys/ui/shortcut_recorder.h"
#include "launcher/alias_store.h"
#include "launcher/app_entry.h"
#include "launcher/visibility_store.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/menu_icons.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/modal_action_button.h"
#include "settings/app_settings.h"
#include "settings/kit/ui/settings_editor_presenter.h"
#include "settings/kit/ui/settings_form.h"
#include "settings_window/panes/launcher_item_controls.h"
#include "settings_window/panes/settings_panes.h"
#include "settings_window/settings_environment.h"
#include "windows/custom_window_size_store.h"
#include "windows/editor/widget_appearance.h"
#include "windows/editor/window_layout_number_field.h"
#include "windows/editor/window_layout_preview.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace kv {

namespace {

using Unit = CustomWindowSize::Dimension::Unit;

// The texts of the list and of the editor share this one translation context; a string looked up
// under another context name would not find their translations.
QString sizesText(const char* english) { return QCoreApplication::translate("CustomWindowSizes", english); }

SettingsAnchor sizesAnchor() { return SettingsAnchor::of(SettingsTab::windowManagement, "Custom Sizes"); }

// The callout size of the body font (12 against 13 points).
QFont calloutFont(QFont font)
{
    // The size is scaled rather than fixed, so it follows the font it is given: 13 points become
    // 12, and 26 become 24.
    font.setPointSizeF(font.pointSizeF() * 12 / 13);
    return font;
}

QLabel* blockLabel(const QString& text)
{
    auto* label = new QLabel(text);
    QFont font = calloutFont(label->font());
    font.setWeight(QFont::Medium);
    label->setFont(font);
    return label;
}

// A block of the panel: its label, and 6 points below it what the label names.
QVBoxLayout* addBlock(QVBoxLayout* column, const QString& label)
{
    auto* block = new QVBoxLayout;
    block->setSpacing(6);
    block->addWidget(blockLabel(label));
    column->addLayout(block);
    return block;
}

// One of the two segments of a unit control: a checkable button, so Tab reaches it and a screen
// reader reads it by its unit and whether it is chosen; the chosen one is raised on the
// control's lighter fill.
class UnitSegment : public QToolButton {
public:
    explicit UnitSegment(const QString& unit)
    {
        setText(unit);
        setCheckable(true);
        // Auto-exclusion works among buttons with the same parent. Each unit control is the parent
        // of its own two segments, so choosing "%" for the width leaves the height's choice alone,
        // and a click on the chosen segment cannot uncheck it.
        setAutoExclusive(true);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        // The 26 is room shared by the two sides of the text. Rounding up keeps the text from
        // being cut: an advance of 14.3 gives 40.3 and so a width of 41.
        return {int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()) + 26)), kUnitControlHeight};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int kUnitControlHeight = 28;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const kit::Appearance appearance = editor::appearanceOf(*this);
        // The fill is inset by 2 on each side, so the frame the parent control paints stays
        // visible around the chosen segment.
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(kit::DesignTokens::buttonFill().resolve(appearance));
            painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 6, 6);
        }
        // Focus is drawn apart from the choice, because Tab can stand on a segment that is not
        // chosen. This outline lies half a point outside the chosen fill, so both can be seen at
        // once.
        if (hasFocus()) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
            painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 6, 6);
        }
        painter.setPen((isChecked() ? kit::DesignTokens::textPrimary() : kit::DesignTokens::textSecondary()).resolve(appearance));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

// A dimension's unit control: "pt" then "%" side by side in one frame with corners of radius 8,
// as tall as the number field beside it, at its own ideal width. It is one control to assistive
// technology, named "Width unit" or "Height unit".
class UnitSegmentedControl : public QWidget {
public:
    // `choose` is copied into a handler for each segment, so the caller's function object may be
    // gone once the constructor returns.
    UnitSegmentedControl(const QString& accessibleName, const std::function<void(Unit)>& choose)
    {
        setAccessibleName(accessibleName);
        auto* segments = new QHBoxLayout(this);
        segments->setContentsMargins(0, 0, 0, 0);
        segments->setSpacing(0);
        // The order here fixes the indexes that show() relies on: 0 is points and 1 is percent.
        for (Unit unit : {Unit::points, Unit::percent}) {
            auto* segment = new UnitSegment(unit == Unit::points ? QStringLiteral("pt") : QStringLiteral("%"));
            // clicked comes from the user and not from setChecked, so show() can set the segments
            // without calling `choose` again.
            connect(segment, &QToolButton::clicked, this, [choose, unit] { choose(unit); });
            segments->addWidget(segment);
            m_segments.push_back(segment);
        }
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void show(Unit unit)
    {
        // An auto-exclusive button that is checked ignores setChecked(false). Going from points to
        // percent, this line therefore changes nothing, and the next one checks "%" and with it
        // unchecks "pt".
        m_segments[0]->setChecked(unit == Unit::points);
        m_segments[1]->setChecked(unit == Unit::percent);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(kit::DesignTokens::chipFill().resolve(editor::appearanceOf(*this)));
        painter.setPen(QPen(editor::overlay(*this, 0.10, 0.10), 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

private:
    std::vector<UnitSegment*> m_segments;
};

WindowLayoutNumberField* numberField(const QString& shortLabel, const QString& accessibleName, const QString& suffix,
                                     int minimum, int maximum, std::function<void(int)> onCommit)
{
    auto* field = new WindowLayoutNumberField(shortLabel, accessibleName, suffix, minimum, maximum, std::move(onCommit));
    // The panel's Cancel answers Escape: the field takes an Escape only to put back digits it has
    // not handed on, and the next one closes the panel.
    field->setClaimsEscapeOnlyWhileEdited(true);
    field->setMinimumWidth(96);
    return field;
}

// One row of the list: the size's name and summary, then alias, shortcut, edit, delete and
// whether the launcher offers it.
class CustomWindowSizeRow : public QWidget {
public:
    CustomWindowSizeRow(SettingsForm& form, SettingsEnvironment& environment, const CustomWindowSize& size,
                        std::function<void()> onEdit, std::function<void()> onDelete)
    {
        // The launcher entry is built from the id and the name just to get its item key. The alias
        // field and the launcher checkbox both use that key, so they speak of the same launcher
        // item.
        const AppEntry entry = AppEntry::customWindowSizeEntry(size.id, size.name);
        const QString key = entry.itemKey();
        auto* trailing = new QWidget;
        auto* controls = new QHBoxLayout(trailing);
        controls->setContentsMargins(0, 0, 0, 0);
        controls->setSpacing(6);

        QLineEdit* alias = launcherAliasField(environment, key, size.name, QStringLiteral("customSizeAlias"));
        controls->addWidget(alias);
        controls->addWidget(new ShortcutRecorder(environment.hotKeys, HotKeyAction::customWindowSize(size.id)));
        controls->addWidget(rowSymbolButton(QStringLiteral("customSizeEdit"), QStringLiteral("pencil"), RowSymbolInk::text,
                                            sizesText("Edit"), sizesText("Edit %1").arg(size.name), std::move(onEdit)));
        controls->addWidget(rowSymbolButton(QStringLiteral("customSizeDelete"), QStringLiteral("trash"), RowSymbolInk::destructive,
                                            sizesText("Delete"), sizesText("Delete %1").arg(size.name), std::move(onDelete)));
        QCheckBox* shown = launcherShownBox(environment, key, size.name, QStringLiteral("customSizeShown"));
        controls->addWidget(shown);
        const bool visible = shown->isChecked();
        // An alias is of use only if the launcher offers the size, which takes both this row's
        // checkbox and the general switch for window management. Both are read once here; a change
        // to either reaches the row through the list's rebuild.
        setSettingsSectionUsable(alias, visible && environment.settings.windowManagementShowInLauncher.value());

        SettingsRow::Options options;
        options.title = size.name;
        options.subtitle = size.summary();
        options.subtitleLineLimit = 1;
        options.icon = new SettingsSymbolTile(QStringLiteral("macwindow.and.cursorarrow"), IconTint::mint,
                                              SettingsSymbolTile::Scale::row);
        options.trailing = trailing;
        auto* row = new SettingsRow(form, std::move(options));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(row);
        setObjectName(QStringLiteral("customSizeRow"));
        setAccessibleName(size.name);
    }
};

// Owns the rows and the button below them, and makes them anew on each change. Its references to
// the form, environment and store must outlive it, while the presenter is watched and may go
// first.
class CustomWindowSizesList : public QWidget {
public:
    CustomWindowSizesList(SettingsForm& form, SettingsEnvironment& environment, SettingsEditorPresenter* presenter)
        : m_form(form), m_environment(environment), m_store(*environment.customWindowSizes), m_presenter(presenter)
    {
        setObjectName(QStringLiteral("customWindowSizes"));
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(0);
        rebuild();
        // Rebuilding deletes the rows, and the change may come from a control inside one of them,
        // such as its launcher checkbox. Queuing the rebuild lets that control finish its signal
        // before it is deleted. The pointer covers a list that is gone by the time an observer
        // calls.
        const auto rebuildLater = [self = QPointer<CustomWindowSizesList>(this)] {
            if (self)
                QMetaObject::invokeMethod(self, [self] { if (self) self->rebuild(); }, Qt::QueuedConnection);
        };
        form.keep(m_store.observe([rebuildLater](const std::vector<CustomWindowSize>&) { rebuildLater(); }));
        form.keep(environment.visibility.observeRevision([rebuildLater](const std::int64_t&) { rebuildLater(); }));
        form.keep(environment.settings.windowManagementShowInLauncher.observe([rebuildLater](const bool&) { rebuildLater(); }));
    }

    // With a size the panel edits it, and with none it starts a new one. Without a presenter, or
    // once the presenter has been destroyed, the call does nothing.
    void openEditor(std::optional<CustomWindowSize> size)
    {
        if (!m_presenter)
            return;
        // A fresh id for each opening ties the dismiss action below to this one presentation.
        const QUuid request = QUuid::createUuid();
        // The display the Settings window is on, which need not be the primary one: a size
        // typed in points should read right where the user is looking. Sizes are applied in
        // the window system's pixels, which a scale factor makes more than Qt's logical ones.
        QSizeF reference;
        // On a screen with 1920 by 1040 available logical points and a ratio of 2 the reference is
        // 3840 by 2080. Without a screen it stays at QSizeF's default, which is an invalid size.
        if (const QScreen* onScreen = screen())
            reference = QSizeF(onScreen->availableGeometry().size()) * onScreen->devicePixelRatio();
        auto dismiss = m_presenter->dismissAction(request);
        CustomWindowSizeStore& store = m_store;
        kit::KitEnvironment* look = &m_environment.kit;
        // The factory copies the size, reference and dismiss action and refers to the store
        // itself, not to this list. It therefore does not depend on the row whose pencil was
        // clicked, which a rebuild may delete.
        m_presenter->present(request, [&store, size, reference, dismiss, look] {
            return new CustomWindowSizeEditor(store, size, reference, dismiss, look);
        }, [] {});
    }

protected:
    // The rows' pencils are drawn in the colours of the moment they are made: a switch between
    // light and dark makes them again.
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::PaletteChange && m_layout)
            QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
    }

private:
    void rebuild()
    {
        // takeAt hands over the layout item but not its widget, so both are deleted: the widget
        // first, since it is reached through the item.
        while (QLayoutItem* item = m_layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        // The edit and delete handlers hold their own copy of the size, because the store's list
        // may change while the row is still on screen. An edit opens with the values the row
        // shows; a deletion passes on just the id.
        for (const CustomWindowSize& size : m_store.sizes()) {
            m_layout->addWidget(new CustomWindowSizeRow(
                m_form, m_environment, size, [this, size] { openEditor(size); }, [this, size] { confirmDelete(size.id); }));
        }
        auto* add = new QPushButton(sizesText("New Custom Size"));
        add->setObjectName(QStringLiteral("newCustomSize"));
        add->setFlat(true);
        add->setStyleSheet(QStringLiteral("text-align: left; padding: 8px 12px"));
        connect(add, &QPushButton::clicked, this, [this] { openEditor(std::nullopt); });
        m_layout->addWidget(add);
        // Settings search's "New Custom Size" lands on the button.
        m_form.registerTarget(SettingsTarget::row(sizesAnchor(), sizesText("New Custom Size")), add, add);
    }

    // Asks before deleting. The size is looked up again by id, since the store may have lost it
    // after the row was drawn; in that case no question appears.
    void confirmDelete(const QUuid& id)
    {
        const CustomWindowSize* size = m_store.size(id);
        if (!size)
            return;
        // The question heads the box and the consequence goes under it, not the question only
        // in the window frame.
        const QString title = sizesText("Delete “%1”?").arg(size->name);
        // The box belongs to the window rather than to this list, so a rebuild or the end of the
        // list does not take the open question away.
        auto* box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, window());
        box->setInformativeText(sizesText("Its shortcut and launcher references go with it."));
        box->setAttribute(Qt::WA_DeleteOnClose);
        // The custom size's symbol in the danger tone.
        const int side = box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box);
        // The pixmap is asked for at the box's pixel ratio to stay sharp: a side of 48 at a ratio
        // of 2 calls for 96 pixels.
        box->setIconPixmap(kit::symbolIcon(QStringLiteral("macwindow.and.cursorarrow"), SettingsStatusLine::problemColor(), side)
                               .pixmap(QSize(side, side), box->devicePixelRatioF()));
        box->setProperty("symbol", QStringLiteral("macwindow.and.cursorarrow"));
        QPushButton* confirm = box->addButton(sizesText("Delete"), QMessageBox::DestructiveRole);
        box->addButton(sizesText("Cancel"), QMessageBox::RejectRole);
        box->setDefaultButton(confirm);
        SettingsEnvironment& environment = m_environment;
        // open() returns at once, so the answer arrives here later. The handler holds the id by
        // value and the environment by reference, and nothing of the list, whose pointer into the
        // store would no longer be dependable. Closing the box in any way other than Delete
        // changes nothing.
        connect(box, &QMessageBox::finished, box, [box, confirm, id, &environment](int) {
            if (box->clickedButton() == confirm && environment.deleteCustomWindowSize)
                environment.deleteCustomWindowSize(id);
        });
        box->open();
    }

    SettingsForm& m_form;
    SettingsEnvironment& m_environment;
    CustomWindowSizeStore& m_store;
    QPointer<SettingsEditorPresenter> m_presenter;
    QVBoxLayout* m_layout = nullptr;
};

} // namespace

QWidget* addCustomWindowSizesSection(SettingsForm& form, SettingsEnvironment& environment, SettingsEditorPresenter* presenter)
{
    // This test must come before the list is made, because the list's constructor dereferences the
    // store pointer.
    if (!environment.customWindowSizes)
        return nullptr;
    SettingsFormSection* section = form.addSection(sizesAnchor());
    section->addRow(new CustomWindowSizesList(form, environment, presenter));
    return section;
}

CustomWindowSizeEditor::CustomWindowSizeEditor(CustomWindowSizeStore& store, std::optional<CustomWindowSize> size,
                                               QSizeF reference, std::function<void()> dismiss, kit::KitEnvironment* kit,
                                               QWidget* parent)
    : QWidget(parent), m_store(store), m_reference(reference), m_dismiss(std::move(dismiss))
{
    const bool isNew = !size;
    // The working copy is complete from the start, either the size passed in or a default one, so
    // the controls below can be filled from it in the same way for both cases.
    if (size)
        m_size = *size;
    else
        m_size = CustomWindowSize{};
    setObjectName(QStringLiteral("customWindowSizeEditor"));
    setFixedWidth(480);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(12);

    column->addWidget(makeSettingsEditorHeader(isNew ? sizesText("New Custom Size") : sizesText("Edit Custom Size"),
                                               sizesText("Resizes the window you were last in, on the display it is already on.")));

    QVBoxLayout* nameBlock = addBlock(column, sizesText("Name"));
    m_name = new QLineEdit(m_size.name);
    m_name->setObjectName(QStringLiteral("customSizeName"));
    m_name->setPlaceholderText(sizesText("Wide Center"));
    styleSettingsEditorTextField(m_name);
    // Connected after the field got its text, so the handler does not run during construction,
    // when m_saveButton is still null. The name is kept as typed; trimming serves only to tell
    // whether there is anything but spaces in it.
    connect(m_name, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_size.name = text;
        m_saveButton->setEnabled(!text.trimmed().isEmpty());
    });
    nameBlock->addWidget(m_name);

    QVBoxLayout* sizeBlock = addBlock(column, sizesText("Size"));
    auto* sizeRow = new QHBoxLayout;
    sizeRow->setSpacing(10);
    // Builds one dimension: its field, its unit control and their names. The handlers take `width`
    // by value because they run long after this lambda's arguments are gone. The suffix and range
    // given here are provisional, as showSize sets those of the actual unit.
    const auto dimensionGroup = [&](bool width) {
        const QString name = width ? sizesText("Width") : sizesText("Height");
        WindowLayoutNumberField* field = numberField(width ? sizesText("W") : sizesText("H"), name,
                                                     QStringLiteral("%"), 1, 100, [this, width](int value) {
            CustomWindowSize::Dimension& d = width ? m_size.width : m_size.height;
            d.value = value;
            // The value is put through sanitized() before it is shown, so the field displays what
            // the working copy really holds and not just what was typed.
            d = d.sanitized();
            showSize();
        });
        field->setObjectName(width ? QStringLiteral("customSizeWidth") : QStringLiteral("customSizeHeight"));
        // The group: the field, then 6 points on its unit control.
        auto* group = new QHBoxLayout;
        group->setSpacing(6);
        group->addWidget(field, 1);
        auto* control = new UnitSegmentedControl(name + sizesText(" unit"), [this, width](Unit unit) { setUnit(width, unit); });
        control->setObjectName(width ? QStringLiteral("customSizeWidthUnit") : QStringLiteral("customSizeHeightUnit"));
        group->addWidget(control);
        (width ? m_widthUnit : m_heightUnit) = control;
        sizeRow->addLayout(group, 1);
        return field;
    };
    m_width = dimensionGroup(true);
    m_height = dimensionGroup(false);
    sizeBlock->addLayout(sizeRow);

    QVBoxLayout* offsetBlock = addBlock(column, sizesText("Offset"));
    auto* offsetRow = new QHBoxLayout;
    offsetRow->setSpacing(10);
    // "X" and "Y", like the units, read the same in every language; "W" and "H" are translated.
    m_x = numberField(QStringLiteral("X"), sizesText("Horizontal offset"), QStringLiteral("pt"), -4000, 4000, [this](int v) {
        m_size.offset.x = v;
        showSize();
    });
    m_y = numberField(QStringLiteral("Y"), sizesText("Vertical offset"), QStringLiteral("pt"), -4000, 4000, [this](int v) {
        m_size.offset.y = v;
        showSize();
    });
    m_x->setObjectName(QStringLiteral("customSizeX"));
    m_y->setObjectName(QStringLiteral("customSizeY"));
    offsetRow->addWidget(m_x, 1);
    offsetRow->addWidget(m_y, 1);
    offsetBlock->addLayout(offsetRow);

    QVBoxLayout* positionBlock = addBlock(column, sizesText("Position"));
    // The nine cells are one group to assistive technology, named as the label above them.
    auto* positions = new QWidget;
    positions->setObjectName(QStringLiteral("customSizePositionGrid"));
    positions->setAccessibleName(sizesText("Position"));
    auto* grid = new QGridLayout(positions);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(4);
    // The cells are stored in the order of allCases, which is what lets showSize compare a cell's
    // index with caseIndex of the anchor. Keep the two in the same order.
    for (WindowLayoutAnchor anchor : allCases<WindowLayoutAnchor>()) {
        // The layout editor's own grid cell, so both editors draw the positions alike.
        auto* cell = new WindowLayoutPositionCell(anchor);
        // A click on a checkable cell toggles that cell alone. showSize then sets the state of all
        // cells from the anchor, so a click on the chosen cell leaves it chosen.
        connect(cell, &QToolButton::clicked, this, [this, anchor] {
            m_size.anchor = anchor;
            showSize();
        });
        grid->addWidget(cell, anchorRow(anchor), anchorColumn(anchor));
        m_cells.push_back(cell);
    }
    positionBlock->addWidget(positions, 0, Qt::AlignLeading);

    m_error = new QLabel;
    m_error->setObjectName(QStringLiteral("customSizeError"));
    m_error->setFont(calloutFont(m_error->font()));
    m_error->setWordWrap(true);
    m_error->hide();
    column->addWidget(m_error);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    kit::KitEnvironment& look = kit ? *kit : kit::KitEnvironment::shared();
    auto* cancel = new kit::ModalActionButton(sizesText("Cancel"), kit::ModalButtonRole::cancel, look);
    cancel->setObjectName(QStringLiteral("customSizeCancel"));
    cancel->setFillsWidth(true);
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(cancel, &QAbstractButton::clicked, this, [this] {
        if (m_dismiss)
            m_dismiss();
    });
    auto* saveButton = new kit::ModalActionButton(sizesText("Save"), kit::ModalButtonRole::primary, look);
    saveButton->setObjectName(QStringLiteral("customSizeSave"));
    saveButton->setFillsWidth(true);
    connect(saveButton, &QAbstractButton::clicked, this, [this] { save(); });
    // Save is the panel's default action: Return in any of its fields saves (a number field
    // commits what was typed first).
    for (QLineEdit* field : findChildren<QLineEdit*>())
        connect(field, &QLineEdit::returnPressed, this, [this] { save(); });
    m_saveButton = saveButton;
    buttons->addWidget(cancel, 1);
    buttons->addWidget(saveButton, 1);
    column->addLayout(buttons);

    m_saveButton->setEnabled(!m_size.name.trimmed().isEmpty());
    showSize();
    showErrorInk();
}

CustomWindowSizeEditor::~CustomWindowSizeEditor()
{
    // A field losing the keyboard while the panel is torn down hands nothing to it.
    for (WindowLayoutNumberField* field : {m_width, m_height, m_x, m_y})
        field->detach();
}

void CustomWindowSizeEditor::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        showErrorInk();
}

// Also runs from changeEvent, which Qt may call while the constructor is still at work; hence the
// test for a label that does not exist yet.
void CustomWindowSizeEditor::showErrorInk()
{
    // The system red of the appearance the panel is drawn in, again when the desktop switches.
    if (!m_error)
        return;
    QPalette ink = m_error->palette();
    ink.setColor(QPalette::WindowText, kit::DesignTokens::systemRed().resolve(editor::appearanceOf(*this)));
    m_error->setPalette(ink);
}

// Writes the whole working copy into the size, offset, unit and position controls. The handlers
// that change one of these values end here, which keeps the controls in agreement with m_size.
void CustomWindowSizeEditor::showSize()
{
    const auto show = [](WindowLayoutNumberField* field, const CustomWindowSize::Dimension& d) {
        const bool percent = d.unit == Unit::percent;
        // The range is set before the value, because the upper limit depends on the unit: a value
        // in points could lie beyond the limit for percent.
        field->setRange(1, int(percent ? CustomWindowSize::Dimension::kMaxPercent : CustomWindowSize::Dimension::kMaxPoints));
        field->setSuffix(percent ? QStringLiteral("%") : QStringLiteral("pt"));
        field->setValue(int(d.value));
    };
    show(m_width, m_size.width);
    show(m_height, m_size.height);
    m_x->setValue(int(m_size.offset.x));
    m_y->setValue(int(m_size.offset.y));
    // The header knows these controls as plain widgets, since their class is local to this file.
    // The cast holds because the constructor stores nothing but a UnitSegmentedControl in them.
    static_cast<UnitSegmentedControl*>(m_widthUnit)->show(m_size.width.unit);
    static_cast<UnitSegmentedControl*>(m_heightUnit)->show(m_size.height.unit);
    for (std::size_t i = 0; i < m_cells.size(); ++i)
        static_cast<QToolButton*>(m_cells[i])->setChecked(i == caseIndex(m_size.anchor));
}

// Restates the dimension in the other unit against the reference size, the width against its width
// and the height against its height, so the switch changes the number along with the unit.
void CustomWindowSizeEditor::setUnit(bool width, Unit unit)
{
    CustomWindowSize::Dimension& d = width ? m_size.width : m_size.height;
    d = d.converted(unit, width ? m_reference.width() : m_reference.height());
    showSize();
}

bool CustomWindowSizeEditor::save()
{
    // Return in a field comes here without passing the Save button, so a disabled button alone
    // would not keep a blank name from being saved.
    if (m_size.name.trimmed().isEmpty())
        return false;
    const auto saved = m_store.save(m_size);
    if (!saved) {
        m_error->setText(errorDescription(saved.error()));
        m_error->show();
        return false;
    }
    // Dismissing may end the panel, so no member is used after this call.
    if (m_dismiss)
        m_dismiss();
    return true;
}

} // namespace kv
