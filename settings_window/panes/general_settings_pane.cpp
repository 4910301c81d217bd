/*
 * Builds the General page of the settings window, section by section from the launcher shortcut
 * down to the allowed deeplinks, in the order the user sees them. Plain switches and pickers are
 * tied to a setting by boundSwitch and boundPicker. The hand-built controls follow one loop: a
 * user's action writes to AppSettings or the environment, and an observer handed to the form's
 * keep() redraws the control from the stored value. Those callbacks hold the settings and the
 * environment by reference, so both must outlive the form. The two lists that delete and recreate
 * their own buttons do so through a queued call, once the click that caused the change has
 * finished.
 */
#include "settings_window/panes/settings_panes.h"
#include "settings_window/panes/hyper_key_status.h"

#include "keyboard/hyper_key_engine.h"

#include "core/localized_text.h"
#include "hotkeys/ui/shortcut_recorder.h"
#include "launcher/app_index.h"
#include "launcher/command_info.h"
#include "palette/kit/menu_text.h"
#include "palette/kit/symbols.h"
#include "platform/desktop_shortcut_guidance.h"
#include "platform/login_item.h"
#include "platform/observable.h"
#include "settings/app_language.h"
#include "settings/app_settings.h"
#include "settings/settings_file_repository.h"
#include "settings/link/main_app_link.h"
#include "settings_window/panes/compact_shortcuts.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

namespace {

using T = SettingsTab;

// Takes the untranslated English title, so an anchor stays the same whatever language the
// interface is in. The text the user reads is translated separately, in addRow.
SettingsAnchor generalAnchor(const char* title)
{
    return SettingsAnchor::of(T::general, title);
}

// Takes title and subtitle as untranslated source strings and translates them here, so callers
// pass plain literals. A null subtitle leaves options.subtitle unset. A caller that means to write
// the subtitle later must still pass some text, which is why the Hyper Key rows pass a single
// space. The row is returned for callers that later hide it, set a message on it or rewrite its
// subtitle.
SettingsRow* addRow(SettingsForm& form, SettingsFormSection* section, const SettingsAnchor& anchor, const char* title,
                    const char* subtitle, QWidget* trailing, int subtitleLines = 1,
                    Qt::Alignment alignment = Qt::AlignVCenter)
{
    SettingsRow::Options options;
    options.title = tr(title);
    if (subtitle)
        options.subtitle = tr(subtitle);
    options.subtitleLineLimit = subtitleLines;
    options.alignment = alignment;
    options.anchor = anchor;
    options.trailing = trailing;
    auto* row = new SettingsRow(form, std::move(options));
    section->addRow(row);
    return row;
}

// A tile of the window-mode row: a small picture of the launcher in that mode, and its title.
class WindowModeTile : public QAbstractButton {
public:
    // The scheduler drives the delay before the tile dims. The compact flag only picks which
    // picture is painted; whether the tile is checked is decided from outside, by the sync step in
    // windowModeTiles.
    WindowModeTile(QString title, bool compact, Scheduler& scheduler, QWidget* parent = nullptr)
        : QAbstractButton(parent), m_compact(compact), m_pressDelay(scheduler)
    {
        setObjectName(QStringLiteral("windowModeTile"));
        setText(std::move(title));
        // The button paints its title itself, so the accessible name is set explicitly to the same
        // text.
        setAccessibleName(text());
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        // 80 pixels for the picture and 20 for the title under it. paintEvent draws with fixed
        // coordinates that rely on this size, so the two have to change together.
        setFixedSize(135, 80 + 20);
        // A quick click should not flicker the tile: it dims only once held for 20 ms.
        connect(this, &QAbstractButton::pressed, this, [this] {
            // isDown() is asked again when the delay ends, because the button may no longer be
            // held by then. Held for 50 ms, the tile dims at 20 ms and brightens at 50 ms; clicked
            // for 10 ms, it never dims.
            m_pressDelay.arm(std::chrono::milliseconds(20), [this] {
                if (isDown())
                    setShowsPressed(true);
            });
        });
        // The pending delay is cancelled before the state is cleared, so a late timer can't dim a
        // tile that has already been let go. After a short click the second call finds nothing to
        // change and causes no repaint.
        connect(this, &QAbstractButton::released, this, [this] {
            m_pressDelay.cancel();
            setShowsPressed(false);
        });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Set before anything is drawn, so the dimming covers picture, title and focus ring alike.
        painter.setOpacity(m_showsPressed ? 0.7 : 1.0);
        // Inset by half a pixel on each side: the 1 pixel border is centred on its path, so it
        // then fills whole pixels instead of smearing over two. 134 by 79 is the 135 by 80 picture
        // area less that inset.
        const QRectF picture(0.5, 0.5, 134, 79);
        // The checked tile takes the highlight colour for both border and picture. An unchecked
        // one uses a fixed mid grey for the picture, but a fainter overlay colour for its border.
        const QColor accent = isChecked() ? palette().color(QPalette::Highlight) : QColor(140, 140, 140);
        painter.setPen(QPen(isChecked() ? accent : settingsOverlayColor(this, 0.15, 0.15), isChecked() ? 2 : 1));
        painter.setBrush(settingsOverlayColor(this, 0.06, 0.04));
        painter.drawRoundedRect(picture, 8, 8);
        // The launcher: a search bar, and in the expanded mode its list under it.
        painter.setPen(Qt::NoPen);
        QColor bar = accent;
        bar.setAlphaF(0.55f);
        painter.setBrush(bar);
        // The bar sits lower in the compact picture, at 30 instead of 14, since it needs room only
        // for the row of dots under it and not for a list.
        const QRectF search(18, m_compact ? 30 : 14, 99, 14);
        painter.drawRoundedRect(search, 4, 4);
        // Expanded draws three list rows with their tops at 34, 46 and 58, the last ending at 66,
        // inside the 79 pixel picture. Compact draws four dots, starting at x 30, 50, 70 and 90,
        // for the shortcuts under the bar.
        if (!m_compact) {
            QColor row = accent;
            row.setAlphaF(0.25f);
            painter.setBrush(row);
            for (int i = 0; i < 3; ++i)
                painter.drawRoundedRect(QRectF(18, 34 + i * 12, 99, 8), 3, 3);
        } else {
            for (int i = 0; i < 4; ++i)
                painter.drawEllipse(QRectF(30 + i * 20, 50, 10, 10));
        }
        QFont font = this->font();
        // A font whose size was set in pixels reports a point size of -1, and scaling that would
        // give an invalid size, so 9 points stands in. Otherwise a 10 point font becomes 8.5.
        font.setPointSizeF(font.pointSizeF() > 0 ? font.pointSizeF() * 0.85 : 9);
        font.setWeight(isChecked() ? QFont::DemiBold : QFont::Normal);
        painter.setFont(font);
        QColor textColor = palette().color(QPalette::WindowText);
        if (!isChecked())
            textColor.setAlphaF(0.6f);
        painter.setPen(textColor);
        painter.drawText(QRectF(0, 82, 135, 18), Qt::AlignCenter, text());
        // The style draws nothing for this widget, so keyboard focus has to be painted by hand.
        // The ring lies 2 pixels inside the picture's border, which keeps the two apart when the
        // tile is both checked and focused.
        if (hasFocus()) {
            painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(picture.adjusted(2, 2, -2, -2), 6, 6);
        }
    }

private:
    // The one place that changes the pressed look, keeping the flag, the property and the repaint
    // in step. It returns early when nothing changes, so calling it on each release costs nothing.
    void setShowsPressed(bool shows)
    {
        if (shows == m_showsPressed)
            return;
        m_showsPressed = shows;
        setProperty("showsPressed", shows); // what tests read
        update();
    }

