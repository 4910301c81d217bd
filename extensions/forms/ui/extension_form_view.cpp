/*
 * Shows a command's form as a scrolling column of rows and keeps keyboard focus, palette selection
 * and host in step. show() takes renders and selection changes: it matches nodes to kept entries
 * by id and type, builds or re-renders the rows, then lets m_focus decide the focused index.
 * Fields answer through the host methods, where focusField() may ask for a new selection and
 * change() and submit() call the request's callbacks. The palette's dismiss token closes open
 * lists. Both directions share m_request, m_entries and m_selection, so the entries must be up to
 * date before focus is touched.
 */
#include "extensions/forms/ui/extension_form_view.h"

#include "palette/core/palette_state.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/scroll_masks.h"
#include "palette/kit/ui/thin_scrollbar.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace kv::extensions {

namespace {

QString formViewText(const char* english)
{
    return QCoreApplication::translate("ExtensionForm", english);
}

// The two numbers are overlay strengths for the dark and the light appearance; the environment
// picks the colour, so callers ask again on each paint or render instead of storing it.
QColor formOverlay(kit::KitEnvironment& environment, double dark, double light)
{
    return environment.color(kit::dynamicOverlayColor(dark, light));
}

QFont formFont(kit::KitEnvironment& environment, kit::TextStyle style)
{
    return kit::InterfaceMetrics::scaledFont(style, environment.metrics().scale);
}

} // namespace

