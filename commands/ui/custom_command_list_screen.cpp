/*
 * Reads the enabled commands that match the palette's query once, when a screen is built, and
 * answers the palette's questions about them by row index. content() shows them in a list beside a
 * preview, updating the widgets already there where it can, while headerAccessory() supplies the
 * argument fields. Those fields write into the palette state under keys that enteredValues() reads
 * back when a command runs. Callbacks that may run later hold copies of the services and commands,
 * not the screen. Clicks look their row up again by command id before they act.
 */
#include "commands/ui/custom_command_list_screen.h"

#include "commands/custom_command_coordinator.h"
#include "commands/ui/custom_command_list_view.h"
#include "launcher/ui/argument_widths.h"
#include "launcher/ui/inline_argument_fields.h"
#include "palette/core/palette_coordinator.h"
#include "palette/core/palette_state.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/kit_widget.h"
#include "palette/kit/ui/middle_cut_label.h"
#include "palette/kit/ui/scroll_masks.h"
#include "palette/kit/ui/thin_scrollbar.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace kv {

namespace {

QString listText(const char* text)
{
    return QCoreApplication::translate("CustomCommands", text);
}

// `position` counts from 1, so the first argument has the name "$1". The fields in
// headerAccessory() build the same key from the entry key and "$n"; the two must stay alike, or
// typed values are not found when the command runs.
QString valuesKey(const CustomCommand& command, int position)
{
    return PaletteCoordinator::argumentKey(command.entryKey(), u'$' + QString::number(position));
}

// The values typed beside the search field for `command`, by "$n"; empty ones left out.
std::map<QString, QString> enteredValues(const PaletteState& palette, const CustomCommand& command)
{
    std::map<QString, QString> values;
    for (std::size_t i = 0; i < command.arguments.size(); ++i) {
        const auto found = palette.commandArguments().find(valuesKey(command, int(i) + 1));
        // Leaving a value out does not renumber the rest: with "$1" empty and "$2" holding "x",
        // the map has just "$2".
        if (found != palette.commandArguments().end() && !found->second.isEmpty())
            values[u'$' + QString::number(i + 1)] = found->second;
    }
    return values;
}

// The empty state's magnifying glass, 30 high across the whole width, in the tertiary colour.
class EmptySymbol final : public QWidget {
public:
    EmptySymbol(kit::KitEnvironment& environment, QWidget* parent) : QWidget(parent), m_environment(environment)
    {
        setFixedHeight(30);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The 30 by 30 square is centred on the width, so a widget 400 wide draws it from 185 to
        // 215. The colour is read at each paint, which is why update() is enough after an
        // appearance change.
        kit::drawSymbol(painter, QStringLiteral("magnifyingglass"), QRectF(width() / 2.0 - 15, 0, 30, 30),
                        m_environment.color(kit::DesignTokens::textTertiary()));
    }

private:
    kit::KitEnvironment& m_environment;
};

// The selected command's text, scrollable and selectable, over its facts.
QWidget* makePreview(kit::KitEnvironment& environment, Scheduler* scheduler, const CustomCommand& command,
                     const std::vector<CustomCommandInfoRow>& info, QWidget* parent)
{
    auto* preview = new QWidget(parent);
    preview->setObjectName(QStringLiteral("customCommandPreview"));
    auto* layout = new QVBoxLayout(preview);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* text = new QPlainTextEdit(command.command, preview);
    text->setObjectName(QStringLiteral("customCommandPreviewText"));
    text->setReadOnly(true);
    text->setFrameShape(QFrame::NoFrame);
    text->setFont(environment.font(kit::FontToken{kit::TextStyle::body, -1, true}));
    // Set after setReadOnly(), which resets these flags to its own choice and would drop selection
    // by keyboard.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A click in the text leaves keyboard focus where it was, so typing is not interrupted.
    // Copying the selection therefore goes through copyBodySelection().
    text->setFocusPolicy(Qt::NoFocus);
    const int pad = int(environment.scaled(12));
    text->document()->setDocumentMargin(pad);
    // A long command fades into the area's top and bottom edges while it can scroll.
    new kit::EdgeDissolveMask(text, environment);
    if (scheduler) {
        kit::hideNativeScrollers(text);
        new kit::ThinScrollbar(text, environment, *scheduler);
    }
    // The stretch gives the command's text all the height that the facts below it do not need.
    layout->addWidget(text, 1);
    // The dividers and the secondary labels are gathered while building so that the style step
    // below can recolour them together.
    std::vector<QWidget*> rules;
    auto* line = new QWidget(preview);
    line->setFixedHeight(1);
    rules.push_back(line);
    layout->addWidget(line);

    auto* section = new QWidget(preview);
    auto* rows = new QVBoxLayout(section);
    rows->setContentsMargins(pad, int(environment.scaled(8)), pad, int(environment.scaled(8)));
    rows->setSpacing(int(environment.scaled(6)));
    std::vector<QLabel*> secondaries;
    auto* title = new QLabel(listText("Information"), section);
    title->setObjectName(QStringLiteral("customCommandInformation"));
    QFont titleFont = environment.font(kit::FontToken{kit::TextStyle::subheadline, QFont::Medium});
    title->setFont(titleFont);
    secondaries.push_back(title);
    rows->addWidget(title);
    auto* table = new QVBoxLayout;
    table->setSpacing(0);
    for (std::size_t i = 0; i < info.size(); ++i) {
        // Dividers stand between rows and not before the first: three facts get two here, besides
        // the line above the section.
        if (i > 0) {
            auto* rule = new QWidget(section);
            rule->setFixedHeight(1);
            rules.push_back(rule);
            table->addWidget(rule);
        }
        auto* row = new QWidget(section);
        row->setObjectName(QStringLiteral("customCommandInfo"));
        auto* h = new QHBoxLayout(row);
        const int vertical = int(environment.scaled(4));
        h->setContentsMargins(0, vertical, 0, vertical);
        h->setSpacing(int(environment.scaled(6)));
        auto* label = new QLabel(info[i].label, row);
        label->setFont(environment.font(kit::DesignTokens::captionFont));
        secondaries.push_back(label);
        h->addWidget(label);
        // At least 10 between two gaps of 6; the layout puts its spacing only between the label
        // and the value, not around the spacer.
        h->addSpacing(int(environment.scaled(10) + environment.scaled(6)));
        h->addStretch(1);
        auto* value = new kit::MiddleCutLabel(info[i].value, row);
        value->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        value->setFont(environment.font(kit::DesignTokens::captionFont));
        h->addWidget(value);
        table->addWidget(row);
    }
    rows->addLayout(table);
    layout->addWidget(section);
    // The colours of the appearance shown now, again after a light/dark switch while it shows.
    const auto style = [text, rules, secondaries, &environment] {
        // Just the colours are set again here. Fonts, margins and spacing are fixed when the
        // preview is built; a new scale changes the key in content(), so the next render builds
        // another preview.
        text->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: %1; }")
                                .arg(environment.color(kit::DesignTokens::textPrimary()).name(QColor::HexArgb)));
        // HexArgb keeps the colour's alpha, which the default form of name() would drop.
        const QString divider =
            QStringLiteral("background: %1;").arg(environment.color(kit::DesignTokens::separator()).name(QColor::HexArgb));
        for (QWidget* rule : rules)
            rule->setStyleSheet(divider);
        const QString secondary =
            QStringLiteral("color: %1;").arg(environment.color(kit::DesignTokens::textSecondary()).name(QColor::HexArgb));
        for (QLabel* label : secondaries)
            label->setStyleSheet(secondary);
    };
    style();
    kit::followEnvironment(preview, environment, style);
    return preview;
}

} // namespace

