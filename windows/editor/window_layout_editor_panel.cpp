/*
 * Builds the layout editor panel, with a preview, an inspector and a footer, around a single
 * WindowLayoutDraft. Control runs in a loop: a widget's handler calls a draft setter, the draft
 * notifies, and refresh copies the draft's state back into the widgets, so a handler need not
 * update other widgets itself. Screen and application changes enter the same loop through
 * refreshScreens and refresh. Popovers for icons, apps and entries are built anew at each opening
 * and close before they change the draft. Only save writes to the store; both it and cancel end by
 * calling the dismiss callback.
 */
#include "windows/editor/window_layout_editor_panel.h"

#include "settings/kit/ui/settings_form.h"

#include "windows/editor/layout_field_chrome.h"

#include "emoji/ui/symbol_picker.h"
#include "hotkeys/ui/key_cap_chip.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/modal_action_button.h"
#include "windows/editor/widget_appearance.h"

#include "palette/kit/symbols.h"
#include "palette/kit/app_picker.h"
#include "palette/kit/ui/app_picker_popover.h"
#include "palette/kit/ui/kit_widget.h"
#include "windows/editor/window_layout_number_field.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

// The English text is itself the lookup key in the "WindowLayoutEditor" context and is returned as
// it is when no translation is installed, so rewording a string here also detaches its
// translations.
QString editorText(const char* english) { return QCoreApplication::translate("WindowLayoutEditor", english); }

// The first symbol doubles as the default: refresh shows it for a layout without an icon and
// showIconChoices hands it to the picker. Reordering the list so that another comes first changes
// the icon such layouts show.
constexpr const char* kIconChoices[] = {
    "rectangle.3.group", "square.grid.2x2", "rectangle.split.2x1", "rectangle.split.3x1", "rectangle.split.1x2",
    "sidebar.left", "macwindow", "display", "display.2", "laptopcomputer", "desktopcomputer", "briefcase", "hammer",
    "chevron.left.forwardslash.chevron.right", "paintbrush", "calendar", "video", "chart.bar", "terminal", "globe",
    "envelope", "message", "music.note", "book"};

// Scaled from the label's own font, so it follows the desktop's size: a 13-point font gives 12.
// The label has no parent yet; the layout it is added to gives it one.
QLabel* heading(const QString& text)
{
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 12 / 13); // the callout size
    font.setWeight(QFont::Medium);
    label->setFont(font);
    return label;
}

QLabel* caption(const QString& text)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    // A palette role rather than a fixed colour, so the text follows a switch between light and
    // dark.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// A group of the inspector: its heading, and 6 points below it what the heading names.
QVBoxLayout* addGroup(QVBoxLayout* column, const QString& title)
{
    // The column owns the new layout; it is returned so that the caller can add the group's
    // content under the heading.
    auto* group = new QVBoxLayout;
    group->setSpacing(6);
    group->addWidget(heading(title));
    column->addLayout(group);
    return group;
}

// A titled switch with its line of explanation under the title; the switch is read out by both.
SettingsSwitch* addToggleRow(QVBoxLayout* column, const QString& title, const QString& description, const QString& name)
{
    // The switch comes back unconnected and unset: the caller connects it and refresh gives it its
    // state. The stretch of 1 on the texts pushes it to the far side, and the top alignment keeps
    // it level with the title when the explanation wraps.
    auto* row = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(heading(title));
    texts->addWidget(caption(description));
    row->addLayout(texts, 1);
    auto* box = new SettingsSwitch;
    box->setObjectName(name);
    box->setAccessibleName(title);
    box->setAccessibleDescription(description);
    row->addWidget(box, 0, Qt::AlignTop);
    column->addLayout(row);
    return box;
}

// Limits the value while it is still a double, because converting one outside the range of int is
// undefined. So 12.5 gives 13, 1e9 gives 4000, and NaN or infinity gives 0.
int roundedPoint(double value)
{
    if (!std::isfinite(value))
        return 0;
    return int(std::clamp(std::round(value), double(-WindowLayoutDraft::kMaxOffset), double(WindowLayoutDraft::kMaxOffset)));
}

constexpr int kAppIconSide = 20;

// The launcher's applications as the application popover reads them: the names the panel is
// given, in the order of their names, and their icons (the generic one where an app has none).
class PanelAppCatalog final : public kit::AppCatalog {
public:
    // Both callables may be empty, and the methods below check before calling. The icon callable
    // passed by the panel captures the panel, so the catalogue must not outlive it.
    PanelAppCatalog(std::function<std::vector<std::pair<QString, QString>>()> applications, std::function<QIcon(const QString&)> icon)
        : m_applications(std::move(applications)), m_icon(std::move(icon))
    {
    }
    // Asks for the applications again on each call instead of caching them, so a popover opened
    // later sees the current list.
    std::vector<kit::AppEntry> apps() const override
    {
        auto applications = m_applications ? m_applications() : std::vector<std::pair<QString, QString>>{};
        // Both names are put in lower case before the locale's comparison, so that capitals do not
        // decide the order: "files" comes before "Firefox".
        std::ranges::sort(applications, [](const auto& a, const auto& b) {
            return QString::localeAwareCompare(a.second.toLower(), b.second.toLower()) < 0;
        });
        std::vector<kit::AppEntry> entries;
        for (const auto& [id, name] : applications)
            entries.push_back({id, name, id, true});
        return entries;
    }
    // Names that start with the query first, then names that hold it elsewhere.
    std::vector<kit::AppEntry> search(const QString& query, int limit) const override
    {
        // Two lists filled in one pass keep the alphabetical order of apps() within each group.
        // For "fire", "Firefox" goes ahead of "Campfire", although the alphabet has them the other
        // way round.
        std::vector<kit::AppEntry> starting, holding;
        for (kit::AppEntry& entry : apps()) {
            if (entry.name.startsWith(query, Qt::CaseInsensitive))
                starting.push_back(std::move(entry));
            else if (entry.name.contains(query, Qt::CaseInsensitive))
                holding.push_back(std::move(entry));
        }
        starting.insert(starting.end(), holding.begin(), holding.end());
        // Cut only after joining, so matches at the start of a name are the last to be dropped. A
        // negative limit counts as 0, because resize takes an unsigned size.
        if (int(starting.size()) > limit)
            starting.resize(std::size_t(std::max(0, limit)));
        return starting;
    }
    QImage icon(const kit::AppEntry& entry) const override { return image(entry.bundleID); }
    std::optional<std::pair<QString, QImage>> installedApplication(const QString&) const override { return std::nullopt; }
    // The empty id stands for no particular application; the panel's icon lookup then ends in its
    // "app" symbol unless the environment supplies a picture.
    QImage genericApplicationIcon() const override { return image(QString()); }

private:
    QImage image(const QString& bundleID) const
    {
        // Asks for 20 points at a pixel ratio of 2, so up to 40 pixels a side for sharp drawing on
        // dense screens. Without an icon callable the result is a null image.
        return m_icon ? m_icon(bundleID).pixmap(QSize(kAppIconSide, kAppIconSide), 2.0).toImage() : QImage();
    }
    std::function<std::vector<std::pair<QString, QString>>()> m_applications;
    std::function<QIcon(const QString&)> m_icon;
};