// One entry of the form: a field row (title column, control, error line), a description, a
// separator or the sentence for a node type it cannot show.
class ExtensionFormRow final : public QWidget {
public:
    // The control arrives without a parent and is adopted here, so deleting the row deletes its
    // control too. follow() also counts on this: it takes a field's parentWidget() to be its row.
    ExtensionFormRow(kit::KitEnvironment& environment, QWidget* control, QWidget* parent)
        : QWidget(parent)
        , m_environment(environment)
        , m_control(control)
    {
        m_title = new QLabel(this);
        m_title->setWordWrap(true);
        m_title->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_error = new QLabel(this);
        m_error->setWordWrap(true);
        if (m_control)
            m_control->setParent(this);
    }
    // Called on each render, after the control has its new content, because the relayout() at the
    // end reads the control's size hint.
    void set(const QString& title, const std::optional<QString>& info, const std::optional<QString>& error)
    {
        m_title->setText(title);
        m_title->setFont(formFont(m_environment, kit::TextStyle::callout));
        QPalette colours = m_title->palette();
        colours.setColor(QPalette::WindowText, formOverlay(m_environment, 0.6, 0.6));
        m_title->setPalette(colours);
        // An empty info text counts as none, so the tooltip, the painted symbol and the space kept
        // for it in relayout() agree.
        m_info = info && !info->isEmpty() ? info : std::nullopt;
        setToolTip(m_info.value_or(QString()));
        // The hidden flag has to be set before relayout(), which adds the error line to the row's
        // height only when the label is not hidden.
        m_error->setVisible(error && !error->isEmpty());
        m_error->setText(error.value_or(QString()));
        m_error->setFont(formFont(m_environment, kit::TextStyle::callout));
        QPalette red = m_error->palette();
        red.setColor(QPalette::WindowText, QColor(0xFF, 0x45, 0x3A));
        m_error->setPalette(red);
        relayout();
    }
    QLabel* errorLabel() const { return m_error; }
    // The height is the one relayout() last worked out, rounded up so that a fractional height
    // does not cut off the last pixel line.
    QSize sizeHint() const override { return QSize(width(), int(std::ceil(m_height))); }
    QSize minimumSizeHint() const override { return sizeHint(); }
    double titleRight() const { return m_titleRight; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        relayout();
    }
    void paintEvent(QPaintEvent*) override
    {
        if (!m_info)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double side = m_environment.scaled(12);
        // The symbol sits at the right end of the title column, in the strip relayout() takes off
        // the label's width. Without that strip the label, a child painted on top of the row,
        // could lay its text over the symbol.
        kit::drawSymbol(painter, QStringLiteral("info.circle"), QRectF(m_titleRight - side, m_titleCentre - side / 2, side, side),
                        formOverlay(m_environment, 0.4, 0.42), 600);
    }

private:
    // Places title, control and error by hand and derives the row's height from them. It runs on
    // each resize and each set(), since wrapped text changes height with width as well as with
    // content.
    void relayout()
    {
        const double scale = m_environment.metrics().scale;
        const double field = ExtensionFormMetrics::fieldWidth(scale);
        const double titleWidth = ExtensionFormMetrics::titleWidth(scale);
        const double gap = m_environment.scaled(8);
        // The row is centred, then moved left so that the control column sits on the centre line.
        const double rowWidth = field + gap + titleWidth;
        // The title's width cancels out, so the control is centred whatever the title column
        // measures. With a width of 750, a field of 358 and a gap of 8, a title column T gives
        // left = 188 - T, and the control starts at 188 - T + T + 8 = 196, which is (750 - 358) /
        // 2.
        const double left = (width() - rowWidth) / 2 - (gap + titleWidth) / 2;
        const double controlLeft = left + titleWidth + gap;
        const double controlHeight = m_control ? m_control->sizeHint().height() : 0;
        const double minimumTitle = m_environment.scaled(28) + m_environment.scaled(6);
        const double infoSide = m_info ? m_environment.scaled(12) + m_environment.scaled(2) : 0;
        const double titleText = std::max(0.0, titleWidth - infoSide);
        const int titleHeight = m_title->text().isEmpty() ? 0 : m_title->heightForWidth(int(titleText));
        // The title is centred vertically in a box at least 34 high at scale 1 (28 + 6), which
        // puts a one-line title on the middle of a control of that height. A title that wraps to
        // more than this makes the box, and perhaps the row, taller.
        const double titleBox = std::max(minimumTitle, double(titleHeight));
        m_title->setGeometry(QRect(int(left), 0, int(titleText), int(titleBox)));
        m_titleRight = left + titleWidth;
        m_titleCentre = titleBox / 2;
        double bottom = controlHeight;
        if (m_control)
            m_control->setGeometry(QRect(int(controlLeft), 0, int(field), int(controlHeight)));
        // isVisible() is false for as long as the row itself has not been shown, so a label with
        // text is placed as well. The height below asks isHidden() instead, which reflects only
        // the label's own flag; a first layout before showing therefore already counts the error
        // line.
        if (m_error->isVisible() || !m_error->text().isEmpty()) {
            const int h = m_error->heightForWidth(int(field));
            m_error->setGeometry(QRect(int(controlLeft), int(controlHeight + m_environment.scaled(4)), int(field), h));
            if (!m_error->isHidden())
                bottom = controlHeight + m_environment.scaled(4) + h;
        }
        const double height = std::max(bottom, titleBox);
        // setFixedHeight() can resize the row and so lead back here through resizeEvent().
        // m_height is stored first and differences up to half a pixel are ignored, which ends that
        // round after one step.
        if (std::abs(height - m_height) > 0.5) {
            m_height = height;
            setFixedHeight(int(std::ceil(height)));
            updateGeometry();
        }
    }

    kit::KitEnvironment& m_environment;
    QWidget* m_control = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_error = nullptr;
    std::optional<QString> m_info;
    double m_height = 0;
    double m_titleRight = 0;
    double m_titleCentre = 0;
};

// A control of plain text: a description, or the sentence for an unsupported node.
class ExtensionFormText final : public QLabel {
public:
    ExtensionFormText(kit::KitEnvironment& environment, bool description, QWidget* parent)
        : QLabel(parent)
        , m_environment(environment)
    {
        setWordWrap(true);
        if (description)
            setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    // The height for the field's width holds a description's inset already (its contents
    // margins); counted again it made the row taller and set the text below its title's line.
    QSize sizeHint() const override
    {
        const double field = ExtensionFormMetrics::fieldWidth(m_environment.metrics().scale);
        const double minimum = m_environment.scaled(28) + m_environment.scaled(6);
        return QSize(int(field), int(std::max(minimum, double(heightForWidth(int(field))))));
    }

private:
    kit::KitEnvironment& m_environment;
};

class ExtensionFormSeparator final : public QWidget {
public:
    ExtensionFormSeparator(kit::KitEnvironment& environment, QWidget* parent)
        : QWidget(parent)
        , m_environment(environment)
    {
        // One pixel of line with equal space above and below: 4 + 1 + 4 = 9 at scale 1, with the
        // line painted at y = 4.
        setFixedHeight(int(2 * environment.scaled(4) + 1));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRectF(0, m_environment.scaled(4), width(), 1), formOverlay(m_environment, 0.1, 0.12));
    }

private:
    kit::KitEnvironment& m_environment;
};