// The first two facts are present for every command and the others join when they apply, in this
// fixed order. A command without arguments, confirmation or shortcut gives two rows. content()
// also puts these labels and values into its preview key, so a fact added here makes the preview
// refresh when it changes.
std::vector<CustomCommandInfoRow> customCommandInfoRows(const CustomCommand& command, const std::vector<QString>& shortcut)
{
    std::vector<CustomCommandInfoRow> rows;
    // The fallback stands in for an unset directory; one that is set but empty is shown as it is.
    rows.push_back({listText("Run In"), command.workingDirectory.value_or(listText("Home folder"))});
    rows.push_back({listText("Output"), command.showsOutput ? listText("Show output") : listText("Silent")});
    if (!command.arguments.empty()) {
        QStringList texts;
        for (std::size_t i = 0; i < command.arguments.size(); ++i) {
            // Arguments are numbered from 1, as in the keys of their values. A required "Path" and
            // an optional "Name" read "$1 · Path, $2 · Name (optional)".
            const QString text = u'$' + QString::number(i + 1) + QStringLiteral(" · ") + command.arguments[i].name;
            texts << (command.arguments[i].isOptional ? listText("%1 (optional)").arg(text) : text);
        }
        rows.push_back({listText("Arguments"), texts.join(QStringLiteral(", "))});
    }
    if (command.requiresConfirmation)
        rows.push_back({listText("Confirmation"), listText("Required before running")});
    if (!shortcut.empty()) {
        QString caps;
        // The caps are joined with nothing between them, so "Ctrl" and "K" read "CtrlK".
        for (const QString& cap : shortcut)
            caps += cap;
        rows.push_back({listText("Shortcut"), caps});
    }
    return rows;
}

