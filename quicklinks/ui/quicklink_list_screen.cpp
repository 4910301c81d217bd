#include "quicklinks/ui/quicklink_list_screen.h"

#include "app/common/localized_text.h"
#include "launcher/ui/argument_widths.h"
#include "launcher/ui/inline_argument_fields.h"
#include "palette/core/palette_state.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"
#include "quicklinks/quicklink_coordinator.h"
#include "quicklinks/quicklink_store.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

namespace kv {

namespace {

// The list on the left (290 points at scale 1) and the selected quicklink's link on the right.
class QuicklinkListView final : public QWidget {
public:
    struct Row {
        QString name;
        QString link;
        QString symbol;
        bool pinned = false;
    };
    QuicklinkListView(kit::KitEnvironment& environment, std::vector<Row> rows, std::int64_t selection, QString emptyText,
                      std::function<void(std::int64_t)> select, std::function<void(std::int64_t)> activate, QWidget* parent)
        : QWidget(parent), m_environment(environment), m_rows(std::move(rows)), m_selection(selection),
          m_emptyText(std::move(emptyText)), m_select(std::move(select)), m_activate(std::move(activate))
    {
        setObjectName(QStringLiteral("quicklinkList"));
        setMinimumHeight(int(m_environment.scaled(240)));
    }

    static double listWidth(double scale)
    {
        // 290, 319 and 348 points at the three interface sizes.
        return std::round(290 * scale);
    }

protected:
    double rowHeight() const { return m_environment.scaled(36); }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = m_environment.isDark();
        const QColor primary = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
        const QColor secondary = dark ? QColor(255, 255, 255, 153) : QColor(0, 0, 0, 153);
        const QColor selected = dark ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 23);
        const QColor divider = dark ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 31);
        const double width = listWidth(m_environment.metrics().scale);
        if (m_rows.empty()) {
            painter.setPen(secondary);
            painter.setFont(m_environment.font(kit::DesignTokens::bodyFont));
            painter.drawText(rect(), Qt::AlignCenter, m_emptyText);
            return;
        }
        const double inset = m_environment.scaled(8);
        const double height = rowHeight();
        painter.setFont(m_environment.font(kit::DesignTokens::bodyFont));
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            const QRectF row(inset, inset + double(i) * height, width - 2 * inset, height);
            if (std::int64_t(i) == m_selection) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(selected);
                painter.drawRoundedRect(row, m_environment.scaled(8), m_environment.scaled(8));
            }
            const double icon = m_environment.scaled(18);
            kit::drawSymbol(painter, m_rows[i].symbol,
                            QRectF(row.left() + m_environment.scaled(10), row.center().y() - icon / 2, icon, icon), primary);
            painter.setPen(primary);
            const QRectF text = row.adjusted(m_environment.scaled(38), 0, -m_environment.scaled(28), 0);
            painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                             painter.fontMetrics().elidedText(m_rows[i].name, Qt::ElideRight, int(text.width())));
            if (m_rows[i].pinned)
                kit::drawSymbol(painter, QStringLiteral("pin.fill"),
                                QRectF(row.right() - m_environment.scaled(24), row.center().y() - icon / 3, icon * 2 / 3, icon * 2 / 3),
                                secondary);
        }
        painter.setPen(divider);
        painter.drawLine(QPointF(width, 0), QPointF(width, height * 20));
        if (m_selection >= 0 && m_selection < std::int64_t(m_rows.size())) {
            const Row& row = m_rows[std::size_t(m_selection)];
            const QRectF preview(width + m_environment.scaled(16), m_environment.scaled(16),
                                 this->width() - width - m_environment.scaled(32), this->height() - m_environment.scaled(32));
            painter.setPen(primary);
            painter.setFont(m_environment.font(kit::DesignTokens::headlineFont));
            painter.drawText(preview, Qt::AlignTop | Qt::AlignLeft | Qt::TextWordWrap, row.name);
            painter.setPen(secondary);
            painter.setFont(m_environment.font(kit::DesignTokens::monospacedCalloutFont));
            painter.drawText(preview.adjusted(0, m_environment.scaled(30), 0, 0), Qt::AlignTop | Qt::AlignLeft | Qt::TextWrapAnywhere,
                             row.link);
        }
    }

    std::optional<std::int64_t> rowAt(QPointF point) const
    {
        const double inset = m_environment.scaled(8);
        if (point.x() > listWidth(m_environment.metrics().scale) || point.y() < inset)
            return std::nullopt;
        const auto index = std::int64_t((point.y() - inset) / rowHeight());
        if (index >= std::int64_t(m_rows.size()))
            return std::nullopt;
        return index;
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (const auto index = rowAt(event->position()); index && m_select)
            m_select(*index);
    }

    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        if (const auto index = rowAt(event->position()); index && m_activate)
            m_activate(*index);
    }

