#include "extensions/management/menubar/extension_menu_bar_tray.h"

#include "palette/kit/symbols.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

namespace kv::extensions {

namespace {

constexpr char kHandlerProperty[] = "kestrovaHandler";
constexpr char kSessionProperty[] = "kestrovaSession";
constexpr char kPathProperty[] = "kestrovaPath";

QString trayText(const char* text)
{
    return QCoreApplication::translate("Extensions", text);
}

// The image named by an icon value: a file of the extension's assets (a text or {source: …}),
// else a symbol name; none when it names neither.
std::optional<QImage> iconImage(const QJsonValue& icon, const QString& assetsPath, bool dark, int side)
{
    QString source;
    if (icon.isString())
        source = icon.toString();
    else if (icon.isObject()) {
        const QJsonValue value = icon.toObject().value(QStringLiteral("source"));
        if (value.isString())
            source = value.toString();
        else if (value.isObject())
            source = value.toObject().value(dark ? QStringLiteral("dark") : QStringLiteral("light")).toString();
    }
    if (source.isEmpty())
        return std::nullopt;
    if (!source.split(u'/').contains(QStringLiteral(".."))) {
        const QString path = QFileInfo(source).isAbsolute() ? source : assetsPath + u'/' + source;
        QImage image(path);
        if (!image.isNull())
            return image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    if (kit::symbolExists(source)) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        kit::drawSymbol(painter, source, QRectF(0, 0, side, side), dark ? Qt::white : Qt::black);
        return image;
    }
    return std::nullopt;
}

} // namespace

QImage menuBarImage(const ExtensionMenuBarSnapshot& snapshot, const QString& assetsPath, bool dark, int height)
{
    const int side = height - 4;
    std::optional<QImage> icon;
    if (snapshot.iconJSON) {
        const QJsonDocument document = QJsonDocument::fromJson("[" + snapshot.iconJSON->toUtf8() + "]");
        if (document.isArray() && !document.array().isEmpty())
            icon = iconImage(document.array().first(), assetsPath, dark, side);
    }
    const QString title = snapshot.title.value_or(QString()).trimmed();
    if (!icon && title.isEmpty())
        icon = iconImage(QJsonValue(QStringLiteral("puzzlepiece.extension")), assetsPath, dark, side);
    QFont font = QGuiApplication::font();
    font.setPixelSize(height * 6 / 11);
    const QFontMetrics metrics(font);
    const int textWidth = title.isEmpty() ? 0 : metrics.horizontalAdvance(title) + 2;
    const int width = std::max(height, (icon ? side : 0) + (icon && textWidth ? 4 : 0) + textWidth + 4);
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    int x = 2;
    if (icon) {
        painter.drawImage(QPoint(x, (height - icon->height()) / 2), *icon);
        x += side + 4;
    }
    if (textWidth) {
        painter.setFont(font);
        painter.setPen(dark ? Qt::white : Qt::black);
        painter.drawText(QRect(x, 0, width - x, height), Qt::AlignVCenter | Qt::AlignLeft, title);
    }
    return image;
}

ExtensionMenuBarTray::ExtensionMenuBarTray(QString entryID, QString assetsPath, std::function<bool()> isDark)
    : m_entryID(std::move(entryID))
    , m_assetsPath(std::move(assetsPath))
    , m_isDark(std::move(isDark))
    , m_menu(std::make_unique<QMenu>())
    , m_tray(std::make_unique<QSystemTrayIcon>())
{
    m_menu->addAction(trayText("Loading…"))->setEnabled(false);
    connect(m_menu.get(), &QMenu::aboutToShow, this, [this] {
        m_open = true;
        if (onOpen)
            onOpen();
    });
    connect(m_menu.get(), &QMenu::aboutToHide, this, [this] {
        m_open = false;
        if (m_deferred)
            apply(*std::exchange(m_deferred, std::nullopt));
        if (onClose)
            onClose();
    });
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

void ExtensionMenuBarTray::apply(const ExtensionMenuBarSnapshot& snapshot)
{
    if (m_open) {
        m_deferred = snapshot;
        return;
    }
    if (m_snapshot == snapshot)
        return;
    m_snapshot = snapshot;
    m_image = menuBarImage(snapshot, m_assetsPath, m_isDark && m_isDark());
    m_tray->setIcon(QIcon(QPixmap::fromImage(m_image)));
    m_tray->setToolTip(snapshot.tooltip ? *snapshot.tooltip : snapshot.title.value_or(trayText("Extension menu")));
}

void ExtensionMenuBarTray::render(const RenderNode& root, const QString& session)
{
    const bool loading = root.boolean(QStringLiteral("isLoading")).value_or(false);
    // A loading render does not replace a menu the user can already use.
    if (loading && m_hasContent && root.children.empty())
        return;
    m_session = session;
    m_menu->clear();
    build(*m_menu, root.children, {});
    m_hasContent = !root.children.empty();
    if (m_menu->actions().isEmpty())
        m_menu->addAction(trayText("Loading…"))->setEnabled(false);
    if (loading)
        return;
    // Clicks on items of an ended run go to the same item of this one.
    for (const Click& click : std::exchange(m_pending, {})) {
        QAction* action = findAction(*m_menu, click.path);
        if (action && onAction)
            onAction(session, action->property(kHandlerProperty).toString(), click.type);
        else if (onActionUnavailable)
            onActionUnavailable();
    }
}

void ExtensionMenuBarTray::build(QMenu& menu, const std::vector<RenderNode>& children, const QStringList& path)
{
    for (const RenderNode& node : children) {
        if (node.type == u"MenuBarExtra.Item" || node.type == u"MenuBarExtra.Submenu") {
            addItem(menu, node, path);
        } else if (node.type == u"MenuBarExtra.Separator") {
            menu.addSeparator();
        } else if (node.type == u"MenuBarExtra.Section") {
            if (!menu.actions().isEmpty() && !menu.actions().back()->isSeparator())
                menu.addSeparator();
            const QString title = node.string(QStringLiteral("title")).value_or(QString());
            if (!title.isEmpty())
                menu.addSection(title);
            build(menu, node.children, path + QStringList{QStringLiteral("section:") + title});
        }
    }
}

void ExtensionMenuBarTray::addItem(QMenu& menu, const RenderNode& node, const QStringList& path)
{
    const QString title = node.string(QStringLiteral("title")).value_or(QString());
    const auto subtitle = node.string(QStringLiteral("subtitle"));
    const QString text = subtitle && !subtitle->isEmpty() ? title + QStringLiteral("  ") + *subtitle : title;
    const bool submenu = node.type == u"MenuBarExtra.Submenu";
    const QStringList itemPath = path + QStringList{(submenu ? QStringLiteral("submenu:") : QStringLiteral("item:")) + title};
    QAction* action = nullptr;
    if (submenu) {
        QMenu* child = menu.addMenu(text);
        build(*child, node.children, itemPath);
        action = child->menuAction();
    } else {
        action = menu.addAction(text);
    }
    if (const auto tooltip = node.string(QStringLiteral("tooltip")))
        action->setToolTip(*tooltip);
    if (const RenderValue* icon = node.prop(QStringLiteral("icon")))
        if (auto image = iconImage(icon->jsonObject(), m_assetsPath, m_isDark && m_isDark(), 16))
            action->setIcon(QIcon(QPixmap::fromImage(*image)));
    action->setProperty(kPathProperty, itemPath);
    const auto handler = node.handler(QStringLiteral("onAction"));
    if (!handler) {
        if (!submenu)
            action->setEnabled(false);
        return;
    }
    action->setProperty(kHandlerProperty, *handler);
    action->setProperty(kSessionProperty, m_session.value_or(QString()));
    if (!submenu)
        connect(action, &QAction::triggered, this, [this, action] { clicked(action, QStringLiteral("left-click")); });
}

void ExtensionMenuBarTray::clicked(QAction* action, const QString& type)
{
    const QString session = action->property(kSessionProperty).toString();
    if (m_session && session == *m_session) {
        if (onAction)
            onAction(session, action->property(kHandlerProperty).toString(), type);
        return;
    }
    // The run that rendered the item has ended: the command runs again and the click goes to
    // the same item of its next render.
    m_pending.push_back({action->property(kPathProperty).toStringList(), type});
    if (onOpen)
        onOpen();
}

QAction* ExtensionMenuBarTray::findAction(QMenu& menu, const QStringList& path) const
{
    for (QAction* action : menu.actions()) {
        if (action->property(kPathProperty).toStringList() == path && !action->property(kHandlerProperty).toString().isEmpty())
            return action;
        if (QMenu* child = action->menu())
            if (QAction* found = findAction(*child, path))
                return found;
    }
    return nullptr;
}

void ExtensionMenuBarTray::showError(const QString& message)
{
    m_tray->setToolTip(message);
    if (m_hasContent)
        return;
    m_menu->clear();
    m_menu->addAction(trayText("Could not refresh"))->setEnabled(false);
}

void ExtensionMenuBarTray::endSession()
{
    m_session.reset();
}

} // namespace kv::extensions