    bool m_compact;
    bool m_showsPressed = false;
    // Held as a member so that the released handler can cancel the delay which the pressed handler
    // armed.
    ScheduledTask m_pressDelay;
};

// The row that holds a setting's tiles side by side.
QHBoxLayout* tileRow(QWidget* box, int spacing)
{
    // Passing the box to the constructor installs the layout on it, so the box owns the layout and
    // callers only add widgets.
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// The two tiles are separate checkable buttons with no button group, so sync is what keeps exactly
// one of them checked. It reads the stored mode rather than the click, which lets clicks and
// changes made elsewhere take the same path.
QWidget* windowModeTiles(SettingsForm& form, AppSettings& settings, Scheduler& scheduler)
{
    auto* box = new QWidget;
    QHBoxLayout* layout = tileRow(box, 8);
    auto* compact = new WindowModeTile(tr("Compact"), true, scheduler, box);
    auto* expanded = new WindowModeTile(tr("Expanded"), false, scheduler, box);
    layout->addWidget(compact);
    layout->addWidget(expanded);
    auto sync = [compact, expanded, &settings] {
        compact->setChecked(settings.compactMode.value());
        expanded->setChecked(!settings.compactMode.value());
    };
    sync();
    // A checkable button flips itself before clicked is emitted, so clicking the tile that is
    // already chosen would uncheck it. The explicit sync puts the check back even when the stored
    // value stays the same and there is no change to observe.
    QObject::connect(compact, &QAbstractButton::clicked, compact, [&settings, sync] {
        settings.compactMode.set(true);
        sync();
    });
    QObject::connect(expanded, &QAbstractButton::clicked, expanded, [&settings, sync] {
        settings.compactMode.set(false);
        sync();
    });
    // Covers changes that don't come from these tiles. After a click it may repeat the sync, which
    // does no harm, because setChecked with an unchanged state does nothing.
    form.keep(settings.compactMode.observe([sync](const bool&) { sync(); }));
    return box;
}

// A tile of the interface-size row: "Aa" at the size it stands for, on a lightly filled rounded
// square while it is the current size, on nothing otherwise.
class InterfaceSizeTile : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    // Replaces the tool button's own painting completely, so the checked fill, the text shade and
    // the focus ring are drawn here and no native hover or pressed look appears.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF square = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(settingsOverlayColor(this, 0.1, 0.08));
            painter.drawRoundedRect(square, 8, 8);
        }
        // The same 60 percent text shade as in the unchecked window-mode tiles, so both rows show
        // what is not selected in the same way.
        QColor textColor = palette().color(QPalette::WindowText);
        if (!isChecked())
            textColor.setAlphaF(0.6f);
        painter.setPen(textColor);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
        if (hasFocus()) {
            painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(square.adjusted(1, 1, -1, -1), 7, 7);
        }
    }
};

// Builds one tile per size from a small table and returns the box that owns them. As with the
// window-mode tiles, the buttons are not grouped, and the sync step keeps only the tile of the
// stored size checked.
QWidget* interfaceSizeTiles(SettingsForm& form, AppSettings& settings)
{
    auto* box = new QWidget;
    QHBoxLayout* layout = tileRow(box, 4);
    // Each entry gives the size, its untranslated name and the pixel size of its "Aa" sample. The
    // largest sample, 17 pixels, has to fit the fixed 28 by 28 tile.
    const std::pair<InterfaceSize, std::pair<const char*, int>> sizes[]{
        {InterfaceSize::standard, {"Default", 11}}, {InterfaceSize::large, {"Large", 14}}, {InterfaceSize::larger, {"Larger", 17}}};
    std::vector<std::pair<QToolButton*, InterfaceSize>> tiles;
    for (const auto& [size, info] : sizes) {
        auto* tile = new InterfaceSizeTile(box);
        tile->setObjectName(QStringLiteral("interfaceSizeTile"));
        tile->setText(QStringLiteral("Aa"));
        // The tile's text is the same "Aa" at each size, so the tooltip and the accessible name
        // are what tell the sizes apart in words.
        tile->setToolTip(tr(info.first));
        tile->setAccessibleName(tr(info.first));
        tile->setCheckable(true);
        tile->setAutoRaise(true);
        tile->setFixedSize(28, 28);
        QFont font = tile->font();
        font.setPixelSize(info.second);
        font.setWeight(QFont::Medium);
        tile->setFont(font);
        layout->addWidget(tile);
        tiles.emplace_back(tile, size);
        // The click has already flipped the tile, so choosing the current size again would leave
        // it unchecked. Setting it checked restores that, while the other tiles are cleared by
        // sync when the setting changes.
        QObject::connect(tile, &QToolButton::clicked, tile, [&settings, size, tile] {
            settings.interfaceSize.set(size);
            tile->setChecked(true);
        });
    }
    // Keeps its own copy of the tile list, since the local vector is gone once this function
    // returns while the observer lives on with the form.
    auto sync = [tiles, &settings] {
        for (const auto& [tile, size] : tiles)
            tile->setChecked(settings.interfaceSize.value() == size);
    };
    sync();
    form.keep(settings.interfaceSize.observe([sync](const InterfaceSize&) { sync(); }));
    return box;
}

