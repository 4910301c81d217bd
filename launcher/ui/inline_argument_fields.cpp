/*
 * Builds and paints two rows of argument fields whose values and focus belong to the host and are
 * reached through ArgumentBindings. A user's edit goes out through set, and sync() then pulls each
 * value and the focused id back into the widgets, so the host has the last word. A FocusIn caught
 * by a row's event filter takes the same path through setFocused. The inline row also remembers
 * which fields were left, and marks a required one only after that; the extension row marks from
 * the start. Each row paints its icon itself, in a left margin its layout keeps free.
 */
#include "launcher/ui/inline_argument_fields.h"
#include "palette/kit/ui/kit_widget.h"

#include "launcher/ui/argument_widths.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleHints>
#include <QTimer>

namespace kv::launcher_ui {

namespace {

// The strings in these fields share one translation context; without a matching translation the
// English text comes back unchanged.
QString argumentText(const char* english) { return QCoreApplication::translate("ArgumentFields", english); }

// The dark strength comes first and the light one second; swapping them compiles without
// complaint.
kit::DynamicColor overlay(double dark, double light) { return kit::dynamicOverlayColor(dark, light); }

// Fills the whole rectangle, then draws the border inside it. A stroke is centred on its path, so
// the path moves in by half the line width to keep the outer half from being clipped at the
// widget's edge. With a width of 2 and a radius of 12 the path is inset by 1 and gets a radius of
// 11, and the line covers the outermost 2 units.
void paintFieldChrome(QPainter& painter, const QRectF& rect, double radius, const QColor& fill, const QColor& border,
                      double borderWidth)
{
    // The hint stays set on the caller's painter after the return.
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addPath(kit::roundedRectPath(rect, radius));
    painter.fillPath(path, fill);
    const double inset = borderWidth / 2;
    QPainterPath line;
    line.addPath(kit::roundedRectPath(rect.adjusted(inset, inset, -inset, -inset), radius - inset));
    painter.strokePath(line, QPen(border, borderWidth));
}

// Strips the edit down to text and placeholder, since the widget around it paints fill and border.
void styleLineEdit(QLineEdit* edit, const QString& placeholder, const QFont& font, const QColor& text, const QColor& faint)
{
    edit->setFrame(false);
    edit->setFont(font);
    edit->setPlaceholderText(placeholder);
    // On macOS the system's focus ring would otherwise appear in addition to the painted border.
    edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette palette = edit->palette();
    // A transparent base lets the chrome painted by the parent show through the edit.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, text); // also a plain line edit's caret colour
    palette.setColor(QPalette::PlaceholderText, faint);
    edit->setPalette(palette);
}

QLineEdit* makeLineEdit(QWidget* parent, const QString& placeholder, const QFont& font, const QColor& text,
                        const QColor& faint)
{
    auto* edit = new QLineEdit(parent);
    styleLineEdit(edit, placeholder, font, text, faint);
    return edit;
}

// One field of the inline row: a frameless line edit inside the chrome, or a choice that
// opens its list.
class InlineField final : public QWidget {
public:
    // An argument without options becomes a text field with a line edit; with options it becomes a
    // choice and edit stays null. The rest of the code tells the two apart by that pointer alone.
    InlineField(const InlineArgument& argument, double textWidth, kit::KitEnvironment& environment, QWidget* parent)
        : QWidget(parent), argument(argument), m_environment(environment)
    {
        // Makes Qt repaint when the pointer enters or leaves, which the underMouse() test in
        // paintEvent depends on.
        setAttribute(Qt::WA_Hover);
        const double inset = environment.scaled(6);
        // The inset is added on both sides and fractions are cut off: a text width of 80.5 with an
        // inset of 6 gives 92.5, hence 92.
        setFixedSize(static_cast<int>(textWidth + 2 * inset), static_cast<int>(environment.scaled(26)));
        const auto appearance = environment.appearance();
        if (argument.options.empty()) {
            edit = makeLineEdit(this, argument.title, environment.font(kit::DesignTokens::calloutFont),
                                kit::DesignTokens::textPrimary().resolve(appearance), overlay(0.4, 0.42).resolve(appearance));
            // The field's size is fixed, so the edit is placed once and needs no layout.
            edit->setGeometry(static_cast<int>(inset), 0, static_cast<int>(textWidth), height());
        } else {
            // With no line edit inside, the choice must take focus itself, by Tab as well as by
            // click.
            setFocusPolicy(Qt::StrongFocus);
            setAccessibleName(argument.title);
        }
    }

