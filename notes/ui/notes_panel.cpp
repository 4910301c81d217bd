#include "notes/ui/notes_panel.h"

#include "notes/ui/note_formatting_bar.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/painted_list_accessibility.h"
#include "palette/kit/ui/scroll_masks.h"

#include <QAccessible>
#include <QApplication>
#include <QBitmap>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSizeGrip>
#include <QTextBlock>
#include <QTextFrame>
#include <QTimer>
#include <QVariantAnimation>
#include <QAbstractTextDocumentLayout>
#include <QVBoxLayout>

namespace kv {

namespace {

QString notesText(const char* text)
{
    return QCoreApplication::translate("Notes", text);
}

constexpr int kWidth = int(notes_window::kMinimumWidth);
constexpr int kMinimumHeight = int(notes_window::kMinimumHeight);
constexpr int kSwitcherWidth = 300;
constexpr int kSwitcherHeader = 34;
constexpr int kSwitcherMaximumHeight = 240;
// The title row (52) and room for the note's first lines (56).
constexpr int kSwitcherTopOffset = 52 + 56;

// The counts show in full or not at all, so the formatting bar never squeezes them into a stub.
class NoteCountsLabel final : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (fontMetrics().horizontalAdvance(text()) <= contentsRect().width())
            QLabel::paintEvent(event);
    }
};

// Ctrl+F: a field that finds in the note as it is typed, from the caret, round the end;
// Return goes to the next match, Shift+Return to the one before.
class NoteFindBar final : public QFrame {
public:
    NoteFindBar(NoteTextView& editor, QWidget* parent) : QFrame(parent), m_editor(editor)
    {
        setObjectName(QStringLiteral("noteFindBar"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        m_field = new QLineEdit(this);
        m_field->setObjectName(QStringLiteral("noteFindField"));
        m_field->setPlaceholderText(notesText("Find in note"));
        m_field->setClearButtonEnabled(true);
        m_result = new QLabel(this);
        row->addWidget(m_field, 1);
        row->addWidget(m_result);
        m_field->installEventFilter(this);
        connect(m_field, &QLineEdit::textEdited, this, [this] { find(true, true); });
    }

    void open()
    {
        show();
        m_field->setFocus();
        m_field->selectAll();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_field || event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        find(!(key->modifiers() & Qt::ShiftModifier), false);
        return true;
    }

private:
    void find(bool forward, bool fromSelectionStart)
    {
        const QString text = m_field->text();
        m_result->clear();
        if (text.isEmpty())
            return;
        QTextCursor from = m_editor.textCursor();
        if (fromSelectionStart)
            from.setPosition(from.selectionStart());
        const auto flags = forward ? QTextDocument::FindFlags() : QTextDocument::FindBackward;
        QTextCursor found = m_editor.document()->find(text, from, flags);
        if (found.isNull()) {
            QTextCursor edge(m_editor.document());
            edge.movePosition(forward ? QTextCursor::Start : QTextCursor::End);
            found = m_editor.document()->find(text, edge, flags);
        }
        if (found.isNull()) {
            m_result->setText(notesText("Not found"));
            return;
        }
        m_editor.setTextCursor(found);
        m_editor.ensureCursorVisible();
    }

    NoteTextView& m_editor;
    QLineEdit* m_field = nullptr;
    QLabel* m_result = nullptr;
};

} // namespace

namespace {

QColor switcherOverlay(const QPalette& palette, double dark, double light)
{
    return palette.color(QPalette::Base).lightnessF() < 0.5 ? QColor::fromRgbF(1, 1, 1, float(dark)) : QColor::fromRgbF(0, 0, 0, float(light));
}

constexpr int kTitleRowHeight = 52;
constexpr int kCardRadius = 26;

QString rgba(const QColor& color)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alphaF());
}

