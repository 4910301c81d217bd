#include "extensions/management/menubar/extension_menu_bar_tray.h"

#include "extensions/runtime/extension_action.h"
#include "palette/kit/symbols.h"
#include "palette/kit/menu_text.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include <map>

namespace kv::extensions {

namespace {

constexpr char kHandlerProperty[] = "kestrovaHandler";
constexpr char kSessionProperty[] = "kestrovaSession";
constexpr char kPathProperty[] = "kestrovaPath";
constexpr char kIconProperty[] = "kestrovaIcon";

QString trayText(const char* text)
{
    return QCoreApplication::translate("Extensions", text);
}

// The key an item's shortcut names, shown beside it in the menu and pressed while the menu is
// open. The extension API's "cmd" is Ctrl, "ctrl" is Super and "opt"/"alt" is Alt, as everywhere
// else in the program; "delete" is the key left of it, Backspace.
std::optional<QKeySequence> itemShortcut(const RenderNode& node)
{
    const auto shortcut = ExtensionShortcut::parse(node);
    if (!shortcut || shortcut->key.isEmpty())
        return std::nullopt;
    static const std::map<QString, int> named = {
        {QStringLiteral("return"), Qt::Key_Return},       {QStringLiteral("enter"), Qt::Key_Enter},
        {QStringLiteral("tab"), Qt::Key_Tab},             {QStringLiteral("space"), Qt::Key_Space},
        {QStringLiteral("escape"), Qt::Key_Escape},       {QStringLiteral("backspace"), Qt::Key_Backspace},
        {QStringLiteral("delete"), Qt::Key_Backspace},    {QStringLiteral("deleteForward"), Qt::Key_Delete},
        {QStringLiteral("home"), Qt::Key_Home},           {QStringLiteral("end"), Qt::Key_End},
        {QStringLiteral("pageUp"), Qt::Key_PageUp},       {QStringLiteral("pageDown"), Qt::Key_PageDown},
        {QStringLiteral("arrowUp"), Qt::Key_Up},          {QStringLiteral("arrowDown"), Qt::Key_Down},
        {QStringLiteral("arrowLeft"), Qt::Key_Left},      {QStringLiteral("arrowRight"), Qt::Key_Right},
    };
    int key = 0;
    if (const auto it = named.find(shortcut->key); it != named.end())
        key = it->second;
    else
        key = int(shortcut->key.front().toUpper().unicode());
    Qt::KeyboardModifiers modifiers;
    for (const QString& name : shortcut->modifiers) {
        if (name == QLatin1String("cmd"))
            modifiers |= Qt::ControlModifier;
        else if (name == QLatin1String("ctrl"))
            modifiers |= Qt::MetaModifier;
        else if (name == QLatin1String("opt") || name == QLatin1String("alt"))
            modifiers |= Qt::AltModifier;
        else if (name == QLatin1String("shift"))
            modifiers |= Qt::ShiftModifier;
    }
    return QKeySequence(QKeyCombination(modifiers, Qt::Key(key)));
}

} // namespace

QImage menuBarImage(const ExtensionMenuBarSnapshot& snapshot, const QImage& icon, bool dark, int height)
{
    const int side = height - 4;
    const QString title = snapshot.title.value_or(QString()).trimmed();
    const bool fallback = icon.isNull() && title.isEmpty();
    const bool hasIcon = !icon.isNull() || fallback;
    QFont font = QGuiApplication::font();
    font.setPixelSize(height * 6 / 11);
    const QFontMetrics metrics(font);
    const int textWidth = title.isEmpty() ? 0 : metrics.horizontalAdvance(title) + 2;
    const int width = std::max(height, (hasIcon ? side : 0) + (hasIcon && textWidth ? 4 : 0) + textWidth + 4);
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    int x = 2;
    const QRectF square(x, (height - side) / 2.0, side, side);
    if (fallback)
        kit::drawSymbol(painter, QStringLiteral("puzzlepiece.extension"), square, dark ? Qt::white : Qt::black);
    else if (!icon.isNull())
        painter.drawImage(square, icon);
    if (hasIcon)
        x += side + 4;
    if (textWidth) {
        painter.setFont(font);
        painter.setPen(dark ? Qt::white : Qt::black);
        painter.drawText(QRect(x, 0, width - x, height), Qt::AlignVCenter | Qt::AlignLeft, title);
    }
    return image;
}

ExtensionMenuBarTray::ExtensionMenuBarTray(QString entryID, const QString& title, std::function<bool()> isDark,
                                           ExtensionMenuBarIconMaker makeIcon)
    : m_entryID(std::move(entryID))
    , m_isDark(std::move(isDark))
    , m_makeIcon(std::move(makeIcon))
    , m_menu(std::make_unique<QMenu>())
    , m_tray(openStatusItem(StatusItemIdentity::of(m_entryID, title)))
{
    m_menu->addAction(trayText("Loading…"))->setEnabled(false);
    m_menu->installEventFilter(this);
    connect(m_menu.get(), &QMenu::aboutToShow, this, [this] { setOpen(true); });
    connect(m_menu.get(), &QMenu::aboutToHide, this, [this] { setOpen(false); });
    // Until the first snapshot says otherwise, the item opens the menu and shows the puzzle piece.
    m_tray->setMenu(m_menu.get());
    refreshImages();
    m_tray->setToolTip(trayText("Extension menu"));
    m_tray->setVisible(true);
}

ExtensionMenuBarTray::~ExtensionMenuBarTray()
{
    onOpen = nullptr;
    onClose = nullptr;
    onAction = nullptr;
    onActionUnavailable = nullptr;
    m_tray->setVisible(false);
    m_tray->setMenu(nullptr);
}

bool ExtensionMenuBarTray::eventFilter(QObject* watched, QEvent* event)
{
    // Which button chose an item: the menu triggers it while it handles the release.
    if (event->type() == QEvent::MouseButtonRelease)
        m_releasedButton = static_cast<QMouseEvent*>(event)->button();
    else if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress)
        m_releasedButton = Qt::NoButton;
    return QObject::eventFilter(watched, event);
}