// One row of the entry list, 28 high: the application's 20-point icon and name, 8 in from either
// side, and on the selected entry a checkmark at the far end over a rounded ground. The red row
// that removes the selected entry is the same row without an icon. Space, Return and Enter press
// it; Up and Down move between the rows.
class EntryRow final : public QAbstractButton {
public:
    // A destructive row is never checkable, so assistive technology hears it as a plain button and
    // not as an unchecked choice.
    EntryRow(const QIcon& icon, const QString& name, bool selected, bool destructive, QWidget* parent)
        : QAbstractButton(parent), m_selected(selected), m_destructive(destructive)
    {
        setIcon(icon);
        setText(name);
        setAccessibleName(name);
        // The checkmark is drawn, so the edited entry is also told as checked to assistive
        // technology; a press still only chooses (the list closes).
        if (!destructive) {
            setCheckable(true);
            setChecked(selected);
        }
        setFocusPolicy(Qt::StrongFocus);
        setFixedHeight(28);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    bool isSelectedEntry() const { return m_selected; }
    QSize sizeHint() const override { return {248, 28}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area = rect();
        if (m_selected)
            painter.fillPath(kit::roundedRectPath(area, 6), editor::overlay(*this, 0.1, 0.09));
        if (hasFocus()) {
            QColor ring = palette().color(QPalette::Highlight);
            ring.setAlphaF(0.8f);
            // The pen is 1.5 wide and centred on its path, so the path is inset by half of that,
            // 0.75, to keep the stroke inside the row.
            painter.setPen(QPen(ring, 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(area.adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
        }
        // x and right close in from both sides, and the name gets what is left. In a selected row
        // 248 wide with an icon, x goes from 8 to 34, the checkmark takes 228 to 240 and right
        // drops to 222, which leaves 188 for the text.
        double x = area.left() + 8;
        if (!icon().isNull()) {
            icon().paint(&painter, QRect(int(x), int(area.center().y() - kAppIconSide / 2.0), kAppIconSide, kAppIconSide));
            x += kAppIconSide + 6;
        }
        double right = area.right() - 8;
        const QColor ink = m_destructive ? kit::DesignTokens::systemRed().resolve(editor::appearanceOf(*this)) : palette().color(QPalette::ButtonText);
        if (m_selected) {
            const double side = 12;
            const QRectF mark(right - side, area.center().y() - side / 2, side, side);
            kit::drawSymbol(painter, QStringLiteral("checkmark"), mark, ink, QFont::DemiBold);
            right = mark.left() - 6;
        }
        painter.setPen(ink);
        painter.setFont(font());
        // A very narrow row would make this negative; at 0 the name is elided away instead.
        const double width = std::max(0.0, right - x);
        painter.drawText(QRectF(x, area.top(), width, area.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, int(width)));
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // Space reaches the base class through the default case. Up and Down walk the focus chain,
        // so they also reach the remove row. Nothing is touched after click(), as its handler
        // closes the popover that owns this row.
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: click(); return;
        case Qt::Key_Down: focusNextChild(); return;
        case Qt::Key_Up: focusPreviousChild(); return;
        default: QAbstractButton::keyPressEvent(event);
        }
    }
    void focusInEvent(QFocusEvent* event) override
    {
        QAbstractButton::focusInEvent(event);
        // The ring is painted from hasFocus(), so gaining or losing focus has to repaint the row.
        update();
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QAbstractButton::focusOutEvent(event);
        update();
    }

private:
    // Painting goes by this fixed flag and not by isChecked(), which a click toggles; otherwise
    // the checkmark would flicker on or off while the popover closes.
    bool m_selected;
    bool m_destructive;
};

// 660 high where there is room; a smaller settings window squeezes it rather than hiding the
// footer with Save.
class TallArea : public QWidget {
public:
    // A wish, not a minimum: the constructor sets a minimum height of 300, and between the two the
    // outer layout may shrink the area.
    QSize sizeHint() const override { return {QWidget::sizeHint().width(), 660}; }
};

} // namespace

// The layout travels as JSON and requestedWindowLayout turns it back. With no layout the field
// stays unset, which the panel reads as a new layout.
WindowLayoutEditRequest makeWindowLayoutEditRequest(const std::optional<WindowLayout>& layout, bool isCapture)
{
    WindowLayoutEditRequest request;
    if (layout)
        request.layout = QJsonValue(layout->toJson());
    request.isCapture = isCapture;
    return request;
}

// A missing value and one that is not a JSON object both count as no layout, so the panel opens on
// an empty draft.
std::optional<WindowLayout> requestedWindowLayout(const WindowLayoutEditRequest& request)
{
    if (!request.layout || !request.layout->isObject())
        return std::nullopt;
    return WindowLayout::fromJson(request.layout->toObject());
}

// connectedDisplays() reads m_screens while m_draft is being initialised. Members are initialised
// in the order of their declaration, whatever the order written here, so m_screens has to stay
// declared before m_draft.
WindowLayoutEditorPanel::WindowLayoutEditorPanel(Environment environment, const WindowLayoutEditRequest& request,
                                                 std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), m_environment(std::move(environment)), m_isCapture(request.isCapture),
      m_dismiss(std::move(dismiss)),
      m_screens(m_environment.screens ? m_environment.screens() : std::vector<WindowLayoutScreen>{}),
      m_draft(requestedWindowLayout(request), request.isCapture, connectedDisplays())
{
    // Has to be set before the title label is made below, since title() chooses its words by it.
    m_hasLayout = requestedWindowLayout(request).has_value();
    m_catalog = std::make_unique<PanelAppCatalog>(m_environment.applications,
                                                  [this](const QString& bundleID) { return applicationIcon(bundleID); });
    setObjectName(QStringLiteral("windowLayoutEditor"));
    setMinimumWidth(640);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* main = new QHBoxLayout;
    main->setSpacing(0);
    auto* previewColumn = new QVBoxLayout;
    previewColumn->setContentsMargins(20, 20, 20, 20);
    previewColumn->setSpacing(12);
    auto* title = new QLabel(this->title());
    title->setObjectName(QStringLiteral("windowLayoutEditorTitle"));
    title->setFont(kit::KitEnvironment::shared().font(kit::DesignTokens::headlineFont));
    previewColumn->addWidget(title);
    // The canvas gets callbacks for the gap and the icons and asks again when it needs them, so a
    // change to either is picked up without handing over new values.
    m_preview = new WindowLayoutPreviewCanvas(
        m_draft, [this] { return previewGap(); },
        [this](const QString& bundleID, int side) {
            // A null pixmap from the environment counts as not found and falls through to the
            // "app" symbol, so an entry for an application that is gone still has a picture.
            if (m_environment.applicationIcon)
                if (QPixmap found = m_environment.applicationIcon(bundleID, side); !found.isNull())
                    return found;
            return kit::symbolIcon(QStringLiteral("app"), palette().color(QPalette::ButtonText), side).pixmap(side, side);
        });
    m_preview->setScreens(m_screens);
    // The preview is a column of its own: the canvas and, 8 under it, the caption and the
    // display tabs, closer together than the title above them.
    auto* preview = new QVBoxLayout;
    preview->setSpacing(8);
    preview->addWidget(m_preview, 1);
    auto* captionRow = new QHBoxLayout;
    captionRow->setSpacing(8);
    m_caption = new QLabel;
    m_caption->setObjectName(QStringLiteral("windowLayoutPreviewCaption"));
    QFont captionFont = m_caption->font();
    captionFont.setPointSizeF(captionFont.pointSizeF() * 0.85);
    m_caption->setFont(captionFont);
    m_caption->setForegroundRole(QPalette::PlaceholderText);
    captionRow->addWidget(m_caption);
    captionRow->addStretch(1);
    m_tabs = new WindowLayoutDisplayTabs(m_draft);
    captionRow->addWidget(m_tabs);
    preview->addLayout(captionRow);
    previewColumn->addLayout(preview, 1);
    main->addLayout(previewColumn, 1);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    main->addWidget(divider);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("windowLayoutInspector"));
    scroll->setFixedWidth(300);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inspector = new QWidget;
    // Creates the inspector's widgets, among them m_name, m_entry and the number fields. refresh
    // uses them without checking, so this must come before the draft is observed. QScrollArea also
    // wants the content's layout in place before setWidget.
    buildInspector(inspector);
    scroll->setWidget(inspector);
    main->addWidget(scroll);
    auto* mainArea = new TallArea;
    mainArea->setMinimumHeight(300);
    mainArea->setLayout(main);
    outer->addWidget(mainArea);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    outer->addWidget(line);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(20, 12, 20, 12);
    footer->setSpacing(12);
    m_error = new QLabel;
    m_error->setObjectName(QStringLiteral("windowLayoutEditorError"));
    m_error->setWordWrap(true);
    // In the caption size, as the preview's caption, and never taller than two of its lines.
    m_error->setFont(captionFont);
    m_error->setMaximumHeight(2 * QFontMetrics(captionFont).lineSpacing());
    // Hidden until the store refuses a layout; save() then fills and shows it. The stretch that
    // follows keeps the buttons at the right edge meanwhile.
    m_error->hide();
    footer->addWidget(m_error, 1);
    footer->addStretch();
    // The kit's capsule buttons; Save carries its shortcut as two key caps beside its title.
    kit::KitEnvironment& kitEnvironment = kit::KitEnvironment::shared();
    auto* cancelButton = new kit::ModalActionButton(editorText("Cancel"), kit::ModalButtonRole::cancel, kitEnvironment);
    cancelButton->setObjectName(QStringLiteral("windowLayoutEditorCancel"));
    cancelButton->setFillsWidth(false);
    connect(cancelButton, &QAbstractButton::clicked, this, [this] { cancel(); });
    footer->addWidget(cancelButton);
    // Built with an empty title because a child label draws the word, which lets the key caps
    // stand beside it. With no text of its own, the button needs the accessible name set
    // explicitly.
    auto* saveButton = new kit::ModalActionButton(QString(), kit::ModalButtonRole::primary, kitEnvironment);
    saveButton->setFillsWidth(false);
    m_save = saveButton;
    m_save->setObjectName(QStringLiteral("windowLayoutEditorSave"));
    m_save->setAccessibleName(editorText("Save"));
    auto* saveLabel = new QHBoxLayout(m_save);
    saveLabel->setContentsMargins(int(kitEnvironment.scaled(12)), 0, int(kitEnvironment.scaled(12)), 0);
    saveLabel->setSpacing(6);
    auto* saveTitle = new QLabel(editorText("Save"), m_save);
    saveTitle->setObjectName(QStringLiteral("windowLayoutEditorSaveTitle"));
    saveTitle->setFont(kitEnvironment.font(kit::DesignTokens::calloutFont));
    QPalette titleColours = saveTitle->palette();
    // While Save is off its title takes the palette's disabled colour, as the capsule fades.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        titleColours.setColor(group, QPalette::WindowText, kitEnvironment.color(kit::DesignTokens::prominentFill()));
    saveTitle->setPalette(titleColours);
    saveLabel->addWidget(saveTitle, 0, Qt::AlignVCenter);
    auto* caps = new QHBoxLayout;
    caps->setSpacing(2);
    for (const QString& cap : {QStringLiteral("Ctrl"), QStringLiteral("\u21B5")}) {
        auto* chip = new KeyCapChip(cap, KeyCapChip::Style::filled, KeyCapChip::Scale::compact, std::nullopt, m_save);
        chip->setObjectName(QStringLiteral("windowLayoutEditorSaveCap"));
        // Clicks pass through the caps, and likewise through the title label, to the button
        // beneath; a child that took them would leave dead spots on Save.
        chip->setAttribute(Qt::WA_TransparentForMouseEvents);
        caps->addWidget(chip, 0, Qt::AlignVCenter);
    }
    saveTitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    saveLabel->addLayout(caps);
    // The button itself has no title, so its minimum width is taken from the layout holding the
    // label and the caps.
    m_save->setMinimumWidth(saveLabel->sizeHint().width());
    connect(m_save, &QAbstractButton::clicked, this, [this] { save(); });
    footer->addWidget(m_save);
    outer->addLayout(footer);

    // The scrim blocks the rest of the window while the panel is open, so its keys hold there.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, [this] { cancel(); });
    escape->setContext(Qt::WindowShortcut);
    // Qt reports the main Return key and the keypad's Enter as different keys, so each needs its
    // own shortcut. They call save() directly, past the button, which is why save() checks the
    // draft's validity itself.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this, [this] { save(); });
        shortcut->setContext(Qt::WindowShortcut);
    }