// The palette and the image store may both be null, and the code below skips their connections
// then. A palette that is given must outlive the view, because the destructor still writes to it.
ExtensionFormView::ExtensionFormView(kit::KitEnvironment& environment, PaletteState* palette, ExtensionImageStore* images,
                                     QWidget* parent)
    : QScrollArea(parent)
    , m_environment(environment)
    , m_palette(palette)
    , m_images(images)
{
    setObjectName(QStringLiteral("ExtensionFormView"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    m_content = new QWidget;
    m_content->setAutoFillBackground(false);
    // Presses on m_content reach eventFilter() this way, where they close an open list.
    m_content->installEventFilter(this);
    auto* layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(0, int(environment.scaled(16)), 0, int(environment.scaled(16)));
    layout->setSpacing(int(environment.scaled(18)));
    setWidget(m_content);
    // A long form fades into its top and bottom edges while it can scroll, with no native bar.
    kit::hideNativeScrollers(this);
    new kit::EdgeDissolveMask(this, environment);
    // The palette's own background shows through (the scroll area would fill the form).
    m_content->setAutoFillBackground(false);
    setAutoFillBackground(false);
    if (m_palette) {
        // The current token is the starting point, so only a later bump closes lists and not one
        // made before this view existed.
        m_dismissToken = m_palette->controlListDismissToken();
        m_paletteWatch = m_palette->observeChanges([this](const PaletteState::Changes& changes) {
            if (changes.contains(PaletteState::Property::controlListDismissToken)
                && m_palette->controlListDismissToken() != m_dismissToken) {
                m_dismissToken = m_palette->controlListDismissToken();
                dismissLists();
            }
        });
    }
    // Pictures of choices arrive after the first paint.
    if (m_images)
        connect(m_images, &ExtensionImageStore::changed, this, [this] {
            // A repaint is enough here: the choices themselves have not changed, only the pictures
            // drawn for them.
            for (auto& [id, entry] : m_entries)
                if (entry.field)
                    entry.field->update();
        });
    // A field scrolled more than half out of view closes its list.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        for (auto& [id, entry] : m_entries) {
            auto* field = qobject_cast<ExtensionListField*>(entry.field);
            if (!field || !field->isOpen())
                continue;
            // The visible part is compared with the field's full height. A field 34 high keeps its
            // list with 17 pixels showing (17 * 2 = 34 is not less than 34) and loses it with 16.
            const QRect shown = QRect(field->mapTo(viewport(), QPoint(0, 0)), field->size()).intersected(viewport()->rect());
            if (shown.height() * 2 < field->height())
                field->dismissList();
            else
                field->syncList();
        }
    });
}

void ExtensionFormView::installScrollbar(Scheduler& scheduler)
{
    // The bar is a direct child of the view, so looking for one among the direct children makes a
    // second call do nothing.
    if (!findChild<kit::ThinScrollbar*>(QString(), Qt::FindDirectChildrenOnly))
        new kit::ThinScrollbar(this, m_environment, scheduler);
}

ExtensionFormView::~ExtensionFormView()
{
    // The observer captures this, so it is released before the palette is changed below; a
    // notification from that change cannot call into a view that is being destroyed.
    m_paletteWatch.reset();
    if (m_palette && m_palette->isEditingField())
        m_palette->setIsEditingField(false);
}

// Goes from item index to node id to entry. Indices count only the screen's items, so separators
// and descriptions take none, and -1 or an index past the end gives null.
ExtensionFormFieldWidget* ExtensionFormView::field(int index) const
{
    if (!m_request.screen || index < 0 || index >= int(m_request.screen->items.size()))
        return nullptr;
    return fieldOfNode(m_request.screen->items[size_t(index)].node().id);
}

