/*
 * Shows one question at a time in a frameless panel and hands the index of the chosen action to a
 * callback. A request goes from the controller into a view, which builds the title, message,
 * optional editor and buttons, and that view sits in a panel, which filters the application's key
 * events and turns them into dialog keys. Clicks, keys and loss of activation end in the
 * controller's finish, which clears the open question before it answers. An editor and the
 * callback share one state object: the editor writes to it, and the callback reads it when the
 * answer comes.
 */
#include "palette/kit/ui/dialog_panel.h"

#include "palette/kit/symbols.h"
#include "palette/kit/volume_text.h"
#include "palette/kit/ui/form_fields.h"
#include "palette/kit/ui/form_text_area.h"
#include "palette/kit/ui/kit_widget.h"
#include "palette/kit/ui/modal_action_button.h"
#include "palette/kit/ui/painted_list_accessibility.h"
#include "palette/kit/ui/tooltip_bubble.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QLineEdit>
#include <QPainter>
#include <QTextDocument>
#include <QTextEdit>
#include <QWindow>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

namespace kv::kit {

// Each option takes a pitch of 36 points, its row plus a 2-point gap, and the last gap is taken
// off. At scale 1, three options give 36 * 3 - 2 = 106, while ten are capped at 5.5 rows and give
// 198 - 2 = 196.
int snippetOptionListHeight(int optionCount, double scale)
{
    const double row = std::lround(36 * scale);
    return int(std::lround(row * std::min(double(optionCount), 5.5) - std::lround(2 * scale)));
}

// Centres the dialog across the frame and lifts it above the middle by 8 per cent of the frame's
// height. A 400 by 200 dialog on a 1920 by 1080 frame at the origin lands at x = 760 and y = 540 -
// 100 - 86.4, rounded to 354.
QPoint dialogOrigin(const QRect& visibleFrame, const QSize& size)
{
    const double x = visibleFrame.x() + visibleFrame.width() / 2.0 - size.width() / 2.0;
    const double y = visibleFrame.y() + visibleFrame.height() / 2.0 - size.height() / 2.0 - visibleFrame.height() * 0.08;
    return QPoint(int(std::lround(x)), int(std::lround(y)));
}

namespace {

// The clipboard entry editor's backing: a rounded rectangle in the overlay tint behind the
// scrolling text.
class ClipboardEditBacking : public QWidget {
public:
    ClipboardEditBacking(KitEnvironment& environment, QWidget* parent) : QWidget(parent), m_environment(environment) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(roundedRectPath(rect(), m_environment.scaled(10)), m_environment.color(dynamicOverlayColor(0.1, 0.08)));
    }

private:
    KitEnvironment& m_environment;
};

// The picture at the top of a dialog: a 28-point symbol centred on a 52-point rounded tile.
// Colours are looked up on each paint, so a repaint after a change of look picks up the new ones.
class DialogSymbolTile : public QWidget {
public:
    DialogSymbolTile(QString name, DialogTone tone, KitEnvironment& environment, QWidget* parent)
        : QWidget(parent), m_name(std::move(name)), m_tone(tone), m_environment(environment)
    {
        const int side = int(environment.scaled(52));
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill;
        QColor glyph;
        switch (m_tone) {
        case DialogTone::neutral:
            fill = m_environment.color(DesignTokens::secondaryLabel());
            fill.setAlphaF(0.12f);
            glyph = m_environment.color(DesignTokens::textSecondary());
            break;
        case DialogTone::success:
        case DialogTone::danger:
            // For these two tones the ground is the symbol's own colour at 18 per cent, so tile
            // and symbol stay matched whatever the token resolves to.
            glyph = m_environment.color(m_tone == DialogTone::success ? DesignTokens::statusSuccess() : DesignTokens::statusDanger());
            fill = glyph;
            fill.setAlphaF(0.18f);
            break;
        }
        p.fillPath(roundedRectPath(rect(), m_environment.scaled(16)), fill);
        const double s = m_environment.scaled(28);
        drawSymbol(p, m_name, QRectF((width() - s) / 2, (height() - s) / 2, s, s), glyph);
    }

private:
    QString m_name;
    DialogTone m_tone;
    KitEnvironment& m_environment;
};

// The text fields inside dialogs: body font, control height, a chip-filled rounded ground.
void applyDialogTextFieldLook(QLineEdit* edit, const KitEnvironment& env)
{
    const double s = env.metrics().scale;
    edit->setFont(env.font(DesignTokens::bodyFont));
    edit->setFixedHeight(int(dialogControlHeight(s)));
    edit->setFrame(false);
    const QColor fill = env.color(DesignTokens::chipFill());
    const QColor text = env.color(DesignTokens::textPrimary());
    const int radius = int(InterfaceMetrics{s}.scaled(10));
    const int pad = int(InterfaceMetrics{s}.scaled(10));
    // Each arg call fills the lowest-numbered marker still left, so the calls must keep the order
    // of the markers: four parts of the ground, four of the text, then radius and padding. The
    // colours go in as plain numbers, taken from the look at the time of the call.
    edit->setStyleSheet(QStringLiteral("QLineEdit { background: rgba(%1,%2,%3,%4); color: rgba(%5,%6,%7,%8);"
                                       " border: none; border-radius: %9px; padding: 0 %10px; }")
                            .arg(fill.red()).arg(fill.green()).arg(fill.blue()).arg(fill.alpha())
                            .arg(text.red()).arg(text.green()).arg(text.blue()).arg(text.alpha())
                            .arg(radius).arg(pad));
}

QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    label->setWordWrap(true);
    // Without this the label would guess the format, and a title that happens to contain markup
    // would be rendered instead of shown as written.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The message under a dialog's title: plain text that wraps at word boundaries and, where one
// word is wider than the dialog (an address, a path), anywhere inside it, so nothing is cut at
// the dialog's edge; the whole of it can be selected and copied as it was given. Taller than
// `tallest`, it scrolls.
class DialogMessageView final : public QTextEdit {
public:
    DialogMessageView(const QString& text, int width, int tallest, const KitEnvironment& env, QWidget* parent)
        : QTextEdit(parent)
    {
        setObjectName(QStringLiteral("dialogMessage"));
        // Read-only also matters to DialogPanel::focusFirstTextInput, which passes over such
        // fields, so the message does not take the first focus from an editor below it.
        setReadOnly(true);
        setAcceptRichText(false);
        setFrameShape(QFrame::NoFrame);
        setFocusPolicy(Qt::ClickFocus);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setLineWrapMode(QTextEdit::WidgetWidth);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
        setFont(env.font(DesignTokens::bodyFont));
        document()->setDocumentMargin(0);
        QPalette pal = palette();
        pal.setColor(QPalette::Text, env.color(DesignTokens::textSecondary()));
        pal.setColor(QPalette::Base, Qt::transparent);
        setPalette(pal);
        setPlainText(text);
        setAccessibleName(text);
        setFixedWidth(width);
        // The height is worked out on a separate document because the widget has not been laid out
        // at its final width yet. Font, margin and wrap mode must match those set above, or the
        // measured height would differ from what is shown.
        QTextDocument measure;
        measure.setDefaultFont(font());
        measure.setDocumentMargin(0);
        QTextOption option = measure.defaultTextOption();
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        measure.setDefaultTextOption(option);
        measure.setPlainText(text);
        measure.setTextWidth(width);
        const int needed = int(std::ceil(measure.size().height()));
        // With `tallest` at 320, text that needs 500 gets a 320 high view that scrolls, while text
        // that needs 60 gets exactly 60. In the second case the scroll bar is switched off, so
        // that a rounding difference cannot bring it up and narrow the text.
        if (needed > tallest) {
            setFixedHeight(tallest);
        } else {
            setFixedHeight(needed);
            setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        }
    }
};

// The options of one snippet argument: rows 34 high, at most five and a half of them shown so
// that a longer list reads as scrolling; Up and Down move the choice while it has the focus, a
// click chooses and a double click confirms.
class SnippetOptionList : public QWidget, public PaintedListRows {
public:
    SnippetOptionList(std::shared_ptr<SnippetArgumentsState> state, int index, std::function<void()> submit, KitEnvironment& env,
                      QWidget* parent)
        : QWidget(parent), m_state(std::move(state)), m_index(index), m_submit(std::move(submit)), m_env(env)
    {
        // Strong focus lets both Tab and a click reach the list, and mouse tracking delivers moves
        // with no button down, which the hover fill depends on.
        setFocusPolicy(Qt::StrongFocus);
        setMouseTracking(true);
        setFixedHeight(snippetOptionListHeight(int(options().size()), env.metrics().scale));
        setAccessibleName(QObject::tr("Snippet argument ") + m_state->arguments[std::size_t(index)].name);
        // The state announces changes for whichever argument changed, so each list picks out its
        // own index. Key presses and clicks write to the state and come back through here, which
        // keeps scrolling, painting and accessibility on one path.
        m_subscription = m_state->choiceChanged.add([this](int changed) {
            if (changed == m_index) {
                followChoice();
                update();
                // Assistive technology hears which option is chosen now.
                notifyPaintedListChanged(this, m_told);
                // The snapshot is what the next change is compared against, so it is renewed only
                // after the difference from the old one has been reported.
                m_told = paintedListSnapshot(this);
            }
        });
        // Each option is a row of its own to assistive technology, named by its text and
        // selected while it is the chosen one.
        preparePaintedListAccessibility(this);
        m_told = paintedListSnapshot(this);
    }