// The panel's close button in the title row: a dot 14 across, red with a cross under the
// pointer, like the one a titled window has there.
class NoteCloseButton final : public QAbstractButton {
public:
    explicit NoteCloseButton(QWidget* parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("notesClose"));
        setFixedSize(14, 14);
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_Hover);
        setAccessibleName(notesText("Close"));
        setToolTip(notesText("Close") + QStringLiteral("  Ctrl+W"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const bool hot = underMouse();
        painter.setBrush(hot ? QColor::fromRgbF(1.0f, 0.37f, 0.34f) : switcherOverlay(palette(), 0.22, 0.16));
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        if (hot) {
            painter.setPen(QPen(QColor(0x4D, 0x00, 0x00, 200), 1.2, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(4.5, 4.5), QPointF(9.5, 9.5));
            painter.drawLine(QPointF(9.5, 4.5), QPointF(4.5, 9.5));
        }
    }
};

// The title row's buttons in one capsule, 4 around them and 2 between.
class NoteActionsCapsule final : public QWidget {
public:
    explicit NoteActionsCapsule(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("notesActions"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(4, 4, 4, 4);
        row->setSpacing(2);
    }
    void add(QWidget* button) { static_cast<QHBoxLayout*>(layout())->addWidget(button); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(switcherOverlay(palette(), 0.12, 0.08), 1));
        painter.setBrush(switcherOverlay(palette(), 0.08, 0.05));
        painter.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }
};

// The row over the note, 52 high: the close button 20 from the left, the title in the middle
// (kept clear of the buttons by the larger of 120 and the capsule's width and 8 on both
// sides) and the capsule 8 from the right.
class NoteTitleRow final : public QWidget {
public:
    NoteTitleRow(QLabel* title, NoteActionsCapsule* capsule, QWidget* parent)
        : QWidget(parent), m_title(title), m_capsule(capsule)
    {
        setObjectName(QStringLiteral("notesTitleRow"));
        setFixedHeight(kTitleRowHeight);
        m_close = new NoteCloseButton(this);
        title->setParent(this);
        capsule->setParent(this);
        title->setAlignment(Qt::AlignCenter);
    }
    QAbstractButton* closeButton() const { return m_close; }
    void setTitle(const QString& title)
    {
        m_full = title;
        place();
    }
    void place()
    {
        m_close->move(20, (kTitleRowHeight - m_close->height()) / 2);
        // Measured from the buttons shown now: the capsule's layout learns of a button that came
        // or went only on its next pass.
        int buttonsWidth = 0, buttonsHeight = 0, shown = 0;
        for (QWidget* button : m_capsule->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (!button->isHidden()) {
                buttonsWidth += button->sizeHint().width();
                buttonsHeight = std::max(buttonsHeight, button->sizeHint().height());
                ++shown;
            }
        m_capsule->resize(buttonsWidth + 2 * std::max(0, shown - 1) + 8, buttonsHeight + 8);
        m_capsule->move(width() - 8 - m_capsule->width(), (kTitleRowHeight - m_capsule->height()) / 2);
        const int inset = std::max(120, m_capsule->width() + 8);
        const int room = std::max(0, width() - 2 * inset);
        m_title->setGeometry(inset, 0, room, kTitleRowHeight);
        m_title->setText(m_title->fontMetrics().elidedText(m_full, Qt::ElideRight, room));
        m_title->setToolTip(m_title->text() == m_full ? QString() : m_full);
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    QLabel* m_title;
    NoteActionsCapsule* m_capsule;
    NoteCloseButton* m_close = nullptr;
    QString m_full;
};

} // namespace

// A symbol drawn in an overlay shade, so it follows light and dark.
class NoteSwitcherSymbol final : public QWidget {
public:
    NoteSwitcherSymbol(QString symbol, int frame, int size, QWidget* parent)
        : QWidget(parent), m_symbol(std::move(symbol)), m_size(size)
    {
        setFixedSize(frame, frame);
    }
    void setSymbol(const QString& symbol)
    {
        m_symbol = symbol;
        update();
    }
    const QString& symbol() const { return m_symbol; }
    void setShade(double dark, double light) { m_shade = {dark, light}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area((width() - m_size) / 2.0, (height() - m_size) / 2.0, m_size, m_size);
        kit::drawSymbol(painter, m_symbol, area, switcherOverlay(palette(), m_shade.first, m_shade.second));
    }

private:
    QString m_symbol;
    int m_size;
    std::pair<double, double> m_shade{0.6, 0.6};
};

// A borderless 16-point symbol button of a switcher row or the clear button of the search field.
class NoteSwitcherButton final : public QAbstractButton {
public:
    NoteSwitcherButton(QString symbol, QColor tint, QWidget* parent) : QAbstractButton(parent), m_symbol(std::move(symbol)), m_tint(tint)
    {
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
        setFixedSize(20, 20);
    }
    void setShade(double dark, double light) { m_shade = {dark, light}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor ink = m_tint.isValid() ? m_tint
                     : m_shade ? switcherOverlay(palette(), m_shade->first, m_shade->second)
                               : palette().color(QPalette::WindowText);
        if (isDown())
            ink.setAlphaF(ink.alphaF() * 0.6f);
        kit::drawSymbol(painter, m_symbol, QRectF((width() - 16) / 2.0, (height() - 16) / 2.0, 16, 16), ink);
    }

private:
    QString m_symbol;
    QColor m_tint;
    std::optional<std::pair<double, double>> m_shade;
};

// A name on one line, cut at its end with an ellipsis when the row is too narrow for it.
class NoteSwitcherRowTitle final : public QLabel {
public:
    NoteSwitcherRowTitle(QString full, QWidget* parent) : QLabel(parent), m_full(std::move(full))
    {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        fit();
    }
    const QString& fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        fit();
    }
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            fit();
    }

private:
    void fit()
    {
        const int room = std::max(0, contentsRect().width());
        setText(fontMetrics().elidedText(m_full, Qt::ElideRight, room));
    }
    QString m_full;
};

// One note of the switcher: its name, or the rename field while it is being renamed; the
// rename, link and trash buttons while it is highlighted or under the pointer.
class NoteSwitcherRow final : public QWidget {
public:
    NoteSwitcherRow(NotesCoordinator& coordinator, const NoteSummary& summary, bool editing, std::function<bool(QKeyEvent*)> chords,
                    QWidget* parent)
        : QWidget(parent), m_coordinator(coordinator), m_id(summary.id), m_editing(editing), m_chords(std::move(chords))
    {
        setObjectName(QStringLiteral("noteSwitcherRow"));
        setAttribute(Qt::WA_Hover);
        const QString name = summary.displayName();
        setAccessibleName(name);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 6, 8, 6);
        row->setSpacing(10);
        row->addWidget(new NoteSwitcherSymbol(QStringLiteral("text.page"), 24, 16, this));
        if (editing) {
            m_field = new QLineEdit(this);
            m_field->setObjectName(QStringLiteral("noteSwitcherRenameField"));
            m_field->setPlaceholderText(notesText("Note title"));
            m_field->setFrame(false);
            if (const auto rename = coordinator.switcherRename.value())
                m_field->setText(rename->draft);
            connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) { m_coordinator.setRenameDraft(text); });
            m_field->installEventFilter(this);
            row->addWidget(m_field, 1);
            // Given focus once the row is in place, after the list has laid it out.
            QMetaObject::invokeMethod(
                m_field, [field = QPointer<QLineEdit>(m_field)] {
                    if (field) {
                        field->setFocus();
                        field->selectAll();
                    }
                },
                Qt::QueuedConnection);
        } else {
            auto* title = new NoteSwitcherRowTitle(name, this);
            title->setObjectName(QStringLiteral("noteSwitcherRowTitle"));
            row->addWidget(title, 1);
        }
        row->addSpacing(8);
        const auto button = [&](const char* symbol, const QString& tip, QColor tint, auto action) {
            auto* b = new NoteSwitcherButton(QString::fromLatin1(symbol), tint, this);
            b->setObjectName(QStringLiteral("noteSwitcherRow.") + QString::fromLatin1(symbol));
            b->setToolTip(tip);
            b->setAccessibleName(tip);
            connect(b, &QAbstractButton::clicked, this, action);
            row->addWidget(b);
            m_buttons.push_back(b);
        };
        const NoteID id = m_id;
        button("pencil", notesText("Rename %1").arg(name), QColor(), [this, id] {
            m_coordinator.beginRename(id);
        });
        button("link", notesText("Copy Deeplink"), QColor(), [this, id] { m_coordinator.copyLink(id); });
        button("trash", notesText("Move %1 to Trash").arg(name), QColor(0xFF, 0x3B, 0x30), [this, id] {
            m_coordinator.confirmDelete(id);
        });
        updateButtons();
    }

    const NoteID& id() const { return m_id; }
    void setSelected(bool selected)
    {
        if (m_selected == selected)
            return;
        m_selected = selected;
        updateButtons();
        update();
    }
    QLineEdit* renameField() const { return m_field; }
    bool isHighlighted() const { return m_selected; }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) {
            m_hovered = event->type() == QEvent::HoverEnter;
            updateButtons();
            update();
        }
        return QWidget::event(event);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && !m_editing) {
            m_coordinator.switcherSelection.set(m_id);
            m_coordinator.openNote(m_id);
            return;
        }
        QWidget::mousePressEvent(event);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_field || event->type() != QEvent::KeyPress)
            return false;
        if (m_chords && m_chords(static_cast<QKeyEvent*>(event)))
            return true;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            m_coordinator.commitRename();
            return true;
        }
        if (key == Qt::Key_Escape) {
            m_coordinator.cancelRename();
            return true;
        }
        return false;
    }
    void paintEvent(QPaintEvent*) override
    {
        if (!m_selected && !m_hovered)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(shape, m_selected ? switcherOverlay(palette(), 0.1, 0.09) : switcherOverlay(palette(), 0.05, 0.045));
    }

