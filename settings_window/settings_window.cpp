/*
 * Runs the settings window: a sidebar with the tabs or search results, the pane of the current
 * tab, and a controller that builds the window, restores its frame and types text into it. The
 * controller owns one navigation state that the other parts share. Sidebar rows and the Back and
 * Forward buttons change that state, and its history observers then retitle the window, reselect
 * the tab and swap the pane. The window reports moves, menu choices and its closing as signals,
 * which the controller turns into saved frames, new requests and teardown. The free functions at
 * the end reach the main app or a file dialog, but use a replacement set in the environment first.
 */
#include "settings_window/settings_window.h"

#include "hotkeys/ui/shortcut_recorder.h"
#include "hotkeys/ui/shortcut_recorder_popover.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/painted_list_accessibility.h"
#include "palette/kit/ui/window_fit.h"

#include "platform/desktop_shortcut_guidance.h"
#include "platform/numbers.h"
#include "platform/whole_save_file.h"
#include "settings/link/main_app_link.h"
#include "settings_window/main_app_unreachable.h"
#include "settings/kit/settings_tabs.h"
#include "settings/kit/ui/settings_editor_presenter.h"
#include "settings/kit/ui/settings_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLoggingCategory>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScopeGuard>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <tuple>

namespace kv {

Q_LOGGING_CATEGORY(lcSettingsWindow, "com.kestrova.settings-window")

namespace {

// Holds the SettingsTab as an int. Section headers carry no value here, so a valid value is what
// tells a tab row from a header.
constexpr int kTabRole = Qt::UserRole + 1;
// Holds the entry's id, by which a chosen row is matched to its search entry again.
constexpr int kEntryRole = Qt::UserRole + 2;

// Draws a tile widget that is not shown on screen into a pixmap. The side is in logical pixels: 20
// at a ratio of 2 gives a 40 by 40 pixmap that still lays out as 20.
QIcon renderedTabIcon(SettingsTab tab, int side)
{
    SettingsSymbolTile tile(SettingsTabs::symbol(tab), SettingsTabs::tint(tab), SettingsSymbolTile::Scale::feature);
    tile.setFixedSize(side, side);
    const qreal ratio = qApp->devicePixelRatio();
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground keeps the transparent fill around the tile's
    // shape.
    tile.render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
    return QIcon(pixmap);
}

// Drawn once per tab, size and lightness: result rows are rebuilt on every keystroke.
QIcon tabIcon(SettingsTab tab, int side)
{
    // Lives as long as the process. Lightness is part of the key, so a theme switch draws new
    // icons and a switch back finds the old ones.
    static std::map<std::tuple<SettingsTab, int, bool>, QIcon> cache;
    const bool dark = QApplication::palette().color(QPalette::Window).lightnessF() < 0.5;
    // Indexing inserts a null icon for a new key, so isNull marks the first use. The reference
    // writes the drawn icon straight into the map.
    auto& icon = cache[{tab, side, dark}];
    if (icon.isNull())
        icon = renderedTabIcon(tab, side);
    return icon;
}

// Holds the breadcrumb that ResultDelegate paints as the second line.
constexpr int kCrumbRole = Qt::UserRole + 3;

// One search result, painted: the tab's icon, the entry's title over its breadcrumb (truncated
// in the middle). Rows are rebuilt on every keystroke, so they are items, not widgets.
class ResultDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The width of 0 keeps long titles from widening the list; they are elided instead. Of the 40
    // pixels, paint takes 3 off at the top and bottom and gives each text line half of the
    // remaining 34.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {0, 40}; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        // initStyleOption has just filled in the text and icon. Both are emptied so that the style
        // draws only the background and selection, and the code below places the rest itself.
        background.text.clear();
        background.icon = QIcon();
        const QWidget* view = option.widget;
        QStyle* style = view ? view->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, view);
        const bool selected = option.state & QStyle::State_Selected;
        const QRect area = option.rect.adjusted(6, 3, -6, -3);
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        // Ten pixels above the middle centres the 20-pixel icon.
        icon.paint(painter, QRect(area.left(), area.center().y() - 10, 20, 20));
        // 28 is the icon's 20 pixels and a gap of 8.
        const QRect texts = area.adjusted(28, 0, 0, 0);
        QColor text = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        painter->setPen(text);
        painter->setFont(option.font);
        const QFontMetrics metrics(option.font);
        painter->drawText(QRect(texts.left(), texts.top(), texts.width(), texts.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, texts.width()));
        QFont small = option.font;
        // pointSizeF is -1 for a font set in pixels, which can't be scaled, so 9 points stand in.
        // A 10-point font gives 8.5.
        small.setPointSizeF(small.pointSizeF() > 0 ? small.pointSizeF() * 0.85 : 9);
        painter->setFont(small);
        text.setAlphaF(0.65f);
        painter->setPen(text);
        painter->drawText(QRect(texts.left(), texts.center().y(), texts.width(), texts.height() / 2),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(small).elidedText(index.data(kCrumbRole).toString(), Qt::ElideMiddle, texts.width()));
    }
};

} // namespace

// ----- frame file -----

QString SettingsWindowFrameStore::defaultPath(const Paths& paths)
{
    return paths.applicationSupport() + QStringLiteral("/SettingsWindow.frame.json");
}

// Gives a frame only if the whole file holds up: readable, at most 4096 bytes, four numbers, a
// size between the window's minimum and 20000, and a place on a present screen. Otherwise it
// returns nullopt and the controller centres the window.
std::optional<QRect> SettingsWindowFrameStore::load() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > 4096)
        return std::nullopt;
    // Text that is not a JSON object ends up as an empty object here, so it fails below as four
    // missing keys and needs no check of its own.
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    const auto integer = [&](const char* key) -> std::optional<int> {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isDouble())
            return std::nullopt;
        return checkedInt32(value.toDouble());
    };
    const auto x = integer("x"), y = integer("y"), w = integer("width"), h = integer("height");
    if (!x || !y || !w || !h || *w < SettingsWindow::kMinimumSize.width() || *h < SettingsWindow::kMinimumSize.height()
        || *w > 20000 || *h > 20000)
        return std::nullopt;
    // The test below shrinks the frame by 40 pixels on each side, so a thin strip on screen is not
    // enough. A frame 1000 wide at x = -960 ends at pixel 39; shrunk, it ends at -1 and misses a
    // screen that starts at 0.
    const QRect frame(*x, *y, *w, *h);
    // A frame left on a screen that is gone would open the window out of reach.
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().intersects(frame.adjusted(40, 40, -40, -40)))
            return frame;
    return std::nullopt;
}