    // A copy of its own, so the field does not depend on the row's vector.
    InlineArgument argument;
    QLineEdit* edit = nullptr;
    // The value last read by the row's sync(); it stays empty for a text field.
    QString choiceText;
    bool focused = false;
    // Result of VisitedArguments::showsOwed at the last sync(), kept for painting and for the
    // row's showsOwed().
    bool owed = false;
    std::function<void()> open;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const auto& env = m_environment;
        const auto appearance = env.appearance();
        // Focus wins over hover. In the dark appearance hover and rest share 0.05, so hovering
        // shows only in the light one, as 0.045 against 0.04.
        const QColor fill = focused ? overlay(0.1, 0.09).resolve(appearance)
                            : underMouse() ? overlay(0.05, 0.045).resolve(appearance)
                                           : overlay(0.05, 0.04).resolve(appearance);
        paintFieldChrome(painter, QRectF(rect()), env.scaled(10), fill, inlineFieldBorder(appearance, focused, owed), 1);
        // A text field's content is painted by its child edit; what follows is for choices.
        if (edit)
            return;
        const double inset = env.scaled(6);
        const QRectF content(inset, 0, width() - 2 * inset, height());
        const QFont font = env.font(kit::DesignTokens::calloutFont);
        painter.setFont(font);
        // Without a value the title stands in, in the same faint colour as a line edit's
        // placeholder.
        const bool set = !choiceText.isEmpty();
        painter.setPen(set ? kit::DesignTokens::textPrimary().resolve(appearance) : overlay(0.4, 0.42).resolve(appearance));
        const double chevron = 8;
        // Leaves room for the chevron and a small gap. A width of 92 with insets of 6 gives 80 of
        // content; less 8 for the chevron and a gap of 2, the text gets 70, and longer text is
        // elided.
        const QRectF textRect(content.left(), 0, content.width() - chevron - env.scaled(2), height());
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetricsF(font).elidedText(set ? choiceText : argument.title, Qt::ElideRight, textRect.width()));
        kit::drawSymbol(painter, QStringLiteral("chevron.down"),
                        QRectF(content.right() - chevron, height() / 2.0 - chevron / 2, chevron, chevron),
                        overlay(0.4, 0.42).resolve(appearance), 600);
    }
    void mousePressEvent(QMouseEvent*) override
    {
        // Qt gives click focus before it delivers the press, so the host has normally heard
        // setFocused by the time the list is asked for.
        if (!edit && open)
            open();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // Return or Enter opens the choices (key repeat too); other keys go to the palette.
        if (!edit && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
            if (open)
                open();
            // Accepted even when open is unset, so that the key does not climb to the parents and
            // act there as well.
            event->accept();
            return;
        }
        // The base class ignores the key, which sends it on to the parent widget.
        QWidget::keyPressEvent(event);
    }

private:
    // Held by reference and read at each paint, so the environment must outlive the field.
    kit::KitEnvironment& m_environment;
};

// A choice field reads to assistive technology as one button: its title, its current value
// and what pressing it does.
class ChoiceFieldAccessible final : public QAccessibleWidget {
public:
    explicit ChoiceFieldAccessible(InlineField* field) : QAccessibleWidget(field, QAccessible::Button) {}

    QString text(QAccessible::Text kind) const override
    {
        // The cast holds because choiceFieldAccessible creates this object only for an
        // InlineField.
        const auto* field = static_cast<const InlineField*>(widget());
        switch (kind) {
        case QAccessible::Name: return field->argument.title;
        // The same words that sync() announces when a value becomes empty.
        case QAccessible::Value: return field->choiceText.isEmpty() ? argumentText("No value") : field->choiceText;
        case QAccessible::Description: return argumentText("Opens a list of choices");
        default: return QAccessibleWidget::text(kind);
        }
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
};

// InlineField declares no Q_OBJECT, so its class name reaches the factory as that of a plain
// QWidget and only the dynamic_cast can recognise it. Null leaves the object to Qt's other
// factories, which is how text fields keep the standard line edit interface.
QAccessibleInterface* choiceFieldAccessible(const QString&, QObject* object)
{
    auto* field = dynamic_cast<InlineField*>(object);
    return field && !field->edit ? new ChoiceFieldAccessible(field) : nullptr;
}

} // namespace

