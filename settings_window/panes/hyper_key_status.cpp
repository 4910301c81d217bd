/*
 * Builds the hyper key's status row and a diagnostics section that can be opened below it, both
 * drawn from the status the main application reports. Requests go out through `inspect` and
 * `perform`, while answers come back through the status observer, which calls `refresh` to redraw
 * everything. Redrawing sends no request, so data flows one way round: press, request, new status,
 * redraw. The diagnostic rows are thrown away and rebuilt each time they are shown, so anything
 * that has to survive a redraw lives in the object's fields. The object belongs to the form and
 * ends with it, but a keyboard settings program started from here runs on.
 */
#include "settings_window/panes/hyper_key_status.h"

#include "keyboard/hyper_key_diagnostics.h"
#include "palette/kit/design_tokens.h"
#include "settings/values/hyper_key_types.h"
#include "settings/app_settings.h"
#include "settings/link/main_app_link.h"
#include "settings/link/settings_action.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <unicode/listformatter.h>

#include <memory>
#include <vector>

namespace kv {

namespace {

// The context string ties these texts to their translations; a text without a translation comes
// back in English as written.
QString hyperText(const char* english) { return QCoreApplication::translate("HyperKeyStatus", english); }

// How long the keyboard settings' program has to fail before it counts as opened.
constexpr int kKeyboardSettingsSettleMs = 3000;

// Chooses a colour, not a state: "Off" is shown as invalid, and neutral is the palette's grey for
// placeholder text.
enum class Tone { valid, invalid, warning, neutral };

// The system green, red and orange of the window's look, read when painted so that a value
// follows a switch between light and dark.
QColor toneColor(Tone tone, const QPalette& palette)
{
    // The look is judged by the window colour's lightness, from 0 to 255: a background of 40
    // counts as dark, one of 128 or more as light.
    const kit::Appearance look = palette.color(QPalette::Window).lightness() < 128 ? kit::Appearance::dark : kit::Appearance::light;
    switch (tone) {
    case Tone::valid: return kit::DesignTokens::systemGreen().resolve(look);
    case Tone::invalid: return kit::DesignTokens::systemRed().resolve(look);
    case Tone::warning: return kit::DesignTokens::systemOrange().resolve(look);
    case Tone::neutral: break;
    }
    return palette.color(QPalette::PlaceholderText);
}

// A text with a dot beside it, the dot painted in the label's own margin: assistive technology
// reads the text alone, with no unnamed picture before or after it. Both colours are taken from
// the palette when painted, so a grey value follows a switch between light and dark.
class DottedLabel final : public QLabel {
public:
    enum class Side { leading, trailing };
    static constexpr int kDot = 8;