private:
    void updateButtons()
    {
        const bool shown = !m_editing && (m_selected || m_hovered);
        for (QWidget* b : m_buttons)
            b->setVisible(shown);
    }

    NotesCoordinator& m_coordinator;
    NoteID m_id;
    bool m_editing = false;
    bool m_selected = false;
    bool m_hovered = false;
    QLineEdit* m_field = nullptr;
    std::vector<QWidget*> m_buttons;
    std::function<bool(QKeyEvent*)> m_chords;
};

// The switcher's list as assistive technology reads it: one item per note, named as its row
// shows it, the highlighted one selected, so a reader follows the arrow keys while the search
// field keeps the keyboard.
class NoteSwitcherList final : public QListWidget, public kit::PaintedListRows {
public:
    explicit NoteSwitcherList(QWidget* parent) : QListWidget(parent) { kit::preparePaintedListAccessibility(this); }

    // Each item carries its note's display name and whether it is highlighted; its row widget is
    // made only once it comes near the visible part of the list.
    static constexpr int kNameRole = Qt::UserRole + 1;
    static constexpr int kHighlightedRole = Qt::UserRole + 2;

    int accessibleRowCount() const override { return count(); }
    kit::PaintedListRow accessibleRow(int index) const override
    {
        kit::PaintedListRow out;
        QListWidgetItem* entry = item(index);
        if (!entry)
            return out;
        out.label = entry->data(kNameRole).toString();
        out.selected = entry->data(kHighlightedRole).toBool();
        out.rect = visualItemRect(entry);
        return out;
    }
    QStringList accessibleRowActions(int index) const override { return rowActions ? rowActions(index) : QStringList(); }
    void performAccessibleRowAction(int index, const QString& name) override
    {
        if (performRowAction)
            performRowAction(index, name);
    }

    // What a row's buttons and click do, offered to assistive technology by name.
    std::function<QStringList(int)> rowActions;
    std::function<void(int, const QString&)> performRowAction;
};