// Logic

void VisitedArguments::focusMoved(const std::optional<QString>& previous, const std::vector<InlineArgument>& arguments)
{
    // Nothing was focused before, so no field has been left.
    if (!previous)
        return;
    for (const auto& argument : arguments)
        if (argument.id == *previous) {
            // The text is not looked at here: a field left with a value counts as visited too. If
            // it is cleared later, showsOwed marks it at once. Ids are never taken out again.
            m_visited.insert(*previous);
            return;
        }
}

// The mark takes precedence over the optional note. A required field that is not marked shows its
// bare title, so the word appears together with the red border.
QString inlineArgumentTooltip(const InlineArgument& argument, bool showsOwed)
{
    if (showsOwed)
        return argument.title + argumentText(" — required");
    if (argument.isOptional)
        return argument.title + argumentText(" — optional");
    return argument.title;
}

// Unlike the inline row, this names a required field as such whether or not it is filled.
QString commandArgumentTooltip(const QString& placeholder, bool required)
{
    return required ? placeholder + argumentText(" — required") : placeholder;
}

// Focus hides the red mark, so a user returning to an owed field sees the accent colour while
// typing.
QColor inlineFieldBorder(kit::Appearance appearance, bool focused, bool showsOwed)
{
    if (focused)
        return kit::DesignTokens::accentColor().resolve(appearance);
    if (showsOwed) {
        QColor red = kit::DesignTokens::systemRed().resolve(appearance);
        red.setAlphaF(0.55f);
        return red;
    }
    return overlay(0.1, 0.1).resolve(appearance);
}

// Focus changes the width here and not the colour: a focused field has the ordinary border even
// when required and empty, and commandFieldBorderWidth makes it thicker.
QColor commandFieldBorder(kit::Appearance appearance, bool focused, bool required, bool empty)
{
    if (!focused && required && empty) {
        // The desktop palette's orange, as every other warning mark of the program.
        QColor orange = kit::DesignTokens::systemOrange().resolve(appearance);
        orange.setAlphaF(0.45f);
        return orange;
    }
    return overlay(0.2, 0.18).resolve(appearance);
}

// The focused width grows with the interface scale, while the unfocused line stays at 1.
double commandFieldBorderWidth(bool focused, double scale)
{
    return focused ? kit::InterfaceMetrics{scale}.scaled(2) : 1.0;
}

QColor commandFieldTextColor(kit::Appearance appearance)
{
    return kit::DesignTokens::textPrimary().resolve(appearance);
}

QColor commandFieldCaretColor() { return QColor(255, 255, 255); }

// Inline row