    // Text and dot have separate tones because the status word stays grey while its dot changes;
    // only the dot's tone can be changed later.
    DottedLabel(Side side, Tone textTone, Tone dotTone) : m_side(side), m_textTone(textTone)
    {
        // Names of keyboards and apps come from outside, so markup in them must not be read as
        // rich text; `paintEvent` also draws the characters as they are.
        setTextFormat(Qt::PlainText);
        setDotTone(dotTone);
    }
    void setDotTone(Tone tone)
    {
        m_dotTone = tone;
        // Dot and gap make 14 pixels, reserved only on the dot's side. The margin both widens the
        // label's size hint and keeps `contentsRect` clear of the dot.
        constexpr int room = kDot + 6;
        setContentsMargins(m_side == Side::leading ? room : 0, 0, m_side == Side::trailing ? room : 0, 0);
        update();
    }
    Tone dotTone() const { return m_dotTone; }
    QRectF dotRect() const
    {
        // A trailing dot in a label 100 wide and 20 high sits at x 92, y 6: flush with the right
        // edge and centred vertically.
        const double x = m_side == Side::leading ? 0 : width() - kDot;
        return QRectF(x, (height() - kDot) / 2.0, kDot, kDot);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Replaces QLabel's own painting entirely, so features such as word wrap or a pixmap have
        // no effect here unless they are drawn too.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(toneColor(m_textTone, palette()));
        painter.setFont(font());
        painter.drawText(contentsRect(), int(alignment()), text());
        painter.setPen(Qt::NoPen);
        painter.setBrush(toneColor(m_dotTone, palette()));
        painter.drawEllipse(dotRect());
    }

private:
    Side m_side;
    Tone m_textTone;
    Tone m_dotTone = Tone::neutral;
};

// A value that is missing or not an array gives an empty list. An item that is not a string
// becomes an empty string and still counts as an item.
QStringList texts(const QJsonValue& value)
{
    QStringList list;
    for (const QJsonValue& item : value.toArray())
        list << item.toString();
    return list;
}

// A value in its tone's colour followed by a dot of the same colour.
QWidget* value(const QString& text, Tone tone)
{
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    auto* label = new DottedLabel(DottedLabel::Side::trailing, tone, tone);
    label->setObjectName(QStringLiteral("diagnosticValue"));
    label->setText(text);
    row->addWidget(label);
    return holder;
}

// A column of values; `empty` when there are none.
QWidget* list(const std::vector<std::pair<QString, Tone>>& items, std::optional<std::pair<QString, Tone>> empty)
{
    // With no items and no `empty`, the result is a widget with an empty column. The column is a
    // QVBoxLayout, which `fill` relies on when it adds a button to it.
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    if (items.empty() && empty)
        column->addWidget(value(empty->first, empty->second));
    for (const auto& [text, tone] : items)
        column->addWidget(value(text, tone));
    return holder;
}

// "No" is shown in red, so this suits only questions where yes is the good answer.
QWidget* yesNo(bool yes) { return value(yes ? hyperText("Yes") : hyperText("No"), yes ? Tone::valid : Tone::invalid); }

// A list in the current locale, joined by "and" or by "or" ("A, B, or C" in English). ICU's
// list patterns give both; Qt's own list has no "or" and, in the C locale, no "and".
QString localeList(const QStringList& items, UListFormatterType type)
{
    // The C locale would give a list without "and", so English patterns stand in for it. Other
    // locales pass their name to ICU, for example "de_DE".
    const QLocale locale;
    const QByteArray name = locale.language() == QLocale::C ? QByteArrayLiteral("en_US") : locale.name().toUtf8();
    UErrorCode error = U_ZERO_ERROR;
    const std::unique_ptr<icu::ListFormatter> formatter(
        icu::ListFormatter::createInstance(icu::Locale(name.constData()), type, ULISTFMT_WIDTH_WIDE, error));
    std::vector<icu::UnicodeString> parts;
    // Both libraries store UTF-16, so the characters pass over without conversion; the length is
    // given in code units, not in visible characters.
    for (const QString& item : items)
        parts.emplace_back(reinterpret_cast<const UChar*>(item.utf16()), int32_t(item.size()));
    icu::UnicodeString joined;
    if (formatter && U_SUCCESS(error))
        formatter->format(parts.data(), int32_t(parts.size()), joined, error);
    // Covers a formatter that could not be made as well as a failed format. The "or" fallback
    // repeats the word, so three items read "A or B or C"; the other uses Qt's own list.
    if (!formatter || U_FAILURE(error))
        return type == ULISTFMT_TYPE_OR ? items.join(hyperText(" or ")) : QLocale().createSeparatedList(items);
    return QString(reinterpret_cast<const QChar*>(joined.getBuffer()), joined.length());
}

// What the status row shows: the word, the dot's tone and the sentence below. Without a `problem`
// the subtitle is hidden, not left as an empty line.
struct StatusLook {
    QString word;
    Tone tone = Tone::invalid;
    std::optional<QString> problem;
};

StatusLook statusLook(const MainAppStatus::HyperKey& hyperKey)
{
    // A takeover is tested before the status and wins over it, even over "active". With keyboards
    // A and B and the likely app X the text reads "Another app now remaps Caps Lock on A and B.
    // Probably X."
    if (hyperKey.takeover) {
        const QStringList keyboards = texts(hyperKey.takeover->value(QStringLiteral("keyboards")));
        QString text = hyperText("Another app now remaps Caps Lock on %1.").arg(localeList(keyboards, ULISTFMT_TYPE_AND));
        const QStringList apps = texts(hyperKey.takeover->value(QStringLiteral("likelyApps")));
        if (!apps.isEmpty())
            text += u' ' + hyperText("Probably %1.").arg(localeList(apps, ULISTFMT_TYPE_OR));
        return {hyperText("Taken Over"), Tone::invalid, text};
    }
    // The status object names its state by its key and holds any details under it, as in
    // {"blocked": {"appName": "X"}}. Only the first key is read, and an empty object counts as
    // "off".
    const QString raw = hyperKey.status.isEmpty() ? QStringLiteral("off") : hyperKey.status.begin().key();
    if (raw == u"active")
        return {hyperText("Active"), Tone::valid, std::nullopt};
    if (raw == u"needsAccessibility")
        return {hyperText("Unavailable"), Tone::warning,
                hyperText("The hyper key needs an X11 desktop; under Wayland keys keep their own meaning.")};
    if (raw == u"blocked")
        return {hyperText("Blocked"), Tone::invalid,
                hyperText("%1 runs its own Hyper Key. Quit it to use this one.")
                    .arg(hyperKey.status.value(raw).toObject().value(QStringLiteral("appName")).toString())};
    if (raw == u"remapUnavailable")
        return {hyperText("Unavailable"), Tone::invalid, hyperText("The X server refused to change the keyboard's keymap.")};
    if (raw == u"paused")
        return {hyperText("Paused"), Tone::warning,
                hyperText("The key works normally during sleep, screen lock or user switching.")};
    // Reached for "off" and also for any state name not handled above, so a new state shows as Off
    // until it gets a branch of its own.
    return {hyperText("Off"), Tone::invalid, std::nullopt};
}

// Owned by the form as its QObject parent. It keeps references to the form and the environment, so
// both must outlive it.
class HyperKeyStatus : public QObject {
public:
    HyperKeyStatus(SettingsForm& form, SettingsFormSection& hyperSection, SettingsEnvironment& environment)
        : QObject(&form), m_form(form), m_environment(environment)
    {
        auto* trailing = new QWidget;
        auto* controls = new QHBoxLayout(trailing);
        controls->setContentsMargins(0, 0, 0, 0);
        controls->setSpacing(6);
        m_word = new DottedLabel(DottedLabel::Side::leading, Tone::neutral, Tone::invalid);
        m_word->setObjectName(QStringLiteral("hyperKeyStatusWord"));
        m_toggle = new QPushButton;
        m_toggle->setObjectName(QStringLiteral("hyperKeyDiagnosticsToggle"));
        controls->addWidget(m_word);
        controls->addWidget(m_toggle);
        SettingsRow::Options options;
        options.title = hyperText("Status");
        options.subtitle = QString();
        options.subtitleLineLimit = 3;
        options.trailing = trailing;
        m_row = new SettingsRow(form, options);
        m_row->setObjectName(QStringLiteral("hyperKeyStatus"));
        hyperSection.addRow(m_row);
        // The flag flips first because both calls read the new state. `inspect` asks for matching
        // data, and `refresh` updates the button at once without waiting for the answer.
        QObject::connect(m_toggle, &QPushButton::clicked, this, [this] {
            m_showsDiagnostics = !m_showsDiagnostics;
            inspect(m_showsDiagnostics, true);
            refresh();
        });

        auto* header = new QWidget;
        auto* headerRow = new QHBoxLayout(header);
        headerRow->setContentsMargins(0, 0, 0, 0);
        auto* title = new QLabel(hyperText("Hyper Key Diagnostics"));
        QFont font = title->font();
        font.setWeight(QFont::DemiBold);
        title->setFont(font);
        markAsSettingsHeading(title);
        headerRow->addWidget(title);
        headerRow->addStretch();
        auto* restart = new QPushButton(hyperText("Restart Hyper Key"));
        restart->setObjectName(QStringLiteral("hyperKeyRestart"));
        auto* refreshButton = new QPushButton(hyperText("Refresh"));
        refreshButton->setObjectName(QStringLiteral("hyperKeyRefresh"));
        headerRow->addWidget(restart);
        headerRow->addWidget(refreshButton);
        QObject::connect(restart, &QPushButton::clicked, this,
                         [this] { perform(SettingsAction::make(SettingsActionKind::restartHyperKey), true); });
        QObject::connect(refreshButton, &QPushButton::clicked, this, [this] { inspect(true, true); });
        m_section = form.addSection(header);
        m_section->setObjectName(QStringLiteral("hyperKeyDiagnostics"));
        // The rows sit in a container of their own, so `fill` can empty its layout without
        // touching the section or its header buttons.
        m_rows = new QWidget;
        m_rowsLayout = new QVBoxLayout(m_rows);
        m_rowsLayout->setContentsMargins(0, 0, 0, 0);
        m_rowsLayout->setSpacing(0);
        m_section->addRow(m_rows);

        // Recorded before observing starts, so that a first notification carrying the same status
        // is not taken for a change.
        m_lastStatus = settingsStatus(environment).hyperKey.status;
        // The callback holds a QPointer, so a notification arriving after this object is gone does
        // nothing.
        form.keep(observeSettingsStatus(environment, [self = QPointer<HyperKeyStatus>(this)] {
            if (!self)
                return;
            const QJsonObject now = settingsStatus(self->m_environment).hyperKey.status;
            // Only the status is compared, not the diagnostics. An answer that brings new
            // diagnostics under an unchanged status therefore redraws without asking again, which
            // would otherwise feed itself. A real change asks anew, with diagnostics if they are
            // open.
            if (now != self->m_lastStatus) {
                self->m_lastStatus = now;
                self->inspect(self->m_showsDiagnostics);
            }
            self->refresh();
        }));
        // Choosing or clearing the key shows or hides the row from the status already held; this
        // observer sends no request.
        form.keep(environment.settings.hyperKey.observe([self = QPointer<HyperKeyStatus>(this)](const HyperKeyPhysicalKey&) {
            if (self)
                self->refresh();
        }));
        // Shown: ask for the current status, without diagnostics until they are opened.
        inspect(false);
        refresh();
    }

private:
    // `asked`: the user pressed for it, and hears why when it cannot reach the main application.
    void perform(const SettingsAction& action, bool asked)
    {
        // When the environment supplies `performAction`, it replaces both other paths. It receives
        // only the action's kind, so the `diagnostics` argument of an inspection does not reach
        // it.
        if (m_environment.performAction)
            m_environment.performAction(action.kind());
        else if (asked)
            settingsPerform(m_environment, action);
        else
            settingsNotify(m_environment, action);
    }