// The switcher: a window of its own over the notes panel's top, a search field over the
// matching notes, or a word on why there are none; F2 renames the highlighted note in its row.
// It is a popup so that it has the keyboard whatever the window manager does, and a press
// anywhere outside it closes it, leaving the keyboard where the press put it.
class NoteSwitcherView final : public QFrame {
public:
    explicit NoteSwitcherView(NotesCoordinator& coordinator, QWidget* parent)
        : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint), m_coordinator(coordinator)
    {
        setObjectName(QStringLiteral("noteSwitcher"));
        setWindowTitle(notesText("Search Notes"));
        setAttribute(Qt::WA_QuitOnClose, false);
        setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* header = new QWidget(this);
        header->setFixedHeight(34);
        auto* headerRow = new QHBoxLayout(header);
        headerRow->setContentsMargins(12, 0, 12, 0);
        headerRow->setSpacing(8);
        headerRow->addWidget(new NoteSwitcherSymbol(QStringLiteral("magnifyingglass"), 16, 14, header));
        m_search = new QLineEdit(header);
        m_search->setObjectName(QStringLiteral("noteSwitcherSearch"));
        m_search->setFrame(false);
        m_search->setPlaceholderText(notesText("Search notes…"));
        m_search->setAccessibleName(notesText("Search Notes"));
        headerRow->addWidget(m_search, 1);
        auto* clear = new NoteSwitcherButton(QStringLiteral("xmark.circle.fill"), QColor(), header);
        clear->setShade(0.4, 0.42);
        clear->setObjectName(QStringLiteral("noteSwitcherClear"));
        clear->setAccessibleName(notesText("Clear Search"));
        clear->setToolTip(notesText("Clear Search"));
        clear->hide();
        m_clear = clear;
        headerRow->addWidget(clear);
        layout->addWidget(header);
        m_list = new NoteSwitcherList(this);
        m_list->setFocusPolicy(Qt::NoFocus);
        m_list->setSelectionMode(QAbstractItemView::NoSelection);
        m_list->setFrameShape(QFrame::NoFrame);
        m_list->setSpacing(0);
        m_list->setContentsMargins(8, 8, 8, 8);
        m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        m_list->viewport()->setAutoFillBackground(false);
        // As high as its rows, however few: a scroll area's own minimum would leave a gap under one row.
        m_list->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
        // The bottom rows fade while more of the list lies below.
        m_fade = new kit::OverflowFadeMask(m_list, 24, false);
        connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { makeShownRows(); });
        // A row's buttons show only under the pointer or the highlight; a screen reader reaches
        // them, and the row's click, as the row's actions. The row being renamed offers only its
        // link, as its click, rename and trash do nothing then.
        m_list->rowActions = [this](int index) {
            QStringList names;
            if (index < 0 || std::size_t(index) >= m_summaries.size())
                return names;
            const NoteSummary& summary = m_summaries[std::size_t(index)];
            const bool editing = m_editing == summary.id;
            if (!editing)
                names << QAccessibleActionInterface::pressAction() << notesText("Rename %1").arg(summary.displayName());
            names << notesText("Copy Deeplink");
            if (!editing)
                names << notesText("Move %1 to Trash").arg(summary.displayName());
            return names;
        };
        m_list->performRowAction = [this](int index, const QString& name) {
            const NoteID id = m_summaries[std::size_t(index)].id;
            const QString display = m_summaries[std::size_t(index)].displayName();
            if (name == QAccessibleActionInterface::pressAction()) {
                m_coordinator.switcherSelection.set(id);
                m_coordinator.openNote(id);
            } else if (name == notesText("Rename %1").arg(display)) {
                m_coordinator.beginRename(id);
            } else if (name == notesText("Copy Deeplink")) {
                m_coordinator.copyLink(id);
            } else if (name == notesText("Move %1 to Trash").arg(display)) {
                m_coordinator.confirmDelete(id);
            }
        };
        layout->addWidget(m_list, 1);
        m_empty = new QWidget(this);
        m_empty->setObjectName(QStringLiteral("noteSwitcherEmpty"));
        m_empty->setFixedHeight(96);
        auto* empty = new QVBoxLayout(m_empty);
        empty->setSpacing(8);
        empty->addStretch(1);
        m_emptySymbol = new NoteSwitcherSymbol(QStringLiteral("text.page"), 16, 16, m_empty);
        empty->addWidget(m_emptySymbol, 0, Qt::AlignHCenter);
        m_emptyText = new QLabel(m_empty);
        m_emptyText->setObjectName(QStringLiteral("noteSwitcherEmptyText"));
        m_emptyText->setAlignment(Qt::AlignCenter);
        applyEmptyShade();
        empty->addWidget(m_emptyText);
        empty->addStretch(1);
        layout->addWidget(m_empty);
        layout->addStretch(0);
        m_search->installEventFilter(this);
        connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) { m_coordinator.setSearchQuery(text); });
        connect(clear, &QAbstractButton::clicked, this, [this] {
            m_search->clear();
            m_coordinator.setSearchQuery(QString());
            m_search->setFocus();
        });
        NotesStore& store = m_coordinator.store();
        m_subscriptions.push_back(store.summaries.observe([this](const auto&) { refresh(); }));
        m_subscriptions.push_back(store.searchResults.observe([this](const auto&) { refresh(); }));
        m_subscriptions.push_back(store.isSearching.observe([this](const auto&) { refresh(); }));
        m_subscriptions.push_back(store.searchQuery.observe([this](const QString& query) {
            if (m_search->text() != query)
                m_search->setText(query);
            m_clear->setVisible(!query.isEmpty());
        }));
        m_subscriptions.push_back(m_coordinator.switcherSelection.observe([this](const auto&) { refresh(); }));
        m_subscriptions.push_back(m_coordinator.switcherRename.observe([this](const auto&) { refresh(); }));
        m_subscriptions.push_back(m_coordinator.switcherFocusRevision.observe([this](const auto&) {
            if (isVisible())
                m_search->setFocus();
        }));
    }

    // The natural height of the list area: the empty state's 96 points, or the rows and their
    // padding.
    std::function<void(int height)> onContentHeight;

    void open()
    {
        m_search->clear();
        m_clear->hide();
        refresh();
        show();
        raise();
        m_search->setFocus();
    }

    void refresh()
    {
        const kit::PaintedListSnapshot told = kit::paintedListSnapshot(m_list);
        fill();
        kit::notifyPaintedListChanged(m_list, told);
    }

    void fill()
    {
        const auto items = m_coordinator.switcherItems();
        const auto rename = m_coordinator.switcherRename.value();
        const std::optional<NoteID> editing = rename ? std::optional<NoteID>(rename->id) : std::nullopt;
        // Rows are built again only when what they show changes, so a draft being typed keeps
        // its field.
        std::vector<std::pair<QString, QString>> shown;
        for (const NoteSummary& summary : items)
            shown.emplace_back(summary.id.rawValue, summary.displayName());
        if (shown != m_shown || editing != m_editing) {
            m_shown = std::move(shown);
            m_editing = editing;
            m_summaries = items;
            m_list->clear();
            // Rows are made only in and near the visible part of the list (a folder of many notes
            // would otherwise make a row of widgets for each at every keystroke); the items keep
            // their place and height meanwhile.
            const int height = rowHeight();
            for (const NoteSummary& summary : items) {
                auto* item = new QListWidgetItem(m_list);
                item->setData(NoteSwitcherList::kNameRole, summary.displayName());
                item->setSizeHint(QSize(0, height));
            }
            // The row being renamed is made at once: its field takes the keyboard.
            for (int i = 0; i < m_list->count(); ++i)
                if (editing == m_summaries[static_cast<std::size_t>(i)].id)
                    makeRow(i);
        }
        const bool searching = m_coordinator.store().isSearching.value();
        m_emptySymbol->setSymbol(searching ? QStringLiteral("clock") : QStringLiteral("text.page"));
        m_emptyText->setText(searching ? notesText("Searching notes…") : notesText("No notes found"));
        m_empty->setVisible(items.empty());
        m_list->setVisible(!items.empty());
        int content = 96;
        if (!items.empty()) {
            content = 16;
            for (int i = 0; i < m_list->count(); ++i)
                content += m_list->item(i)->sizeHint().height();
        }
        if (onContentHeight)
            onContentHeight(content);
        const auto selected = m_coordinator.switcherSelection.value();
        for (int i = 0; i < m_list->count(); ++i) {
            QListWidgetItem* item = m_list->item(i);
            const bool isSelected = selected && m_summaries[static_cast<std::size_t>(i)].id == *selected;
            item->setData(NoteSwitcherList::kHighlightedRole, isSelected);
            if (auto* row = static_cast<NoteSwitcherRow*>(m_list->itemWidget(item)))
                row->setSelected(isSelected);
            if (isSelected)
                m_list->scrollToItem(item, QAbstractItemView::PositionAtCenter);
        }
        makeShownRows();
    }

    // The height of a row that shows a name, measured once from a row of its own.
    int rowHeight()
    {
        if (m_rowHeight <= 0) {
            NoteSwitcherRow probe(m_coordinator, NoteSummary{NoteID{QStringLiteral("probe.md")}, QStringLiteral("probe"), {}, {}}, false,
                                  {}, nullptr);
            m_rowHeight = probe.sizeHint().height();
        }
        return m_rowHeight;
    }

    void makeRow(int index)
    {
        QListWidgetItem* item = m_list->item(index);
        if (!item || m_list->itemWidget(item))
            return;
        const NoteSummary& summary = m_summaries[static_cast<std::size_t>(index)];
        auto* row = new NoteSwitcherRow(m_coordinator, summary, m_editing == summary.id,
                                        [this](QKeyEvent* key) { return handleChord(key); }, m_list);
        row->setSelected(item->data(NoteSwitcherList::kHighlightedRole).toBool());
        m_list->setItemWidget(item, row);
    }

    // Makes the rows in view and a view's height above and below it.
    void makeShownRows()
    {
        if (m_list->count() == 0)
            return;
        const QRect view = m_list->viewport()->rect();
        const QRect near = view.adjusted(0, -view.height(), 0, view.height());
        for (int i = 0; i < m_list->count(); ++i)
            if (m_list->visualItemRect(m_list->item(i)).intersects(near))
                makeRow(i);
    }

    // "No notes found" in the secondary shade of the appearance of the moment.
    void applyEmptyShade()
    {
        QPalette dim = m_emptyText->palette();
        const QColor shade = switcherOverlay(palette(), 0.6, 0.6);
        if (dim.color(QPalette::WindowText) == shade)
            return;
        dim.setColor(QPalette::WindowText, shade);
        m_emptyText->setPalette(dim);
    }

    // The chords of the switcher's window, wherever its keyboard focus is.
    bool handleChord(QKeyEvent* key)
    {
        if (key->isAutoRepeat())
            return false;
        const auto modifiers = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        if (modifiers != Qt::ControlModifier)
            return false;
        switch (key->key()) {
        case Qt::Key_N: m_coordinator.present({NotesPresentation::Create{}}); return true;
        case Qt::Key_W:
        case Qt::Key_P: m_coordinator.closeSwitcher(true); return true;
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            // While a title is typed the key edits it.
            if (!m_coordinator.isSwitcherPresented.value() || m_coordinator.switcherRename.value())
                return false;
            m_coordinator.deleteSelectedNote();
            return true;
        default: return false;
        }
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (handleChord(event))
            return;
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
            return m_coordinator.closeSwitcher(true);
        QFrame::keyPressEvent(event);
    }
    void changeEvent(QEvent* event) override
    {
        QFrame::changeEvent(event);
        if (event->type() == QEvent::PaletteChange && m_emptyText)
            applyEmptyShade();
    }
    // Closed by a press outside it: the keyboard stays where that press put it.
    void closeEvent(QCloseEvent* event) override
    {
        QFrame::closeEvent(event);
        if (m_coordinator.isSwitcherPresented.value())
            m_coordinator.closeSwitcher(false);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QFrame::resizeEvent(event);
        // A taller list shows more rows; they are made once the list has its new height.
        QMetaObject::invokeMethod(this, [this] { makeShownRows(); }, Qt::QueuedConnection);
        QBitmap shape(size());
        shape.fill(Qt::color0);
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::color1);
        painter.drawRoundedRect(QRectF(rect()), 16, 16);
        painter.end();
        setMask(shape);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_search || event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (handleChord(key))
            return true;
        switch (key->key()) {
        case Qt::Key_Down: m_coordinator.moveSwitcherSelection(1); return true;
        case Qt::Key_Up: m_coordinator.moveSwitcherSelection(-1); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: m_coordinator.openSelectedNote(); return true;
        // The keyboard's way to the highlighted row's rename field.
        case Qt::Key_F2:
            if (const auto selected = m_coordinator.switcherSelection.value())
                m_coordinator.beginRename(*selected);
            return true;
        case Qt::Key_Escape: m_coordinator.closeSwitcher(true); return true;
        default: return false;
        }
    }