InlineArgumentFields::InlineArgumentFields(std::vector<InlineArgument> arguments, std::optional<QString> symbol, IconTint tint,
                                           ArgumentBindings bindings, kit::KitEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_arguments(std::move(arguments)), m_symbol(std::move(symbol)), m_tint(tint),
      m_bindings(std::move(bindings)), m_environment(environment)
{
    setObjectName(QStringLiteral("InlineArgumentFields"));
    // The static runs the installation once per process, with the first row; the comma expression
    // only supplies a value to initialise it with.
    [[maybe_unused]] static const bool accessible = (QAccessible::installFactory(choiceFieldAccessible), true);
    const double scale = environment.metrics().scale;
    auto* row = new QHBoxLayout(this);
    // Space for the symbol that paintEvent draws, the tile's side plus a gap; no child widget
    // stands there.
    row->setContentsMargins(m_symbol ? static_cast<int>(environment.scaled(26) + environment.scaled(4)) : 0, 0, 0, 0);
    row->setSpacing(static_cast<int>(environment.scaled(4)));
    for (const auto& argument : m_arguments) {
        auto* field = new InlineField(argument, inlineArgumentTextWidth(argument.title, scale), environment, this);
        const QString id = argument.id;
        if (field->edit) {
            // The filter sits on whichever widget takes the focus: the edit of a text field, or a
            // choice field itself.
            field->edit->installEventFilter(this);
            // textEdited fires for the user's edits but not for setText, so the setText in sync()
            // cannot write back to the host. The host gets the text before sync() reads it,
            // otherwise the old value would overwrite what was typed.
            connect(field->edit, &QLineEdit::textEdited, this, [this, id](const QString& text) {
                if (m_bindings.set)
                    m_bindings.set(id, text);
                sync();
            });
            connect(field->edit, &QLineEdit::returnPressed, this, [this] {
                if (m_bindings.submit)
                    m_bindings.submit();
            });
        } else {
            field->installEventFilter(this);
            field->open = [this, id] {
                if (m_bindings.openOptions)
                    m_bindings.openOptions(id);
            };
        }
        row->addWidget(field);
        m_fields.push_back(field);
    }
    row->addStretch(0);
    setFixedHeight(static_cast<int>(environment.scaled(26)));
    // Starts from the host's present focus, so that the sync() below does not take it for a move.
    m_lastFocus = m_bindings.focused ? m_bindings.focused() : std::nullopt;
    sync();
}

// Returns the widget that takes focus, the line edit or the choice field, and null for an unknown
// id. The cast holds because the constructor puts nothing but InlineField objects into m_fields.
QWidget* InlineArgumentFields::field(const QString& id) const
{
    for (auto* widget : m_fields) {
        auto* f = static_cast<InlineField*>(widget);
        if (f->argument.id == id)
            return f->edit ? static_cast<QWidget*>(f->edit) : f;
    }
    return nullptr;
}

// Answers as of the last sync(); a change made by the host shows here only after another one.
bool InlineArgumentFields::showsOwed(const QString& id) const
{
    for (auto* widget : m_fields) {
        auto* f = static_cast<InlineField*>(widget);
        if (f->argument.id == id)
            return f->owed;
    }
    return false;
}

// Compares the host's focus with the last one seen and reports the field that was left. Going from
// a to b records a and keeps b for next time. Leaving the row altogether raises no FocusIn on its
// fields, so that move is noticed at the next sync().
void InlineArgumentFields::focusChanged()
{
    const auto now = m_bindings.focused ? m_bindings.focused() : std::nullopt;
    if (now != m_lastFocus) {
        m_visited.focusMoved(m_lastFocus, m_arguments);
        m_lastFocus = now;
    }
}

void InlineArgumentFields::sync()
{
    // Comes first so that a field just left can already be marked in this pass.
    focusChanged();
    const auto focus = m_bindings.focused ? m_bindings.focused() : std::nullopt;
    for (auto* widget : m_fields) {
        auto* f = static_cast<InlineField*>(widget);
        const QString text = m_bindings.get ? m_bindings.get(f->argument.id) : QString();
        f->focused = focus == f->argument.id;
        f->owed = m_visited.showsOwed(f->argument, text);
        f->setToolTip(inlineArgumentTooltip(f->argument, f->owed));
        if (f->edit) {
            // setText moves the cursor to the end and drops the selection. When the host echoes
            // the typed text, skipping it keeps the cursor in place: an x typed between a and b
            // leaves it after the x, not after the b.
            if (f->edit->text() != text)
                f->edit->setText(text);
            f->edit->setToolTip(f->toolTip());
            // setFocus can raise FocusIn and so enter sync() again through eventFilter. The
            // hasFocus test ends that, since the inner call finds the focus already in place.
            if (f->focused && !f->edit->hasFocus())
                f->edit->setFocus();
        } else {
            f->choiceText = text;
            // The event is built only while assistive technology is listening.
            if (QAccessible::isActive()) {
                QAccessibleValueChangeEvent changed(f, text.isEmpty() ? argumentText("No value") : text);
                QAccessible::updateAccessibility(&changed);
            }
            if (f->focused && !f->hasFocus())
                f->setFocus();
        }
        f->update();
    }
}

// Reports to the host which field the user entered by click or Tab. FocusOut is not passed on, so
// the host's focus stays as it was when the window merely loses activation.
bool InlineArgumentFields::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        for (auto* widget : m_fields) {
            auto* f = static_cast<InlineField*>(widget);
            if (watched == f || watched == f->edit) {
                // Skips the report when the host already names this field, as when sync() moved
                // the focus on the host's behalf.
                if (m_bindings.setFocused && (!m_bindings.focused || m_bindings.focused() != f->argument.id))
                    m_bindings.setFocused(f->argument.id);
                sync();
                break;
            }
        }
    }
    // The base class returns false, so the widget still receives the event.
    return QWidget::eventFilter(watched, event);
}