bool ExtensionMenuBarTray::offersMenu() const
{
    return m_tray->menu() == m_menu.get();
}

void ExtensionMenuBarTray::setOpen(bool open)
{
    if (open == m_open)
        return;
    m_open = open;
    if (open) {
        if (onOpen)
            onOpen();
        return;
    }
    // Closed, it may narrow again to what it holds.
    m_menu->setMinimumWidth(0);
    if (m_deferred)
        apply(*std::exchange(m_deferred, std::nullopt));
    if (onClose)
        onClose();
}

void ExtensionMenuBarTray::apply(const ExtensionMenuBarSnapshot& snapshot)
{
    if (m_open) {
        m_deferred = snapshot;
        return;
    }
    if (m_snapshot == snapshot)
        return;
    // A command whose menu has no children shows only its item: there is no menu to open.
    const bool menuChanged = !m_snapshot || m_snapshot->hasMenu != snapshot.hasMenu;
    m_snapshot = snapshot;
    if (menuChanged)
        m_tray->setMenu(snapshot.hasMenu ? m_menu.get() : nullptr);
    refreshImages();
    m_tray->setToolTip(snapshot.tooltip ? *snapshot.tooltip : snapshot.title.value_or(trayText("Extension menu")));
}

void ExtensionMenuBarTray::refreshImages()
{
    // Before the first snapshot: the puzzle piece.
    const ExtensionMenuBarSnapshot shown = m_snapshot.value_or(ExtensionMenuBarSnapshot{});
    QImage icon;
    if (const auto value = menuBarSnapshotIcon(shown); value && m_makeIcon)
        icon = m_makeIcon(*value, dark(), 18);
    m_image = menuBarImage(shown, icon, dark());
    m_tray->setIcon(QIcon(QPixmap::fromImage(m_image)));
    for (const IconBinding& binding : m_iconBindings)
        if (binding.action)
            setItemIcon(*binding.action, binding.icon);
}

void ExtensionMenuBarTray::setItemIcon(QAction& action, const RenderValue& icon) const
{
    const QImage image = m_makeIcon ? m_makeIcon(icon, dark(), 14) : QImage();
    // The same picture again leaves the item alone: a changed item is redrawn in an open menu.
    const QVariant shown = action.property(kIconProperty);
    if (shown.isValid() && shown.value<QImage>() == image)
        return;
    action.setProperty(kIconProperty, image);
    // Until the picture is there, an empty square keeps the titles of the menu aligned.
    if (image.isNull()) {
        QPixmap blank(28, 28);
        blank.setDevicePixelRatio(2);
        blank.fill(Qt::transparent);
        action.setIcon(QIcon(blank));
        return;
    }
    action.setIcon(QIcon(QPixmap::fromImage(image)));
}

