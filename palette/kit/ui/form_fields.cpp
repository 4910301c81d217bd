/*
 * Builds the widgets a form is put together from, plus a folder dialog. FormRow, FormFieldChrome
 * and FormTextInput take their sizes from FormMetrics and follow the environment, so a change of
 * scale or theme reaches them while they are shown. The input fields keep text set by the program
 * apart from edits by the user, so a form can write its model back without hearing an echo.
 * FormTextInput reports focus through focusChanged, while FormFieldChrome draws it and has to be
 * told through setFocused.
 */
#include "palette/kit/ui/form_fields.h"

#include "palette/kit/symbols.h"
#include "palette/kit/ui/kit_widget.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGraphicsBlurEffect>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTextEdit>
#include <QToolButton>
#include <cmath>

namespace kv::kit {

// The label and an empty spacer of equal width stand on either side of the content, so the content
// stays centred in the row. The connection made by followEnvironment acts on later changes, which
// is why relayout also runs once here.
FormRow::FormRow(const QString& title, QWidget* content, FormRowAlignment alignment, std::optional<double> labelInset,
                 KitEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_label(new QLabel(title, this)), m_content(content), m_spacer(new QWidget(this)),
      m_alignment(alignment), m_labelInset(labelInset), m_environment(environment)
{
    m_label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const Qt::Alignment rowAlign = alignment == FormRowAlignment::top ? Qt::AlignTop
                                 : alignment == FormRowAlignment::bottom ? Qt::AlignBottom : Qt::AlignVCenter;
    layout->addWidget(m_label, 0, rowAlign);
    layout->addWidget(content, 1);
    layout->addWidget(m_spacer, 0);
    followEnvironment(this, environment, [this] { relayout(); });
    relayout();
}

int FormRow::labelColumnWidth() const { return int(FormMetrics{m_environment.metrics().scale}.labelWidth()); }

// Runs again on each environment change, so it sets absolute values and adds nothing to earlier
// ones.
void FormRow::relayout()
{
    const FormMetrics fm{m_environment.metrics().scale};
    m_label->setFont(m_environment.font(DesignTokens::subheadlineMediumFont));
    QPalette pal = m_label->palette();
    pal.setColor(QPalette::WindowText, m_environment.color(DesignTokens::textSecondary()));
    m_label->setPalette(pal);
    m_label->setFixedWidth(int(fm.labelWidth()));
    m_label->setContentsMargins(0, int(fm.labelTopPadding(m_alignment, m_labelInset)), 0, 0);
    m_spacer->setFixedSize(int(fm.labelWidth()), 0);
    layout()->setSpacing(int(fm.columnSpacing()));
}

FormFieldChrome::FormFieldChrome(QWidget* field, KitEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_environment(environment)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(field);
    followEnvironment(this, environment);
}

void FormFieldChrome::setFocused(bool focused)
{
    if (focused == m_focused)
        return;
    m_focused = focused;
    update();
}

double FormFieldChrome::borderWidth() const { return FormMetrics{m_environment.metrics().scale}.borderWidth(m_focused); }

void FormFieldChrome::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const FormMetrics fm{m_environment.metrics().scale};
    const double radius = fm.chromeRadius();
    p.fillPath(roundedRectPath(rect(), radius), m_environment.color(DesignTokens::fieldFill()));
    const double w = borderWidth();
    QPen pen(m_environment.color(DesignTokens::controlStroke()), w, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // A pen straddles its path, so the path moves in by half the width to keep the stroke inside
    // the widget. With a width of 2 and a radius of 8, the path is inset by 1 and has a radius of
    // 7, and the stroke's outer edge meets the edge of the fill.
    p.drawPath(roundedRectPath(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2), radius - w / 2));
}

FormTextInput::FormTextInput(KitEnvironment& environment, QWidget* parent) : QLineEdit(parent), m_environment(environment)
{
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    applyLook();
    followEnvironment(this, environment, [this] { applyLook(); });
}

void FormTextInput::applyLook()
{
    const FormMetrics fm{m_environment.metrics().scale};
    setFont(m_environment.font(DesignTokens::bodyFont));
    QPalette pal = palette();
    pal.setColor(QPalette::Text, m_environment.color(DesignTokens::textPrimary()));
    pal.setColor(QPalette::PlaceholderText, m_environment.color(DesignTokens::textTertiary()));
    // A transparent base lets the chrome's fill show through the input.
    pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
    const int inset = int(fm.textInputInset());
    setTextMargins(inset, 0, inset, 0);
    setFixedHeight(int(fm.textInputHeight()));
}

void FormTextInput::setBoundText(const QString& text)
{
    // setText would put the cursor at the end and drop the selection and undo history, so equal
    // text is left alone. This matters when a form writes back what was just typed.
    if (this->text() != text)
        setText(text);
}

void FormTextInput::setFieldEnabled(bool enabled) { setReadOnly(!enabled); setEnabled(enabled); }

QSize FormTextInput::sizeHint() const
{
    return QSize(QLineEdit::sizeHint().width(), int(FormMetrics{m_environment.metrics().scale}.textInputHeight()));
}

// A zero minimum width lets a layout squeeze the input below its preferred width.
QSize FormTextInput::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

// Tab, Backtab and Escape count whatever modifiers are held, while Return and Enter need Ctrl
// alone: Ctrl+Shift+Return gives false, and so does a plain Return. Masking out the keypad bit
// lets Ctrl with the keypad's Enter match too.
bool isFormKeyWhileComposing(const QKeyEvent& event)
{
    const auto mods = event.modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event.key();
    return key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Escape
           || ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::ControlModifier);
}