// The directory has to be there before the file can be opened. A false result means that some step
// failed; the controller then only logs it.
bool SettingsWindowFrameStore::save(const QRect& frame) const
{
    if (!ensurePrivateDirectory(QFileInfo(m_path).absolutePath()))
        return false;
    WholeSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Narrowed to the owner before any content is written.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QJsonObject object{{QStringLiteral("x"), frame.x()},
                             {QStringLiteral("y"), frame.y()},
                             {QStringLiteral("width"), frame.width()},
                             {QStringLiteral("height"), frame.height()}};
    file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    return file.commit();
}

// ----- sidebar -----

namespace {

// The tab list as assistive technology reads it: each section's title a heading, each tab a list
// item named by its title, the current tab selected.
class SettingsTabList final : public QListWidget, public kit::PaintedListRows {
public:
    explicit SettingsTabList(QWidget* parent) : QListWidget(parent) { kit::preparePaintedListAccessibility(this); }

    // Headers count as rows too, so an index given to accessibleRow is the list's own row number.
    int accessibleRowCount() const override { return count(); }
    kit::PaintedListRow accessibleRow(int index) const override
    {
        kit::PaintedListRow row;
        QListWidgetItem* entry = item(index);
        // item() gives null for an index outside the list; the caller then gets a default row.
        if (!entry)
            return row;
        row.label = entry->text();
        // The sidebar gives headers no item flags, so a row that can't be selected is a heading.
        row.heading = !(entry->flags() & Qt::ItemIsSelectable);
        row.selected = !row.heading && entry == currentItem();
        row.rect = visualItemRect(entry);
        return row;
    }
};

} // namespace

// Builds both pages first and connects the signals after that, so filling the tab list does not
// navigate. The tab list and the navigation state then follow each other, with m_syncing breaking
// the circle.
SettingsSidebar::SettingsSidebar(SettingsNavigationState& navigation, QWidget* parent)
    : QWidget(parent), m_navigation(navigation)
{
    setObjectName(QStringLiteral("settingsSidebar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("settingsSearchField"));
    m_search->setPlaceholderText(tr("Search"));
    // Its prompt is its only caption: a screen reader names the field by it.
    m_search->setAccessibleName(tr("Search"));
    m_search->setClearButtonEnabled(true);
    layout->addWidget(m_search);
    // The order of the pages matters: the tab list is added first as page 0 and the results as
    // page 1, and showsResults and queryChanged use these numbers.
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack, 1);

    m_tabs = new SettingsTabList(m_stack);
    m_tabs->setObjectName(QStringLiteral("settingsTabList"));
    m_tabs->setFrameShape(QFrame::NoFrame);
    m_tabs->setIconSize(QSize(20, 20));
    for (SettingsSection section : SettingsSections::all()) {
        auto* header = new QListWidgetItem(SettingsSections::title(section), m_tabs);
        // Without flags the header can't be selected or take the keyboard selection, so arrow keys
        // pass over it. SettingsTabList also reads it as a heading by this.
        header->setFlags(Qt::NoItemFlags);
        QFont font = header->font();
        font.setPointSizeF(font.pointSizeF() > 0 ? font.pointSizeF() * 0.85 : 9);
        font.setWeight(QFont::DemiBold);
        header->setFont(font);
        for (SettingsTab tab : SettingsSections::tabs(section)) {
            // A tab that is not shown gets no row here. SettingsWindowController::show makes the
            // same test, so a request can't open such a tab either.
            if (!SettingsTabs::isShown(tab))
                continue;
            auto* item = new QListWidgetItem(tabIcon(tab, 20), SettingsTabs::title(tab), m_tabs);
            item->setData(kTabRole, static_cast<int>(tab));
            item->setSizeHint(QSize(0, 28));
        }
    }
    m_stack->addWidget(m_tabs);

    auto* resultsPage = new QWidget(m_stack);
    auto* resultsLayout = new QVBoxLayout(resultsPage);
    resultsLayout->setContentsMargins(0, 0, 0, 0);
    m_resultsHeader = new QLabel(tr("Results"), resultsPage);
    m_resultsHeader->setObjectName(QStringLiteral("settingsResultsHeader"));
    {
        QFont font = m_resultsHeader->font();
        font.setPointSizeF(font.pointSizeF() > 0 ? font.pointSizeF() * 0.85 : 9);
        font.setWeight(QFont::DemiBold);
        m_resultsHeader->setFont(font);
    }
    m_resultsHeader->setContentsMargins(4, 0, 0, 0);
    resultsLayout->addWidget(m_resultsHeader);
    m_results = new QListWidget(resultsPage);
    m_results->setObjectName(QStringLiteral("settingsResultList"));
    m_results->setFrameShape(QFrame::NoFrame);
    // The list does not take ownership of a delegate; passing the list as its parent is what frees
    // it.
    m_results->setItemDelegate(new ResultDelegate(m_results));
    // Holds because ResultDelegate gives the same size hint for each row. A delegate with varying
    // heights would need this removed.
    m_results->setUniformItemSizes(true);
    m_noResults = new QLabel(resultsPage);
    m_noResults->setObjectName(QStringLiteral("settingsNoResults"));
    m_noResults->setAlignment(Qt::AlignCenter);
    m_noResults->setWordWrap(true);
    // The label repeats what the user typed; as plain text, a query such as <b> appears as typed
    // and is not read as markup.
    m_noResults->setTextFormat(Qt::PlainText);
    resultsLayout->addWidget(m_results, 1);
    resultsLayout->addWidget(m_noResults, 1);
    m_stack->addWidget(resultsPage);

    connect(m_search, &QLineEdit::textChanged, this, &SettingsSidebar::queryChanged);
    // Skips changes made by syncTabSelection, the null item that comes when there is no current
    // row, and headers, which have no tab value.
    connect(m_tabs, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (m_syncing || !item || !item->data(kTabRole).isValid())
            return;
        m_navigation.navigate(static_cast<SettingsTab>(item->data(kTabRole).toInt()));
    });
    connect(m_results, &QListWidget::currentItemChanged, this, [this] { resultSelected(); });
    // Both widgets send their keys through eventFilter first, which moves the keyboard between the
    // field, the results and the pane.
    m_search->installEventFilter(this);
    m_results->installEventFilter(this);
    m_history = m_navigation.observeHistory([this] { syncTabSelection(); });
    // Selects the tab the navigation state starts with. The handler above is connected by now, but
    // m_syncing keeps it from navigating.
    syncTabSelection();
}

