/*
 * Builds the store, repository and import panels and the symbol picker, with the small labels,
 * fields and rows they draw on. State lives in members or in a model; a change goes into that
 * state first, and render() then brings the widgets in line with it. The store and import panels
 * drop their rows and make new ones, found again by object name, the picker swaps its whole grid,
 * and the repository panel updates lasting widgets in place. Inks are mostly fixed when a widget
 * is made, so a switch between light and dark runs render() again. Library and icon callbacks can
 * arrive late and first check that their panel still exists.
 */
#include "extensions/settings/ui/extension_settings_panels.h"

#include "emoji/symbol_catalog.h"
#include "extensions/install/extension_tools.h"
#include "palette/kit/symbols.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/scroll_masks.h"
#include "palette/kit/ui/thin_scrollbar.h"
#include "settings/app_settings.h"
#include "settings/kit/ui/settings_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QEnterEvent>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <set>

namespace kv::extensions {
namespace {

// The ink is worked out once, from the appearance of parent at this moment, and stored in the
// label's palette. A caption that outlives a switch between light and dark must therefore be made
// again by a render() or be listed for setSecondaryInk(). The size is relative: a 13 point font
// gives 11.5, so the inherited font has to be one sized in points.
QLabel* captionLabel(const QString& text, QWidget* parent, double dark = 0.6, double light = 0.6)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() - 1.5);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, settingsOverlayColor(parent, dark, light));
    label->setPalette(p);
    return label;
}

// Secondary text a step above the caption: twelve to the body's thirteen.
QLabel* calloutLabel(const QString& text, QWidget* parent)
{
    // Takes the colour from the caption but the size from the parent's font. Scaling the caption's
    // own font would shrink it twice: 13 becomes 11.5 and then about 10.6, instead of 12.
    QLabel* label = captionLabel(text, parent);
    QFont font = parent->font();
    font.setPointSizeF(font.pointSizeF() * 12.0 / 13.0);
    label->setFont(font);
    return label;
}

// A wrapped text held to two lines, the second ending in "…" when more would follow; read
// whole by a screen reader.
class TwoLineLabel : public QLabel {
public:
    // The whole text goes in first and is shortened only once a width is known, in resizeEvent().
    // The accessible name is set here because text() may later hold the cut version.
    TwoLineLabel(QString text, QWidget* parent) : QLabel(parent), m_full(std::move(text))
    {
        setWordWrap(true);
        setText(m_full);
        setAccessibleName(m_full);
    }
    // The cap is two line spacings plus the vertical margins: with a spacing of 15 and no margins
    // a long text asks for 30, while a text of one line keeps its own smaller height.
    int heightForWidth(int width) const override
    {
        const QMargins margins = contentsMargins();
        return std::min(QLabel::heightForWidth(width), 2 * fontMetrics().lineSpacing() + margins.top() + margins.bottom());
    }

protected:
    // The cut depends on the width the layout hands out, so it is worked out again at each resize,
    // always from m_full and not from the text shown. A label that grows wider gets its words
    // back.
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        fit(contentsRect().width());
    }

private:
    // Lays the text out off screen to learn where its lines begin. A third line is the sign that
    // two are not enough; one or two lines leave the text whole.
    void fit(int width)
    {
        if (width <= 0)
            return;
        QTextLayout layout(m_full, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        QList<int> starts;
        // Each line needs its width before the next is created, because the next one starts where
        // this one ends. Three starts are enough to decide, so a long text is not laid out to its
        // end.
        for (QTextLine line = layout.createLine(); line.isValid() && starts.size() < 3; line = layout.createLine()) {
            line.setLineWidth(width);
            starts.push_back(line.textStart());
        }
        layout.endLayout();
        // With starts of 0, 14 and 27 the first line is the first 14 characters, trimmed of the
        // space it broke on, and everything from 14 on is elided to the width. simplified() turns
        // line breaks in that rest into spaces, so it stays a single second line. The explicit
        // line break keeps the first line's end where the layout found it.
        const QString shown = starts.size() < 3 ? m_full
            : m_full.left(starts[1]).trimmed() + u'\n'
                + fontMetrics().elidedText(m_full.mid(starts[1]).simplified(), Qt::ElideRight, width);
        // setText() makes the layout ask for the label's size again, which can bring another
        // resize and so another call of fit(). Leaving an equal text alone ends that circle.
        if (text() != shown)
            setText(shown);
    }

    // The uncut text, the source for each new fit; text() holds what is shown.
    QString m_full;
};

// A small indeterminate progress indicator.
QProgressBar* spinner(QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QStringLiteral("spinner"));
    // A minimum and maximum of 0 put the bar into Qt's busy state, so it moves without a value
    // being set.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(36, 6);
    return bar;
}

// The field's rounded fill in the overlay colour of the appearance shown.
void styleRoundedField(QLineEdit* field, const QWidget* appearance)
{
    const QColor fill = settingsOverlayColor(appearance, 0.10, 0.08);
    // The alpha goes in as QColor's integer from 0 to 255, like the other three channels, not as a
    // fraction.
    const QString sheet = QStringLiteral("QLineEdit { background: rgba(%1,%2,%3,%4); border-radius: 10px; }")
                              .arg(fill.red())
                              .arg(fill.green())
                              .arg(fill.blue())
                              .arg(fill.alpha());
    // A new style sheet makes Qt style the field afresh. The repository panel's render() comes
    // through here at each keystroke, so an equal sheet is left in place.
    if (field->styleSheet() != sheet)
        field->setStyleSheet(sheet);
}

// The parent is both the owner and the widget whose appearance picks the fill. That fill is
// written into the style sheet, so a field that stays through a light and dark switch needs
// styleRoundedField() again.
QLineEdit* roundedField(const QString& prompt, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(prompt);
    field->setFrame(false);
    field->setFixedHeight(34);
    // Ten points at either side keep the text clear of the corners, whose radius is also 10.
    field->setTextMargins(10, 0, 10, 0);
    styleRoundedField(field, parent);
    return field;
}

// Gives a caption the secondary ink of the appearance shown, leaving an unchanged one alone.
void setSecondaryInk(QLabel* label, const QWidget* appearance)
{
    const QColor ink = settingsOverlayColor(appearance, 0.6, 0.6);
    if (label->palette().color(QPalette::WindowText) == ink)
        return;
    // Works on a copy of the label's palette, so its other colour roles stay as they are.
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, ink);
    label->setPalette(p);
}

// A row of a list whose every click toggles a box.
class ClickRow : public QWidget {
public:
    // The callback runs inside this row's own mouse event and may rebuild the list the row stands
    // in. That works because the import panel removes rows with dropExtensionSettingsWidget(),
    // which puts off the deletion until the event has returned; a plain delete would destroy the
    // function while it runs.
    ClickRow(std::function<void()> onClick, QWidget* parent) : QWidget(parent), m_onClick(std::move(onClick)) {}

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The release must fall inside the row, so a press that is dragged away does nothing.
        // Clicks on the row's plain labels arrive here as well, while the tick box keeps its left
        // clicks to itself and so is not toggled twice.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onClick();
    }

private:
    std::function<void()> m_onClick;
};

// A store result: the faint overlay fill at radius 10 behind it while the pointer is over it.
class StoreRowWidget : public QWidget {
public:
    explicit StoreRowWidget(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_Hover); }
    bool isHovered() const { return m_hovered; }

