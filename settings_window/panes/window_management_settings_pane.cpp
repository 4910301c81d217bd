/*
 * Assembles the Window Management pane: the feature switch, the options, the sections built
 * elsewhere for layouts, rooms and custom sizes, and one table of commands per group.
 * WindowManagementPane makes these once, in the order they appear, and then keeps them in step by
 * observing settings, hot keys, aliases and visibility; the form holds those subscriptions.
 * Controls write to the settings, and the observers carry the change back to the text, notes and
 * dimming. Sections that depend on the feature are gathered in one list while building, which
 * followFeatureSwitch then enables or dims together.
 */
#include "settings_window/panes/window_management_settings_pane.h"

#include "hotkeys/hot_key_manager.h"
#include "launcher/alias_store.h"
#include "launcher/apps/ui/launcher_items_section.h"
#include "launcher/visibility_store.h"
#include "palette/kit/symbols.h"
#include "settings/app_settings.h"
#include "settings_window/panes/custom_window_sizes_section.h"
#include "settings_window/panes/feature_commands_section.h"
#include "settings_window/panes/settings_panes.h"
#include "settings_window/panes/rooms_section.h"
#include "settings_window/panes/window_layouts_section.h"
#include "windows/window_command.h"
#include "windows/window_shortcut_preset.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QLineEdit>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace kv {

namespace {

using T = SettingsTab;

QString paneText(const char* english) { return QCoreApplication::translate("WindowManagementSettings", english); }

// Anchors are matched by title, so a row and the search target set for it have to pass the same
// one, as addOptionRow does with "Options".
SettingsAnchor windowAnchor(const char* title) { return SettingsAnchor::of(T::windowManagement, title); }

// A stepper: the spin box's arrows alone, stepping within its range; the value is shown beside
// it, so nothing can be typed off the steps.
class Stepper final : public QSpinBox {
public:
    // Hiding the line edit is not enough, as the spin box passes key presses on to it; read-only
    // makes it refuse typed digits. It is set on the line edit because a read-only spin box would
    // not step either. With tab focus only, a click on an arrow steps without taking the focus.
    Stepper()
    {
        lineEdit()->hide();
        lineEdit()->setReadOnly(true);
        setFocusPolicy(Qt::TabFocus);
    }
    // Asks the style where the up arrow starts in a spin box of normal size and keeps the part
    // from there to the right edge. If that box is 60 wide and the arrow starts at 40, right is 59
    // and the width is 59 - 40 + 3 = 22: the 20 of the arrow and 2 more.
    QSize sizeHint() const override
    {
        QStyleOptionSpinBox option;
        initStyleOption(&option);
        option.rect = QRect(QPoint(), QSpinBox::sizeHint());
        const QRect up = style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, this);
        // The arrows and the frame at their side, and as much frame on the other.
        return {option.rect.right() - up.left() + 3, option.rect.height()};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

// A label whose digits each take the width of the widest digit, so "10 pt" and "64 pt" are as
// wide and the text does not shift against the stepper as the value steps.
class EqualDigitsLabel final : public QLabel {
public:
    using QLabel::QLabel;
    // Counts one full cell per digit and measures the other characters together. With a cell of 8
    // and " pt" 17.5 wide, "10 pt" needs 16 + 17.5 = 33.5, rounded up to 34 so that the end is not
    // cut off.
    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font());
        QString others;
        double width = 0;
        for (const QChar c : text()) {
            if (isFigure(c))
                width += cell(metrics);
            else
                others += c;
        }
        return {int(std::ceil(width + metrics.horizontalAdvance(others))), QLabel::sizeHint().height()};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Replaces QLabel's drawing altogether, so the label's alignment, margins and rich text have
    // no effect here: the text starts at the left edge, centred in height. It has to advance by
    // the same cells as sizeHint, or the text would not fit the width asked for.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(foregroundRole()));
        const QFontMetricsF metrics(font());
        const double figure = cell(metrics);
        // Centres the line of text and then goes down to its baseline: at height 20, with a font
        // height of 16 and an ascent of 12, that is 2 + 12 = 14.
        const double baseline = (height() - metrics.height()) / 2 + metrics.ascent();
        double x = 0;
        QString run;
        // Draws the characters gathered since the last digit and moves on by their width. An empty
        // run draws nothing and leaves x where it is, as before the first digit of "8 pt".
        const auto flush = [&] {
            painter.drawText(QPointF(x, baseline), run);
            x += metrics.horizontalAdvance(run);
            run.clear();
        };
        for (const QChar c : text()) {
            if (!isFigure(c)) {
                run += c;
                continue;
            }
            flush();
            // Centres the digit in its cell: a "1" that is 5 wide in a cell of 8 is drawn 1.5
            // further right, and x still moves on by the whole 8.
            painter.drawText(QPointF(x + (figure - metrics.horizontalAdvance(c)) / 2, baseline), QString(c));
            x += figure;
        }
        // Text after the last digit is still waiting in the run; without this call the " pt" would
        // not be drawn.
        flush();
    }

private:
    // The digits 0 to 9 only, which are the ones QString::number writes; other scripts' digits are
    // laid out as ordinary text.
    static bool isFigure(QChar c) { return c >= u'0' && c <= u'9'; }
    static double cell(const QFontMetricsF& metrics)
    {
        double widest = 0;
        for (char16_t d = u'0'; d <= u'9'; ++d)
            widest = std::max(widest, metrics.horizontalAdvance(QChar(d)));
        return widest;
    }
};

