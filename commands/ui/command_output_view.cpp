/*
 * Draws one command run: a header with name, command and buttons, a log that applies the output's
 * colours and line erasures, and a footer with state, duration and end time. The presenter holds
 * the run; its change signal leads to a refresh, which sets the labels and hands the run to the
 * log. The log remembers which run and how much of it has been drawn, so it can append just the
 * new part, draw a short tail during a flood, or start over. Two single-shot timers drive the
 * rest: one holds back refreshes in a burst, the other steps the elapsed time and touches only the
 * footer. Colours are resolved when used, so a change of look has to go through the log's reset
 * and then a refresh.
 */
#include "commands/ui/command_output_view.h"

#include "commands/command_output_presenter.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/bar_buttons.h"
#include "palette/kit/ui/middle_cut_label.h"
#include "palette/kit/ui/symbol_mark.h"
#include "palette/kit/ui/tooltip_bubble.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <cmath>

namespace kv {

namespace {

using kit::DesignTokens::primaryLabel;

const kit::DynamicColor& systemPurple()
{
    static const kit::DynamicColor color = kit::dynamicHexColor(0xBF5AF2, 0xAF52DE);
    return color;
}

const kit::DynamicColor& systemTeal()
{
    static const kit::DynamicColor color = kit::dynamicHexColor(0x40C8E0, 0x30B0C7);
    return color;
}

// Positions 0 to 6 have their own colour and any other gives the primary label colour, so an
// unexpected number still yields readable text. The result is a fixed colour for the given
// appearance and does not follow a later change of look.
QColor terminalColour(int position, kit::Appearance appearance)
{
    using namespace kit::DesignTokens;
    switch (position) {
    case 0: return secondaryLabel().resolve(appearance);
    case 1: return systemRed().resolve(appearance);
    case 2: return systemGreen().resolve(appearance);
    case 3: return systemOrange().resolve(appearance);
    case 4: return systemBlue().resolve(appearance);
    case 5: return systemPurple().resolve(appearance);
    case 6: return systemTeal().resolve(appearance);
    default: return primaryLabel().resolve(appearance);
    }
}

// 12 points at the standard interface size, larger with the rest of the window's text.
QFont logFont(const kit::KitEnvironment& environment, bool bold)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Pixel sizes are whole numbers, so the scaled size is rounded to the nearest: 13.2 becomes
    // 13.
    font.setPixelSize(int(std::lround(environment.scaled(12))));
    font.setBold(bold);
    return font;
}

// Control characters other than line breaks and tabs have no glyph worth showing.
QString printable(const QString& text)
{
    QString kept;
    // The result is never longer than the input, so one reservation is enough.
    kept.reserve(text.size());
    for (QChar c : text)
        if (c.unicode() >= 0x20 || c == u'\n' || c == u'\t')
            kept += c;
    return kept;
}

// A style sheet set again restyles its widget even when unchanged; a frame of a busy run
// would pay for that every time.
void setTextColour(QLabel* label, const QColor& colour)
{
    // The form with alpha is needed because the secondary and tertiary inks are translucent;
    // without the alpha they would come out opaque.
    const QString sheet = QStringLiteral("color: %1").arg(colour.name(QColor::HexArgb));
    if (label->styleSheet() != sheet)
        label->setStyleSheet(sheet);
}

// A filled circle whose colour is read through a pointer at each paint. The dot does not own the
// colour, which must outlive it, and cannot notice a change: whoever writes the colour must also
// call update(), as refreshStatus does.
class Dot final : public QWidget {
public:
    Dot(QColor* color, QWidget* parent) : QWidget(parent), m_color(color) { setFixedSize(7, 7); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(*m_color);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor* m_color;
};

// "Open Settings": a button drawn as a link, so that the keyboard and assistive technology meet a
// button by that name where a label's link would be only text.
class LinkButton final : public QAbstractButton {
public:
    LinkButton(kit::KitEnvironment& environment, const QString& text, QWidget* parent)
        : QAbstractButton(parent), m_environment(environment)
    {
        setText(text);
        setCursor(Qt::PointingHandCursor);
        // The Tab key reaches the button, while a mouse click leaves the focus where it was.
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // Measured from the current font, so the button, whose size policy is fixed, grows when
    // applyFonts gives it a larger one.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return QSize(metrics.horizontalAdvance(text()) + 2, metrics.height());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QColor ink = m_environment.color(kit::DesignTokens::systemBlue());
        if (isDown())
            ink.setAlphaF(ink.alphaF() * 0.6);
        painter.setPen(ink);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
        if (hasFocus()) {
            painter.setPen(QPen(ink, 1, Qt::DotLine));
            // The half-pixel inset centres the 1-pixel pen inside the widget; on the bare edge
            // half of the line would be clipped.
            painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }

private:
    kit::KitEnvironment& m_environment;
};

} // namespace

// Below 10 seconds it gives tenths, below a minute whole seconds rounded down, and from there
// minutes and seconds: 3.25 s gives 3.2, 59.9 s gives 59 and 125 s gives 2m 5s. There is no unit
// for hours, so 3700 s gives 61m 40s. An end before the start counts as zero.
QString formatRunDuration(const QDateTime& start, const QDateTime& end)
{
    const double seconds = std::max(0.0, double(start.msecsTo(end)) / 1000.0);
    // The narrow units are sentences of the catalogue, so a language writes its own ("3,4 s").
    const QLocale locale = QLocale::system();
    if (seconds < 10) {
        // Tenths, ties to even.
        const double tenths = std::nearbyint(seconds * 10);
        return QCoreApplication::translate("CommandOutput", "%1s").arg(locale.toString(tenths / 10, 'f', 1));
    }
    const auto whole = static_cast<long long>(std::floor(seconds));
    if (whole < 60)
        return QCoreApplication::translate("CommandOutput", "%1s").arg(locale.toString(whole));
    return QCoreApplication::translate("CommandOutput", "%1m %2s").arg(locale.toString(whole / 60), locale.toString(whole % 60));
}

// Log

TerminalLogView::TerminalLogView(kit::KitEnvironment& environment, QWidget* parent)
    : QPlainTextEdit(parent), m_environment(environment)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    // Long lines wrap at the widget's width, so nothing is out of reach with the horizontal bar
    // turned off.
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The side margins of 20 match those of the header and footer; the document's own margin is
    // set to 0 so that it does not add to them.
    setViewportMargins(20, 4, 20, 4);
    document()->setDocumentMargin(0);
    // Appends go on across the log's cuts at the front; the drawn lines stay bounded here.
    setMaximumBlockCount(maximumLines);
    setFont(logFont(m_environment, false));
    setAccessibleName(tr("Command Output"));
    applyPalette();
    // Nothing is redrawn here. Without a remembered run the next update() cannot match its run and
    // takes the full redraw.
    connect(&m_environment, &kit::KitEnvironment::changed, this, [this] {
        applyPalette();
        setFont(logFont(m_environment, false));
        // The colours are resolved when text goes in: draw everything again in the new look.
        m_runID.reset();
    });
}

void TerminalLogView::applyPalette()
{
    QPalette palette = this->palette();
    // The log paints no background of its own: the terminal background filled by
    // CommandOutputView::paintEvent shows through.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    palette.setColor(QPalette::Text, primaryLabel().resolve(m_environment.appearance()));
    setPalette(palette);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
}

// Appends output to the end of the document. The interpreter lives on between calls, so its state
// must belong to the text drawn since the last clear(); that is why update() resets both together.
void TerminalLogView::feed(const QString& text)
{
    // A cursor of its own edits the document even though the widget is read-only, which holds back
    // only the user's typing.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // The edit block joins the operations of one chunk into a single document change, so layout is
    // not redone after each piece.
    cursor.beginEditBlock();
    for (const TerminalLogOp& op : m_interpreter.feed(text)) {
        if (op.kind == TerminalLogOp::Kind::eraseLine) {
            // The current line is the last block: everything after the last line feed.
            cursor.movePosition(QTextCursor::End);
            // A block is a whole line of output, however many rows it wraps to; StartOfLine would
            // remove only the last row. The break before the block stays, so progress text such as
            // 10%, an erasure and 20% leaves just 20% on the same line.
            cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            continue;
        }
        QTextCharFormat format;
        format.setFont(logFont(m_environment, op.style.isBold));
        QColor colour = op.style.colour < 0 ? primaryLabel().resolve(m_environment.appearance())
                                            : terminalColour(op.style.colour, m_environment.appearance());
        // Faint text is the colour at 0.6 opacity, whatever the colour's own.
        if (op.style.isDim)
            colour.setAlphaF(0.6);
        format.setForeground(colour);
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(printable(op.text), format);
    }
    cursor.endEditBlock();
}

// Brings the document up to the run by one of three ways: append what is new, draw only the newest
// screenful while a running command floods, or draw the whole log. It returns early when run,
// generation and revision are those of the last drawing, which makes spare refreshes cheap.
void TerminalLogView::update(const CommandRun& run)
{
    // The distance from the end has to be taken before the text changes: an append raises the
    // maximum, and a reader at the end would then seem to have scrolled up.
    QScrollBar* bar = verticalScrollBar();
    // The bar counts lines; how far the user is from the end is measured in points.
    const int linesFromEnd = bar->maximum() - bar->value();
    const bool follows = linesFromEnd * fontMetrics().lineSpacing() <= followDistance;
    const bool sameRun = m_runID == run.id;
    // A run whose flood was drawn only in part gets its whole log once it has finished, even if
    // its revision is the one already drawn.
    const bool catchUp = m_skipped && run.outcome.has_value();
    if (sameRun && m_generation == run.generation && m_revision == run.revision && !catchUp)
        return;
    // What came in since the last drawing: appended on its own while the log still holds it,
    // also across a cut at the front, so a fast run does not redraw the whole log every time.
    const std::int64_t missed = run.appended - m_fed;
    // With 10000 characters drawn and 10300 appended in all, the last 300 of the log are fed. If
    // the log no longer holds all of the missing part, or the count went backwards, appending
    // would leave a gap or repeat text, so the full redraw takes over.
    if (sameRun && !catchUp && missed >= 0 && missed <= run.log.size() && missed <= frameBudget) {
        feed(run.log.right(qsizetype(missed)));
    } else if (sameRun && !run.outcome && missed > frameBudget) {
        ++m_redraws;
        // Remembers that the document lacks earlier output, so the finished run is drawn in full.
        // Small appends that follow do not clear it.
        m_skipped = true;
        m_interpreter.reset();
        clear();
        // Only what fits on screen, from the start of a line: a flood redraws every frame.
        QStringView newest = QStringView(run.log).right(frameBudget);
        // A viewport of 300 with a line spacing of 15 gives 22 lines: the 20 that fit and 2 to
        // spare. The inner max keeps a spacing of 0 from becoming a division by zero.
        const int lines = std::max(1, viewport()->height() / std::max(1, fontMetrics().lineSpacing())) + 2;
        qsizetype start = newest.size();
        // Walks back over line feeds until it meets one more than the wanted lines, then keeps
        // what follows it. With 2 lines wanted, a, b, c and d each ended by a line feed are cut
        // after b, leaving c and d. With too few line feeds the whole budget is kept. The test for
        // start above 0 matters: a search from -1 would begin again at the end of the text.
        for (int found = 0; found <= lines && start > 0;) {
            start = newest.lastIndexOf(u'\n', start - 1);
            if (start < 0)
                break;
            if (++found > lines) {
                newest = newest.mid(start + 1);
                break;
            }
        }
        feed(newest.toString());
    } else {
        // Reached for another run, after a change of look, for the finish of a flooded run, and
        // when the missing part cannot simply be appended. Document and interpreter both start
        // empty, so the colours are worked out from the start of the held log.
        ++m_redraws;
        m_skipped = false;
        m_interpreter.reset();
        clear();
        feed(run.log);
    }
    m_runID = run.id;
    m_generation = run.generation;
    m_revision = run.revision;
    // The count of all characters ever appended, not the log's length, is remembered, so the next
    // difference stays right after the log is cut at the front.
    m_fed = run.appended;
    if (follows)
        bar->setValue(bar->maximum());
}

// View

CommandOutputView::CommandOutputView(CommandOutputPresenter& presenter, kit::KitEnvironment& environment,
                                     std::function<void(const QString&)> copyText, QWidget* parent)
    : QWidget(parent), m_presenter(&presenter), m_environment(environment), m_copyText(std::move(copyText))
{
    using namespace kit::DesignTokens;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Everything visible sits in this one widget, so refresh() can hide it as a whole when there
    // is no run and leave only the background.
    m_content = new QWidget(this);
    outer->addWidget(m_content);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(m_content);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 8, 20, 10);
    headerRow->setSpacing(8);
    // The function keeps a reference to the environment and asks it for the colour on each call,
    // so the environment must outlive the symbol.
    m_symbol = new kit::SymbolMark(QString(), 15, [&environment](const QWidget&) {
        return environment.color(kit::dynamicOverlayColor(0.6, 0.6));
    }, header);
    m_symbol->setObjectName(QStringLiteral("commandOutputSymbol"));
    headerRow->addWidget(m_symbol, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_name = new QLabel(header);
    m_name->setObjectName(QStringLiteral("commandOutputName"));
    m_name->setWordWrap(true);
    m_commandText = new kit::MiddleCutLabel(QString(), header);
    m_commandText->setObjectName(QStringLiteral("commandOutputCommandText"));
    // The width of the text is ignored by the layout, so a long command cannot force the window
    // wider; the label cuts it instead.
    m_commandText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // However narrow the header, both ends of the command stay in sight.
    m_commandText->setShortestText(QStringLiteral("ab\u2026yz"));
    titles->addWidget(m_name);
    titles->addWidget(m_commandText);
    headerRow->addLayout(titles, 1);
    // The flexible space of at least 8 with the row's 8 on either side of it (a box layout adds
    // its spacing only once beside a fixed space).
    headerRow->addSpacing(16);
    // The controls keep 4 between them, inside the row's 8.
    auto* controls = new QHBoxLayout;
    controls->setSpacing(4);
    headerRow->addLayout(controls);
    auto makeButton = [&](const QString& symbol, const QString& tip) {
        auto* button = new kit::BarButton(environment, header);
        button->setChrome(kit::BarButtonChrome::rounded);
        button->setSymbol(symbol);
        button->setToolTip(tip);
        // The accessible name repeats the tip because useKitTooltips reads the text back from it
        // before it removes the plain tooltip.
        button->setAccessibleName(tip);
        controls->addWidget(button, 0, Qt::AlignVCenter);
        return button;
    };
    m_copy = makeButton(QStringLiteral("square.on.square"), tr("Copy Output"));
    m_copy->setObjectName(QStringLiteral("commandOutputCopy"));
    m_stop = makeButton(QStringLiteral("stop.fill"), tr("Stop"));
    m_stop->setObjectName(QStringLiteral("commandOutputStop"));
    m_rerun = makeButton(QStringLiteral("arrow.clockwise"), tr("Run Again"));
    column->addWidget(header);

    m_log = new TerminalLogView(environment, m_content);
    // The log alone stretches, so it takes all the height that header and footer leave.
    column->addWidget(m_log, 1);

    auto* footer = new QWidget(m_content);
    auto* footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(20, 10, 20, 10);
    footerColumn->setSpacing(8);
    m_hintRow = new QWidget(footer);
    auto* hintRow = new QHBoxLayout(m_hintRow);
    hintRow->setContentsMargins(0, 0, 0, 0);
    hintRow->setSpacing(6);
    m_hint = new QLabel(m_hintRow);
    m_hint->setWordWrap(true);
    auto* openSettings = new LinkButton(environment, tr("Open Settings"), m_hintRow);
    m_openSettings = openSettings;
    openSettings->setObjectName(QStringLiteral("commandOutputOpenSettings"));
    connect(openSettings, &QAbstractButton::clicked, this, [this] {
        if (m_presenter)
            m_presenter->requestOpenSettings();
    });
    hintRow->addWidget(m_hint, 1);
    hintRow->addWidget(openSettings, 0, Qt::AlignTop);
    footerColumn->addWidget(m_hintRow);
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    m_dot = new Dot(&m_dotColor, footer);
    m_status = new QLabel(footer);
    m_separator = new QLabel(QStringLiteral("·"), footer);
    m_duration = new QLabel(footer);
    m_finishedAt = new QLabel(footer);
    statusRow->addWidget(m_dot, 0, Qt::AlignVCenter);
    statusRow->addWidget(m_status);
    statusRow->addWidget(m_separator);
    statusRow->addWidget(m_duration);
    statusRow->addStretch(1);
    statusRow->addWidget(m_finishedAt);
    footerColumn->addLayout(statusRow);
    column->addWidget(footer);

    connect(m_copy, &QAbstractButton::clicked, this, [this] { copyLog(); });
    connect(m_stop, &QAbstractButton::clicked, this, [this] {
        if (m_presenter)
            m_presenter->requestStop();
    });
    connect(m_rerun, &QAbstractButton::clicked, this, [this] {
        if (m_presenter)
            m_presenter->requestRerun();
    });
    m_frame.setSingleShot(true);
    m_frame.setInterval(16);
    connect(&m_frame, &QTimer::timeout, this, [this] { refresh(); });
    // Changes at 0, 5 and 12 ms are drawn at 0 and at 16: the later two are dropped here, and the
    // timer's refresh reads the run as it then stands, so the last change of a burst is not lost.
    // That refresh does not start the timer again.
    connect(&presenter, &CommandOutputPresenter::runChanged, this, [this] {
        // The first change of a quiet spell is drawn at once; a burst, once per frame.
        if (m_frame.isActive())
            return;
        refresh();
        m_frame.start();
    });
    applyFonts();
    // Qt calls slots in the order they were connected, and the log connected its own when it was
    // built above. It has therefore forgotten its run by the time this refresh reaches it; the
    // other way round, update() would return early and keep the old colours.
    connect(&environment, &kit::KitEnvironment::changed, this, [this] {
        applyFonts();
        refresh();
    });
    // The elapsed time steps at each whole second counted from the run's start.
    m_clock.setSingleShot(true);
    connect(&m_clock, &QTimer::timeout, this, [this] { refreshStatus(); });
    // Starting a running timer begins its time anew, so a second copy keeps the checkmark for a
    // further 1.2 seconds.
    m_copiedReset.setSingleShot(true);
    m_copiedReset.setInterval(1200);
    connect(&m_copiedReset, &QTimer::timeout, this, [this] {
        m_copy->setSymbol(QStringLiteral("square.on.square"));
        m_copy->setTint(std::nullopt);
    });
    // A run set before this view was built sent its signal to nobody here, so the first state is
    // fetched directly.
    refresh();
}

// Set again on every change of the look, so the header and footer grow with the interface size
// while the window is open, as the log does.
void CommandOutputView::applyFonts()
{
    using namespace kit::DesignTokens;
    m_name->setFont(m_environment.font(headlineFont));
    m_commandText->setFont(m_environment.font(monospacedCalloutFont));
    for (QWidget* callout : {static_cast<QWidget*>(m_hint), m_openSettings, static_cast<QWidget*>(m_status),
                             static_cast<QWidget*>(m_separator), static_cast<QWidget*>(m_duration),
                             static_cast<QWidget*>(m_finishedAt)})
        callout->setFont(m_environment.font(calloutFont));
}

void CommandOutputView::useKitTooltips(Scheduler& scheduler)
{
    for (kit::BarButton* button : {m_copy, m_stop, m_rerun}) {
        const QString help = button->accessibleName();
        // The plain tooltip is emptied so that it does not appear beside the kit's bubble; the
        // accessible name stays for assistive technology.
        button->setToolTip(QString());
        kit::attachTooltip(button, kit::TooltipLabel::text(help), kit::TooltipAlignment::center, kit::TooltipEdge::top, false,
                           m_environment, scheduler);
    }
}

// Hands over the log as the run holds it, before colours and erasures are interpreted. The drawn
// document would not do: it is limited to maximumLines and during a flood holds only the tail.
void CommandOutputView::copyLog()
{
    if (!m_presenter || !m_presenter->run())
        return;
    if (m_copyText)
        m_copyText(m_presenter->run()->log);
    m_copy->setSymbol(QStringLiteral("checkmark"));
    m_copy->setTint(kit::DesignTokens::systemGreen());
    m_copiedReset.start();
}

bool CommandOutputView::showsStop() const
{
    // isVisibleTo tells whether the button would show if this window did, so the answer is right
    // before the window is first shown. It is false while the content is hidden for lack of a run.
    return m_stop->isVisibleTo(const_cast<CommandOutputView*>(this));
}

bool CommandOutputView::showsHint() const
{
    return m_hintRow->isVisibleTo(const_cast<CommandOutputView*>(this));
}

QString CommandOutputView::copySymbol() const
{
    return m_copy->symbol();
}

QString CommandOutputView::statusText() const
{
    return m_status->text() + QStringLiteral(" · ") + m_duration->text();
}

void CommandOutputView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_environment.color(kit::DesignTokens::terminalBackground()));
}

