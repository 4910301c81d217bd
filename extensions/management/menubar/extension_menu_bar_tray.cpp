#include "extensions/management/menubar/extension_menu_bar_tray.h"

#include "extensions/runtime/extension_action.h"
#include "palette/kit/symbols.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <map>

namespace kv::extensions {

namespace {

constexpr char kHandlerProperty[] = "kestrovaHandler";
constexpr char kSessionProperty[] = "kestrovaSession";
constexpr char kPathProperty[] = "kestrovaPath";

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

ExtensionMenuBarTray::ExtensionMenuBarTray(QString entryID, std::function<bool()> isDark, ExtensionMenuBarIconMaker makeIcon)
    : m_entryID(std::move(entryID))
    , m_isDark(std::move(isDark))
    , m_makeIcon(std::move(makeIcon))
    , m_menu(std::make_unique<QMenu>())
    , m_tray(std::make_unique<QSystemTrayIcon>())
{
    m_menu->addAction(trayText("Loading…"))->setEnabled(false);
    connect(m_menu.get(), &QMenu::aboutToShow, this, [this] { setOpen(true); });
    connect(m_menu.get(), &QMenu::aboutToHide, this, [this] { setOpen(false); });
    m_tray->setContextMenu(m_menu.get());
    apply(ExtensionMenuBarSnapshot{});
    m_tray->show();
}

ExtensionMenuBarTray::~ExtensionMenuBarTray()
{
    onOpen = nullptr;
    onClose = nullptr;
    onAction = nullptr;
    onActionUnavailable = nullptr;
    m_tray->hide();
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
    m_snapshot = snapshot;
    refreshImages();
    m_tray->setToolTip(snapshot.tooltip ? *snapshot.tooltip : snapshot.title.value_or(trayText("Extension menu")));
}

void ExtensionMenuBarTray::refreshImages()
{
    if (m_snapshot) {
        QImage icon;
        if (const auto value = menuBarSnapshotIcon(*m_snapshot); value && m_makeIcon)
            icon = m_makeIcon(*value, dark(), 18);
        m_image = menuBarImage(*m_snapshot, icon, dark());
        m_tray->setIcon(QIcon(QPixmap::fromImage(m_image)));
    }
    for (const IconBinding& binding : m_iconBindings)
        if (binding.action)
            setItemIcon(*binding.action, binding.icon);
}

void ExtensionMenuBarTray::setItemIcon(QAction& action, const RenderValue& icon) const
{
    const QImage image = m_makeIcon ? m_makeIcon(icon, dark(), 14) : QImage();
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
    m_menu->clear();
    m_iconBindings.clear();
    build(*m_menu, children, {}, session);
    m_hasContent = !children.empty();
    if (m_menu->actions().isEmpty())
        m_menu->addAction(trayText("Loading…"))->setEnabled(false);
}

void ExtensionMenuBarTray::build(QMenu& menu, const std::vector<RenderNode>& children, const QStringList& path,
                                 const std::optional<QString>& session)
{
    for (const RenderNode& node : children) {
        if (node.type == u"MenuBarExtra.Item" || node.type == u"MenuBarExtra.Submenu") {
            addItem(menu, node, path, session);
        } else if (node.type == u"MenuBarExtra.Separator") {
            menu.addSeparator();
        } else if (node.type == u"MenuBarExtra.Section") {
            if (!menu.actions().isEmpty() && !menu.actions().back()->isSeparator())
                menu.addSeparator();
            const QString title = node.string(QStringLiteral("title")).value_or(QString());
            if (!title.isEmpty())
                menu.addSection(title);
            build(menu, node.children, path + QStringList{QStringLiteral("section:") + title}, session);
        }
    }
}

void ExtensionMenuBarTray::addItem(QMenu& menu, const RenderNode& node, const QStringList& path, const std::optional<QString>& session)
{
    const QString title = node.string(QStringLiteral("title")).value_or(QString());
    const auto subtitle = node.string(QStringLiteral("subtitle"));
    const QString text = subtitle && !subtitle->isEmpty() ? title + QStringLiteral("  ") + *subtitle : title;
    // A submenu without children is an ordinary item.
    const bool submenu = node.type == u"MenuBarExtra.Submenu" && !node.children.empty();
    const QStringList itemPath = path + QStringList{(submenu ? QStringLiteral("submenu:") : QStringLiteral("item:")) + title};
    QAction* action = nullptr;
    if (submenu) {
        QMenu* child = menu.addMenu(text);
        build(*child, node.children, itemPath, session);
        action = child->menuAction();
        action->setEnabled(!child->actions().isEmpty());
    } else {
        action = menu.addAction(text);
    }
    if (const auto tooltip = node.string(QStringLiteral("tooltip")))
        action->setToolTip(*tooltip);
    if (const RenderValue* icon = node.prop(QStringLiteral("icon"))) {
        m_iconBindings.push_back({action, *icon});
        setItemIcon(*action, *icon);
    }
    if (submenu)
        return;
    if (const auto shortcut = itemShortcut(node)) {
        action->setShortcut(*shortcut);
        // Only while the menu is open, as the item's key, never as a key of the whole program.
        action->setShortcutContext(Qt::WidgetShortcut);
        action->setShortcutVisibleInContextMenu(true);
    }
    const auto handler = node.handler(QStringLiteral("onAction"));
    action->setEnabled(handler.has_value());
    if (!handler)
        return;
    action->setProperty(kPathProperty, itemPath);
    action->setProperty(kHandlerProperty, *handler);
    action->setProperty(kSessionProperty, session.value_or(QString()));
    connect(action, &QAction::triggered, this, [this, action] { clicked(action, QStringLiteral("left-click")); });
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
