/*
 * Turns the render nodes of an extension's form into fields for text, checks, files, dates and
 * choices, and reports the user's edits to the form's host. A field keeps the node it was last
 * given and reads its state from it; an action sends the new value out through the host's change,
 * and the look follows when a new node is rendered. Return and Space go through formKey first,
 * then a field tries its own keys, and what is left is forwarded to the palette. Date and picker
 * fields add a popup that lives in the window: syncList brings it, the palette's open flag and the
 * spoken text in line with the field's state, and the popup's callbacks lead back into the field
 * by row index.
 */
#include "extensions/forms/ui/extension_form_widgets.h"
#include "palette/kit/ui/kit_widget.h"

#include <QCursor>

#include "extensions/views/extension_image.h"
#include "extensions/views/extension_image_store.h"
#include "extensions/views/ui/extension_command_view.h"
#include "palette/core/palette_state.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>

#include <algorithm>

namespace kv::extensions {

namespace {

// Looks the text up under one shared translation context; without a matching translation the
// English text itself comes back, so it doubles as key and fallback.
QString formText(const char* english)
{
    return QCoreApplication::translate("ExtensionForm", english);
}

QColor overlay(kit::KitEnvironment& environment, double dark, double light)
{
    return environment.color(kit::dynamicOverlayColor(dark, light));
}

// The default weight of -1 keeps the weight that the text style brings; only a positive weight
// replaces it.
QFont styleFont(kit::KitEnvironment& environment, kit::TextStyle style, int weight = -1)
{
    QFont font = kit::InterfaceMetrics::scaledFont(style, environment.metrics().scale);
    if (weight > 0)
        font.setWeight(QFont::Weight(weight));
    return font;
}

double fieldScale(kit::KitEnvironment& environment)
{
    return environment.metrics().scale;
}

// A missing property reads the same as an empty one here. Code that must tell them apart, such as
// the choice of accessible names, asks the node directly.
QString stringProp(const RenderNode& node, const char* key)
{
    return node.string(QString::fromLatin1(key)).value_or(QString());
}

// The symbol sits in a square against the right edge of the rect, centred vertically. It points up
// only while a list is open below the field; a list that opened above (flipped) and a closed field
// both get the downward one.
void paintChevron(QPainter& painter, kit::KitEnvironment& environment, const QRectF& rect, bool open, bool flipped)
{
    const double side = environment.scaled(10);
    const QRectF box(rect.right() - side, rect.center().y() - side / 2, side, side);
    kit::drawSymbol(painter, open && !flipped ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"), box,
                    overlay(environment, 0.6, 0.6), 600);
}

} // namespace

// A pen is centred on its path, so the border is drawn on a rect inset by half the line width and
// stays wholly inside the field. The radius shrinks by the same half, which keeps the two curves
// concentric: with a radius of 12 and a line of 2, the border runs 1 inside with a radius of 11.
void paintFieldChrome(QPainter& painter, const QRectF& rect, kit::KitEnvironment& environment, bool focused, bool open)
{
    const double radius = environment.scaled(12);
    const double line = focused || open ? environment.scaled(2) : 1.0;
    QPainterPath path;
    path.addPath(kit::roundedRectPath(rect, radius));
    painter.fillPath(path, overlay(environment, 0.05, 0.04));
    QPainterPath border;
    const QRectF inset = rect.adjusted(line / 2, line / 2, -line / 2, -line / 2);
    border.addPath(kit::roundedRectPath(inset, radius - line / 2));
    painter.strokePath(border, QPen(overlay(environment, 0.20, 0.18), line));
}

// The error goes before the info, and absent or empty texts are skipped so that no stray separator
// is left. Error "Required" with info "Your name" gives "Required. Your name"; with neither, the
// result is nullopt rather than an empty string.
std::optional<QString> fieldHint(const std::optional<QString>& info, const std::optional<QString>& error)
{
    QStringList parts;
    for (const auto& text : {error, info})
        if (text && !text->isEmpty())
            parts << *text;
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(". "));
}

// A list field's hint: its own texts first, then what pressing it does (or that it is open).
QString listFieldHint(const std::optional<QString>& info, const std::optional<QString>& error, const QString& stateText)
{
    if (auto hint = fieldHint(info, error))
        return *hint + QStringLiteral(". ") + stateText;
    return stateText;
}

// ---- Base

ExtensionFormFieldWidget::ExtensionFormFieldWidget(ExtensionFormFieldHost& host, QWidget* parent)
    : QWidget(parent)
    , m_host(host)
{
    // Fields that take keys themselves keep this policy. The text field and text area set NoFocus
    // again in their constructors, because there the inner editor holds the focus.
    setFocusPolicy(Qt::StrongFocus);
    // The platform's focus ring is turned off because the fields paint their own, wider border for
    // the focused state.
    setAttribute(Qt::WA_MacShowFocusRect, false);
}

// Overrides call this to store the node and index, and whatever reads m_node in them must come
// after the call. It also sets m_rendered, so an override that treats the first render differently
// has to test that flag before calling. A node without info and error clears the description left
// by the previous one.
void ExtensionFormFieldWidget::render(const RenderNode& node, std::optional<int> index)
{
    m_node = node;
    m_index = index;
    m_rendered = true;
    if (auto hint = fieldHint(node.string(QStringLiteral("info")), node.string(QStringLiteral("error"))))
        setAccessibleDescription(*hint);
    else
        setAccessibleDescription(QString());
    update();
}

// The form's index decides, not Qt's hasFocus: in the text fields the inner editor has Qt's focus,
// so this widget would report none.
bool ExtensionFormFieldWidget::isFocusedField() const
{
    return m_host.focusedIndex() == m_index;
}

bool ExtensionFormFieldWidget::event(QEvent* event)
{
    // Tab steps through the form by the palette's selection, not through Qt's focus chain; it
    // leaves an open list behind closed, with its query.
    if (event->type() == QEvent::KeyPress) {
        // QWidget::event uses Tab and Backtab for its own focus step before keyPressEvent is
        // reached, so they have to be caught here. Returning true stops that step.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            dismissList();
            m_host.forwardKey(key);
            return true;
        }
    }
    return QWidget::event(event);
}

void ExtensionFormFieldWidget::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // Focus moved by the form itself is already known; a click or the keyboard moves the form's.
    if (event->reason() != Qt::OtherFocusReason && event->reason() != Qt::ActiveWindowFocusReason && m_index)
        m_host.focusField(m_index);
}

// The event filter of the text fields hands the inner editor's events to this method, since that
// editor and not the field receives focus and keys. A result of true means the key was used up and
// the editor must not see it. Focus events return false so that the editor still handles them;
// they are only used to tell the host and to repaint the border.
bool ExtensionFormFieldWidget::editorEvent(QEvent* event, ExtensionFormField field)
{
    if (event->type() == QEvent::FocusIn) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::OtherFocusReason && reason != Qt::ActiveWindowFocusReason && m_index)
            m_host.focusField(m_index);
        update();
        return false;
    }
    if (event->type() == QEvent::FocusOut) {
        update();
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // There is no activate action for an editor, so an activate outcome would be consumed here
    // without doing anything.
    if (formKey(key, field, {}))
        return true;
    // Editing chords stay with the editor; the palette takes Tab, Escape, the action menu and
    // shortcuts, and in a one-line field the arrows that move the selection.
    const bool editing = key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Cut)
        || key->matches(QKeySequence::SelectAll) || key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo);
    const bool lineArrows = field == ExtensionFormField::text && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down);
    // Ctrl+K is forwarded from both editors while Ctrl+C stays with them. Up leaves a one-line
    // field but moves the caret in a text area. A submit key that formKey let pass is forwarded
    // from a one-line field and stays with the editor in a text area.
    const bool passes = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Escape || lineArrows
        || (field == ExtensionFormField::text && isFormSubmitKey(key->key()))
        || ((key->modifiers() & Qt::ControlModifier) && !editing && !isFormSubmitKey(key->key()));
    if (!passes)
        return false;
    m_host.forwardKey(key);
    return true;
}