private:
    NotesCoordinator& m_coordinator;
    QLineEdit* m_search = nullptr;
    QWidget* m_clear = nullptr;
    NoteSwitcherList* m_list = nullptr;
    kit::OverflowFadeMask* m_fade = nullptr;
    QWidget* m_empty = nullptr;
    NoteSwitcherSymbol* m_emptySymbol = nullptr;
    QLabel* m_emptyText = nullptr;
    std::vector<std::pair<QString, QString>> m_shown;
    std::vector<NoteSummary> m_summaries;
    int m_rowHeight = 0;
    std::optional<NoteID> m_editing;
    std::vector<Subscription> m_subscriptions;
};

NotesPanel::NotesPanel(NotesCoordinator& coordinator, Hooks hooks)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_coordinator(coordinator),
      m_store(coordinator.store()), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("notesPanel"));
    setWindowTitle(notesText("Notes"));
    setAttribute(Qt::WA_QuitOnClose, false);
    if (m_hooks.drawsTransparency && m_hooks.drawsTransparency())
        setAttribute(Qt::WA_TranslucentBackground);
    setMinimumSize(kWidth, kMinimumHeight);
    resize(kWidth, kMinimumHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("notesTitle"));
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = m_title->font();
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    const auto titleButton = [this](const char* symbol, const char* name, const char* shortcut) {
        auto* button = new NoteBarButton(QString::fromLatin1(symbol), this);
        button->setAccessibleName(notesText(name));
        button->setToolTip(notesText(name) + QStringLiteral("  ") + QString::fromLatin1(shortcut));
        return button;
    };
    m_fitButton = new NoteBarButton(QStringLiteral("arrow.up.and.down.text.horizontal"), this);
    m_fitButton->setObjectName(QStringLiteral("notesFitButton"));
    m_fitButton->setAccessibleName(notesText("Fit Window to Note"));
    m_fitButton->setToolTip(notesText("Fit Window to Note"));
    m_newButton = titleButton("plus", "Create Note", "Ctrl+N");
    m_searchButton = titleButton("rectangle.stack", "Browse Notes", "Ctrl+P");
    m_folderButton = titleButton("folder", "Open Notes Folder", "Ctrl+O");
    auto* capsule = new NoteActionsCapsule(this);
    for (NoteBarButton* button : {m_fitButton, m_newButton, m_searchButton, m_folderButton})
        capsule->add(button);
    m_titleRow = new NoteTitleRow(m_title, capsule, this);
    connect(static_cast<NoteTitleRow*>(m_titleRow)->closeButton(), &QAbstractButton::clicked, this, [this] { m_coordinator.hide(); });
    layout->addWidget(m_titleRow);
    // The note's text 16 from the card's edges (the document keeps 4 of them itself).
    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 0, 12, 0);
    body->setSpacing(6);
    layout->addLayout(body, 1);
    m_editor = new NoteTextView(this);
    body->addWidget(m_editor, 1);
    // With no note open: what there is to do instead of an editor that takes no typing.
    m_findBar = new NoteFindBar(*m_editor, this);
    m_findBar->hide();
    body->addWidget(m_findBar);
    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("notesEmptyState"));
    auto* empty = new QVBoxLayout(m_empty);
    empty->setSpacing(10);
    empty->addStretch(1);
    auto* symbol = new NoteSwitcherSymbol(QStringLiteral("text.page"), 28, 28, m_empty);
    symbol->setShade(0.4, 0.42);
    empty->addWidget(symbol, 0, Qt::AlignHCenter);
    m_noNotes = new QLabel(notesText("No Notes"), m_empty);
    m_noNotes->setAlignment(Qt::AlignCenter);
    auto* none = m_noNotes;
    auto* create = new QPushButton(notesText("Create Note"), m_empty);
    create->setObjectName(QStringLiteral("notesEmptyCreate"));
    create->setCursor(Qt::PointingHandCursor);
    m_emptyCreate = create;
    connect(create, &QPushButton::clicked, this, [this] { m_coordinator.present({NotesPresentation::Create{}}); });
    empty->addWidget(none);
    empty->addWidget(create, 0, Qt::AlignHCenter);
    empty->addStretch(1);
    body->addWidget(m_empty, 1);
    m_status = new NoteCountsLabel(this);
    m_status->setObjectName(QStringLiteral("noteCounts"));
    QFont callout = m_status->font();
    callout.setPointSizeF(callout.pointSizeF() > 0 ? callout.pointSizeF() * 12.0 / 13.0 : 11);
    m_status->setFont(callout);
    // The counts and the formatting bar: 52 high with the bar, 28 with the counts alone.
    m_bottomBar = new QWidget(this);
    m_bottomBar->setObjectName(QStringLiteral("notesBottomBar"));
    auto* bottom = new QHBoxLayout(m_bottomBar);
    bottom->setSpacing(8);
    bottom->addWidget(m_status, 1);
    m_formattingBar = new NoteFormattingBar(coordinator, m_bottomBar);
    // A capsule as high as its buttons, in the middle of the bar, not stretched into an oval.
    bottom->addWidget(m_formattingBar, 0, Qt::AlignVCenter);
    layout->addWidget(m_bottomBar);
    applyShades();
    m_headingMenu = new NoteHeadingMenu(coordinator, this);
    m_headingMenu->hide();
    qApp->installEventFilter(this);
    m_switcher = new NoteSwitcherView(coordinator, this);
    m_switcher->hide();
    m_switcher->onContentHeight = [this](int content) {
        // The search header over the list, up to 240 points; the top edge stays.
        const int wanted = std::min(content + kSwitcherHeader, kSwitcherMaximumHeight);
        if (wanted == m_switcherHeight)
            return;
        m_switcherHeight = wanted;
        if (m_switcher->isVisible())
            placeSwitcher();
    };
    // The frameless panel's corner to change its size by.
    m_grip = new QSizeGrip(this);
    m_grip->resize(m_grip->sizeHint());
    m_grip->raise();
    // A drag or a slide moves the panel many times; its frame is written once it rests.
    m_frameSave = new QTimer(this);
    m_frameSave->setSingleShot(true);
    m_frameSave->setInterval(400);
    connect(m_frameSave, &QTimer::timeout, this, [this] { saveFrame(); });
    // Showing a window and asking for it to be active is not enough: the window manager may
    // see the request before the window is mapped, or turn it down, and what the user types
    // next would go elsewhere. The panel asks until the display server says it has the keyboard.
    m_keyboardClaim = new QTimer(this);
    m_keyboardClaim->setInterval(50);
    connect(m_keyboardClaim, &QTimer::timeout, this, [this] {
        if (!isVisible() || !m_hooks.hasKeyboard || m_hooks.hasKeyboard(*this) || ++m_keyboardTries > 60) {
            m_keyboardClaim->stop();
            return;
        }
        const bool mapped = m_hooks.activate && m_hooks.activate(*this);
        // Asked twice through the window manager without effect: taken directly.
        if (mapped && m_keyboardTries % 4 == 3 && m_hooks.takeKeyboard)
            m_hooks.takeKeyboard(*this);
    });

    connect(m_fitButton, &QAbstractButton::clicked, this, [this] { m_coordinator.fitWindowToNote(); });
    connect(m_newButton, &QAbstractButton::clicked, this, [this] { m_coordinator.present({NotesPresentation::Create{}}); });
    connect(m_searchButton, &QAbstractButton::clicked, this, [this] { m_coordinator.present({NotesPresentation::Search{}}); });
    connect(m_folderButton, &QAbstractButton::clicked, this, [this] { m_coordinator.showInFileManager(); });
    // An edit closes the heading menu first: what it offers was about the text before.
    m_editor->onSourceChange = [this](const QString& text) {
        m_coordinator.dismissHeadingMenu();
        m_store.updateSource(text);
    };
    m_editor->onCharacterCountChange = [this](int count) { m_coordinator.editorCharacterCountChanged(m_editor->source(), count); };
    m_editor->onFormattingChange = [this](const NoteFormatting& formatting) { m_coordinator.formatting.set(formatting); };
    m_editor->onOpenLink = [this](const QString& address) {
        if (m_hooks.openLink)
            m_hooks.openLink(address);
    };
    // The panel follows the note's height: after edits, and when the text's room changes width.
    connect(m_editor->document(), &QTextDocument::contentsChanged, this, [this] { scheduleFit(); });
    m_editor->viewport()->installEventFilter(this);
    m_subscriptions.push_back(m_coordinator.fitsWindowToNote.observe([this](bool fits) {
        m_fitButton->setVisible(!fits);
        static_cast<NoteTitleRow*>(m_titleRow)->place();
    }));
    m_fitButton->setVisible(!m_coordinator.fitsWindowToNote.value());
    const auto update = [this](const auto&) { refresh(); };
    m_subscriptions.push_back(m_store.activeID.observe(update));
    m_subscriptions.push_back(m_store.editorEpoch.observe(update));
    m_subscriptions.push_back(m_store.summaries.observe(update));
    m_subscriptions.push_back(m_store.saveFailed.observe(update));
    m_subscriptions.push_back(m_coordinator.characterCount.observe(update));
    m_subscriptions.push_back(m_coordinator.wordCount.observe(update));
    applyMarkdownSetting();
    refresh();
}