// The pane's logic without a widget of its own. It is a child of the form, so it lives as long as
// the controls whose handlers point back to it.
class WindowManagementPane : public QObject {
public:
    WindowManagementPane(SettingsForm& form, SettingsEnvironment& environment, SettingsEditorPresenter* presenter)
        : QObject(&form), m_form(form), m_environment(environment), m_settings(environment.settings)
    {
        setObjectName(QStringLiteral("windowManagementPane"));
        buildSwitch();
        buildOptions();
        // Sections that can be left out answer null, which must not get into m_dimmed:
        // followFeatureSwitch uses its entries without a check.
        if (QWidget* layouts = addWindowLayoutsSection(form, environment, presenter))
            m_dimmed.push_back(layouts);
        if (QWidget* rooms = addRoomsSection(form, environment))
            m_dimmed.push_back(rooms);
        FeatureCommandsWidgets commands = addFeatureCommandsSection(form, environment, T::windowManagement,
                                                                    windowAnchor("Layout and Room Commands"));
        m_dimmed.push_back(commands.section);
        if (QWidget* sizes = addCustomWindowSizesSection(form, environment, presenter))
            m_dimmed.push_back(sizes);
        buildCommandGroups();
        // Comes after all sections are built, so that the first pass reaches every one of them.
        // The section with the feature switch is not in the list, so it stays usable and the
        // feature can be turned on again.
        followFeatureSwitch();
        m_form.keep(m_settings.windowManagementEnabled.observe([this](const bool&) { followFeatureSwitch(); }));
    }

private:
    void buildSwitch()
    {
        FeatureSwitchBinding binding;
        // A reference to the settings object itself, so the lambdas capturing it stay valid after
        // this method returns and do not need the pane.
        AppSettings& s = m_settings;
        binding.isEnabled = [&s] { return s.windowManagementEnabled.value(); };
        binding.setEnabled = [&s](bool on) { s.windowManagementEnabled.set(on); };
        binding.showsInLauncher = [&s] { return s.windowManagementShowInLauncher.value(); };
        binding.setShowsInLauncher = [&s](bool on) { s.windowManagementShowInLauncher.set(on); };
        // Watches both settings, so a change made elsewhere shows in either control. The
        // subscriptions are returned for the receiver to hold.
        binding.observe = [&s](std::function<void()> changed) {
            std::vector<Subscription> kept;
            kept.push_back(s.windowManagementEnabled.observe([changed](const bool&) { changed(); }));
            kept.push_back(s.windowManagementShowInLauncher.observe([changed](const bool&) { changed(); }));
            return kept;
        };
        // The desktop lets any program move windows: nothing to grant, so the line says what it does.
        addFeatureSwitchSection(m_form, windowAnchor("Window Management"), paneText("Enable window management"),
                                paneText("Moves the last window you used."), std::move(binding), true, false);
    }

    // Adds a row to the Options section and makes its trailing widget the control a search for the
    // title lands on. The title comes in English and is translated the same way for the row and
    // for the target, which have to agree.
    SettingsRow* addOptionRow(SettingsFormSection* section, const char* title, const QString& subtitle, QWidget* trailing)
    {
        SettingsRow::Options options;
        options.title = paneText(title);
        options.subtitle = subtitle;
        // The second line of an option says what the control does: it wraps, never cut.
        options.subtitleLineLimit = std::numeric_limits<int>::max();
        options.anchor = windowAnchor("Options");
        options.trailing = trailing;
        auto* row = new SettingsRow(m_form, std::move(options));
        section->addRow(row);
        m_form.setTargetControl(SettingsTarget::row(windowAnchor("Options"), paneText(title)), trailing);
        return row;
    }