// Common gate for the submit keys and Space. False means the key is still free and the caller goes
// on with its own handling; true means it is used up, even if nothing visible happened. The
// activate function is run only when the decision is to activate, and it may be empty.
bool ExtensionFormFieldWidget::formKey(QKeyEvent* event, ExtensionFormField field, const std::function<void()>& activate)
{
    if (!isFormSubmitKey(event->key()) && event->key() != Qt::Key_Space)
        return false;
    PaletteState* palette = m_host.palette();
    // The keypad modifier is masked out so that Enter on the keypad is not taken for a chord with
    // a modifier. Without a palette, both composing and an open menu count as false.
    const auto outcome = ExtensionFormKeys::decide(field, event->key(), event->modifiers() & ~Qt::KeypadModifier,
                                                   palette && palette->isComposing(), palette && palette->menuOpen());
    using O = ExtensionFormKeys::Outcome;
    switch (outcome) {
    case O::pass: return false;
    case O::swallow: return true;
    case O::submit:
        // A held key repeats; the repeats are still consumed, but only the first press submits or
        // activates. The list is dismissed before submitting, so the host's submit does not run
        // with this field's list still open.
        if (!event->isAutoRepeat()) {
            dismissList();
            m_host.submit();
        }
        return true;
    case O::activate:
        if (!event->isAutoRepeat() && activate)
            activate();
        return true;
    }
    return false;
}

// ---- Text field

ExtensionTextField::ExtensionTextField(ExtensionFormFieldHost& host, bool secure, QWidget* parent)
    : ExtensionFormFieldWidget(host, parent)
    , m_edit(new QLineEdit(this))
    , m_secure(secure)
{
    // The inner editor is what takes focus and typing; the outer widget only paints the frame
    // around it. Whoever moves the focus has to use focusTarget.
    setFocusPolicy(Qt::NoFocus);
    m_edit->setFrame(false);
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    if (secure)
        m_edit->setEchoMode(QLineEdit::Password);
    m_edit->installEventFilter(this);
    // The textEdited signal fires for the user's edits and not for setText, so render can replace
    // the text without reporting it back. The text state decides through its optional result
    // whether an edit is reported at all.
    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (const auto report = m_text.edit(text))
            m_host.change(m_node, QJsonValue(*report));
    });
}

QWidget* ExtensionTextField::focusTarget()
{
    return m_edit;
}

QSize ExtensionTextField::sizeHint() const
{
    auto& environment = m_host.environment();
    return QSize(int(ExtensionFormMetrics::fieldWidth(fieldScale(environment))),
                 int(ExtensionFormMetrics::singleLineHeight(fieldScale(environment))));
}

// The first render seeds the text state and the editor. Later ones touch the editor only when the
// text state says the incoming value has to be shown, because setText moves the caret to the end
// and drops the undo history. The m_rendered test has to stay ahead of the base render, which sets
// that flag.
void ExtensionTextField::render(const RenderNode& node, std::optional<int> index)
{
    const QString value = stringProp(node, "value");
    if (!m_rendered) {
        m_text.appear(value);
        m_edit->setText(value);
    } else if (m_text.render(value)) {
        m_edit->setText(m_text.text());
    }
    ExtensionFormFieldWidget::render(node, index);
    m_edit->setFont(styleFont(env(), kit::TextStyle::body));
    m_edit->setPlaceholderText(stringProp(node, "placeholder"));
    QPalette colours = m_edit->palette();
    colours.setColor(QPalette::Text, overlay(env(), 1, 1));
    colours.setColor(QPalette::PlaceholderText, overlay(env(), 0.4, 0.42));
    m_edit->setPalette(colours);
    const auto title = node.string(QStringLiteral("title"));
    const auto placeholder = node.string(QStringLiteral("placeholder"));
    // Spoken name by preference: the title, then the placeholder, then a generic word. An empty
    // title that is present still wins over the placeholder, as only absence is tested.
    m_edit->setAccessibleName(title ? *title : placeholder ? *placeholder : formText("Text"));
    // The base render put the hint on the outer widget; the editor is the one with the focus, so
    // it gets a copy.
    m_edit->setAccessibleDescription(accessibleDescription());
}

bool ExtensionTextField::eventFilter(QObject* watched, QEvent* event)
{
    // Only the key presses consumed by editorEvent are stopped here; everything else continues to
    // the editor.
    if (watched == m_edit && editorEvent(event, ExtensionFormField::text))
        return true;
    return ExtensionFormFieldWidget::eventFilter(watched, event);
}

void ExtensionTextField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintFieldChrome(painter, QRectF(rect()), env(), isFocusedField(), false);
}

void ExtensionTextField::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The editor is inset so that the border painted by the field shows around it. With insets of
    // 12 and 8, a field of 300 by 40 leaves an editor of 276 by 24.
    const int side = int(env().scaled(12)), top = int(env().scaled(8));
    m_edit->setGeometry(rect().adjusted(side, top, -side, -top));
}

// ---- Text area

ExtensionTextArea::ExtensionTextArea(ExtensionFormFieldHost& host, QWidget* parent)
    : ExtensionFormFieldWidget(host, parent)
    , m_edit(new QPlainTextEdit(this))
{
    setFocusPolicy(Qt::NoFocus);
    m_edit->setFrameShape(QFrame::NoFrame);
    m_edit->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; }"));
    // The field paints its frame and the placeholder underneath the editor, so both the editor and
    // its viewport have to stay see-through.
    m_edit->viewport()->setAutoFillBackground(false);
    m_edit->setTabChangesFocus(true);
    m_edit->installEventFilter(this);
    // Unlike textEdited on a line edit, textChanged also fires for setPlainText, hence the
    // m_applying guard against reporting rendered text as an edit. The repaint comes before the
    // guard because the placeholder depends on whether the editor is empty, however the text got
    // there.
    connect(m_edit, &QPlainTextEdit::textChanged, this, [this] {
        update();
        if (m_applying)
            return;
        if (const auto report = m_text.edit(m_edit->toPlainText()))
            m_host.change(m_node, QJsonValue(*report));
    });
}

QWidget* ExtensionTextArea::focusTarget()
{
    return m_edit;
}

QSize ExtensionTextArea::sizeHint() const
{
    auto& environment = m_host.environment();
    return QSize(int(ExtensionFormMetrics::fieldWidth(fieldScale(environment))), int(environment.scaled(78)));
}

void ExtensionTextArea::render(const RenderNode& node, std::optional<int> index)
{
    const QString value = stringProp(node, "value");
    // The signal is delivered during setPlainText, in the same call, so setting the flag around
    // these lines is enough to keep the handler from reporting. It must be cleared again before
    // the user types, or edits would be lost.
    m_applying = true;
    if (!m_rendered) {
        m_text.appear(value);
        m_edit->setPlainText(value);
    } else if (m_text.render(value)) {
        m_edit->setPlainText(m_text.text());
    }
    m_applying = false;
    ExtensionFormFieldWidget::render(node, index);
    m_edit->setFont(styleFont(env(), kit::TextStyle::body));
    QPalette colours = m_edit->palette();
    colours.setColor(QPalette::Text, overlay(env(), 1, 1));
    m_edit->setPalette(colours);
    m_edit->setAccessibleName(node.string(QStringLiteral("title")).value_or(formText("Text area")));
}

bool ExtensionTextArea::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && editorEvent(event, ExtensionFormField::textArea))
        return true;
    return ExtensionFormFieldWidget::eventFilter(watched, event);
}