protected:
    // The flag is what paintEvent() reads, so both enter and leave ask for a repaint after
    // changing it.
    void enterEvent(QEnterEvent* event) override
    {
        QWidget::enterEvent(event);
        m_hovered = true;
        update();
    }
    void leaveEvent(QEvent* event) override
    {
        QWidget::leaveEvent(event);
        m_hovered = false;
        update();
    }
    void paintEvent(QPaintEvent*) override
    {
        if (!m_hovered)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The fill is worked out at each paint, so unlike the inks held in palettes it follows the
        // appearance without a new row.
        painter.setBrush(settingsOverlayColor(this, 0.05, 0.045));
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }

private:
    bool m_hovered = false;
};

// The store's opening prompt: its magnifying glass is painted above the sentences rather than
// shown as a picture of its own, so assistive technology meets the sentences alone.
class StorePromptWidget : public QWidget {
public:
    // The prompt paints its symbol at the top of its layout, so whoever fills the layout must
    // leave 28 points free there before the first label, as the store panel's render() does.
    StorePromptWidget(QIcon symbol, QWidget* parent) : QWidget(parent), m_symbol(std::move(symbol)) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QMargins margins = layout() ? layout()->contentsMargins() : QMargins();
        // Centred across the width and placed at the layout's top margin: a prompt 300 wide draws
        // the symbol from x = 136 to 164.
        m_symbol.paint(&painter, QRect((width() - 28) / 2, margins.top(), 28, 28));
    }

private:
    QIcon m_symbol;
};

// A symbol and a short text beside it, 4 apart, read as the text alone.
SettingsStatusLine* symbolText(const QString& symbol, const QColor& color, const QString& text, const QFont& font, QWidget* parent)
{
    // Wrapping is turned off so that several of these can stand side by side in one line, as the
    // facts of a store row do.
    auto* line = new SettingsStatusLine(parent);
    line->setFont(font);
    line->textLabel()->setWordWrap(false);
    line->set(symbol, color, text);
    return line;
}

} // namespace

// --- Store panel ---

ExtensionStorePanel::ExtensionStorePanel(ExtensionLibrary& library, StoreSearchService service, Scheduler& scheduler,
                                         std::optional<StoreInstallRequest> storeInstall, std::function<void()> onClose,
                                         QWidget* parent)
    : EditorPanelSurface(parent),
      m_model(new StorePanelModel(library, service, scheduler, storeInstall, this)),
      m_fetchIcon(std::move(service.icon)),
      m_onClose(std::move(onClose))
{
    // In install mode no search field is made, and the other methods test m_search before they use
    // it.
    setObjectName(QStringLiteral("extensionStorePanel"));
    setFixedSize(620, 560);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(10);
    layout->addWidget(makeEditorHeader(m_model->isInstallMode() ? extensionSettingsText("Install Extension") : extensionSettingsText("Search Extensions"),
                                       extensionSettingsText("The Raycast Store's extensions arrive built, so they install as they are."), this));
    if (!m_model->isInstallMode()) {
        m_search = new SettingsFilterField(extensionSettingsText("Search extensions…"), this);
        layout->addWidget(m_search);
        // The model gets the text the field holds at this moment; the signal's own argument is not
        // used. The rows follow when the model reports a change to the observer set further down.
        connect(m_search, &SettingsFilterField::queryChanged, this, [this](const QString&) {
            m_model->setQuery(m_search->field()->text());
        });
    }
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("storeResults"));
    // The host is kept at least as large as the visible area, which lets the rows fill the width
    // and gives the stretches in render() a height to share out.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    m_resultsHost = new QWidget(scroll);
    m_resultsHost->setAutoFillBackground(false);
    m_results = new QVBoxLayout(m_resultsHost);
    m_results->setContentsMargins(0, 0, 0, 0);
    m_results->setSpacing(2);
    // setWidget() switches autoFillBackground on for the widget it takes, so the fill has to be
    // turned off after this call; turned off only before it, the window's colour would cover the
    // panel's surface.
    scroll->setWidget(m_resultsHost);
    // The scroll area fills what it holds with the window's colour; the panel's surface shows here.
    m_resultsHost->setAutoFillBackground(false);
    // The kit's thin bar instead of the desktop's, and a fading bottom edge while more is below.
    kit::hideNativeScrollers(scroll);
    scroll->viewport()->setAttribute(Qt::WA_TranslucentBackground);
    new kit::ThinScrollbar(scroll, kit::KitEnvironment::shared(), scheduler);
    new kit::OverflowFadeMask(scroll, 24, false);
    // The list is the one part with a stretch factor: in the fixed height of 560 it takes what the
    // header, the search, the rule and the footer leave.
    layout->addWidget(scroll, 1);
    // The faint rule of the other editor panels; a plain line alone takes the text's full colour.
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: rgba(127,127,127,0.25);"));
    layout->addWidget(divider);
    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    auto* done = new EditorButton(extensionSettingsText("Done"), EditorButton::Role::cancel, false, this);
    done->setObjectName(QStringLiteral("done"));
    // The shortcut clicks the button, so Escape and a click close the panel by the same path.
    done->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(done, &QPushButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    footer->addWidget(done);
    layout->addLayout(footer);
    // Any change in the model makes the results anew. The direct call after it fills the panel for
    // the first time, without waiting for a change.
    m_watch = m_model->observe([this] { render(); });
    render();
    // The panel stands over the pane: while it shows, the keyboard stays in it, also when the
    // window behind moves focus to its own search as it comes forward.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // Steps in only when focus lands in the same window but outside the panel; another window,
        // or no focus at all, is left alone. The answer waits for the next turn of the event loop
        // so that the focus change under way can finish, and with the panel as the timer's context
        // it is dropped if the panel is gone by then.
        if (now && isVisible() && now->window() == window() && now != this && !isAncestorOf(now))
            QTimer::singleShot(0, this, [this] { takeKeyboard(); });
    });
}

// Entries stay in m_iconCancels after their picture has arrived, so this also calls the cancels of
// finished fetches, and a cancel must put up with that. An entry may be empty, hence the test.
ExtensionStorePanel::~ExtensionStorePanel()
{
    for (const auto& cancel : m_iconCancels)
        if (cancel)
            cancel();
}