ExtensionFormFieldWidget* ExtensionFormView::fieldOfNode(std::int64_t id) const
{
    const auto it = m_entries.find(id);
    return it == m_entries.end() ? nullptr : it->second.field;
}

QWidget* ExtensionFormView::rowOfNode(std::int64_t id) const
{
    const auto it = m_entries.find(id);
    return it == m_entries.end() ? nullptr : it->second.row;
}

QWidget* ExtensionFormView::makeRow(const RenderNode& node, Entry& entry)
{
    const QString& type = node.type;
    if (type == QLatin1String("Form.Separator"))
        return new ExtensionFormSeparator(m_environment, m_content);
    if (type == QLatin1String("Form.LinkAccessory"))
        return nullptr;
    QWidget* control = nullptr;
    // The fields get this view as their host and no parent; ExtensionFormRow adopts them. Types
    // that map to inert get a text control, either a description's words or the sentence naming
    // the unsupported type.
    switch (formFieldFromType(type)) {
    case ExtensionFormField::text: entry.field = new ExtensionTextField(*this, type == QLatin1String("Form.PasswordField"), nullptr); break;
    case ExtensionFormField::textArea: entry.field = new ExtensionTextArea(*this, nullptr); break;
    case ExtensionFormField::checkbox: entry.field = new ExtensionCheckbox(*this, nullptr); break;
    case ExtensionFormField::filePicker: entry.field = new ExtensionFilePicker(*this, nullptr); break;
    case ExtensionFormField::datePicker: entry.field = new ExtensionDateField(*this, nullptr); break;
    case ExtensionFormField::dropdown: entry.field = new ExtensionPickerField(*this, false, nullptr); break;
    case ExtensionFormField::tagPicker: entry.field = new ExtensionPickerField(*this, true, nullptr); break;
    case ExtensionFormField::inert:
        entry.text = new ExtensionFormText(m_environment, type == QLatin1String("Form.Description"), nullptr);
        control = entry.text;
        break;
    }
    if (entry.field)
        control = entry.field;
    return new ExtensionFormRow(m_environment, control, m_content);
}

void ExtensionFormView::renderRow(const RenderNode& node, Entry& entry, std::optional<int> index)
{
    // Separators are plain widgets and not ExtensionFormRow, and some entries have no row at all.
    // Both end here, as they have nothing to render.
    auto* row = dynamic_cast<ExtensionFormRow*>(entry.row);
    if (!row)
        return;
    if (entry.field) {
        entry.field->render(node, index);
    } else if (entry.text) {
        const bool description = node.type == QLatin1String("Form.Description");
        entry.text->setText(description ? node.string(QStringLiteral("text")).value_or(QString())
                                        : node.type + formViewText(" isn't supported yet"));
        entry.text->setFont(formFont(m_environment, kit::TextStyle::callout));
        QPalette colours = entry.text->palette();
        colours.setColor(QPalette::WindowText, m_environment.color(kit::DesignTokens::textSecondary()));
        entry.text->setPalette(colours);
        // The inset moves a description's first line down to the middle of its title's box. The
        // margins are set before row->set(), because the text's size hint includes them.
        const int inset = description ? int(m_environment.scaled(8)) : 0;
        entry.text->setContentsMargins(0, inset, 0, inset);
    }
    row->set(node.string(QStringLiteral("title")).value_or(QString()), node.string(QStringLiteral("info")),
             node.string(QStringLiteral("error")));
}