NotesPanel::~NotesPanel() = default;

QWidget& NotesPanel::switcher()
{
    return *m_switcher;
}

void NotesPanel::applyMarkdownSetting()
{
    m_editor->setRendersMarkdown(!m_hooks.rendersMarkdown || m_hooks.rendersMarkdown());
    refresh();
}

void NotesPanel::refresh()
{
    static_cast<NoteTitleRow*>(m_titleRow)->setTitle(m_store.displayTitle());
    setWindowTitle(m_store.displayTitle());
    m_editor->setInput(NoteEditorInput{m_store.activeID.value(), m_store.source.value(), m_store.editorEpoch.value()});
    m_editor->setReadOnly(!m_store.activeID.value());
    m_editor->setVisible(m_store.activeID.value().has_value());
    m_empty->setVisible(!m_store.activeID.value().has_value());
    const int count = m_coordinator.characterCount.value();
    const int words = m_coordinator.wordCount.value();
    QString status = (words == 1 ? notesText("1 word") : notesText("%1 words").arg(words)) + QStringLiteral(" · ")
                     + (count == 1 ? notesText("1 character") : notesText("%1 characters").arg(count));
    if (m_store.saveFailed.value())
        status += QStringLiteral(" · ") + notesText("Not saved");
    m_status->setText(status);
    // Read out as numbers with what they count; the dot between them is not read.
    m_status->setAccessibleName(notesText("%1 words in this note").arg(words) + QStringLiteral(", ")
                                + notesText("%1 characters in this note").arg(count));
    const bool barShown = m_coordinator.formattingBarEnabled() && m_store.activeID.value().has_value();
    if (!barShown)
        m_coordinator.dismissHeadingMenu();
    m_formattingBar->setVisible(barShown);
    m_status->setAlignment(barShown ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    m_bottomBar->layout()->setContentsMargins(barShown ? 16 : 0, 0, barShown ? 8 : 0, 0);
    m_bottomBar->setFixedHeight(barShown ? 52 : 28);
}

// The counts and symbols in the tertiary shade, "No Notes" in the secondary one and the empty
// state's button as a capsule, all following light and dark.
void NotesPanel::applyShades()
{
    const QPalette& colours = palette();
    QPalette counts = m_status->palette();
    counts.setColor(QPalette::WindowText, switcherOverlay(colours, 0.4, 0.42));
    m_status->setPalette(counts);
    QPalette secondary = m_noNotes->palette();
    secondary.setColor(QPalette::WindowText, switcherOverlay(colours, 0.6, 0.6));
    m_noNotes->setPalette(secondary);
    QFont medium = m_emptyCreate->font();
    medium.setWeight(QFont::Medium);
    medium.setPointSizeF(font().pointSizeF() > 0 ? font().pointSizeF() * 12.0 / 13.0 : 11);
    m_emptyCreate->setFont(medium);
    m_emptyCreate->setStyleSheet(QStringLiteral("QPushButton { min-height: 28px; max-height: 28px; padding: 0 12px; border-radius: 14px;"
                                                " border: 1px solid %1; background: %2; color: %3; }"
                                                " QPushButton:hover { background: %4; }")
                                     .arg(rgba(switcherOverlay(colours, 0.12, 0.08)), rgba(switcherOverlay(colours, 0.08, 0.05)),
                                          rgba(colours.color(QPalette::Text)), rgba(switcherOverlay(colours, 0.14, 0.09))));
}

void NotesPanel::showPanel(bool focusEditor)
{
    if (!isVisible()) {
        if (m_hooks.rememberFocus)
            m_hooks.rememberFocus();
        // The first showing goes where the user left the panel last time, else the centre.
        bool restored = false;
        if (!std::exchange(m_frameRestored, true) && m_hooks.savedFrame)
            if (const auto frame = m_hooks.savedFrame())
                restored = restoreGeometry(*frame);
        if (!restored && pos().isNull()) {
            std::optional<QRect> room = m_hooks.workingScreen ? m_hooks.workingScreen() : std::nullopt;
            if (const QScreen* screen = QApplication::primaryScreen(); !room && screen)
                room = screen->availableGeometry();
            if (room)
                move(room->center() - rect().center());
        }
        if (m_hooks.aboutToMap)
            m_hooks.aboutToMap(*this);
    }
    show();
    raise();
    activateWindow();
    if (m_hooks.keepAbove)
        m_hooks.keepAbove(*this);
    if (focusEditor)
        m_editor->setFocus();
    if (m_hooks.hasKeyboard) {
        m_keyboardTries = 0;
        if (m_hooks.activate)
            m_hooks.activate(*this);
        m_keyboardClaim->start();
    }
    scheduleFit();
}

void NotesPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_emptyCreate)
        applyShades();
    if (event->type() != QEvent::ActivationChange || !isActiveWindow() || !m_hooks.takeTypedAhead)
        return;
    const QString typed = m_hooks.takeTypedAhead();
    if (typed.isEmpty() || !m_editor->isVisible() || m_editor->isReadOnly())
        return;
    // The panel has just become active, so nothing has been typed into it yet: what was typed
    // before goes where the caret is, as if typed into the panel.
    m_editor->insertPlainText(typed);
}