// Sets every part of the window from the current run. It can be called at any time and as often as
// needed, since unchanged style sheets and an unchanged log are left alone.
void CommandOutputView::refresh()
{
    // With a temporary on one side the expression yields a value, and the reference keeps it alive
    // to the end of the function, also when there is no presenter.
    const auto& run = m_presenter ? m_presenter->run() : std::optional<CommandRun>();
    m_content->setVisible(run.has_value());
    if (!run) {
        m_clock.stop();
        return;
    }
    const auto secondary = m_environment.color(kit::dynamicOverlayColor(0.6, 0.6));
    const auto tertiary = m_environment.color(kit::DynamicColor{QColor::fromRgbF(1, 1, 1, 0.4), QColor::fromRgbF(0, 0, 0, 0.42)});
    const auto primary = m_environment.color(primaryLabel());
    m_symbol->setSymbol(run->symbol);
    m_name->setText(run->name);
    setTextColour(m_name, primary);
    // The header shows the command on one line, so line breaks become spaces; the tooltip keeps
    // the original text.
    m_commandText->setFullText(QString(run->commandText).replace(u'\n', u' '));
    m_commandText->setToolTip(run->commandText);
    setTextColour(m_commandText, tertiary);
    const bool finished = run->outcome.has_value();
    m_stop->setVisible(!finished);
    m_rerun->setVisible(finished);
    // The test for finished comes first because a running command has no outcome to look into.
    m_hintRow->setVisible(finished && run->outcome->hint.has_value());
    if (finished && run->outcome->hint)
        m_hint->setText(*run->outcome->hint);
    for (QLabel* label : {m_hint, m_status, m_duration})
        setTextColour(label, secondary);
    for (QLabel* label : {m_separator, m_finishedAt})
        setTextColour(label, tertiary);
    m_log->update(*run);
    // refreshStatus starts the clock only for a running command, so once stopped here it stays
    // stopped until another run.
    if (finished)
        m_clock.stop();
    refreshStatus();
}

