#include "windows/menusearch/ui/menu_search_screen.h"

#include "palette/core/palette_state.h"

#include <QCoreApplication>

namespace kv {

const MenuItemRecord* MenuSearchScreen::item(std::int64_t index) const
{
    const auto& filtered = m_services.session->filtered();
    if (index < 0 || index >= std::int64_t(filtered.size()))
        return nullptr;
    return &filtered[std::size_t(index)];
}

QString MenuSearchScreen::subtitle(const MenuItemRecord& item)
{
    const QString path = item.path.join(QStringLiteral(" › "));
    return item.shortcut.isEmpty() ? path : path + QStringLiteral(" · ") + item.shortcut;
}

QString MenuSearchScreen::primaryActionTitle() const
{
    return QCoreApplication::translate("MenuSearchScreen", "Activate Menu Item");
}

void MenuSearchScreen::activate(std::int64_t index)
{
    if (const MenuItemRecord* found = item(index))
        m_services.coordinator().activate(MenuItemRecord(*found));
}

WindowRowsView::Input MenuSearchScreen::listInput(const MenuSearchSession& session, std::optional<QString> selectedID)
{
    WindowRowsView::Input input;
    input.emptyText = session.emptyText();
    if (!input.emptyText)
        for (const MenuItemRecord& item : session.filtered())
            input.rows.push_back({QString::number(item.id), item.title, subtitle(item), QString(), QStringLiteral("menubar.rectangle"), false});
    input.selectedID = std::move(selectedID);
    return input;
}

QWidget* MenuSearchScreen::content(QWidget* parent, std::int64_t selection, const ScrollIntent& scroll)
{
    const MenuItemRecord* selected = item(selection);
    auto* view = new WindowRowsView(*m_services.environment, parent);
    WindowRowsView::Callbacks callbacks;
    callbacks.activate = [services = m_services](const QString& id) {
        for (const MenuItemRecord& item : services.session->filtered())
            if (QString::number(item.id) == id)
                return services.coordinator().activate(MenuItemRecord(item));
    };
    callbacks.hoverArmed = [palette = m_services.palette] { return palette && palette->hoverHighlightArmed(); };
    view->show(listInput(*m_services.session, selected ? std::optional(QString::number(selected->id)) : std::nullopt), scroll,
               std::move(callbacks));
    return view;
}

} // namespace kv