    int accessibleRowCount() const override { return int(options().size()); }
    // An index outside the options gives back an empty row instead of reading past the list. The
    // rectangle is in widget coordinates with the scrolling taken off, so a row scrolled out of
    // view lies above or below the widget.
    PaintedListRow accessibleRow(int index) const override
    {
        PaintedListRow row;
        if (index < 0 || index >= accessibleRowCount())
            return row;
        row.label = options()[index];
        row.selected = m_state->choices[std::size_t(m_index)] == index;
        const int pitch = rowHeight() + int(std::lround(2 * m_env.metrics().scale));
        row.rect = QRect(0, index * pitch - m_offset, width(), rowHeight());
        return row;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const int row = rowHeight();
        const int gap = int(std::lround(2 * m_env.metrics().scale));
        const int chosen = m_state->choices[std::size_t(m_index)];
        const double radius = std::lround(10 * m_env.metrics().scale);
        painter.setFont(m_env.font(DesignTokens::bodyFont));
        for (int i = 0; i < int(options().size()); ++i) {
            const QRect area(0, i * (row + gap) - m_offset, width(), row);
            // Rows wholly outside the widget are skipped; one that is partly visible is still
            // drawn, which gives the half row at the end of a long list.
            if (area.bottom() < 0 || area.top() > height())
                continue;
            // The stronger fill marks the chosen row only while the list has the keyboard. Without
            // focus the choice is shown by its check mark alone, and the row can then take the
            // hover fill like any other.
            if (i == chosen && hasFocus()) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(m_env.color(dynamicOverlayColor(0.10, 0.09)));
                painter.drawPath(kit::roundedRectPath(area, radius));
            } else if (i == m_hovered) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(m_env.color(dynamicOverlayColor(0.05, 0.045)));
                painter.drawPath(kit::roundedRectPath(area, radius));
            }
            const int inset = int(std::lround(10 * m_env.metrics().scale));
            painter.setPen(m_env.color(dynamicOverlayColor(1, 1)));
            // The text gives up a further row height on the right, so a long option does not run
            // under the check mark.
            painter.drawText(area.adjusted(inset, 0, -inset - row, 0), Qt::AlignVCenter | Qt::AlignLeft, options()[i]);
            if (i == chosen) {
                const double side = m_env.scaled(14);
                drawSymbol(painter, QStringLiteral("checkmark"),
                           QRectF(area.right() - inset - side, area.center().y() - side / 2, side, side),
                           m_env.color(dynamicOverlayColor(0.6, 0.6)), 600);
            }
        }
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // The panel's event filter sees a key before this list does, so only arrows that it leaves
        // unmapped arrive here. Up moves the choice by -1 and Down by 1.
        if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
            m_state->moveChoice(m_index, event->key() == Qt::Key_Up ? -1 : 1);
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        // A press in the gap between two rows, or below the last one, gives -1 and changes neither
        // the choice nor the focus.
        if (const int i = rowAt(event->position().toPoint()); i >= 0) {
            m_state->setChoice(m_index, i);
            m_state->setFocusedIndex(m_index);
            setFocus(Qt::MouseFocusReason);
        }
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        // The first press of the pair has already chosen the row through mousePressEvent, so
        // submitting here confirms the option under the pointer.
        if (rowAt(event->position().toPoint()) >= 0 && m_submit)
            m_submit();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        const int i = rowAt(event->position().toPoint());
        if (i != m_hovered) {
            m_hovered = i;
            update();
        }
    }
    void leaveEvent(QEvent*) override
    {
        m_hovered = -1;
        update();
    }
    void wheelEvent(QWheelEvent* event) override
    {
        const int total = int(options().size()) * (rowHeight() + 2) - 2;
        // One notch of a common wheel is 120, which scrolls by 30 pixels. The offset stays between
        // 0 and the part that does not fit; when all options fit, that part is 0 and the list
        // stays put.
        m_offset = std::clamp(m_offset - event->angleDelta().y() / 4, 0, std::max(0, total - height()));
        update();
    }
    void focusInEvent(QFocusEvent* event) override
    {
        QWidget::focusInEvent(event);
        // Focus that arrives by Tab or from the window system is reported to the state here, so
        // that the next Tab moves on from this argument.
        m_state->setFocusedIndex(m_index);
        update();
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QWidget::focusOutEvent(event);
        update();
    }

