/*
 * Shows the stored conversations as a painted list beside a transcript preview and runs the
 * commands on them: open, delete, delete all and hand over to the chat window. A screen searches
 * its rows when it is built, and the callbacks build a new one when they fire, so they act on the
 * rows of that moment. `content` finds or makes the two-pane view and gives it rows and selection;
 * clicks go the other way, from the canvas to the palette's selection. The preview draws on the
 * live chat, then a one-entry cache, then the database.
 */
#include "ai/transcript/ui/chat_history_screen.h"

#include "ai/chat/ai_chat_surfaces.h"
#include "ai/transcript/chat_history_rows.h"
#include "ai/transcript/ui/chat_reply_segments.h"
#include "ai/transcript/ui/chat_transcript_view.h"
#include "palette/core/palette_state.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/ui/kit_widget.h"
#include "palette/kit/ui/painted_list_accessibility.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/scroll_masks.h"
#include "palette/kit/ui/thin_scrollbar.h"
#include "platform/async.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLocale>
#include <QMouseEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace kv {

namespace {

QString historyText(const char* text)
{
    return QCoreApplication::translate("ChatHistory", text);
}

// Hours and minutes in the user's locale; some locales' short form carries seconds too.
QString shortTime(const QDateTime& date)
{
    const QLocale locale;
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // Takes each run of "s" with the colon or dot before it: "HH:mm:ss" becomes "HH:mm" and
    // "h:mm:ss AP" becomes "h:mm AP". Trimming removes a space this may leave at either end.
    format.remove(QRegularExpression(QStringLiteral("[:.]?s+")));
    return locale.toString(date.toLocalTime().time(), format.trimmed());
}

// By id: the list drawn may hold an older copy of the row (a title or a reply came since).
int firstIndexOf(const std::vector<ChatConversation>& rows, const ChatConversation& conversation)
{
    // Gives -1 when the conversation is no longer among the rows; one caller clamps that to the
    // first row, the other leaves the selection alone.
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const ChatConversation& c) { return c.id == conversation.id; });
    return found == rows.end() ? -1 : int(found - rows.begin());
}

// "No chats yet" and its siblings, under a magnifying glass.
class ChatHistoryEmptyView final : public QWidget {
public:
    ChatHistoryEmptyView(QWidget* parent, kit::KitEnvironment& kit, QString text) : QWidget(parent), m_kit(kit), m_text(std::move(text))
    {
        setObjectName(QStringLiteral("ChatHistoryEmpty"));
        // Painted text means nothing to a screen reader, so the line is also the accessible name.
        setAccessibleName(m_text);
    }
    const QString& text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The symbol in the tertiary shade over the line in the secondary one, 8 apart, the two
        // centred together, as the palette's other empty lists stand.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QFont font = m_kit.font(kit::DesignTokens::bodyFont);
        const double line = QFontMetricsF(font).height();
        const double side = m_kit.scaled(32);
        const double gap = m_kit.scaled(8);
        // In a height of 300 at scale 1 with a 16-point line, the top is 150 - 28 = 122: the
        // symbol takes 122 to 154 and the text 162 to 178, leaving 122 free at both ends.
        const double top = height() / 2.0 - (side + gap + line) / 2;
        kit::drawSymbol(painter, QStringLiteral("magnifyingglass"), QRectF(width() / 2.0 - side / 2, top, side, side),
                        m_kit.color(kit::DesignTokens::textTertiary()));
        painter.setPen(m_kit.color(kit::DesignTokens::textSecondary()));
        painter.setFont(font);
        painter.drawText(QRectF(0, top + side + gap, width(), line), Qt::AlignHCenter | Qt::AlignTop, m_text);
    }

private:
    kit::KitEnvironment& m_kit;
    QString m_text;
};

// The rows of the list, painted: recency headers and one line pair per conversation.
class ChatHistoryListCanvas final : public QWidget, public kit::PaintedListRows {
public:
    ChatHistoryListCanvas(QWidget* parent, kit::KitEnvironment& kit, std::vector<ChatConversation> results,
                          std::optional<QUuid> selectedID)
        : QWidget(parent), m_kit(kit), m_results(std::move(results)), m_selectedID(selectedID)
    {
        setObjectName(QStringLiteral("ChatHistoryList"));
        // Without tracking, move events come only while a button is held, and no row would light
        // under the pointer.
        setMouseTracking(true);
        // Fills `m_rows` and `m_tops`, which painting, hit tests and `accessibleRow` index in
        // step.
        layOut();
        kit::preparePaintedListAccessibility(this);
    }