private:
    kit::KitEnvironment& m_environment;
    std::vector<Row> m_rows;
    std::int64_t m_selection;
    QString m_emptyText;
    std::function<void(std::int64_t)> m_select;
    std::function<void(std::int64_t)> m_activate;
};

} // namespace

QuicklinkListScreen::QuicklinkListScreen(QuicklinkListServices services) : m_services(std::move(services))
{
    m_rows = m_services.store->search(m_services.palette->query());
}

const Quicklink* QuicklinkListScreen::row(std::int64_t index) const
{
    if (index < 0 || index >= std::int64_t(m_rows.size()))
        return nullptr;
    return &m_rows[std::size_t(index)];
}

QString QuicklinkListScreen::emptyText() const
{
    if (m_services.store->list().empty())
        return tr("No quicklinks yet. Create one with “Create Quicklink”.");
    return tr("No quicklinks match your search.");
}

QString QuicklinkListScreen::primaryActionTitle() const
{
    return tr("Open Quicklink");
}

void QuicklinkListScreen::open(const Quicklink& quicklink, bool forcingDefaultApp)
{
    const auto values = QuicklinkCoordinator::arguments(quicklink, m_services.palette->commandArguments());
    m_services.coordinator().openQuicklink(quicklink.id, forcingDefaultApp, values);
}

void QuicklinkListScreen::activate(std::int64_t index)
{
    if (const Quicklink* q = row(index))
        open(*q, false);
}

bool QuicklinkListScreen::commandActivate(std::int64_t index)
{
    const Quicklink* q = row(index);
    if (!q)
        return false;
    open(*q, true);
    return true;
}

std::optional<PopoverMenuContent> QuicklinkListScreen::actionMenuModel(std::int64_t index) const
{
    const Quicklink* found = row(index);
    if (!found)
        return std::nullopt;
    const Quicklink q = *found;
    auto services = m_services;
    const auto item = [](QString title, const char* symbol, std::optional<QString> shortcut, std::function<void()> action) {
        PopoverMenuItem menuItem;
        menuItem.title = std::move(title);
        menuItem.icon = kit::PopoverMenuIcon::symbol(QString::fromLatin1(symbol));
        menuItem.shortcut = std::move(shortcut);
        menuItem.action = std::move(action);
        return menuItem;
    };
    PopoverMenuContent menu;
    menu.header = q.name;
    menu.items.push_back(item(tr("Open Quicklink"), "arrow.up.forward", QStringLiteral("↵"), [services, q] {
        QuicklinkListScreen(services).open(q, false);
    }));
    if (q.openWithBundleID)
        menu.items.push_back(item(tr("Open with Default"), "globe", QStringLiteral("Ctrl ↵"), [services, q] {
            QuicklinkListScreen(services).open(q, true);
        }));
    menu.items.push_back(item(tr("Copy Link"), "doc.on.doc", QStringLiteral("Ctrl Shift C"),
                              [services, id = q.id] { services.coordinator().copyLink(id); }));
    menu.items.push_back(item(tr("Edit Quicklink"), "pencil", QStringLiteral("Ctrl E"),
                              [services, q] { services.coordinator().openEditor(q); }));
    menu.items.push_back(item(q.isPinned() ? tr("Unpin") : tr("Pin"), q.isPinned() ? "pin.slash" : "pin", QStringLiteral("Ctrl ."),
                              [services, id = q.id] { services.coordinator().togglePin(id); }));
    menu.items.push_back(item(tr("Duplicate"), "plus.square.on.square", QStringLiteral("Ctrl D"),
                              [services, id = q.id] { services.coordinator().duplicate(id); }));
    if (const auto path = m_services.coordinator().revealablePath(q))
        menu.items.push_back(item(tr("Show in File Manager"), "folder", QStringLiteral("Ctrl Shift F"), [services, path = *path] {
            services.coordinator().revealPath(path);
        }));
    auto remove = item(tr("Delete Quicklink"), "trash", QStringLiteral("Ctrl X"),
                       [services, id = q.id] { services.coordinator().remove(id, false); });
    remove.isDestructive = true;
    remove.startsSection = true;
    menu.items.push_back(std::move(remove));
    return menu;
}