private:
    const QStringList& options() const { return m_state->arguments[std::size_t(m_index)].options; }
    // Pitch and gap are rounded separately and then subtracted, so a row plus its gap adds up to
    // the same whole pitch that snippetOptionListHeight uses. At scale 1 this is 36 - 2 = 34; at
    // 1.25 it is 45 - 3 = 42.
    int rowHeight() const { return int(std::lround(36 * m_env.metrics().scale)) - int(std::lround(2 * m_env.metrics().scale)); }
    // Gives the option under a point, or -1 for a gap or empty space. At scale 1 and with no
    // scrolling, y = 40 is 4 pixels into row 1, while y = 35 falls in the gap after row 0, whose
    // 34 pixels end before it.
    int rowAt(QPoint point) const
    {
        const int pitch = rowHeight() + int(std::lround(2 * m_env.metrics().scale));
        const int y = point.y() + m_offset;
        const int i = y / pitch;
        // The test for a negative y is needed because integer division rounds towards zero, so a
        // point just above the list would otherwise count as row 0.
        return y >= 0 && i < int(options().size()) && y - i * pitch < rowHeight() ? i : -1;
    }
    // The least scrolling that shows the chosen row.
    void followChoice()
    {
        // At scale 1 with a height of 196 and no scrolling, choosing row 5 gives top = 180 and a
        // lower edge of 214, so the offset becomes 18. Going back to row 0 then sets it to 0
        // again. A row already in full view leaves the offset alone.
        const int pitch = rowHeight() + int(std::lround(2 * m_env.metrics().scale));
        const int top = m_state->choices[std::size_t(m_index)] * pitch;
        if (top < m_offset)
            m_offset = top;
        else if (top + rowHeight() > m_offset + height())
            m_offset = top + rowHeight() - height();
    }

    std::shared_ptr<SnippetArgumentsState> m_state;
    int m_index;
    std::function<void()> m_submit;
    KitEnvironment& m_env;
    Subscription m_subscription;
    // The rows as assistive technology was last told of them.
    PaintedListSnapshot m_told;
    int m_offset = 0;
    // The row under the pointer, -1 for none.
    int m_hovered = -1;
};