CustomCommandListScreen::CustomCommandListScreen(CustomCommandListServices services) : m_services(std::move(services))
{
    // A copy taken for the query of this moment. Later changes to the store or the query do not
    // reach this screen; a new one has to be built to see them. Store and palette must be set by
    // now.
    m_rows = m_services.store->enabledCommands(m_services.palette->query());
}

double CustomCommandListScreen::listWidth(double scale)
{
    // A scale of 1.25 gives 362.5 and so 363. The result is whole, so the callers' conversion to
    // int loses nothing.
    return scale == 1.0 ? 290.0 : std::round(290.0 * scale);
}

const CustomCommand* CustomCommandListScreen::row(std::int64_t index) const
{
    // The signed comparison lets a negative index through to be refused, as is one past the end.
    // The pointer returned leads into m_rows and lasts no longer than the screen, so callbacks
    // that outlive it copy the command.
    if (index < 0 || index >= std::int64_t(m_rows.size()))
        return nullptr;
    return &m_rows[std::size_t(index)];
}

QString CustomCommandListScreen::emptyText() const
{
    // Asks the store again without a query, to tell having no enabled commands at all from having
    // none that match what was typed.
    return m_services.store->enabledCommands(QString()).empty() ? listText("No custom commands yet") : listText("No matching commands");
}

std::int64_t CustomCommandListScreen::preferredRow() const
{
    // A pending command that the query has filtered out falls back to the first row. With no rows
    // the answer is still 0, which row() then turns into null.
    const auto& pending = m_services.palette->pendingArgumentEntryID();
    if (!pending)
        return 0;
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].entryKey() == *pending)
            return std::int64_t(i);
    return 0;
}

QString CustomCommandListScreen::primaryActionTitle() const
{
    // Must agree with activate(), which opens the editor for a new command when the list is empty.
    return m_rows.empty() ? listText("Create Custom Command") : listText("Run Command");
}

void CustomCommandListScreen::run(const CustomCommand& command) const
{
    // The typed values are read at this moment, so they include edits made after the screen was
    // built.
    m_services.coordinator().runCommand(command.id, enteredValues(*m_services.palette, command));
}

void CustomCommandListScreen::activate(std::int64_t index)
{
    // An index outside a list that has rows does nothing: with three rows, index 5 neither runs a
    // command nor opens the editor. The editor for a new command opens only when there are no
    // rows.
    if (const CustomCommand* command = row(index))
        run(*command);
    else if (m_rows.empty())
        m_services.coordinator().openEditor(std::nullopt);
}