    void buildOptions()
    {
        SettingsFormSection* section = m_form.addSection(windowAnchor("Options"));
        m_dimmed.push_back(section);

        QComboBox* cycle = boundPicker(m_form, m_settings.windowCycle,
                                       std::vector<std::pair<QString, WindowCycle>>{
                                           {paneText("None"), WindowCycle::off},
                                           {paneText("Cycle ½, ⅓ and ⅔"), WindowCycle::sizes},
                                           {paneText("Cycle displays"), WindowCycle::displays}});
        cycle->setObjectName(QStringLiteral("windowCycle"));
        SettingsRow* cycleRow = addOptionRow(section, "Cycling", windowCycleNote(m_settings.windowCycle.value()), cycle);
        // The note describes the mode in force, so it has to change with the setting, whether the
        // picker or something else changed it.
        m_form.keep(m_settings.windowCycle.observe([cycleRow](const WindowCycle& value) {
            if (QLabel* note = cycleRow->subtitleLabel())
                note->setText(windowCycleNote(value));
        }));

        // The value as text in the secondary colour, then the stepper, 6 apart.
        auto* gapGroup = new QWidget;
        auto* gapLine = new QHBoxLayout(gapGroup);
        gapLine->setContentsMargins(0, 0, 0, 0);
        gapLine->setSpacing(6);
        auto* gapValue = new EqualDigitsLabel;
        gapValue->setObjectName(QStringLiteral("windowGapValue"));
        gapValue->setForegroundRole(QPalette::PlaceholderText);
        auto* gap = new Stepper;
        gap->setObjectName(QStringLiteral("windowGap"));
        gap->setAccessibleName(paneText("Gap between windows"));
        // Steps run 0, 2, 4 up to 64. From a stored value off the steps the arrows go on by 2, so
        // 7 becomes 9, and 63 stops at 64.
        gap->setRange(0, 64);
        gap->setSingleStep(2);
        gapLine->addWidget(gapValue, 0, Qt::AlignVCenter);
        gapLine->addWidget(gap, 0, Qt::AlignVCenter);
        // Shows a stored value in both places. It is used for the first display and by the
        // observer, so a step goes from the stepper to the setting and from there back to the
        // text.
        const auto showGap = [gapValue, gap](std::int64_t value) {
            // Keeps showing a value from storing one. For a stored 100 the stepper is set to 64
            // and the text says "100 pt"; with signals on, the stepper's change would overwrite
            // the 100 with 64.
            const QSignalBlocker blocker(gap);
            gap->setValue(int(std::clamp<std::int64_t>(value, 0, 64)));
            // The stored value as it is, even off the steps or the range.
            gapValue->setText(QString::number(value) + paneText(" pt"));
        };
        showGap(m_settings.windowGap.value());
        // Connected after the first showGap. The comparison skips a write that would change
        // nothing.
        QObject::connect(gap, &QSpinBox::valueChanged, gap, [this](int value) {
            if (value != m_settings.windowGap.value())
                m_settings.windowGap.set(value);
        });
        m_form.keep(m_settings.windowGap.observe([showGap](const std::int64_t& value) { showGap(value); }));
        // addOptionRow makes the whole group the search's target; the call after this one replaces
        // it with the stepper and so has to come second.
        addOptionRow(section, "Gap between windows", paneText("Between tiled windows and screen edges."), gapGroup);
        // The search lands on the stepper, the row's one control.
        m_form.setTargetControl(SettingsTarget::row(windowAnchor("Options"), paneText("Gap between windows")), gap);

        SettingsSwitch* wraps = boundSwitch(m_form, m_settings.windowWrapsDisplays);
        wraps->setObjectName(QStringLiteral("windowWrapsDisplays"));
        addOptionRow(section, "Wrap around displays", paneText("Moving past the last display returns to the first."), wraps);
        SettingsSwitch* keeps = boundSwitch(m_form, m_settings.windowKeepsProportions);
        keeps->setObjectName(QStringLiteral("windowKeepsProportions"));
        addOptionRow(section, "Keep aspect ratio", paneText("Off keeps a window's size when it moves to another display."), keeps);
        buildPresetRow(section);
    }