// Puts the icon on the label at once when its picture is already held, and otherwise starts one
// fetch for its address. The label itself is not handed to the fetch: a render() may have replaced
// it before the picture arrives, so the labels are looked up by address then.
void ExtensionStorePanel::showIcon(QLabel* label, const ExtensionListing& listing)
{
    // The dark appearance takes the dark icon, the light one the light icon, each falling back
    // on the other; without either the placeholder stays.
    const bool dark = settingsIsDark(this);
    const std::optional<QUrl> first = dark ? listing.darkIconURL : listing.lightIconURL;
    const std::optional<QUrl> url = first ? first : (dark ? listing.lightIconURL : listing.darkIconURL);
    if (!url)
        return;
    // Set before the lookup and the fetch, because the arriving picture finds its labels by this
    // property.
    label->setProperty("iconURL", *url);
    // Scales to the screen's real pixels and then marks the pixmap with the ratio: a label of 40
    // at ratio 2 gets up to 80 pixels, shown at 40. A picture of 100 by 50 becomes 80 by 40,
    // keeping its shape. The label must have its final size by now, as that size sets the scale.
    const auto place = [](QLabel* target, const QImage& image) {
        const qreal ratio = target->devicePixelRatioF();
        QPixmap pixmap = QPixmap::fromImage(image.scaled(target->size() * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(ratio);
        target->setPixmap(pixmap);
    };
    // Pictures are kept for the life of the panel, so rows made anew by render() get their icons
    // back without another fetch.
    if (const auto it = m_icons.find(*url); it != m_icons.end()) {
        place(label, *it);
        return;
    }
    if (!m_fetchIcon || m_asked.contains(*url))
        return;
    // Noted before the fetch starts, so rows that share an address cause one request. The address
    // stays noted when the bytes turn out not to be drawable, so this panel does not ask for it
    // again and the placeholder remains.
    m_asked.insert(*url);
    // The answer can come after the panel is closed; the guarded pointer is then null and the
    // callback leaves at once.
    QPointer<ExtensionStorePanel> self(this);
    m_iconCancels.push_back(m_fetchIcon(*url, [self, url = *url, place](QByteArray bytes) {
        if (!self)
            return;
        // The size is tested before decoding: above 4 << 20, that is 4,194,304 bytes, the data
        // does not reach the image reader.
        QImage image;
        // A store icon is a small picture; anything else is not drawn.
        if (bytes.size() > (qint64(4) << 20) || !image.loadFromData(bytes) || image.isNull())
            return;
        // Stored first, for rows made later, and then shown on the labels present now. Several
        // rows may carry the same address, and rows that were dropped are no longer below
        // m_resultsHost.
        self->m_icons.insert(url, image);
        for (QLabel* shown : self->m_resultsHost->findChildren<QLabel*>(QStringLiteral("storeIcon")))
            if (shown->property("iconURL").toUrl() == url)
                place(shown, image);
    }));
}

// Runs a moment after the focus moved, so it looks at the state again: a panel now hidden, or one
// that has the focus back, is left as it is. With a single listing in install mode its button gets
// the keyboard, otherwise the search field. With neither, the focus stays where it is.
void ExtensionStorePanel::takeKeyboard()
{
    if (!isVisible())
        return;
    if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
        return;
    if (m_model->isInstallMode() && m_model->results().size() == 1)
        if (auto* button = m_resultsHost->findChild<EditorButton*>(QStringLiteral("installControl")); button && !button->isHidden()) {
            button->setFocus(Qt::OtherFocusReason);
            return;
        }
    if (m_search)
        m_search->field()->setFocus(Qt::OtherFocusReason);
}

QLineEdit* ExtensionStorePanel::searchField() const
{
    return m_search ? m_search->field() : nullptr;
}

QWidget* ExtensionStorePanel::rowOf(const QString& listingID) const
{
    // Relies on the name makeRow() gives each row; null when the listing is not among the rows
    // shown.
    return m_resultsHost->findChild<QWidget*>(QStringLiteral("storeRow:") + listingID);
}

void ExtensionStorePanel::showEvent(QShowEvent* event)
{
    EditorPanelSurface::showEvent(event);
    // True only for the first show. Hiding the panel and showing it again neither moves the focus
    // nor starts the model a second time.
    if (!std::exchange(m_appeared, true)) {
        // Typing goes straight into the search.
        if (m_search)
            m_search->field()->setFocus(Qt::OtherFocusReason);
        m_model->appeared();
    }
}

void ExtensionStorePanel::changeEvent(QEvent* event)
{
    EditorPanelSurface::changeEvent(event);
    // The rows, the prompt and the messages hold the inks of the appearance they were made in:
    // after a switch between light and dark they are made again, once the change has spread.
    rebuildAfterPaletteChange(event, [this] { render(); });
}

// Makes the whole result area anew from the model; no row is changed in place apart from its icon.
// It can be reached from a click on a row's own button, by way of the model's notice, so the old
// widgets must not be deleted on the spot.
void ExtensionStorePanel::render()
{
    // The old widgets leave the tree here, before new ones take the same object names, so that
    // lookups by name meet only the new ones. Stretches come through this loop too, with a null
    // widget().
    while (QLayoutItem* item = m_results->takeAt(0)) {
        dropExtensionSettingsWidget(item->widget());
        delete item;
    }
    using Content = StorePanelModel::Content;
    // Equal stretches above and below share the spare height, and the alignment holds the content
    // to its own width in the middle.
    const auto centred = [this](QWidget* content) {
        m_results->addStretch(1);
        m_results->addWidget(content, 0, Qt::AlignHCenter);
        m_results->addStretch(1);
    };
    switch (m_model->content()) {
    case Content::prompt: {
        auto* prompt = new StorePromptWidget(kit::symbolIcon(QStringLiteral("magnifyingglass"), settingsOverlayColor(this, 0.3, 0.3), 28),
                                             m_resultsHost);
        prompt->setObjectName(QStringLiteral("storePrompt"));
        auto* column = new QVBoxLayout(prompt);
        column->setSpacing(8);
        // The symbol's room; it is painted there by the prompt itself.
        column->addSpacing(28);
        auto* headline = new QLabel(extensionSettingsText("Search for an extension"), prompt);
        QFont bold = headline->font();
        bold.setWeight(QFont::DemiBold);
        headline->setFont(bold);
        column->addWidget(headline, 0, Qt::AlignHCenter);
        column->addWidget(captionLabel(extensionSettingsText("By name, or by what it does — “colour”, “github”, “window”."), prompt), 0, Qt::AlignHCenter);
        centred(prompt);
        break;
    }
    case Content::progress: {
        auto* progress = new QWidget(m_resultsHost);
        progress->setObjectName(QStringLiteral("storeProgress"));
        auto* column = new QVBoxLayout(progress);
        column->setSpacing(8);
        column->addWidget(spinner(progress), 0, Qt::AlignHCenter);
        QLabel* progressText = calloutLabel(m_model->progressText(), progress);
        progressText->setObjectName(QStringLiteral("storeProgressText"));
        column->addWidget(progressText, 0, Qt::AlignHCenter);
        centred(progress);
        break;
    }
    case Content::message: {
        auto* message = calloutLabel(m_model->messageText(), m_resultsHost);
        message->setObjectName(QStringLiteral("storeMessage"));
        message->setWordWrap(true);
        message->setAlignment(Qt::AlignCenter);
        message->setContentsMargins(24, 0, 24, 0);
        // A wrapped sentence takes the whole width: held to its own hint it is cut to a sliver.
        m_results->addStretch(1);
        m_results->addWidget(message);
        m_results->addStretch(1);
        break;
    }
    case Content::list:
        for (const ExtensionListing& listing : m_model->results())
            m_results->addWidget(makeRow(listing));
        // Takes up the height left over, so that a short list stays at the top instead of
        // spreading its rows apart.
        m_results->addStretch(1);
        break;
    }
    // From the search, Tab goes down the rows' buttons in their order.
    if (m_search) {
        // The search field is the start of the chain, and each button is linked to the one before
        // it. Rows whose control is not an EditorButton, those being installed or just installed,
        // are passed over by the type of the lookup.
        QWidget* previous = m_search->field();
        for (EditorButton* button : m_resultsHost->findChildren<EditorButton*>(QStringLiteral("installControl"))) {
            QWidget::setTabOrder(previous, button);
            previous = button;
        }
    }
    // A listing handed over by a link is the one thing to act on: its button takes the keyboard.
    if (m_model->isInstallMode() && m_model->results().size() == 1) {
        // Needed after each render, since the button that had the focus went away with its row.
        // While the install runs there is no EditorButton to find; if it fails, the new Retry
        // button takes the keyboard.
        if (auto* button = m_resultsHost->findChild<EditorButton*>(QStringLiteral("installControl")); button && !button->isHidden())
            button->setFocus(Qt::OtherFocusReason);
    }
}

// A row is a picture of the listing and its state at this moment. When the state changes, the
// model's notice leads to render() and a new row, so nothing here keeps track of progress.
QWidget* ExtensionStorePanel::makeRow(const ExtensionListing& listing)
{
    auto* row = new StoreRowWidget(m_resultsHost);
    row->setObjectName(QStringLiteral("storeRow:") + listing.id);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(10, 10, 10, 10);
    line->setSpacing(12);
    // The placeholder until the listing's own icon has arrived.
    QLabel* icon = makeExtensionIcon(std::nullopt, 40, row);
    // The arriving picture is matched to labels of this name, so showIcon() and this line must
    // agree on it.
    icon->setObjectName(QStringLiteral("storeIcon"));
    showIcon(icon, listing);
    line->addWidget(icon, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* title = new QLabel(listing.title, row);
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    column->addWidget(title);
    if (!listing.summary.isEmpty()) {
        // The font is set after construction, but the cut to two lines happens at the first resize
        // and so already measures with the smaller font.
        auto* summary = new TwoLineLabel(listing.summary, row);
        summary->setObjectName(QStringLiteral("storeSummary"));
        QFont callout = row->font();
        callout.setPointSizeF(callout.pointSizeF() * 12.0 / 13.0);
        summary->setFont(callout);
        QPalette secondary = summary->palette();
        secondary.setColor(QPalette::WindowText, settingsOverlayColor(row, 0.6, 0.6));
        summary->setPalette(secondary);
        column->addWidget(summary);
    }
    auto* facts = new QHBoxLayout;
    facts->setSpacing(12);
    // A caption made only to read its font and colour, so that the facts match captions in size.
    // It is deleted at once; otherwise it would stay in the row as an empty child.
    const QLabel* factStyle = captionLabel(QString(), row, 0.4, 0.4);
    const QFont factFont = factStyle->font();
    const QColor factColor = factStyle->palette().color(QPalette::WindowText);
    delete factStyle;
    const auto fact = [&](const char* symbol, const QString& text, const QString& tooltip = {}) {
        SettingsStatusLine* label = symbolText(QString::fromLatin1(symbol), factColor, text, factFont, row);
        label->setObjectName(QStringLiteral("fact:") + QLatin1StringView(symbol));
        label->setToolTip(tooltip);
        facts->addWidget(label);
    };
    if (!listing.author.isEmpty())
        fact("person.crop.circle", listing.author);
    // Only a count of 1 takes the singular: 12 reads "12 commands", and 0 reads "0 commands".
    fact("square.grid.2x2", (listing.commandCount == 1 ? extensionSettingsText("1 command") : extensionSettingsText("%1 commands").arg(listing.commandCount)));
    // A missing count and a count of 0 both leave the fact out. The label shows the short form,
    // and the tooltip gives the full number with the locale's grouping, such as "12,345 installs"
    // in English.
    if (listing.downloadCount && *listing.downloadCount >= 1)
        fact("arrow.down.circle", ExtensionListing::compactCount(*listing.downloadCount),
             extensionSettingsText("%1 installs").arg(QLocale().toString(qlonglong(*listing.downloadCount))));
    facts->addStretch(1);
    column->addLayout(facts);
    const StorePanelModel::RowState state = m_model->state(listing);
    using Kind = StorePanelModel::RowState::Kind;
    // The reason for a failure stands under the facts, while the switch below puts Retry in the
    // place of the control.
    if (state.kind == Kind::failed) {
        auto* failure = new WarningLine(row);
        failure->setObjectName(QStringLiteral("storeFailure"));
        failure->setText(state.text);
        column->addWidget(failure);
    }
    line->addLayout(column, 1);
    line->addSpacing(8);
    // Each case of the switch has to set this, a new one included, because it is used right after
    // the switch without a test.
    QWidget* control = nullptr;
    const auto button = [&](const QString& text, EditorButton::Role role) {
        auto* b = new EditorButton(text, role, false, row);
        // The listing is captured by copy: the reference passed in belongs to the model's results,
        // and these may have changed by the time of the click. Install, Retry and Reinstall all
        // lead to the same call.
        connect(b, &QPushButton::clicked, this, [this, listing] { m_model->install(listing); });
        return b;
    };
    switch (state.kind) {
    case Kind::installing: {
        control = new QWidget(row);
        auto* stage = new QHBoxLayout(control);
        stage->setContentsMargins(0, 0, 0, 0);
        stage->setSpacing(6);
        stage->addWidget(spinner(control));
        stage->addWidget(captionLabel(state.text, control));
        break;
    }
    case Kind::failed:
        control = button(extensionSettingsText("Retry"), EditorButton::Role::standard);
        break;
    case Kind::installed: {
        // The system green of the appearance shown.
        const QColor green = settingsIsDark(this) ? QColor(0x30, 0xd1, 0x58) : QColor(0x34, 0xc7, 0x59);
        QFont callout = row->font();
        callout.setPointSizeF(callout.pointSizeF() * 12.0 / 13.0);
        control = symbolText(QStringLiteral("checkmark.circle.fill"), green, extensionSettingsText("Installed"), callout, row);
        break;
    }
    case Kind::alreadyInstalled:
        control = button(extensionSettingsText("Reinstall"), EditorButton::Role::standard);
        control->setToolTip(extensionSettingsText("Already installed. Reinstalling replaces it with the store's copy."));
        break;
    case Kind::idle:
        control = button(extensionSettingsText("Install"), EditorButton::Role::primary);
        break;
    }
    // All kinds of control share this name, whether a button, a spinner with its text or a status
    // line. Lookups that want something to press ask for an EditorButton of this name and get null
    // for the other two.
    control->setObjectName(QStringLiteral("installControl"));
    line->addWidget(control, 0, Qt::AlignTop);
    return row;
}

// --- Repository panel ---

ExtensionGitHubPanel::ExtensionGitHubPanel(ExtensionLibrary& library, AppSettings& settings, QString home,
                                           std::function<void()> onClose, QWidget* parent)
    : EditorPanelSurface(parent), m_library(library), m_settings(settings), m_home(std::move(home)), m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("extensionGitHubPanel"));
    // Only the width is fixed; the height can follow the hint, the progress row and the outcome
    // lines as they come and go.
    setFixedWidth(480);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(12);
    layout->addWidget(makeEditorHeader(extensionSettingsText("Install from GitHub"),
                                       extensionSettingsText("Builds an extension from source on this computer. Only the build is kept — the source and "
                                          "its dependencies are deleted once it installs."),
                                       this));
    // Returns the title along with the column, because the callers still need it: its text names
    // the field for a screen reader, and the package manager's title is moved beside its box. The
    // column belongs to the panel's layout only once the caller adds it there.
    const auto group = [&](const QString& label) {
        auto* column = new QVBoxLayout;
        column->setSpacing(6);
        auto* title = new QLabel(label, this);
        // The callout size at medium weight: 12 where the body text is 13.
        QFont medium = title->font();
        medium.setPointSizeF(medium.pointSizeF() * 12.0 / 13.0);
        medium.setWeight(QFont::Medium);
        title->setFont(medium);
        column->addWidget(title);
        return std::pair{column, title};
    };
    auto [repositoryGroup, repositoryLabel] = group(extensionSettingsText("Repository"));
    m_repository = roundedField(extensionSettingsText("owner/repo, or a link to the extension's folder"), this);
    m_repository->setObjectName(QStringLiteral("repository"));
    // The fields show no title of their own: each is named by its group's label.
    m_repository->setAccessibleName(repositoryLabel->text());
    repositoryGroup->addWidget(m_repository);
    // Not listed in m_secondary: render() gives the hint its own ink, which is either the orange
    // or the secondary colour.
    m_hint = captionLabel(QString(), this);
    m_hint->setObjectName(QStringLiteral("repositoryHint"));
    repositoryGroup->addWidget(m_hint);
    layout->addLayout(repositoryGroup);

    auto [managerGroup, managerLabel] = group(extensionSettingsText("Package manager"));
    // Takes the title out of the column's layout but does not delete it, so it can stand in one
    // line with the box. That line is then inserted at index 0, above the resolution text.
    managerGroup->removeWidget(managerLabel);
    auto* managerLine = new QHBoxLayout;
    managerLine->addWidget(managerLabel);
    managerLine->addStretch(1);
    m_manager = new QComboBox(this);
    m_manager->setObjectName(QStringLiteral("packageManager"));
    m_manager->setAccessibleName(managerLabel->text());
    for (const auto manager : {ExtensionPackageManager::automatic, ExtensionPackageManager::pnpm, ExtensionPackageManager::npm,
                               ExtensionPackageManager::yarn, ExtensionPackageManager::bun})
        m_manager->addItem(manager == ExtensionPackageManager::automatic ? extensionSettingsText("Automatic") : package_manager::title(manager),
                           int(manager));
    // The enum's value is used as the index, so the items above must be added in the order of the
    // enum's values, counted from 0. The change handler does not depend on that order, as it reads
    // the value stored with the item.
    m_manager->setCurrentIndex(int(m_settings.extensionPackageManager.value()));
    managerLine->addWidget(m_manager);
    managerGroup->insertLayout(0, managerLine);
    m_resolution = captionLabel(QString(), this);
    m_resolution->setObjectName(QStringLiteral("resolution"));
    m_resolution->setWordWrap(true);
    // Labels in this list live as long as the panel, so render() has to give them a new ink after
    // a light and dark switch.
    m_secondary.push_back(m_resolution);
    managerGroup->addWidget(m_resolution);
    layout->addLayout(managerGroup);

    auto [pathsGroup, pathsLabel] = group(extensionSettingsText("Custom search paths"));
    m_searchPaths = roundedField(QStringLiteral("~/.local/share/mise/shims"), this);
    m_searchPaths->setObjectName(QStringLiteral("searchPaths"));
    m_searchPaths->setAccessibleName(pathsLabel->text());
    // Shows the stored list as one line: the paths /a and /b become "/a:/b". The change handler
    // turns the line back into a list with parseSearchPaths().
    m_searchPaths->setText(m_settings.extensionCustomSearchPaths.value().join(u':'));
    pathsGroup->addWidget(m_searchPaths);
    auto* pathsCaption = captionLabel(extensionSettingsText("Colon-separated, like PATH — checked before the standard folders. For mise: "
                                         "~/.local/share/mise/shims. For Nix (Home Manager): /etc/profiles/per-user/<you>/home-path/bin."),
                                      this);
    pathsCaption->setWordWrap(true);
    m_secondary.push_back(pathsCaption);
    pathsGroup->addWidget(pathsCaption);
    layout->addLayout(pathsGroup);

    auto* warning = captionLabel(extensionSettingsText("Installing runs your package manager and the extension's own build script. Install only from "
                                    "someone you trust."),
                                 this);
    warning->setWordWrap(true);
    m_secondary.push_back(warning);
    layout->addWidget(warning);

    // The spinner and its text share one parent, so that a single setVisible() shows or hides
    // both.
    m_progressRow = new QWidget(this);
    auto* progressLine = new QHBoxLayout(m_progressRow);
    progressLine->setContentsMargins(0, 0, 0, 0);
    progressLine->setSpacing(6);
    progressLine->addWidget(spinner(m_progressRow));
    m_progressText = captionLabel(QString(), m_progressRow);
    m_progressText->setObjectName(QStringLiteral("progressText"));
    m_secondary.push_back(m_progressText);
    progressLine->addWidget(m_progressText, 1);
    layout->addWidget(m_progressRow);
    m_failureLine = new WarningLine(this);
    m_failureLine->setObjectName(QStringLiteral("failure"));
    layout->addWidget(m_failureLine);
    // The tick is painted beside the sentence, so the line reads as the sentence alone.
    m_installedLine = new SettingsStatusLine(this);
    m_installedLine->setObjectName(QStringLiteral("installed"));
    QFont captionFont = font();
    captionFont.setPointSizeF(captionFont.pointSizeF() - 1.5);
    m_installedLine->setFont(captionFont);
    m_installedLine->hide();
    layout->addWidget(m_installedLine);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_close = new EditorButton(extensionSettingsText("Cancel"), EditorButton::Role::cancel, true, this);
    m_close->setObjectName(QStringLiteral("close"));
    m_close->setShortcut(QKeySequence(Qt::Key_Escape));
    m_install = new EditorButton(extensionSettingsText("Install"), EditorButton::Role::primary, true, this);
    m_install->setObjectName(QStringLiteral("install"));
    buttons->addWidget(m_close);
    buttons->addWidget(m_install);
    layout->addLayout(buttons);

    connect(m_close, &QPushButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    connect(m_install, &QPushButton::clicked, this, [this] { install(); });
    m_repository->setFocus(Qt::OtherFocusReason);
    // The handlers are connected after the fields have their starting values, so filling them in
    // neither writes to the settings nor runs render() before the panel is complete.
    connect(m_repository, &QLineEdit::textChanged, this, [this] {
        // An outcome belongs to the address it was reached with, so any edit clears both the
        // failure and the success before the panel is drawn again.
        m_failure.reset();
        m_installedTitle.reset();
        render();
    });
    connect(m_manager, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The setting is written first, because render() reads it back to work out the resolution
        // text.
        m_settings.extensionPackageManager.set(ExtensionPackageManager(m_manager->itemData(index).toInt()));
        render();
    });
    connect(m_searchPaths, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Stored at each keystroke. render() does not write the field's text back, so the cursor
        // and a half-typed path are left alone.
        m_settings.extensionCustomSearchPaths.set(parseSearchPaths(text));
        render();
    });
    render();
}