std::optional<PopoverMenuContent> CustomCommandListScreen::actionMenuModel(std::int64_t index) const
{
    // The shortcut is decoded as UTF-8 because the return sign is not ASCII. It is set as text on
    // the item; the chords themselves are handled in rowCommand().
    const auto item = [](QString title, const QString& symbol, const char* shortcut, std::function<void()> action) {
        PopoverMenuItem menuItem;
        menuItem.title = std::move(title);
        menuItem.icon = kit::PopoverMenuIcon::symbol(symbol);
        menuItem.shortcut = QString::fromUtf8(shortcut);
        menuItem.action = std::move(action);
        return menuItem;
    };
    // The actions run after this function has returned, perhaps when the screen is gone, so they
    // hold their own copies of the services and the command instead of `this` or a pointer into
    // m_rows.
    auto services = m_services;
    PopoverMenuContent menu;
    const CustomCommand* selected = row(index);
    if (selected) {
        const CustomCommand command = *selected;
        menu.header = command.name;
        menu.items.push_back(item(listText("Run Command"), command.symbol(), "↵", [services, command] {
            // The command is the one the menu was built for, but its argument values are read when
            // the item is chosen.
            services.coordinator().runCommand(command.id, enteredValues(*services.palette, command));
        }));
        menu.items.push_back(item(listText("Edit Custom Command"), QStringLiteral("pencil"), "Ctrl E",
                                  [services, command] { services.coordinator().openEditor(command); }));
    }
    // Creating needs no selected row, so this is the one item left when the index names no
    // command.
    menu.items.push_back(item(listText("Create Custom Command"), QStringLiteral("plus"), "Ctrl N",
                              [services] { services.coordinator().openEditor(std::nullopt); }));
    // Deletion comes last, in a section of its own. It passes just the id and goes through
    // confirmDelete() rather than removing anything here.
    if (selected) {
        auto remove = item(listText("Delete Custom Command"), QStringLiteral("trash"), "Super X",
                           [services, id = selected->id] { services.coordinator().confirmDelete(id); });
        remove.isDestructive = true;
        remove.startsSection = true;
        menu.items.push_back(std::move(remove));
    }
    return menu;
}

bool CustomCommandListScreen::rowCommand(const PaletteRowCommand& command, std::int64_t index)
{
    // False tells the caller that nothing was done with the command, which covers every kind other
    // than a chord.
    const auto* chord = std::get_if<PaletteChordCommand>(&command);
    if (!chord)
        return false;
    const CustomCommand* selected = row(index);
    CustomCommandCoordinator& coordinator = m_services.coordinator();
    switch (*chord) {
    // The one chord here that works without a selected row; editing and deleting report false when
    // there is none.
    case PaletteChordCommand::commandN: coordinator.openEditor(std::nullopt); return true;
    case PaletteChordCommand::commandE:
        if (!selected)
            return false;
        coordinator.openEditor(*selected);
        return true;
    case PaletteChordCommand::controlX:
        if (!selected)
            return false;
        coordinator.confirmDelete(selected->id);
        return true;
    default: return false;
    }
}