void ExtensionMenuBarTray::render(const RenderNode& root, const QString& session)
{
    m_session = session;
    const bool loading = root.boolean(QStringLiteral("isLoading")).value_or(false);
    // A loading render does not replace a menu the user can already use.
    if (!loading || !m_hasContent)
        rebuild(root.children, session);
    if (loading || m_pending.empty())
        return;
    // Clicks on items of an ended run go to the one item of this render that is the same item.
    std::vector<QAction*> actionable;
    collectActionable(*m_menu, {}, actionable);
    bool undeliverable = false;
    for (const Click& click : std::exchange(m_pending, {})) {
        std::vector<QAction*> matches;
        for (QAction* action : actionable)
            if (action->property(kPathProperty).toStringList() == click.path)
                matches.push_back(action);
        if (matches.size() == 1 && matches.front()->property(kSessionProperty).toString() == session && onAction)
            onAction(session, matches.front()->property(kHandlerProperty).toString(), click.type);
        else
            undeliverable = true;
    }
    if (undeliverable && onActionUnavailable)
        onActionUnavailable();
}

void ExtensionMenuBarTray::rebuild(const std::vector<RenderNode>& children, const std::optional<QString>& session)
{
    // An open menu keeps at least the width it has, so it does not shrink under the pointer.
    if (m_open && m_menu->width() > m_menu->minimumWidth())
        m_menu->setMinimumWidth(m_menu->width());
    m_iconBindings.clear();
    build(*m_menu, children, {}, session);
    m_hasContent = !children.empty();
    // A menu to open that has nothing yet says so; a command without a menu keeps it empty.
    if (m_menu->actions().isEmpty() && offersMenu())
        m_menu->addAction(trayText("Loading…"))->setEnabled(false);
}

namespace {

// One row of a menu level: an item, a separator, or a section's header.
struct MenuEntry {
    const RenderNode* node = nullptr;
    QString role;
    QStringList path;
};

void flattenLevel(const std::vector<RenderNode>& children, const QStringList& path, std::vector<MenuEntry>& entries)
{
    for (const RenderNode& node : children) {
        if (node.type == u"MenuBarExtra.Item" || node.type == u"MenuBarExtra.Submenu") {
            entries.push_back({&node, QStringLiteral("item"), path});
        } else if (node.type == u"MenuBarExtra.Separator") {
            entries.push_back({&node, QStringLiteral("separator"), path});
        } else if (node.type == u"MenuBarExtra.Section") {
            if (!entries.empty() && entries.back().role != u"separator")
                entries.push_back({&node, QStringLiteral("separator"), path});
            const QString title = node.string(QStringLiteral("title")).value_or(QString());
            if (!title.isEmpty())
                entries.push_back({&node, QStringLiteral("header"), path});
            flattenLevel(node.children, path + QStringList{QStringLiteral("section:") + title}, entries);
        }
    }
}

// Takes an item out of its menu for good, with the submenu it opens. Later, since the item may
// be the one whose click is being handled.
void discardItem(QMenu& menu, QAction* action)
{
    menu.removeAction(action);
    if (QMenu* submenu = action->menu()) {
        action->setMenu(static_cast<QMenu*>(nullptr));
        submenu->deleteLater();
    }
    action->deleteLater();
}

} // namespace

void ExtensionMenuBarTray::build(QMenu& menu, const std::vector<RenderNode>& children, const QStringList& path,
                                 const std::optional<QString>& session)
{
    // Items are reused by the node and role they show, so a render that changes little changes
    // little of the menu: an open menu keeps its items, its place and its highlighted row.
    std::vector<MenuEntry> entries;
    flattenLevel(children, path, entries);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const MenuEntry& entry = entries[i];
        const QString identifier = QString::number(entry.node->id) + u'-' + entry.role;
        QAction* action = nullptr;
        for (QAction* existing : menu.actions())
            if (existing->objectName() == identifier) {
                action = existing;
                break;
            }
        if (!action) {
            action = new QAction(&menu);
            action->setObjectName(identifier);
            if (entry.role == u"item")
                connect(action, &QAction::triggered, this, [this, action] {
                    // A menu the desktop draws itself reports no button: that is a left click.
                    const bool right = std::exchange(m_releasedButton, Qt::NoButton) == Qt::RightButton;
                    clicked(action, right ? QStringLiteral("right-click") : QStringLiteral("left-click"));
                });
            else
                action->setSeparator(true); // a separator, or a header when it has a text
        }
        if (entry.role == u"header")
            action->setText(kit::literalMenuText(entry.node->string(QStringLiteral("title")).value_or(QString())));
        else if (entry.role == u"item")
            configureItem(menu, *action, *entry.node, entry.path, session);
        const auto at = menu.actions();
        if (at.value(qsizetype(i)) != action) {
            if (at.contains(action))
                menu.removeAction(action);
            menu.insertAction(menu.actions().value(qsizetype(i)), action);
        }
    }
    while (menu.actions().size() > qsizetype(entries.size()))
        discardItem(menu, menu.actions().back());
}