    // Only while a key is chosen: without one there is no status to show.
    void inspect(bool diagnostics, bool asked = false)
    {
        if (m_environment.settings.hyperKey.value() == HyperKeyPhysicalKey::none)
            return;
        perform(SettingsAction::make(SettingsActionKind::inspectHyperKey, QJsonObject{{QStringLiteral("diagnostics"), diagnostics}}), asked);
    }

    // Redraws from the current status and settings and sends nothing, so observers may call it
    // without starting another round of requests.
    void refresh()
    {
        const MainAppStatus::HyperKey hyperKey = settingsStatus(m_environment).hyperKey;
        const bool chosen = m_environment.settings.hyperKey.value() != HyperKeyPhysicalKey::none;
        m_row->setVisible(chosen);
        const StatusLook look = statusLook(hyperKey);
        m_word->setText(look.word);
        m_word->setDotTone(look.tone);
        m_row->subtitleLabel()->setText(look.problem.value_or(QString()));
        m_row->subtitleLabel()->setVisible(look.problem.has_value());
        m_toggle->setText(m_showsDiagnostics ? hyperText("Hide Diagnostics") : hyperText("Diagnostics\u2026"));

        std::optional<HyperKeyDiagnostics> diagnostics;
        if (hyperKey.diagnostics)
            diagnostics = HyperKeyDiagnostics::fromJson(*hyperKey.diagnostics);
        // Three conditions must hold together. If the user opens diagnostics before any have
        // arrived, the button already reads "Hide Diagnostics" while the section stays hidden; the
        // refresh that follows the answer reveals it.
        const bool shown = m_showsDiagnostics && diagnostics && chosen;
        m_section->setVisible(shown);
        if (shown)
            fill(*diagnostics);
    }