    // A preset fills in another tool's keys for the commands it covers; the question before
    // replacing keys the user set, and the outcome, show here in the settings window.
    void buildPresetRow(SettingsFormSection* section)
    {
        auto* group = new QWidget;
        auto* layout = new QHBoxLayout(group);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        auto* picker = new QComboBox;
        picker->setObjectName(QStringLiteral("windowShortcutPreset"));
        picker->setAccessibleName(paneText("Shortcut preset"));
        // The placeholder has no preset value attached, so while it is selected there is nothing
        // for Apply to act on.
        picker->addItem(paneText("Choose…"));
        // Each entry carries the preset's raw value as its data, which is read back below; the
        // visible title is free to be translated.
        for (WindowShortcutPreset preset : WindowShortcutPresets::all())
            picker->addItem(WindowShortcutPresets::title(preset), WindowShortcutPresets::rawValue(preset));
        auto* apply = new QPushButton(paneText("Apply"));
        apply->setObjectName(QStringLiteral("applyWindowShortcutPreset"));
        layout->addWidget(picker);
        layout->addWidget(apply);
        SettingsRow* row = addOptionRow(section, "Shortcut preset", paneText("Fills in another app's shortcuts. Others stay as they are."), group);

        WindowShortcutPresetCoordinator::Effects effects;
        // Returns while the box is still open: the true is not the user's choice, which arrives
        // later through answer.
        effects.confirm = [group](const QString& title, const QString& message, std::function<void(bool)> answer) {
            // The question heads the box, not only its frame, as every other question here does.
            auto* box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, group->window());
            box->setInformativeText(message);
            box->setAttribute(Qt::WA_DeleteOnClose);
            // The keyboard in the danger tone: shortcuts the user set are about to go.
            const int side = box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box);
            // Replaces the standard warning icon. The pixmap is asked for at the screen's pixel
            // ratio to stay sharp: a side of 48 at ratio 2 gives 96 pixels.
            box->setIconPixmap(kit::symbolIcon(QStringLiteral("keyboard"), SettingsStatusLine::problemColor(), side)
                                   .pixmap(QSize(side, side), box->devicePixelRatioF()));
            box->setProperty("symbol", QStringLiteral("keyboard"));
            QPushButton* replace = box->addButton(paneText("Replace"), QMessageBox::DestructiveRole);
            box->addButton(paneText("Cancel"), QMessageBox::RejectRole);
            box->setDefaultButton(replace);
            // Runs however the box is closed, so answer is called with false for Cancel and Escape
            // too, and the waiting coordinator hears of it.
            QObject::connect(box, &QMessageBox::finished, box, [box, replace, answer](int) { answer(box->clickedButton() == replace); });
            box->open();
            return true;
        };
        // The outcome under the row, with the mark that tells a success from keys left out: the
        // row's own message line is for errors only.
        auto* outcome = new SettingsStatusLine(row);
        outcome->setObjectName(QStringLiteral("windowShortcutPresetOutcome"));
        outcome->setContentsMargins(6, 0, 6, 0);
        QFont small = outcome->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        outcome->textLabel()->setFont(small);
        outcome->hide();
        // The outcome joins the row's own layout, below its lines, which needs that layout to be a
        // vertical one.
        if (auto* rowLines = qobject_cast<QVBoxLayout*>(row->layout()))
            rowLines->addWidget(outcome);
        // Called by the coordinator with the finished text; here only the mark and colour are
        // chosen. The line then stays until another preset is picked.
        effects.report = [outcome](const QString& text, bool success) {
            if (success)
                outcome->set(QStringLiteral("checkmark.circle.fill"), SettingsStatusLine::successColor(), text);
            else
                outcome->set(QStringLiteral("exclamationmark.triangle.fill"), SettingsStatusLine::problemColor(), text);
            outcome->show();
        };
        // Has to exist before refresh first runs, as that asks it for the matching preset. The
        // effects are moved in, and the widgets they use are part of the row made above.
        m_presets = std::make_unique<WindowShortcutPresetCoordinator>(m_environment.hotKeys, std::move(effects));
        const auto chosen = [picker]() { return WindowShortcutPresets::fromRaw(picker->currentData().toString()); };
        // Apply is usable only when a preset is chosen and the current shortcuts are not already
        // that preset's, so it is off whenever pressing it would change nothing.
        auto refresh = [this, apply, chosen] {
            const auto preset = chosen();
            apply->setEnabled(preset && m_presets->matchingPreset() != preset);
        };
        // The line spoke of the preset applied before, so it goes as soon as the choice changes.
        QObject::connect(picker, &QComboBox::currentIndexChanged, apply, [refresh, outcome](int) {
            outcome->hide();
            refresh();
        });
        QObject::connect(apply, &QPushButton::clicked, apply, [this, chosen] {
            if (const auto preset = chosen())
                m_presets->apply(*preset);
        });
        // Any change to the hot keys can make the chosen preset match or stop matching, be it from
        // Apply, from a command's recorder below or from elsewhere.
        m_form.keep(m_environment.hotKeys.observe(refresh));
        refresh();
    }

    // One section per group, each command with its alias, shortcut and launcher checkbox. The
    // shortcut works whether or not the launcher lists the command; the alias only matters
    // while it does.
    void buildCommandGroups()
    {
        // The groups and their commands are read once, while building. A group without commands
        // gets no header or table.
        for (const auto& [group, commands] : WindowCommand::grouped()) {
            if (commands.empty())
                continue;
            auto* header = new QLabel(WindowCommand::groupTitle(group));
            header->setObjectName(QStringLiteral("windowCommandGroupHeader"));
            header->setContentsMargins(4, 0, 0, 0);
            // Drawn and read as the pane's other section headers, though nothing searches for it.
            QFont headerFont = header->font();
            headerFont.setWeight(QFont::DemiBold);
            header->setFont(headerFont);
            markAsSettingsHeading(header);
            SettingsFormSection* section = m_form.addSection(header);
            m_dimmed.push_back(section);
            std::vector<AppEntry> entries;
            for (const WindowCommand& command : commands) {
                const std::string_view raw = WindowCommand::rawValue(command.id);
                // The raw value is a string_view, which need not end in a null character, so its
                // length is passed along.
                AppEntry entry = AppEntry::windowCommandEntry(QString::fromLatin1(raw.data(), qsizetype(raw.size())),
                                                              command.name, command.englishName);
                entry.iconOverride = EntryIcon::tile(command.sfSymbol, IconTint::mint);
                entries.push_back(std::move(entry));
            }
            auto* table = new LauncherItemsTable(
                LauncherItemStores{m_environment.visibility, m_environment.aliases, m_environment.hotKeys, m_environment.icons});
            table->setObjectName(QStringLiteral("windowCommands-%1").arg(int(group)));
            // A command left out of the launcher still runs by its shortcut: its name stays
            // full strength, and only the alias field (which then does nothing) fades.
            table->setDimsHiddenItems(false);
            section->addRow(table);
            // Holds its own copy of the entries and hands them to the table again whenever alias
            // or launcher state changes. The loop has to come after setEntries, so that it works
            // on the rows the table has then. An alias field is usable only if its row is ticked
            // and the feature's launcher switch is on; with either off it fades.
            auto refresh = [this, table, entries] {
                table->setEntries(entries, true);
                const bool listed = m_settings.windowManagementShowInLauncher.value();
                for (LauncherItemRow* row : table->rows()) {
                    setSettingsSectionUsable(row->aliasField(), listed && row->shownBox()->isChecked());
                }
            };
            refresh();
            m_form.keep(m_environment.visibility.observeRevision([refresh](const std::int64_t&) { refresh(); }));
            m_form.keep(m_environment.aliases.observeRevision([refresh](const std::int64_t&) { refresh(); }));
            m_form.keep(m_settings.windowManagementShowInLauncher.observe([refresh](const bool&) { refresh(); }));
        }
    }

    // Reads the setting itself instead of taking the observer's value, so the constructor can call
    // it for the first state as well.
    void followFeatureSwitch()
    {
        const bool on = m_settings.windowManagementEnabled.value();
        for (QWidget* section : m_dimmed)
            setSettingsSectionUsable(section, on);
    }

    SettingsForm& m_form;
    SettingsEnvironment& m_environment;
    AppSettings& m_settings;
    // Not owned: the form's sections that follow the feature switch. It is filled while building
    // and not changed afterwards.
    std::vector<QWidget*> m_dimmed;
    // Owned here because the picker, Apply and hot key handlers use it long after buildPresetRow
    // has returned.
    std::unique_ptr<WindowShortcutPresetCoordinator> m_presets;
};

} // namespace

// Gives the line under the Cycling option, for its first display and for each change. The mode
// without cycling shares the last return with any value outside the enum, so there is always a
// text.
QString windowCycleNote(WindowCycle cycle)
{
    switch (cycle) {
    case WindowCycle::sizes: return paneText("Repeating a half steps through ⅓ and ⅔.");
    case WindowCycle::displays: return paneText("Repeating a half moves it across your displays.");
    case WindowCycle::off: break;
    }
    return paneText("Repeating a half keeps the same frame.");
}

SettingsForm* makeWindowManagementSettingsPane(SettingsPaneContext& context)
{
    auto* form = new SettingsForm(context.navigation, T::windowManagement, context.environment.scheduler);
    // Not leaked: the pane makes itself a child of the form, which deletes it.
    new WindowManagementPane(*form, context.environment, context.presenter);
    // Added after all sections, so that spare height gathers below them instead of spreading them
    // apart.
    form->addStretch();
    return form;
}

} // namespace kv