// Brings the widgets in line with the request. The order matters: entries are rebuilt first, then
// selection and focus are settled against the new items, and the widgets hear about focus last.
void ExtensionFormView::show(const ExtensionFormRequest& request)
{
    m_request = request;
    const ExtensionScreen& screen = request.screen ? *request.screen : ExtensionScreen::empty();
    const std::optional<std::int64_t> root = screen.root ? std::optional(screen.root->id) : std::nullopt;
    // The root node's id decides whether this is the same form. A fresh view given a screen
    // without a root compares none with none and so does not count as appearing.
    const bool appearing = root != m_root;
    if (appearing) {
        // Another form (a pushed screen, another command): nothing of the last one stays.
        for (auto& [id, entry] : m_entries)
            delete entry.row;
        m_entries.clear();
        m_focus = {};
        m_root = root;
        m_selection = -1;
    }
    auto* layout = static_cast<QVBoxLayout*>(m_content->layout());
    // takeAt() hands over the layout item only. The row widgets remain children of m_content and
    // are added again below in the new order of nodes.
    while (layout->count() > 0)
        delete layout->takeAt(0);
    std::map<std::int64_t, Entry> kept;
    for (const RenderNode& node : screen.fields) {
        Entry entry;
        // The type has to match as well as the id. A node that kept its id but turned from a text
        // field into a checkbox gets a new row, and its old entry stays in m_entries to be deleted
        // with the leftovers.
        if (auto it = m_entries.find(node.id); it != m_entries.end() && it->second.type == node.type) {
            entry = it->second;
            m_entries.erase(it);
        } else {
            entry.type = node.type;
            entry.row = makeRow(node, entry);
        }
        const auto item = screen.item(node);
        renderRow(node, entry, item ? std::optional(item->index) : std::nullopt);
        if (entry.row) {
            layout->addWidget(entry.row);
            entry.row->show();
        }
        kept.emplace(node.id, entry);
    }
    layout->addStretch(1);
    // What is still in m_entries has no counterpart in this render. Deleting the row takes its
    // field or text along, as they are its children.
    for (auto& [id, entry] : m_entries)
        delete entry.row;
    m_entries = std::move(kept);

    const int count = int(screen.items.size());
    if (appearing) {
        m_selection = request.selection;
        // A form with an auto-focused field can ask for another selection than the one it was
        // given: with selection 0 and auto focus on item 1 it selects 1. m_selection is set before
        // the callback, so a render that answers with the same selection is not taken for a move.
        if (const auto select = m_focus.appear(screen.autoFocusIndex(), count, request.selection); select && m_request.select) {
            m_selection = *select;
            m_request.select(*select);
        }
    } else if (request.selection != m_selection) {
        m_selection = request.selection;
        m_focus.selectionChanged(request.selection, count);
    }
    // The nonce tells a new scroll request from a repeated one, so an ordinary render does not
    // pull the form back after the user scrolled. follow() is queued because the rows added above
    // get their final positions only when the layout has run.
    if (request.scroll.nonce != m_scrollNonce) {
        m_scrollNonce = request.scroll.nonce;
        QMetaObject::invokeMethod(this, [this] { follow(); }, Qt::QueuedConnection);
    }
    focusChanged();
}

void ExtensionFormView::follow()
{
    if (!m_request.screen)
        return;
    // A request for the top with the first item selected goes to 0 and not merely to the first
    // row, so that the margin and any description above that row show too.
    if (m_request.scroll.kind == ScrollIntent::Kind::top && m_selection == 0) {
        verticalScrollBar()->setValue(0);
        return;
    }
    // The whole row is brought into view, with its title and error line, and 16 points of room at
    // scale 1 above or below it.
    if (QWidget* selected = field(int(m_selection)))
        if (QWidget* row = selected->parentWidget())
            ensureWidgetVisible(row, 0, int(m_environment.scaled(16)));
}

void ExtensionFormView::focusChanged()
{
    // The flag is written only when it differs, which spares the palette's observers a change on
    // each render.
    if (m_palette && m_palette->isEditingField() != m_focus.isEditing())
        m_palette->setIsEditingField(m_focus.isEditing());
    for (auto& [id, entry] : m_entries)
        if (entry.field)
            entry.field->focusMoved();
    applyFocus();
}

// Gives the keyboard to the focused item's control. A hidden view does nothing here; showEvent()
// calls this again once it can take focus.
void ExtensionFormView::applyFocus()
{
    if (!isVisible())
        return;
    ExtensionFormFieldWidget* target = m_focus.focused() ? field(*m_focus.focused()) : nullptr;
    if (!target)
        return;
    QWidget* control = target->focusTarget();
    if (control && !control->hasFocus())
        control->setFocus(Qt::OtherFocusReason);
}