void ExtensionTextArea::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintFieldChrome(painter, QRectF(rect()), env(), isFocusedField(), false);
    // The editor's current text is tested and not the node's value, so the placeholder goes away
    // with the first character typed, without waiting for a new render.
    if (m_edit->toPlainText().isEmpty()) {
        painter.setFont(styleFont(env(), kit::TextStyle::body));
        painter.setPen(overlay(env(), 0.4, 0.42));
        const double side = env().scaled(12), top = env().scaled(8);
        painter.drawText(QRectF(rect()).adjusted(side, top, -side, -top), Qt::AlignLeft | Qt::AlignTop,
                         stringProp(m_node, "placeholder"));
    }
}

void ExtensionTextArea::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The editor's own margin is about 5: shifted out so its text lines up with the placeholder.
    const int side = int(env().scaled(12) - env().scaled(5)), top = int(env().scaled(8) - 4);
    // Where the scaled values equal their arguments, the insets are 7 and 4, so a field of 300 by
    // 78 holds an editor of 286 by 70.
    m_edit->setGeometry(rect().adjusted(side, top, -side, -top));
}

// ---- Checkbox

namespace {
// Declared early because the constructors of the checkbox and the file picker need it, while its
// body needs the accessible classes that come after the list fields.
void installListFieldAccessible();
}

ExtensionCheckbox::ExtensionCheckbox(ExtensionFormFieldHost& host, QWidget* parent)
    : ExtensionFormFieldWidget(host, parent)
{
    setAttribute(Qt::WA_Hover);
    installListFieldAccessible();
}

// The old state has to be read before the base render replaces m_node, as isChecked looks at that
// node. Comparing the two keeps assistive technology from hearing about renders that leave the box
// as it was.
void ExtensionCheckbox::render(const RenderNode& node, std::optional<int> index)
{
    const bool wasChecked = isChecked();
    ExtensionFormFieldWidget::render(node, index);
    if (isChecked() != wasChecked) {
        QAccessible::State changed;
        // The flag in a state change event names which state changed, not its new value, so it is
        // true for switching off as well. The new value is then read from the accessible object.
        changed.checked = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
    const auto label = node.string(QStringLiteral("label"));
    const auto title = node.string(QStringLiteral("title"));
    setAccessibleName(label ? *label : title ? *title : formText("Checkbox"));
}

bool ExtensionCheckbox::isChecked() const
{
    return m_node.boolean(QStringLiteral("value")).value_or(false);
}

// Reports the opposite of the current value but does not store it: the box is drawn from m_node,
// so it changes with the render that brings the new value.
void ExtensionCheckbox::toggle()
{
    m_host.focusField(m_index);
    m_host.change(m_node, QJsonValue(!isChecked()));
}

// The order of the tests sets the priority. Focus wins over a checked box; a checked box without
// focus needs no border as its accent fill shows the shape; hovering matters only for an
// unchecked, unfocused box.
QColor ExtensionCheckbox::borderColor() const
{
    auto& environment = m_host.environment();
    if (isFocusedField())
        return overlay(environment, 0.20, 0.18);
    if (isChecked())
        return Qt::transparent;
    if (m_hovered)
        return overlay(environment, 0.20, 0.18);
    return overlay(environment, 0.26, 0.30);
}

QSize ExtensionCheckbox::sizeHint() const
{
    auto& environment = m_host.environment();
    return QSize(int(ExtensionFormMetrics::fieldWidth(fieldScale(environment))),
                 int(ExtensionFormMetrics::singleLineHeight(fieldScale(environment))));
}

void ExtensionCheckbox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = env().scaled(14);
    // The half unit on the left puts the box off the widget's edge. Vertically it is centred: a
    // height of 40 and a side of 14 give a top of 13.
    const QRectF box(0.5, (height() - side) / 2, side, side);
    QPainterPath path;
    path.addPath(kit::roundedRectPath(box, 4));
    const bool checked = isChecked();
    painter.fillPath(path, checked ? env().color(kit::DesignTokens::accentColor()) : overlay(env(), 0.05, 0.04));
    const double line = isFocusedField() ? env().scaled(2) : 1.0;
    QPainterPath border;
    border.addPath(kit::roundedRectPath(box.adjusted(line / 2, line / 2, -line / 2, -line / 2), 4 - line / 2));
    painter.strokePath(border, QPen(borderColor(), line));
    if (checked) {
        const QRectF mark(box.center().x() - 4.5, box.center().y() - 4.5, 9, 9);
        kit::drawSymbol(painter, QStringLiteral("checkmark"), mark, Qt::white, 700);
    }
    painter.setFont(styleFont(env(), kit::TextStyle::body));
    painter.setPen(overlay(env(), 1, 1));
    // The label takes what is left after the box and a gap. In a width of 300 with a side of 14
    // and a gap of 6, the box ends at 14.5 and the text gets 279.5 from 20.5 on; longer labels end
    // in an ellipsis.
    const QRectF text(box.right() + env().scaled(6), 0, width() - box.right() - env().scaled(6), height());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(painter.font()).elidedText(stringProp(m_node, "label"), Qt::ElideRight, text.width()));
}

void ExtensionCheckbox::keyPressEvent(QKeyEvent* event)
{
    // The field handles only what formKey takes; the remaining keys, such as arrows, belong to the
    // palette and are passed on.
    if (formKey(event, ExtensionFormField::checkbox, [this] { toggle(); }))
        return;
    m_host.forwardKey(event);
}

void ExtensionCheckbox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        toggle();
}

void ExtensionCheckbox::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_hovered = true;
    update();
}

void ExtensionCheckbox::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_hovered = false;
    update();
}

// ---- File picker

ExtensionFilePicker::ExtensionFilePicker(ExtensionFormFieldHost& host, QWidget* parent)
    : ExtensionFormFieldWidget(host, parent)
{
    installListFieldAccessible();
}

void ExtensionFilePicker::render(const RenderNode& node, std::optional<int> index)
{
    ExtensionFormFieldWidget::render(node, index);
    setAccessibleName(node.string(QStringLiteral("title")).value_or(formText("File")));
}

// Static, so that painting and the accessible object read the same list from a node. A value that
// is missing or no array gives an empty list. Strings, numbers and booleans are taken as text, and
// elements of another kind are dropped without failing the rest.
QStringList ExtensionFilePicker::paths(const RenderNode& node)
{
    QStringList list;
    const RenderValue* value = node.prop(QStringLiteral("value"));
    if (!value || value->kind() != RenderValue::Kind::Array)
        return list;
    for (const RenderValue& element : value->arrayPayload()) {
        switch (element.kind()) {
        case RenderValue::Kind::String:
        case RenderValue::Kind::Number:
        case RenderValue::Kind::Bool:
            if (auto text = element.stringValue())
                list << *text;
            break;
        default: break;
        }
    }
    return list;
}

// Shows only the file names, not the folders: "/a/x.txt" and "/b/y.png" become "x.txt, y.png". An
// empty list gives the prompt text, which paintEvent draws in the dimmer colour.
QString ExtensionFilePicker::summary(const QStringList& paths)
{
    if (paths.isEmpty())
        return formText("Choose…");
    QStringList names;
    for (const QString& path : paths)
        names << QFileInfo(path).fileName();
    return names.join(QStringLiteral(", "));
}