// Kept apart from refresh() so that the clock's tick each second does not go through the log and
// the header.
void CommandOutputView::refreshStatus()
{
    using namespace kit::DesignTokens;
    const auto& run = m_presenter ? m_presenter->run() : std::optional<CommandRun>();
    if (!run)
        return;
    if (!run->outcome) {
        m_dotColor = m_environment.color(systemBlue());
        m_status->setText(tr("Running"));
        // Whole seconds since the start, by the wall clock (a run goes on while the computer
        // sleeps), shown at the second they are reached.
        const qint64 ms = std::max<qint64>(0, run->startedAt.msecsTo(QDateTime::currentDateTime()));
        // At 3400 ms the remainder is 400: the time shown is that of 3000 ms, and the clock fires
        // 600 ms later, at 4000. The wait lies between 1 and 1000 ms, so the timer never spins,
        // and measuring anew at each tick keeps delays from adding up.
        m_duration->setText(formatRunDuration(run->startedAt, run->startedAt.addMSecs(ms - ms % 1000)));
        m_clock.start(int(1000 - ms % 1000));
        m_finishedAt->clear();
    } else {
        m_dotColor = m_environment.color(run->outcome->succeeded ? systemGreen() : systemRed());
        m_status->setText(run->outcome->summary);
        m_duration->setText(formatRunDuration(run->startedAt, run->outcome->finishedAt));
        // The locale's short time with its seconds.
        QString format = QLocale::system().timeFormat(QLocale::ShortFormat);
        // Where the short format lacks seconds they are put after the minutes, so HH:mm becomes
        // HH:mm:ss and h:mm AP becomes h:mm:ss AP.
        if (!format.contains(QStringLiteral("ss")))
            format.replace(QStringLiteral("mm"), QStringLiteral("mm:ss"));
        m_finishedAt->setText(QLocale::system().toString(run->outcome->finishedAt.time(), format));
    }
    m_dot->update();
}

} // namespace kv