bool QuicklinkListScreen::rowCommand(const PaletteRowCommand& command, std::int64_t index)
{
    const Quicklink* q = row(index);
    const auto* chord = std::get_if<PaletteChordCommand>(&command);
    if (!q || !chord)
        return false;
    QuicklinkCoordinator& coordinator = m_services.coordinator();
    switch (*chord) {
    case PaletteChordCommand::controlX: coordinator.remove(q->id, false); return true;
    case PaletteChordCommand::commandShiftC: coordinator.copyLink(q->id); return true;
    case PaletteChordCommand::commandE: coordinator.openEditor(*q); return true;
    case PaletteChordCommand::commandD: coordinator.duplicate(q->id); return true;
    case PaletteChordCommand::commandPeriod: coordinator.togglePin(q->id); return true;
    case PaletteChordCommand::commandN: coordinator.openEditor(std::nullopt); return true;
    case PaletteChordCommand::commandShiftF:
        if (const auto path = coordinator.revealablePath(*q)) {
            coordinator.revealPath(*path);
            return true;
        }
        return false;
    default: return false;
    }
}

std::optional<PaletteHeaderAccessory> QuicklinkListScreen::headerAccessory(std::int64_t index, const std::optional<QString>&) const
{
    const Quicklink* found = row(index);
    if (!found)
        return std::nullopt;
    const Quicklink q = *found;
    std::vector<launcher_ui::InlineArgument> arguments;
    for (const auto& declared : SnippetTemplateEngine::declaredArguments(q.link))
        arguments.push_back({declared.name, declared.name, std::vector<QString>(declared.options.begin(), declared.options.end()),
                             declared.isOptional});
    if (arguments.empty())
        return std::nullopt;
    PaletteState* palette = m_services.palette;
    PaletteHeaderAccessory accessory;
    accessory.placement = PaletteHeaderAccessory::Placement::besideSearchField;
    QStringList titles;
    for (const auto& argument : arguments) {
        accessory.fieldNames.push_back(argument.id);
        titles << argument.title;
        const auto value = palette->commandArguments().find(QuicklinkCoordinator::valueKey(q.id, argument.id));
        if (!accessory.firstIncompleteField && !argument.isOptional
            && (value == palette->commandArguments().end() || value->second.isEmpty()))
            accessory.firstIncompleteField = argument.id;
    }
    accessory.width = launcher_ui::inlineArgumentsReservedWidth(titles, false, m_services.environment->metrics().scale);
    accessory.optionsMenu = [palette, arguments, id = q.id](const QString& name) -> std::optional<PopoverMenuContent> {
        const auto it = std::find_if(arguments.begin(), arguments.end(), [&](const auto& a) { return a.id == name; });
        if (it == arguments.end() || it->options.empty())
            return std::nullopt;
        const QString key = QuicklinkCoordinator::valueKey(id, name);
        const auto current = palette->commandArguments().find(key);
        PopoverMenuContent menu;
        menu.header = it->title;
        for (const auto& option : it->options) {
            PopoverMenuItem item;
            item.title = option;
            item.icon = current != palette->commandArguments().end() && current->second == option
                            ? kit::PopoverMenuIcon::symbol(QStringLiteral("checkmark"))
                            : kit::PopoverMenuIcon::blank();
            item.action = [palette, key, option] { palette->setCommandArgument(key, option); };
            menu.items.push_back(std::move(item));
        }
        return menu;
    };
    launcher_ui::ArgumentBindings bindings;
    bindings.get = [palette, id = q.id](const QString& name) {
        const auto value = palette->commandArguments().find(QuicklinkCoordinator::valueKey(id, name));
        return value == palette->commandArguments().end() ? QString() : value->second;
    };
    bindings.set = [palette, id = q.id](const QString& name, const QString& text) {
        palette->setCommandArgument(QuicklinkCoordinator::valueKey(id, name), text);
    };
    bindings.setFocused = m_services.setArgumentFocus;
    bindings.openOptions = m_services.openArgumentOptions;
    auto services = m_services;
    bindings.submit = [services, q] { QuicklinkListScreen(services).open(q, false); };
    kit::KitEnvironment* environment = m_services.environment;
    accessory.view = [arguments, bindings, environment](QWidget* parent) -> QWidget* {
        return new launcher_ui::InlineArgumentFields(arguments, std::nullopt, IconTint::blue, bindings, *environment, parent);
    };
    return accessory;
}

QWidget* QuicklinkListScreen::content(QWidget* parent, std::int64_t selection, const ScrollIntent&)
{
    std::vector<QuicklinkListView::Row> rows;
    const QString home = m_services.store->homeDirectory();
    for (const auto& q : m_rows)
        rows.push_back({q.name, q.link, q.symbolName(home), q.isPinned()});
    PaletteState* palette = m_services.palette;
    auto services = m_services;
    return new QuicklinkListView(
        *m_services.environment, std::move(rows), selection, emptyText(),
        [palette](std::int64_t index) {
            if (palette->selection() != index)
                palette->setSelection(index);
        },
        [services](std::int64_t index) { QuicklinkListScreen(services).activate(index); }, parent);
}

} // namespace kv