void ExtensionGitHubPanel::keyPressEvent(QKeyEvent* event)
{
    // Return is the panel's default action wherever the keyboard is in it, as the Install button.
    if (isDefaultActionKey(event)) {
        // install() itself turns away an address that does not parse and a second start. The key
        // counts as handled in those cases too and goes no further.
        install();
        event->accept();
        return;
    }
    EditorPanelSurface::keyPressEvent(event);
}

void ExtensionGitHubPanel::changeEvent(QEvent* event)
{
    EditorPanelSurface::changeEvent(event);
    // The fields' fills and the secondary inks belong to the appearance they were made in:
    // after a switch between light and dark they are worked out again, once the change has spread.
    rebuildAfterPaletteChange(event, [this] { render(); });
}

ExtensionGitHubPanel::~ExtensionGitHubPanel()
{
    // Closing the panel ends a running install; the main application hears the cancel.
    *m_alive = false;
    // m_cancelInstall keeps its value after an install has ended, so it is m_progress that tells
    // whether one is still running.
    if (m_cancelInstall && m_progress)
        m_cancelInstall();
}

// Follows the same precedence as the lines on screen: a running install, then a failure, then a
// success. The success is read from the line render() filled, so it is current only after a
// render(); with none of the three the text is empty.
QString ExtensionGitHubPanel::statusText() const
{
    if (m_progress)
        return m_progress->title();
    if (m_failure)
        return *m_failure;
    if (m_installedTitle)
        return m_installedLine->text();
    return {};
}