void FormTextInput::inputMethodEvent(QInputMethodEvent* event)
{
    m_composing = !event->preeditString().isEmpty();
    QLineEdit::inputMethodEvent(event);
}

void FormTextInput::keyPressEvent(QKeyEvent* event)
{
    // Taken here, so that neither the form nor the palette moves the focus, saves or closes.
    if (m_composing && isFormKeyWhileComposing(*event)) {
        event->accept();
        return;
    }
    // Tab gets this far because the focusNextPrevChild override returns false, which makes QWidget
    // pass the key on. The qualified call below goes around that override; an unqualified one
    // would do nothing.
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        const bool backward = event->key() == Qt::Key_Backtab || event->modifiers().testFlag(Qt::ShiftModifier);
        // A form that orders its own fields decides where Tab goes; anywhere else Tab is the
        // window's ordinary focus move, never a key that does nothing.
        if (moveFocus)
            moveFocus(backward);
        else
            QWidget::focusNextPrevChild(!backward);
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void FormTextInput::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    Q_EMIT focusChanged(true);
}

void FormTextInput::focusOutEvent(QFocusEvent* event)
{
    // Leaving the field ends composing here even if no closing input method event arrives; a flag
    // left set would keep swallowing Tab and Escape.
    m_composing = false;
    // The base handler can emit editingFinished, so listeners hear of that before
    // focusChanged(false).
    QLineEdit::focusOutEvent(event);
    Q_EMIT focusChanged(false);
}

namespace {
// Takes no focus, so a click on it leaves the keyboard in the secret field. Code that writes
// symbol has to call update() afterwards, as updateEye does.
class EyeButton : public QAbstractButton {
public:
    EyeButton(KitEnvironment& environment, QWidget* parent) : QAbstractButton(parent), m_environment(environment)
    {
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(18, 18);
    }
    QString symbol;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (!isEnabled())
            p.setOpacity(0.45);
        drawSymbol(p, symbol, QRectF(1, 1, 16, 16), m_environment.color(DesignTokens::textSecondary()));
    }

private:
    KitEnvironment& m_environment;
};
} // namespace