// Asks the host for files and reports the answer as an array of paths that replaces the earlier
// value, not one that adds to it.
void ExtensionFilePicker::choose()
{
    m_host.focusField(m_index);
    // A node that says nothing allows several files and no folders.
    const bool multiple = m_node.boolean(QStringLiteral("allowMultipleSelection")).value_or(true);
    const bool folders = m_node.boolean(QStringLiteral("canChooseDirectories")).value_or(false);
    const bool files = m_node.boolean(QStringLiteral("canChooseFiles")).value_or(true);
    // The answer may come after the form has dropped this field, so the callback holds a guarded
    // pointer and gives up when it is null. The node is read when the answer arrives, which means
    // a render in between is taken into account.
    QPointer<ExtensionFilePicker> self(this);
    m_host.chooseFiles(multiple, files, folders, [self](const QStringList& chosen) {
        if (!self)
            return;
        QJsonArray list;
        for (const QString& path : chosen)
            list.append(path);
        self->m_host.change(self->m_node, list);
    });
}

QSize ExtensionFilePicker::sizeHint() const
{
    auto& environment = m_host.environment();
    return QSize(int(ExtensionFormMetrics::fieldWidth(fieldScale(environment))),
                 int(ExtensionFormMetrics::singleLineHeight(fieldScale(environment))));
}

void ExtensionFilePicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintFieldChrome(painter, QRectF(rect()), env(), isFocusedField(), false);
    const QStringList chosen = paths(m_node);
    const double side = env().scaled(12);
    const double icon = env().scaled(14);
    kit::drawSymbol(painter, QStringLiteral("doc"), QRectF(side, (height() - icon) / 2, icon, icon), overlay(env(), 0.6, 0.6));
    painter.setFont(styleFont(env(), kit::TextStyle::body));
    painter.setPen(chosen.isEmpty() ? overlay(env(), 0.4, 0.42) : overlay(env(), 1, 1));
    // Both side margins, the icon and one gap are taken off the width. With 12, 14 and 6 in a
    // field of 300, the text starts at 32 and has 256, so it ends at 288, one margin from the
    // right edge.
    const QRectF text(side + icon + env().scaled(6), 0, width() - 2 * side - icon - env().scaled(6), height());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(painter.font()).elidedText(summary(chosen), Qt::ElideRight, text.width()));
}

void ExtensionFilePicker::keyPressEvent(QKeyEvent* event)
{
    if (formKey(event, ExtensionFormField::filePicker, [this] { choose(); }))
        return;
    m_host.forwardKey(event);
}

void ExtensionFilePicker::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        choose();
}

// ---- Fields with a list

bool extensionCaretShown(qint64 millisecondsSinceKeystroke)
{
    // Each second since the last keystroke starts with half a second of visible caret: 0 to 499
    // shows it, 500 to 999 hides it, and 1250 shows it again. A negative time counts as 0, so the
    // caret is shown.
    return std::max<qint64>(millisecondsSinceKeystroke, 0) % 1000 < 500;
}

ExtensionListField::ExtensionListField(ExtensionFormFieldHost& host, QWidget* parent)
    : ExtensionFormFieldWidget(host, parent)
{
    // The interval equals half the blink period, so a repaint falls in each phase. The timer only
    // asks for repaints; paintLine starts and stops it and works out the phase from the elapsed
    // time.
    m_caretBlink.setInterval(500);
    connect(&m_caretBlink, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

// The popup is a child of the window and not of the field, so it would stay behind if the field
// did not remove it. The deferred deletion allows for the field being destroyed during a call that
// came from the popup.
ExtensionListField::~ExtensionListField()
{
    if (m_list)
        m_list->deleteLater();
}

// Closes the list of a field that is no longer shown, without going through syncList. The early
// return matters for the shared palette flag: a field whose own list is closed must not clear it
// on behalf of another field.
void ExtensionListField::leave()
{
    if (!isOpen())
        return;
    closeState();
    if (m_list)
        m_list->hide();
    if (PaletteState* palette = m_host.palette(); palette && palette->isControlListOpen())
        palette->setIsControlListOpen(false);
}

QSize ExtensionListField::sizeHint() const
{
    auto& environment = m_host.environment();
    return QSize(int(ExtensionFormMetrics::fieldWidth(fieldScale(environment))),
                 int(ExtensionFormMetrics::singleLineHeight(fieldScale(environment))));
}

// A field that lost the form's focus may not keep its list. The repaint is needed in both cases,
// since the border depends on the focus.
void ExtensionListField::focusMoved()
{
    if (!isFocusedField())
        dismissList();
    update();
}

// The state is closed first because syncList reads it; it then hides the popup and clears the
// palette's flag.
void ExtensionListField::dismissList()
{
    closeState();
    syncList();
}

void ExtensionListField::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Moved between the palette's content views the field shows again at once; a field that
    // stays hidden has left with its list.
    if (!isOpen())
        return;
    if (m_list)
        m_list->hide();
    // The popup is hidden at once, since as a child of the window it would not vanish with the
    // field. The decision whether the field has really left waits for the event loop; until then
    // the open state and the query are kept. The guarded pointer covers a field deleted in the
    // meantime.
    QPointer<ExtensionListField> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            if (self->isVisible())
                self->syncList();
            else
                self->leave();
        },
        Qt::QueuedConnection);
}

// The popup's position is in window coordinates and does not follow the field on its own.
void ExtensionListField::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (isOpen())
        syncList();
}

// The one place that makes popup, palette flag and spoken text match the field's state. Call it
// after a change to the open state, the query, the highlight or the items; calling it when nothing
// changed is harmless, as it sets everything afresh. The flag and the description are handled
// before the early return, so closing is covered too.
void ExtensionListField::syncList()
{
    const bool open = isOpen();
    describeState();
    if (PaletteState* palette = m_host.palette(); palette && palette->isControlListOpen() != open)
        palette->setIsControlListOpen(open);
    QWidget* host = window();
    // A field that is its own window has no surface to put the list on, and a hidden field must
    // not show one; both are treated like a closed field.
    if (!open || host == this || !isVisible()) {
        if (m_list)
            m_list->hide();
        update();
        return;
    }
    // Created at the first opening and reused later. When the field has moved to another window
    // the popup moves along; setParent hides a widget, which the show below makes up for.
    if (!m_list)
        m_list = new ExtensionPickerList(env(), m_host.images(), host);
    else if (m_list->parentWidget() != host)
        m_list->setParent(host);
    const double height = panelHeight();
    // The field's rect in the coordinates of the window, which is what the popup's geometry is
    // measured in. The side chosen by the placement is kept in m_flipped because the chevron
    // depends on it.
    const QRectF anchor(QPointF(mapTo(host, QPoint(0, 0))), QSizeF(size()));
    const auto placement = ExtensionFormMetrics::listPlacement(anchor, height, host->height(), fieldScale(env()));
    m_flipped = placement.opensAbove;
    // The list is the form's field width whatever width the field was given.
    const int listWidth = int(ExtensionFormMetrics::fieldWidth(fieldScale(env())));
    // The height is rounded up so that a fractional one does not cut the last row: 150.4 becomes
    // 151.
    m_list->setGeometry(QRect(int(anchor.left()), int(placement.top), listWidth, int(std::ceil(height))));
    // The popup can outlive the field until its deferred deletion runs, so its callbacks check
    // that the field still exists.
    QPointer<ExtensionListField> self(this);
    ExtensionPickerList::Callbacks callbacks{[self](int row) {
                                                 if (self)
                                                     self->chooseRow(row);
                                             },
                                             [self](int row) {
                                                 if (self)
                                                     self->highlightRow(row);
                                             }};
    // The rows are known to the popup by their index in this list. chooseRow and highlightRow
    // receive that index back, so they must count rows in the same order as listItems.
    m_list->setContent(listItems(), chosenValues(), highlightedRow(), m_host.assetsPath(), std::move(callbacks));
    m_list->show();
    m_list->raise();
    update();
}