    // New rows or a new selection in the list already shown, so a screen reader hears the
    // selection move rather than a new list.
    void setContent(std::vector<ChatConversation> results, std::optional<QUuid> selectedID)
    {
        // The old state has to be captured before the members change, because the notification at
        // the end is given it along with the updated widget.
        const kit::PaintedListSnapshot before = kit::paintedListSnapshot(this);
        m_results = std::move(results);
        m_selectedID = selectedID;
        // The index belongs to the old rows; nothing is lit until the pointer moves again.
        m_hovered = -1;
        layOut();
        update();
        kit::notifyPaintedListChanged(this, before);
    }

    // A screen reader meets the recency headers as headings and each chat by its title, with its
    // preview and time as the description.
    int accessibleRowCount() const override { return int(m_rows.size()); }
    kit::PaintedListRow accessibleRow(int index) const override
    {
        // An index out of range returns this row as it is, without a label or frame.
        kit::PaintedListRow out;
        if (index < 0 || index >= int(m_rows.size()))
            return out;
        const ChatHistoryListRow& row = m_rows[std::size_t(index)];
        const auto [top, height] = m_tops[std::size_t(index)];
        // The same side margins as the painted row, so the frame told to a screen reader matches
        // the one on screen.
        const int pad = int(m_kit.scaled(8));
        out.rect = QRect(pad, top, std::max(0, width() - 2 * pad), height);
        if (row.isHeader()) {
            out.label = row.header;
            out.heading = true;
            return out;
        }
        // Only conversation rows get this far, so `row.conversation` is an index into `m_results`.
        const ChatConversation& c = m_results[std::size_t(row.conversation)];
        // Folds line breaks and runs of spaces, so a title of several lines is read as one, just
        // as it is painted.
        out.label = c.shownTitle().simplified();
        QStringList value;
        if (!c.preview.isEmpty())
            value << c.preview.simplified();
        value << shortTime(c.updatedAt);
        out.value = value.join(QStringLiteral(", "));
        out.selected = m_selectedID && *m_selectedID == c.id;
        return out;
    }

    // The content view sets these on each input. Any of them may be empty, so each is tested
    // before it is called.
    std::function<void(const ChatConversation&)> onSelect;
    std::function<void()> onActivate;
    std::function<void(const ChatConversation&)> onActions;
    // Rows light under the pointer only once the palette armed hovering (the pointer moved since
    // the rows changed under it).
    std::function<bool()> hoverArmed;