// Takes the colour from the widget's palette at the moment of drawing. The icon is then a fixed
// picture that can't follow a change between light and dark, so whoever shows it has to build it
// again on a palette change.
QIcon commandIcon(CommandID command, const QWidget* widget)
{
    // Drawn at twice the size, so a screen of twice the density shows the symbol sharp.
    QPixmap pixmap(40, 40);
    // With a ratio of 2, the 40 pixel pixmap is painted in a 20 by 20 coordinate space. The 16
    // pixel symbol drawn at 2,2 therefore sits centred with a margin of 2 on each side.
    pixmap.setDevicePixelRatio(2);
    // A new pixmap has undefined contents, so it must be cleared before a symbol that doesn't
    // cover it is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor color = widget->palette().color(QPalette::WindowText);
    color.setAlphaF(0.6f);
    kit::drawSymbol(painter, commandSymbolName(command), QRectF(2, 2, 16, 16), color);
    return QIcon(pixmap);
}

// Shared by the row menus, where a choice replaces a command, and the add menu, where it appends
// one. The caller's pick decides which. Each action keeps its own copy of pick and of its command,
// so neither has to outlive this call.
void fillMenu(QMenu* menu, const CompactShortcuts::MenuChoices& choices, const std::function<void(CommandID)>& pick)
{
    const auto addItems = [&](const std::vector<CommandID>& commands) {
        for (CommandID command : commands) {
            QAction* action = menu->addAction(commandIcon(command, menu), kit::literalMenuText(commandTitle(command)));
            QObject::connect(action, &QAction::triggered, menu, [pick, command] { pick(command); });
        }
    };
    addItems(choices.on);
    // The commands whose feature is off come last under their own heading. They can still be
    // chosen, and the heading is left out when there are none.
    if (!choices.off.empty()) {
        menu->addSection(tr("Off"));
        addItems(choices.off);
    }
}