void ExtensionGitHubPanel::install()
{
    const auto source = github::parse(m_repository->text());
    // Return calls this without regard to the Install button being disabled, so both conditions
    // are tested here as well.
    if (!source || m_progress)
        return;
    m_failure.reset();
    m_installedTitle.reset();
    // Set before the library is called: it bars a second start, and the stage callback ignores
    // stages that come while m_progress is empty.
    m_progress = ExtensionInstallProgress{ExtensionInstallProgress::Kind::downloading, {}};
    render();
    // The callbacks hold a weak pointer to m_alive. Once the panel is destroyed lock() gives null,
    // and they return without touching this.
    std::weak_ptr<bool> alive = m_alive;
    m_cancelInstall = m_library.installGitHub(
        *source,
        [this, alive](const ExtensionInstallProgress& stage) {
            // A stage that arrives after the outcome does not bring the spinner back.
            if (!alive.lock() || !m_progress)
                return;
            m_progress = stage;
            render();
        },
        [this, alive](std::expected<QString, ExtensionCallError> result) {
            if (!alive.lock())
                return;
            // Both were cleared at the start, so after this exactly one of them is set.
            if (result)
                m_installedTitle = *result;
            else
                m_failure = result.error().errorDescription.value_or(QString());
            // Cleared before render(), which would otherwise go on showing the progress row and
            // hold back the outcome. From here on late stages are dropped.
            m_progress.reset();
            render();
        });
}

