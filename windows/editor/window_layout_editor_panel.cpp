#include "windows/editor/window_layout_editor_panel.h"

#include "windows/editor/layout_field_chrome.h"

#include "emoji/ui/symbol_picker.h"
#include "hotkeys/ui/key_cap_chip.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/modal_action_button.h"
#include "windows/editor/widget_appearance.h"

#include "palette/kit/symbols.h"
#include "windows/editor/window_layout_number_field.h"

#include <QButtonGroup>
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

QString editorText(const char* english) { return QCoreApplication::translate("WindowLayoutEditor", english); }

constexpr const char* kIconChoices[] = {
    "rectangle.3.group", "square.grid.2x2", "rectangle.split.2x1", "rectangle.split.3x1", "rectangle.split.1x2",
    "sidebar.left", "macwindow", "display", "display.2", "laptopcomputer", "desktopcomputer", "briefcase", "hammer",
    "chevron.left.forwardslash.chevron.right", "paintbrush", "calendar", "video", "chart.bar", "terminal", "globe",
    "envelope", "message", "music.note", "book"};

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
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// A group of the inspector: its heading, and 6 points below it what the heading names.
QVBoxLayout* addGroup(QVBoxLayout* column, const QString& title)
{
    auto* group = new QVBoxLayout;
    group->setSpacing(6);
    group->addWidget(heading(title));
    column->addLayout(group);
    return group;
}

// A titled switch with its line of explanation under the title.
QCheckBox* addToggleRow(QVBoxLayout* column, const QString& title, const QString& description, const QString& name)
{
    auto* row = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(heading(title));
    texts->addWidget(caption(description));
    row->addLayout(texts, 1);
    auto* box = new QCheckBox;
    box->setObjectName(name);
    box->setAccessibleName(title);
    row->addWidget(box, 0, Qt::AlignTop);
    column->addLayout(row);
    return box;
}

int roundedPoint(double value)
{
    if (!std::isfinite(value))
        return 0;
    return int(std::clamp(std::round(value), double(-WindowLayoutDraft::kMaxOffset), double(WindowLayoutDraft::kMaxOffset)));
}

using PopupChoice = WindowLayoutEditorPanel::Choice;
constexpr int kAppIconSide = 20;
// The value of the red row that removes the selected entry.
const QString kRemoveChoice = QStringLiteral("remove");

// Fills the drop-down list under the picker; rows without a value are headings.
void fillChoices(QListWidget* list, const std::vector<PopupChoice>& choices)
{
    list->clear();
    list->setIconSize(QSize(kAppIconSide, kAppIconSide));
    for (const PopupChoice& choice : choices) {
        auto* item = new QListWidgetItem(choice.checked ? choice.text + QStringLiteral("  \u2713") : choice.text, list);
        if (!choice.value.isValid()) {
            QFont font = item->font();
            font.setWeight(QFont::Medium);
            item->setFont(font);
            item->setFlags(Qt::NoItemFlags);
            continue;
        }
        if (!choice.icon.isNull())
            item->setIcon(choice.icon);
        item->setData(Qt::UserRole, choice.value);
        if (choice.value == QVariant(kRemoveChoice))
            item->setForeground(QColor(0xd9, 0x30, 0x25));
    }
    const int rows = std::clamp(int(choices.size()), 1, 10);
    list->setFixedHeight(rows * std::max(list->sizeHintForRow(0), 18) + 2 * list->frameWidth() + 4);
}

// 660 high where there is room; a smaller settings window squeezes it rather than hiding the
// footer with Save.
class TallArea : public QWidget {
public:
    QSize sizeHint() const override { return {QWidget::sizeHint().width(), 660}; }
};

} // namespace

WindowLayoutEditRequest makeWindowLayoutEditRequest(const std::optional<WindowLayout>& layout, bool isCapture)
{
    WindowLayoutEditRequest request;
    if (layout)
        request.layout = QJsonValue(layout->toJson());
    request.isCapture = isCapture;
    return request;
}

std::optional<WindowLayout> requestedWindowLayout(const WindowLayoutEditRequest& request)
{
    if (!request.layout || !request.layout->isObject())
        return std::nullopt;
    return WindowLayout::fromJson(request.layout->toObject());
}