    // The vertical span of the selected conversation's row, or none.
    std::optional<std::pair<int, int>> selectedSpan() const
    {
        // A selected conversation that is not among the rows gives no span, and the list then
        // stays where it is.
        for (std::size_t i = 0; i < m_rows.size(); ++i)
            if (!m_rows[i].isHeader() && m_selectedID && m_results[std::size_t(m_rows[i].conversation)].id == *m_selectedID)
                return m_tops[i];
        return std::nullopt;
    }
    // Asks about the first result rather than the first row, as a header may stand above it.
    bool selectsFirst() const { return m_selectedID && !m_results.empty() && m_results.front().id == *m_selectedID; }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = m_kit.isDark();
        const QColor primary = m_kit.color(kit::DesignTokens::textPrimary());
        const QColor faint = m_kit.color(kit::dynamicOverlayColor(0.4, 0.42));
        const QFont titleFont = m_kit.font(kit::DesignTokens::bodyFont);
        const QFont captionFont = m_kit.font(kit::DesignTokens::captionFont);
        const QFontMetrics titleMetrics(titleFont);
        const QFontMetrics captionMetrics(captionFont);
        const double pad = m_kit.scaled(8);
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            const auto [top, height] = m_tops[i];
            // Rows outside the area to repaint are skipped, so a hover change or a small scroll
            // does not draw the whole history.
            if (top > event->rect().bottom() || top + height < event->rect().top())
                continue;
            const ChatHistoryListRow& row = m_rows[i];
            if (row.isHeader()) {
                QFont font = captionFont;
                font.setWeight(QFont::DemiBold);
                painter.setFont(font);
                painter.setPen(faint);
                // The header sits at the bottom of its row, 4 points above the conversations it
                // heads, so the spare height separates it from the group before.
                painter.drawText(QRectF(pad + m_kit.scaled(8), top, width() - 2 * pad, height - m_kit.scaled(4)),
                                 Qt::AlignLeft | Qt::AlignBottom, row.header);
                continue;
            }
            const ChatConversation& c = m_results[std::size_t(row.conversation)];
            const QRectF area(pad, top, width() - 2 * pad, height);
            const bool selected = m_selectedID && *m_selectedID == c.id;
            // A selected row does not take the hover tint as well, so only one fill is painted.
            const bool hovered = !selected && m_hovered == int(i);
            if (selected || hovered)
                painter.fillPath(kit::roundedRectPath(area, m_kit.metrics().scaledInt(10)),
                                 m_kit.color(selected ? kit::dynamicOverlayColor(0.10, 0.09) : kit::dynamicOverlayColor(0.05, 0.045)));
            const double inset = m_kit.scaled(8);
            const double tile = m_kit.scaled(26);
            const QRectF frame(area.left() + inset, area.center().y() - tile / 2, tile, tile);
            const kit::DesignTokens::TileFill fill = kit::DesignTokens::iconTileTinted(kit::IconTint::purple, dark);
            // A 26-point frame gives 26 × 0.8046875 = 20.92, rounded to a tile of 21, which leaves
            // 2.5 points free on each side.
            const double tileSide = std::round(tile * 0.8046875);
            const QRectF tileRect(frame.center().x() - tileSide / 2, frame.center().y() - tileSide / 2, tileSide, tileSide);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill.fill.in(tileRect));
            painter.drawRoundedRect(tileRect, tileSide * 0.225, tileSide * 0.225);
            const double glyph = tileSide * 0.6;
            kit::drawSymbol(painter, QStringLiteral("bubble.left.fill"),
                            QRectF(tileRect.center().x() - glyph / 2, tileRect.center().y() - glyph / 2, glyph, glyph),
                            fill.glyph.stops.isEmpty() ? QColor(Qt::white) : fill.glyph.stops.constFirst().second);

            // The time is measured first because the title and preview must end before it. At
            // scale 1 and a width of 300, the text starts at 8 + 8 + 26 + 10 = 52; with a time 30
            // wide it ends at 292 - 8 - 30 - 10 = 244.
            const QString time = shortTime(c.updatedAt);
            const double timeWidth = captionMetrics.horizontalAdvance(time);
            const double textLeft = frame.right() + m_kit.scaled(10);
            const double textRight = area.right() - inset - timeWidth - m_kit.scaled(10);
            // Without a preview the block is the title alone, so the title is centred in the row
            // instead of leaving a gap below it.
            const double lines = titleMetrics.height() + (c.preview.isEmpty() ? 0 : m_kit.scaled(2) + captionMetrics.height());
            double y = area.center().y() - lines / 2;
            painter.setFont(titleFont);
            painter.setPen(primary);
            painter.drawText(QRectF(textLeft, y, textRight - textLeft, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                             titleMetrics.elidedText(c.shownTitle().simplified(), Qt::ElideRight, int(textRight - textLeft)));
            painter.setFont(captionFont);
            painter.setPen(faint);
            if (!c.preview.isEmpty()) {
                y += titleMetrics.height() + m_kit.scaled(2);
                painter.drawText(QRectF(textLeft, y, textRight - textLeft, captionMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                                 captionMetrics.elidedText(c.preview.simplified(), Qt::ElideRight, int(textRight - textLeft)));
            }
            // The time is centred on the whole row, not on the title's line.
            painter.drawText(QRectF(area.right() - inset - timeWidth, area.top(), timeWidth, area.height()),
                             Qt::AlignRight | Qt::AlignVCenter, time);
        }
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        // Headers and the space around the rows give no conversation, so a press there changes
        // nothing.
        const auto conversation = conversationAt(event->position().toPoint());
        if (!conversation)
            return;
        if (event->button() == Qt::RightButton) {
            if (onActions)
                onActions(*conversation);
        } else if (event->button() == Qt::LeftButton && onSelect) {
            onSelect(*conversation);
        }
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        // Qt delivers the second press as a double click instead of a press. Selecting comes first
        // because `onActivate` takes no conversation and acts on the palette's selection.
        if (const auto conversation = conversationAt(event->position().toPoint())) {
            if (onSelect)
                onSelect(*conversation);
            if (onActivate)
                onActivate();
        }
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // With no `hoverArmed` set, rows light freely; while it answers false, a row already lit
        // goes dark.
        setHovered(!hoverArmed || hoverArmed() ? rowAt(event->position().toPoint()) : -1);
    }
    void leaveEvent(QEvent*) override { setHovered(-1); }