// Brings every part in line with the settings, the address and the three state members. It creates
// no widgets, so it can run at each keystroke without taking the focus or the text from a field.
void ExtensionGitHubPanel::render()
{
    const bool running = m_progress.has_value();
    const auto hint = repositoryHint(m_repository->text());
    m_hint->setVisible(hint.has_value());
    if (hint) {
        m_hint->setText(hint->first);
        QPalette p = m_hint->palette();
        // The system orange of the appearance shown.
        const QColor orange = settingsIsDark(this) ? QColor(0xff, 0x9f, 0x0a) : QColor(0xff, 0x95, 0x00);
        // The flag that comes with the hint picks the ink: orange when it is set, the ordinary
        // secondary colour otherwise. It is applied at each render, so the hint also follows a
        // light and dark switch.
        p.setColor(QPalette::WindowText, hint->second ? orange : settingsOverlayColor(this, 0.6, 0.6));
        m_hint->setPalette(p);
    }
    for (QLabel* label : m_secondary)
        setSecondaryInk(label, this);
    styleRoundedField(m_repository, this);
    styleRoundedField(m_searchPaths, this);
    // The address and both settings are locked while an install runs, since their handlers would
    // clear the outcome or change the settings under it.
    m_repository->setEnabled(!running);
    m_manager->setEnabled(!running);
    m_searchPaths->setEnabled(!running);
    m_resolution->setText(packageManagerResolutionText(m_settings.extensionPackageManager.value(),
                                                       m_settings.extensionCustomSearchPaths.value(), m_home));
    m_progressRow->setVisible(running);
    if (running)
        m_progressText->setText(m_progress->title());
    // No failure is passed on while an install runs, which keeps the line hidden. Together with
    // the two visibility tests around it, at most one of progress, failure and success shows.
    m_failureLine->setText(!running ? m_failure : std::nullopt);
    m_installedLine->setVisible(!running && !m_failure && m_installedTitle);
    // A title such as "Notes" gives "Installed Notes.", while a title of blanks alone gives the
    // plain "Installed.".
    if (m_installedTitle)
        m_installedLine->set(QStringLiteral("checkmark.circle.fill"),
                             settingsIsDark(this) ? QColor(0x30, 0xd1, 0x58) : QColor(0x34, 0xc7, 0x59),
                             m_installedTitle->trimmed().isEmpty() ? extensionSettingsText("Installed.")
                                                                   : extensionSettingsText("Installed %1.").arg(*m_installedTitle));
    m_close->setText(m_installedTitle ? extensionSettingsText("Done") : extensionSettingsText("Cancel"));
    // The same parse as in install(), so whenever the button can be pressed the call goes through.
    m_install->setEnabled(!running && github::parse(m_repository->text()).has_value());
}

// --- Import panel ---

ExtensionImportPanel::ExtensionImportPanel(std::vector<RaycastImportCandidate> candidates,
                                           std::function<void(std::vector<InstalledExtension>)> onImport, std::function<void()> onCancel,
                                           Scheduler& scheduler, QWidget* parent)
    : EditorPanelSurface(parent), m_model(std::move(candidates)), m_onImport(std::move(onImport)), m_onCancel(std::move(onCancel))
{
    setObjectName(QStringLiteral("extensionImportPanel"));
    setFixedWidth(480);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(12);
    // Comes before the subtitle, the filter and the rows are asked for, as these are all read from
    // the model below.
    m_model.seed();
    // The subtitle is taken from the model once, here; render() does not change it later.
    m_header = makeEditorHeader(extensionSettingsText("Import from Raycast"), m_model.subtitle(), this);
    layout->addWidget(m_header);
    if (m_model.showsFilter()) {
        m_filter = new SettingsFilterField(extensionSettingsText("Filter…"), this);
        layout->addWidget(m_filter);
        connect(m_filter, &SettingsFilterField::queryChanged, this, [this] {
            // This model has no observer as the store's has, so each change made to it is followed
            // by a call of render().
            m_model.setFilter(m_filter->field()->text());
            render();
        });
    }
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("importList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMinimumHeight(220);
    scroll->setMaximumHeight(360);
    scroll->viewport()->setAutoFillBackground(false);
    m_rowsHost = new QWidget(scroll);
    m_rows = new QVBoxLayout(m_rowsHost);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    scroll->setWidget(m_rowsHost);
    // The scroll area fills what it holds with the window's colour; the panel's surface shows here.
    m_rowsHost->setAutoFillBackground(false);
    // The kit's thin bar instead of the desktop's, and a fading bottom edge while more is below.
    kit::hideNativeScrollers(scroll);
    // Drawn by the fade as a widget of its own, the list would otherwise fill itself with the
    // window's colour instead of showing the panel's surface.
    scroll->viewport()->setAttribute(Qt::WA_TranslucentBackground);
    new kit::ThinScrollbar(scroll, kit::KitEnvironment::shared(), scheduler);
    new kit::OverflowFadeMask(scroll, 24, false);
    layout->addWidget(scroll);
    auto* buttons = new QHBoxLayout;
    // This button and the import button start without a text; the first render() gives them the
    // titles the model works out.
    m_toggleAll = new EditorButton(QString(), EditorButton::Role::standard, false, this);
    m_toggleAll->setObjectName(QStringLiteral("toggleAll"));
    auto* cancel = new EditorButton(extensionSettingsText("Cancel"), EditorButton::Role::cancel, true, this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    m_import = new EditorButton(QString(), EditorButton::Role::primary, true, this);
    m_import->setObjectName(QStringLiteral("import"));
    buttons->addWidget(m_toggleAll);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(m_import);
    layout->addLayout(buttons);
    connect(m_toggleAll, &QPushButton::clicked, this, [this] {
        m_model.toggleAll();
        render();
    });
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (m_onCancel)
            m_onCancel();
    });
    connect(m_import, &QPushButton::clicked, this, [this] { importChosen(); });
    render();
}

// Return can arrive while the button is disabled, so the count is tested here too. The panel does
// not close itself: what follows an import is up to the callback.
void ExtensionImportPanel::importChosen()
{
    if (m_model.chosenCount() > 0 && m_onImport)
        m_onImport(m_model.chosenExtensions());
}

// Return imports from anywhere in the panel (the filter field included), as a default button
// does; a panel over the window is no dialog, so nothing else gives it that key.
void ExtensionImportPanel::keyPressEvent(QKeyEvent* event)
{
    if (isDefaultActionKey(event)) {
        importChosen();
        event->accept();
        return;
    }
    EditorPanelSurface::keyPressEvent(event);
}

void ExtensionImportPanel::changeEvent(QEvent* event)
{
    EditorPanelSurface::changeEvent(event);
    // The rows' detail lines hold the secondary ink of the appearance they were made in: after a
    // switch between light and dark they are made again, once the change has spread.
    rebuildAfterPaletteChange(event, [this] { render(); });
}