// Draws the whole closed or open line: frame, leading symbol or icon, text, caret and chevron. A
// symbol takes precedence over an icon. The query flag marks a line being typed into, and
// placeholder then says that the text is only the prompt and nothing has been typed.
void ExtensionListField::paintLine(QPainter& painter, const QString& symbol, const QString& text, bool placeholder, bool query,
                                   const std::optional<ExtensionImage::Resolved>& icon)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const bool open = isOpen();
    paintFieldChrome(painter, QRectF(rect()), env(), isFocusedField(), open);
    const double side = env().scaled(12);
    double x = side;
    if (!symbol.isEmpty()) {
        const double symbolSide = env().scaled(14);
        kit::drawSymbol(painter, symbol, QRectF(x, (height() - symbolSide) / 2, symbolSide, symbolSide), overlay(env(), 0.6, 0.6));
        x += symbolSide + env().scaled(6);
    } else if (icon) {
        paintExtensionImage(painter, QRectF(x, (height() - 14) / 2.0, 14, 14), icon, m_host.images(), overlay(env(), 0.8, 0.8));
        x += 14 + env().scaled(6);
    }
    painter.setFont(styleFont(env(), kit::TextStyle::body));
    painter.setPen(placeholder ? overlay(env(), 0.4, 0.42) : overlay(env(), 1, 1));
    // The 16 kept free on the right holds the chevron of 10 and a gap of 6. With a symbol in a
    // field of 300, x is 32 and the text gets 240, ending at 272, while the chevron begins at 278.
    const QRectF area(x, 0, width() - x - side - env().scaled(16), height());
    // A typed query (or the prompt in its place) loses its start, not its end, where it does not
    // fit: what was typed last stays in sight.
    const QString shown = QFontMetricsF(painter.font()).elidedText(text, query ? Qt::ElideLeft : Qt::ElideRight, area.width());
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, shown);
    if (query) {
        // The prompt counts as empty text. A change in the typed text restarts the phase, so the
        // caret stays visible for half a second after a keystroke and does not blink while the
        // user types.
        const QString typed = placeholder ? QString() : text;
        if (!m_caretPhase.isValid() || typed != m_caretQuery) {
            m_caretQuery = typed;
            m_caretPhase.start();
        }
        if (!m_caretBlink.isActive())
            m_caretBlink.start();
        if (extensionCaretShown(m_caretPhase.elapsed())) {
            // After the last character, or just before the prompt.
            const double caretX = placeholder ? area.left() - env().scaled(2) : area.left() + QFontMetricsF(painter.font()).horizontalAdvance(shown);
            // The caret is a bar 1 wide, centred in the height of the field. Its position comes
            // from the shortened text, so it stays beside the last visible character when the
            // start was cut off.
            const double caretHeight = env().scaled(15);
            painter.setPen(Qt::NoPen);
            painter.setBrush(overlay(env(), 1, 1));
            painter.drawPath(kit::roundedRectPath(QRectF(caretX, (height() - caretHeight) / 2, 1, caretHeight), 0.5));
        }
    } else {
        // Without a query there is nothing to blink, so the repaints stop. Invalidating the phase
        // makes the next opening begin with a visible caret, even if the typed text is the same as
        // before.
        m_caretBlink.stop();
        m_caretPhase.invalidate();
    }
    paintChevron(painter, env(), QRectF(rect()).adjusted(side, 0, -side, 0), open, m_flipped);
}

// ---- Date field

namespace {

// A date or picker field is one element to assistive technology: a button whose value is what
// it shows.
class ListFieldAccessible final : public QAccessibleWidget {
public:
    explicit ListFieldAccessible(ExtensionListField* field) : QAccessibleWidget(field, QAccessible::Button) {}
    QString text(QAccessible::Text kind) const override
    {
        // Only the value is answered here; the name and description come from what the fields set
        // on the widget.
        if (kind == QAccessible::Value) {
            if (auto* picker = qobject_cast<const ExtensionPickerField*>(widget()))
                return picker->accessibilityValueText();
            if (auto* date = qobject_cast<const ExtensionDateField*>(widget()))
                return date->accessibilityValueText();
        }
        return QAccessibleWidget::text(kind);
    }
};

// A checkbox is one toggle element whose value reads "On" or "Off"; a file picker is one button
// whose value is what it shows.
class CheckboxAccessible final : public QAccessibleWidget {
public:
    explicit CheckboxAccessible(ExtensionCheckbox* box) : QAccessibleWidget(box, QAccessible::CheckBox) {}
    QAccessible::State state() const override
    {
        // The base state knows nothing of checking, so both flags are added. The value is read
        // from the widget on every query and not cached.
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = static_cast<const ExtensionCheckbox*>(widget())->isChecked();
        return state;
    }
    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return static_cast<const ExtensionCheckbox*>(widget())->isChecked() ? formText("On") : formText("Off");
        return QAccessibleWidget::text(kind);
    }
};

// Reads out the summary that is painted, built from the same node by the same functions.
class FilePickerAccessible final : public QAccessibleWidget {
public:
    explicit FilePickerAccessible(ExtensionFilePicker* picker) : QAccessibleWidget(picker, QAccessible::Button) {}
    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value) {
            const auto* picker = static_cast<const ExtensionFilePicker*>(widget());
            return ExtensionFilePicker::summary(ExtensionFilePicker::paths(picker->node()));
        }
        return QAccessibleWidget::text(kind);
    }
};

// The class name is ignored and the object itself is tested. Either of the first two casts
// succeeding proves the object to be a list field, which is what makes the static cast valid. Null
// tells Qt that this factory has nothing for the object and others may be tried.
QAccessibleInterface* listFieldAccessible(const QString&, QObject* object)
{
    if (qobject_cast<ExtensionPickerField*>(object) || qobject_cast<ExtensionDateField*>(object))
        return new ListFieldAccessible(static_cast<ExtensionListField*>(object));
    if (auto* box = qobject_cast<ExtensionCheckbox*>(object))
        return new CheckboxAccessible(box);
    if (auto* picker = qobject_cast<ExtensionFilePicker*>(object))
        return new FilePickerAccessible(picker);
    return nullptr;
}

void installListFieldAccessible()
{
    // The initialiser of a local static runs once, so the first field constructed installs the
    // factory and later ones change nothing. The comma expression only gives the static a value.
    static const bool installed = (QAccessible::installFactory(listFieldAccessible), true);
    (void)installed;
}

} // namespace

ExtensionDateField::ExtensionDateField(ExtensionFormFieldHost& host, QWidget* parent)
    : ExtensionListField(host, parent)
{
    installListFieldAccessible();
}

void ExtensionDateField::render(const RenderNode& node, std::optional<int> index)
{
    // The base render sets a description from info and error alone. describeState has to come
    // after it to put the full hint in place, with the sentence about the list.
    ExtensionListField::render(node, index);
    setAccessibleName(node.string(QStringLiteral("title")).value_or(formText("Date")));
    describeState();
}

QString ExtensionDateField::accessibilityHintText(const std::optional<QString>& info, const std::optional<QString>& error, bool open)
{
    return listFieldHint(info, error, open ? formText("Showing dates") : formText("Opens a list of dates"));
}

QString ExtensionDateField::accessibilityValueText() const
{
    // While something is typed the query is read out in place of the date; an open list with an
    // empty query still reads the current value.
    return m_open && !m_query.isEmpty() ? m_query : valueText();
}

// Runs on every sync and render, so it compares with what was set before and stays quiet when
// nothing changed. The value needs an event of its own, and m_spokenValue remembers the last one
// sent.
void ExtensionListField::announce(const QString& hint, const QString& value)
{
    if (accessibleDescription() != hint)
        setAccessibleDescription(hint);
    if (value != m_spokenValue) {
        m_spokenValue = value;
        QAccessibleValueChangeEvent changed(this, value);
        QAccessible::updateAccessibility(&changed);
    }
}

void ExtensionDateField::describeState()
{
    announce(accessibilityHintText(m_node.string(QStringLiteral("info")), m_node.string(QStringLiteral("error")), m_open),
             accessibilityValueText());
}