// The volume question's row. Its speaker is painted in the row's own leading 20 points, in the
// colour of the look at paint time, so assistive technology meets the slider and the per cent
// with no unnamed picture before them.
namespace {
class VolumeRow final : public QWidget {
public:
    VolumeRow(KitEnvironment& env, QWidget* parent) : QWidget(parent), m_env(env) { setObjectName(QStringLiteral("volumeRow")); }
    void setSymbol(const QString& symbol)
    {
        if (symbol == m_symbol)
            return;
        m_symbol = symbol;
        // The name is also kept as a property of the widget, where it can be read without knowing
        // this class.
        setProperty("symbol", symbol);
        update();
    }
    // A square as high as the body font, centred in the 20-point slot: a font height of 17 at
    // scale 1 starts at x = 1.5. The slot must agree with the left margin that makeAccessoryEditor
    // leaves free in the row's layout.
    QRectF speakerRect() const
    {
        const double side = QFontMetricsF(m_env.font(DesignTokens::bodyFont)).height();
        const double slot = std::lround(20 * m_env.metrics().scale);
        return QRectF((slot - side) / 2, (height() - side) / 2, side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        drawSymbol(painter, effectiveSymbolName(m_symbol, m_env.isDark()), speakerRect(), m_env.color(dynamicOverlayColor(0.6, 0.6)));
    }

private:
    KitEnvironment& m_env;
    QString m_symbol;
};
} // namespace

// The minimal editors a dialog can carry (their full forms live with their features).
QWidget* makeAccessoryEditor(const DialogRequest& request, std::function<void(int)> onChoose, KitEnvironment& env,
                             QWidget* parent)
{
    // Each branch takes its own reference to the shared state, so the editor does not depend on
    // the request outliving this call. The widgets belong to `parent`, and a request whose
    // accessory is none of the three gives null, for which the view adds nothing.
    if (auto* volume = std::get_if<std::shared_ptr<VolumeState>>(&request.accessory)) {
        auto state = *volume;
        const double scale = env.metrics().scale;
        const auto scaled = [scale](double points) { return int(std::lround(points * scale)); };
        auto* row = new VolumeRow(env, parent);
        auto* layout = new QHBoxLayout(row);
        // The speaker's 20-point slot (painted by the row), then the slider and the per cent.
        layout->setContentsMargins(scaled(20) + scaled(10), 0, 0, 0);
        layout->setSpacing(scaled(10));
        // The speaker of the level (not of the mute state), the slider, and the level in per cent.
        const QColor secondary = env.color(dynamicOverlayColor(0.6, 0.6));
        const int side = QFontMetrics(env.font(DesignTokens::bodyFont)).height();
        row->setMinimumHeight(side);
        auto* slider = new QSlider(Qt::Horizontal, row);
        // The slider works in whole numbers, so a level from 0 to 1 is shown in thousandths: 0.25
        // stands at 250, and back again on the way to the state.
        slider->setRange(0, 1000);
        slider->setAccessibleName(QObject::tr("Output volume"));
        slider->setFocusPolicy(Qt::NoFocus); // arrows belong to the panel
        QPalette tint = slider->palette();
        tint.setColor(QPalette::Highlight, env.color(dynamicOverlayColor(1, 1)));
        slider->setPalette(tint);
        auto* percent = new QLabel(row);
        percent->setObjectName(QStringLiteral("volumeLevelText"));
        percent->setFont(env.font(DesignTokens::calloutFont));
        // A fixed width keeps the slider from changing its length as the text goes from one digit
        // to three.
        percent->setFixedWidth(scaled(38));
        percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QPalette colours = percent->palette();
        colours.setColor(QPalette::WindowText, secondary);
        percent->setPalette(colours);
        layout->addWidget(slider, 1);
        layout->addWidget(percent);
        // Brings speaker, slider and text in line with a level, whether it came from the slider or
        // from the arrow keys handled by the controller.
        const auto show = [row, slider, percent](double level) {
            row->setSymbol(volumeSpeakerSymbol(level));
            // Without the blocker, moving the slider would send its rounded value back to the
            // state: a level of 0.3337 would be set to 334 and return as 0.334.
            const QSignalBlocker block(slider);
            slider->setValue(int(std::lround(std::clamp(level, 0.0, 1.0) * 1000)));
            percent->setText(volumePercentText(QLocale(), level));
        };
        show(state->level);
        // The slider writes to the state and leaves the speaker and the text alone; these follow
        // through levelChanged and `show`.
        QObject::connect(slider, &QSlider::valueChanged, row, [state](int v) { state->setLevel(std::clamp(v / 1000.0, 0.0, 1.0)); });
        auto sub = std::make_shared<Subscription>(state->levelChanged.add(show));
        // The subscription lives exactly as long as the editor: the connection holds it.
        QObject::connect(row, &QObject::destroyed, [sub] {});
        return row;
    }
    if (auto* snippet = std::get_if<std::shared_ptr<SnippetArgumentsState>>(&request.accessory)) {
        auto state = *snippet;
        auto* box = new QWidget(parent);
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(int(std::lround(12 * env.metrics().scale)));
        std::vector<QWidget*> fields;
        // Answers with the default action, as the confirming key does. Request and callback are
        // captured by value because the fields call this long after the function has returned.
        const auto submit = [onChoose, request] { onChoose(request.resolvedDefaultIndex()); };
        for (std::size_t i = 0; i < state->arguments.size(); ++i) {
            const SnippetArgument& arg = state->arguments[i];
            auto* group = new QWidget(box);
            auto* groupLayout = new QVBoxLayout(group);
            groupLayout->setContentsMargins(0, 0, 0, 0);
            groupLayout->setSpacing(int(std::lround(6 * env.metrics().scale)));
            group->setAccessibleName(QObject::tr("Snippet argument ") + arg.name);
            if (state->showsArgumentNames()) {
                auto* name = new QLabel(arg.name, group);
                name->setFont(env.font(DesignTokens::calloutFont));
                QPalette colours = name->palette();
                colours.setColor(QPalette::WindowText, env.color(dynamicOverlayColor(0.6, 0.6)));
                name->setPalette(colours);
                groupLayout->addWidget(name);
            }
            QWidget* field = nullptr;
            // An argument without options is typed freely; one with options gets the list. Each
            // writes into the shared state as it changes, so nothing has to be collected from the
            // widgets when the dialog is answered.
            if (arg.options.isEmpty()) {
                auto* edit = new QLineEdit(group);
                edit->setPlaceholderText(arg.name);
                edit->setAccessibleName(QObject::tr("Snippet argument ") + arg.name);
                applyDialogTextFieldLook(edit, env);
                QObject::connect(edit, &QLineEdit::textChanged, box, [state, i](const QString& t) { state->texts[int(i)] = t; });
                QObject::connect(edit, &QLineEdit::returnPressed, box, submit);
                field = edit;
            } else {
                field = new SnippetOptionList(state, int(i), submit, env, group);
            }
            groupLayout->addWidget(field);
            // One field is added per argument and in the same order, so a position in `fields` is
            // also the index that the state uses for its focus.
            fields.push_back(field);
            layout->addWidget(group);
        }
        // Carries a move of the state's focus over to the widgets. The hasFocus test stops a
        // circle, since a field that gains the focus reports its index back to the state. An empty
        // or out-of-range index moves nothing.
        auto sub = std::make_shared<Subscription>(state->focusChanged.add([fields](std::optional<int> index) {
            if (index && *index >= 0 && std::size_t(*index) < fields.size() && !fields[std::size_t(*index)]->hasFocus())
                fields[std::size_t(*index)]->setFocus(Qt::TabFocusReason);
        }));
        // A click into a text field moves the state's focus there too, so Tab goes on from it.
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (auto* edit = qobject_cast<QLineEdit*>(fields[i]))
                QObject::connect(qApp, &QApplication::focusChanged, edit, [state, edit, i](QWidget*, QWidget* now) {
                    // The signal fires for focus moves anywhere in the application, so only this
                    // field's own gain counts. Option lists need no such connection because they
                    // report from focusInEvent.
                    if (now == edit)
                        state->setFocusedIndex(int(i));
                });
        // The subscription lives exactly as long as the editor: the connection holds it.
        QObject::connect(box, &QObject::destroyed, [sub] {});
        return box;
    }
    if (auto* clip = std::get_if<std::shared_ptr<ClipboardEditState>>(&request.accessory)) {
        auto state = *clip;
        // A long entry scrolls inside a box of fixed height instead of growing the dialog.
        const int height = int(std::lround(env.scaled(180)));
        auto* backing = new ClipboardEditBacking(env, parent);
        backing->setObjectName(QStringLiteral("clipboardEditBacking"));
        backing->setFixedHeight(height);
        auto* layout = new QVBoxLayout(backing);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* scroll = new QScrollArea(backing);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->viewport()->setAutoFillBackground(false);
        scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
        auto* area = new FormTextArea(env);
        // The text area is at least as tall as the box around it, so a click below a short entry
        // still lands in the text.
        area->setMinimumFieldHeight(height);
        area->setCodeMode(true);
        area->setAllowsLineBreaks(true);
        area->setBoundText(state->text);
        area->setAccessibleName(QObject::tr("Clipboard entry"));
        // The state holds the current text after each edit, and editClipboardText reads it from
        // there when the dialog is answered.
        QObject::connect(area, &FormTextArea::textEdited, area, [state](const QString& t) { state->text = t; });
        auto* chrome = new FormFieldChrome(area, env);
        chrome->setAutoFillBackground(false);
        QObject::connect(area, &FormTextArea::focusChanged, chrome, &FormFieldChrome::setFocused);
        scroll->setWidget(chrome);
        layout->addWidget(scroll);
        return backing;
    }
    return nullptr;
}

} // namespace