QAbstractButton& NotesPanel::fitButton()
{
    return *m_fitButton;
}

// Bursts of edits and layout changes make one fit.
void NotesPanel::scheduleFit()
{
    if (m_fitScheduled)
        return;
    m_fitScheduled = true;
    QMetaObject::invokeMethod(this, [this] {
        m_fitScheduled = false;
        fitToNote();
    }, Qt::QueuedConnection);
}

void NotesPanel::fitToNote()
{
    if (!m_coordinator.fitsWindowToNote.value() || !isVisible() || !m_editor->isVisible())
        return;
    const QScreen* screen = this->screen() ? this->screen() : QApplication::primaryScreen();
    if (!screen)
        return;
    // The text's height, counted no further than the tallest the panel can be.
    QAbstractTextDocumentLayout* layout = m_editor->document()->documentLayout();
    // Lines stand apart by their paragraphs' spacing, which the lines' own heights leave out.
    const QTextBlock firstBlock = m_editor->document()->begin();
    const qreal top = layout->blockBoundingRect(firstBlock).top();
    qreal text = 0;
    for (QTextBlock block = firstBlock; block.isValid() && text < notes_window::kMaximumFittedHeight; block = block.next())
        text = layout->blockBoundingRect(block).bottom() + block.blockFormat().bottomMargin() - top;
    const QTextFrameFormat frame = m_editor->document()->rootFrame()->frameFormat();
    text += frame.topMargin() + frame.bottomMargin();
    const QRectF current = geometry();
    const QRect fitted = notes_window::fittedFrame(current, screen->availableGeometry(), height() - m_editor->viewport()->height(), text).toRect();
    if (fitted == geometry())
        return;
    m_requestedHeights.push_back(fitted.height());
    if (m_requestedHeights.size() > 8)
        m_requestedHeights.erase(m_requestedHeights.begin());
    setGeometry(fitted);
}

void NotesPanel::snapToCorner()
{
    const QScreen* screen = this->screen() ? this->screen() : QApplication::primaryScreen();
    if (!screen)
        return;
    const QPoint target = notes_window::cornerFrame(frameGeometry(), screen->availableGeometry(), notes_window::kCornerInset).topLeft().toPoint();
    if (m_snap)
        m_snap->stop();
    if (m_hooks.animationsEnabled && !m_hooks.animationsEnabled()) {
        move(target);
        return;
    }
    if (!m_snap) {
        m_snap = new QVariantAnimation(this);
        m_snap->setDuration(180);
        // The platform's ease-out, (0, 0) (0.58, 1).
        QEasingCurve easeOut(QEasingCurve::BezierSpline);
        easeOut.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
        m_snap->setEasingCurve(easeOut);
        connect(m_snap, &QVariantAnimation::valueChanged, this, [this](const QVariant& at) { move(at.toPoint()); });
    }
    m_snap->setStartValue(pos());
    m_snap->setEndValue(target);
    m_snap->start();
}

void NotesPanel::hidePanel(bool handsFocusBack)
{
    if (!isVisible())
        return;
    // Asked before the panel goes: once it has, the keyboard is wherever the desktop put it.
    const bool movedOn = !handsFocusBack || (m_hooks.focusMovedElsewhere && m_hooks.focusMovedElsewhere());
    saveFrame();
    m_keyboardClaim->stop();
    hide();
    if (!movedOn && m_hooks.restoreFocus)
        m_hooks.restoreFocus();
}

QRect NotesPanel::switcherFrame() const
{
    // 300 wide, centred on the panel, its top 108 below the panel's (under the title row and
    // the first lines of the note); it grows downwards with its list.
    const QRect panel = frameGeometry();
    return {panel.x() + panel.width() / 2 - kSwitcherWidth / 2, panel.y() + kSwitcherTopOffset, kSwitcherWidth, m_switcherHeight};
}