bool ExtensionDateField::includesTime() const
{
    // Only the exact type "date" leaves out the time. A node without a type gets one, as an absent
    // value is not equal to any text.
    return m_node.string(QStringLiteral("type")) != QStringLiteral("date");
}

QString ExtensionDateField::valueText() const
{
    const RenderValue* value = m_node.prop(QStringLiteral("value"));
    if (!value || value->kind() != RenderValue::Kind::Date)
        return formText("No Date");
    // The number counts seconds since the epoch and Qt wants milliseconds: 1.5 becomes 1500.
    // Rounding keeps a product that falls just short of a whole millisecond from losing one.
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(value->numberPayload() * 1000)), QTimeZone::utc());
    return ExtensionDateExpression::detailText(date, m_host.calendar(), includesTime());
}

std::vector<ExtensionDateExpression::Suggestion> ExtensionDateField::currentSuggestions() const
{
    // Computed anew on each call from the query and the host's current time; no copy is kept, so
    // the result follows the query at once.
    return ExtensionDateExpression::suggestions(m_query, m_host.now(), m_host.calendar(), includesTime());
}

// One item for each suggestion in the same order, since a row picked in the popup is looked up by
// index in currentSuggestions. A suggestion has no separate value, so its title fills both places.
std::vector<ExtensionPickerItem> ExtensionDateField::listItems() const
{
    std::vector<ExtensionPickerItem> items;
    for (const auto& row : currentSuggestions())
        items.push_back({row.title, row.title, row.detail, std::nullopt, std::nullopt});
    return items;
}

double ExtensionDateField::panelHeight() const
{
    const double scale = fieldScale(m_host.environment());
    const int n = int(currentSuggestions().size());
    // With no suggestions, room for one row is left for the popup's "No matches" text. The two
    // insets of 6 are those that ExtensionPickerList puts above and below its rows outside a menu,
    // so an empty list comes to 36 + 12 = 48.
    const double content = n > 0 ? ExtensionFormMetrics::listHeight(n, 0, scale) : m_host.environment().scaled(36);
    return content + 2 * m_host.environment().scaled(6);
}

// A list starts with an empty query and the first row highlighted, whatever was typed the last
// time.
void ExtensionDateField::open()
{
    m_query.clear();
    m_highlighted = 0;
    m_open = true;
    syncList();
}

void ExtensionDateField::close()
{
    if (!m_open)
        return;
    m_open = false;
    m_query.clear();
    syncList();
}

// A row outside the list is ignored, which covers choosing while nothing matches: the highlight is
// 0 and the list is empty. A suggestion without a date reports null and so clears the field; one
// with a date is sent as an object with the key "$date" and the ISO text.
void ExtensionDateField::choose(const std::vector<ExtensionDateExpression::Suggestion>& rows, int row)
{
    if (row < 0 || row >= int(rows.size()))
        return;
    const auto& chosen = rows[size_t(row)];
    if (!chosen.date)
        m_host.change(m_node, QJsonValue(QJsonValue::Null));
    else
        m_host.change(m_node, QJsonObject{{QStringLiteral("$date"), ExtensionDateExpression::isoText(*chosen.date)}});
    close();
    m_host.focusField(m_index);
}

void ExtensionDateField::chooseRow(int row)
{
    choose(currentSuggestions(), row);
}

void ExtensionDateField::highlightRow(int row)
{
    m_highlighted = row;
    syncList();
}

void ExtensionDateField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // An open field shows the query, or a sample phrase as the prompt while it is empty. A closed
    // one shows the value, dimmed when the node holds no date and the text is just "No Date".
    if (m_open)
        paintLine(painter, QStringLiteral("calendar"), m_query.isEmpty() ? QStringLiteral("tomorrow at 10am") : m_query,
                  m_query.isEmpty(), true);
    else
        paintLine(painter, QStringLiteral("calendar"), valueText(),
                  !m_node.prop(QStringLiteral("value")) || m_node.prop(QStringLiteral("value"))->kind() != RenderValue::Kind::Date,
                  false);
}

void ExtensionDateField::keyPressEvent(QKeyEvent* event)
{
    PaletteState* palette = m_host.palette();
    // While the palette's menu is open the keys belong to it, so they are forwarded before this
    // field can use them for its list.
    if (palette && palette->menuOpen())
        return m_host.forwardKey(event);
    // The activate action depends on the state: a closed field opens its list, an open one takes
    // the highlighted row.
    if (formKey(event, ExtensionFormField::datePicker, [this] {
            if (m_open)
                choose(currentSuggestions(), m_highlighted);
            else
                open();
        }))
        return;
    const auto command = ExtensionFieldKeyCommand::decode(event->key(), event->text(), event->modifiers() & ~Qt::KeypadModifier, m_open);
    using K = ExtensionFieldKeyCommand::Kind;
    const int count = int(currentSuggestions().size());
    switch (command.kind) {
    case K::open: open(); return;
    case K::close: close(); return;
    case K::moveUp:
    case K::moveDown:
        // The highlight stops at the ends and does not wrap: with 3 rows, moving down from row 2
        // stays at 2. With no rows it is left alone, because the clamp would get an upper bound of
        // -1.
        if (count > 0)
            m_highlighted = std::clamp(m_highlighted + (command.kind == K::moveUp ? -1 : 1), 0, count - 1);
        syncList();
        return;
    case K::insert:
        // A changed query brings other suggestions, so the highlight returns to the first row and
        // does not point at an unrelated one.
        m_query += command.text;
        m_highlighted = 0;
        syncList();
        return;
    case K::deleteBackward:
        if (!m_query.isEmpty()) {
            m_query = withoutLastCharacter(m_query);
            m_highlighted = 0;
        }
        syncList();
        return;
    case K::choose: choose(currentSuggestions(), m_highlighted); return;
    // Steps and ignored keys have no meaning in this field and fall through to the palette below.
    case K::step:
    case K::ignore: break;
    }
    m_host.forwardKey(event);
}

void ExtensionDateField::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_host.focusField(m_index);
    if (m_open)
        close();
    else
        open();
}

// ---- Picker field

ExtensionPickerField::ExtensionPickerField(ExtensionFormFieldHost& host, bool multiple, QWidget* parent)
    : ExtensionListField(host, parent)
{
    installListFieldAccessible();
    // Set once here; render rebuilds the rest of m_input around it. It decides how the value is
    // read, how it is reported and which form key rules apply.
    m_input.allowsMultipleSelection = multiple;
}

QString ExtensionPickerField::accessibilityValueText() const
{
    const QString summary = ExtensionPickerState::summary(m_input);
    // A query alone is read out when nothing is chosen. Otherwise it follows the summary, so that
    // with a summary of "Red" and "bl" typed the text is "Red, searching bl".
    if (isOpen() && !m_state.query().isEmpty())
        return m_input.chosen.empty() ? m_state.query() : summary + formText(", searching ") + m_state.query();
    return summary;
}

// Rebuilds the items, the chosen values and the placeholder from the node, while the open state
// and the query in m_state survive. An open list is synced at the end so that newly arrived items
// appear under the same query.
void ExtensionPickerField::render(const RenderNode& node, std::optional<int> index)
{
    m_input.items.clear();
    ExtensionPickerItem::collect(node, std::nullopt, m_input.items);
    m_input.chosen.clear();
    if (m_input.allowsMultipleSelection) {
        // With several choices only an array counts, and elements that are not plain values are
        // skipped. With a single choice, an empty string means that nothing is chosen.
        if (const RenderValue* value = node.prop(QStringLiteral("value")); value && value->kind() == RenderValue::Kind::Array)
            for (const RenderValue& element : value->arrayPayload())
                if (element.kind() == RenderValue::Kind::String || element.kind() == RenderValue::Kind::Number
                    || element.kind() == RenderValue::Kind::Bool)
                    if (auto text = element.stringValue())
                        m_input.chosen.push_back(*text);
    } else if (auto value = node.string(QStringLiteral("value")); value && !value->isEmpty()) {
        m_input.chosen.push_back(*value);
    }
    m_input.placeholder = node.string(QStringLiteral("placeholder")).value_or(formText("Select…"));
    ExtensionListField::render(node, index);
    setAccessibleName(node.string(QStringLiteral("title")).value_or(m_input.allowsMultipleSelection ? formText("Tags") : formText("Dropdown")));
    describeState();
    if (isOpen())
        syncList();
}