void InlineArgumentFields::paintEvent(QPaintEvent*)
{
    if (!m_symbol)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = m_environment.scaled(26);
    const QRectF square(0, (height() - side) / 2, side, side);
    // Tile, corner and glyph are all derived from the side. A side of 26 gives a tile of about
    // 20.9, centred with some 2.5 around it, a corner radius of about 5.4 and a glyph of about 13.
    const double tile = side * 0.8046875;
    const QRectF tileRect(square.center().x() - tile / 2, square.center().y() - tile / 2, tile, tile);
    // The cast requires both IconTint enums to give the same tints the same values.
    const auto fill = kit::DesignTokens::iconTileTinted(static_cast<kit::IconTint>(m_tint), m_environment.isDark());
    QPainterPath path;
    path.addPath(kit::roundedRectPath(tileRect, tile * 0.26));
    painter.fillPath(path, fill.fill.in(tileRect));
    const double glyph = tile * 0.62;
    kit::drawSymbol(painter, *m_symbol,
                    QRectF(tileRect.center().x() - glyph / 2, tileRect.center().y() - glyph / 2, glyph, glyph),
                    QColor(255, 255, 255));
}

// Extension row

namespace {

// A line edit draws its caret in the text's colour; the extension fields tint the caret apart
// from the text, so the style draws none and the field paints its own at the cursor, blinking
// at the desktop's rate while the field has focus.
class CaretlessStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        // A width of zero makes the line edit draw no caret; every other metric comes from the
        // base style.
        if (metric == PM_TextCursorWidth)
            return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

class TintedCaretLineEdit final : public QLineEdit {
public:
    TintedCaretLineEdit(QColor caret, QWidget* parent) : QLineEdit(parent), m_caret(std::move(caret))
    {
        // Over the program's own style, so that the field looks as the others do.
        auto* style = new CaretlessStyle(QApplication::style()->name());
        // setStyle does not take ownership, so the field becomes the parent and frees the style.
        style->setParent(this);
        setStyle(style);
        // The flash time covers a full cycle of on and off, so the timer toggles at half of it:
        // 1000 ms gives a toggle every 500 ms.
        m_blink.setInterval(QGuiApplication::styleHints()->cursorFlashTime() / 2);
        connect(&m_blink, &QTimer::timeout, this, [this] {
            m_caretOn = !m_caretOn;
            update();
        });
        // A moved caret shows at once, as the line edit's own does.
        connect(this, &QLineEdit::cursorPositionChanged, this, [this] { restartBlink(); });
        // Text can change while the cursor stays where it is, as when Delete removes the character
        // after it.
        connect(this, &QLineEdit::textChanged, this, [this] { restartBlink(); });
    }

    bool showsCaret() const { return hasFocus() && m_caretOn && !isReadOnly(); }
    QRect caretRect() const
    {
        // The line edit's cursor rectangle starts 5 pixels before the insertion point.
        const QRect around = cursorRect();
        return QRect(around.left() + 5, around.top(), 1, around.height());
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The text is painted first so that the caret lies on top of it.
        QLineEdit::paintEvent(event);
        if (!showsCaret())
            return;
        QPainter painter(this);
        painter.fillRect(caretRect(), m_caret);
    }
    void focusInEvent(QFocusEvent* event) override
    {
        QLineEdit::focusInEvent(event);
        restartBlink();
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QLineEdit::focusOutEvent(event);
        // An unfocused field needs no timer to wake it for repaints.
        m_blink.stop();
        m_caretOn = false;
        update();
    }

private:
    void restartBlink()
    {
        // sync() may set the text of a field without focus, and that signal lands here too; its
        // timer must not start.
        if (!hasFocus())
            return;
        // Begins with the visible phase; starting a running timer resets it, so the caret stays
        // solid while the user types.
        m_caretOn = true;
        // A flash time of zero asks for a caret that does not blink.
        if (m_blink.interval() > 0)
            m_blink.start();
        update();
    }