RevealableSecureField::RevealableSecureField(const QString& title, KitEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_title(title), m_field(new QLineEdit(this)), m_eye(new EyeButton(environment, this)),
      m_environment(environment)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_field, 1);
    layout->addWidget(m_eye, 0, Qt::AlignVCenter);
    m_field->setAccessibleName(title);
    m_field->setEchoMode(QLineEdit::Password);
    // A secret field must not learn or suggest words.
    m_field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    connect(m_eye, &QAbstractButton::clicked, this, [this] { setRevealed(!m_revealed); });
    // textEdited comes from the user's edits alone, so a call to setText is not reported outside;
    // textChanged below comes from both.
    connect(m_field, &QLineEdit::textEdited, this, &RevealableSecureField::textEdited);
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& t) {
        // Clearing a revealed secret hides the field again.
        if (t.isEmpty() && m_revealed)
            setRevealed(false);
        updateEye();
    });
    updateEye();
}

void RevealableSecureField::setText(const QString& text)
{
    if (m_field->text() != text)
        m_field->setText(text);
}

QString RevealableSecureField::text() const { return m_field->text(); }
void RevealableSecureField::setPrompt(const QString& prompt) { m_field->setPlaceholderText(prompt); }

void RevealableSecureField::setRevealed(bool revealed)
{
    // One field switches its echo mode, so focus and selection stay exactly where they were.
    const int start = m_field->selectionStart();
    const int length = m_field->selectionLength();
    const int cursor = m_field->cursorPosition();
    m_revealed = revealed;
    m_field->setEchoMode(revealed ? QLineEdit::Normal : QLineEdit::Password);
    // Qt lets the input method learn and suggest a field in the normal echo mode: a revealed
    // secret is still one.
    m_field->setInputMethodHints(m_field->inputMethodHints() | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    // selectionStart is -1 with nothing selected, which leads to the cursor branch. The bounds
    // check and the min keep the restored positions within the text.
    if (start >= 0 && start + length <= m_field->text().size())
        m_field->setSelection(start, length);
    else
        m_field->setCursorPosition(std::min(cursor, int(m_field->text().size())));
    updateEye();
}

// Brings the button in line with m_revealed and the text, and runs after a change of either. An
// empty field disables the button, as there is nothing to show.
void RevealableSecureField::updateEye()
{
    auto* eye = static_cast<EyeButton*>(m_eye);
    eye->symbol = m_revealed ? QStringLiteral("eye.slash") : QStringLiteral("eye");
    eye->setToolTip(m_revealed ? tr("Hide") : tr("Show"));
    eye->setAccessibleName((m_revealed ? tr("Hide ") : tr("Show ")) + m_title);
    eye->setEnabled(!m_field->text().isEmpty());
    eye->update();
}

RedactedTextView::RedactedTextView(QString value, QString revealHelp, QString hideHelp, QWidget* parent)
    : QAbstractButton(parent), m_value(std::move(value)), m_revealHelp(std::move(revealHelp)), m_hideHelp(std::move(hideHelp))
{
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A font sized in points reports a pixel size of -1, and 12 is used then.
    mono.setPixelSize(font().pixelSize() > 0 ? font().pixelSize() : 12);
    setFont(mono);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::clicked, this, &RedactedTextView::toggle);
    m_blurAnimation.setDuration(toggleMilliseconds);
    m_blurAnimation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_blurAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& radius) {
        if (m_blur) {
            m_blur->setBlurRadius(radius.toDouble());
            // A disabled effect is skipped when painting, so fully revealed text is drawn
            // directly.
            m_blur->setEnabled(radius.toDouble() > 0);
        }
    });
    // Starting from revealed and toggling once puts the view in its hidden state through the same
    // code a click uses. m_animateToggles is still false during that call, so the blur goes
    // straight to 3; setting it earlier could animate the first display.
    m_revealed = true;
    toggle();
    m_animateToggles = true;
}

QString RedactedTextView::shownText() const { return m_revealed ? m_value : RedactedText::maskedValue(m_value); }