std::optional<PaletteHeaderAccessory> CustomCommandListScreen::headerAccessory(std::int64_t index, const std::optional<QString>&) const
{
    // A command without arguments, or an index without a command, gets no fields beside the search
    // text.
    const CustomCommand* found = row(index);
    if (!found || found->arguments.empty())
        return std::nullopt;
    const CustomCommand command = *found;
    PaletteState* palette = m_services.palette;
    std::vector<launcher_ui::InlineArgument> arguments;
    PaletteHeaderAccessory accessory;
    accessory.placement = PaletteHeaderAccessory::Placement::afterQuery;
    accessory.viewIdentity = command.entryKey();
    QStringList titles;
    for (std::size_t i = 0; i < command.arguments.size(); ++i) {
        // These ids are the names that valuesKey() builds, so a value typed in field "$2" is found
        // as "$2" when the command runs.
        const QString id = u'$' + QString::number(i + 1);
        arguments.push_back({id, command.arguments[i].name, {}, command.arguments[i].isOptional});
        accessory.fieldNames.push_back(id);
        titles << command.arguments[i].name;
        const auto value = palette->commandArguments().find(valuesKey(command, int(i) + 1));
        // Keeps the first match and passes over optional fields: with "$1" optional, "$2" filled
        // in and "$3" required but empty, the result is "$3". It stays unset when nothing required
        // is missing.
        if (!accessory.firstIncompleteField && !command.arguments[i].isOptional
            && (value == palette->commandArguments().end() || value->second.isEmpty()))
            accessory.firstIncompleteField = id;
    }
    // The reserved width is computed from the argument names and the scale, not from what has been
    // typed.
    accessory.width = launcher_ui::inlineArgumentsReservedWidth(titles, true, m_services.environment->metrics().scale);
    // These arguments are plain text without a list of choices, so there is no menu here and
    // opening one below does nothing.
    accessory.optionsMenu = [](const QString&) { return std::optional<PopoverMenuContent>(); };
    const QString entry = command.entryKey();
    launcher_ui::ArgumentBindings bindings;
    // The palette state is captured as a pointer and read at each call, so it must outlive the
    // fields, and they show its current text rather than that of the moment they were made.
    bindings.get = [palette, entry](const QString& id) {
        const auto value = palette->commandArguments().find(PaletteCoordinator::argumentKey(entry, id));
        return value == palette->commandArguments().end() ? QString() : value->second;
    };
    bindings.set = [palette, entry](const QString& id, const QString& text) {
        palette->setCommandArgument(PaletteCoordinator::argumentKey(entry, id), text);
    };
    bindings.setFocused = m_services.setArgumentFocus;
    bindings.openOptions = [](const QString&) {};
    auto services = m_services;
    // Return goes to the first required field still empty; the command runs once none is.
    bindings.submit = [services, command, arguments, palette, entry] {
        // The list of arguments is the one captured when the fields were built, while their values
        // are read now. With "$1" filled in and a required "$2" empty, focus moves to "$2" and
        // nothing runs. Without a focus callback the command is still held back.
        for (const auto& argument : arguments) {
            const auto value = palette->commandArguments().find(PaletteCoordinator::argumentKey(entry, argument.id));
            if (!argument.isOptional && (value == palette->commandArguments().end() || value->second.isEmpty())) {
                if (services.setArgumentFocus)
                    services.setArgumentFocus(argument.id);
                return;
            }
        }
        services.coordinator().runCommand(command.id, enteredValues(*palette, command));
    };
    kit::KitEnvironment* environment = m_services.environment;
    // The palette calls this after headerAccessory() has returned, so everything is captured by
    // value except the environment, a pointer that must stay valid.
    accessory.view = [arguments, bindings, environment, symbol = command.symbol()](QWidget* parent) -> QWidget* {
        return new launcher_ui::InlineArgumentFields(arguments, symbol, IconTint::graphite, bindings, *environment, parent);
    };
    return accessory;
}