private:
    void layOut()
    {
        // Grouping by recency depends on today's date and the locale's first day of the week, so
        // both are read at each layout.
        m_rows = chatHistoryListRows(m_results, QDate::currentDate(), int(QLocale().firstDayOfWeek()));
        m_tops.clear();
        const QFontMetrics title(m_kit.font(kit::DesignTokens::bodyFont));
        const QFontMetrics caption(m_kit.font(kit::DesignTokens::captionFont));
        int top = int(m_kit.scaled(4));
        for (const ChatHistoryListRow& row : m_rows) {
            int height = 0;
            if (row.isHeader()) {
                // Later headers are 6 points taller, which sets their group apart from the one
                // above.
                height = int(m_kit.scaled(row.isFirst ? 24 : 30));
            } else {
                const ChatConversation& c = m_results[std::size_t(row.conversation)];
                const int lines = title.height() + (c.preview.isEmpty() ? 0 : int(m_kit.scaled(2)) + caption.height());
                // The 26-point icon sets the least height. At scale 1 with a title of 17 and a
                // caption of 14, a row with a preview is 17 + 2 + 14 + 12 = 45 tall, and one
                // without is 26 + 12 = 38.
                height = std::max(int(m_kit.scaled(26)), lines) + 2 * int(m_kit.scaled(6));
            }
            m_tops.push_back({top, height});
            top += height;
        }
        // The fixed height is what the scroll area scrolls over, with 8 points left below the last
        // row.
        setFixedHeight(top + int(m_kit.scaled(8)));
    }
    int rowAt(QPoint point) const
    {
        // The span leaves out its lower edge, so a point on the border of two rows belongs to the
        // lower one: a row at 28 with a height of 45 takes y from 28 to 72. Only y counts, so the
        // side margins belong to the row too.
        for (std::size_t i = 0; i < m_rows.size(); ++i)
            if (!m_rows[i].isHeader() && point.y() >= m_tops[i].first && point.y() < m_tops[i].first + m_tops[i].second)
                return int(i);
        return -1;
    }
    std::optional<ChatConversation> conversationAt(QPoint point) const
    {
        const int row = rowAt(point);
        if (row < 0)
            return std::nullopt;
        // Returns a copy, since the handlers it goes to may lead to `setContent`, which replaces
        // `m_results` while the conversation is still in use.
        return m_results[std::size_t(m_rows[std::size_t(row)].conversation)];
    }
    void setHovered(int row)
    {
        // Moving within one row asks for no repaint.
        if (row == m_hovered)
            return;
        m_hovered = row;
        update();
    }

    kit::KitEnvironment& m_kit;
    std::vector<ChatConversation> m_results;
    std::optional<QUuid> m_selectedID;
    // Conversation rows hold indices into `m_results`, so `layOut` must run after each change of
    // the results.
    std::vector<ChatHistoryListRow> m_rows;
    std::vector<std::pair<int, int>> m_tops; // top and height of each row
    int m_hovered = -1;
};