void RedactedTextView::toggle()
{
    m_revealed = !m_revealed;
    setToolTip(m_revealed ? m_hideHelp : m_revealHelp);
    // The accessible name carries the value only in the revealed state, so a screen reader does
    // not speak a hidden one.
    setAccessibleName(m_revealed ? m_value : tr("Hidden"));
    setAccessibleDescription(toolTip());
    // The blur eases out to its new radius with the toggle (at once without motion, and when
    // the view is first made).
    const double target = m_revealed ? 0.0 : 3.0;
    m_blurAnimation.stop();
    if (!m_blur) {
        m_blur = new QGraphicsBlurEffect(this);
        setGraphicsEffect(m_blur);
    }
    if (!m_animateToggles || !Motion::animationsEnabled()) {
        m_blur->setBlurRadius(target);
    } else {
        // Starts from the radius now on screen, so a click in mid-animation turns round without a
        // jump: hiding caught at 1.2 runs from 1.2 back to 0.
        m_blurAnimation.setStartValue(m_blur->blurRadius());
        m_blurAnimation.setEndValue(target);
        m_blurAnimation.start();
    }
    // Either radius above zero keeps the effect on. Hiding starts at 0 with a target of 3, and an
    // animated reveal starts at 3 with a target of 0; the valueChanged handler turns the effect
    // off once 0 is reached.
    m_blur->setEnabled(m_blur->blurRadius() > 0 || target > 0);
    update();
}

double RedactedTextView::blurRadius() const { return m_blur ? m_blur->blurRadius() : 0.0; }

QSize RedactedTextView::sizeHint() const
{
    const QFontMetrics fm(font());
    return QSize(fm.horizontalAdvance(shownText()) + 2, fm.height());
}

void RedactedTextView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(shownText(), Qt::ElideMiddle, width()));
}

namespace {
int g_focusReleaseCount = 0;
}

// Filters the whole application, since a click may land on a widget outside the content. As a
// child of content the filter is deleted along with it, and the destructor takes it off the
// application.
FocusReleaseOnOutsideClick::FocusReleaseOnOutsideClick(QWidget* content) : QObject(content), m_content(content)
{
    qApp->installEventFilter(this);
    ++g_focusReleaseCount;
}

FocusReleaseOnOutsideClick::~FocusReleaseOnOutsideClick()
{
    qApp->removeEventFilter(this);
    --g_focusReleaseCount;
}

int FocusReleaseOnOutsideClick::installedCount() { return g_focusReleaseCount; }

// Returns false on every path, so the click still reaches its target. It acts on left presses on a
// widget in the content's window, and only if that window's focus widget is a QLineEdit.
bool FocusReleaseOnOutsideClick::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseButtonPress || !m_content)
        return false;
    auto* target = qobject_cast<QWidget*>(watched);
    if (!target || static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
        return false;
    QWidget* window = m_content->window();
    if (target->window() != window)
        return false;
    auto* editing = qobject_cast<QLineEdit*>(window->focusWidget());
    if (!editing)
        return false;
    // A click into the field itself or into another text editor keeps the usual focus rules.
    if (target == editing || editing->isAncestorOf(target) || qobject_cast<QLineEdit*>(target)
        || qobject_cast<QTextEdit*>(target) || (target->parentWidget() && qobject_cast<QTextEdit*>(target->parentWidget())))
        return false;
    // Losing the focus commits an edited field by itself; an unchanged one still reports its
    // end of editing, and neither is committed twice.
    bool reported = false;
    const auto connection = QObject::connect(editing, &QLineEdit::editingFinished, [&reported] { reported = true; });
    editing->clearFocus();
    // The lambda holds a reference to the local flag, so the connection must end before this
    // method returns.
    QObject::disconnect(connection);
    if (!reported)
        Q_EMIT editing->editingFinished();
    return false;
}

std::optional<QUrl> chooseFolder(const QString& message, const QUrl& startingFolder)
{
    QFileDialog dialog(nullptr, message, startingFolder.toLocalFile());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, QObject::tr("Use Folder"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.activateWindow();
    // The emptiness check guards front() below, which needs at least one URL.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedUrls().isEmpty())
        return std::nullopt;
    return dialog.selectedUrls().front();
}

} // namespace kv::kit