    showErrorInk();
    // Registered only now that every widget exists, because refresh touches nearly all of them.
    m_draftChanged = m_draft.observe([this] { refresh(); });
    if (m_environment.observeApplications)
        m_applicationsChanged = m_environment.observeApplications([this] { refresh(); });
    // A display that changes its size or its panels counts as a change of the screens too.
    const auto watchScreen = [this](QScreen* screen) {
        // With the panel as context object, the connection ends when either the screen or the
        // panel is destroyed, so a removed screen needs no unhooking.
        connect(screen, &QScreen::geometryChanged, this, [this] { refreshScreens(); });
        connect(screen, &QScreen::availableGeometryChanged, this, [this] { refreshScreens(); });
    };
    for (QScreen* screen : QGuiApplication::screens())
        watchScreen(screen);
    // A screen plugged in later needs the same two connections as those present at the start.
    // watchScreen is captured by value, because the local is gone once the constructor returns.
    connect(qApp, &QGuiApplication::screenAdded, this, [this, watchScreen](QScreen* screen) {
        watchScreen(screen);
        refreshScreens();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, [this] { refreshScreens(); });
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, [this] { refreshScreens(); });
    // Nothing above put the draft's values into the widgets; this first call does.
    refresh();
}

// The body runs first, then the members are destroyed, and the child widgets go last, in QWidget's
// destructor. Anything in a child that reaches for the draft or the catalogue therefore has to be
// cut off here.
WindowLayoutEditorPanel::~WindowLayoutEditorPanel()
{
    // An open popover reads the catalogue, which goes before the widgets do.
    delete m_popover;
    // The fields outlive the draft while the widget tree is torn down.
    for (WindowLayoutNumberField* field : {m_width, m_height, m_offsetX, m_offsetY})
        field->detach();
}