// The scrolling list: keeps the selected row in view, and the very top (header included) when
// the first conversation is selected.
class ChatHistoryListView final : public QScrollArea {
public:
    ChatHistoryListView(QWidget* parent, ChatHistoryListCanvas* canvas, kit::KitEnvironment& kit, Scheduler* scheduler)
        : QScrollArea(parent), m_canvas(canvas)
    {
        // The canvas takes the viewport's width, while its own fixed height decides how far the
        // list scrolls.
        setWidgetResizable(true);
        kit::preparePaintedList(this, kit);
        // The scroll area owns the canvas from here on; `m_canvas` is only a way to reach it.
        setWidget(canvas);
        canvas->setAutoFillBackground(false);
        if (scheduler)
            new kit::ThinScrollbar(this, kit, *scheduler);
        // New rows change the height, and with it the range, only once the canvas is laid out.
        connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { follow(); });
    }

    ChatHistoryListCanvas* canvas() const { return m_canvas; }

    void follow()
    {
        QScrollBar* bar = verticalScrollBar();
        // Going to 0 instead of the row's top keeps the header above the first conversation in
        // view.
        if (m_canvas->selectsFirst()) {
            bar->setValue(0);
            return;
        }
        const auto span = m_canvas->selectedSpan();
        if (!span)
            return;
        // The list moves only when the row is partly or wholly out of view. With a view of 400 at
        // position 0, a row from 420 to 465 gives 465 - 400 + 8 = 73, so it ends 8 points above
        // the lower edge.
        const int view = viewport()->height();
        if (span->first < bar->value())
            bar->setValue(span->first);
        else if (span->first + span->second > bar->value() + view)
            bar->setValue(span->first + span->second - view + 8);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // The base class adjusts the canvas and the scroll range first, and `follow` then works
        // from the new values.
        QScrollArea::resizeEvent(event);
        follow();
    }
    void showEvent(QShowEvent* event) override
    {
        // A list filled before it was shown may not have had its final height, so the selection is
        // brought into view again.
        QScrollArea::showEvent(event);
        follow();
    }

private:
    ChatHistoryListCanvas* m_canvas;
};

// The selected conversation's transcript: the palette chat's live state when it shows that
// conversation, else the stored conversation once read, a spinner until then, nothing without
// a selection.
class ChatHistoryPreview final : public QWidget {
public:
    ChatHistoryPreview(QWidget* parent, const ChatHistoryScreenServices& services, std::optional<ChatConversation> conversation)
        : QWidget(parent), m_services(services), m_conversation(std::move(conversation))
    {
        setObjectName(QStringLiteral("ChatHistoryPreview"));
        m_stack = new QStackedLayout(this);
        // The order of the pages matters because `refresh` picks them by number: 0 is blank, 1 the
        // spinner and 2 the transcript.
        m_stack->addWidget(new QWidget(this));
        auto* loading = new QWidget(this);
        loading->setObjectName(QStringLiteral("ChatHistoryLoading"));
        auto* loadingLayout = new QVBoxLayout(loading);
        // The small spinner the transcript itself waits with, not a busy bar.
        auto* spinner = new ChatSpinner(services.kit->metrics().scaledInt(16), loading);
        spinner->setObjectName(QStringLiteral("ChatHistorySpinner"));
        spinner->setColor(services.kit->color(kit::dynamicOverlayColor(0.6, 0.6)));
        loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
        m_stack->addWidget(loading);
        m_transcript = new ChatTranscriptView(ChatSurface::palette, services.writeText, *services.kit, this);
        m_transcript->setObjectName(QStringLiteral("ChatHistoryTranscript"));
        m_transcript->setExpandsReasoning(services.expandsReasoning);
        m_stack->addWidget(m_transcript);
        AIChatState& chat = m_services.chats->quickAI();
        // The live chat can start or stop being the shown conversation at any moment, so each of
        // its changes picks the source anew. The connections end with this widget.
        QObject::connect(&chat, &AIChatState::sessionChanged, this, [this] { refresh(); });
        QObject::connect(&chat, &AIChatState::thinkingChanged, this, [this] { refresh(); });
        QObject::connect(&chat, &AIChatState::streamingChanged, this, [this] { refresh(); });
        // Comes last, as it needs all three pages and the transcript in place.
        refresh();
    }

    ChatTranscriptView* transcript() const { return m_transcript; }
    bool shows(const std::optional<ChatConversation>& conversation) const
    {
        // Two empty selections count as the same, so the blank page is not rebuilt at each render.
        if (!m_conversation || !conversation)
            return !m_conversation && !conversation;
        // The update time counts as well as the id, so a conversation that gained a reply gets a
        // new preview and with it a new read.
        return m_conversation->id == conversation->id && m_conversation->updatedAt == conversation->updatedAt;
    }

private:
    bool showsLive() const
    {
        const AIChatState& chat = m_services.chats->quickAI();
        // A live session without messages does not count, so the stored conversation is shown
        // instead of an empty transcript.
        return m_conversation && chat.session().id == m_conversation->id && !chat.session().messages.empty();
    }