DialogPanel::DialogPanel(QWidget* content, double cornerRadius, KitEnvironment& environment)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_radius(cornerRadius),
      m_environment(environment)
{
    // The window is rectangular, and this lets the area outside the rounded glass show what lies
    // behind it.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the panel the parent of `content`, so the view is deleted together with the
    // panel.
    layout->addWidget(content);
    // Filtering on the application shows the panel each key before the focused child sees it, so a
    // text field or button cannot use up Return or Escape first. The price is that events of other
    // windows pass through as well, and eventFilter has to sort them out.
    qApp->installEventFilter(this);
}

DialogPanel::~DialogPanel() { qApp->removeEventFilter(this); }

// Gives the focus to the first editable field among all descendants and tells whether there was
// one. With none, the focus is left where it is.
bool DialogPanel::focusFirstTextInput()
{
    const auto children = findChildren<QWidget*>();
    for (QWidget* w : children) {
        auto* line = qobject_cast<QLineEdit*>(w);
        auto* area = qobject_cast<QTextEdit*>(w);
        if ((line && !line->isReadOnly()) || (area && !area->isReadOnly())) {
            w->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return false;
}

// Returns true when the key was turned into a dialog key and so must not reach the focused widget.
// Without a handler, as after finish has cleared it, keys pass through untouched.
bool DialogPanel::handleKeyPress(int key, Qt::KeyboardModifiers modifiers)
{
    if (!onKey)
        return false;
    DialogKeyPress press;
    press.key = key;
    press.ctrl = modifiers.testFlag(Qt::ControlModifier);
    press.shift = modifiers.testFlag(Qt::ShiftModifier);
    // Return with the keypad modifier is treated as Enter, so the keypad's key has one name
    // whichever way the platform reports it.
    if (key == Qt::Key_Return && modifiers.testFlag(Qt::KeypadModifier))
        press.key = Qt::Key_Enter;
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus->window() == this)
        press.composing = focus->property("kv_composing").toBool();
    // The composing mark set in eventFilter travels with the press, and `flags`, taken from the
    // accessory, decide which keys the dialog claims and which are left to the editor.
    const auto mapped = mapDialogKey(press, flags);
    if (!mapped)
        return false;
    onKey(*mapped);
    return true;
}

// Starts a time in which typed keys do not answer the dialog, ended by `pause` without a key. A
// field inside this panel is not remembered as the one typed into, since handing keys back to it
// would send them through this panel's filter again.
void DialogPanel::holdAnswersWhileTyping(Scheduler& scheduler, Duration pause, QWidget* typedInto)
{
    m_typingPause.setScheduler(scheduler);
    m_typingPauseLength = pause;
    m_typing = true;
    m_typedInto = typedInto && typedInto->window() != this ? typedInto : nullptr;
    m_typingPause.arm(pause, [this] { m_typing = false; });
}

// Returns true when the key is dealt with here and must not reach the dialog. Presses are held
// only while the typing lasts; the release of a held key is taken even after that, so that no
// button sees half of a key stroke.
bool DialogPanel::holdsTypedAnswer(const QKeyEvent& key)
{
    if (key.type() == QEvent::KeyRelease) {
        // Zero means that no answer key is being held, and the release of a different key goes on
        // as usual.
        if (m_heldAnswerKey == 0 || key.key() != m_heldAnswerKey)
            return false;
        // A key held down can send release and press pairs marked as repeats. The key is forgotten
        // only at the real release, so all the ones before it are swallowed too.
        if (!key.isAutoRepeat())
            m_heldAnswerKey = 0;
        return true;
    }
    if (!m_typing)
        return false;
    // Each press arms the pause anew, so with a pause of 1000 ms a key after 600 ms puts the end
    // off to 1600 ms.
    m_typingPause.arm(m_typingPauseLength, [this] { m_typing = false; });
    // Text typed on, chords aside, belongs to the field it was typed for.
    const bool chord = key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const QString text = key.text();
    // Backspace is named separately because its text is a control character and not a printable
    // one. Escape and Tab fail the test for the same reason and so still work on the dialog.
    const bool typesText = !chord && ((!text.isEmpty() && text.front().isPrint()) || key.key() == Qt::Key_Backspace);
    const auto handBack = [&] {
        // The field may have been closed or hidden since the dialog came up; the key is then not
        // delivered, and the caller decides what becomes of it.
        if (!m_typedInto || !m_typedInto->isVisible())
            return false;
        // A copy is sent because delivery changes the event's accepted state, and the original is
        // still being handled. The copy passes through eventFilter too, but its target is in
        // another window, so it is not held a second time.
        const std::unique_ptr<QEvent> copy(key.clone());
        QCoreApplication::sendEvent(m_typedInto, copy.get());
        return true;
    };
    switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Return and Enter are dropped: neither the dialog nor the field gets them. Remembering
        // the key lets the release be dropped as well.
        m_heldAnswerKey = key.key();
        return true;
    case Qt::Key_Space:
        m_heldAnswerKey = key.key();
        // Space would press a focused button, so it is swallowed even when there is no field to
        // take it, and the result of handing it back is not looked at.
        if (typesText)
            handBack();
        return true;
    default:
        // Any other key is held only if the field really took it. A letter with no field to go to
        // carries on to the dialog's own handling.
        return typesText && handBack();
    }
}