// Only the width is fixed, at 900; the height comes from the layout, so it includes the footer
// under the 660-high area.
QSize WindowLayoutEditorPanel::sizeHint() const
{
    return {900, QWidget::sizeHint().height()};
}

void WindowLayoutEditorPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Shown inside another window (the settings window): it stays within that window's height.
    if (QWidget* host = window(); host != this) {
        // Installing the same filter again on a later show only moves it to the front, so resizes
        // are not handled twice. The filter hears later resizes only, hence the direct fitInto for
        // the present size.
        host->installEventFilter(this);
        fitInto(host->size());
    }
    m_name->setFocus();
}

// Also called while the constructor is still building, before the error label exists, which is why
// showErrorInk checks for it. The colour is a resolved one and does not follow the palette by
// itself.
void WindowLayoutEditorPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        showErrorInk();
}

void WindowLayoutEditorPanel::showErrorInk()
{
    // The system orange of the appearance the panel is drawn in, again when the desktop switches.
    if (!m_error)
        return;
    QPalette ink = m_error->palette();
    ink.setColor(QPalette::WindowText, kit::DesignTokens::systemOrange().resolve(editor::appearanceOf(*this)));
    m_error->setPalette(ink);
}

bool WindowLayoutEditorPanel::eventFilter(QObject* watched, QEvent* event)
{
    // Checked against the current window, so a former host that still carries the filter is
    // ignored. The base class's answer is returned, so the host goes on to handle its own resize.
    if (watched == window() && watched != this && event->type() == QEvent::Resize)
        fitInto(window()->size());
    return QWidget::eventFilter(watched, event);
}

void WindowLayoutEditorPanel::fitInto(const QSize& host)
{
    // Leaves 24 points free on each side of the host but never goes below the panel's minimum. A
    // host of 800 by 700 allows 752 by 652; one 660 wide would allow 612, so the minimum width of
    // 640 is used.
    setMaximumHeight(std::max(host.height() - 48, minimumSizeHint().height()));
    setMaximumWidth(std::max(host.width() - 48, minimumWidth()));
    // Shrinks the panel at once if it is now too large but never enlarges it; updateGeometry lets
    // the surrounding layout decide on growth.
    resize(size().boundedTo(maximumSize()));
    updateGeometry();
}

namespace {

// The icon button's face: the 13-point symbol, 2 apart, then the semibold chevron at 60 %.
QIcon iconButtonImage(const QString& symbol, const QPalette& palette)
{
    // Lightness runs from 0 to 255, so a window colour in the darker half counts as dark.
    const bool dark = palette.color(QPalette::Window).lightness() < 128;
    const QColor chevron = kit::dynamicOverlayColor(0.6, 0.6).resolve(dark ? kit::Appearance::dark : kit::Appearance::light);
    // 25 is 13 for the symbol, 2 for the space and 10 for the chevron. Drawn in 50 by 26 pixels
    // with a ratio of 2, so the coordinates below stay in points.
    QPixmap face(QSize(25, 13) * 2);
    face.setDevicePixelRatio(2);
    face.fill(Qt::transparent);
    QPainter painter(&face);
    painter.setRenderHint(QPainter::Antialiasing);
    kit::drawSymbol(painter, symbol, QRectF(0, 0, 13, 13), palette.color(QPalette::ButtonText));
    kit::drawSymbol(painter, QStringLiteral("chevron.down"), QRectF(15, 1.5, 10, 10), chevron, QFont::DemiBold);
    // Ended explicitly, so the drawing is complete and the pixmap is free before the icon takes
    // it.
    painter.end();
    return QIcon(face);
}

} // namespace

