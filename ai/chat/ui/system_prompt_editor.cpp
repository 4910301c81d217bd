/*
 * Builds a prompt editing widget that hides its text behind a blur until the user reveals it. One
 * stacked box holds two views of the same string, an editable field and a read-only label, and
 * m_text is the copy both are filled from. Typing, setText, the eye button and enabled or palette
 * changes all end in refresh(), which picks the view and redraws the status line and icon from
 * m_text, m_revealed and the enabled state. The change callback runs for edits made in the field,
 * not for setText.
 */
#include "ai/chat/ui/system_prompt_editor.h"

#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/menu_icons.h"
#include "palette/kit/ui/kit_widget.h"
#include "settings/kit/ui/settings_form.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsBlurEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

namespace {

QString promptText(const char* english) { return QCoreApplication::translate("SystemPrompt", english); }

// Whitespace counts as blank, so "  \n" gives the "Nothing added" status, though m_text keeps the
// characters as typed.
bool isBlankPrompt(const QString& text) { return text.trimmed().isEmpty(); }

// QEasingCurve::setCustomType takes a plain function pointer, which cannot carry captured state,
// so the curve lives in a function static and is built once. Its 0.18 has to stay in step with the
// 180 ms duration set in toggleRevealed().
qreal revealEaseProgress(qreal progress)
{
    static const kit::TimingCurve curve = kit::easeOut(0.18);
    return curve.value(progress);
}

// The faint rounded box the text sits in, with its hairline border; continuous corners.
class PromptBox : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the 1-wide pen on pixel centres, so the border stays crisp and
        // is not clipped at the widget's edge.
        const QPainterPath box = kit::roundedRectPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10);
        painter.fillPath(box, settingsOverlayColor(this, 0.05, 0.04));
        painter.setPen(QPen(settingsOverlayColor(this, 0.10, 0.10), 1));
        painter.drawPath(box);
    }
};

} // namespace