WindowLayoutEditorPanel::WindowLayoutEditorPanel(Environment environment, const WindowLayoutEditRequest& request,
                                                 std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), m_environment(std::move(environment)), m_isCapture(request.isCapture),
      m_dismiss(std::move(dismiss)),
      m_screens(m_environment.screens ? m_environment.screens() : std::vector<WindowLayoutScreen>{}),
      m_draft(requestedWindowLayout(request), request.isCapture, connectedDisplays())
{
    m_hasLayout = requestedWindowLayout(request).has_value();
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
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
    title->setFont(titleFont);
    previewColumn->addWidget(title);
    m_preview = new WindowLayoutPreviewCanvas(
        m_draft, [this] { return previewGap(); },
        [this](const QString& bundleID, int side) {
            if (m_environment.applicationIcon)
                if (QPixmap found = m_environment.applicationIcon(bundleID, side); !found.isNull())
                    return found;
            return kit::symbolIcon(QStringLiteral("app"), palette().color(QPalette::ButtonText), side).pixmap(side, side);
        });
    m_preview->setScreens(m_screens);
    previewColumn->addWidget(m_preview, 1);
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
    previewColumn->addLayout(captionRow);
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
    m_error->setStyleSheet(QStringLiteral("color: #f29900"));
    // In the caption size, as the preview's caption, and never taller than two of its lines.
    m_error->setFont(captionFont);
    m_error->setMaximumHeight(2 * QFontMetrics(captionFont).lineSpacing());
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
        chip->setAttribute(Qt::WA_TransparentForMouseEvents);
        caps->addWidget(chip, 0, Qt::AlignVCenter);
    }
    saveTitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    saveLabel->addLayout(caps);
    m_save->setMinimumWidth(saveLabel->sizeHint().width());
    connect(m_save, &QAbstractButton::clicked, this, [this] { save(); });
    footer->addWidget(m_save);
    outer->addLayout(footer);

    // The scrim blocks the rest of the window while the panel is open, so its keys hold there.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, [this] { cancel(); });
    escape->setContext(Qt::WindowShortcut);
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this, [this] { save(); });
        shortcut->setContext(Qt::WindowShortcut);
    }

    m_draftChanged = m_draft.observe([this] { refresh(); });
    if (m_environment.observeApplications)
        m_applicationsChanged = m_environment.observeApplications([this] { refresh(); });
    // A display that changes its size or its panels counts as a change of the screens too.
    const auto watchScreen = [this](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, [this] { refreshScreens(); });
        connect(screen, &QScreen::availableGeometryChanged, this, [this] { refreshScreens(); });
    };
    for (QScreen* screen : QGuiApplication::screens())
        watchScreen(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [this, watchScreen](QScreen* screen) {
        watchScreen(screen);
        refreshScreens();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, [this] { refreshScreens(); });
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, [this] { refreshScreens(); });
    refresh();
}

WindowLayoutEditorPanel::~WindowLayoutEditorPanel()
{
    // The fields outlive the draft while the widget tree is torn down.
    for (WindowLayoutNumberField* field : {m_width, m_height, m_offsetX, m_offsetY})
        field->detach();
}

QSize WindowLayoutEditorPanel::sizeHint() const
{
    return {900, QWidget::sizeHint().height()};
}

void WindowLayoutEditorPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Shown inside another window (the settings window): it stays within that window's height.
    if (QWidget* host = window(); host != this) {
        host->installEventFilter(this);
        fitInto(host->size());
    }
    m_name->setFocus();
}

bool WindowLayoutEditorPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window() && watched != this && event->type() == QEvent::Resize)
        fitInto(window()->size());
    return QWidget::eventFilter(watched, event);
}

void WindowLayoutEditorPanel::fitInto(const QSize& host)
{
    setMaximumHeight(std::max(host.height() - 48, minimumSizeHint().height()));
    setMaximumWidth(std::max(host.width() - 48, minimumWidth()));
    resize(size().boundedTo(maximumSize()));
    updateGeometry();
}