QLabel* ExtensionImportPanel::subtitleLabel() const
{
    // Looks the label up by name inside the header; null when the header holds none of that name.
    return m_header->findChild<QLabel*>(QStringLiteral("editorSubtitle"));
}

QWidget* ExtensionImportPanel::rowOf(const QString& name) const
{
    // Null also for a candidate the filter hides at the moment, since only visible ones have a
    // row.
    return m_rowsHost->findChild<QWidget*>(QStringLiteral("importRow:") + name);
}

void ExtensionImportPanel::showEvent(QShowEvent* event)
{
    EditorPanelSurface::showEvent(event);
    // Runs at every show, unlike the store panel's model, which is started once; the rows are then
    // made anew from what it holds.
    m_model.seed();
    render();
}

void ExtensionImportPanel::render()
{
    // A tick toggled from the keyboard rebuilds the rows: the new row's box takes the focus back.
    QString focused;
    // Read before the old rows go, as the focus goes with them. The focused box's parent is its
    // row, and the prefix "importRow:" has 10 characters, so "importRow:notes" gives "notes". If
    // that row is no longer visible after the rebuild, the focus is not put back.
    if (QWidget* focus = QApplication::focusWidget(); focus && m_rowsHost->isAncestorOf(focus))
        if (QWidget* row = focus->parentWidget(); row && row->objectName().startsWith(QStringLiteral("importRow:")))
            focused = row->objectName().mid(10);
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        dropExtensionSettingsWidget(item->widget());
        delete item;
    }
    for (const RaycastImportCandidate& candidate : m_model.visible()) {
        const QString name = candidate.installed.manifest.name;
        // The name is captured by copy because the candidate is only a reference within this loop.
        // The handler flips the tick in the model, and the row made next shows the new state.
        auto* row = new ClickRow([this, name] {
            m_model.setChosen(name, !m_model.isChosen(name));
            render();
        }, m_rowsHost);
        row->setObjectName(QStringLiteral("importRow:") + name);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        line->setSpacing(8);
        auto* box = new QCheckBox(row);
        box->setObjectName(QStringLiteral("tick"));
        // Set before toggled is connected below, so building a row does not write its state back
        // into the model.
        box->setChecked(m_model.isChosen(name));
        // The box shows no title: a screen reader hears the extension's.
        box->setAccessibleName(candidate.installed.manifest.title);
        box->setAccessibleDescription(ImportPanelModel::detailLine(candidate));
        if (name == focused) // once the new row shows
            QMetaObject::invokeMethod(box, [box] { box->setFocus(Qt::OtherFocusReason); }, Qt::QueuedConnection);
        // toggled is sent while the box is still in the middle of its own click or key press, so
        // the rebuild that removes it is queued until that has ended. The choice itself goes into
        // the model at once.
        connect(box, &QCheckBox::toggled, this, [this, name](bool on) {
            m_model.setChosen(name, on);
            QMetaObject::invokeMethod(this, [this] { render(); }, Qt::QueuedConnection);
        });
        line->addWidget(box);
        line->addWidget(makeExtensionIcon(candidate.installed.iconPath(), 24, row));
        auto* column = new QVBoxLayout;
        column->setSpacing(0);
        column->addWidget(new QLabel(candidate.installed.manifest.title, row));
        auto* detail = captionLabel(ImportPanelModel::detailLine(candidate), row);
        detail->setObjectName(QStringLiteral("detail"));
        column->addWidget(detail);
        line->addLayout(column, 1);
        m_rows->addWidget(row);
    }
    // Holds the rows together at the top when they do not fill the list.
    m_rows->addStretch(1);
    m_toggleAll->setText(m_model.toggleAllTitle());
    // Depends on all candidates, not on the visible ones, so a filter that matches nothing does
    // not disable the button.
    m_toggleAll->setEnabled(!m_model.candidates().empty());
    m_import->setText(m_model.importTitle());
    m_import->setEnabled(m_model.chosenCount() > 0);
    m_import->setDefault(true);
}

// --- Icon picker ---

const SymbolCatalog& fullSymbolCatalog()
{
    // Built at the first call and kept until the program ends, so the pickers can hold a pointer
    // to it and opening another one costs no second build.
    static const SymbolCatalog catalog = [] {
        struct Entry {
            const char* name;
            const char* file;
        };
        static const Entry table[] = {
#include "palette/kit/symbol_table.inc"
        };
        SymbolCatalog full = SymbolCatalog::fallback();
        // Starts with the fallback's symbols, so these keep their place in front and are not added
        // again. If the fallback has "star" and the table lists "star", "moon" and "moon", just
        // one "moon" is appended.
        std::set<QString> seen(full.symbols.begin(), full.symbols.end());
        for (const Entry& entry : table) {
            const QString name = QString::fromLatin1(entry.name);
            if (!seen.contains(name) && !SymbolCatalog::isLocalizedVariant(name)) {
                seen.insert(name);
                full.symbols << name;
            }
        }
        // Appended after the fallback's categories, and so the last entry in the picker's category
        // box.
        full.categories.push_back(SymbolCategory::all());
        // The program's own images have names no one types ("BrandX"): their words find them.
        full.searchTerms = SymbolCatalog::extraSearchTerms();
        return full;
    }();
    return catalog;
}