QWidget* CustomCommandListScreen::content(QWidget* parent, std::int64_t selection, const ScrollIntent& scroll)
{
    kit::KitEnvironment& environment = *m_services.environment;
    // The empty state is built anew at each call; only the list below is reused between renders.
    if (m_rows.empty()) {
        auto* empty = new QWidget(parent);
        empty->setObjectName(QStringLiteral("customCommandsEmpty"));
        // Read as its sentence; the magnifying glass above it is drawing, not a picture to name.
        empty->setAccessibleName(emptyText());
        auto* layout = new QVBoxLayout(empty);
        // The launcher's own empty state: the symbol 30 high, 8 above the line.
        layout->setSpacing(8);
        // This stretch and the equal one after the text keep the symbol and its line together in
        // the middle of the height.
        layout->addStretch(1);
        auto* icon = new EmptySymbol(environment, empty);
        icon->setObjectName(QStringLiteral("customCommandsEmptySymbol"));
        layout->addWidget(icon);
        auto* text = new QLabel(emptyText(), empty);
        text->setObjectName(QStringLiteral("customCommandsEmptyText"));
        text->setAlignment(Qt::AlignCenter);
        layout->addWidget(text);
        // Drawn again in the colours of a light/dark switch while the screen shows.
        const auto style = [icon, text, &environment] {
            icon->update();
            text->setFont(environment.font(kit::DesignTokens::bodyFont));
            text->setStyleSheet(
                QStringLiteral("color: %1;").arg(environment.color(kit::DesignTokens::textSecondary()).name(QColor::HexArgb)));
        };
        style();
        kit::followEnvironment(empty, environment, style);
        layout->addStretch(1);
        return empty;
    }
    std::vector<CustomCommandListView::Item> items;
    // Without a source of key caps each item simply has none, and the row then paints no shortcut.
    for (const CustomCommand& command : m_rows)
        items.push_back({command.id, command.name, command.symbol(), command.showsInRootSearch,
                         m_services.shortcutKeyCaps ? m_services.shortcutKeyCaps(command.id) : std::vector<QString>{}});
    PaletteState* palette = m_services.palette;
    auto services = m_services;
    // The list shown now takes the new rows and selection, so that assistive technology meets one
    // list whose selection moves rather than a new list at every step; the preview is made anew.
    QWidget* view = nullptr;
    // Only direct children of the parent that are not hidden qualify for reuse. Should there be
    // several, the last one found is taken.
    if (parent)
        for (QWidget* shown : parent->findChildren<QWidget*>(QStringLiteral("customCommandsScreen"), Qt::FindDirectChildrenOnly))
            if (!shown->isHidden())
                view = shown;
    CustomCommandListView* list = view ? view->findChild<CustomCommandListView*>(QStringLiteral("customCommandList")) : nullptr;
    QHBoxLayout* layout = view ? qobject_cast<QHBoxLayout*>(view->layout()) : nullptr;
    // Reuse relies on exactly three places in the layout: the list, the divider, and the preview
    // or a stretch. Anything else is replaced by a new view.
    if (!list || !layout || layout->count() != 3) {
        view = new QWidget(parent);
        view->setObjectName(QStringLiteral("customCommandsScreen"));
        layout = new QHBoxLayout(view);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        list = new CustomCommandListView(environment, view);
        kit::followEnvironment(list, environment, [list, &environment] {
            list->setFixedWidth(int(listWidth(environment.metrics().scale)));
        });
        // The palette's own thin bar stands in for the hidden native one.
        if (m_services.scheduler)
            new kit::ThinScrollbar(list, environment, *m_services.scheduler);
        layout->addWidget(list);
        layout->addWidget(new CustomCommandDivider(environment, view));
        // Holds the third place until a preview takes it, so that index 2 below is valid for a new
        // view as well.
        layout->addStretch(1);
    }
    // The list names rows as it drew them; the commands may have changed since (one enabled or
    // deleted in the settings window) before the next render, so a row is found again by its
    // command.
    std::vector<QUuid> drawn;
    for (const CustomCommandListView::Item& item : items)
        drawn.push_back(item.id);
    // The ids were collected in drawing order before `items` is moved into show() below. If A, B
    // and C were drawn and A has since been deleted, a click on row 1 still means B and gives
    // index 0.
    const auto currentRow = [services, drawn = std::move(drawn)](int item) -> std::optional<std::int64_t> {
        if (item < 0 || std::size_t(item) >= drawn.size())
            return std::nullopt;
        // Building a screen from the same services reads the store again with the current query,
        // which gives the rows as the palette would number them now.
        const CustomCommandListScreen current(services);
        const std::vector<CustomCommand>& rows = current.rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].id == drawn[std::size_t(item)])
                return std::int64_t(i);
        return std::nullopt;
    };
    const auto select = [palette, currentRow](int item) {
        const auto index = currentRow(item);
        // A click on the row already selected leaves the palette's selection untouched. The result
        // tells the caller whether the command still exists, not whether the selection moved.
        if (index && palette->selection() != *index)
            palette->setSelection(*index);
        return index.has_value();
    };
    // Set at each render too, so that a reused list gets the width of the current scale.
    list->setFixedWidth(int(listWidth(environment.metrics().scale)));
    CustomCommandListView::Callbacks callbacks;
    callbacks.select = select;
    // The palette's current selection, which the click before has just set; a command gone
    // since the drawing runs nothing in its place.
    callbacks.activate = [services, palette, select](int item) {
        if (select(item))
            CustomCommandListScreen(services).activate(palette->selection());
    };
    callbacks.actions = [services, select](int item) {
        // openActions() is given no row, so the clicked one has to become the palette's selection
        // first for the menu to be about it.
        select(item);
        if (services.openActions)
            services.openActions();
    };
    callbacks.hoverArmed = [palette] { return palette->hoverHighlightArmed(); };
    const CustomCommand* current = row(selection);
    list->show(std::move(items), current ? std::optional<QUuid>(current->id) : std::nullopt, scroll, std::move(callbacks));
    const CustomCommand* selected = row(selection);
    const auto caps = selected && m_services.shortcutKeyCaps ? m_services.shortcutKeyCaps(selected->id) : std::vector<QString>{};
    // The same command shown the same way keeps its preview, so a render for another reason (an
    // argument typed, the pointer arming hover) leaves the text where the user scrolled it and
    // keeps what they selected in it; another command starts at the top.
    QString previewKey;
    if (selected) {
        // The key covers what the preview shows plus the scale it was built for. Neither the
        // command's name nor typed argument values are in it, as the preview shows neither. Parts
        // are joined with a null character so that "a" and "bc" cannot give the same key as "ab"
        // and "c".
        QStringList parts{selected->id.toString(), selected->command, QString::number(environment.metrics().scale)};
        for (const CustomCommandInfoRow& info : customCommandInfoRows(*selected, caps))
            parts << info.label << info.value;
        previewKey = parts.join(QChar(0));
    }
    // A stretch in the third place has no widget and so never matches. On a match the function
    // returns before the layout is touched.
    if (QLayoutItem* kept = layout->itemAt(2); selected && kept && kept->widget()
        && kept->widget()->property("commandPreviewKey").toString() == previewKey) {
        if (m_services.shownPreview)
            *m_services.shownPreview = kept->widget();
        return view;
    }
    // takeAt() hands the layout item over to this code, which is why it is deleted below. Deleting
    // the item does not delete the widget it held.
    if (QLayoutItem* previous = layout->takeAt(2)) {
        // Out of the screen at once; deleted once any event it is handling has finished.
        if (QWidget* widget = previous->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete previous;
    }
    QWidget* preview = nullptr;
    if (selected) {
        preview = makePreview(environment, m_services.scheduler, *selected, customCommandInfoRows(*selected, caps), view);
        preview->setProperty("commandPreviewKey", previewKey);
        layout->addWidget(preview, 1);
    } else {
        // Without a selection a stretch fills the third place, so the next render still counts
        // three items and can reuse the list.
        layout->addStretch(1);
    }
    // Also stores null when nothing is selected, so copyBodySelection() cannot find an earlier
    // preview.
    if (m_services.shownPreview)
        *m_services.shownPreview = preview;
    return view;
}

bool CustomCommandListScreen::copyBodySelection()
{
    // The QPointer turns null by itself once the preview is destroyed, so a screen made later can
    // look here without holding a dangling pointer.
    QWidget* preview = m_services.shownPreview ? m_services.shownPreview->data() : nullptr;
    auto* text = preview ? preview->findChild<QPlainTextEdit*>(QStringLiteral("customCommandPreviewText")) : nullptr;
    // False means that nothing was copied, which leaves the caller free to treat the key in
    // another way.
    if (!text || !text->isVisible() || !text->textCursor().hasSelection())
        return false;
    text->copy();
    return true;
}

std::optional<QString> chooseScriptCommandsFolder(QWidget* parent)
{
    QFileDialog dialog(parent, QCoreApplication::translate("CustomCommands", "Choose a folder of Raycast script commands."));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, QCoreApplication::translate("CustomCommands", "Import"));
    // exec() blocks until the dialog closes. Cancelling and accepting without a choice both give
    // no folder.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // Directory mode lets the user pick a single folder, so the first entry is the whole choice.
    return dialog.selectedFiles().front();
}

} // namespace kv