    QColor m_caret;
    QTimer m_blink;
    bool m_caretOn = false;
};

class CommandField final : public QWidget {
public:
    // The edit is made a direct child of this frame, and the row relies on that to get from an
    // edit back to its frame.
    CommandField(const QString& placeholder, bool required, double textWidth, kit::KitEnvironment& environment,
                 QWidget* parent)
        : QWidget(parent), required(required), m_environment(environment)
    {
        const double inset = environment.scaled(6);
        setFixedSize(static_cast<int>(textWidth + 2 * inset), static_cast<int>(environment.scaled(26)));
        const auto appearance = environment.appearance();
        edit = new TintedCaretLineEdit(commandFieldCaretColor(), this);
        styleLineEdit(edit, placeholder, environment.font(kit::DesignTokens::calloutFont),
                      commandFieldTextColor(appearance), overlay(0.4, 0.42).resolve(appearance));
        edit->setGeometry(static_cast<int>(inset), 0, static_cast<int>(textWidth), height());
        setToolTip(commandArgumentTooltip(placeholder, required));
        edit->setToolTip(toolTip());
    }

    QLineEdit* edit = nullptr;
    bool required = false;
    bool focused = false;

    // Worked out from the edit's present text, with no memory of visits; it is the same condition
    // that turns the border orange in commandFieldBorder.
    bool marked() const { return !focused && required && edit->text().isEmpty(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const auto appearance = m_environment.appearance();
        const double scale = m_environment.metrics().scale;
        // The border depends on the focus flag and the text, so the row's sync() calls update()
        // after changing them.
        paintFieldChrome(painter, QRectF(rect()), m_environment.scaled(12), overlay(0.05, 0.04).resolve(appearance),
                         commandFieldBorder(appearance, focused, required, edit->text().isEmpty()),
                         commandFieldBorderWidth(focused, scale));
    }

private:
    kit::KitEnvironment& m_environment;
};

} // namespace

// The three lists belong together by index, and names sets the number of fields. Where a shorter
// list ends, the field is not required or has no placeholder: three names with one required flag
// give two optional fields.
CommandArgumentsRow::CommandArgumentsRow(std::vector<QString> names, std::vector<QString> placeholders,
                                         std::vector<bool> required, std::optional<EntryIcon> icon,
                                         ArgumentBindings bindings, kit::KitEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_names(std::move(names)), m_placeholders(std::move(placeholders)), m_required(std::move(required)),
      m_icon(std::move(icon)), m_bindings(std::move(bindings)), m_environment(environment)
{
    setObjectName(QStringLiteral("CommandArgumentsRow"));
    const double scale = environment.metrics().scale;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(m_icon ? static_cast<int>(environment.scaled(26) + environment.scaled(4)) : 0, 0, 0, 0);
    row->setSpacing(static_cast<int>(environment.scaled(4)));
    for (std::size_t i = 0; i < m_names.size(); ++i) {
        const bool isRequired = i < m_required.size() && m_required[i];
        const QString placeholder = i < m_placeholders.size() ? m_placeholders[i] : QString();
        auto* field = new CommandField(placeholder, isRequired, commandArgumentTextWidth(placeholder, scale), environment, this);
        const QString name = m_names[i];
        field->edit->installEventFilter(this);
        connect(field->edit, &QLineEdit::textEdited, this, [this, name](const QString& text) {
            if (m_bindings.set)
                m_bindings.set(name, text);
            sync();
        });
        connect(field->edit, &QLineEdit::returnPressed, this, [this] {
            if (m_bindings.submit)
                m_bindings.submit();
        });
        row->addWidget(field);
        // Keeps m_fields in the order and length of m_names; field(), sync() and eventFilter() use
        // one index for both.
        m_fields.push_back(field->edit);
    }
    row->addStretch(0);
    setFixedHeight(static_cast<int>(environment.scaled(26)));
    sync();
}

void CommandArgumentsRow::setIconImages(std::function<std::optional<QImage>()> cached,
                                        std::function<void(std::function<void()>)> load)
{
    m_cachedIcon = std::move(cached);
    m_loadIcon = std::move(load);
    // Lets the new loader be asked even if the previous one already was.
    m_iconRequested = false;
    update();
}

QLineEdit* CommandArgumentsRow::field(const QString& name) const
{
    for (std::size_t i = 0; i < m_names.size(); ++i)
        if (m_names[i] == name)
            return m_fields[i];
    return nullptr;
}

bool CommandArgumentsRow::showsRequiredMark(const QString& name) const
{
    // The edit's parent is its CommandField because the layout receives the frame and not the
    // edit.
    if (auto* edit = field(name))
        return static_cast<CommandField*>(edit->parentWidget())->marked();
    return false;
}

// Same exchange as in the inline row, without visited fields. The value is set before the repaint
// is requested, so the mark is drawn from the new text.
void CommandArgumentsRow::sync()
{
    const auto focus = m_bindings.focused ? m_bindings.focused() : std::nullopt;
    for (std::size_t i = 0; i < m_names.size(); ++i) {
        auto* edit = m_fields[i];
        auto* frame = static_cast<CommandField*>(edit->parentWidget());
        const QString text = m_bindings.get ? m_bindings.get(m_names[i]) : QString();
        if (edit->text() != text)
            edit->setText(text);
        frame->focused = focus == m_names[i];
        if (frame->focused && !edit->hasFocus())
            edit->setFocus();
        frame->update();
    }
}

bool CommandArgumentsRow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        for (std::size_t i = 0; i < m_fields.size(); ++i) {
            if (watched == m_fields[i]) {
                // Avoids telling the host about a focus it already has, which happens when sync()
                // placed it.
                if (m_bindings.setFocused && (!m_bindings.focused || m_bindings.focused() != m_names[i]))
                    m_bindings.setFocused(m_names[i]);
                sync();
                break;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// A tile is drawn directly, a symbol by name, and other kinds from the cached picture. Whatever
// cannot be drawn ends at the grey square.
void CommandArgumentsRow::paintEvent(QPaintEvent*)
{
    if (!m_icon)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = m_environment.scaled(26);
    const QRectF square(0, (height() - side) / 2, side, side);
    if (m_icon->kind == EntryIcon::Case::tile) {
        // The same proportions as in InlineArgumentFields::paintEvent; change both together to
        // keep the two rows alike.
        const double tile = side * 0.8046875;
        const QRectF tileRect(square.center().x() - tile / 2, square.center().y() - tile / 2, tile, tile);
        const auto fill = kit::DesignTokens::iconTileTinted(static_cast<kit::IconTint>(m_icon->tint), m_environment.isDark());
        QPainterPath path;
        path.addPath(kit::roundedRectPath(tileRect, tile * 0.26));
        painter.fillPath(path, fill.fill.in(tileRect));
        const double glyph = tile * 0.62;
        kit::drawSymbol(painter, m_icon->name,
                        QRectF(tileRect.center().x() - glyph / 2, tileRect.center().y() - glyph / 2, glyph, glyph),
                        QColor(255, 255, 255));
        return;
    }
    if (m_icon->kind != EntryIcon::Case::symbol && m_cachedIcon) {
        // A null image counts as not there yet. A usable one is stretched to the square whatever
        // its proportions.
        if (const auto image = m_cachedIcon(); image && !image->isNull()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(square, *image);
            return;
        }
        // The grey square stands in only while the picture is on its way.
        if (!m_iconRequested && m_loadIcon) {
            // Painting happens often but the picture is requested once. The flag is set before the
            // call, so a loader that answers immediately cannot cause a second request.
            m_iconRequested = true;
            // The answer may come after the row is gone, and the QPointer then reads null.
            // Otherwise the repaint asks m_cachedIcon again; the row keeps no picture itself.
            m_loadIcon([self = QPointer<CommandArgumentsRow>(this)] {
                if (self)
                    self->update();
            });
        }
    }
    // The result of drawSymbol matters: when it reports failure, painting goes on to the grey
    // square. The margin of 3 is not scaled, so a side of 26 leaves 20 for the symbol.
    if (m_icon->kind == EntryIcon::Case::symbol && kit::drawSymbol(painter, m_icon->name, square.adjusted(3, 3, -3, -3),
                                                                    kit::DesignTokens::textSecondary().resolve(m_environment.appearance())))
        return;
    QPainterPath placeholder;
    const double radius = m_environment.scaled(10);
    placeholder.addPath(kit::roundedRectPath(square, radius));
    painter.fillPath(placeholder, overlay(0.06, 0.06).resolve(m_environment.appearance()));
}

} // namespace kv::launcher_ui