    void refresh()
    {
        if (!m_conversation) {
            m_stack->setCurrentIndex(0);
            return;
        }
        // The live chat goes before the cache because it can hold a reply that is still streaming,
        // which a stored copy would lack.
        if (showsLive()) {
            const AIChatState& chat = m_services.chats->quickAI();
            m_transcript->setMessages(chat.session().messages,
                                      chat.isThinking() ? std::optional(historyText("Thinking…")) : std::nullopt, chat.lastUsage(),
                                      std::nullopt, false);
            m_stack->setCurrentIndex(2);
            return;
        }
        const ChatHistoryPreviewCache& cache = *m_services.previews;
        // Both id and time must match; an entry from before the latest reply is passed over and
        // the conversation is read again.
        if (cache.id == m_conversation->id && cache.updatedAt == m_conversation->updatedAt) {
            m_transcript->setMessages(cache.session.messages, std::nullopt, std::nullopt, std::nullopt, false);
            m_stack->setCurrentIndex(2);
            return;
        }
        // The spinner is set before the read starts; the result comes back through `refresh`,
        // which then finds it in the cache.
        m_stack->setCurrentIndex(1);
        load();
    }

    // One read per selection, on a connection of its own; a conversation that cannot be read
    // leaves the spinner.
    void load()
    {
        // The flag stays set once a read has begun, so the live chat's signals, which also call
        // `refresh`, do not start further reads, even after one that failed.
        if (m_loading)
            return;
        m_loading = true;
        // The path and id are copied for the worker, which then touches neither this widget nor
        // the shared store.
        const QString path = m_services.chats->history().databasePath();
        const QUuid id = m_conversation->id;
        runOffMain(this, [path, id]() -> std::optional<ChatSession> {
            ChatHistoryStore reader(path);
            std::optional<ChatSession> session = reader.session(id);
            reader.close();
            return session;
        }, [this, id](std::optional<ChatSession> session) {
            // With nothing read, the cache keeps its old entry and the page does not change.
            if (!session || !m_conversation || m_conversation->id != id)
                return;
            *m_services.previews = ChatHistoryPreviewCache{id, m_conversation->updatedAt, *session};
            // Chooses the source again instead of filling the transcript directly, so a chat that
            // went live during the read still comes first.
            refresh();
        });
    }

    ChatHistoryScreenServices m_services;
    std::optional<ChatConversation> m_conversation;
    QStackedLayout* m_stack = nullptr;
    ChatTranscriptView* m_transcript = nullptr;
    bool m_loading = false;
};

// A 1-point rule between the list and the preview.
class ChatHistoryDivider final : public QWidget {
public:
    ChatHistoryDivider(QWidget* parent, kit::KitEnvironment& kit) : QWidget(parent), m_kit(kit) { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), m_kit.color(kit::dynamicOverlayColor(0.10, 0.12)));
    }

private:
    kit::KitEnvironment& m_kit;
};