bool DialogPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        // Qt offers a key to the window object before the focused widget. The window object is not
        // a QWidget, so the cast fails there and the key is handled once it reaches the widget.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == this) {
            auto* key = static_cast<QKeyEvent*>(event);
            // This test has to come before handleKeyPress, or a Return meant for the text being
            // typed would already have confirmed the dialog.
            if (holdsTypedAnswer(*key))
                return true;
            if (event->type() == QEvent::KeyPress && handleKeyPress(key->key(), key->modifiers()))
                return true;
        }
    } else if (event->type() == QEvent::InputMethod) {
        // Remember whether an input method is composing in the focused field, so Return
        // finishes the composition instead of confirming the dialog.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == this) {
            auto* im = static_cast<QInputMethodEvent*>(event);
            // An event with an empty preedit string, as on commit or cancel, clears the mark, and
            // the next Return counts as an answer again.
            widget->setProperty("kv_composing", !im->preeditString().isEmpty());
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DialogPanel::changeEvent(QEvent* event)
{
    // The typing goes on in the window under the panel until the panel has the keyboard, which a
    // busy machine or window manager can hand over well past the pause: the pause runs from then.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_typingPauseLength > Duration{}
        && !m_hadKeyboard) {
        // This happens once, the first time the panel becomes active. Coming back to it later does
        // not start another hold, and a panel that was never asked to hold answers has a pause of
        // zero and skips this.
        m_hadKeyboard = true;
        m_typing = true;
        m_typingPause.arm(m_typingPauseLength, [this] { m_typing = false; });
    }
    // Turning to another window counts as leaving the question: the controller's handler answers
    // it with cancel. The handler is cleared in finish before the panel hides, so closing the
    // panel does not answer a second time.
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow() && onResignKey)
        onResignKey();
    QWidget::changeEvent(event);
}

void DialogPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintGlass(p, roundedRectPath(rect(), m_radius), m_environment, DesignTokens::panelTint());
}

// Builds the whole dialog from top to bottom for a width that is already scaled. The choice
// between a row and a stack of buttons is made once, here, from their size hints, and `onChoose`
// receives indices into the request's actions.
DialogView::DialogView(const DialogRequest& request, double width, std::function<void(int)> onChoose,
                       KitEnvironment& env, Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), m_defaultIndex(request.resolvedDefaultIndex()), m_hasAccessory(request.hasAccessory())
{
    const double s = env.metrics().scale;
    const InterfaceMetrics m{s};
    setFixedWidth(int(width));
    auto* outer = new QVBoxLayout(this);
    const int inset = int(m.scaled(18));
    outer->setContentsMargins(inset, inset, inset, inset);
    outer->setSpacing(int(m.scaled(20)));

    auto* header = new QWidget(this);
    auto* headerLayout = new QVBoxLayout(header);
    const int hpad = int(m.scaled(4));
    headerLayout->setContentsMargins(hpad, hpad, hpad, 0);
    headerLayout->setSpacing(int(m.scaled(20)));
    if (request.symbol)
        headerLayout->addWidget(new DialogSymbolTile(*request.symbol, request.tone, env, header), 0, Qt::AlignLeft);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(int(m.scaled(6)));
    texts->addWidget(makeLabel(request.title, env.font(DesignTokens::headlineFont), env.color(DesignTokens::textPrimary()), header));
    if (request.message) {
        // A long message (a program's error output, say) scrolls inside the dialog rather than
        // growing it past the screen and taking its buttons with it.
        const int messageWidth = int(width) - 2 * inset - 2 * hpad;
        // The view needs its exact width to measure its height, so the margins on both sides are
        // taken off first: at scale 1 a width of 400 leaves 400 - 36 - 8 = 356.
        texts->addWidget(new DialogMessageView(*request.message, messageWidth, int(m.scaled(320)), env, header));
    }
    headerLayout->addLayout(texts);
    if (QWidget* editor = makeAccessoryEditor(request, onChoose, env, header))
        headerLayout->addWidget(editor);
    outer->addWidget(header);

    // Buttons.
    const std::vector<int> order = dialogButtonOrder(request.actions);
    // `order` is the order on screen and may differ from that of the actions. Each button
    // therefore captures its action's index, and m_buttons and m_indices are filled side by side
    // so that one position serves both.
    for (int index : order) {
        auto* button = new ModalActionButton(request.actions[std::size_t(index)].title, dialogButtonRole(request, index), env, this);
        QObject::connect(button, &QAbstractButton::clicked, this, [onChoose, index] { onChoose(index); });
        attachTooltip(button, TooltipLabel::keyCaps(dialogButtonKeyCaps(request, index)), TooltipAlignment::center,
                      TooltipEdge::top, false, env, scheduler);
        // The filter lets this view notice the first focus on any of its buttons.
        button->installEventFilter(this);
        m_buttons.append(button);
        m_indices.append(index);
    }
    const int spacing = int(m.scaled(8));
    const int available = int(width) - 2 * inset;
    if (order.size() == 2) {
        // Two buttons share a row only if both fit with the gap. With 364 available, widths of 150
        // and 170 need 328 and stay side by side, while 190 and 180 need 378 and are stacked. A
        // single button stays in the row layout, and three or more are stacked without measuring.
        int needed = spacing;
        for (auto* b : m_buttons)
            needed += b->sizeHint().width();
        m_stacked = needed > available;
    } else {
        m_stacked = order.size() >= 3;
    }
    // A button's key cap hangs above it on hover, taller than the gap over the buttons: the text
    // (or editor) above keeps clear of it, so the hint never covers the message's last line.
    // Buttons that stand one above another keep the same room between them, or a lower one's
    // cap would cover the title of the one above.
    int keyCapReach = 0;
    int stackedKeyCapReach = 0;
    for (int i = 0; i < int(m_buttons.size()); ++i) {
        if (TooltipBubble* bubble = tooltipBubbleOf(m_buttons[i])) {
            const QRectF badge = tooltipBubbleRect(m_buttons[i]->sizeHint(), bubble->sizeHint(), TooltipAlignment::center,
                                                   TooltipEdge::top, s);
            // The badge's top is negative when it stands above the button, so its sign is turned
            // to get the height it needs. A top of -26 at scale 1 reserves 26 + 4 = 30.
            const int reach = int(std::ceil(-badge.top())) + int(m.scaled(4));
            // Buttons in a row all border on the text above, but in a stack only the first one
            // does. The others affect the space between the buttons instead.
            if (i == 0 || !m_stacked)
                keyCapReach = std::max(keyCapReach, reach);
            else
                stackedKeyCapReach = std::max(stackedKeyCapReach, reach);
        }
    }
    // The outer layout holds just the header and the buttons, so its spacing is the gap between
    // them. It can only grow here: a reach of 30 replaces the usual 20, a reach of 12 changes
    // nothing.
    outer->setSpacing(std::max(outer->spacing(), keyCapReach));
    QBoxLayout* buttonLayout = m_stacked ? static_cast<QBoxLayout*>(new QVBoxLayout) : new QHBoxLayout;
    buttonLayout->setSpacing(m_stacked ? std::max(spacing, stackedKeyCapReach) : spacing);
    for (auto* b : m_buttons) {
        // Titles are kept to one line only for a pair that was measured to fit side by side.
        static_cast<ModalActionButton*>(b)->setSingleLine(!m_stacked && order.size() == 2);
        buttonLayout->addWidget(b);
    }
    outer->addLayout(buttonLayout);
}