    // `lines` limits the subtitle, and `shown` becomes the row's trailing widget. The row goes
    // into the inner container, so the next `fill` deletes it together with that widget.
    void addRow(const QString& title, const std::optional<QString>& subtitle, int lines, QWidget* shown, Qt::Alignment alignment)
    {
        SettingsRow::Options options;
        options.title = title;
        options.subtitle = subtitle;
        options.subtitleLineLimit = lines;
        options.alignment = alignment;
        options.trailing = shown;
        auto* row = new SettingsRow(m_form, options);
        row->setObjectName(QStringLiteral("hyperKeyDiagnosticRow"));
        row->setAccessibleName(title);
        m_rowsLayout->addWidget(row);
    }

    void fill(const HyperKeyDiagnostics& d)
    {
        // `takeAt` only detaches an item, so the widget and its layout item are deleted
        // separately. Deletion is immediate: keep no pointer to a row, and do not come here from
        // the signal of a button inside one.
        while (QLayoutItem* item = m_rowsLayout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        addRow(hyperText("Active"), std::nullopt, 1, yesNo(d.isActive), Qt::AlignVCenter);
        addRow(hyperText("Active Key"), std::nullopt, 1,
               d.activeKeyTitle ? value(*d.activeKeyTitle, Tone::valid) : value(hyperText("None"), Tone::invalid), Qt::AlignVCenter);
        // The X server makes the chord from its keymap: there is no event tap of ours whose
        // state could be shown, so those rows would only ever read "N/A".
        if (d.isActive) {
            std::vector<std::pair<QString, Tone>> keyboards;
            for (const QString& name : d.remappedKeyboards)
                keyboards.emplace_back(name, Tone::valid);
            // "None" here means that the hyper key is active yet no keyboard is remapped; while it
            // is inactive the whole row is left out.
            addRow(hyperText("Remapped Keyboards"), std::nullopt, 1, list(keyboards, std::pair{hyperText("None"), Tone::neutral}), Qt::AlignTop);
        }
        // Only the severity "blocking" is red, and any other is orange. An empty list is green,
        // since having no conflicts is the good outcome.
        std::vector<std::pair<QString, Tone>> apps;
        for (const auto& app : d.conflictingApps)
            apps.emplace_back(app.name, app.severity == u"blocking" ? Tone::invalid : Tone::warning);
        addRow(hyperText("Conflicting Apps"), hyperText("Apps running now that also remap keys."), 1,
               list(apps, std::pair{hyperText("None"), Tone::valid}), Qt::AlignTop);
        // The row exists only when there is a takeover, so its list needs no text for the empty
        // case.
        if (d.takeover) {
            std::vector<std::pair<QString, Tone>> keyboards;
            for (const QString& name : d.takeover->keyboards)
                keyboards.emplace_back(name, Tone::invalid);
            addRow(hyperText("Remapped by Another App"),
                   hyperText("Caps Lock goes elsewhere on these keyboards, so another app's Hyper Key runs."), 2,
                   list(keyboards, std::nullopt), Qt::AlignTop);
        }
        // X11 lets no client see which others read or rewrite keystrokes, so there is no list of
        // them that could be anything but "None"; the key remappers above are what can be found.
        if (!d.capsLockMappingConflicts.isEmpty()) {
            std::vector<std::pair<QString, Tone>> conflicts;
            for (const QString& name : d.capsLockMappingConflicts)
                conflicts.emplace_back(name, Tone::invalid);
            QWidget* shown = list(conflicts, std::nullopt);
            // Only a desktop with a keyboard settings page gets the button; elsewhere the
            // sentence says where the options are removed.
            const std::optional<QStringList> command = m_environment.keyboardSettingsCommand
                                                           ? m_environment.keyboardSettingsCommand()
                                                           : keyboardSettingsCommand(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
            // An empty command counts as none, because `openKeyboardSettings` takes its first
            // element without checking. The environment's own function, when set, decides alone:
            // if it returns nothing, the desktop's name is not consulted.
            if (command && !command->isEmpty()) {
                auto* column = static_cast<QVBoxLayout*>(shown->layout());
                auto* open = new QPushButton(hyperText("Open Keyboard Settings\u2026"));
                open->setObjectName(QStringLiteral("hyperKeyOpenKeyboardSettings"));
                column->addWidget(open, 0, Qt::AlignRight);
                // The command is captured by value, as the local optional is gone by the time the
                // button is pressed.
                QObject::connect(open, &QPushButton::clicked, this, [this, command = *command] { openKeyboardSettings(command); });
                // The sentence is read from a field because the label is destroyed with its row;
                // each rebuild puts it back until the next press clears it.
                if (!m_openFailure.isEmpty()) {
                    auto* failure = new QLabel(m_openFailure);
                    failure->setObjectName(QStringLiteral("hyperKeyKeyboardSettingsFailure"));
                    failure->setTextFormat(Qt::PlainText);
                    failure->setWordWrap(true);
                    failure->setAlignment(Qt::AlignRight);
                    QPalette palette = failure->palette();
                    // This colour is fixed when the label is made, unlike the dotted labels'
                    // colours; the next rebuild picks it anew.
                    palette.setColor(QPalette::WindowText, toneColor(Tone::invalid, palette));
                    failure->setPalette(palette);
                    column->addWidget(failure);
                }
                addRow(hyperText("Caps Lock Mapping Conflicts"),
                       hyperText("Layout options in Keyboard Settings remap Caps Lock, which blocks the Hyper Key."), 2, shown,
                       Qt::AlignTop);
            } else {
                addRow(hyperText("Caps Lock Mapping Conflicts"),
                       hyperText("Layout options remap Caps Lock, which blocks the Hyper Key: this desktop has no keyboard "
                                 "settings page, so remove them where its keyboard layouts are set."),
                       2, shown, Qt::AlignTop);
            }
        }
    }

    // A program that is missing, or that starts and ends at once with a failure (a settings
    // page it does not have, no display it can use), comes back as a sentence under the button;
    // one still running after a few seconds, or ending well (it handed the page to a window
    // already open), opened it.
    void openKeyboardSettings(const QStringList& command)
    {
        // The rows are made anew by a refresh, the pressed button with them: not while it is
        // still telling of the press.
        if (!m_openFailure.isEmpty()) {
            // The queued call runs once control is back in the event loop, after the click has
            // been handled. With no old sentence there is nothing to remove, so no rebuild is
            // needed.
            m_openFailure.clear();
            QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
        }
        // Not parented to this pane: the settings must outlive the window that asked for them. It
        // deletes itself once the program ends.
        auto* process = new QProcess;
        // The first element is the program and the rest are its arguments:
        // {"gnome-control-center", "keyboard"} runs the first with "keyboard". No shell takes
        // part, so nothing needs quoting.
        process->setProgram(command.front());
        process->setArguments(command.mid(1));
        // The program may run for a long time and nothing here reads its output, which would
        // otherwise collect in QProcess's buffers.
        process->setStandardInputFile(QProcess::nullDevice());
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        // Shared by the handlers and the timer, since each may outlast this function. The first to
        // set it settles the outcome, and later failures stay silent.
        auto answered = std::make_shared<bool>(false);
        QPointer<HyperKeyStatus> self(this);
        const QString program = command.front();
        const auto fail = [self, answered](const QString& sentence) {
            // The exchange comes first, so the outcome is marked as settled even when the pane is
            // already gone.
            if (std::exchange(*answered, true) || !self)
                return;
            self->m_openFailure = sentence;
            self->refresh();
        };
        // The process itself is the context, not the pane, so this still runs and frees the
        // process after the window has closed. Ending with status 1 after one second is reported;
        // the same ending after five seconds is not, because the timer has settled the matter.
        QObject::connect(process, &QProcess::finished, process, [process, fail, answered, program](int code, QProcess::ExitStatus status) {
            process->deleteLater();
            if (status == QProcess::NormalExit && code == 0) {
                *answered = true;
                return;
            }
            fail(status == QProcess::NormalExit
                     ? hyperText("Keyboard Settings did not open: %1 ended with status %2. Open Settings from the "
                                 "desktop's menu and choose Keyboard.")
                           .arg(program)
                           .arg(code)
                     : hyperText("Keyboard Settings did not open: %1 stopped unexpectedly. Open Settings from the "
                                 "desktop's menu and choose Keyboard.")
                           .arg(program));
        });
        QObject::connect(process, &QProcess::errorOccurred, process, [process, fail, program](QProcess::ProcessError error) {
            // A crash also emits `finished`, which reports it and frees the process. A failed
            // start emits no `finished`, so both must happen here.
            if (error != QProcess::FailedToStart)
                return;
            process->deleteLater();
            fail(hyperText("Keyboard Settings did not open: %1 is not installed or did not start. "
                           "Open Settings from the desktop's menu and choose Keyboard.")
                     .arg(program));
        });
        // Tied to the process, so the timer's call is dropped if the process is deleted first. It
        // only settles the outcome and does not stop the program.
        QTimer::singleShot(kKeyboardSettingsSettleMs, process, [answered] { *answered = true; });
        // Started last, with all handlers connected, so that an early failure is not missed.
        process->start();
    }

    SettingsForm& m_form;
    SettingsEnvironment& m_environment;
    SettingsRow* m_row = nullptr;
    // Owned by the row's widgets, as is the toggle; unlike the diagnostic rows they are never
    // rebuilt, so these pointers stay usable between refreshes.
    DottedLabel* m_word = nullptr;
    QPushButton* m_toggle = nullptr;
    SettingsFormSection* m_section = nullptr;
    QWidget* m_rows = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    // Whether the user has opened the diagnostics, not whether they are visible, which also
    // depends on a chosen key and on data having arrived.
    bool m_showsDiagnostics = false;
    QJsonObject m_lastStatus;
    QString m_openFailure;
};

} // namespace

void addHyperKeyStatus(SettingsForm& form, SettingsFormSection& hyperSection, SettingsEnvironment& environment)
{
    // The pointer is not kept: the constructor makes the form the parent, and the form deletes it.
    new HyperKeyStatus(form, hyperSection, environment);
}

std::optional<QStringList> keyboardSettingsCommand(const QString& currentDesktop)
{
    // The variable can hold several names: "ubuntu:GNOME" splits into two and matches on the
    // second. Whole names are compared, ignoring case, so "GNOME-Classic" alone does not match.
    const QStringList names = currentDesktop.split(u':', Qt::SkipEmptyParts);
    if (names.contains(QLatin1String("GNOME"), Qt::CaseInsensitive))
        return QStringList{QStringLiteral("gnome-control-center"), QStringLiteral("keyboard")};
    if (names.contains(QLatin1String("KDE"), Qt::CaseInsensitive))
        return QStringList{QStringLiteral("systemsettings"), QStringLiteral("kcm_keyboard")};
    // Without a known desktop the caller shows advice in place of a button.
    return std::nullopt;
}

} // namespace kv