namespace {

// The icon button's face: the 13-point symbol, 2 apart, then the chevron at 60 %.
QIcon iconButtonImage(const QString& symbol, const QPalette& palette)
{
    const bool dark = palette.color(QPalette::Window).lightness() < 128;
    QColor chevron = dark ? QColor(Qt::white) : QColor(Qt::black);
    chevron.setAlphaF(0.6f);
    QPixmap face(QSize(25, 13) * 2);
    face.setDevicePixelRatio(2);
    face.fill(Qt::transparent);
    QPainter painter(&face);
    painter.setRenderHint(QPainter::Antialiasing);
    kit::drawSymbol(painter, symbol, QRectF(0, 0, 13, 13), palette.color(QPalette::ButtonText));
    kit::drawSymbol(painter, QStringLiteral("chevron.down"), QRectF(15, 1.5, 10, 10), chevron);
    painter.end();
    return QIcon(face);
}

} // namespace

// The entry button's face: the entry's 20-point icon and name (or "No app yet" dimmed), then the
// chevron at the far end in 60 % of the text colour. The field frame around it is drawn by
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
        double x = area.left();
        if (!icon().isNull()) {
            const QRectF box(x, area.center().y() - kAppIconSide / 2.0, kAppIconSide, kAppIconSide);
            icon().paint(&painter, box.toAlignedRect());
            x += kAppIconSide + 6;
        }
        const bool dark = palette().color(QPalette::Window).lightness() < 128;
        QColor chevron = dark ? QColor(Qt::white) : QColor(Qt::black);
        chevron.setAlphaF(0.6f);
        const double chevronSide = 12; // as the argument menu's
        const QRectF chevronBox(area.right() - chevronSide, area.center().y() - chevronSide / 2, chevronSide, chevronSide);
        kit::drawSymbol(painter, QStringLiteral("chevron.down"), chevronBox, chevron);
        const double textRight = chevronBox.left() - 6;
        QColor ink = palette().color(QPalette::ButtonText);
        if (icon().isNull())
            ink.setAlphaF(0.6f); // "No app yet"
        if (!isEnabled())
            ink.setAlphaF(ink.alphaF() * 0.5f);
        painter.setPen(ink);
        painter.drawText(QRectF(x, area.top(), std::max(0.0, textRight - x), area.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, int(std::max(0.0, textRight - x))));
    }
};