// The way back from a field to the palette: m_focus takes the index and says whether the selection
// has to follow.
void ExtensionFormView::focusField(std::optional<int> index)
{
    const auto before = m_focus.focused();
    const auto select = m_focus.focus(index, m_selection);
    if (select) {
        m_selection = *select;
        if (m_request.select)
            m_request.select(*select);
    }
    // A field reporting the focus it already has stops here. Otherwise setFocus() in applyFocus()
    // and the fields' reports could keep calling each other.
    if (before != m_focus.focused() || select)
        focusChanged();
}

void ExtensionFormView::change(const RenderNode& node, const QJsonValue& value)
{
    if (m_request.change)
        m_request.change(node, value);
}

void ExtensionFormView::submit()
{
    if (m_request.submit)
        m_request.submit();
}

// Sends a copy of the key to the window. The static flag stops a loop when the window hands that
// key back to the form, and a view that is its own window returns at once because it would be
// sending to itself.
void ExtensionFormView::forwardKey(QKeyEvent* event)
{
    // The palette window hears the keys its form leaves alone; a form without one has nobody to tell.
    static bool forwarding = false;
    QWidget* top = window();
    if (forwarding || !top || top == this)
        return;
    forwarding = true;
    QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->nativeScanCode(), event->nativeVirtualKey(),
                   event->nativeModifiers(), event->text(), event->isAutoRepeat(), event->count());
    QCoreApplication::sendEvent(top, &copy);
    forwarding = false;
}

QDateTime ExtensionFormView::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

ExtensionDateCalendar ExtensionFormView::calendar() const
{
    return m_calendar.value_or(ExtensionDateCalendar::current());
}

// done is called only with at least one path; a cancelled dialog does not call it, so the field
// keeps its value.
void ExtensionFormView::chooseFiles(bool multiple, bool files, bool folders, std::function<void(QStringList)> done)
{
    if (m_fileChooser) {
        m_fileChooser(multiple, files, folders, std::move(done));
        return;
    }
    // Qt's dialog offers files or folders, not both: with both allowed it offers files.
    auto* dialog = new QFileDialog(window(), formViewText("Choose"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Only folders without files gives the folder mode, where multiple has no effect. In the other
    // combinations, including neither flag set, the dialog offers files.
    if (!files && folders) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog->setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    connect(dialog, &QFileDialog::filesSelected, this, [done](const QStringList& chosen) {
        if (!chosen.isEmpty())
            done(chosen);
    });
    // open() returns at once and the answer arrives by signal. With this as the connection's
    // context, an answer that comes after the view is gone is dropped.
    dialog->open();
}

void ExtensionFormView::dismissLists()
{
    for (auto& [id, entry] : m_entries)
        if (entry.field)
            entry.field->dismissList();
}

void ExtensionFormView::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    // Shown again in the palette's new content: the field takes the keyboard back before the
    // next key arrives, and once more after the palette has settled its own focus.
    applyFocus();
    QMetaObject::invokeMethod(this, [this] { applyFocus(); }, Qt::QueuedConnection);
}

void ExtensionFormView::hideEvent(QHideEvent* event)
{
    QScrollArea::hideEvent(event);
    // Moved between content views it shows again at once; hidden for good, it gives the
    // palette's keys back.
    QPointer<ExtensionFormView> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            // The state is read when the queued call runs, not when the view was hidden, so a view
            // that is visible again by then keeps the palette in editing mode.
            if (self && !self->isVisible() && self->m_palette && self->m_palette->isEditingField())
                self->m_palette->setIsEditingField(false);
        },
        Qt::QueuedConnection);
}

// Closing goes round through the palette: the bumped token reaches the observer set up in the
// constructor, which calls dismissLists(). The press itself is passed on and not swallowed.
bool ExtensionFormView::eventFilter(QObject* watched, QEvent* event)
{
    // A click on the empty parts of the form closes an open list.
    if (watched == m_content && event->type() == QEvent::MouseButtonPress && m_palette && m_palette->isControlListOpen())
        m_palette->bumpControlListDismissToken();
    return QScrollArea::eventFilter(watched, event);
}

} // namespace kv::extensions