// The list beside the preview. The palette's renders hand the shown one new input, so it stays
// one list whose selection moves; the preview is made anew only for another conversation.
class ChatHistoryContentView final : public QWidget {
    // The palette finds the list it shows by its type (`kit::shownPaintedList`).
    Q_OBJECT
public:
    ChatHistoryContentView(QWidget* parent, const ChatHistoryScreenServices& services) : QWidget(parent)
    {
        setObjectName(QStringLiteral("ChatHistoryContent"));
        kit::KitEnvironment& kit = *services.kit;
        m_layout = new QHBoxLayout(this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(0);
        // The canvas starts empty and without a parent; the list view adopts it, and `setInput`
        // gives it rows.
        m_canvas = new ChatHistoryListCanvas(nullptr, kit, {}, std::nullopt);
        m_list = new ChatHistoryListView(this, m_canvas, kit, services.scheduler);
        // The list's width depends on the interface scale alone; the preview, added with a
        // stretch, takes the rest.
        m_list->setFixedWidth(chatHistoryListWidth(kit.metrics().scale));
        m_layout->addWidget(m_list);
        m_layout->addWidget(new ChatHistoryDivider(this, kit));
    }

    void setInput(const ChatHistoryScreenServices& services, std::vector<ChatConversation> rows,
                  const std::optional<ChatConversation>& selected)
    {
        // The canvas is updated before `follow`, which reads the selection and row spans from it.
        m_canvas->setContent(std::move(rows), selected ? std::optional(selected->id) : std::nullopt);
        m_list->follow();
        // Keeping a preview that still fits saves a new read and leaves its transcript undisturbed
        // when the palette merely renders again.
        if (!m_preview || !m_preview->shows(selected)) {
            auto* preview = new ChatHistoryPreview(this, services, selected);
            if (m_preview) {
                m_layout->replaceWidget(m_preview, preview);
                // The old preview disappears at once but is destroyed only from the event loop, so
                // a call still running on it can finish.
                m_preview->hide();
                m_preview->deleteLater();
            } else {
                m_layout->addWidget(preview, 1);
            }
            m_preview = preview;
        }
        // The handlers are set again on each input, so they work with the services passed last.
        m_canvas->hoverArmed = [palette = services.palette] { return palette->hoverHighlightArmed(); };
        m_canvas->onSelect = [services](const ChatConversation& conversation) {
            // A new screen searches with the current query, so the index fits the palette's
            // present rows even if the canvas was painted from older ones.
            const ChatHistoryScreen screen(services);
            // A conversation that has gone since the list was painted selects the first row.
            const int index = std::max(0, firstIndexOf(screen.rows(), conversation));
            if (services.palette->selection() != index)
                services.palette->setSelection(index);
        };
        // Opens whatever the palette has selected, which a double click has set just before
        // through `onSelect`.
        m_canvas->onActivate = [services] { ChatHistoryScreen(services).activate(services.palette->selection()); };
        m_canvas->onActions = [services](const ChatConversation& conversation) {
            const ChatHistoryScreen screen(services);
            const int index = firstIndexOf(screen.rows(), conversation);
            // Unlike a plain click, a conversation that has gone leaves the selection alone; the
            // actions open either way.
            if (index >= 0 && services.palette->selection() != index)
                services.palette->setSelection(index);
            if (services.openActions)
                services.openActions();
        };
    }

private:
    QHBoxLayout* m_layout = nullptr;
    ChatHistoryListCanvas* m_canvas = nullptr;
    ChatHistoryListView* m_list = nullptr;
    ChatHistoryPreview* m_preview = nullptr;
};

} // namespace

// The search goes through `m_services`, so that member has to be declared before `m_rows`. It runs
// once, with the query of this moment; a screen kept for longer would hold old rows.
ChatHistoryScreen::ChatHistoryScreen(ChatHistoryScreenServices services)
    : m_services(std::move(services)), m_rows(m_services.chats->history().search(m_services.palette->query()))
{
    if (m_services.primaryActionTitle.isEmpty())
        m_services.primaryActionTitle = historyText("Open Chat");
}

std::optional<ChatConversation> ChatHistoryScreen::conversationAt(std::int64_t index) const
{
    // An index beyond the rows, such as a selection left from a longer list, gives no
    // conversation, and the callers treat that as nothing selected.
    if (index < 0 || index >= rowCount())
        return std::nullopt;
    return m_rows[std::size_t(index)];
}

void ChatHistoryScreen::open(const ChatConversation& conversation)
{
    PaletteState& palette = *m_services.palette;
    // The palette's own chat is tried first. Its mode changes only on success, so a refused
    // conversation leaves the history screen in place.
    if (m_services.chats->openConversation(conversation.id)) {
        palette.pop(false);
        palette.switchTo(PaletteMode::ai);
        palette.bumpResetToken();
        return;
    }
    // Another surface holds it (or it cannot be read here): the chat window takes it.
    if (m_services.openChatConversation)
        m_services.openChatConversation(conversation.id);
}

// Does nothing without a callback. The callback is copied for the timer, so it does not depend on
// this screen, which a menu action builds for a single call.
void ChatHistoryScreen::startDeleteAll()
{
    // The key press or menu item returns first; the dialog answers later.
    if (std::function<void()> confirm = m_services.confirmDeleteAll)
        QTimer::singleShot(0, QCoreApplication::instance(), std::move(confirm));
}