QString ExtensionPickerField::accessibilityHintText(const std::optional<QString>& info, const std::optional<QString>& error, bool open)
{
    return listFieldHint(info, error, open ? formText("Showing choices") : formText("Opens a list of choices"));
}

void ExtensionPickerField::describeState()
{
    announce(accessibilityHintText(m_node.string(QStringLiteral("info")), m_node.string(QStringLiteral("error")), isOpen()),
             accessibilityValueText());
}

// The closed field shows an icon only for a single choice whose item is present and has one. The
// item is found by value among the unfiltered items, so the query plays no part.
std::optional<ExtensionImage::Resolved> ExtensionPickerField::chosenIcon() const
{
    if (m_input.allowsMultipleSelection || m_input.chosen.empty())
        return std::nullopt;
    const auto it = std::find_if(m_input.items.begin(), m_input.items.end(),
                                 [&](const ExtensionPickerItem& item) { return item.value == m_input.chosen.front(); });
    if (it == m_input.items.end() || !it->iconValue)
        return std::nullopt;
    return ExtensionImage::resolve(&*it->iconValue, m_host.assetsPath(), m_host.environment().isDark());
}

std::vector<ExtensionPickerItem> ExtensionPickerField::listItems() const
{
    // Only the rows that match the query, so row indexes refer to this filtered list and not to
    // m_input.items.
    return ExtensionPickerState::visibleItems(m_input.items, m_state.query());
}

double ExtensionPickerField::panelHeight() const
{
    return ExtensionPickerState::panelHeight(listItems(), fieldScale(m_host.environment()));
}

// Clicks, keys and rows picked in the popup end here with an outcome. No report means the value
// stays as it is; an empty report is a real change and goes out as an empty array, or as an empty
// string for a single choice. The sync is unconditional, since an outcome may have opened, closed
// or filtered the list without reporting.
void ExtensionPickerField::apply(const ExtensionPickerState::Outcome& outcome)
{
    if (outcome.report) {
        if (m_input.allowsMultipleSelection) {
            QJsonArray list;
            for (const QString& value : *outcome.report)
                list.append(value);
            m_host.change(m_node, list);
        } else {
            m_host.change(m_node, QJsonValue(outcome.report->empty() ? QString() : outcome.report->front()));
        }
    }
    if (outcome.focus)
        m_host.focusField(m_index);
    syncList();
}

void ExtensionPickerField::chooseRow(int row)
{
    apply(m_state.choose(m_input, row));
}

void ExtensionPickerField::highlightRow(int row)
{
    m_state.highlight(row);
    syncList();
}

void ExtensionPickerField::closeState()
{
    m_state.close();
}

void ExtensionPickerField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QString summary = ExtensionPickerState::summary(m_input);
    if (!m_state.isOpen()) {
        paintLine(painter, QString(), summary, m_input.chosen.empty(), false, chosenIcon());
        return;
    }
    QString text = m_state.query();
    bool prompt = text.isEmpty();
    if (prompt)
        text = formText("Search…");
    // With several choices the chosen ones stay in front of what is typed: a summary of "Red" and
    // the query "bl" give "Red · bl". Without a query the search prompt follows instead and the
    // whole line remains dimmed as a prompt.
    if (m_input.allowsMultipleSelection && !m_input.chosen.empty() && prompt)
        text = summary + QStringLiteral(" · ") + text;
    else if (m_input.allowsMultipleSelection && !m_input.chosen.empty())
        text = summary + QStringLiteral(" · ") + text, prompt = false;
    paintLine(painter, QString(), text, prompt, true);
}

void ExtensionPickerField::keyPressEvent(QKeyEvent* event)
{
    PaletteState* palette = m_host.palette();
    const bool menuOpen = palette && palette->menuOpen();
    // Return and Space are settled here first. Other keys, and those two when formKey lets them
    // pass, go to the picker's state, and what that does not handle goes on to the palette.
    if (formKey(event, m_input.allowsMultipleSelection ? ExtensionFormField::tagPicker : ExtensionFormField::dropdown,
                [this] { apply(m_state.activate(m_input)); }))
        return;
    const auto outcome = m_state.key(m_input, event->key(), event->text(), event->modifiers() & ~Qt::KeypadModifier, menuOpen);
    if (outcome.handled) {
        apply(outcome);
        return;
    }
    m_host.forwardKey(event);
}

void ExtensionPickerField::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        apply(m_state.tap(m_input));
}

// ---- Choice list

ExtensionPickerList::ExtensionPickerList(kit::KitEnvironment& environment, ExtensionImageStore* images, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_images(images)
{
    // Move events must arrive without a pressed button for the highlight to follow the pointer.
    setMouseTracking(true);
    // A press on a row must not take the focus from the field, which keeps receiving the typing
    // while the list is open.
    setFocusPolicy(Qt::NoFocus);
    // Mouse events that the list leaves unhandled stop here and do not reach the widgets it
    // covers.
    setAttribute(Qt::WA_NoMousePropagation);
}

// Replaces the whole content but keeps the scroll offset, so a sync while the list is open does
// not jump to the top. The layout must be rebuilt before the selection is brought into view, since
// that step searches the new lines.
void ExtensionPickerList::setContent(std::vector<ExtensionPickerItem> items, std::vector<QString> chosen, int selection,
                               std::optional<QString> assetsPath, Callbacks callbacks)
{
    m_items = std::move(items);
    m_chosen = std::move(chosen);
    m_selection = selection;
    m_assetsPath = std::move(assetsPath);
    m_callbacks = std::move(callbacks);
    // Called at every sync, so the connection is made only once; repeating it would add another
    // repaint per image change each time.
    if (m_images && !m_imagesWatched) {
        m_imagesWatched = true;
        connect(m_images, &ExtensionImageStore::changed, this, qOverload<>(&QWidget::update));
    }
    relayout();
    keepSelectionVisible();
    update();
}

void ExtensionPickerList::setInMenu(bool inMenu)
{
    // The inset differs between menu and popup, so the lines have to be placed again and not
    // merely repainted.
    m_inMenu = inMenu;
    relayout();
    update();
}

double ExtensionPickerList::inset() const { return m_environment.scaled(m_inMenu ? 8 : 6); }

// Places headers and rows in content coordinates, with a gap of 1 between them. With two items in
// one section at insets of 6, the header is at 6, the rows are at 31 and 68, and the content
// height is 105 - 1 + 6 = 110; the 1 taken off is the gap after the last row.
void ExtensionPickerList::relayout()
{
    m_lines.clear();
    const double row = m_environment.scaled(36), header = m_environment.scaled(24);
    double top = inset();
    std::optional<QString> section;
    for (size_t i = 0; i < m_items.size(); ++i) {
        // A header is added where the section differs from that of the item before, so the items
        // of one section have to be neighbours or its title appears again. Items without a section
        // get no header.
        if (m_items[i].section && (i == 0 || m_items[i - 1].section != m_items[i].section)) {
            m_lines.push_back({m_items[i].section, -1, top, header});
            top += header + 1;
        }
        m_lines.push_back({std::nullopt, int(i), top, row});
        top += row + 1;
    }
    m_contentHeight = top - 1 + inset();
    // Fewer rows or a taller list can leave the old offset beyond the end. The inner maximum keeps
    // the range valid when the content is shorter than the widget.
    m_offset = std::clamp(m_offset, 0.0, std::max(0.0, m_contentHeight - height()));
}

void ExtensionPickerList::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
    keepSelectionVisible();
}

