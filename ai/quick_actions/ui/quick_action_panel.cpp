/*
 * Shows the result of a quick action in a small frameless window and carries the user's answer
 * back. QuickActionPanelContent turns the state into what is to be drawn, and the panel redraws
 * from it in refresh() at every change of the state, then fits its height. Buttons and keys both
 * end in the panel's onKey, which the controller sets and handles; replacing and cancelling close
 * the panel, copying leaves it open. The controller keeps one panel at a time, and a closed panel
 * deletes itself later, so the controller's callbacks first check that the panel is still the
 * current one.
 */
#include "ai/quick_actions/ui/quick_action_panel.h"

#include "ai/rendering/markdown/markdown_block.h"
#include "ai/rendering/ui/chat_selectable_text_view.h"
#include "ai/transcript/ui/chat_reply_segments.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/interface_metrics.h"
#include "palette/kit/menu_icons.h"
#include "palette/kit/symbols.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/bar_buttons.h"
#include "palette/kit/ui/kit_widget.h"
#include "palette/kit/ui/modal_action_button.h"
#include "palette/kit/ui/scroll_masks.h"
#include "palette/kit/ui/symbol_mark.h"
#include "palette/kit/ui/window_chrome.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QMenu>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <optional>

namespace kv {

namespace {

// Rounds to the nearest whole pixel, halves upwards for lengths: 14 at a scale of 1.25 is 17.5 and
// gives 18.
int scaled(double length, double scale)
{
    return int(std::lround(length * scale));
}

QString panelText(const char* text)
{
    return QCoreApplication::translate("QuickActionPanel", text);
}

bool isDark(const QWidget* widget)
{
    // Lightness runs from 0 to 255, so a window colour in the lower half counts as dark. It is
    // read from the palette at each call and follows a theme change.
    return widget->palette().color(QPalette::Window).lightness() < 128;
}

} // namespace

QuickActionPanelContent QuickActionPanelContent::of(QuickActionPanelState& state, bool dark)
{
    using Phase = QuickActionPanelState::Phase;
    // The order of the tests is the order of precedence: a failure or a missing language hides the
    // output, marked changes come before Markdown, and plain text is what remains.
    QuickActionPanelContent content;
    switch (state.phase()) {
    case Phase::failed:
        content.kind = Kind::failed;
        content.text = state.phaseText();
        return content;
    case Phase::needsLanguageDownload:
        content.kind = Kind::download;
        // The phase text carries two values, split at the first line break:
        // "Spanish\napertium-eng-spa" gives the language for this line and the package for the
        // detail.
        content.text = state.phaseText().section(u'\n', 0, 0) + panelText(" hasn't been downloaded yet.");
        content.detail = panelText("Install the package %1, then try again.").arg(state.phaseText().section(u'\n', 1));
        return content;
    case Phase::running:
        // Once there is some output, a running action is shown like a finished one, so the text
        // can grow in place.
        if (state.output().isEmpty())
            return content;
        break;
    case Phase::finished: break;
    }
    if (const auto& chunks = state.diff(); !chunks.empty()) {
        const kit::Appearance appearance = dark ? kit::Appearance::dark : kit::Appearance::light;
        const QString green = kit::DesignTokens::systemGreen().resolve(appearance).name();
        const QString red = kit::DesignTokens::systemRed().resolve(appearance).name();
        QString html;
        for (const TextDiffEngine::Chunk& chunk : chunks) {
            // Escaping comes first; the other way round, the inserted line breaks would be escaped
            // too and show up as text.
            const QString text = chunk.text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
            switch (chunk.kind) {
            case TextDiffEngine::Chunk::Kind::equal: html += text; break;
            // Both values go into one arg() call. With chained calls, a "%1" or "%2" in the user's
            // text could be taken for a placeholder.
            case TextDiffEngine::Chunk::Kind::inserted: html += QStringLiteral("<span style=\"color:%1\">%2</span>").arg(green, text); break;
            case TextDiffEngine::Chunk::Kind::deleted:
                html += QStringLiteral("<span style=\"color:%1;text-decoration:line-through\">%2</span>").arg(red, text);
                break;
            }
        }
        content.kind = Kind::diff;
        content.text = html;
        return content;
    }
    if (state.action.customAction() || state.action.is(BuiltInQuickAction::summarize)) {
        content.kind = Kind::markdown;
        // replace() changes the string it is called on, hence the copy: the state's own output
        // keeps its line endings.
        content.text = QString(state.output()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        return content;
    }
    content.kind = Kind::plain;
    content.text = state.output();
    return content;
}

int quickActionPanelHeight(int header, int footer, int content, double scale)
{
    // Only the content is limited, to between 44 and 320 at scale 1. With a header of 40 and a
    // footer of 50, a content of 500 gives 410 and a content of 10 gives 134.
    return header + footer + std::min(scaled(320, scale), std::max(scaled(44, scale), content));
}

QuickActionResultFade::QuickActionResultFade(QAbstractScrollArea* area, double band)
    : kit::ScrollEdgeMask(area), m_band(band)
{
    refresh();
}

void QuickActionResultFade::setOverflows(bool overflows)
{
    // refresh() is needed only when the value changes, while fitHeight() calls this every time.
    if (overflows == m_overflows)
        return;
    m_overflows = overflows;
    refresh();
}

// Stops are fractions of the height. A band of 40 in a height of 400 gives 0, 0.1, 0.9 and 1:
// clear at both ends and opaque between. The unnamed arguments are ignored, so both ends fade
// whenever the content overflows.
QGradientStops QuickActionResultFade::computeStops(double, double, bool, double height) const
{
    const QColor opaque(0, 0, 0, 255);
    if (!m_overflows || height <= 0)
        return {{0.0, opaque}};
    const QColor clear(0, 0, 0, 0);
    // The limit of one half keeps the stops in order: in a height of 60, a band of 40 would
    // otherwise put the second stop at 0.67 and the third at 0.33.
    const double band = std::min(0.5, m_band / height);
    return {{0.0, clear}, {band, opaque}, {1 - band, opaque}, {1.0, clear}};
}

QPoint QuickActionPanel::placement(QPoint pointer, QSize size, QRect visible)
{
    QPoint origin(pointer.x() + 12, pointer.y() + 12);
    // QRect::right() is the last column inside the rectangle, hence the + 1. On a screen 1920
    // wide, a panel of 520 starts at 1392 at most, so a pointer at 1900 puts it there and not at
    // 1912.
    const int lowX = visible.left() + 8, highX = visible.right() + 1 - size.width() - 8;
    const int lowY = visible.top() + 8, highY = visible.bottom() + 1 - size.height() - 8;
    // The inner maximum covers a panel larger than the screen: the lowest position wins, and the
    // top left corner stays in view.
    origin.setX(std::min(std::max(lowX, highX), std::max(lowX, origin.x())));
    origin.setY(std::min(std::max(lowY, highY), std::max(lowY, origin.y())));
    return origin;
}

QuickActionPanel::QuickActionPanel(std::shared_ptr<QuickActionPanelState> state, QStringList languages, double scale,
                                   kit::KitEnvironment& kit)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_state(std::move(state)), m_scale(scale),
      m_kit(kit)
{
    setObjectName(QStringLiteral("QuickActionPanel"));
    // The rounded glass shows the desktop past its corners.
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(m_state->action.title());
    // The panel is deleted through the event loop after it closes, so nobody may delete it
    // directly or rely on it afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    // fitHeight() works out the text width from the same 520 and the two side margins of 20;
    // change them together.
    setFixedWidth(scaled(520, scale));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new QWidget(this);
    auto* header = new QHBoxLayout(m_header);
    header->setContentsMargins(scaled(20, scale), scaled(12, scale), scaled(20, scale), scaled(10, scale));
    header->setSpacing(scaled(8, scale));
    // The panel has no title bar: dragging its title row moves it.
    auto* titleRow = new kit::DragView(m_header);
    titleRow->setObjectName(QStringLiteral("QuickActionDragHandle"));
    auto* titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(scaled(6, scale));
    // The action's symbol is drawn, in the secondary colour of each paint: a picture of its own
    // would be met, unnamed, by a screen reader before the title that names the action.
    m_symbol = new kit::SymbolMark(m_state->action.symbol(), scaled(14, scale), [](const QWidget& mark) {
        QColor secondary = mark.palette().color(QPalette::WindowText);
        secondary.setAlphaF(0.6f);
        return secondary;
    }, titleRow);
    m_symbol->setObjectName(QStringLiteral("QuickActionSymbol"));
    // Lets presses on the symbol fall through to the title row, which does the dragging. The title
    // label needs the same.
    m_symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
    titleLayout->addWidget(m_symbol, 0, Qt::AlignVCenter);
    m_title = new QLabel(m_state->action.title(), titleRow);
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The text styles at the interface size: headline for the title, body for the result and
    // the status, callout for the line under a missing language.
    m_title->setFont(kit::InterfaceMetrics::scaledFont(kit::TextStyle::headline, scale));
    titleLayout->addWidget(m_title);
    titleLayout->addStretch(1);
    titleLayout->addSpacing(scaled(8, scale));
    header->addWidget(titleRow, 1);
    // Without this button the pointer stays unset, which is why later uses test it.
    if (m_state->action.is(BuiltInQuickAction::translate) && !languages.isEmpty()) {
        // A flat bar button at its own size, naming the target; its menu offers the languages.
        m_languages = languages;
        m_languageButton = new kit::HeaderMenuButton(kit, m_header);
        m_languageButton->setObjectName(QStringLiteral("QuickActionLanguageButton"));
        m_languageButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The focus stays where it was when the button is clicked, so the panel goes on receiving
        // its keys. The footer buttons do likewise.
        m_languageButton->setFocusPolicy(Qt::NoFocus);
        m_languageButton->setTitle(languageDisplayName(m_state->targetLanguage()));
        connect(m_languageButton, &QAbstractButton::clicked, this, &QuickActionPanel::openLanguageMenu);
        header->addWidget(m_languageButton, 0, Qt::AlignVCenter);
    }
    column->addWidget(m_header);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget(m_scroll);
    body->setAutoFillBackground(false);
    auto* bodyColumn = new QVBoxLayout(body);
    m_bodyColumn = bodyColumn;
    bodyColumn->setContentsMargins(scaled(20, scale), 0, scaled(20, scale), 0);
    bodyColumn->setSpacing(scaled(4, scale));
    // While working: a spinner and "Working…"; after a failure: the warning symbol and the message.
    m_status = new QWidget(body);
    m_status->setObjectName(QStringLiteral("QuickActionStatus"));
    auto* status = new QHBoxLayout(m_status);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(scaled(8, scale));
    const QFont bodyFont = kit::InterfaceMetrics::scaledFont(kit::TextStyle::body, scale);
    const int line = QFontMetrics(bodyFont).height();
    m_spinner = new ChatSpinner(scaled(16, scale), m_status);
    status->addWidget(m_spinner, 0, Qt::AlignVCenter);
    // The warning triangle is drawn, in the secondary colour of each paint, before the message:
    // a screen reader meets the message only.
    m_statusSymbol = new kit::SymbolMark(QStringLiteral("exclamationmark.triangle"), line, [](const QWidget& mark) {
        QColor muted = mark.palette().color(QPalette::WindowText);
        muted.setAlphaF(0.6f);
        return muted;
    }, m_status);
    m_statusSymbol->setObjectName(QStringLiteral("QuickActionStatusSymbol"));
    status->addWidget(m_statusSymbol, 0, Qt::AlignTop);
    m_statusText = new QLabel(m_status);
    m_statusText->setFont(bodyFont);
    m_statusText->setWordWrap(true);
    m_statusText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status->addWidget(m_statusText, 1);
    m_status->hide();
    bodyColumn->addWidget(m_status);
    m_body = new QLabel(body);
    m_body->setObjectName(QStringLiteral("QuickActionResultText"));
    m_body->setFont(bodyFont);
    m_body->setWordWrap(true);
    m_body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_body->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Summaries and custom results are Markdown, rendered as the chat renders replies.
    m_markdown = new ChatMarkdownText(body, kit);
    m_markdown->hide();
    // The height of rendered Markdown is known only after its layout, which can come later than
    // refresh(); the panel is fitted again each time it changes.
    connect(m_markdown->textView()->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &QuickActionPanel::fitHeight);
    m_detail = new QLabel(body);
    m_detail->setObjectName(QStringLiteral("QuickActionDetail"));
    m_detail->setWordWrap(true);
    // The line that says how to go on is a callout under the body text.
    m_detail->setFont(kit::InterfaceMetrics::scaledFont(kit::TextStyle::callout, scale));
    bodyColumn->addWidget(m_body);
    bodyColumn->addWidget(m_markdown);
    bodyColumn->addWidget(m_detail);
    bodyColumn->addStretch(1);
    m_scroll->setWidget(body);
    // The band has the same 40 as the room fitHeight() leaves above and below overflowing content.
    m_fade = new QuickActionResultFade(m_scroll, scaled(40, scale));
    // The scroll area fills what it holds: here the panel's glass shows through.
    body->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);

    m_footer = new QWidget(this);
    auto* footer = new QHBoxLayout(m_footer);
    footer->setContentsMargins(scaled(20, scale), scaled(12, scale), scaled(20, scale), scaled(12, scale));
    footer->setSpacing(scaled(8, scale));
    footer->addStretch(1);
    // The kit's capsule buttons of modal panels, each as wide as its title.
    auto* dismiss = new kit::ModalActionButton(panelText("Dismiss"), kit::ModalButtonRole::cancel, kit, m_footer);
    auto* copy = new kit::ModalActionButton(panelText("Copy"), kit::ModalButtonRole::standard, kit, m_footer);
    auto* replace = new kit::ModalActionButton(panelText("Replace"), kit::ModalButtonRole::primary, kit, m_footer);
    m_copy = copy;
    m_replace = replace;
    for (kit::ModalActionButton* button : {dismiss, copy, replace}) {
        button->setFillsWidth(false);
        button->setFocusPolicy(Qt::NoFocus);
        footer->addWidget(button);
    }
    dismiss->setObjectName(QStringLiteral("QuickActionDismiss"));
    m_copy->setObjectName(QStringLiteral("QuickActionCopy"));
    m_replace->setObjectName(QStringLiteral("QuickActionReplace"));
    // The buttons report the same Key values as the keyboard, so both ways share the controller's
    // handling.
    connect(dismiss, &QAbstractButton::clicked, this, [this] { if (onKey) onKey(Key::cancel); });
    connect(m_copy, &QAbstractButton::clicked, this, [this] { if (onKey) onKey(Key::copy); });
    connect(m_replace, &QAbstractButton::clicked, this, [this] { if (onKey) onKey(Key::replace); });
    column->addWidget(m_footer);

    // The panel shares ownership of the state, so the state lives at least as long as this
    // connection is of use.
    connect(m_state.get(), &QuickActionPanelState::changed, this, &QuickActionPanel::refresh);
    setFocusPolicy(Qt::StrongFocus);
    // Only for as long as this panel lives.
    qApp->installEventFilter(this);
    // Has to come last, since it touches the widgets created above.
    refresh();
}

void QuickActionPanel::openLanguageMenu()
{
    // A second click does not stack another menu on the first.
    if (m_languageMenu)
        return;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("QuickActionLanguageMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const QString& language : m_languages) {
        QAction* item = menu->addAction(languageDisplayName(language));
        // The entry shows the display name but carries the identifier, and it is the identifier
        // that onRetranslate receives.
        item->setObjectName(language);
        connect(item, &QAction::triggered, this, [this, language] {
            if (onRetranslate)
                onRetranslate(language);
        });
    }
    // aboutToHide comes both after a choice and after a dismissal, so the button returns to its
    // closed look either way.
    connect(menu, &QMenu::aboutToHide, this, [this] {
        if (m_languageButton)
            m_languageButton->setOpen(false, !kit::Motion::animationsEnabled());
    });
    m_languageMenu = menu;
    m_languageButton->setOpen(true, !kit::Motion::animationsEnabled());
    // popup() returns at once, unlike exec(); the choice arrives later through the actions'
    // signals.
    menu->popup(m_languageButton->mapToGlobal(QPoint(0, m_languageButton->height())));
}

void QuickActionPanel::refresh()
{
    // Everything below is worked out afresh from the state and the palette, so calling this more
    // often than needed does no harm.
    const QuickActionPanelContent content = QuickActionPanelContent::of(*m_state, isDark(this));
    QPalette secondary = palette();
    QColor muted = palette().color(QPalette::WindowText);
    muted.setAlphaF(0.6f);
    secondary.setColor(QPalette::WindowText, muted);
    // Results are drawn in the full text colour; the line about a missing language takes the muted
    // one.
    m_body->setPalette(content.kind == QuickActionPanelContent::Kind::plain || content.kind == QuickActionPanelContent::Kind::diff
                               || content.kind == QuickActionPanelContent::Kind::markdown
                           ? palette()
                           : secondary);
    QPalette tertiary = palette();
    QColor faint = palette().color(QPalette::WindowText);
    faint.setAlphaF(isDark(this) ? 0.4f : 0.42f);
    tertiary.setColor(QPalette::WindowText, faint);
    m_detail->setPalette(tertiary);
    m_detail->setVisible(!content.detail.isEmpty());
    m_detail->setText(content.detail);
    const bool working = content.kind == QuickActionPanelContent::Kind::working;
    const bool failed = content.kind == QuickActionPanelContent::Kind::failed;
    m_statusText->setPalette(secondary);
    m_spinner->setColor(muted);
    m_spinner->setVisible(working);
    m_statusSymbol->setVisible(failed);
    m_statusSymbol->update();
    switch (content.kind) {
    case QuickActionPanelContent::Kind::working: m_statusText->setText(panelText("Working…")); break;
    case QuickActionPanelContent::Kind::failed: m_statusText->setText(content.text); break;
    case QuickActionPanelContent::Kind::download:
        // The label is shared with the rich-text results, so the format is set in each branch and
        // not left over from the last one.
        m_body->setTextFormat(Qt::PlainText);
        m_body->setText(content.text);
        break;
    case QuickActionPanelContent::Kind::plain:
    case QuickActionPanelContent::Kind::diff: {
        // The result's lines stand 4 points apart (scaled), as the marked changes' do.
        const QString html = content.kind == QuickActionPanelContent::Kind::diff
            ? content.text
            : content.text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
        m_body->setTextFormat(Qt::RichText);
        // The number goes in first and the text last, so a "%1" or "%2" inside the text is not
        // replaced by a later arg().
        m_body->setText(QStringLiteral("<div style=\"white-space:pre-wrap; -qt-line-height-type:line-distance; line-height:%1px\">%2</div>")
                            .arg(scaled(4, m_scale))
                            .arg(html));
        break;
    }
    case QuickActionPanelContent::Kind::markdown:
        // Drawn for the panel's own appearance, like the marked changes; still growing while the
        // action runs.
        m_markdown->setAppearance(isDark(this) ? kit::Appearance::dark : kit::Appearance::light);
        // The second argument is true while output is still arriving.
        m_markdown->setMarkdown(content.text, m_state->phase() == QuickActionPanelState::Phase::running);
        break;
    }
    const bool markdown = content.kind == QuickActionPanelContent::Kind::markdown;
    // One of the status row, the label and the Markdown view is shown at a time. fitHeight() reads
    // these flags to choose what to measure, so they must be set before it runs.
    m_status->setVisible(working || failed);
    m_body->setVisible(!markdown && !working && !failed);
    m_markdown->setVisible(markdown);
    if (m_languageButton)
        m_languageButton->setTitle(languageDisplayName(m_state->targetLanguage()));
    // Both buttons follow the same canApply() that the controller checks again when a key arrives.
    m_copy->setEnabled(m_state->canApply());
    m_replace->setEnabled(m_state->canApply());
    fitHeight();
}

// The result area takes the height of what it shows, between its least and most; rendered
// Markdown reports its height once it has been laid out.
void QuickActionPanel::fitHeight()
{
    const int width = scaled(520, m_scale) - scaled(40, m_scale);
    // isHidden() tells what refresh() asked for. isVisible() would be false for all of them until
    // the panel itself is on screen, and the first fit is made before that.
    const bool markdown = !m_markdown->isHidden();
    QWidget* shown = markdown ? static_cast<QWidget*>(m_markdown) : !m_status->isHidden() ? m_status : static_cast<QWidget*>(m_body);
    int contentHeight = shown->heightForWidth(width);
    // A negative value means that the widget's height does not depend on its width; the size hint
    // is used then.
    if (contentHeight < 0)
        contentHeight = shown->sizeHint().height();
    if (m_detail->isVisible())
        contentHeight += scaled(4, m_scale) + m_detail->heightForWidth(width);
    const bool overflows = contentHeight > scaled(320, m_scale);
    // Overflowing content gets 40 of empty space at each end, so its first and last lines can be
    // scrolled clear of the fade. The room is not added to contentHeight: the panel is already at
    // its greatest height by then.
    const int room = overflows ? scaled(40, m_scale) : 0;
    const QMargins margins = m_bodyColumn->contentsMargins();
    // Margins are set only when they differ, which spares a new layout at each piece of output.
    if (margins.top() != room || margins.bottom() != room)
        m_bodyColumn->setContentsMargins(margins.left(), room, margins.right(), room);
    m_fade->setOverflows(overflows);
    const int height = quickActionPanelHeight(m_header->sizeHint().height(), m_footer->sizeHint().height(), contentHeight, m_scale);
    if (std::abs(height - this->height()) > 0) {
        const QPoint topLeft = pos();
        setFixedHeight(height);
        if (isVisible()) {
            // placement() adds 12 to the point it is given, so 12 is taken off first: a panel at
            // (100, 100) passes (88, 88) and stays where it is. It moves only if its new height
            // would take it off the screen, so a panel the user dragged keeps its place.
            if (QScreen* screen = this->screen())
                move(placement(topLeft - QPoint(12, 12), size(), screen->availableGeometry()));
        }
    }
}

bool QuickActionPanel::takeKey(const QKeyEvent& event)
{
    // With no handler the key is not consumed and goes on to the focused widget.
    if (!onKey)
        return false;
    const bool ctrl = event.modifiers() & Qt::ControlModifier;
    std::optional<Key> key;
    // Only Ctrl is looked at, so Ctrl+C is a copy with Shift held too. With Ctrl held, Return,
    // Enter and Escape are not the panel's keys.
    if (ctrl && event.key() == Qt::Key_C)
        key = Key::copy;
    else if (!ctrl && (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter))
        key = Key::replace;
    else if (!ctrl && event.key() == Qt::Key_Escape)
        key = Key::cancel;
    if (!key)
        return false;
    // The handler may close the panel: keep it until the key is handled.
    const auto handler = onKey;
    handler(*key);
    // True tells both callers that the key is used up and must not go further.
    return true;
}

void QuickActionPanel::keyPressEvent(QKeyEvent* event)
{
    if (!takeKey(*event))
        QWidget::keyPressEvent(event);
}

// The panel's keys come before the text that has the focus: a result the user selected part
// of would otherwise copy only that part on Ctrl+C.
bool QuickActionPanel::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sits on the application and sees the events of every widget, hence the test for
    // this window. The panel's own keys are left to keyPressEvent(). The language menu is a window
    // of its own, so Escape in it closes the menu and not the panel.
    if (event->type() == QEvent::KeyPress && watched != this && watched->isWidgetType()
        && static_cast<QWidget*>(watched)->window() == this)
        return takeKey(*static_cast<QKeyEvent*>(event));
    return QWidget::eventFilter(watched, event);
}