// The compact bar's commands: one row per command with its menu, "Off" when its feature is
// off, and move and remove buttons; the add menu under them.
void buildCompactShortcuts(SettingsForm& form, SettingsFormSection* section, AppSettings& settings, AppIndex& index)
{
    auto* rows = new QWidget;
    auto* layout = new QVBoxLayout(rows);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(6);
    // The whole list is a single form row whose contents are swapped on a rebuild, so the form
    // itself never has to add or remove rows.
    section->addRow(rows);
    auto rebuild = std::make_shared<std::function<void()>>();
    *rebuild = [&settings, &index, rows, layout, rebuild] {
        // Empties the layout from the front until takeAt returns null. takeAt only hands over the
        // layout item, so the widget and the item are deleted separately. This includes the
        // buttons the user clicks, which is why a rebuild must not run while one of their signals
        // is still being delivered.
        while (QLayoutItem* item = layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        // A snapshot that decides which rows, menus and enabled buttons this pass builds. The
        // handlers below don't edit it: they read the setting again when clicked, so a change made
        // in between isn't overwritten by an older list.
        const std::vector<CommandID> list = settings.compactBarCommands.value();
        // Off exactly when the launcher hides the command, so the bar and this list agree.
        const std::set<CommandID> off = index.hiddenCommands();
        // Each edit of the list goes through here. An edit that leaves the list as it was writes
        // nothing. Otherwise the write reaches the observer further down, and that rebuilds the
        // rows; no handler touches the widgets itself.
        const auto store = [&settings](std::vector<CommandID> edited) {
            if (edited != settings.compactBarCommands.value())
                settings.compactBarCommands.set(std::move(edited));
        };
        for (std::size_t i = 0; i < list.size(); ++i) {
            const CommandID command = list[i];
            auto* row = new QWidget(rows);
            row->setObjectName(QStringLiteral("compactShortcutRow"));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(10);
            auto* menuButton = new QToolButton(row);
            menuButton->setText(kit::literalMenuText(commandTitle(command)));
            menuButton->setIcon(commandIcon(command, row));
            menuButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            menuButton->setPopupMode(QToolButton::InstantPopup);
            menuButton->setAutoRaise(true);
            auto* menu = new QMenu(menuButton);
            // The choices are worked out from the list as it is now, so they are only right until
            // the next change; the rebuild that follows a change makes new menus. The row is
            // identified by its command, not its position, so the replacement still finds it if
            // the order has moved on.
            fillMenu(menu, CompactShortcuts::replacementChoices(list, command, off),
                     [store, &settings, command](CommandID by) {
                         store(CompactShortcuts::replace(settings.compactBarCommands.value(), command, by));
                     });
            menuButton->setMenu(menu);
            line->addWidget(menuButton);
            if (off.contains(command)) {
                // The secondary shade of the text, taken again when the appearance switches.
                auto* offLabel = new QLabel(tr("Off"), row);
                offLabel->setObjectName(QStringLiteral("compactShortcutOff"));
                QPalette shade = offLabel->palette();
                QColor ink = row->palette().color(QPalette::WindowText);
                ink.setAlphaF(0.6f);
                shade.setColor(QPalette::WindowText, ink);
                offLabel->setPalette(shade);
                line->addWidget(offLabel);
            }
            line->addStretch(1);
            // Captures by reference, which is sound because the helper is called only within this
            // pass of the loop. The act it receives is moved into the connection and runs later,
            // so an act may hold only values and the long-lived settings.
            const auto button = [&](const char* title, const char* symbol, const QColor& color, bool enabled,
                                    std::function<void()> act) {
                auto* b = new QToolButton(row);
                b->setObjectName(QStringLiteral("compactShortcutButton"));
                b->setToolButtonStyle(Qt::ToolButtonIconOnly);
                b->setIcon(kit::symbolIcon(QString::fromLatin1(symbol), color, 16));
                b->setIconSize(QSize(16, 16));
                b->setToolTip(tr(title));
                // The button shows a symbol without text, so a screen reader needs the title as
                // its name.
                b->setAccessibleName(tr(title));
                b->setAutoRaise(true);
                b->setFixedSize(24, 24);
                b->setEnabled(enabled);
                QObject::connect(b, &QToolButton::clicked, b, std::move(act));
                line->addWidget(b);
                return b;
            };
            QColor secondary = row->palette().color(QPalette::WindowText);
            secondary.setAlphaF(0.6f);
            // The first row can't move up and the last can't move down. With three commands, row 0
            // has Move Up disabled, and row 2 has Move Down disabled because 2 + 1 is not below 3.
            button("Move Up", "chevron.up", secondary, i > 0, [store, &settings, command] {
                store(CompactShortcuts::move(settings.compactBarCommands.value(), command, -1));
            });
            button("Move Down", "chevron.down", secondary, i + 1 < list.size(), [store, &settings, command] {
                store(CompactShortcuts::move(settings.compactBarCommands.value(), command, +1));
            });
            button("Remove", "minus.circle.fill", QColor(0xe5, 0x48, 0x4d), true, [store, &settings, command] {
                store(CompactShortcuts::remove(settings.compactBarCommands.value(), command));
            });
            layout->addWidget(row);
        }
        // Built anew on each pass, since the clearing loop deletes it with the rows. Coming after
        // them, it stays at the bottom of the list.
        auto* add = new QToolButton(rows);
        add->setObjectName(QStringLiteral("compactShortcutAdd"));
        add->setText(tr("Add Shortcut"));
        add->setIcon(kit::symbolIcon(QStringLiteral("plus"), rows->palette().color(QPalette::WindowText), 16));
        add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        add->setPopupMode(QToolButton::InstantPopup);
        // The add button's menu opens without an arrow beside its title; the row menus keep theirs.
        add->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
        add->setAutoRaise(true);
        // The limit is the one CompactShortcuts defines, and the tooltip quotes the same constant,
        // so the text can't drift from the rule.
        add->setEnabled(list.size() < CompactShortcuts::kMaximum);
        // Greyed at the limit, the button says why rather than seeming broken.
        if (!add->isEnabled()) {
            add->setToolTip(tr("The bar holds %1 shortcuts. Remove one to add another.").arg(CompactShortcuts::kMaximum));
            add->setAccessibleDescription(add->toolTip());
        }
        auto* addMenu = new QMenu(add);
        fillMenu(addMenu, CompactShortcuts::addChoices(list, off), [store, &settings](CommandID command) {
            store(CompactShortcuts::add(settings.compactBarCommands.value(), command));
        });
        add->setMenu(addMenu);
        layout->addWidget(add, 0, Qt::AlignLeft);
    };
    (*rebuild)();
    // Rebuilt after the change has been delivered, never from inside a menu's own signal.
    auto later = [rows, rebuild] { QMetaObject::invokeMethod(rows, [rebuild] { (*rebuild)(); }, Qt::QueuedConnection); };
    // Both observers go through the same queued step, because either the order of commands or the
    // set of hidden ones can change what a row shows. The call is queued on rows as its receiver,
    // so Qt drops it if the list has been destroyed in the meantime.
    form.keep(settings.compactBarCommands.observe([later](const std::vector<CommandID>&) { later(); }));
    form.keep(index.observeHiddenCommands([later](const std::set<CommandID>&) { later(); }));
    // The symbols are drawn in the text's shades: a switch of appearance draws them again.
    onPaletteChange(rows, later);
}

void buildAllowedDeepLinks(SettingsForm& form, SettingsEnvironment& environment)
{
    // The section is added before its contents, so its place on the page is set by when this
    // function is called.
    SettingsFormSection* section = form.addSection(generalAnchor("Deeplinks"));
    auto* rows = new QWidget;
    auto* layout = new QVBoxLayout(rows);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(4);
    section->addRow(rows);
    section->setFooter(tr("Commands you chose Always Allow for when a link asked to run them."));
    // Copied by value into the observers below, so it holds only pointers to the widgets and a
    // reference to the environment. It must not run directly from a remove button's click, because
    // it deletes that button.
    auto rebuild = [rows, layout, &environment] {
        while (QLayoutItem* item = layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        // The environment may supply no lister at all. That is treated as an empty list, so the
        // pane shows the "None" text instead of calling an empty function.
        const auto links = environment.allowedLinks ? environment.allowedLinks() : std::vector<std::pair<QString, QString>>{};
        if (links.empty()) {
            auto* none = new QLabel(tr("None. A link from another app or a web page asks before it runs a command."), rows);
            none->setObjectName(QStringLiteral("allowedLinksNone"));
            none->setWordWrap(true);
            none->setStyleSheet(QStringLiteral("color: rgba(128,128,128,0.95);"));
            layout->addWidget(none);
            return;
        }
        // Each entry is a key and a name: the name is what the user reads, and the key is what
        // removal needs.
        for (const auto& [key, name] : links) {
            auto* row = new QWidget(rows);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->addWidget(new QLabel(name, row), 1);
            auto* remove = new QToolButton(row);
            remove->setObjectName(QStringLiteral("allowedLinkRemove"));
            remove->setAutoRaise(true);
            // Names the effect and the command, so several otherwise identical crosses can be told
            // apart by a screen reader. The tooltip reuses the same text.
            remove->setAccessibleName(tr("Ask before a link runs %1").arg(name));
            remove->setToolTip(remove->accessibleName());
            // The cross in a circle in the text's third level.
            QColor tertiary = row->palette().color(QPalette::WindowText);
            tertiary.setAlphaF(0.4f);
            remove->setIcon(kit::symbolIcon(QStringLiteral("xmark.circle.fill"), tertiary, 14));
            remove->setIconSize(QSize(14, 14));
            // Only asks for the removal and leaves the row in place. The row goes when
            // allowedDeepLinks changes and the observer rebuilds the list, so what is shown
            // follows what is stored. The key is copied, since the list it came from ends with the
            // rebuild.
            QObject::connect(remove, &QToolButton::clicked, remove, [&environment, key = key] {
                if (environment.removeAllowedLink)
                    environment.removeAllowedLink(key);
            });
            line->addWidget(remove);
            layout->addWidget(row);
        }
    };
    rebuild();
    // The setting's value serves only as a signal here; the rebuild fetches keys and names through
    // the environment again. The first rebuild above could run directly, as no button existed yet
    // that it might delete.
    form.keep(environment.settings.allowedDeepLinks.observe(
        [rows, rebuild](const QStringList&) { QMetaObject::invokeMethod(rows, rebuild, Qt::QueuedConnection); }));
    // The crosses are drawn in the text's shade: a switch of appearance draws them again.
    onPaletteChange(rows, [rows, rebuild] { QMetaObject::invokeMethod(rows, rebuild, Qt::QueuedConnection); });
}

// Where the session lets no program register a shortcut (Wayland without the shortcuts
// portal): the launcher row says where the desktop binds one, and the command to bind is shown
// with a way to copy it.
void buildDesktopShortcutGuidance(SettingsForm& form, SettingsFormSection* section, SettingsRow* launcherRow,
                                  Observable<std::optional<DesktopShortcutGuidance>>& guidance)
{
    auto* box = new QWidget;
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    auto* command = new QLineEdit(box);
    command->setObjectName(QStringLiteral("desktopShortcutCommand"));
    // Read-only rather than disabled, so the command can still be selected and copied by hand.
    command->setReadOnly(true);
    command->setMinimumWidth(260);
    auto* copy = new QPushButton(tr("Copy"), box);
    copy->setObjectName(QStringLiteral("desktopShortcutCopy"));
    line->addWidget(command, 1);
    line->addWidget(copy);
    SettingsRow::Options options;
    options.title = tr("Command to bind");
    options.trailing = box;
    auto* row = new SettingsRow(form, std::move(options));
    section->addRow(row);
    // Copies whatever the field holds at the time of the click, so it follows later changes of the
    // guidance. The button then reads "Copied" until show runs again.
    QObject::connect(copy, &QPushButton::clicked, copy, [command, copy] {
        QGuiApplication::clipboard()->setText(command->text());
        copy->setText(tr("Copied"));
    });
    // The one function for both the first display and later changes. With guidance it shows the
    // command row and puts the reason on the launcher row; without it, it hides the row, empties
    // the field and clears that message. The Copy title is reset because a new command hasn't been
    // copied yet.
    const auto show = [row, command, copy, launcherRow](const std::optional<DesktopShortcutGuidance>& shown) {
        row->setVisible(shown.has_value());
        command->setText(shown ? shown->command : QString());
        copy->setText(tr("Copy"));
        launcherRow->setMessage(shown ? std::optional<QString>(shown->reason()) : std::nullopt);
    };
    show(guidance.value());
    form.keep(guidance.observe(show));
}

} // namespace

// Returns a new form for the caller to place. Sections appear in the order they are added here,
// and each block needs its section to exist before it adds rows. The form and the reference f are
// the same object under two names.
SettingsForm* makeGeneralSettingsPane(SettingsPaneContext& context)
{
    SettingsEnvironment& environment = context.environment;
    AppSettings& settings = environment.settings;
    auto* form = new SettingsForm(context.navigation, T::general, environment.scheduler);
    SettingsForm& f = *form;

    // Global Shortcuts
    const SettingsAnchor shortcuts = generalAnchor("Global Shortcuts");
    auto* recorder = new ShortcutRecorder(environment.hotKeys, HotKeyAction::togglePalette());
    SettingsFormSection* shortcutSection = f.addSection(shortcuts);
    SettingsRow* launcherRow = addRow(f, shortcutSection, shortcuts, "Show Launcher", nullptr, recorder);
    // A null pointer means there is no guidance to follow, so the command row isn't built at all.
    // When it is present, the row may still be hidden, depending on the guidance's current value.
    if (environment.desktopShortcutGuidance)
        buildDesktopShortcutGuidance(f, shortcutSection, launcherRow, *environment.desktopShortcutGuidance);

    // General
    const SettingsAnchor general = generalAnchor("General");
    SettingsFormSection* generalSection = f.addSection(general);
    std::vector<std::pair<QString, AppLanguage>> languages;
    // Only languages the program carries a translation for; any other would show English.
    for (AppLanguage language : shippedLanguages())
        languages.emplace_back(languageName(language), language);
    addRow(f, generalSection, general, "Language", nullptr, boundPicker(f, settings.language, languages));

    // Launch at login: the switch shows the login item's real state, and a failed change
    // is shown under the row.
    auto* login = new SettingsSwitch;
    // Set before the handler is connected, so showing the present state isn't taken for a request
    // to change it.
    login->setChecked(environment.loginItem.isEnabled());
    SettingsRow* loginRow = nullptr;
    if (shortcutDesktopFromEnvironment() == ShortcutDesktop::sway) {
        // sway runs no autostart entries itself, so the switch alone would start nothing there.
        SettingsRow::Options options;
        options.title = tr("Launch at login");
        options.subtitle =
            tr("sway starts no autostart entries on its own: add “exec %1 hide” to ~/.config/sway/config too.").arg(environment.program);
        options.anchor = general;
        options.trailing = login;
        loginRow = new SettingsRow(f, std::move(options));
        generalSection->addRow(loginRow);
    } else {
        // Both branches end with loginRow set, because the toggle handler writes its messages
        // there. This one leaves out the extra subtitle.
        loginRow = addRow(f, generalSection, general, "Launch at login", nullptr, login);
    }
    QObject::connect(login, &QAbstractButton::toggled, login, [&environment, login, loginRow](bool wanted) {
        // The switch already agrees with the login item, so there is nothing to change, and an
        // error left from an earlier attempt no longer applies.
        if (wanted == environment.loginItem.isEnabled()) {
            loginRow->setMessage(std::nullopt);
            return;
        }
        // The state is read back after the attempt instead of assuming it worked. If switching on
        // fails, real is false: the row shows the error, the switch returns to off, and false is
        // what gets stored.
        const auto changed = environment.loginItem.setEnabled(wanted);
        const bool real = environment.loginItem.isEnabled();
        if (!changed)
            loginRow->setMessage(tr("Couldn’t change launch at login: %1").arg(changed.error()));
        else
            loginRow->setMessage(std::nullopt);
        // Moving the switch back would otherwise emit toggled again. That second run would find
        // the switch in agreement with the login item and clear the error message just set.
        const QSignalBlocker quiet(login);
        login->setChecked(real);
        environment.settings.launchAtLogin.set(real);
    });
    // The stored value is ignored and the login item asked again, since the item is the authority
    // on whether the program starts. Signals are blocked so that this update can't act as a user's
    // toggle.
    form->keep(settings.launchAtLogin.observe([login, &environment](const bool&) {
        const QSignalBlocker quiet(login);
        login->setChecked(environment.loginItem.isEnabled());
    }));

    {
        auto* tray = boundSwitch(f, settings.showInMenuBar);
        SettingsRow* trayRow = addRow(f, generalSection, general, "Show in system tray", "Shortcuts still work when the tray icon is hidden.",
                                      tray);
        explainMissingSystemTray(environment, trayRow, tray);
    }
    {
        auto* autoCheck = boundSwitch(f, settings.automaticallyCheckForUpdates);
        SettingsRow* updatesRow = addRow(f, generalSection, general, "Automatically check for updates",
                                         "You can still check for updates manually.", autoCheck, 2);
        // A build of one's own never checks, by itself or by Check Now: the row says so rather
        // than promise a manual check About cannot give.
        auto showUpdates = [&environment, autoCheck, updatesRow] {
            // Asked anew on each status change, so the row can move between the two states while
            // the pane is open. The switch, the label's opacity and the subtitle are set together,
            // so they never tell different stories.
            const bool updatesItself = settingsStatus(environment).updates.updatesItself;
            autoCheck->setEnabled(updatesItself);
            updatesRow->setLabelOpacity(updatesItself ? 1.0 : 0.45);
            if (updatesRow->subtitleLabel())
                updatesRow->subtitleLabel()->setText(updatesItself
                                                         ? tr("You can still check for updates manually.")
                                                         : tr("This is a local build: it doesn’t check for updates. Rebuild it to move it forward."));
        };
        showUpdates();
        form->keep(observeSettingsStatus(environment, showUpdates));
    }
    // Filled from the enum's own list of cases, so a new timeout turns up in the picker without a
    // change here.
    std::vector<std::pair<QString, PopToRootTimeout>> timeouts;
    for (PopToRootTimeout timeout : allCases<PopToRootTimeout>())
        timeouts.emplace_back(title(timeout), timeout);
    addRow(f, generalSection, general, "Pop to Root Search", "After the launcher closes.",
           boundPicker(f, settings.popToRootTimeout, timeouts));
    addRow(f, generalSection, general, "Escape Key Behavior", "When the search field is empty.",
           boundPicker(f, settings.escapeKeyBehavior,
                       std::vector<std::pair<QString, EscapeKeyBehavior>>{
                           {tr("Navigate back or close window"), EscapeKeyBehavior::navigateBackOrClose},
                           {tr("Close window and pop to root"), EscapeKeyBehavior::closeAndPopToRoot}}));
    // Without a way to list input sources the row isn't built at all. With one that returns an
    // empty list the row exists but is hidden, and it can appear later when load runs again.
    if (environment.inputSources) {
        auto* picker = new QComboBox;
        SettingsRow* sourceRow = addRow(f, generalSection, general, "Auto-switch input source", "While the launcher is open.", picker);
        auto load = [&settings, &environment, picker, sourceRow] {
            const auto sources = environment.inputSources(settings.autoSwitchInputSourceID.value());
            const QSignalBlocker quiet(picker);
            // Refilling starts from nothing, with "None" always at index 0 and carrying no data.
            // Each source carries its ID as item data, as the ID is what gets stored and the name
            // is only shown.
            picker->clear();
            picker->addItem(tr("None"));
            for (const auto& [id, name] : sources)
                picker->addItem(name, id);
            // With nothing stored, index 0 is chosen. If a stored ID isn't in the list, findData
            // gives -1 and qMax turns it into 0, so the picker shows "None" while the stored ID is
            // kept for when the source returns.
            const int at = settings.autoSwitchInputSourceID.value() ? picker->findData(*settings.autoSwitchInputSourceID.value()) : 0;
            picker->setCurrentIndex(qMax(0, at));
            sourceRow->setVisible(!sources.empty());
        };
        load();
        // activated fires only for a choice by the user, not when load sets the index, so
        // refilling the list can't overwrite the setting. Index 0 stores no ID; a higher index
        // stores that item's ID.
        QObject::connect(picker, &QComboBox::activated, picker, [&settings, picker](int index) {
            settings.autoSwitchInputSourceID.set(index <= 0 ? std::nullopt : std::optional<QString>(picker->itemData(index).toString()));
        });
        if (environment.observeInputSources)
            form->keep(environment.observeInputSources(load));
    }
    auto* again = new QPushButton(tr("Show Again"));
    QObject::connect(again, &QPushButton::clicked, again, [&environment] { settingsPerform(environment, SettingsActionKind::showOnboarding); });
    addRow(f, generalSection, general, "Welcome guide", "The steps Kestrova showed on first launch.", again);

    // The stores behind this window are the program's own; where a user edits settings by hand.
    {
        // The path is shortened for reading only. With a home of /home/u, "/home/u/x" becomes
        // "~/x": mid() starts right after the home part, so the slash stays. The slash in the test
        // keeps a folder such as /home/u2 from matching.
        QString shownFile = settingsFileURL(environment.paths, QStringLiteral("com.lornquist.kestrova"));
        if (shownFile.startsWith(environment.paths.home() + u'/'))
            shownFile = u'~' + shownFile.mid(environment.paths.home().size());
        auto* state = new QLabel;
        state->setObjectName(QStringLiteral("generalSettingsFileState"));
        SettingsRow* fileRow = addRow(f, generalSection, general, "Edit settings in a file",
                                      "Edits saved to the settings file apply within a second.", state, 3);
        // The row only reports the state. When syncing is off, the subtitle says where to turn it
        // on; in both states %1 is the same shortened path.
        auto showState = [&settings, state, fileRow, shownFile] {
            const bool on = settings.settingsFileEnabled.value();
            state->setText(on ? tr("On") : tr("Off"));
            if (fileRow->subtitleLabel())
                fileRow->subtitleLabel()->setText(
                    (on ? tr("Edits saved to %1 apply within a second.")
                        : tr("Turn on “Sync settings file” under Backup to edit %1 by hand; saved edits apply within a second."))
                        .arg(shownFile));
        };
        showState();
        form->keep(settings.settingsFileEnabled.observe([showState](const bool&) { showState(); }));
    }

    // Appearance
    const SettingsAnchor appearance = generalAnchor("Appearance");
    SettingsFormSection* appearanceSection = f.addSection(appearance);
    addRow(f, appearanceSection, appearance, "Appearance", nullptr,
           boundPicker(f, settings.appearance,
                       std::vector<std::pair<QString, AppAppearance>>{{tr("System"), AppAppearance::system},
                                                                      {tr("Light"), AppAppearance::light},
                                                                      {tr("Dark"), AppAppearance::dark}}));
    addRow(f, appearanceSection, appearance, "Icon style", nullptr,
           boundPicker(f, settings.iconStyle,
                       std::vector<std::pair<QString, IconStyle>>{{tr("System"), IconStyle::system},
                                                                  {tr("Colorful"), IconStyle::colorful}}));
    addRow(f, appearanceSection, appearance, "Show animations", nullptr, boundSwitch(f, settings.animationsEnabled));
    addRow(f, appearanceSection, appearance, "Interface size", "Resizes the launcher and its panels, but not Settings.",
           interfaceSizeTiles(f, settings));
    // Kept in a variable because the Compact Shortcuts section uses this row as its search target
    // while it is hidden. It is aligned to the top because the tiles are much taller than the
    // title.
    SettingsRow* modeRow = addRow(f, appearanceSection, appearance, "Window mode", "Choose how the launcher opens.",
                                  windowModeTiles(f, settings, environment.scheduler), 2, Qt::AlignTop);
    addRow(f, appearanceSection, appearance, "Follow the cursor across displays", nullptr,
           boundSwitch(f, settings.openOnCursorScreen));
    addRow(f, appearanceSection, appearance, "Drag to move the launcher", "Move the launcher by dragging the search bar.",
           boundSwitch(f, settings.paletteDraggable));

    // Compact Shortcuts, only in the compact mode, coming and going with it; without it, its
    // target is the mode's row, so a search for the section still lands next to the switch.
    const SettingsAnchor compact = generalAnchor("Compact Shortcuts");
    SettingsFormSection* compactSection = f.addSection(compact);
    compactSection->setObjectName(QStringLiteral("compactShortcutsSection"));
    // Built whichever mode is active and only shown or hidden afterwards, so switching to the
    // compact mode needs no construction.
    buildCompactShortcuts(f, compactSection, settings, environment.appIndex);
    auto placeCompact = [&f, &settings, compactSection, modeRow, compact] {
        const bool on = settings.compactMode.value();
        compactSection->setVisible(on);
        // Registered again on each change of mode, so the section's target is always something
        // visible: its own header when compact, the mode row when not.
        f.registerTarget(SettingsTarget::section(compact), on ? compactSection->header() : modeRow);
    };
    placeCompact();
    f.keep(settings.compactMode.observe([placeCompact](const bool&) { placeCompact(); }));

    // Hyper Key: the key, what a lone press of Caps Lock does, and whether Shift belongs to the
    // chord. X11 has no secure input, so there is no compatibility switch.
    const SettingsAnchor hyper = generalAnchor("Hyper Key");
    SettingsFormSection* hyperSection = f.addSection(hyper);
    auto* hyperPicker = new QComboBox;
    hyperPicker->setObjectName(QStringLiteral("hyperKey"));
    hyperPicker->setFocusPolicy(Qt::StrongFocus);
    // Items are added in the order of the enum's cases, and nothing else is stored with them. The
    // refresh and the handler below both rely on an item's index being its position in that list.
    for (const auto& [key, raw] : RawEnum<HyperKeyPhysicalKey>::cases)
        hyperPicker->addItem(hyperKeyTitle(key));
    // The blank subtitle is there so the row has a subtitle label. refreshHyper writes to that
    // label without checking for null.
    SettingsRow* hyperRow = addRow(f, hyperSection, hyper, "Hyper Key", " ", hyperPicker, 2);
    addHyperKeyStatus(f, *hyperSection, environment);
    auto* quickPress = new QComboBox;
    quickPress->setObjectName(QStringLiteral("hyperKeyQuickPress"));
    quickPress->setFocusPolicy(Qt::StrongFocus);
    const std::vector<std::pair<QString, HyperKeyQuickPress>> quickPresses{
        {tr("Does Nothing"), HyperKeyQuickPress::none},
        {tr("Trigger Caps Lock (⇪)"), HyperKeyQuickPress::originalKey},
        {tr("Trigger Escape"), HyperKeyQuickPress::escape}};
    for (const auto& [title, value] : quickPresses)
        quickPress->addItem(title);
    SettingsRow* quickPressRow = addRow(f, hyperSection, hyper, "Quick Press", " ", quickPress);
    SettingsSwitch* includesShift = boundSwitch(f, settings.hyperKeyIncludesShift);
    includesShift->setObjectName(QStringLiteral("hyperKeyIncludesShift"));
    SettingsRow* shiftRow = addRow(f, hyperSection, hyper, "Include Shift (⇧)", nullptr, includesShift);
    // Redraws the section from the three stored settings at once, since they depend on each other:
    // the chord text needs the Shift switch, and the Quick Press row needs the key. It holds the
    // list of quick presses by value, as it outlives this function.
    auto refreshHyper = [&settings, hyperPicker, hyperRow, quickPress, quickPressRow, shiftRow, quickPresses] {
        const HyperKeyPhysicalKey key = settings.hyperKey.value();
        {
            const QSignalBlocker quiet(hyperPicker);
            for (std::size_t i = 0; i < RawEnum<HyperKeyPhysicalKey>::cases.size(); ++i)
                if (RawEnum<HyperKeyPhysicalKey>::cases[i].first == key)
                    hyperPicker->setCurrentIndex(int(i));
        }
        // Worked out first because both forms of the subtitle use it. With a key chosen and Shift
        // off, the text reads as that key sending Ctrl+Alt+Super; with no key, it only explains
        // what a Hyper Key would do.
        const QString chord = settings.hyperKeyIncludesShift.value() ? tr("Ctrl+Alt+Shift+Super") : tr("Ctrl+Alt+Super");
        hyperRow->subtitleLabel()->setText(key == HyperKeyPhysicalKey::none
                                  ? tr("Use one key to hold %1 together.").arg(chord)
                                  : tr("%1 sends %2, shown as ✦ in shortcuts.").arg(hyperKeyTitle(key), chord));
        // A lone press can be given a meaning only for Caps Lock, so the row is hidden for each
        // other key. Its text is still updated, which does no harm while it can't be seen.
        quickPressRow->setVisible(key == HyperKeyPhysicalKey::capsLock);
        quickPressRow->subtitleLabel()->setText(tr("When you press and release %1 on its own.").arg(hyperKeyTitle(key)));
        {
            const QSignalBlocker quiet(quickPress);
            for (std::size_t i = 0; i < quickPresses.size(); ++i)
                if (quickPresses[i].second == settings.hyperKeyQuickPress.value())
                    quickPress->setCurrentIndex(int(i));
        }
        // With no key chosen there is no chord for Shift to belong to, so the row stays in view
        // but isn't usable.
        setSettingsSectionUsable(shiftRow, key != HyperKeyPhysicalKey::none);
    };
    // Writes the settings and leaves the drawing to the observers, which call refreshHyper. The
    // range is checked before the index is used, as it goes straight into the list of cases.
    QObject::connect(hyperPicker, &QComboBox::activated, hyperPicker, [&settings](int index) {
        if (index < 0 || std::size_t(index) >= RawEnum<HyperKeyPhysicalKey>::cases.size())
            return;
        const HyperKeyPhysicalKey key = RawEnum<HyperKeyPhysicalKey>::cases[std::size_t(index)].first;
        // Choosing the stored key changes nothing; another key starts with no quick press.
        if (key == settings.hyperKey.value())
            return;
        settings.hyperKey.set(key);
        // Stored explicitly so that a quick press chosen for Caps Lock doesn't come back unasked
        // if the user goes to another key and later returns.
        settings.hyperKeyQuickPress.set(HyperKeyQuickPress::none);
    });
    QObject::connect(quickPress, &QComboBox::activated, quickPress, [&settings, quickPresses](int index) {
        if (index >= 0 && std::size_t(index) < quickPresses.size())
            settings.hyperKeyQuickPress.set(quickPresses[std::size_t(index)].second);
    });
    refreshHyper();
    f.keep(settings.hyperKey.observe([refreshHyper](const HyperKeyPhysicalKey&) { refreshHyper(); }));
    f.keep(settings.hyperKeyQuickPress.observe([refreshHyper](const HyperKeyQuickPress&) { refreshHyper(); }));
    f.keep(settings.hyperKeyIncludesShift.observe([refreshHyper](const bool&) { refreshHyper(); }));
    // This pane builds no row with that title. Registering the title for the Hyper Key row gives a
    // jump to it a place to land.
    f.registerTarget(SettingsTarget::row(hyper, tr("Secure Input Compatibility")), hyperRow);

    // Calculator
    const SettingsAnchor calculator = generalAnchor("Calculator");
    const QString sample = QStringLiteral("1,234,567.89");
    // A function rather than a fixed string, because it is used twice: for the picker's first
    // contents, and again when the system's format changes. Without a supplier of system samples
    // it falls back to the English sample.
    auto systemTitle = [&environment, sample] {
        const QString systemSample = environment.systemNumberSample ? environment.systemNumberSample() : sample;
        return tr("System") + QStringLiteral(" (") + systemSample + u')';
    };
    // The System entry has to stay first, because the observer below rewrites the title of item 0.
    // Only that title changes; the selection and the stored style are left alone.
    QComboBox* numberFormat = boundPicker(f, settings.calcNumberStyle,
                                          std::vector<std::pair<QString, CalcNumberStyle>>{
                                              {systemTitle(), CalcNumberStyle::system},
                                              {tr("English") + QStringLiteral(" (") + sample + u')', CalcNumberStyle::english}});
    addRow(f, f.addSection(calculator), calculator, "Number format", "With a decimal comma, use ; to separate arguments.",
           numberFormat);
    // The System option follows the region while the pane is open.
    if (environment.observeSystemNumberFormat)
        form->keep(environment.observeSystemNumberFormat([numberFormat, systemTitle] { numberFormat->setItemText(0, systemTitle()); }));

    // Search
    const SettingsAnchor search = generalAnchor("Search");
    SettingsFormSection* searchSection = f.addSection(search);
    addRow(f, searchSection, search, "Show suggestions", "Shows your most-used items when the search field is empty.",
           boundSwitch(f, settings.launcherShowsSuggestions));
    addRow(f, searchSection, search, "Search sensitivity", "A lower value allows less exact matches.",
           boundPicker(f, settings.rootSearchSensitivity,
                       std::vector<std::pair<QString, SearchSensitivity>>{{tr("Low"), SearchSensitivity::low},
                                                                          {tr("Medium"), SearchSensitivity::medium},
                                                                          {tr("High"), SearchSensitivity::high}}));
    auto* reset = new QPushButton(tr("Reset\u2026"));
    reset->setObjectName(QStringLiteral("resetRanking"));
    // The button is disabled only when the main program is linked and reports an empty ranking, as
    // there is then nothing to reset. Without a link the state is unknown, and the button stays
    // enabled.
    auto syncReset = [reset, &environment] {
        reset->setEnabled(!environment.mainApp || !environment.mainApp->status().launcherRankingIsEmpty);
    };
    syncReset();
    if (environment.mainApp)
        form->keep(environment.mainApp->observeStatus(syncReset));
    QObject::connect(reset, &QPushButton::clicked, reset, [reset, &environment] {
        // Parented to the window the button is in when clicked, so the dialog belongs to that
        // window.
        auto* box = new QMessageBox(QMessageBox::Warning, tr("Reset learned launcher ranking?"),
                                    tr("Kestrova will relearn your preferred results as you use the launcher."), QMessageBox::NoButton,
                                    reset->window());
        box->setObjectName(QStringLiteral("resetRankingConfirmation"));
        // The box is opened without waiting and no one keeps a pointer to it, so it has to delete
        // itself once closed.
        box->setAttribute(Qt::WA_DeleteOnClose);
        // The title bar may not show the title: it is the dialog's text as well.
        box->setText(tr("Reset learned launcher ranking?"));
        box->setInformativeText(tr("Kestrova will relearn your preferred results as you use the launcher."));
        QPushButton* confirm = box->addButton(tr("Reset Ranking"), QMessageBox::DestructiveRole);
        QPushButton* cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
        // Both Enter and Escape lead to Cancel, so the ranking, which can't be brought back, is
        // erased only by a deliberate choice of the other button.
        box->setDefaultButton(cancel);
        box->setEscapeButton(cancel);
        // Compares the clicked button itself, because the result number for buttons added with
        // their own text has no standard meaning. Closing the dialog in another way doesn't match
        // confirm, and nothing is reset.
        QObject::connect(box, &QMessageBox::finished, box, [box, confirm, &environment](int) {
            if (box->clickedButton() == confirm)
                settingsPerform(environment, SettingsActionKind::resetLauncherRanking);
        });
        // open() returns at once, so the pane's event handling goes on and the answer arrives
        // through the finished handler above. That handler must be connected before this call.
        box->open();
    });
    addRow(f, searchSection, search, "Learned ranking", "Learned privately from the results you pick.", reset);

    // Called last so that this section ends the page; the stretch after it goes below the final
    // section.
    buildAllowedDeepLinks(f, environment);
    f.addStretch();
    return form;
}

} // namespace kv