// With an accessory the first focus belongs to the editor, so nothing is redirected. Returning
// true keeps the first button from acting on a focus it has already lost.
bool DialogView::eventFilter(QObject* watched, QEvent* event)
{
    // The first keyboard focus on a button goes to the default one, once.
    if (event->type() == QEvent::FocusIn && !m_hasAccessory && !m_tookFirstFocus) {
        // Set before the focus is moved, because setFocus sends the default button a FocusIn that
        // comes back through this filter.
        m_tookFirstFocus = true;
        const int pos = m_indices.indexOf(m_defaultIndex);
        if (pos >= 0 && m_buttons[pos] != watched) {
            m_buttons[pos]->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

DialogController::DialogController(KitEnvironment& environment, Scheduler& scheduler,
                                   std::function<void(bool)> onPresentationChanged, ScreenProvider screenUnderMouse)
    : m_environment(environment), m_scheduler(scheduler), m_onPresentationChanged(std::move(onPresentationChanged)),
      m_screen(std::move(screenUnderMouse))
{
}

DialogController::~DialogController()
{
    // The panel has no parent widget, so the controller must delete it. A question that is still
    // open is not answered: its callback is dropped without being called.
    if (m_panel)
        delete m_panel.data();
}

void DialogController::present(const DialogRequest& request, std::function<void(int)> done)
{
    // A second question is refused while one is open. Its callback runs with the cancel index
    // before present returns, so callers must expect an answer inside the call; presentDialog does
    // so with its `immediate` value.
    if (m_continuation) {
        if (done)
            done(request.resolvedCancelIndex());
        return;
    }
    // A held continuation is what marks a question as open, so a missing callback is replaced by
    // one that does nothing. Otherwise finish would take the dialog for closed and ignore its
    // answer.
    m_continuation = done ? std::move(done) : [](int) {};
    show(request);
}

void DialogController::show(const DialogRequest& request)
{
    // Before the panel shows and the keyboard moves to it.
    QWidget* const typedInto = request.comesOverTyping ? QApplication::focusWidget() : nullptr;
    if (m_onPresentationChanged)
        m_onPresentationChanged(true);
    const double scale = m_environment.metrics().scale;
    const double width = dialogWidth(request.accessory, scale);
    // The view and the panel can outlast the controller's interest in them, so their handlers hold
    // a guarded pointer and do nothing once the controller is gone.
    QPointer<DialogController> self(this);
    auto* view = new DialogView(request, width, [self](int index) {
        if (self)
            self->finish(index);
    }, m_environment, m_scheduler);
    auto* panel = new DialogPanel(view, dialogCornerRadius(scale), m_environment);
    // Named after its question, for the window list and assistive tools.
    panel->setWindowTitle(request.title);
    panel->flags = dialogKeyFlags(request.accessory);
    // About the longest a typist's keys stand apart while the words go on.
    constexpr auto kTypingPause = std::chrono::milliseconds(1000);
    if (request.comesOverTyping)
        panel->holdAnswersWhileTyping(m_scheduler, kTypingPause, typedInto);
    panel->onKey = [self](DialogKey key) {
        if (self)
            self->handleKey(key);
    };
    // Losing activation takes the same way as the cancel key, by way of the current panel's
    // handler. It has no effect when no panel is registered or the handler has been cleared.
    panel->onResignKey = [self] {
        if (self && self->m_panel && self->m_panel->onKey)
            self->m_panel->onKey(DialogKey::cancel);
    };
    panel->adjustSize();
    // A fixed size, as tiling window managers (sway, i3) expect of a window that floats: one
    // they would otherwise tile, splitting the workspace and hiding part of it behind the palette.
    panel->setFixedSize(int(width), panel->heightForWidth(int(width)) > 0 ? panel->heightForWidth(int(width)) : panel->sizeHint().height());
    if (m_panel)
        m_panel->deleteLater();
    // Both are set before the panel is shown, because showing it can bring activation changes and
    // keys, and handleKey ignores everything while no request is stored.
    m_panel = panel;
    m_request = request;
    // Without a provider, or when it has no frame to give, the panel is not moved and its place is
    // left to the window system.
    if (m_screen) {
        if (const auto frame = m_screen())
            panel->move(dialogOrigin(*frame, panel->size()));
    }
    if (QGuiApplication::platformName() == QLatin1StringView("wayland") && transientParent) {
        if (QWindow* parent = transientParent()) {
            // Asking for the id creates the native window, which does not exist before the first
            // show. Without it windowHandle would be null and the transient parent could not be
            // set in time for the mapping.
            panel->winId();
            if (QWindow* handle = panel->windowHandle())
                handle->setTransientParent(parent);
        }
    }
    panel->show();
    floatPanel(panel);
    panel->raise();
    // On Wayland the toolkit asks for the keyboard as the dialog maps. A second request made
    // now, while the palette still has the keyboard, reaches the compositor naming the palette,
    // which GNOME then raises over the question and gives the keys meant for it.
    if (QGuiApplication::platformName() != QLatin1StringView("wayland"))
        panel->activateWindow();
    // Focus: a first option picker of snippet arguments, else the first text input.
    if (auto* snippet = std::get_if<std::shared_ptr<SnippetArgumentsState>>(&request.accessory);
        snippet && !(*snippet)->arguments.empty() && !(*snippet)->arguments.front().options.isEmpty()) {
        (*snippet)->focusFirst();
    } else {
        // This also serves snippet arguments whose first one is typed freely: the line edit takes
        // the focus, and its focusChanged connection then tells the state.
        panel->focusFirstTextInput();
    }
}

void DialogController::handleKey(DialogKey key)
{
    if (!m_request)
        return;
    switch (key) {
    case DialogKey::cancel: finish(m_request->resolvedCancelIndex()); break;
    case DialogKey::confirm:
        // A request without a default action resolves to a negative index, and confirming then
        // leaves the dialog open.
        if (m_request->resolvedDefaultIndex() >= 0)
            finish(m_request->resolvedDefaultIndex());
        break;
    case DialogKey::increment:
    case DialogKey::decrement:
        // Only the level changes; the dialog stays open, and the slider and the text follow
        // through the state's levelChanged. With any other accessory the key does nothing.
        if (auto* v = std::get_if<std::shared_ptr<VolumeState>>(&m_request->accessory))
            (*v)->setLevel(steppedVolume((*v)->level, key == DialogKey::increment));
        break;
    case DialogKey::tab:
    case DialogKey::backtab:
        if (auto* s = std::get_if<std::shared_ptr<SnippetArgumentsState>>(&m_request->accessory))
            (*s)->moveFocus(key == DialogKey::backtab);
        break;
    }
}

// Closes an open question from outside as if it had been cancelled, so its callback still gets an
// answer. With nothing open it does nothing.
void DialogController::dismiss()
{
    if (m_continuation && m_request)
        finish(m_request->resolvedCancelIndex());
}

// The one way out for clicks, keys, loss of activation and dismiss. The first answer wins: it
// takes the continuation, and any later one finds none and returns.
void DialogController::finish(int index)
{
    if (!m_continuation)
        return;
    // Taken out of the member and cleared before the call, so that the callback can present the
    // next question at once. With the old one still in place, present would refuse it.
    auto continuation = std::move(m_continuation);
    m_continuation = nullptr;
    // The end is announced before the answer is given. If the callback opens another dialog, the
    // listener hears false and then true, in the right order.
    if (m_onPresentationChanged)
        m_onPresentationChanged(false);
    // The panel moves to a local pointer for the same reason: a dialog opened from the callback
    // stores its own panel in the member, and the old one must still be found and closed below.
    QPointer<DialogPanel> panel = m_panel;
    m_panel = nullptr;
    m_request.reset();
    if (panel) {
        // Hiding the old panel, or showing the next one over it, takes its activation away. With
        // the handlers still set, that would come back as a cancel.
        panel->onKey = nullptr;
        panel->onResignKey = nullptr;
    }
    // From here on only locals are used, since the callback may have opened another dialog or
    // destroyed the controller.
    continuation(index);
    if (panel) {
        panel->hide();
        // Deletion waits for the event loop because the panel's key filter or a button's clicked
        // signal may still be running further up the stack.
        panel->deleteLater();
    }
}

// The answer is the chosen level, or nothing for any index but 0, which covers cancelling and
// being refused because another dialog is open. The level is read from the shared state, so it
// includes every change up to the answer.
void DialogController::chooseVolume(float current, std::function<void(std::optional<float>)> done)
{
    auto state = std::make_shared<VolumeState>();
    state->level = double(current);
    DialogRequest r;
    r.title = tr("Set Volume");
    r.message = tr("Choose the output volume.");
    r.symbol = QStringLiteral("speaker.wave.2");
    // The positions here are the contract with the callback: action 0 accepts and action 1
    // cancels, so reordering the list means changing the two indices and the test for 0 below.
    r.actions = {{tr("Set Volume"), DialogAction::Role::standard}, {tr("Cancel"), DialogAction::Role::cancel}};
    r.defaultIndex = 0;
    r.cancelIndex = 1;
    r.accessory = state;
    present(r, [state, done = std::move(done)](int index) {
        if (done)
            done(index == 0 ? std::optional<float>(float(state->level)) : std::nullopt);
    });
}

void DialogController::askSnippetArguments(const QString& title, std::vector<SnippetArgument> arguments,
                                           std::function<void(std::optional<QMap<QString, QString>>)> done)
{
    auto state = std::make_shared<SnippetArgumentsState>(std::move(arguments));
    DialogRequest r;
    r.title = title;
    r.symbol = QStringLiteral("curlybraces");
    r.actions = {{tr("Expand"), DialogAction::Role::standard}, {tr("Cancel"), DialogAction::Role::cancel}};
    r.defaultIndex = 0;
    r.cancelIndex = 1;
    r.accessory = state;
    // The callback's copy of the pointer keeps the state alive until the answer, and the values
    // are read from it only when the dialog was confirmed.
    present(r, [state, done = std::move(done)](int index) {
        if (done)
            done(index == 0 ? std::optional(state->values()) : std::nullopt);
    });
}

void DialogController::editClipboardText(const QString& text, std::function<void(std::optional<QString>)> done)
{
    auto state = std::make_shared<ClipboardEditState>();
    state->text = text;
    DialogRequest r;
    r.title = tr("Edit Entry");
    r.message = tr("Ctrl+Return saves.");
    r.actions = {{tr("Save"), DialogAction::Role::standard}, {tr("Cancel"), DialogAction::Role::cancel}};
    r.defaultIndex = 0;
    r.cancelIndex = 1;
    r.accessory = state;
    // Saving an entry that was emptied gives an optional that holds an empty string, which differs
    // from the empty optional of a cancelled dialog.
    present(r, [state, done = std::move(done)](int index) {
        if (done)
            done(index == 0 ? std::optional(state->text) : std::nullopt);
    });
}

} // namespace kv::kit