void QuickActionPanel::changeEvent(QEvent* event)
{
    // A switch between light and dark while the panel is open: the secondary and tertiary texts
    // and the marked changes take the new appearance's colours (the symbol does at each paint).
    if (event->type() == QEvent::PaletteChange && m_replace)
        refresh();
    // Losing activation counts only after the panel has been active once; otherwise a change that
    // arrives while it is still being opened could close it.
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow())
            m_wasActive = true;
        else if (m_wasActive)
            Q_EMIT lostFocus();
    }
    QWidget::changeEvent(event);
}

void QuickActionPanel::paintEvent(QPaintEvent*)
{
    // The panel tint over the kit's glass, clipped to continuous corners of radius 20.
    QPainter painter(this);
    kit::paintGlass(painter, kit::roundedRectPath(QRectF(rect()), scaled(20, m_scale)), m_kit, kit::DesignTokens::panelTint());
}

QuickActionPanelController::QuickActionPanelController(std::function<bool(const QString&)> copyText,
                                                       kit::KitEnvironment& kit)
    : m_copyText(std::move(copyText)), m_kit(kit)
{
}

QuickActionPanelController::~QuickActionPanelController()
{
    // A panel still on screen goes away with its controller.
    close();
}

void QuickActionPanelController::show(std::shared_ptr<QuickActionPanelState> state, QStringList languages,
                                      std::function<void(QString)> onReplace, std::function<void(QString)> onRetranslate,
                                      double scale)
{
    // Comes before the assignments because close() clears the same members; it also takes away any
    // panel already open.
    close();
    // The state is copied here and moved into the panel further down, so the two share it; the
    // order cannot be swapped.
    m_state = state;
    m_onReplace = std::move(onReplace);
    m_onRetranslate = std::move(onRetranslate);
    auto* panel = new QuickActionPanel(std::move(state), std::move(languages), scale, m_kit);
    m_panel = panel;
    // A closed panel lingers until its deletion: its keys then do nothing.
    panel->onKey = [this, panel](QuickActionPanel::Key key) {
        if (m_panel == panel)
            handle(key);
    };
    panel->onRetranslate = [this, panel](const QString& language) {
        if (m_panel == panel && m_onRetranslate) {
            // The callback is copied before the call: it may open or close a panel, which would
            // clear m_onRetranslate while it runs.
            auto retranslate = m_onRetranslate;
            retranslate(language);
        }
    };
    // With the panel as context the connection ends when the panel is deleted.
    QObject::connect(panel, &QuickActionPanel::lostFocus, panel, [this, panel] {
        if (m_panel == panel)
            close();
    });
    const QPoint pointer = QCursor::pos();
    // screenAt() gives null when the pointer lies on no screen; the primary one is used then.
    QScreen* screen = QGuiApplication::screenAt(pointer);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // placement() needs the real size, so the layout is settled before the panel is moved and
    // shown.
    panel->adjustSize();
    if (screen)
        panel->move(QuickActionPanel::placement(pointer, panel->size(), screen->availableGeometry()));
    panel->show();
    panel->raise();
    // The panel must be active for its keys to work, and for a later loss of activation to close
    // it.
    panel->activateWindow();
    panel->setFocus();
}

void QuickActionPanelController::close()
{
    m_state.reset();
    m_onReplace = nullptr;
    m_onRetranslate = nullptr;
    if (QuickActionPanel* panel = m_panel.data()) {
        // Cleared before the panel closes: closing can report lost focus, and that handler must
        // find the panel no longer current instead of calling close() again. Calling close() with
        // nothing open does nothing more.
        m_panel.clear();
        panel->close();
    }
}

void QuickActionPanelController::handle(QuickActionPanel::Key key)
{
    if (!m_state)
        return;
    switch (key) {
    case QuickActionPanel::Key::replace: {
        // While there is nothing to apply, Return does nothing and the panel stays open.
        if (!m_state->canApply())
            return;
        // Output and callback are taken out first, because close() drops both. The callback then
        // runs with the panel already closed and may open another.
        const QString output = m_state->output();
        auto onReplace = m_onReplace;
        close();
        if (onReplace)
            onReplace(output);
        return;
    }
    case QuickActionPanel::Key::copy:
        if (m_state->canApply() && m_copyText)
            m_copyText(m_state->output());
        return;
    case QuickActionPanel::Key::cancel: close(); return;
    }
}

} // namespace kv