// The entry button's face: the entry's 20-point icon and name (or "No app yet" dimmed), then the
// semibold chevron at the far end in 60 % of the text colour. The field frame around it is drawn by
// the chrome.
class EntryButton final : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area = rect();
        // As in EntryRow, the text gets what lies between icon and chevron. In a button 200 wide,
        // x becomes 26, the chevron takes 188 to 200 and the text ends at 182, which leaves 156.
        double x = area.left();
        if (!icon().isNull()) {
            const QRectF box(x, area.center().y() - kAppIconSide / 2.0, kAppIconSide, kAppIconSide);
            icon().paint(&painter, box.toAlignedRect());
            x += kAppIconSide + 6;
        }
        // The bare button's own ground is transparent: the appearance is the field's around it.
        const QColor chevron = editor::overlay(parentWidget() ? *parentWidget() : *this, 0.6, 0.6);
        const double chevronSide = 12; // as the argument menu's
        const QRectF chevronBox(area.right() - chevronSide, area.center().y() - chevronSide / 2, chevronSide, chevronSide);
        kit::drawSymbol(painter, QStringLiteral("chevron.down"), chevronBox, chevron, QFont::DemiBold);
        const double textRight = chevronBox.left() - 6;
        QColor ink = palette().color(QPalette::ButtonText);
        if (icon().isNull())
            ink.setAlphaF(0.6f); // "No app yet"
        // Multiplied into the alpha already set, so the empty text of a disabled button comes to
        // 0.6 × 0.5 = 0.3.
        if (!isEnabled())
            ink.setAlphaF(ink.alphaF() * 0.5f);
        painter.setPen(ink);
        painter.drawText(QRectF(x, area.top(), std::max(0.0, textRight - x), area.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, int(std::max(0.0, textRight - x))));
    }
};

void WindowLayoutEditorPanel::showIconChoices()
{
    // A popup deletes itself on closing, and everything made below is parented to it, so nothing
    // is left to clean up.
    auto* popover = new QFrame(m_icon, Qt::Popup);
    popover->setObjectName(QStringLiteral("windowLayoutIconPicker"));
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFrameShape(QFrame::StyledPanel);
    // An environment of its own, so that setting the appearance here leaves the shared one
    // untouched.
    auto* kit = new kit::KitEnvironment(popover);
    kit->setAppearance(editor::appearanceOf(*this));
    QStringList choices;
    for (const char* symbol : kIconChoices)
        choices << QString::fromLatin1(symbol);
    auto* picker = new SymbolPicker(*kit, QString::fromLatin1(kIconChoices[0]), choices, popover);
    // The picker holds no copy of the choice: it reads the draft through this callback and writes
    // through the next one, which brings refresh round to redraw the button.
    picker->selection = [this] { return m_draft.iconSymbol(); };
    picker->setSelection = [this](std::optional<QString> symbol) { m_draft.setIconSymbol(std::move(symbol)); };
    picker->onPick = [popover] { popover->close(); };
    auto* column = new QVBoxLayout(popover);
    column->setContentsMargins(6, 6, 6, 6);
    column->addWidget(picker);
    // The size must be settled before the move, since the popup is centred by its width.
    popover->adjustSize();
    const QPoint below = m_icon->mapToGlobal(QPoint(m_icon->width() / 2, m_icon->height()));
    popover->move(below.x() - popover->width() / 2, below.y());
    popover->show();
}