bool SettingsSidebar::showsResults() const
{
    return m_stack->currentIndex() == 1;
}

void SettingsSidebar::focusSearch()
{
    m_search->setFocus(Qt::ShortcutFocusReason);
    // Selected, so that the next typed character replaces the old query.
    m_search->selectAll();
}

// Runs after each history change, so Back, Forward and a search result also move the selection in
// the tab list. If no row carries the current tab, the selection stays as it was.
void SettingsSidebar::syncTabSelection()
{
    // The state before the change. The guard below compares against it when the function returns,
    // after the loop has moved the selection.
    const kit::PaintedListSnapshot told = kit::paintedListSnapshot(m_tabs);
    const auto tell = qScopeGuard([&] { kit::notifyPaintedListChanged(m_tabs, told); });
    // setCurrentItem emits currentItemChanged; without the flag its handler would navigate again
    // from inside a history notification.
    m_syncing = true;
    for (int i = 0; i < m_tabs->count(); ++i) {
        QListWidgetItem* item = m_tabs->item(i);
        if (item->data(kTabRole).isValid() && static_cast<SettingsTab>(item->data(kTabRole).toInt()) == m_navigation.current())
            m_tabs->setCurrentItem(item);
    }
    m_syncing = false;
}

// An empty query shows the tab list again and leaves the result rows as they are behind it. Any
// other query fills the result list anew.
void SettingsSidebar::queryChanged(const QString& query)
{
    if (query.isEmpty()) {
        m_stack->setCurrentIndex(0);
        return;
    }
    m_stack->setCurrentIndex(1);
    m_entries = SettingsSearchEntry::search(query, kResultLimit);
    // Both clear() and setCurrentItem below change the current row. The flag keeps resultSelected
    // from navigating while the user is still typing.
    m_syncing = true;
    m_results->clear();
    for (const SettingsSearchEntry& entry : m_entries) {
        auto* item = new QListWidgetItem(tabIcon(entry.tab, 20), entry.title, m_results);
        item->setData(kEntryRole, entry.id());
        item->setData(kCrumbRole, entry.breadcrumb());
        // The second line is painted; a screen reader hears it after the title, so that results
        // with the same title ("Enable …" of several panes) can be told apart.
        item->setData(Qt::AccessibleDescriptionRole, entry.breadcrumb());
        // The row chosen last stays selected if it is still among the new results, although all
        // row items are new.
        if (m_highlighted == entry.id())
            m_results->setCurrentItem(item);
    }
    m_syncing = false;
    // The list with its header and the "no results" label share the page, and exactly one of the
    // two is visible.
    m_results->setVisible(!m_entries.empty());
    m_resultsHeader->setVisible(!m_entries.empty());
    m_noResults->setVisible(m_entries.empty());
    m_noResults->setText(tr("No Results for \u201C%1\u201D").arg(query));
}

// Opens the place of the current result. It is called by the list's signal and also directly from
// eventFilter, so it must bear being called twice for one row.
void SettingsSidebar::resultSelected()
{
    QListWidgetItem* item = m_results->currentItem();
    if (m_syncing || !item)
        return;
    const QString id = item->data(kEntryRole).toString();
    // Ends the second call for the same row: the first has stored the id in m_highlighted, so the
    // place is not pushed to the navigation again.
    if (m_highlighted == id)
        return;
    m_highlighted = id;
    // A row carries only its id. The tab and target are found by running the search again with the
    // field's text and the same limit; if the id is not among the entries, nothing is opened.
    for (const SettingsSearchEntry& entry : SettingsSearchEntry::search(m_search->text(), kResultLimit))
        if (entry.id() == id) {
            m_navigation.navigate(entry.tab, entry.target);
            return;
        }
}