void WindowLayoutEditorPanel::showIconChoices()
{
    auto* popover = new QFrame(m_icon, Qt::Popup);
    popover->setObjectName(QStringLiteral("windowLayoutIconPicker"));
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFrameShape(QFrame::StyledPanel);
    auto* kit = new kit::KitEnvironment(popover);
    kit->setAppearance(editor::appearanceOf(*this));
    QStringList choices;
    for (const char* symbol : kIconChoices)
        choices << QString::fromLatin1(symbol);
    auto* picker = new SymbolPicker(*kit, QString::fromLatin1(kIconChoices[0]), choices, popover);
    picker->selection = [this] { return m_draft.iconSymbol(); };
    picker->setSelection = [this](std::optional<QString> symbol) { m_draft.setIconSymbol(std::move(symbol)); };
    picker->onPick = [popover] { popover->close(); };
    auto* column = new QVBoxLayout(popover);
    column->setContentsMargins(6, 6, 6, 6);
    column->addWidget(picker);
    popover->adjustSize();
    const QPoint below = m_icon->mapToGlobal(QPoint(m_icon->width() / 2, m_icon->height()));
    popover->move(below.x() - popover->width() / 2, below.y());
    popover->show();
}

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
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) { m_draft.setName(text); });
    nameRow->addWidget(m_name, 1);
    // The layout's icon and a chevron; the choices open in the shared symbol picker below it.
    m_icon = new QToolButton;
    m_icon->setObjectName(QStringLiteral("windowLayoutIcon"));
    m_icon->setAccessibleName(editorText("Choose an icon"));
    m_icon->setToolButtonStyle(Qt::ToolButtonIconOnly);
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
    connect(m_gap, &QCheckBox::toggled, this, [this](bool on) { m_draft.setUsesPreferredGap(on); });
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    column->addWidget(line);
    column->addWidget(heading(editorText("Layout")));

    auto* picker = new QHBoxLayout;
    picker->setSpacing(6);
    m_add = new QToolButton;
    m_add->setObjectName(QStringLiteral("windowLayoutAddApp"));
    m_add->setText(QStringLiteral("+"));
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
    // The choices of either button drop down here, inside the panel, and fold away on a pick.
    m_choices = new QListWidget;
    m_choices->setObjectName(QStringLiteral("windowLayoutChoices"));
    m_choices->setWordWrap(true);
    m_choices->hide();
    connect(m_choices, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const QVariant value = item->data(Qt::UserRole);
        if (!value.isValid())
            return;
        m_choices->hide();
        const auto picked = std::exchange(m_choicePicked, {});
        if (picked)
            picked(value);
    });
    connect(m_choices, &QListWidget::itemActivated, m_choices, [this](QListWidgetItem* item) { Q_EMIT m_choices->itemClicked(item); });
    column->addWidget(m_choices);

    m_entryControls = new QWidget;
    auto* entry = new QVBoxLayout(m_entryControls);
    entry->setContentsMargins(0, 0, 0, 0);
    entry->setSpacing(12);
    m_argument = new WindowLayoutArgumentField(m_draft, m_environment.argument);
    entry->addWidget(m_argument);
    m_front = addToggleRow(entry, editorText("Bring to front"),
                           editorText("Focus this window once the layout finishes. Only one window per layout."),
                           QStringLiteral("windowLayoutBringToFront"));
    connect(m_front, &QCheckBox::toggled, this, [this](bool on) { m_draft.setSelectedEntryFrontmost(on); });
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
    auto* grid = new QGridLayout;
    grid->setSpacing(4);
    m_anchors = new QButtonGroup(this);
    m_anchors->setExclusive(true);
    for (WindowLayoutAnchor anchor : allCases<WindowLayoutAnchor>()) {
        auto* cell = new WindowLayoutPositionCell(anchor);
        cell->setObjectName(QStringLiteral("windowLayoutAnchor-%1").arg(int(caseIndex(anchor))));
        m_anchors->addButton(cell, int(caseIndex(anchor)));
        grid->addWidget(cell, anchorRow(anchor), anchorColumn(anchor));
    }
    connect(m_anchors, &QButtonGroup::idClicked, this,
            [this](int id) { m_draft.setSelectedAnchor(allCases<WindowLayoutAnchor>()[std::size_t(id)]); });
    positionGroup->addLayout(grid);
    column->addWidget(m_entryControls);
    column->addStretch();
}

QString WindowLayoutEditorPanel::title() const
{
    if (m_isCapture)
        return editorText("Capture Window Layout");
    return m_hasLayout ? editorText("Edit Window Layout") : editorText("New Window Layout");
}

double WindowLayoutEditorPanel::previewGap() const
{
    if (!m_draft.usesPreferredGap() || !m_environment.windowGap)
        return 0;
    return double(m_environment.windowGap());
}

std::vector<WindowLayoutDisplay> WindowLayoutEditorPanel::connectedDisplays() const
{
    std::vector<WindowLayoutDisplay> displays;
    for (const WindowLayoutScreen& screen : m_screens)
        displays.push_back(screen.display);
    return displays;
}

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
    if (const auto display = displayForNewEntry())
        m_draft.addEntry(bundleID, *display);
}

void WindowLayoutEditorPanel::openChoices(const std::vector<PopupChoice>& choices,
                                          std::function<void(const QVariant&)> picked)
{
    // Pressing the button again folds the list away.
    if (m_choices->isVisible()) {
        m_choices->hide();
        m_choicePicked = {};
        return;
    }
    fillChoices(m_choices, choices);
    m_choicePicked = std::move(picked);
    m_choices->show();
    m_choices->setFocus();
}