// Only creates and connects the widgets; their values come from refresh. The handlers capture the
// panel and read m_draft when they run, so no draft value is fixed at this point.
void WindowLayoutEditorPanel::buildInspector(QWidget* inspector)
{
    auto* column = new QVBoxLayout(inspector);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    QVBoxLayout* nameGroup = addGroup(column, editorText("Name"));
    // The name field, a divider and the icon choice share one field frame.
    auto* nameBox = new QWidget;
    auto* nameRow = new QHBoxLayout(nameBox);
    nameRow->setContentsMargins(0, 0, 0, 0);
    nameRow->setSpacing(6);
    m_name = new QLineEdit;
    LayoutFieldChrome::makeBare(m_name);
    m_name->setObjectName(QStringLiteral("windowLayoutName"));
    m_name->setPlaceholderText(editorText("Office"));
    // Its caption is the heading above, a label apart: name the field for a screen reader.
    m_name->setAccessibleName(editorText("Name"));
    // textEdited fires for typing only, not for setText, so refresh can write the name without the
    // text coming back as an edit.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) { m_draft.setName(text); });
    nameRow->addWidget(m_name, 1);
    // The layout's icon and a chevron; the choices open in the shared symbol picker below it.
    m_icon = new QToolButton;
    m_icon->setObjectName(QStringLiteral("windowLayoutIcon"));
    m_icon->setAccessibleName(editorText("Choose an icon"));
    m_icon->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Has to match the 25 by 13 face that iconButtonImage draws, or the icon is scaled.
    m_icon->setIconSize(QSize(13 + 2 + 10, 13));
    connect(m_icon, &QToolButton::clicked, this, [this] { showIconChoices(); });
    LayoutFieldChrome::makeBare(m_icon);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(12);
    nameRow->addWidget(divider);
    nameRow->addWidget(m_icon);
    nameGroup->addWidget(new LayoutFieldChrome(nameBox, m_name));

    m_gap = addToggleRow(column, editorText("Use preferred gap"),
                         editorText("Inset every window by the gap set above, as the tiling commands do."),
                         QStringLiteral("windowLayoutUsesGap"));
    // toggled also fires when code changes the state, unlike clicked; refresh therefore blocks the
    // signals while it sets the switch.
    connect(m_gap, &QAbstractButton::toggled, this, [this](bool on) { m_draft.setUsesPreferredGap(on); });
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    column->addWidget(line);
    column->addWidget(heading(editorText("Layout")));

    auto* picker = new QHBoxLayout;
    picker->setSpacing(6);
    m_add = new QToolButton;
    m_add->setObjectName(QStringLiteral("windowLayoutAddApp"));
    // The "plus" symbol at the caption size, in a face 16 wide; its colour follows the palette.
    m_add->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_add->setIconSize(QSize(11, 11));
    m_add->setFixedWidth(16);
    m_add->setAccessibleName(editorText("Add an app to this layout"));
    connect(m_add, &QToolButton::clicked, this, [this] { showAddChoices(); });
    LayoutFieldChrome::makeBare(m_add);
    picker->addWidget(new LayoutFieldChrome(m_add));
    m_entry = new EntryButton;
    m_entry->setObjectName(QStringLiteral("windowLayoutEntryButton"));
    m_entry->setAccessibleName(editorText("Entry being edited"));
    m_entry->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_entry->setIconSize(QSize(kAppIconSide, kAppIconSide));
    m_entry->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_entry, &QToolButton::clicked, this, [this] { showEntryChoices(); });
    LayoutFieldChrome::makeBare(m_entry);
    picker->addWidget(new LayoutFieldChrome(m_entry), 1);
    column->addLayout(picker);

    // Everything that belongs to one entry sits in this widget, so refresh can hide it in one call
    // when no entry is selected.
    m_entryControls = new QWidget;
    auto* entry = new QVBoxLayout(m_entryControls);
    entry->setContentsMargins(0, 0, 0, 0);
    entry->setSpacing(12);
    m_argument = new WindowLayoutArgumentField(m_draft, m_environment.argument);
    entry->addWidget(m_argument);
    m_front = addToggleRow(entry, editorText("Bring to front"),
                           editorText("Focus this window once the layout finishes. Only one window per layout."),
                           QStringLiteral("windowLayoutBringToFront"));
    connect(m_front, &QAbstractButton::toggled, this, [this](bool on) { m_draft.setSelectedEntryFrontmost(on); });
    auto* entryLine = new QFrame;
    entryLine->setFrameShape(QFrame::HLine);
    entry->addWidget(entryLine);

    const auto section = [entry](const QString& title, QWidget* first, QWidget* second) {
        QVBoxLayout* group = addGroup(entry, title);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(first);
        row->addWidget(second);
        group->addLayout(row);
    };
    // The limits repeat the draft's kMinPercent and kMaxPercent, and those of the offsets its
    // kMaxOffset. The draft clamps again, so widening a range here alone has no effect on what is
    // stored.
    m_width = new WindowLayoutNumberField(editorText("W"), editorText("Width"), QStringLiteral("%"), 5, 100,
                                          [this](int v) { m_draft.setSelectedWidthPercent(v); });
    m_height = new WindowLayoutNumberField(editorText("H"), editorText("Height"), QStringLiteral("%"), 5, 100,
                                           [this](int v) { m_draft.setSelectedHeightPercent(v); });
    m_offsetX = new WindowLayoutNumberField(editorText("X"), editorText("Horizontal offset"), QStringLiteral("pt"), -4000,
                                            4000, [this](int v) { m_draft.setSelectedOffsetX(v); });
    m_offsetY = new WindowLayoutNumberField(editorText("Y"), editorText("Vertical offset"), QStringLiteral("pt"), -4000,
                                            4000, [this](int v) { m_draft.setSelectedOffsetY(v); });
    section(editorText("Size"), m_width, m_height);
    section(editorText("Offset"), m_offsetX, m_offsetY);

    QVBoxLayout* positionGroup = addGroup(entry, editorText("Position"));
    // The nine cells are one group to assistive technology, named as the heading above them.
    auto* positions = new QWidget;
    positions->setObjectName(QStringLiteral("windowLayoutPositionGrid"));
    positions->setAccessibleName(editorText("Position"));
    auto* grid = new QGridLayout(positions);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(4);
    // An exclusive group unchecks the former cell by itself, so refresh only has to check the new
    // one.
    m_anchors = new QButtonGroup(this);
    m_anchors->setExclusive(true);
    for (WindowLayoutAnchor anchor : allCases<WindowLayoutAnchor>()) {
        auto* cell = new WindowLayoutPositionCell(anchor);
        cell->setObjectName(QStringLiteral("windowLayoutAnchor-%1").arg(int(caseIndex(anchor))));
        // The button's id is the anchor's case index. refresh finds the cell by it, and the
        // handler below uses it as a position in allCases, so both uses depend on this numbering.
        m_anchors->addButton(cell, int(caseIndex(anchor)));
        grid->addWidget(cell, anchorRow(anchor), anchorColumn(anchor));
    }
    // idClicked comes from a user's click and not from setChecked, so refresh can check a cell
    // without writing to the draft.
    connect(m_anchors, &QButtonGroup::idClicked, this,
            [this](int id) { m_draft.setSelectedAnchor(allCases<WindowLayoutAnchor>()[std::size_t(id)]); });
    positionGroup->addWidget(positions);
    column->addWidget(m_entryControls);
    // Keeps the groups at the top when the entry controls are hidden and leave the column mostly
    // empty.
    column->addStretch();
}

QString WindowLayoutEditorPanel::title() const
{
    // Tested first because a capture can bring a layout along, which would otherwise give it the
    // title for editing.
    if (m_isCapture)
        return editorText("Capture Window Layout");
    return m_hasLayout ? editorText("Edit Window Layout") : editorText("New Window Layout");
}

double WindowLayoutEditorPanel::previewGap() const
{
    // Gives 0 both when the layout opts out of the gap and when no gap callback was supplied.
    if (!m_draft.usesPreferredGap() || !m_environment.windowGap)
        return 0;
    return double(m_environment.windowGap());
}

// Also called from the constructor's initialiser list, before the draft exists, so it may read
// nothing but m_screens. It keeps their order, and so decides which display a new draft selects.
std::vector<WindowLayoutDisplay> WindowLayoutEditorPanel::connectedDisplays() const
{
    std::vector<WindowLayoutDisplay> displays;
    for (const WindowLayoutScreen& screen : m_screens)
        displays.push_back(screen.display);
    return displays;
}

// Falls back to the id, so an entry whose application is not in the list still has a readable
// label.
QString WindowLayoutEditorPanel::applicationName(const QString& bundleID) const
{
    if (m_environment.applications)
        for (const auto& [id, name] : m_environment.applications())
            if (id == bundleID)
                return name;
    return bundleID;
}