void ChatHistoryScreen::activate(std::int64_t index)
{
    if (const auto conversation = conversationAt(index))
        open(*conversation);
}

// True means the chord was used up here; false hands it back to the caller.
bool ChatHistoryScreen::rowCommand(const PaletteRowCommand& command, std::int64_t index)
{
    const auto* chord = std::get_if<PaletteChordCommand>(&command);
    if (!chord)
        return false;
    const auto conversation = conversationAt(index);
    switch (*chord) {
    // These two count as used even with no conversation selected, unlike `commandJ`, which is then
    // handed back.
    case PaletteChordCommand::commandDelete:
    case PaletteChordCommand::controlX:
        if (conversation)
            m_services.chats->deleteConversation(conversation->id);
        return true;
    // Concerns the whole history, so it needs no selected row.
    case PaletteChordCommand::controlShiftX:
        startDeleteAll();
        return true;
    case PaletteChordCommand::commandJ:
        if (!conversation)
            return false;
        if (m_services.openChatConversation)
            m_services.openChatConversation(conversation->id);
        // The chord is used up even when there is no chat window to hand the conversation to.
        return true;
    default:
        return false;
    }
}

std::optional<PopoverMenuContent> ChatHistoryScreen::actionMenuModel(std::int64_t index) const
{
    const auto conversation = conversationAt(index);
    if (!conversation)
        return std::nullopt;
    using kit::PopoverMenuIcon;
    // The menu can outlive this screen, so its actions capture copies of the services and the
    // conversation, never `this`.
    const ChatHistoryScreenServices services = m_services;
    const ChatConversation item = *conversation;
    PopoverMenuContent menu;
    menu.header = item.shownTitle();
    // Returns the stored item so that a caller can set its flags. The reference holds only until
    // the next `add`, which may move the items.
    const auto add = [&menu](const char* title, const char* symbol, const char* shortcut, std::function<void()> action) -> PopoverMenuItem& {
        PopoverMenuItem menuItem;
        menuItem.title = historyText(title);
        menuItem.icon = PopoverMenuIcon::symbol(QString::fromUtf8(symbol));
        menuItem.shortcut = QString::fromUtf8(shortcut);
        menuItem.action = std::move(action);
        menu.items.push_back(std::move(menuItem));
        return menu.items.back();
    };
    // Opens by conversation, not by index, so the action still means the same chat if the rows
    // change while the menu is open.
    add("Open Chat", "sparkles", "↵", [services, item] { ChatHistoryScreen(services).open(item); });
    add("Continue in AI Chat", "bubble.left.and.bubble.right", "Ctrl J", [services, item] {
        if (services.openChatConversation)
            services.openChatConversation(item.id);
    });
    // Deletes the one chat at once, and its flags are set before the next `add` can move the item.
    PopoverMenuItem& remove = add("Delete Chat", "trash", "Super X", [services, item] { services.chats->deleteConversation(item.id); });
    remove.startsSection = true;
    remove.isDestructive = true;
    // Goes through the confirmation dialog, unlike the single delete above.
    add("Delete All Chats", "trash", "Super Shift X", [services] { ChatHistoryScreen(services).startDeleteAll(); }).isDestructive = true;
    return menu;
}

QWidget* ChatHistoryScreen::content(QWidget* parent, std::int64_t selection, const ScrollIntent&)
{
    kit::KitEnvironment& kit = *m_services.kit;
    // The message depends on whether the store can be used and whether it holds any chat at all,
    // so a search without matches reads differently from an empty history.
    if (m_rows.empty()) {
        const ChatHistoryStore& store = m_services.chats->history();
        return new ChatHistoryEmptyView(parent, kit, chatHistoryEmptyText(store.isAvailable(), !store.conversations().empty()));
    }
    // The list shown now takes the new input, so assistive technology sees its selection move.
    auto* view = kit::shownPaintedList<ChatHistoryContentView>(parent);
    // Only the first render, or one after other content, finds no list and makes a new view.
    if (!view)
        view = new ChatHistoryContentView(parent, m_services);
    // The view gets a copy of the rows. A selection out of range arrives as none, which highlights
    // no row and shows the blank preview page.
    view->setInput(m_services, m_rows, conversationAt(selection));
    return view;
}

} // namespace kv

#include "chat_history_screen.moc"