void WindowLayoutEditorPanel::showAddChoices()
{
    auto applications = m_environment.applications ? m_environment.applications()
                                                   : std::vector<std::pair<QString, QString>>{};
    std::ranges::sort(applications, [](const auto& a, const auto& b) {
        return QString::localeAwareCompare(a.second.toLower(), b.second.toLower()) < 0;
    });
    std::vector<PopupChoice> choices;
    // Without a display the layout has nowhere to put an app: say so rather than offer apps
    // that a click would not add.
    if (!displayForNewEntry()) {
        openChoices({{editorText("No display to place an app on. Window layouts need the X11 window manager's displays."), {}}},
                    [](const QVariant&) {});
        return;
    }
    if (applications.empty())
        choices.push_back({editorText("No apps found"), {}});
    for (const auto& [id, name] : applications)
        choices.push_back({name, id, false, applicationIcon(id)});
    openChoices(choices, [this](const QVariant& id) { addApp(id.toString()); });
}

void WindowLayoutEditorPanel::showEntryChoices()
{
    std::vector<PopupChoice> choices;
    for (const WindowLayoutDisplay& display : m_draft.allDisplays(connectedDisplays())) {
        const auto entries = m_draft.entries(display.uuid);
        if (entries.empty())
            continue;
        choices.push_back({display.name, {}});
        for (const WindowLayoutEntry& entry : entries)
            choices.push_back({applicationName(entry.bundleID), entry.id, m_draft.selectedEntryID() == entry.id,
                               applicationIcon(entry.bundleID)});
    }
    if (m_draft.selectedEntry())
        choices.push_back({editorText("Remove This Entry"), kRemoveChoice});
    openChoices(choices, [this](const QVariant& value) {
        if (value == QVariant(kRemoveChoice))
            m_draft.removeSelectedEntry();
        else
            m_draft.select(value.toUuid());
    });
}

void WindowLayoutEditorPanel::refreshScreens()
{
    if (!m_environment.screens)
        return;
    m_screens = m_environment.screens();
    m_preview->setScreens(m_screens);
    refresh();
}

void WindowLayoutEditorPanel::refresh()
{
    if (m_name->text() != m_draft.name()) {
        const QSignalBlocker block(m_name);
        m_name->setText(m_draft.name());
    }
    m_icon->setIcon(iconButtonImage(m_draft.iconSymbol().value_or(QString::fromLatin1(kIconChoices[0])), palette()));
    {
        const QSignalBlocker block(m_gap);
        m_gap->setChecked(m_draft.usesPreferredGap());
    }
    m_tabs->setDisplays(WindowLayoutPreview::displays(m_draft, m_screens));
    m_caption->setText(WindowLayoutPreview::caption(m_draft, m_screens));
    const WindowLayoutEntry* selected = m_draft.selectedEntry();
    m_entry->setEnabled(!m_draft.entries().empty());
    m_entry->setText(selected ? applicationName(selected->bundleID) : editorText("No app yet"));
    m_entry->setIcon(selected ? applicationIcon(selected->bundleID) : QIcon());
    m_entryControls->setVisible(selected != nullptr);
    if (selected) {
        const QSignalBlocker front(m_front);
        m_front->setChecked(m_draft.isSelectedEntryFrontmost());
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
    m_save->setEnabled(m_draft.isValid());
    m_preview->refresh();
}

void WindowLayoutEditorPanel::cancel()
{
    if (m_dismiss)
        m_dismiss();
}

bool WindowLayoutEditorPanel::save()
{
    if (!m_draft.isValid() || !m_environment.store)
        return false;
    WindowLayout layout = m_draft.makeLayout();
    layout.name = layout.name.trimmed();
    WindowLayoutStore& store = *m_environment.store;
    // A captured layout, or one deleted while the panel was open, is added under its own id.
    const bool adding = !m_draft.existingID() || !store.layout(layout.id);
    const auto outcome = adding ? store.add(layout) : store.update(layout);
    std::optional<WindowLayoutValidationError> refused;
    if (!outcome)
        refused = outcome.error();
    if (refused) {
        m_errorMessage = errorDescription(*refused);
        m_error->setText(*m_errorMessage);
        m_error->show();
        return false;
    }
    if (m_dismiss)
        m_dismiss();
    return true;
}

} // namespace kv