QIcon WindowLayoutEditorPanel::applicationIcon(const QString& bundleID) const
{
    if (m_environment.applicationIcon)
        if (const QPixmap found = m_environment.applicationIcon(bundleID, kAppIconSide); !found.isNull())
            return QIcon(found);
    return kit::symbolIcon(QStringLiteral("app"), palette().color(QPalette::ButtonText), kAppIconSide);
}

std::optional<WindowLayoutDisplay> WindowLayoutEditorPanel::displayForNewEntry() const
{
    const auto connected = connectedDisplays();
    // Searches allDisplays and not just the connected ones, so an app can be added to an unplugged
    // display that other entries still name. A selected UUID that nothing names falls through to
    // the first connected display.
    if (const auto& selected = m_draft.selectedDisplayUUID())
        for (const WindowLayoutDisplay& display : m_draft.allDisplays(connected))
            if (display.uuid == *selected)
                return display;
    if (connected.empty())
        return std::nullopt;
    return connected.front();
}

void WindowLayoutEditorPanel::addApp(const QString& bundleID)
{
    // Without a display nothing is added; showAddChoices explains that case instead of offering
    // apps. addEntry also selects the new entry, so the inspector turns to it through refresh.
    if (const auto display = displayForNewEntry())
        m_draft.addEntry(bundleID, *display);
}

QFrame* WindowLayoutEditorPanel::openPopover(QWidget* anchor, const QString& name)
{
    // One popover at a time: the previous one goes before the next is made. Deleting a null
    // pointer does nothing, so the first opening needs no check.
    delete m_popover;
    auto* popover = new QFrame(anchor, Qt::Popup);
    popover->setObjectName(name);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    // The panel's palette and font, light or dark, reach into the popup window.
    popover->setAttribute(Qt::WA_WindowPropagation);
    popover->setPalette(palette());
    popover->setFont(font());
    popover->setFrameShape(QFrame::StyledPanel);
    m_popover = popover;
    return popover;
}

void WindowLayoutEditorPanel::place(QFrame* popover, QWidget* anchor)
{
    // Both the centring and the limits below use the popover's final size, so it needs its content
    // before this call.
    popover->adjustSize();
    // Hanging from the middle of the button's bottom edge, kept on the button's screen.
    QPoint at = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height()));
    at.rx() -= popover->width() / 2;
    if (const QScreen* screen = anchor->screen()) {
        const QRect room = screen->availableGeometry();
        // QRect's right edge is the last pixel inside, hence the + 1. On a screen covering 0 to
        // 1919, a popover 260 wide centred at 1900 would start at 1770 and is moved back to 1660.
        // The inner max keeps the upper bound from falling below the lower when the popover is
        // wider than the screen.
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() + 1 - popover->width())));
        // When it would run past the bottom it flips, so that its lower edge meets the button's
        // top.
        if (at.y() + popover->height() > room.bottom() + 1)
            at.setY(anchor->mapToGlobal(QPoint(0, 0)).y() - popover->height());
    }
    popover->move(at);
    popover->show();
}

void WindowLayoutEditorPanel::showAddChoices()
{
    QFrame* popover = openPopover(m_add, QStringLiteral("windowLayoutAppPicker"));
    auto* column = new QVBoxLayout(popover);
    column->setContentsMargins(1, 1, 1, 1);
    // Without a display the layout has nowhere to put an app: say so rather than offer apps
    // that a pick would not add.
    const bool hasDisplay = displayForNewEntry().has_value();
    // Two reasons lead to a message instead of a list: no display to place on, which takes
    // precedence in the text, and no applications to offer.
    if (!hasDisplay || m_catalog->apps().empty()) {
        auto* why = new QLabel(hasDisplay ? editorText("No apps found")
                                          : editorText("No display to place an app on. Window layouts need the X11 window manager's displays."),
                               popover);
        why->setObjectName(QStringLiteral("windowLayoutNoDisplay"));
        why->setWordWrap(true);
        why->setFixedWidth(220);
        why->setContentsMargins(8, 8, 8, 8);
        column->addWidget(why);
        place(popover, m_add);
        return;
    }
    auto* picker = new kit::AppPickerPopover(*m_catalog, {}, popover);
    column->addWidget(picker);
    // A click may both click and activate a row: the first of the two adds the app.
    auto picked = std::make_shared<bool>(false);
    // The lambda is copied into two connections, so the flag lives behind a shared pointer; a
    // plain captured bool would be separate in each copy and the app would be added twice.
    // exchange sets it and tells whether it was already set.
    const auto pick = [this, popover, picked](const QString& bundleID) {
        if (std::exchange(*picked, true))
            return;
        // Closed before the draft changes, so the refresh that follows runs with the popover
        // already off the screen.
        popover->close();
        addApp(bundleID);
    };
    connect(picker, &kit::AppPickerPopover::selected, popover, pick);
    connect(picker->list(), &QListWidget::itemActivated, popover,
            [pick](QListWidgetItem* item) { pick(item->data(Qt::UserRole).toString()); });
    place(popover, m_add);
    // Focus is given after place() has shown the popup, so typing goes straight to the search.
    picker->searchField()->setFocus();
}