void ExtensionMenuBarTray::configureItem(QMenu& menu, QAction& action, const RenderNode& node, const QStringList& path,
                                         const std::optional<QString>& session)
{
    const QString title = node.string(QStringLiteral("title")).value_or(QString());
    const auto subtitle = node.string(QStringLiteral("subtitle"));
    const QString text = subtitle && !subtitle->isEmpty() ? title + QStringLiteral("  ") + *subtitle : title;
    action.setText(kit::literalMenuText(text));
    action.setToolTip(node.string(QStringLiteral("tooltip")).value_or(QString()));
    if (const RenderValue* icon = node.prop(QStringLiteral("icon"))) {
        m_iconBindings.push_back({&action, *icon});
        setItemIcon(action, *icon);
    } else if (!action.icon().isNull()) {
        action.setIcon(QIcon());
        action.setProperty(kIconProperty, QVariant());
    }
    // A submenu without children is an ordinary item.
    if (node.type == u"MenuBarExtra.Submenu" && !node.children.empty()) {
        QMenu* submenu = action.menu();
        if (!submenu) {
            submenu = new QMenu(&menu);
            submenu->installEventFilter(this);
            action.setMenu(submenu);
        }
        build(*submenu, node.children, path + QStringList{QStringLiteral("submenu:") + text}, session);
        action.setEnabled(!submenu->actions().isEmpty());
        action.setShortcut(QKeySequence());
        action.setProperty(kPathProperty, QVariant());
        action.setProperty(kHandlerProperty, QVariant());
        action.setProperty(kSessionProperty, QVariant());
        return;
    }
    if (QMenu* submenu = action.menu()) {
        action.setMenu(static_cast<QMenu*>(nullptr));
        submenu->deleteLater();
    }
    const auto shortcut = itemShortcut(node);
    action.setShortcut(shortcut.value_or(QKeySequence()));
    if (shortcut) {
        // Only while the menu is open, as the item's key, never as a key of the whole program.
        action.setShortcutContext(Qt::WidgetShortcut);
        action.setShortcutVisibleInContextMenu(true);
    }
    const auto handler = node.handler(QStringLiteral("onAction"));
    action.setEnabled(handler.has_value());
    if (!handler) {
        action.setProperty(kPathProperty, QVariant());
        action.setProperty(kHandlerProperty, QVariant());
        action.setProperty(kSessionProperty, QVariant());
        return;
    }
    // What tells this item apart in the next render: where it is, its title and its key.
    QStringList identity = path + QStringList{QStringLiteral("item:") + text};
    if (shortcut)
        identity << QStringLiteral("key:") + shortcut->toString(QKeySequence::PortableText);
    action.setProperty(kPathProperty, identity);
    action.setProperty(kHandlerProperty, *handler);
    action.setProperty(kSessionProperty, session.value_or(QString()));
}

void ExtensionMenuBarTray::clicked(QAction* action, const QString& type)
{
    const QString session = action->property(kSessionProperty).toString();
    if (m_session && !session.isEmpty() && session == *m_session) {
        if (onAction)
            onAction(session, action->property(kHandlerProperty).toString(), type);
        return;
    }
    // The run that rendered the item has ended: the command runs again and the click goes to
    // the same item of its next render, when the item can be told apart from every other one.
    const QStringList path = action->property(kPathProperty).toStringList();
    std::vector<QAction*> actionable;
    collectActionable(*m_menu, {}, actionable);
    const auto same = std::ranges::count_if(actionable, [&](QAction* other) { return other->property(kPathProperty).toStringList() == path; });
    if (path.isEmpty() || same != 1) {
        if (onActionUnavailable)
            onActionUnavailable();
        return;
    }
    m_pending.push_back({path, type});
    if (onOpen)
        onOpen();
}

void ExtensionMenuBarTray::collectActionable(QMenu& menu, const QStringList& path, std::vector<QAction*>& found) const
{
    for (QAction* action : menu.actions()) {
        if (QMenu* child = action->menu()) {
            collectActionable(*child, path, found);
            continue;
        }
        if (!action->property(kHandlerProperty).toString().isEmpty())
            found.push_back(action);
    }
}

void ExtensionMenuBarTray::showError(const QString& message)
{
    // Clicks waiting for this run go with it.
    m_pending.clear();
    m_tray->setToolTip(message);
    if (m_hasContent)
        return;
    RenderNode failure;
    failure.id = -1;
    failure.type = QStringLiteral("MenuBarExtra.Item");
    failure.props[QStringLiteral("title")] = RenderValue::string(trayText("Could not refresh"));
    failure.props[QStringLiteral("tooltip")] = RenderValue::string(message);
    rebuild({failure}, std::nullopt);
}

void ExtensionMenuBarTray::endSession()
{
    m_session.reset();
    m_pending.clear();
}

} // namespace kv::extensions