// Returning true ends the key here, so the field or list does not act on it as well. Other events
// and keys go on as usual.
bool SettingsSidebar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (watched == m_search) {
        if (key->key() == Qt::Key_Escape) {
            // Clearing emits textChanged, and queryChanged then shows the tab list again.
            m_search->clear();
            return true;
        }
        // Return and Down go into the results, whose selection shows each place in turn.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Down) && showsResults()
            && m_results->count() > 0) {
            m_results->setFocus(Qt::TabFocusReason);
            // With no current row, currentRow is -1 and row 0 is taken; otherwise the row kept by
            // queryChanged stays.
            m_results->setCurrentRow(m_results->currentRow() < 0 ? 0 : m_results->currentRow());
            // If the row was already current, setCurrentRow emits nothing, so this call opens it.
            // If it did emit, the stored id makes this call return at once.
            resultSelected();
            return true;
        }
    } else if (watched == m_results) {
        // The results know nothing of the pane; the window supplies this function. When it is
        // unset or returns null, Tab moves the focus in Qt's normal order.
        if (key->key() == Qt::Key_Tab && focusAfterResults) {
            if (QWidget* next = focusAfterResults()) {
                next->setFocus(Qt::TabFocusReason);
                return true;
            }
        }
        if (key->key() == Qt::Key_Escape) {
            m_search->clear();
            m_search->setFocus();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ----- detail -----

SettingsDetailView::SettingsDetailView(SettingsPaneContext context, const SettingsPaneRegistry& registry, QWidget* parent)
    : QWidget(parent), m_context(context), m_registry(registry)
{
    setObjectName(QStringLiteral("settingsDetail"));
    setMinimumWidth(SettingsWindow::kDetailMinimumWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_history = m_context.navigation.observeHistory([this] { rebuild(); });
    // Makes the first pane. The hint bubble does not exist yet at this point, which is why rebuild
    // tests m_recorderHints before raising it.
    rebuild();
    // One hint bubble over every pane: the recorder that records points it at itself.
    m_recorderHints = new ShortcutRecorderPopover(m_context.environment.hotKeys, this);
    m_recorderHints->deepLinkURL = m_context.environment.shortcutDeepLink;
    m_recorderHints->copyDeepLink = m_context.environment.copyShortcutDeepLink;
}

// A pane may be a form itself or hold one deeper down. Returns null when there is no pane or no
// form in it, so callers must check.
SettingsForm* SettingsDetailView::form() const
{
    if (auto* form = qobject_cast<SettingsForm*>(m_pane.data()))
        return form;
    return m_pane ? m_pane->findChild<SettingsForm*>() : nullptr;
}

// Runs on each history change, but builds a pane only when the tab differs. Going to another place
// on the same tab keeps the pane and what the user has done in it.
void SettingsDetailView::rebuild()
{
    const SettingsTab tab = m_context.navigation.current();
    if (m_shownTab == tab && m_pane)
        return;
    m_shownTab = tab;
    // The old pane and its view state go (later: a pane's own control may have asked for the
    // navigation); the new one starts afresh.
    if (m_pane) {
        // deleteLater waits for the event loop, so the old pane is hidden now; a hidden widget
        // takes no room in the layout beside the new one.
        m_pane->hide();
        m_pane->deleteLater();
    }
    QWidget* pane = m_registry.make(tab, m_context);
    // The registry may return null for a tab. That is recorded here, and an empty form takes the
    // pane's place so that m_pane is set either way.
    m_empty = pane == nullptr;
    if (!pane) {
        auto* form = new SettingsForm(m_context.navigation, tab, m_context.environment.scheduler);
        form->addStretch();
        pane = form;
    }
    // setParent hides a widget, so show() has to follow it.
    pane->setParent(this);
    layout()->addWidget(pane);
    m_pane = pane;
    pane->show();
    // The new pane was added last and lies on top of its siblings, so the bubble is brought above
    // it again.
    if (m_recorderHints)
        m_recorderHints->raise();
}

// ----- window -----

SettingsWindow::SettingsWindow(SettingsPaneContext context, const SettingsPaneRegistry& registry, QWidget* parent)
    : QMainWindow(parent), m_navigation(context.navigation)
{
    setObjectName(QStringLiteral("settingsWindow"));
    setWindowTitle(tr("Settings"));
    setMinimumSize(kit::honouredMinimumSize(kMinimumSize));
    // Only a starting size: the controller then applies the stored frame or fits the window to the
    // screen.
    resize(kMinimumSize);

    const QString appName = QApplication::applicationName();
    QMenu* appMenu = menuBar()->addMenu(appName);
    // The menu entries for the about tab, updates and settings only emit signals; the controller
    // decides what happens, since it also knows the case without a window.
    connect(appMenu->addAction(tr("About %1").arg(appName)), &QAction::triggered, this,
            [this] { Q_EMIT showRequested(QStringLiteral("about")); });
    connect(appMenu->addAction(tr("Check for Updates\u2026")), &QAction::triggered, this,
            [this] { Q_EMIT checkForUpdatesRequested(); });
    appMenu->addSeparator();
    QAction* settings = appMenu->addAction(tr("Settings\u2026"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // An empty name becomes a request without a tab, which for an open window means only bringing
    // it to the front.
    connect(settings, &QAction::triggered, this, [this] { Q_EMIT showRequested(QString()); });
    appMenu->addSeparator();
    // There is no Quit: Ctrl+Q closes the window, which ends this process, never the main one.
    QAction* close = appMenu->addAction(tr("Close Window"));
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(close, &QAction::triggered, this, &QWidget::close);

    QToolBar* toolbar = addToolBar(tr("Navigation"));
    toolbar->setObjectName(QStringLiteral("settingsToolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    m_back = new QToolButton(toolbar);
    m_back->setObjectName(QStringLiteral("settingsBack"));
    m_back->setText(tr("Back"));
    m_back->setToolTip(tr("Back"));
    m_back->setAccessibleName(tr("Back"));
    m_forward = new QToolButton(toolbar);
    m_forward->setObjectName(QStringLiteral("settingsForward"));
    m_forward->setText(tr("Forward"));
    m_forward->setToolTip(tr("Forward"));
    m_forward->setAccessibleName(tr("Forward"));
    for (QToolButton* button : {m_back, m_forward}) {
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setAutoRaise(true);
        toolbar->addWidget(button);
    }
    // Needs both buttons to exist. The states are set later by historyChanged, and the icons
    // already hold a picture for each state.
    paintNavigationSymbols();
    connect(m_back, &QToolButton::clicked, this, [this] { m_navigation.goBack(); });
    connect(m_forward, &QToolButton::clicked, this, [this] { m_navigation.goForward(); });

    auto* central = new QWidget(this);
    auto* layout = new QHBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_sidebar = new SettingsSidebar(m_navigation, central);
    m_sidebar->setFixedWidth(kSidebarWidth);
    layout->addWidget(m_sidebar);
    auto* divider = new QFrame(central);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: rgba(127,127,127,0.25);"));
    layout->addWidget(divider);
    m_detail = new SettingsDetailView(context, registry, central);
    layout->addWidget(m_detail, 1);
    // A tiling window manager sizes the window as it likes, below its minimum too (sway gave it
    // 640 px): the sidebar and the pane then scroll instead of cutting off their right-hand
    // controls. At the minimum size and above there is nothing to scroll.
    auto* scroller = new QScrollArea(this);
    scroller->setObjectName(QStringLiteral("settingsScroller"));
    scroller->setFrameShape(QFrame::NoFrame);
    // The content grows with the window and stops shrinking at its own minimum size; only below
    // that do the scroll bars appear.
    scroller->setWidgetResizable(true);
    scroller->setWidget(central);
    setCentralWidget(scroller);
    // Looked up at the moment Tab is pressed, not now, because the pane and its form are replaced
    // with each change of tab.
    m_sidebar->focusAfterResults = [this]() -> QWidget* {
        SettingsForm* form = m_detail->form();
        return form ? form->lastTargetControl() : nullptr;
    };

    auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    find->setContext(Qt::WindowShortcut);
    connect(find, &QShortcut::activated, m_sidebar, &SettingsSidebar::focusSearch);

    // Each move or resize restarts the 400 ms, so a long drag gives one frameChanged, 400 ms after
    // its last step, and not a file write per step.
    m_frameSave.setSingleShot(true);
    m_frameSave.setInterval(400);
    connect(&m_frameSave, &QTimer::timeout, this, [this] {
        // If the window was closed within the 400 ms, closeEvent has already sent the frame.
        if (isVisible())
            Q_EMIT frameChanged(geometry());
    });
    m_history = m_navigation.observeHistory([this] { historyChanged(); });
    // Sets the title and button states for the starting tab; from then on the observer does it. It
    // replaces the plain "Settings" title given above.
    historyChanged();
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::historyChanged()
{
    setWindowTitle(SettingsTabs::title(m_navigation.current()));
    m_back->setEnabled(m_navigation.canGoBack());
    m_forward->setEnabled(m_navigation.canGoForward());
}

// The chevrons in the text colour, dimmed while there is nowhere to go, sized with the
// interface's text so that a larger interface size draws them larger.
void SettingsWindow::paintNavigationSymbols()
{
    for (auto [button, symbol] : {std::pair{m_back, "chevron.backward"}, std::pair{m_forward, "chevron.forward"}}) {
        // Follows the font's height but does not go below 12 pixels: a height of 9 gives 12, one
        // of 20 gives 20.
        const int side = std::max(12, QFontMetrics(button->font()).height());
        // The Active group is named on purpose. A disabled button would otherwise give its already
        // greyed colour, and the normal picture would be drawn too pale.
        QColor ink = button->palette().color(QPalette::Active, QPalette::ButtonText);
        QIcon icon;
        icon.addPixmap(kit::symbolIcon(QString::fromLatin1(symbol), ink, side).pixmap(side, side), QIcon::Normal);
        ink.setAlphaF(0.3f);
        // Qt picks this picture by itself while setEnabled(false) holds, so historyChanged need
        // not repaint.
        icon.addPixmap(kit::symbolIcon(QString::fromLatin1(symbol), ink, side).pixmap(side, side), QIcon::Disabled);
        button->setIcon(icon);
        button->setIconSize(QSize(side, side));
    }
}

// Colour and size are fixed in the pixmaps, so a new palette or font shows only once they are
// drawn again.
void SettingsWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        paintNavigationSymbols();
}

// Sends the frame at once, since the delayed save would find the window hidden. closed comes last:
// its handler lets go of the window and may end the process's work.
void SettingsWindow::closeEvent(QCloseEvent* event)
{
    if (isVisible())
        Q_EMIT frameChanged(geometry());
    event->accept();
    Q_EMIT closed();
}

void SettingsWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    m_frameSave.start();
}

void SettingsWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    m_frameSave.start();
}

// Receives the keys that the focused widget did not accept, so a field or recorder that uses a key
// for itself comes first.
void SettingsWindow::keyPressEvent(QKeyEvent* event)
{
    // Escape never closes the settings window.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    // Ctrl+W, the desktop's close shortcut, closes it like its title bar's button; not while a
    // shortcut is being recorded, whose keys are the recording's even when it turns them down.
    if (event->matches(QKeySequence::Close)) {
        // Looks through all recorders in the window, as the pane may hold several. While one is
        // recording, the key is passed on below and the window stays open.
        const auto recorders = findChildren<ShortcutRecorder*>();
        if (std::none_of(recorders.begin(), recorders.end(), [](const ShortcutRecorder* r) { return r->isRecording(); })) {
            event->accept();
            close();
            return;
        }
    }
    QMainWindow::keyPressEvent(event);
}

// ----- controller -----

// Keeps the keys typed into the window until the text typed before it is in.
class SettingsWindowController::TypedAheadWait final : public QObject {
public:
    explicit TypedAheadWait(SettingsWindowController& owner) : m_owner(owner)
    {
        m_limit.setSingleShot(true);
        m_limit.setInterval(2000);
        // Ends the wait after two seconds in any case. If no text has come by then, an empty one
        // is typed, which still releases the keys kept so far.
        QObject::connect(&m_limit, &QTimer::timeout, this, [this] { m_owner.typeAheadNow(m_heldText.value_or(QString())); });
    }
    // The running timer is the state itself: start sets it going, and stop or the limit ends it.
    bool isWaiting() const { return m_limit.isActive(); }
    // The text typed before comes once the palette that opened the window has lost the
    // keyboard, which the desktop may tell the main process before it tells this one that the
    // window has it (KWin does): sent now it would reach no field. It goes once a widget of the
    // window has the keyboard, or at the limit.
    void typeOnceFocused(const QString& text)
    {
        // A later call replaces the held text. The focus connection is made once per wait.
        m_heldText = text;
        if (!m_focusWatch)
            m_focusWatch = QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
                // now is null when the focus leaves the program, and may belong to another of its
                // windows; neither counts. The call is queued so that Qt finishes the focus change
                // first, and the text is checked again because the limit may have ended the wait
                // in between.
                if (now && m_owner.m_window && now->window() == m_owner.m_window.data())
                    QMetaObject::invokeMethod(this, [this] {
                        // A copy: typing it ends the wait, which lets the held text go.
                        if (const std::optional<QString> held = m_heldText)
                            m_owner.typeAheadNow(*held);
                    }, Qt::QueuedConnection);
            });
    }
    // Calling it during a wait begins the two seconds again and keeps the keys and text already
    // held.
    void start()
    {
        // Installed again, so that it sees the keys before a pane's own holding does (the newest
        // filter is asked first): those come to that pane after the text typed before them.
        qApp->removeEventFilter(this);
        qApp->installEventFilter(this);
        m_limit.start();
    }
    // Ends the wait and hands over the kept keys in the order typed. The filter has to be gone
    // before the caller sends them, or it would catch them a second time.
    std::vector<std::unique_ptr<QKeyEvent>> stop()
    {
        QObject::disconnect(m_focusWatch);
        m_focusWatch = {};
        m_heldText.reset();
        qApp->removeEventFilter(this);
        m_limit.stop();
        return std::exchange(m_kept, {});
    }
    // Installed on the application, so it sees the events of all objects. Only key events for
    // widgets of the settings window are kept.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        // Qt hands a key to the native window object before a widget. That object is no QWidget,
        // so it passes here and the key is kept at the widget it reaches.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !m_owner.m_window || widget->window() != m_owner.m_window.data())
            return false;
        // Typing only: a shortcut acts at once (sent again later, it would reach the focused
        // field as a key, not the window's shortcut).
        auto* key = static_cast<QKeyEvent*>(event);
        // Shift is not in the list, so capitals are kept with the other text.
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        // Qt's event ends with this delivery, so a copy is kept for sending later.
        m_kept.emplace_back(key->clone());
        event->accept();
        return true;
    }

private:
    SettingsWindowController& m_owner;
    QTimer m_limit;
    std::vector<std::unique_ptr<QKeyEvent>> m_kept;
    // Empty until typeOnceFocused is called, which also tells a wait for focus from a wait for the
    // text.
    std::optional<QString> m_heldText;
    QMetaObject::Connection m_focusWatch;
};

// Opens nothing yet; the first show builds the window.
SettingsWindowController::SettingsWindowController(SettingsEnvironment& environment, const SettingsPaneRegistry& registry,
                                                   std::function<void()> didClose)
    : m_environment(environment), m_registry(registry), m_didClose(std::move(didClose)),
      m_frames(SettingsWindowFrameStore::defaultPath(environment.paths))
{
}

SettingsWindowController::~SettingsWindowController()
{
    // Deleted here, before the members go: the window and its panes refer to the navigation state
    // and the presenter. Deleting null is fine when no window is open.
    delete m_window;
}

// The state outlives a closed window until the next build, so the window is tested and not
// m_navigation.
SettingsNavigationState* SettingsWindowController::navigation() const
{
    return m_window ? m_navigation.get() : nullptr;
}

// Reads the request first, then either raises the open window or builds one. A tab or target that
// can't be read is logged and left out; the window opens all the same.
void SettingsWindowController::show(const SettingsRequest& request)
{
    // Stays pending until it is taken. A request without a handoff leaves an earlier one in place.
    if (request.handoff)
        m_handoff = request.handoff;
    std::optional<SettingsTab> tab;
    if (request.tab) {
        tab = SettingsTabs::fromIdentifier(*request.tab);
        if (!tab)
            qCWarning(lcSettingsWindow) << "a request named no known tab";
        else if (!SettingsTabs::isShown(*tab))
            tab.reset(); // a tab the window does not list opens General
    }
    std::optional<SettingsTarget> target;
    if (request.target) {
        if (auto decoded = decodeSettingsTarget(*request.target))
            target = std::move(*decoded);
        else
            qCWarning(lcSettingsWindow) << "a request carried a target that does not decode";
    }
    if (m_window) {
        bringToFront();
        // Without a usable tab the open window is only raised and stays where the user left it;
        // the target is used only together with its tab.
        if (tab && m_navigation)
            m_navigation->navigate(*tab, target);
        offerHandoff();
        return;
    }
    // A new window without a tab opens General with the request's target; one whose tab it
    // does not list opens General without the target, which names a place on that other tab.
    build(tab.value_or(SettingsTab::general), tab || !request.tab ? target : std::nullopt);
    offerHandoff();
}

// Tried after each show. The handoff is let go only once takeHandoff returns true; with no
// presenter, no callback or a refusal it is kept for the next show.
void SettingsWindowController::offerHandoff()
{
    if (m_handoff && m_presenter && takeHandoff && takeHandoff(*m_handoff, *m_presenter))
        m_handoff.reset();
}

// The order matters: the navigation state and presenter must exist before the context that refers
// to them, and the context before the window whose panes use it.
void SettingsWindowController::build(SettingsTab tab, std::optional<SettingsTarget> target)
{
    m_navigation = std::make_unique<SettingsNavigationState>(tab);
    // The constructor takes only the tab, so the target is passed on by this call.
    m_navigation->navigate(tab, std::move(target));
    m_presenter = std::make_unique<SettingsEditorPresenter>();
    SettingsPaneContext context{m_environment, *m_navigation, m_presenter.get()};
    m_window = new SettingsWindow(context, m_registry);
    // Without a stored frame the window is centred on the primary screen. An available area of
    // 1920 by 1080 at 0,0 has its centre at 959,539 and a window of 1000 by 700 at 499,349, giving
    // 460,190, raised by half the assumed title bar.
    if (auto frame = m_frames.load())
        m_window->setGeometry(*frame);
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        m_window->move(screen->availableGeometry().center() - m_window->rect().center()
                       - QPoint(0, kit::kAssumedWindowFrame.top() / 2));
    // Its designed size is taller than a 1080-pixel screen at a scale factor of 2.
    kit::fitWindowToScreen(*m_window);
    // The window is the context object of these connections, so they end with it.
    QObject::connect(m_window, &SettingsWindow::frameChanged, m_window, [this](const QRect& frame) {
        if (!m_frames.save(frame))
            qCWarning(lcSettingsWindow) << "the window's frame could not be saved";
    });
    QObject::connect(m_window, &SettingsWindow::showRequested, m_window, [this](const QString& requested) {
        SettingsRequest request;
        if (!requested.isEmpty())
            request.tab = requested;
        show(request);
    });
    QObject::connect(m_window, &SettingsWindow::checkForUpdatesRequested, m_window, [this] {
        if (onCheckForUpdates)
            onCheckForUpdates();
    });
    // Runs inside the window's closeEvent, hence deleteLater and not delete. The editors close
    // while the window still exists, and m_window is emptied before m_didClose so that a show from
    // there builds a new window.
    QObject::connect(m_window, &SettingsWindow::closed, m_window, [this] {
        m_presenter->closeAll();
        m_window->deleteLater();
        m_window = nullptr;
        if (m_didClose)
            m_didClose();
    });
    bringToFront();
    // Done before show calls offerHandoff, which passes this presenter on.
    m_presenter->attach(m_window);
}

void SettingsWindowController::bringToFront()
{
    if (!m_window)
        return;
    // show() alone would leave a minimised window minimised.
    if (m_window->isMinimized())
        m_window->showNormal();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

// False tells the caller that no window is open; unlike show, this does not build one.
bool SettingsWindowController::bringForward()
{
    if (!m_window)
        return false;
    bringToFront();
    return true;
}

// Closing the window runs its closed handler, which calls closeAll too, so the presenter gets that
// call twice on this path.
void SettingsWindowController::close()
{
    if (m_presenter)
        m_presenter->closeAll();
    if (m_window)
        m_window->close();
}

// Starts keeping the keys typed into the window. typeAhead is the other half: it delivers the
// earlier text and lets the keys follow, and the time limit does so if it is not called.
void SettingsWindowController::awaitTypedAhead()
{
    if (!m_typedAheadWait)
        m_typedAheadWait = std::make_unique<TypedAheadWait>(*this);
    m_typedAheadWait->start();
}

void SettingsWindowController::typeAhead(const QString& text)
{
    QWidget* window = m_window.data();
    QWidget* focus = QApplication::focusWidget();
    // Holds the text only when the window is visible, lacks the keyboard and a wait is running
    // that can deliver it later. In all other cases the text goes in at once.
    if (window && window->isVisible() && !(focus && focus->window() == window) && m_typedAheadWait && m_typedAheadWait->isWaiting()) {
        m_typedAheadWait->typeOnceFocused(text);
        return;
    }
    typeAheadNow(text);
}

// Sends the text first and the kept keys after it, which keeps the order in which the user typed
// them.
void SettingsWindowController::typeAheadNow(const QString& text)
{
    std::vector<std::unique_ptr<QKeyEvent>> kept;
    // Taken before anything is sent, since this also removes the filter. Without a window the keys
    // are dropped on return.
    if (m_typedAheadWait)
        kept = m_typedAheadWait->stop();
    QWidget* window = m_window.data();
    if (!window)
        return;
    // Asked again for each event, because an Escape or a character may move the focus. The window
    // itself receives the event when none of its widgets has the keyboard.
    const auto focusNow = [window]() -> QWidget* {
        QWidget* focus = QApplication::focusWidget();
        return focus && focus->window() == window ? focus : window;
    };
    for (qsizetype i = 0; i < text.size();) {
        // Keeps a surrogate pair together. For "a" and an emoji, three code units, the first step
        // takes 1 and the second 2, so the emoji arrives in one event.
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, length);
        i += length;
        if (character.at(0) == QChar(0x1b)) {
            // An Escape typed among them does what Escape does where the keyboard is.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(focusNow(), &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(focusNow(), &release);
            continue;
        }
        // Drops control characters such as a line break. Half of a surrogate pair does not count
        // as printable, so it is let through by its own test.
        if (!character.at(0).isPrint() && !character.at(0).isSurrogate())
            continue;
        // Text fields insert the event's text, so no key code has to be found for the character.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, character);
        QCoreApplication::sendEvent(focusNow(), &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, character);
        QCoreApplication::sendEvent(focusNow(), &release);
    }
    // Each to the focus of its moment: a Tab among them moves it on, as it would have.
    for (const std::unique_ptr<QKeyEvent>& key : kept)
        if (m_window)
            QCoreApplication::sendEvent(focusNow(), key.get());
}

} // namespace kv

namespace kv {

// Tries performAction, then the payload version, then the main app. True means that the action was
// handed on, false that the main app was out of reach and this was reported.
bool settingsPerform(SettingsEnvironment& environment, SettingsActionKind kind)
{
    if (environment.performAction) {
        environment.performAction(kind);
        return true;
    }
    return settingsPerform(environment, SettingsAction::make(kind));
}

bool settingsPerform(SettingsEnvironment& environment, const SettingsAction& action)
{
    // An action built by the caller starts here, so performAction is not asked for it.
    if (environment.performActionWithPayload) {
        environment.performActionWithPayload(action);
        return true;
    }
    // The call through mainApp below relies on this test and has no null check of its own.
    if (!settingsMainAppReachable(environment)) {
        settingsReportMainAppUnreachable(environment);
        return false;
    }
    environment.mainApp->perform(action);
    return true;
}

// Takes the same route as settingsPerform but stays quiet: if the main app can't be reached,
// nothing is reported or returned.
void settingsNotify(SettingsEnvironment& environment, SettingsActionKind kind)
{
    if (environment.performAction) {
        environment.performAction(kind);
        return;
    }
    settingsNotify(environment, SettingsAction::make(kind));
}

void settingsNotify(SettingsEnvironment& environment, const SettingsAction& action)
{
    if (environment.performActionWithPayload) {
        environment.performActionWithPayload(action);
        return;
    }
    // A closed link drops the notice without a message.
    if (MainAppLink* link = environment.mainApp; link && link->isLinkOpen())
        link->perform(action);
}

// The environment's own source comes first, then the link; with neither, the status is a default
// one.
MainAppStatus settingsStatus(const SettingsEnvironment& environment)
{
    if (environment.status)
        return environment.status();
    return environment.mainApp ? environment.mainApp->status() : MainAppStatus {};
}

// Uses the same order of sources as settingsStatus, so the changes observed belong to the status
// read. With no source the subscription is empty and changed is not kept.
Subscription observeSettingsStatus(SettingsEnvironment& environment, std::function<void()> changed)
{
    if (environment.observeStatus)
        return environment.observeStatus(std::move(changed));
    return environment.mainApp ? environment.mainApp->observeStatus(std::move(changed)) : Subscription {};
}

namespace {

// Why the tray icon is missing, and how this desktop gets a tray.
QString missingSystemTrayText()
{
    // There is no default case, so a compiler can warn when a desktop is added without a text.
    // Unrecognised desktops fall through to the general sentence.
    switch (shortcutDesktopFromEnvironment()) {
    case ShortcutDesktop::gnome:
        return QCoreApplication::translate("SettingsWindow", "This desktop runs no system tray, so the icon can't appear. On GNOME, "
                                                             "the “AppIndicator and KStatusNotifierItem Support” extension adds one.");
    case ShortcutDesktop::kde:
        return QCoreApplication::translate("SettingsWindow", "This desktop runs no system tray, so the icon can't appear. Add the "
                                                             "System Tray widget to a Plasma panel.");
    case ShortcutDesktop::sway:
        return QCoreApplication::translate("SettingsWindow", "This desktop runs no system tray, so the icon can't appear. swaybar shows "
                                                             "one: add a bar block to ~/.config/sway/config and reload sway (swaymsg reload).");
    case ShortcutDesktop::other: break;
    }
    return QCoreApplication::translate("SettingsWindow",
                                       "This desktop runs no system tray, so the icon can't appear. A panel with a system tray shows it.");
}

} // namespace

// Shows or clears the row's message and returns a function to call whenever the user's wish may
// have changed. With nothing to ask or no row it returns one that does nothing, so callers need no
// test.
std::function<void()> explainMissingSystemTray(SettingsEnvironment& environment, SettingsRow* row, std::function<bool()> wanted)
{
    if (!environment.askSystemTray || !row)
        return [] {};
    // Shared, because the answer may come after this function has returned. It stays empty until
    // the first answer, so "not known yet" differs from "no tray".
    auto running = std::make_shared<std::optional<bool>>();
    const QPointer<SettingsRow> shown(row);
    const auto tell = [shown, wanted, running] {
        if (!shown)
            return;
        // Wanted with no answer yet gives no message, wanted with false shows it, and a later true
        // clears it again.
        const bool missing = wanted() && running->has_value() && !**running;
        shown->setMessage(missing ? std::optional<QString>(missingSystemTrayText()) : std::nullopt);
    };
    // Holds the environment by reference, so the environment must outlive the returned function.
    // The row is held weakly and may go first.
    const auto ask = [&environment, shown, running, tell] {
        if (!shown)
            return;
        environment.askSystemTray(shown, [running, tell](bool answer) {
            *running = answer;
            tell();
        });
    };
    // Asked even if the icon is not wanted now, so that the answer may be there when the user
    // turns it on.
    ask();
    return [wanted, ask, tell] {
        // Uses the last answer at once, then asks again while the icon is wanted, as a tray may
        // have started or stopped since.
        tell();
        if (wanted())
            ask();
    };
}

void explainMissingSystemTray(SettingsEnvironment& environment, SettingsRow* row, QAbstractButton* trayswitch)
{
    if (!trayswitch)
        return;
    const QPointer<QAbstractButton> control(trayswitch);
    const auto refresh = explainMissingSystemTray(environment, row, [control] { return control && control->isChecked(); });
    // toggled also comes when code changes the switch, not only on a click. The row as context
    // ends the connection with it.
    QObject::connect(trayswitch, &QAbstractButton::toggled, row, [refresh](bool) { refresh(); });
}

// Returns an empty list when the user cancels. exec runs its own event loop, so other events are
// handled while this call waits.
QStringList settingsChooseFolders(SettingsEnvironment& environment, const QString& message, QWidget* parent)
{
    if (environment.chooseFolders)
        return environment.chooseFolders(message, parent);
    // The settings process starts in whatever folder the main program had; a user looks for
    // their folders from home.
    QFileDialog dialog(parent ? parent->window() : nullptr, message, QDir::homePath());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // Also needed for the search below: only Qt's own dialog has these views as child widgets, so
    // the option must be set first.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setLabelText(QFileDialog::Accept, QObject::tr("Add"));
    // Qt's own dialog picks one folder unless its views allow a wider selection.
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(dialog.findChild<QListView*>(QStringLiteral("listView"))),
                                    static_cast<QAbstractItemView*>(dialog.findChild<QTreeView*>(QStringLiteral("treeView")))})
        if (view)
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    dialog.raise();
    dialog.activateWindow();
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

QString settingsChooseFolder(SettingsEnvironment& environment, const QString& message, const QString& startFolder, QWidget* parent)
{
    // The replacement is the one for several folders; its first is taken and the start folder is
    // not passed on. value(0) gives an empty string for an empty list.
    if (environment.chooseFolders)
        return environment.chooseFolders(message, parent).value(0);
    QFileDialog dialog(parent ? parent->window() : nullptr, message, startFolder.isEmpty() ? QDir::homePath() : startFolder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setLabelText(QFileDialog::Accept, QObject::tr("Choose"));
    dialog.raise();
    dialog.activateWindow();
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

// Returns nullopt on cancel, so callers need not read an empty string as "nothing chosen".
std::optional<QString> settingsChooseExecutable(SettingsEnvironment& environment, const QString& message, const QString& folder,
                                                QWidget* parent)
{
    if (environment.chooseExecutable)
        return environment.chooseExecutable(message, folder, parent);
    QFileDialog dialog(parent ? parent->window() : nullptr, message, folder);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Commands installed by version managers often live in hidden folders of the home folder,
    // and a link is kept as chosen so that an upgrade behind it is picked up.
    dialog.setFilter(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    dialog.setOption(QFileDialog::DontResolveSymlinks, true);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setLabelText(QFileDialog::Accept, QCoreApplication::translate("InstalledAgents", "Use Command"));
    // front() below needs at least one file, so an accepted dialog with an empty selection counts
    // as a cancel.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

} // namespace kv