void NotesPanel::placeSwitcher()
{
    m_switcher->setGeometry(switcherFrame());
}

void NotesPanel::showSwitcher()
{
    placeSwitcher();
    m_switcher->open();
    // The list's height is known once it is filled.
    placeSwitcher();
}

void NotesPanel::closeSwitcher(bool restoresFocus)
{
    m_switcher->hide();
    if (restoresFocus && isVisible()) {
        activateWindow();
        m_editor->setFocus();
    }
}

void NotesPanel::revealInFileManager(const QString& path, bool isFolder)
{
    if (m_hooks.reveal)
        m_hooks.reveal(path, isFolder);
}

void NotesPanel::showHeadingMenu()
{
    m_headingMenu->showAbove(m_formattingBar->headingButton());
}

void NotesPanel::hideHeadingMenu()
{
    m_headingMenu->hide();
}

void NotesPanel::performEditorAction(const NoteEditAction& action)
{
    if (!isVisible())
        return;
    if (!m_editor->hasFocus())
        m_editor->setFocus();
    m_editor->perform(action);
}

// Every press in the panel closes the heading menu first, remembering that it was open so
// the heading button's own press only closes it.
bool NotesPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_editor->viewport() && event->type() == QEvent::Resize)
        scheduleFit();
    if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != this)
        return false;
    // A press a child ignores goes on to its parents: it counts once.
    const auto* press = static_cast<QMouseEvent*>(event);
    const std::pair<quint64, QPointF> current{press->timestamp(), press->globalPosition()};
    if (current != m_lastPress) {
        m_lastPress = current;
        m_coordinator.panelPressed();
    }
    return false;
}

void NotesPanel::handleEscape()
{
    if (m_findBar->isVisible()) {
        m_findBar->hide();
        m_editor->setFocus();
    } else if (m_coordinator.isHeadingMenuPresented.value())
        m_coordinator.dismissHeadingMenu();
    else if (m_coordinator.switcherRename.value())
        m_coordinator.cancelRename();
    else if (m_coordinator.isSwitcherPresented.value())
        m_coordinator.closeSwitcher(true);
    else
        m_coordinator.hide();
}

bool NotesPanel::handleChord(QKeyEvent* event)
{
    // A held chord or Escape acts once.
    if (event->isAutoRepeat())
        return false;
    const auto modifiers = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (modifiers == Qt::ControlModifier) {
        switch (event->key()) {
        case Qt::Key_N: m_coordinator.present({NotesPresentation::Create{}}); return true;
        case Qt::Key_P:
            if (m_coordinator.isSwitcherPresented.value())
                m_coordinator.closeSwitcher(true);
            else
                m_coordinator.present({NotesPresentation::Search{}});
            return true;
        case Qt::Key_O: m_coordinator.showInFileManager(); return true;
        case Qt::Key_F:
            if (m_store.activeID.value())
                static_cast<NoteFindBar*>(m_findBar)->open();
            return true;
        case Qt::Key_W:
            // Over the switcher it closes only the switcher.
            if (m_coordinator.isSwitcherPresented.value())
                m_coordinator.closeSwitcher(true);
            else
                m_coordinator.hide();
            return true;
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            if (m_coordinator.isSwitcherPresented.value() && !m_coordinator.switcherRename.value()) {
                m_coordinator.deleteSelectedNote();
                return true;
            }
            return false;
        default: return false;
        }
    }
    if (modifiers == (Qt::ControlModifier | Qt::AltModifier) && event->key() == Qt::Key_T) {
        m_coordinator.toggleFormattingBar();
        return true;
    }
    if (modifiers == Qt::NoModifier && event->key() == Qt::Key_Escape) {
        handleEscape();
        return true;
    }
    return false;
}

void NotesPanel::keyPressEvent(QKeyEvent* event)
{
    if (!handleChord(event))
        QWidget::keyPressEvent(event);
}

void NotesPanel::closeEvent(QCloseEvent* event)
{
    event->ignore();
    m_coordinator.hide();
}

void NotesPanel::paintEvent(QPaintEvent*)
{
    // A card with rounded corners, over clear pixels where a compositor draws them; elsewhere
    // the mask cuts the shape, or where it cannot the corners stay filled.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (testAttribute(Qt::WA_TranslucentBackground)) {
        QPainterPath card;
        card.addRoundedRect(QRectF(rect()), kCardRadius, kCardRadius);
        painter.fillPath(card, palette().color(QPalette::Base));
    } else {
        painter.fillRect(rect(), palette().color(QPalette::Base));
    }
    QColor border = palette().color(QPalette::Text);
    border.setAlphaF(0.15);
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
}

void NotesPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), kCardRadius, kCardRadius);
    const QRegion shape(card.toFillPolygon().toPolygon());
    setMask(shape);
    m_grip->move(width() - m_grip->width(), height() - m_grip->height());
    // The window's mask clips nothing on Wayland: the grip keeps its dots to the card itself.
    if (testAttribute(Qt::WA_TranslucentBackground))
        m_grip->setMask(shape.translated(-m_grip->pos()) & QRegion(m_grip->rect()));
    // A height the panel did not ask for is the user's: the panel keeps it from now on.
    const int newHeight = event->size().height();
    if (isVisible() && event->oldSize().isValid() && event->oldSize().height() != newHeight
        && std::find(m_requestedHeights.begin(), m_requestedHeights.end(), newHeight) == m_requestedHeights.end())
        m_coordinator.stopFittingWindow();
    if (m_switcher->isVisible())
        placeSwitcher();
    scheduleFrameSave();
}

void NotesPanel::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (m_switcher->isVisible())
        placeSwitcher();
    scheduleFrameSave();
}

void NotesPanel::scheduleFrameSave()
{
    if (isVisible() && m_hooks.saveFrame)
        m_frameSave->start();
}

void NotesPanel::saveFrame()
{
    m_frameSave->stop();
    if (isVisible() && m_hooks.saveFrame)
        m_hooks.saveFrame(saveGeometry());
}

// The frameless panel moves by its header.
void NotesPanel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    QWidget::mousePressEvent(event);
}

// A double click on the free part of the title row; the buttons take their own.
void NotesPanel::mouseDoubleClickEvent(QMouseEvent* event)
{
    const int rowBottom = m_titleRow->geometry().bottom();
    if (event->button() == Qt::LeftButton && event->position().y() <= rowBottom) {
        snapToCorner();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void NotesPanel::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        move(event->globalPosition().toPoint() - m_dragOffset);
    QWidget::mouseMoveEvent(event);
}

} // namespace kv