// A blank prompt starts revealed, so an enabled widget opens straight in the field; a prompt with
// text starts blurred.
SystemPromptEditor::SystemPromptEditor(const QString& text, std::function<void(const QString&)> changed, QWidget* parent)
    : QWidget(parent), m_text(text), m_changed(std::move(changed)), m_revealed(isBlankPrompt(text))
{
    setObjectName(QStringLiteral("systemPromptEditor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("systemPromptStatus"));
    QFont caption = m_status->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_status->setFont(caption);
    m_status->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(m_status);
    header->addSpacing(10);
    header->addStretch(1);
    m_eye = new QToolButton;
    m_eye->setObjectName(QStringLiteral("systemPromptReveal"));
    m_eye->setAutoRaise(true);
    connect(m_eye, &QToolButton::clicked, this, [this] { toggleRevealed(); });
    header->addWidget(m_eye);
    column->addLayout(header);

    auto* box = new PromptBox;
    box->setObjectName(QStringLiteral("systemPromptBox"));
    box->setFixedHeight(120);
    m_stack = new QStackedLayout(box);
    m_stack->setContentsMargins(6, 6, 6, 6);
    m_editor = new QPlainTextEdit;
    m_editor->setObjectName(QStringLiteral("systemPromptText"));
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    // Filled before textChanged is connected, so building the widget never reports a change.
    m_editor->setPlainText(m_text);
    // Its caption is the section's header: the editor carries it for a screen reader.
    m_editor->setAccessibleName(promptText("System prompt"));
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        const QString now = m_editor->toPlainText();
        // textChanged can also fire when only formatting changed, so equal text is dropped here.
        // Otherwise m_text and the view are updated first, and the callback then sees a consistent
        // widget.
        if (now == m_text)
            return;
        m_text = now;
        refresh();
        if (m_changed)
            m_changed(m_text);
    });
    m_stack->addWidget(m_editor);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("systemPromptReadOnly"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_readOnly = new QLabel;
    m_readOnly->setWordWrap(true);
    m_readOnly->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    m_readOnly->setContentsMargins(5, 0, 5, 0);
    // With QLabel's default format, a prompt containing markup such as <b> could be rendered as
    // rich text; this shows it literally.
    m_readOnly->setTextFormat(Qt::PlainText);
    m_readOnly->setAutoFillBackground(false);
    m_scroll->setWidget(m_readOnly);
    m_scroll->setAccessibleName(promptText("System prompt"));
    m_blur = new QGraphicsBlurEffect(m_readOnly);
    m_blur->setBlurRadius(3);
    m_readOnly->setGraphicsEffect(m_blur);
    m_stack->addWidget(m_scroll);
    column->addWidget(box);
    refresh();
}

void SystemPromptEditor::setText(const QString& text)
{
    // Setting the same text again must not reach setPlainText, which would reset the cursor and
    // the undo history.
    if (text == m_text)
        return;
    m_text = text;
    {
        // Without the blocker a programmatic change could come back through the callback as a user
        // edit: toPlainText() returns "\n" where the given text had "\r\n", so the equality check
        // alone would not stop it.
        const QSignalBlocker block(m_editor);
        m_editor->setPlainText(text);
    }
    refresh();
}

bool SystemPromptEditor::showsEditor() const { return m_stack->currentWidget() == m_editor; }

// Gives the settled state, not the effect's current radius: it is already true while the blur is
// still easing in. A disabled but revealed prompt gives false, as its label is shown sharp.
bool SystemPromptEditor::isBlurred() const { return !showsEditor() && !m_revealed; }

void SystemPromptEditor::toggleRevealed()
{
    if (!isEnabled() || isBlankPrompt(m_text))
        return;
    m_revealed = !m_revealed;
    // Must run before the check below, because showsEditor() reads the page that refresh()
    // selects. Hiding switches to the label, and the radius then eases from 0 to 3.
    refresh();
    // The blur eases in or out where the read-only text stays in view: the system's ease-out
    // over 0.18 s, none with animations off in Settings.
    if (!showsEditor() && kit::Motion::animationsEnabled()) {
        auto* ease = new QPropertyAnimation(m_blur, "blurRadius", m_blur);
        ease->setObjectName(QStringLiteral("systemPromptRevealEase"));
        ease->setDuration(180);
        QEasingCurve curve;
        curve.setCustomType(&revealEaseProgress);
        ease->setEasingCurve(curve);
        ease->setStartValue(m_revealed ? 3.0 : 0.0);
        ease->setEndValue(m_revealed ? 0.0 : 3.0);
        m_blur->setEnabled(true);
        // Reads m_revealed when the ease ends rather than when it starts, so a toggle made during
        // the 180 ms still leaves the effect matching the latest state.
        connect(ease, &QPropertyAnimation::finished, m_blur, [this] { m_blur->setEnabled(!m_revealed); });
        ease->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

void SystemPromptEditor::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Enabling or disabling can swap the field for the label, and the eye icon is a pixmap drawn
    // in the palette's text colour, so it has to be redrawn when the palette changes.
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange)
        refresh();
}

void SystemPromptEditor::refresh()
{
    const bool blank = isBlankPrompt(m_text);
    m_status->setText(blank ? promptText("Nothing added") : promptText("Added to every message"));
    const QColor ink = palette().color(QPalette::WindowText);
    m_eye->setIcon(QIcon(QPixmap::fromImage(kit::symbolImage(m_revealed ? QStringLiteral("eye.slash") : QStringLiteral("eye"), ink, 16))));
    m_eye->setToolTip(m_revealed ? promptText("Hide the prompt") : promptText("Show the prompt"));
    m_eye->setAccessibleName(m_revealed ? promptText("Hide the system prompt") : promptText("Show the system prompt"));
    m_eye->setEnabled(!blank);
    // Enabled and revealed shows the field; disabled and revealed shows the sharp label; hidden
    // shows the blurred label either way.
    const bool editing = isEnabled() && m_revealed;
    // The label is left stale during editing, which spares a new layout on each keystroke, and
    // catches up here before its page is shown.
    if (!editing)
        m_readOnly->setText(m_text);
    // Restores the full radius, since an earlier ease may have left another value on the shared
    // effect.
    m_blur->setBlurRadius(3);
    m_blur->setEnabled(!m_revealed);
    m_stack->setCurrentWidget(editing ? static_cast<QWidget*>(m_editor) : m_scroll);
}

} // namespace kv