// Scrolls only as far as needed and leaves the offset alone when the row is already in view. In a
// list of eight rows and a height of 200, row 6 spans 228 to 264, so the offset becomes 264 + 6 -
// 200 = 70, with one inset free below the row.
void ExtensionPickerList::keepSelectionVisible()
{
    for (const Line& line : m_lines) {
        if (line.item != m_selection)
            continue;
        if (line.top - m_offset < 0)
            m_offset = line.top - inset();
        else if (line.top + line.height - m_offset > height())
            m_offset = line.top + line.height + inset() - height();
        m_offset = std::clamp(m_offset, 0.0, std::max(0.0, m_contentHeight - height()));
        return;
    }
}

std::optional<int> ExtensionPickerList::rowAt(QPointF point) const
{
    // Adding the offset turns the widget position into a content position. Headers are left out,
    // and the gaps of 1 between lines hit nothing, so both give nullopt.
    for (const Line& line : m_lines)
        if (line.item >= 0 && point.y() + m_offset >= line.top && point.y() + m_offset < line.top + line.height)
            return line.item;
    return std::nullopt;
}

void ExtensionPickerList::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = m_environment.scaled(16);
    const bool dark = m_environment.isDark();
    // Outside a menu the list paints its own panel. The clip cuts rows that are scrolled half out
    // of view along the rounded corners.
    if (!m_inMenu) {
        QPainterPath panel;
        panel.addPath(kit::roundedRectPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius));
        painter.fillPath(panel, dark ? QColor(40, 40, 44, 250) : QColor(250, 250, 252, 250));
        painter.strokePath(panel, QPen(overlay(m_environment, 0.15, 0.12), 1));
        painter.setClipPath(panel);
    }
    const double side = inset(), pad = m_environment.scaled(8);
    if (m_items.empty()) {
        painter.setFont(styleFont(m_environment, kit::TextStyle::body));
        painter.setPen(m_environment.color(kit::DesignTokens::textSecondary()));
        painter.drawText(QRectF(rect()), Qt::AlignCenter, m_inMenu ? formText("No Results") : formText("No matches"));
        return;
    }
    for (const Line& line : m_lines) {
        const QRectF box(side, line.top - m_offset, width() - 2 * side, line.height);
        // Lines scrolled out of view are skipped before any text is measured or any icon resolved.
        if (box.bottom() < 0 || box.top() > height())
            continue;
        if (line.header) {
            // A section title: subheadline medium in the secondary colour, 10 in from the sides,
            // on one line centred in its 24-point frame.
            painter.setFont(styleFont(m_environment, kit::TextStyle::subheadline, QFont::Medium));
            painter.setPen(m_environment.color(kit::DesignTokens::textSecondary()));
            const QRectF title = box.adjusted(m_environment.scaled(10), 0, -m_environment.scaled(10), 0);
            painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                             QFontMetricsF(painter.font()).elidedText(*line.header, Qt::ElideRight, title.width()));
            continue;
        }
        const ExtensionPickerItem& item = m_items[size_t(line.item)];
        if (line.item == m_selection) {
            QPainterPath highlight;
            highlight.addPath(kit::roundedRectPath(box, m_environment.scaled(10)));
            painter.fillPath(highlight, overlay(m_environment, 0.10, 0.09));
        }
        // A row is filled from both ends: the icon moves x to the right, then the checkmark and
        // the detail move the right edge to the left, and the title gets what remains between
        // them.
        double x = box.left() + pad;
        double right = box.right() - pad;
        if (item.iconValue) {
            const double icon = m_environment.scaled(20);
            const auto resolved = ExtensionImage::resolve(&*item.iconValue, m_assetsPath, dark);
            paintExtensionImage(painter, QRectF(x, box.center().y() - icon / 2, icon, icon), resolved, m_images,
                                overlay(m_environment, 0.8, 0.8));
            x += icon + m_environment.scaled(8);
        }
        // Chosen rows are matched by value and not by index, so the marks stay right when the
        // query filters the list.
        if (std::find(m_chosen.begin(), m_chosen.end(), item.value) != m_chosen.end()) {
            const double mark = m_environment.scaled(11);
            kit::drawSymbol(painter, QStringLiteral("checkmark"), QRectF(right - mark, box.center().y() - mark / 2, mark, mark),
                            overlay(m_environment, 0.6, 0.6), 600);
            right -= mark + m_environment.scaled(8);
        }
        if (item.detail) {
            painter.setFont(styleFont(m_environment, kit::TextStyle::callout));
            painter.setPen(overlay(m_environment, 0.55, 0.5));
            // The detail may use at most half of the remaining width, so that the title is not
            // squeezed out. With 200 left and a detail of 150, it gets 100 and the title keeps 200
            // - 100 - 6 = 94.
            const double w = std::min(QFontMetricsF(painter.font()).horizontalAdvance(*item.detail) + 1, (right - x) / 2);
            painter.drawText(QRectF(right - w, box.top(), w, box.height()), Qt::AlignRight | Qt::AlignVCenter, *item.detail);
            right -= w + m_environment.scaled(6);
        }
        painter.setFont(styleFont(m_environment, kit::TextStyle::body));
        painter.setPen(overlay(m_environment, 1, 1));
        // In a very narrow list the two ends can cross; the width is then 0 and not negative.
        const QRectF title(x, box.top(), std::max(0.0, right - x), box.height());
        painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(painter.font()).elidedText(item.title, Qt::ElideRight, title.width()));
    }
}

void ExtensionPickerList::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Presses on headers or gaps yield no row and do nothing, and the callback may be unset.
    if (const auto row = rowAt(event->position()); row && m_callbacks.select)
        m_callbacks.select(*row);
}

// Stops the pointer from highlighting until it has really moved away from this point. The point
// has to be in global coordinates, as mouseMoveEvent compares it with the global position.
void ExtensionPickerList::disarmHover(QPointF pointer)
{
    m_hoverArmed = false;
    m_hoverAnchor = pointer;
}

void ExtensionPickerList::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A list opening under a resting pointer leaves the keyboard's highlight where it is.
    disarmHover(QCursor::pos());
}

void ExtensionPickerList::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_hoverArmed) {
        // Travel is measured in a straight line from the anchor: 2 across and 2 down is about 2.8
        // and still counts as resting, 3 across and 1 down is about 3.2 and arms the hover. Once
        // armed it stays so until the next showing or scrolling.
        if (QLineF(event->globalPosition(), m_hoverAnchor).length() <= 3)
            return;
        m_hoverArmed = true;
    }
    // Moving within the highlighted row is skipped, because each highlight call makes the field
    // sync and lay out the list again.
    if (const auto row = rowAt(event->position()); row && *row != m_selection && m_callbacks.highlight)
        m_callbacks.highlight(*row);
}

void ExtensionPickerList::wheelEvent(QWheelEvent* event)
{
    // The wheel reports eighths of a degree, 120 for a common notch, so one notch scrolls by 30.
    // Turning away from the user is positive and moves towards the top; the clamp stops at both
    // ends.
    m_offset = std::clamp(m_offset - event->angleDelta().y() / 4.0, 0.0, std::max(0.0, m_contentHeight - height()));
    // Rows scrolling under a still pointer do not take the highlight from the keyboard.
    disarmHover(event->globalPosition());
    update();
}

} // namespace kv::extensions