// The picker only reports a choice, through onPick and onReset. What it is given decides the rest:
// current names the tile to mark, and isCustom tells whether there is anything to reset. The
// pointer to the catalogue stays valid because fullSymbolCatalog() returns a static object.
ExtensionAppearancePicker::ExtensionAppearancePicker(QString current, bool isCustom, std::function<void(const QString&)> onPick,
                                                     std::function<void()> onReset, Scheduler& scheduler, QWidget* parent)
    : QFrame(parent), m_current(std::move(current)), m_onPick(std::move(onPick)), m_catalog(&fullSymbolCatalog())
{
    setObjectName(QStringLiteral("extensionAppearancePicker"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setFixedWidth(396);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(6);
    auto* glass = new QLabel(this);
    // The pixmap has its ink drawn in, so the drawing is kept as a function that the palette
    // handler at the end of the constructor can run again.
    const auto drawGlass = [this, glass] {
        glass->setPixmap(kit::symbolIcon(QStringLiteral("magnifyingglass"), settingsOverlayColor(this, 0.6, 0.6), 14).pixmap(14, 14));
    };
    drawGlass();
    searchRow->addWidget(glass);
    m_query = new QLineEdit(this);
    m_query->setObjectName(QStringLiteral("symbolQuery"));
    m_query->setPlaceholderText(extensionSettingsText("Search symbols…"));
    m_query->setFrame(false);
    m_query->setAccessibleName(m_query->placeholderText());
    searchRow->addWidget(m_query, 1);
    m_category = new QComboBox(this);
    m_category->setObjectName(QStringLiteral("symbolCategory"));
    // Each entry carries the category's id as its data: render() searches by the id and uses the
    // title only for the count line.
    for (const SymbolCategory& category : m_catalog->categories)
        m_category->addItem(category.title, category.id);
    searchRow->addWidget(m_category);
    layout->addLayout(searchRow);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("symbolGrid"));
    // The width is what the picker leaves inside its margins, 396 - 2 × 12 = 372, which is also
    // the room ten tiles of 30 take with gaps of 8: 10 × 38 - 8.
    m_scroll->setFixedSize(372, 235);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The grid keeps the size render() gives it, and that size sets the scroll range.
    m_scroll->setWidgetResizable(false);
    kit::hideNativeScrollers(m_scroll);
    m_scroll->viewport()->setAttribute(Qt::WA_TranslucentBackground);
    new kit::ThinScrollbar(m_scroll, kit::KitEnvironment::shared(), scheduler);
    new kit::OverflowFadeMask(m_scroll, 24, false);
    // Scrolling is what brings further tiles into being; without this connection the rows below
    // the first ones would stay blank.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { buildVisibleRows(); });
    layout->addWidget(m_scroll);
    auto* countRow = new QHBoxLayout;
    m_count = captionLabel(QString(), this);
    m_count->setObjectName(QStringLiteral("symbolCount"));
    countRow->addWidget(m_count);
    countRow->addStretch(1);
    m_reset = new QPushButton(extensionSettingsText("Use Original Icon"), this);
    m_reset->setObjectName(QStringLiteral("useOriginalIcon"));
    m_reset->setToolTip(extensionSettingsText("Go back to the icon the extension ships."));
    m_reset->setEnabled(isCustom);
    countRow->addWidget(m_reset);
    layout->addLayout(countRow);
    connect(m_reset, &QPushButton::clicked, this, [onReset = std::move(onReset)] {
        if (onReset)
            onReset();
    });
    connect(m_query, &QLineEdit::textChanged, this, [this] { render(); });
    connect(m_category, &QComboBox::currentIndexChanged, this, [this] { render(); });
    render();
    // The symbols, the mark and the glass are drawn in the appearance's inks: a light/dark
    // switch while the popover is open draws them again, where the grid was scrolled to.
    onPaletteChange(this, [this, drawGlass] {
        // Queued so that the new palette has reached the child widgets before the inks are read
        // from it.
        QMetaObject::invokeMethod(this, [this, drawGlass] {
            drawGlass();
            const int scrolled = m_scroll->verticalScrollBar()->value();
            render();
            // render() put in a new grid, so the old position is set again. The change of value
            // then builds the rows down to that position through the scroll bar's signal.
            m_scroll->verticalScrollBar()->setValue(scrolled);
        }, Qt::QueuedConnection);
    });
}

// Empty when the current symbol is not among the matches shown, in which case no tile carries the
// mark.
QString ExtensionAppearancePicker::markedSymbol() const
{
    return m_shown.contains(m_current) ? m_current : QString();
}

namespace {
constexpr int kSymbolTile = 30;
constexpr int kSymbolGap = 8;
} // namespace

// Works out the matches and swaps in a new grid for them. Tiles are not reused, since each has its
// symbol, position and ink fixed when it is made.
void ExtensionAppearancePicker::render()
{
    const QString categoryID = m_category->currentData().toString();
    const QString title = m_category->currentText();
    m_shown = m_catalog->symbolsMatching(m_query->text(), categoryID);
    m_grid = new QWidget;
    // The new grid has no tiles yet, so the count of built rows starts again; a count left from
    // the old grid would leave its first rows blank.
    m_builtRows = 0;
    if (m_shown.isEmpty()) {
        // As large as the visible area, so that the sentence is centred in what the user sees.
        m_grid->resize(m_scroll->viewport()->size());
        auto* layout = new QVBoxLayout(m_grid);
        auto* none = new QLabel(extensionSettingsText("No symbols match “%1”.").arg(m_query->text()), m_grid);
        QFont callout = none->font();
        callout.setPointSizeF(callout.pointSizeF() * 12.0 / 13.0);
        none->setFont(callout);
        QPalette p = none->palette();
        p.setColor(QPalette::WindowText, settingsOverlayColor(this, 0.6, 0.6));
        none->setPalette(p);
        none->setObjectName(QStringLiteral("noSymbols"));
        layout->addWidget(none, 0, Qt::AlignCenter);
    } else {
        // Rounds up so that a last, partly filled row counts: with ten columns, 23 symbols give
        // (23 + 9) / 10 = 3 rows, 3 × 38 - 8 = 106 high. The full height is set although few tiles
        // exist yet, which gives the scroll bar its true range from the start.
        const int rows = int((m_shown.size() + kColumns - 1) / kColumns);
        m_grid->setFixedSize(372, rows * (kSymbolTile + kSymbolGap) - kSymbolGap);
    }
    // Takes ownership of the new grid and deletes the old one with its tiles on the spot. render()
    // must therefore not be called from within a tile's click.
    m_scroll->setWidget(m_grid);
    // Called directly because the scroll bar sends its signal only when its value changes, which a
    // new grid need not cause.
    buildVisibleRows();
    // Counts all matches, not the tiles built so far.
    m_count->setText(m_query->text().isEmpty() ? extensionSettingsText("%1 symbols in %2").arg(m_shown.size()).arg(title)
                                               : extensionSettingsText("%1 symbols matching").arg(m_shown.size()));
}

// The grid's tiles are made as their rows scroll into view, so a catalogue of hundreds of symbols
// opens and filters without making a button for each.
void ExtensionAppearancePicker::buildVisibleRows()
{
    if (m_shown.isEmpty() || !m_grid)
        return;
    const int rows = int((m_shown.size() + kColumns - 1) / kColumns);
    const int bottom = m_scroll->verticalScrollBar()->value() + m_scroll->viewport()->height();
    // At the top of a viewport 235 high this is 235 / 38 + 2 = 8: rows 0 to 6 are at least partly
    // in view, and one more is ready below them. The count never goes past the last row.
    const int wanted = std::min(rows, bottom / (kSymbolTile + kSymbolGap) + 2);
    const QColor ink = palette().color(QPalette::WindowText);
    // Goes on from the last row built and does not go back: tiles stay once made, and a jump far
    // down also builds the rows in between.
    for (; m_builtRows < wanted; ++m_builtRows) {
        for (int column = 0; column < kColumns; ++column) {
            // The place in the matches, read row by row: with ten columns, row 2 and column 3 give
            // 23. The last row may end early, which the test below catches.
            const qsizetype i = qsizetype(m_builtRows) * kColumns + column;
            if (i >= m_shown.size())
                break;
            const QString name = m_shown.at(i);
            auto* tile = new QToolButton(m_grid);
            tile->setObjectName(QStringLiteral("symbol:") + name);
            tile->setAutoRaise(true);
            // Placed by hand, without a layout, at steps of 30 + 8 = 38: column 3 in row 2 stands
            // at x = 114, y = 76.
            tile->setGeometry(column * (kSymbolTile + kSymbolGap), m_builtRows * (kSymbolTile + kSymbolGap), kSymbolTile, kSymbolTile);
            tile->setIcon(kit::symbolIcon(name, ink, 15));
            tile->setIconSize(QSize(15, 15));
            tile->setToolTip(name);
            // An icon alone: a screen reader hears the symbol's name, and the marked one as chosen.
            tile->setAccessibleName(name);
            tile->setCheckable(true);
            tile->setChecked(name == m_current);
            // No bezel, under the pointer either: only the marked tile has a fill.
            const QColor fill = name == m_current ? settingsOverlayColor(this, 0.10, 0.09) : QColor(Qt::transparent);
            tile->setStyleSheet(QStringLiteral("QToolButton { border: none; background: rgba(%1,%2,%3,%4); border-radius: 6px; }")
                                    .arg(fill.red())
                                    .arg(fill.green())
                                    .arg(fill.blue())
                                    .arg(fill.alpha()));
            // A checkable button has already flipped its own state when clicked arrives, so the
            // handler sets it back before reporting the choice.
            connect(tile, &QToolButton::clicked, this, [this, tile, name] {
                // The mark moves only when the owner says the appearance changed.
                tile->setChecked(name == m_current);
                if (m_onPick)
                    m_onPick(name);
            });
            // A child added to a parent that is already on screen stays hidden until it is shown,
            // which is the case for rows built while scrolling.
            tile->show();
        }
    }
}

} // namespace kv::extensions