// The list is a snapshot made at opening. It cannot open empty by a click, because refresh
// disables the button while the draft has no entries.
void WindowLayoutEditorPanel::showEntryChoices()
{
    QFrame* popover = openPopover(m_entry, QStringLiteral("windowLayoutEntryPicker"));
    auto* outer = new QVBoxLayout(popover);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* list = new QWidget(popover);
    list->setObjectName(QStringLiteral("windowLayoutEntryList"));
    list->setFixedWidth(260);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(4);
    outer->addWidget(list);
    QWidget* focused = nullptr;
    for (const WindowLayoutDisplay& display : m_draft.allDisplays(connectedDisplays())) {
        const auto entries = m_draft.entries(display.uuid);
        // A connected display without entries gets no heading.
        if (entries.empty())
            continue;
        auto* title = new QLabel(display.name, list);
        title->setObjectName(QStringLiteral("windowLayoutEntrySection"));
        QFont font = title->font();
        font.setPointSizeF(font.pointSizeF() * 11 / 13); // the subheadline size
        font.setWeight(QFont::Medium);
        title->setFont(font);
        title->setForegroundRole(QPalette::PlaceholderText);
        title->setContentsMargins(8, 0, 8, 0);
        column->addWidget(title);
        for (const WindowLayoutEntry& entry : entries) {
            const bool selected = m_draft.selectedEntryID() == entry.id;
            auto* row = new EntryRow(applicationIcon(entry.bundleID), applicationName(entry.bundleID), selected, false, list);
            row->setObjectName(QStringLiteral("windowLayoutEntryRow"));
            // The id is captured by value, since entries is a local copy that is gone when the row
            // is clicked.
            connect(row, &QAbstractButton::clicked, this, [this, popover, id = entry.id] {
                popover->close();
                m_draft.select(id);
            });
            column->addWidget(row);
            // The first row takes the focus provisionally and the selected one replaces it; later
            // rows leave it alone. If the selection is empty, the keyboard thus starts at the top.
            if (selected || !focused)
                focused = row;
        }
    }
    // Asks for the entry and not just the id, so the remove row is absent when the selected id
    // names nothing.
    if (m_draft.selectedEntry()) {
        auto* divider = new QFrame(list);
        divider->setFrameShape(QFrame::HLine);
        column->addWidget(divider);
        auto* remove = new EntryRow(QIcon(), editorText("Remove This Entry"), false, true, list);
        remove->setObjectName(QStringLiteral("windowLayoutRemoveEntry"));
        connect(remove, &QAbstractButton::clicked, this, [this, popover] {
            popover->close();
            m_draft.removeSelectedEntry();
        });
        column->addWidget(remove);
    }
    place(popover, m_entry);
    if (focused)
        focused->setFocus();
}

void WindowLayoutEditorPanel::refreshScreens()
{
    if (!m_environment.screens)
        return;
    // Stored before the refresh, because the tabs, the caption and the choice of a display for new
    // entries all read m_screens.
    m_screens = m_environment.screens();
    m_preview->setScreens(m_screens);
    refresh();
}

// Copies state one way, from the draft to the widgets. It runs on each draft change, so it must
// not set the draft itself, and signals that would lead back to it are blocked.
void WindowLayoutEditorPanel::refresh()
{
    // Set only when it differs: setText moves the cursor to the end, which would disturb typing in
    // the middle of the name.
    if (m_name->text() != m_draft.name()) {
        const QSignalBlocker block(m_name);
        m_name->setText(m_draft.name());
    }
    m_icon->setIcon(iconButtonImage(m_draft.iconSymbol().value_or(QString::fromLatin1(kIconChoices[0])), palette()));
    {
        // 22 pixels at a ratio of 2 make the 11 points that buildInspector sets as the icon size.
        // Drawn again on each refresh with the current text colour.
        QPixmap plus = QPixmap::fromImage(kit::renderSymbol(QStringLiteral("plus"), QSize(22, 22), palette().color(QPalette::ButtonText), QFont::DemiBold));
        plus.setDevicePixelRatio(2);
        m_add->setIcon(QIcon(plus));
    }
    {
        const QSignalBlocker block(m_gap);
        m_gap->setChecked(m_draft.usesPreferredGap());
    }
    m_tabs->setDisplays(WindowLayoutPreview::displays(m_draft, m_screens));
    m_caption->setText(WindowLayoutPreview::caption(m_draft, m_screens));
    const WindowLayoutEntry* selected = m_draft.selectedEntry();
    // Goes by the entries and not by the selection: a display without entries leaves nothing
    // selected, yet the button must still open the list of entries elsewhere.
    m_entry->setEnabled(!m_draft.entries().empty());
    m_entry->setText(selected ? applicationName(selected->bundleID) : editorText("No app yet"));
    m_entry->setIcon(selected ? applicationIcon(selected->bundleID) : QIcon());
    m_entryControls->setVisible(selected != nullptr);
    // With no entry selected the hidden controls keep their old values; the next selection
    // overwrites them before they are seen again.
    if (selected) {
        const QSignalBlocker front(m_front);
        m_front->setChecked(m_draft.isSelectedEntryFrontmost());
        // Stored fractions are shown as whole percents and offsets as whole points, so 0.37
        // appears as 37 and an offset of 12.4 as 12. The stored values stay as they are until a
        // field is edited.
        const std::pair<WindowLayoutNumberField*, int> numbers[] = {
            {m_width, WindowLayoutDraft::percent(selected->widthFraction)},
            {m_height, WindowLayoutDraft::percent(selected->heightFraction)},
            {m_offsetX, roundedPoint(selected->offset.x())},
            {m_offsetY, roundedPoint(selected->offset.y())}};
        for (const auto& [field, value] : numbers)
            field->setValue(value);
        if (QAbstractButton* cell = m_anchors->button(int(caseIndex(selected->anchor))))
            cell->setChecked(true);
    }
    // The button follows the draft's rule: a name beyond white space and at least one entry.
    m_save->setEnabled(m_draft.isValid());
    m_preview->refresh();
}

// Writes nothing to the store; the edits live in the draft and go with the panel.
void WindowLayoutEditorPanel::cancel()
{
    if (m_dismiss)
        m_dismiss();
}

// Returns true only once the store has accepted the layout. The validity check repeats what the
// disabled button shows, because the keyboard shortcuts do not pass through the button.
bool WindowLayoutEditorPanel::save()
{
    if (!m_draft.isValid() || !m_environment.store)
        return false;
    WindowLayout layout = m_draft.makeLayout();
    // The draft keeps the name as typed, so trimming happens here, on the copy that is stored. The
    // validity check has already ruled out a name that trims to nothing.
    layout.name = layout.name.trimmed();
    WindowLayoutStore& store = *m_environment.store;
    // A captured layout, or one deleted while the panel was open, is added under its own id.
    const bool adding = !m_draft.existingID() || !store.layout(layout.id);
    const auto outcome = adding ? store.add(layout) : store.update(layout);
    std::optional<WindowLayoutValidationError> refused;
    if (!outcome)
        refused = outcome.error();
    // On refusal the panel stays open with the draft intact, so the user can correct it and save
    // again.
    if (refused) {
        m_errorMessage = errorDescription(*refused);
        m_error->setText(*m_errorMessage);
        m_error->show();
        return false;
    }
    // Comes last, after the store has the layout: the callback may take the panel away, so no
    // member is read afterwards.
    if (m_dismiss)
        m_dismiss();
    return true;
}

} // namespace kv
