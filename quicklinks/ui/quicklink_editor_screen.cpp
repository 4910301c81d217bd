/*
 * Builds the quicklink editor and ties its controls to a shared QuicklinkEditorSession, which
 * holds the link, options, focus and save error. Edits go from a control into the session, whose
 * change notice runs the form's sync() to write the state back into the controls. The same choices
 * are offered as PopoverMenuContent for the palette's menu callback or, without that callback, as
 * a QMenu. A new session, interface size or appearance brings a new form, so what must outlast
 * one, such as the caret and the chevrons' turn, lives in the session or in QuicklinkMenuChevrons.
 * QuicklinkEditorScreen answers the palette and hands saving to the coordinator.
 */
#include "quicklinks/ui/quicklink_editor_screen.h"

#include "core/localized_text.h"
#include "palette/kit/app_picker.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/menu_icons.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/bar_buttons.h"
#include "palette/kit/ui/button_caption_label.h"
#include "palette/kit/ui/tooltip_bubble.h"
#include "palette/kit/ui/editor_keys.h"
#include "palette/kit/ui/form_fields.h"
#include "palette/kit/ui/form_text_area.h"
#include "palette/kit/ui/scroll_masks.h"
#include "launcher/apps/desktop_entry.h"
#include "platform/async.h"
#include "quicklinks/quicklink_coordinator.h"
#include "quicklinks/quicklink_destination.h"

#include <QBuffer>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include <cmath>

namespace kv {

namespace {

using Field = QuicklinkEditorSession::Field;

// Looks the text up under the "QuicklinkEditor" context, so a translation has to be filed there to
// be found. Without one, Qt gives back the English text.
QString editorText(const char* english) { return QCoreApplication::translate("QuicklinkEditor", english); }

// One row of the placeholder menu. `title` is English and is translated when a menu is built;
// `text` goes into the link as it stands and is never translated. `startsSection` puts a separator
// above the row.
struct PlaceholderItem {
    const char* title;
    const char* text;
    bool startsSection;
};

// The placeholders the link field offers, in menu order.
const std::vector<PlaceholderItem>& placeholderItems()
{
    // Built once and shared by both kinds of placeholder menu, so a row added here appears in
    // each. The flags give four groups, which begin at Argument, Clipboard, Date and UUID.
    static const std::vector<PlaceholderItem> items{
        {"Argument", "{argument}", false},
        {"Named Argument", "{argument name=\"Query\"}", false},
        {"Clipboard", "{clipboard}", true},
        {"Selected Text", "{selection}", false},
        {"Date", "{date}", true},
        {"Time", "{time}", false},
        {"Date & Time", "{datetime}", false},
        {"Custom Date Format", "{date format=\"yyyy-MM-dd\"}", false},
        {"UUID", "{uuid}", true},
    };
    return items;
}

QIcon symbolIcon(const QString& name, const QColor& color, int side)
{
    return QIcon(QPixmap::fromImage(kit::symbolImage(name, color, side)));
}

// One line of text shortened in the middle to the width it is given; text() stays whole.
class MiddleElidedLabel final : public QLabel {
public:
    using QLabel::QLabel;
    // A width of zero lets the layout make the label narrower than its text. With QLabel's own
    // minimum, a long link would force the column wider than the view, and the form has no
    // horizontal scroll bar to reach the rest.
    QSize minimumSizeHint() const override { return QSize(0, std::max(QLabel::minimumSizeHint().height(), m_symbol.height())); }
    QSize sizeHint() const override
    {
        // Asks for the whole text plus the room the symbol takes, so nothing is elided while there
        // is space. The height is that of the taller of text and symbol.
        const QSize text = QLabel::sizeHint();
        return QSize(text.width() + leading(), std::max(text.height(), int(m_symbol.deviceIndependentSize().height())));
    }
    // The destination's symbol drawn before the text, `gap` from it: part of the caption, so a
    // screen reader meets the caption's words and no unnamed picture before them.
    void setSymbol(QPixmap symbol, int gap)
    {
        // A null pixmap removes the symbol. The hint changes with the symbol's width, so the
        // layout has to be told as well as the painter: update() alone would repaint into the old
        // geometry.
        m_symbol = std::move(symbol);
        m_gap = gap;
        updateGeometry();
        update();
    }
    const QPixmap& symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // QLabel's own painting is not called, since it would draw the unshortened text beneath
        // this one. The symbol is centred on the height: 20 points in a label 24 high start at y =
        // 2.
        QPainter painter(this);
        if (!m_symbol.isNull()) {
            const QSizeF side = m_symbol.deviceIndependentSize();
            painter.drawPixmap(QPointF(0, (height() - side.height()) / 2), m_symbol);
        }
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        // The text is elided to what is left beside the symbol and not to the label's full width,
        // or its end would be cut off at the right edge.
        const QRect area = rect().adjusted(leading(), 0, 0, 0);
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(font()).elidedText(text(), Qt::ElideMiddle, area.width()));
    }

private:
    // Where the text starts. A symbol 20 wide with a gap of 6 gives 26; without a symbol the
    // result is 0 whatever the gap, so plain text stays flush left.
    int leading() const { return m_symbol.isNull() ? 0 : int(m_symbol.deviceIndependentSize().width()) + m_gap; }
    QPixmap m_symbol;
    int m_gap = 0;
};

// A button of the form that shows a menu below itself: Return and Space open it too (and Down
// Arrow where `opensOnDown`), as a click does.
class MenuButton final : public QPushButton {
public:
    // The menu hangs on clicked(), so a mouse click and a programmatic click() both reach `open`.
    // The keys are dealt with separately in keyPressEvent().
    MenuButton(bool opensOnDown, QWidget* parent) : QPushButton(parent), m_opensOnDown(opensOnDown)
    {
        setFocusPolicy(Qt::StrongFocus);
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 0 12px; }"));
        connect(this, &QPushButton::clicked, this, [this] {
            if (open)
                open();
        });
    }
    // Shows the button's menu; set by the form after construction. While it is empty, a click or
    // key does nothing.
    std::function<void()> open;

    // A "chevron.down" after the label, turned half a turn while the palette's input menu hangs
    // below this button.
    void showChevron(std::shared_ptr<QuicklinkMenuChevrons> chevrons, kit::KitEnvironment& environment)
    {
        // `chevrons` must not be null, and the object name must be set before this call: the turn,
        // the menu frame and the shown state are all looked up by that name. Buttons of successive
        // forms that bear the same name thus share one chevron state, and a turn under way goes on
        // across a rebuild.
        m_chevrons = std::move(chevrons);
        m_environment = &environment;
        m_turn = &m_chevrons->turn(objectName());
        // The turn belongs to the shared chevrons and can outlive this button. With the button as
        // receiver, Qt drops the connection when the button is destroyed.
        connect(m_turn, &kit::ChevronTurn::changed, this, qOverload<>(&QWidget::update));
        // The right padding keeps the label clear of the chevron: edge padding, gap and symbol.
        // With scaled values of 12, 6 and 9 that is 27px on the right against 12px on the left.
        const int pad = int(environment.scaled(12));
        setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 0 %1px 0 %2px; }")
                          .arg(pad + int(environment.scaled(6)) + chevronSide())
                          .arg(pad));
    }
    double chevronAngle() const { return m_turn ? m_turn->angle() : 0.0; }
    // Notes where the button stood when its menu was opened, for paintEvent() to compare with the
    // open menu's frame. A button without a chevron has nowhere to keep it and ignores the call.
    void recordMenuFrame(const QRectF& frame)
    {
        if (m_chevrons)
            m_chevrons->menuFrame(objectName()) = frame;
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The base class draws the box, icon and label first, so the chevron lands on top. A
        // button on which showChevron() was never called stops here, which also keeps the null
        // m_environment from being used below.
        QPushButton::paintEvent(event);
        if (!m_turn)
            return;
        // The menu is this button's while it hangs below the frame the button gave when it
        // opened it (a later form may lay the button out a few points apart).
        const auto open = m_chevrons->openFrame ? m_chevrons->openFrame() : std::nullopt;
        const auto& mine = m_chevrons->menuFrame(objectName());
        // If no menu is open, or this button has never opened one, the chevron counts as closed.
        // The frames must match exactly, so a menu opened from another button does not turn this
        // one.
        const bool isOpen = open && mine && *open == *mine;
        bool& shown = m_chevrons->shownOpen(objectName());
        // The turn is started from painting, and just when the state differs from the one last
        // shown. That last state is kept in the shared chevrons: a rebuilt button finds it there
        // and does not start the same turn again. Each `changed` from the turn asks for another
        // paint, which draws the next angle.
        if (shown != isOpen) {
            shown = isOpen;
            m_turn->setOpen(isOpen, !kit::Motion::animationsEnabled());
        }
        // Puts the drawn angle, in radians, where code that has just a QWidget can read it by
        // property name.
        setProperty("chevronAngle", m_turn->angle());
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double side = chevronSide();
        const QRectF box(width() - m_environment->scaled(12) - side, (height() - side) / 2, side, side);
        // The origin moves to the middle of the chevron's box before the rotation, so the symbol
        // spins in place. QPainter wants degrees: an angle of pi becomes 180 and the chevron
        // points up.
        painter.translate(box.center());
        painter.rotate(m_turn->angle() * 180 / M_PI);
        kit::drawSymbol(painter, QStringLiteral("chevron.down"), QRectF(-side / 2, -side / 2, side, side),
                        m_environment->color(kit::DesignTokens::textSecondary()), 600);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        const int key = event->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space || (m_opensOnDown && key == Qt::Key_Down)) {
            // Enter on the keypad arrives with KeypadModifier, so that counts as unmodified. With
            // Shift, Ctrl or the like the key goes on to QPushButton.
            if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
                if (open)
                    open();
                // Returning without the base class keeps QPushButton from seeing the press. It
                // would otherwise go down on Space and click on release, opening the menu a second
                // time.
                return;
            }
        }
        QPushButton::keyPressEvent(event);
    }

private:
    // Whole points, so that the padding in showChevron() and the drawing in paintEvent() use the
    // same size. Needs m_environment, which showChevron() sets.
    int chevronSide() const { return int(std::round(m_environment->scaled(9))); }

    bool m_opensOnDown;
    std::shared_ptr<QuicklinkMenuChevrons> m_chevrons;
    kit::KitEnvironment* m_environment = nullptr;
    // Points into m_chevrons, which this button holds on to for as long as it lives. Null means a
    // button without a chevron.
    kit::ChevronTurn* m_turn = nullptr;
};


// The editor's form for one session. The controls are created once, in the constructor, with sizes
// and colours fixed for the current scale and appearance; afterwards sync() changes values and
// never the layout. Focus is decided by the session: clicks report to it through FocusReporter,
// Tab asks it to move, and applyFocus() carries its choice out.
class QuicklinkEditorForm final : public QScrollArea {
public:
    QuicklinkEditorForm(QuicklinkCoordinator& coordinator, std::shared_ptr<QuicklinkEditorSession> session,
                        kit::KitEnvironment& environment, const kit::AppCatalog* catalog, QuicklinkInputMenu openInputMenu,
                        std::shared_ptr<QuicklinkMenuChevrons> chevrons, Scheduler* scheduler, QWidget* parent)
        : QScrollArea(parent), m_coordinator(coordinator), m_session(std::move(session)), m_environment(environment),
          m_catalog(catalog), m_openInputMenu(std::move(openInputMenu))
    {
        // showChevron() uses the chevrons without a null check, so a caller that passes none gets
        // a private set. Its state then ends with this form.
        if (!chevrons)
            chevrons = std::make_shared<QuicklinkMenuChevrons>();
        // QuicklinkEditorScreen::content() finds the form shown now by this name, so the two must
        // stay the same.
        setObjectName(QStringLiteral("quicklinkEditor"));
        // Sizes and colours below are worked out once from these two. fits() compares them with
        // the current values to tell when the form has to be built anew.
        m_builtScale = environment.metrics().scale;
        m_builtAppearance = environment.appearance();
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setFocusPolicy(Qt::NoFocus);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
        auto* body = new QWidget(this);
        body->setObjectName(QStringLiteral("quicklinkEditorBody"));
        body->setAutoFillBackground(false);
        // Tab and Shift+Tab go round the session's fields, whichever control has the keyboard;
        // the link's text area does it itself, and types a tab on Alt+Tab.
        auto* keys = new kit::EditorKeys({[c = &coordinator] { c->saveEditor(); }, [c = &coordinator] { c->closeEditor(); },
                                          [this, session = m_session](QObject* control, bool backward) {
                                              // False leaves Tab to the text area, which calls its
                                              // own moveFocus; handling it here too would move
                                              // twice. m_link is still null when this lambda is
                                              // made and is read through `this` at the time of the
                                              // key press.
                                              if (control == m_link)
                                                  return false;
                                              session->moveFocus(backward);
                                              return true;
                                          }},
                                         this);
        const QColor secondary = environment.color(kit::DesignTokens::textSecondary());
        m_orange = environment.color(kit::DesignTokens::systemOrange());
        auto* layout = new QVBoxLayout(body);
        layout->setContentsMargins(int(environment.scaled(56)), int(environment.scaled(8)), int(environment.scaled(56)),
                                   int(environment.scaled(8)));
        layout->setSpacing(int(environment.scaled(20)));
        auto* form = new QFormLayout;
        form->setHorizontalSpacing(int(environment.scaled(16)));
        form->setVerticalSpacing(int(environment.scaled(20)));
        form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
        layout->addLayout(form);
        const int boxHeight = int(environment.scaled(36) - environment.scaled(2));

        // Link, its placeholder menu and what it resolves to.
        auto* linkColumn = new QVBoxLayout;
        linkColumn->setSpacing(int(environment.scaled(8)));
        // The link and its placeholder button share one field box.
        auto* linkBox = new QWidget(body);
        auto* linkBoxLayout = new QVBoxLayout(linkBox);
        linkBoxLayout->setContentsMargins(0, 0, 0, int(environment.scaled(8)));
        linkBoxLayout->setSpacing(int(environment.scaled(4)));
        // A link wraps over as many lines as it needs; Return never breaks it.
        m_link = new kit::FormTextArea(environment, linkBox);
        m_link->setObjectName(QStringLiteral("quicklinkLink"));
        m_link->setAccessibleName(editorText("Quicklink link"));
        m_link->setAllowsLineBreaks(false);
        m_link->setMinimumFieldHeight(
            QuicklinkEditorScreen::linkMinimumHeight(environment.metrics().scale, QFontMetrics(environment.font(kit::DesignTokens::bodyFont)).height()));
        // Takes a share in the session and not `this`, as moving the focus is the session's
        // business; the form follows when sync() sees the focused field change.
        m_link->moveFocus = [session = m_session](bool backward) { session->moveFocus(backward); };
        linkBoxLayout->addWidget(m_link);
        auto* insertRow = new QHBoxLayout;
        insertRow->setContentsMargins(int(environment.scaled(12)), 0, int(environment.scaled(12)), 0);
        insertRow->addStretch(1);
        m_placeholders = new MenuButton(false, this);
        m_placeholders->setObjectName(QStringLiteral("insertPlaceholder"));
        m_placeholders->setText(editorText("Insert Placeholder"));
        // Without focus of its own, a click on this button leaves the keyboard and the selection
        // with the link, which is where the chosen placeholder goes.
        m_placeholders->setFocusPolicy(Qt::NoFocus);
        m_placeholders->open = [this] { openPlaceholderMenu(); };
        m_placeholders->showChevron(chevrons, environment);
        insertRow->addWidget(m_placeholders);
        linkBoxLayout->addLayout(insertRow);
        // Wraps the box that holds both the text area and the button, so one focus frame goes
        // round the two. The other chromes below do the same for name with icon, and for the
        // application button.
        m_linkChrome = new kit::FormFieldChrome(linkBox, environment, this);
        linkColumn->addWidget(m_linkChrome);
        m_caption = new MiddleElidedLabel(this);
        m_caption->setObjectName(QStringLiteral("quicklinkLinkCaption"));
        m_caption->setFont(environment.font(kit::DesignTokens::calloutFont));
        linkColumn->addWidget(m_caption);
        form->addRow(editorText("Link"), linkColumn);

        // Name and icon in one box.
        auto* nameBox = new QWidget(this);
        auto* nameRow = new QHBoxLayout(nameBox);
        nameRow->setContentsMargins(0, 0, 0, 0);
        nameRow->setSpacing(0);
        m_name = new kit::FormTextInput(environment, nameBox);
        m_name->setText(m_session->name());
        m_name->setObjectName(QStringLiteral("quicklinkName"));
        m_name->setAccessibleName(editorText("Quicklink name"));
        m_name->setPlaceholderText(editorText("Search GitHub"));
        m_name->setFixedHeight(boxHeight);
        nameRow->addWidget(m_name, 1);
        auto* divider = new QWidget(this);
        divider->setFixedSize(1, int(environment.scaled(20)));
        divider->setAutoFillBackground(true);
        QPalette dividerColours = divider->palette();
        dividerColours.setColor(QPalette::Window, environment.color(kit::dynamicOverlayColor(0.12, 0.10)));
        divider->setPalette(dividerColours);
        nameRow->addWidget(divider);
        m_icon = new MenuButton(false, this);
        m_icon->setObjectName(QStringLiteral("quicklinkIcon"));
        // The button shows a picture and no text, so this name is what a screen reader has to go
        // by.
        m_icon->setAccessibleName(editorText("Quicklink icon"));
        // The kit's tooltip, above the button at its trailing edge.
        if (scheduler)
            kit::attachTooltip(m_icon, kit::TooltipLabel::text(editorText("Choose an icon")), kit::TooltipAlignment::trailing,
                               kit::TooltipEdge::top, false, environment, *scheduler);
        else
            m_icon->setToolTip(editorText("Choose an icon"));
        m_icon->setFixedHeight(boxHeight);
        m_icon->open = [this] { openIconMenu(); };
        m_icon->showChevron(chevrons, environment);
        nameRow->addWidget(m_icon);
        m_nameChrome = new kit::FormFieldChrome(nameBox, environment, this);
        m_nameChrome->setFixedHeight(boxHeight);
        // A label of its own: the form would give it a buddy and read "&" as a mnemonic.
        form->addRow(new QLabel(editorText("Name & Icon"), this), m_nameChrome);

        // The application the link opens with.
        m_application = new MenuButton(true, this);
        m_application->setObjectName(QStringLiteral("quicklinkApplication"));
        m_application->setAccessibleName(editorText("Open With"));
        m_application->setFixedHeight(boxHeight);
        m_application->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_application->open = [this] { openApplicationMenu(); };
        m_application->showChevron(chevrons, environment);
        m_applicationChrome = new kit::FormFieldChrome(m_application, environment, this);
        m_applicationChrome->setFixedHeight(boxHeight);
        form->addRow(editorText("Open With"), m_applicationChrome);

        // The options and the last save error.
        auto* options = new QVBoxLayout;
        options->setSpacing(int(environment.scaled(10)));
        // Makes one checkbox with its subtitle and returns the box. The subtitle also becomes the
        // box's accessible description, and its object name is derived: "quicklinkPin" gives
        // "quicklinkPinSubtitle". It captures by reference and is called within this constructor,
        // while `options` and `secondary` still exist.
        const auto option = [&](const char* title, const char* subtitle, const char* name) {
            auto* box = new QCheckBox(editorText(title), this);
            box->setObjectName(QString::fromLatin1(name));
            auto* column = new QVBoxLayout;
            column->setSpacing(int(environment.scaled(2)));
            column->addWidget(box);
            auto* sub = new kit::ButtonCaptionLabel(box, editorText(subtitle), this);
            sub->setObjectName(QString::fromLatin1(name) + QStringLiteral("Subtitle"));
            box->setAccessibleDescription(sub->text());
            sub->setFont(environment.font(kit::DesignTokens::calloutFont));
            QPalette colours = sub->palette();
            colours.setColor(QPalette::WindowText, secondary);
            sub->setPalette(colours);
            sub->setContentsMargins(int(environment.scaled(24)), 0, 0, 0);
            column->addWidget(sub);
            options->addLayout(column);
            return box;
        };
        m_rootSearch = option("Show in root search", "List this quicklink alongside apps and commands.", "quicklinkRootSearch");
        m_pin = option("Pin to top", "Keep it above the other quicklinks.", "quicklinkPin");
        // Stays in the layout all the time; sync() shows it when the session has an error message
        // and hides it otherwise.
        m_error = new QLabel(this);
        m_error->setObjectName(QStringLiteral("quicklinkError"));
        m_error->setWordWrap(true);
        m_error->setFont(environment.font(kit::DesignTokens::calloutFont));
        QPalette errorColours = m_error->palette();
        errorColours.setColor(QPalette::WindowText, m_orange);
        m_error->setPalette(errorColours);
        options->addWidget(m_error);
        form->addRow(QString(), options);
        // The form layout sets a label at the top of a taller row, no taller than 7/4 of its own
        // height, which put each label's text above its field's. As tall as a field's box, a label
        // is centred on the box: on the link's own box in the link's column.
        for (int row = 0; row < form->rowCount(); ++row) {
            QLayoutItem* item = form->itemAt(row, QFormLayout::LabelRole);
            if (auto* label = item ? qobject_cast<QLabel*>(item->widget()) : nullptr) {
                label->setFixedHeight(boxHeight);
                label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            }
        }
        layout->addStretch(1);
        setWidget(body);
        // The form fades into the palette's edges while it can scroll.
        new kit::EdgeDissolveMask(this, environment);

        for (QWidget* control : std::initializer_list<QWidget*>{m_link, m_name, m_icon, m_application, m_rootSearch, m_pin,
                                                                 m_placeholders})
            control->installEventFilter(keys);
        // The palette builds the form anew on many of its changes: the link and its caret come
        // back from the session.
        m_link->setBoundText(m_session->link(), boundSelection());

        // The caret can move before the text change is reported: the text always goes first, or
        // the session would put the old link back under the caret.
        connect(m_link, &kit::FormTextArea::textEdited, this, [this](const QString&) { reportLink(); });
        // A caret move sends the text along as well, through the same function, so whichever
        // signal comes first the session gets the text before the selection.
        connect(m_link, &kit::FormTextArea::selectionEdited, this, [this](int, int) { reportLink(); });
        // textEdited comes from typing and not from setText(), so writing the session's name into
        // the field in sync() does not come back here.
        connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) { m_session->setName(text); });
        // toggled also fires for setChecked(). When sync() changes a box, the session is therefore
        // handed the value it holds already.
        connect(m_rootSearch, &QCheckBox::toggled, this, [this](bool on) { m_session->setShowsInRootSearch(on); });
        connect(m_pin, &QCheckBox::toggled, this, [this](bool on) { m_session->setIsPinned(on); });
        // A click on a control makes it the session's focused field.
        for (auto [widget, field] : std::initializer_list<std::pair<QWidget*, Field>>{
                 {m_link, Field::link}, {m_name, Field::name}, {m_icon, Field::icon}, {m_application, Field::application},
                 {m_rootSearch, Field::rootSearch}, {m_pin, Field::pin}})
            widget->installEventFilter(new FocusReporter(m_session, field, widget));
        // Kept as a member, since the callback uses `this`. The direct sync() that follows fills
        // the controls at once and does not wait for a first change.
        m_subscription = m_session->observe([this] { sync(); });
        sync();
        // Once the palette has placed its own focus for this rendering.
        QTimer::singleShot(0, this, [this] { applyFocus(); });
    }

private:
    // Tells the session which field the user moved to, by click or by the toolkit's own focus.
    class FocusReporter final : public QObject {
    public:
        // The watched widget is also the parent, so the reporter goes when its control does. It
        // shares ownership of the session.
        FocusReporter(std::shared_ptr<QuicklinkEditorSession> session, Field field, QObject* parent)
            : QObject(parent), m_session(std::move(session)), m_field(field)
        {
        }

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::FocusIn) {
                const auto reason = static_cast<QFocusEvent*>(event)->reason();
                // Of the ways to gain focus, just the mouse is reported. applyFocus() sets focus
                // with OtherFocusReason, so the session's own choice does not come back to it as a
                // user's move.
                if (reason == Qt::MouseFocusReason)
                    m_session->setFocusedField(m_field);
            }
            // Watches without taking the event: the base class returns false, and the control
            // still gets its focus-in.
            return QObject::eventFilter(watched, event);
        }

    private:
        std::shared_ptr<QuicklinkEditorSession> m_session;
        Field m_field;
    };

    QWidget* widgetFor(std::optional<Field> field) const
    {
        // A session without a focused field puts the keyboard in the link. The default branch
        // covers Field::link too.
        switch (field.value_or(Field::link)) {
        case Field::name: return m_name;
        case Field::icon: return m_icon;
        case Field::application: return m_application;
        case Field::rootSearch: return m_rootSearch;
        case Field::pin: return m_pin;
        default: return m_link;
        }
    }

    void reportLink()
    {
        // sync() writes into the text area, and signals that this sets off must not be taken for
        // edits: the text and caret would go back to the session in the middle of an update.
        if (m_syncing)
            return;
        m_session->setLink(m_link->boundText());
        const QTextCursor cursor = m_link->textCursor();
        // The cursor has a start and an end, the session a location and a length: characters 3 to
        // 7 selected become {3, 4}, and a bare caret at 5 becomes {5, 0}. Start is never after
        // end, whichever way the user dragged.
        m_session->setSelection(QuicklinkEditorSession::Selection{cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()});
    }

    std::optional<std::pair<int, int>> boundSelection() const
    {
        // The way back from reportLink(), as location and length. Without a stored selection the
        // text area is given none.
        if (const auto selection = m_session->selection())
            return std::pair<int, int>(int(selection->location), int(selection->length));
        return std::nullopt;
    }

    QString shownSymbol() const
    {
        if (m_session->iconSymbol())
            return *m_session->iconSymbol();
        // With no icon chosen the symbol follows from the link. A temporary Quicklink that has
        // just its link set is asked, so the same rule serves here as for any other Quicklink.
        Quicklink probe;
        probe.link = m_session->link();
        return probe.symbolName(m_coordinator.homeDirectory());
    }

    void syncCaption()
    {
        // Surrounding blanks are ignored for the caption; the link in the session keeps them.
        const QString link = m_session->link().trimmed();
        QPalette colours = m_caption->palette();
        colours.setColor(QPalette::WindowText, m_environment.color(kit::DesignTokens::textSecondary()));
        // One branch below sets a symbol. Clearing it first keeps the picture of an earlier
        // destination from standing before a hint or an error.
        m_caption->setSymbol({}, 0);
        // A closing brace counts when it comes after the first opening one: "a{b}" has them at 1
        // and 3 and is treated as a placeholder. In "}{" nothing follows the opening brace, so the
        // text goes on to be classified. This test comes before classify(), since a link with
        // unfilled placeholders is not yet the address it will open.
        const qsizetype open = link.indexOf(u'{');
        if (link.isEmpty()) {
            m_caption->clear();
        } else if (open >= 0 && link.indexOf(u'}', open + 1) > open) {
            m_caption->setText(editorText("Resolved when you open it — placeholders are filled in first."));
        } else if (const auto destination = QuicklinkDestination::classify(link, m_coordinator.homeDirectory())) {
            // A path is shown as the file path it resolves to, and any other kind as its fully
            // encoded URL, so the caption can differ from what was typed.
            const QString resolved = destination->kind() == QuicklinkDestination::Kind::path
                                         ? destination->filePath()
                                         : destination->url().toString(QUrl::FullyEncoded);
            m_caption->setText(resolved);
            const int side = int(m_environment.scaled(20));
            m_caption->setSymbol(symbolIcon(destination->symbolName(), colours.color(QPalette::WindowText), side).pixmap(side),
                                 int(m_environment.scaled(6)));
        } else {
            m_caption->setText(editorText("This doesn't look like a URL, file path, or deeplink."));
            // Changes the local palette, which the last line of the function applies for every
            // branch; after a good link the secondary colour is thus back.
            colours.setColor(QPalette::WindowText, m_orange);
        }
        m_caption->setPalette(colours);
    }

    void syncApplication()
    {
        // Values for a session without a chosen application. The branches below replace them step
        // by step: first the bare identifier, which is what stays without a catalogue, then a name
        // and either an icon file or a ready picture.
        QString name = editorText("Default app");
        QImage icon;
        QString iconFile;
        if (const auto& bundleID = m_session->openWithBundleID()) {
            name = *bundleID;
            if (m_catalog) {
                // Kept in a local variable because `listed` is an iterator into it and is used
                // after the search.
                const auto apps = m_catalog->apps();
                const auto listed = std::ranges::find(apps, *bundleID, &kit::AppEntry::bundleID);
                if (listed != apps.end()) {
                    name = listed->name;
                    iconFile = listed->iconFile;
                    // A catalogue without desktop files hands its own pictures.
                    if (iconFile.isEmpty())
                        icon = m_catalog->icon(*listed);
                } else {
                    // An application the catalogue does not list: looked for among the installed
                    // desktop entries off the main thread, once per form; meanwhile, and when
                    // none is installed, its identifier with the generic application icon.
                    if (!m_unlistedApplication || m_unlistedApplication->id != *bundleID) {
                        // Filled with the identifier as its own name before the search starts.
                        // sync() may run many times meanwhile; each run finds the same id here and
                        // starts no second search. Choosing another unlisted application replaces
                        // the entry and does start one.
                        m_unlistedApplication = UnlistedApplication{*bundleID, *bundleID, {}};
                        QPointer<QuicklinkEditorForm> self(this);
                        runOffMain(
                            this,
                            [id = *bundleID, languages = QLocale().uiLanguages()] { return findInstalledDesktopEntry(id, languages); },
                            [self, id = *bundleID](std::optional<InstalledDesktopEntry> found) {
                                // The result is dropped when the form is gone, nothing was found,
                                // or another unlisted application has been chosen since.
                                if (!self || !found || !self->m_unlistedApplication || self->m_unlistedApplication->id != id)
                                    return;
                                self->m_unlistedApplication->name = found->name;
                                self->m_unlistedApplication->file = found->path;
                                // Runs the whole function again and does not set the button
                                // directly: the session may have moved on to a listed application
                                // or the default one. The stored id matches now, so no new search
                                // follows.
                                self->syncApplication();
                            });
                    }
                    name = m_unlistedApplication->name;
                    iconFile = m_unlistedApplication->file;
                    if (iconFile.isEmpty())
                        icon = m_catalog->genericApplicationIcon();
                }
            }
        }
        // A catalogue application's icon is its desktop file's, from the icon cache: at once
        // when the cache holds it, else once it has been loaded off the main thread.
        m_applicationIconFile = iconFile;
        // Null when there is no file to load or no icon source. The button then keeps the picture
        // found above, or has none.
        kit::MenuIconSource* icons = iconFile.isEmpty() ? nullptr : kit::menuIconSource();
        const std::optional<QImage> cached = icons ? icons->cachedFileIcon(iconFile) : std::nullopt;
        if (cached)
            icon = *cached;
        m_application->setText(name);
        m_application->setIcon(icon.isNull() ? QIcon() : QIcon(QPixmap::fromImage(icon)));
        // Asks once per file: the first pass stores the name and gets the old, different one back;
        // the next pass with the same file gets an equal name and skips the request. The test
        // stands last so that the name is stored just when a request really goes out.
        if (icons && !cached && std::exchange(m_applicationIconAsked, iconFile) != iconFile) {
            QPointer<QuicklinkEditorForm> self(this);
            icons->rowImage(iconFile, [self, iconFile](std::optional<QImage> loaded) {
                // By the time the picture arrives the user may have chosen another application.
                // m_applicationIconFile then names another file, and the late picture is ignored.
                if (self && loaded && !loaded->isNull() && self->m_applicationIconFile == iconFile)
                    self->m_application->setIcon(QIcon(QPixmap::fromImage(*loaded)));
            });
        }
        m_application->setIconSize(QSize(int(m_environment.scaled(20)), int(m_environment.scaled(20))));
        m_application->setAccessibleDescription(name);
    }

    // Brings the controls in line with the session. Runs at the end of construction and on each
    // change the session reports, including changes that came from these very controls, so it must
    // leave alone what is already right.
    void sync()
    {
        m_syncing = true;
        // Writing the text back on every change would disturb the caret while the user types, so
        // it is written when it differs, together with the stored selection.
        if (m_link->boundText() != m_session->link())
            m_link->setBoundText(m_session->link(), boundSelection());
        // setText() puts the cursor at the end. Skipping it for equal text lets the user type in
        // the middle of the name.
        if (m_name->text() != m_session->name())
            m_name->setText(m_session->name());
        m_rootSearch->setChecked(m_session->showsInRootSearch());
        m_pin->setChecked(m_session->isPinned());
        const int iconSide = int(m_environment.scaled(14));
        m_icon->setIcon(symbolIcon(shownSymbol(), m_environment.color(kit::DesignTokens::textPrimary()), iconSide));
        m_icon->setIconSize(QSize(iconSide, iconSide));
        syncApplication();
        syncCaption();
        m_error->setText(m_session->errorMessage().value_or(QString()));
        m_error->setVisible(m_session->errorMessage().has_value());
        m_syncing = false;
        syncChrome();
        // Focus moves when the session's field has changed since it was last applied, and not on
        // every change. An unrelated update thus does not pull the keyboard away from where it is.
        if (m_focused != m_session->focusedField())
            applyFocus();
    }

    // A box is drawn focused while the session's focus is on its field, or on the icon button
    // that shares the name's box.
    void syncChrome()
    {
        const auto& f = m_session->focusedField();
        m_linkChrome->setFocused(f == Field::link);
        m_nameChrome->setFocused(f == Field::name || f == Field::icon);
        m_applicationChrome->setFocused(f == Field::application);
    }

    void applyFocus()
    {
        // Remembered before the focus moves, so a sync() set off by the move finds nothing left to
        // apply.
        m_focused = m_session->focusedField();
        if (QWidget* target = widgetFor(m_focused); target && !target->hasFocus())
            target->setFocus(Qt::OtherFocusReason);
    }

    void popUp(QMenu* menu, QWidget* below, QAction* current)
    {
        // The menu is made for one showing and deletes itself when closed; callers must not keep
        // it.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        if (current)
            menu->setActiveAction(current);
        // The offset lines up the right edges: a button 300 wide and a menu 220 wide give x = 80.
        // A wider menu gives a negative offset and reaches out to the left. The size hint is used
        // because the menu has not been shown yet.
        menu->popup(below->mapToGlobal(QPoint(below->width() - menu->sizeHint().width(), below->height())), current);
    }

    QMenu* buildPlaceholderMenu()
    {
        auto* menu = new QMenu(this);
        menu->setObjectName(QStringLiteral("quicklinkPlaceholderMenu"));
        // Opening the menu takes the keyboard from the link: the cursor as it was goes with each item.
        const auto remembered = m_session->selection();
        for (const PlaceholderItem& item : placeholderItems()) {
            if (item.startsSection)
                menu->addSeparator();
            const QString text = QString::fromUtf8(item.text);
            menu->addAction(editorText(item.title), this, [this, text, remembered] {
                // The order matters: the remembered selection goes back first, as insert() puts
                // the text there, and then the link gets the focus. applyFocus() is called
                // outright because the session's field may have been the link all along, in which
                // case sync() sees no change.
                m_session->setSelection(remembered);
                m_session->insert(text);
                m_session->setFocusedField(Field::link);
                applyFocus();
            });
        }
        return menu;
    }

    QMenu* buildIconMenu()
    {
        auto* menu = new QMenu(this);
        menu->setObjectName(QStringLiteral("quicklinkIconMenu"));
        const QColor colour = m_environment.color(kit::DesignTokens::textPrimary());
        QAction* automatic = menu->addAction(symbolIcon(QStringLiteral("link"), colour, 16), editorText("Automatic"), this,
                                             [this] { m_session->setIconSymbol(std::nullopt); });
        // Automatic counts as current until a listed symbol matches. It stays so for an icon that
        // is not among the choices.
        QAction* current = automatic;
        menu->addSeparator();
        for (const QString& name : QuicklinkEditorScreen::iconChoices()) {
            QAction* action = menu->addAction(symbolIcon(name, colour, 16), name, this, [this, name] { m_session->setIconSymbol(name); });
            if (m_session->iconSymbol() == name)
                current = action;
        }
        menu->setProperty("currentTitle", current->text());
        m_menuCurrent = current;
        return menu;
    }

    QMenu* buildApplicationMenu()
    {
        auto* menu = new QMenu(this);
        menu->setObjectName(QStringLiteral("quicklinkApplicationMenu"));
        // Choosing this row clears the application. It is the current row unless an entry below
        // matches, which also covers an identifier the catalogue does not list.
        QAction* current = menu->addAction(editorText("Default app"), this, [this] { m_session->setOpenWithBundleID(std::nullopt); });
        bool first = true;
        bool chosen = false;
        if (m_catalog) {
            for (const kit::AppEntry& app : m_catalog->apps()) {
                if (!app.isApplication || app.bundleID.isEmpty())
                    continue;
                // The separator is added with the first entry that passes the filter, so a
                // catalogue without usable applications leaves no loose line at the end.
                if (first)
                    menu->addSeparator();
                first = false;
                const QImage icon = m_catalog->icon(app);
                QAction* action = menu->addAction(icon.isNull() ? QIcon() : QIcon(QPixmap::fromImage(icon)), app.name, this,
                                                  [this, id = app.bundleID] { m_session->setOpenWithBundleID(id); });
                // `chosen` keeps the first match when two entries share an identifier; otherwise
                // the last one would be marked.
                if (!chosen && m_session->openWithBundleID() == app.bundleID) {
                    current = action;
                    chosen = true;
                }
            }
        }
        menu->setProperty("currentTitle", current->text());
        m_menuCurrent = current;
        return menu;
    }

    // Below `control`, trailing edges together, in the palette's coordinates.
    void openInPalette(PopoverMenuContent content, QWidget* control, int index)
    {
        // The frame is recorded before the menu opens, because paintEvent() compares the open
        // menu's frame with it. The very same rectangle goes to both, so they match exactly.
        const QRect frame(control->mapTo(control->window(), QPoint(0, 0)), control->size());
        if (auto* button = dynamic_cast<MenuButton*>(control))
            button->recordMenuFrame(QRectF(frame));
        m_openInputMenu(std::move(content), QRectF(frame), index);
    }

    // Leaves the session's focused field as it is, unlike the icon and application menus, since a
    // placeholder goes into the link and not into a field of its own. The refocus callback holds a
    // QPointer: the form may have been replaced by the time an item is chosen.
    void openPlaceholderMenu()
    {
        if (m_openInputMenu) {
            QPointer<QuicklinkEditorForm> self(this);
            openInPalette(QuicklinkEditorScreen::placeholderMenu(m_session,
                                                                 [self] {
                                                                     if (self)
                                                                         self->applyFocus();
                                                                 }),
                          m_placeholders, 0);
            return;
        }
        QMenu* menu = buildPlaceholderMenu();
        popUp(menu, m_placeholders, menu->actions().value(0));
    }
    void openIconMenu()
    {
        // Set before the menu opens, so the session counts the button as focused even when it was
        // reached by keyboard or by a programmatic click. openApplicationMenu() does the same.
        m_session->setFocusedField(Field::icon);
        if (m_openInputMenu) {
            auto [content, index] = QuicklinkEditorScreen::iconMenu(m_session);
            openInPalette(std::move(content), m_icon, index);
            return;
        }
        // Building the menu also sets m_menuCurrent, so it has to come before popUp() reads it.
        QMenu* menu = buildIconMenu();
        popUp(menu, m_icon, m_menuCurrent);
    }
    void openApplicationMenu()
    {
        m_session->setFocusedField(Field::application);
        if (m_openInputMenu) {
            auto [content, index] = QuicklinkEditorScreen::applicationMenu(m_session, m_catalog);
            openInPalette(std::move(content), m_application, index);
            return;
        }
        QMenu* menu = buildApplicationMenu();
        popUp(menu, m_application, m_menuCurrent);
    }

public:
    // Whether this form, as built, is the one to show for `session` now: the same session at the
    // interface size and in the appearance it was built for.
    bool fits(const std::shared_ptr<QuicklinkEditorSession>& session) const
    {
        return session == m_session && m_builtScale == m_environment.metrics().scale
               && m_builtAppearance == m_environment.appearance();
    }

private:
    double m_builtScale = 1;
    kit::Appearance m_builtAppearance = kit::Appearance::light;
    QuicklinkCoordinator& m_coordinator;
    std::shared_ptr<QuicklinkEditorSession> m_session;
    kit::KitEnvironment& m_environment;
    // Not owned and may be null. The application menu then has just the default row, and a chosen
    // application shows as its bare identifier.
    const kit::AppCatalog* m_catalog;
    // The desktop file whose icon the application button shows or waits for.
    QString m_applicationIconFile;
    // The file last asked for, as against m_applicationIconFile, which is the one wanted now. The
    // first prevents repeated requests, the second rejects late answers.
    QString m_applicationIconAsked;
    // A chosen application the catalogue does not list: its name and desktop file once found.
    struct UnlistedApplication {
        QString id;
        QString name;
        QString file;
    };
    std::optional<UnlistedApplication> m_unlistedApplication;
    QColor m_orange;
    kit::FormTextArea* m_link = nullptr;
    MenuButton* m_placeholders = nullptr;
    MiddleElidedLabel* m_caption = nullptr;
    // Opens a menu inside the palette. When empty, the form uses QMenu popups.
    QuicklinkInputMenu m_openInputMenu;
    kit::FormFieldChrome* m_linkChrome = nullptr;
    kit::FormFieldChrome* m_nameChrome = nullptr;
    kit::FormFieldChrome* m_applicationChrome = nullptr;
    QLineEdit* m_name = nullptr;
    MenuButton* m_icon = nullptr;
    MenuButton* m_application = nullptr;
    QCheckBox* m_rootSearch = nullptr;
    QCheckBox* m_pin = nullptr;
    QLabel* m_error = nullptr;
    // Belongs to the menu that was built last and goes with it. Valid for the popUp() call right
    // after the build, not later.
    QAction* m_menuCurrent = nullptr;
    Subscription m_subscription;
    // The field applyFocus() last acted on, not necessarily the one that has the keyboard at the
    // moment.
    std::optional<Field> m_focused;
    // True while sync() writes into the controls; reportLink() then does nothing.
    bool m_syncing = false;
};

} // namespace

QuicklinkMenuChevrons::QuicklinkMenuChevrons() = default;
// Defined here, where kit::ChevronTurn is a complete type, as destroying the turns held by
// unique_ptr requires.
QuicklinkMenuChevrons::~QuicklinkMenuChevrons() = default;

kit::ChevronTurn& QuicklinkMenuChevrons::turn(const QString& name)
{
    // Makes the turn on the first request for a name and returns the same one afterwards. It lives
    // behind a unique_ptr, so the reference stays good when further names are added; MenuButton
    // relies on that and keeps a pointer to it.
    auto& turn = m_turns[name];
    if (!turn)
        turn = std::make_unique<kit::ChevronTurn>();
    return *turn;
}

// The coordinator and the environment are kept by reference and must outlive the screen. The rest
// is optional: without a catalogue no applications are listed, without a menu callback QMenu is
// used, without chevrons each form makes its own, and without a scheduler the icon button has a
// plain Qt tooltip.
QuicklinkEditorScreen::QuicklinkEditorScreen(QuicklinkCoordinator& coordinator, kit::KitEnvironment& environment,
                                             const kit::AppCatalog* catalog, QuicklinkInputMenu openInputMenu,
                                             std::shared_ptr<QuicklinkMenuChevrons> chevrons, Scheduler* scheduler)
    : m_coordinator(coordinator), m_environment(environment), m_catalog(catalog), m_openInputMenu(std::move(openInputMenu)),
      m_chevrons(std::move(chevrons)), m_scheduler(scheduler)
{
}

namespace {

// Fills in the fields that the editor's menus use; anything else in the item keeps its default.
kit::PopoverMenuItem menuItem(QString title, kit::PopoverMenuIcon icon, bool startsSection, std::function<void()> action)
{
    kit::PopoverMenuItem item;
    item.title = std::move(title);
    item.icon = std::move(icon);
    item.startsSection = startsSection;
    item.action = std::move(action);
    return item;
}

} // namespace

PopoverMenuContent QuicklinkEditorScreen::placeholderMenu(const std::shared_ptr<QuicklinkEditorSession>& session,
                                                          std::function<void()> refocus)
{
    PopoverMenuContent menu;
    // Opening the menu takes the keyboard from the link: the caret as it was goes with each item.
    const auto remembered = session->selection();
    // The items hold the session weakly, so an open menu does not keep a closed editor's session
    // alive; a choice made after it has gone does nothing. `session` itself must not be null, as
    // its selection is read right away.
    std::weak_ptr<QuicklinkEditorSession> weak = session;
    for (const PlaceholderItem& placeholder : placeholderItems())
        menu.items.push_back(menuItem(editorText(placeholder.title), kit::PopoverMenuIcon::blank(), placeholder.startsSection,
                                      [weak, text = QString::fromUtf8(placeholder.text), remembered, refocus] {
                                          const auto s = weak.lock();
                                          if (!s)
                                              return;
                                          s->setSelection(remembered);
                                          s->insert(text);
                                          s->setFocusedField(Field::link);
                                          // May be empty. It is needed where the session's field
                                          // was the link already and no change of field would move
                                          // the keyboard back.
                                          if (refocus)
                                              refocus();
                                      }));
    return menu;
}

std::pair<PopoverMenuContent, int> QuicklinkEditorScreen::iconMenu(const std::shared_ptr<QuicklinkEditorSession>& session)
{
    PopoverMenuContent menu;
    std::weak_ptr<QuicklinkEditorSession> weak = session;
    menu.items.push_back(menuItem(editorText("Automatic"), kit::PopoverMenuIcon::symbol(QStringLiteral("link")), false, [weak] {
        if (const auto s = weak.lock())
            s->setIconSymbol(std::nullopt);
    }));
    // Row 0 is Automatic, so the choice at index i is row i + 1: "star" is at index 4 and gives 5.
    // An icon outside the list leaves 0, as does no icon at all.
    int highlighted = 0;
    const auto& names = iconChoices();
    for (std::size_t i = 0; i < names.size(); ++i) {
        menu.items.push_back(menuItem(names[i], kit::PopoverMenuIcon::symbol(names[i]), i == 0, [weak, name = names[i]] {
            if (const auto s = weak.lock())
                s->setIconSymbol(name);
        }));
        if (session->iconSymbol() == names[i])
            highlighted = int(i) + 1;
    }
    return {std::move(menu), highlighted};
}

std::pair<PopoverMenuContent, int> QuicklinkEditorScreen::applicationMenu(const std::shared_ptr<QuicklinkEditorSession>& session,
                                                                          const kit::AppCatalog* catalog)
{
    PopoverMenuContent menu;
    std::weak_ptr<QuicklinkEditorSession> weak = session;
    menu.items.push_back(menuItem(editorText("Default app"), kit::PopoverMenuIcon::blank(), false, [weak] {
        if (const auto s = weak.lock())
            s->setOpenWithBundleID(std::nullopt);
    }));
    // Doubles as "no match yet". That works because row 0 is the default application, so a match
    // is at least 1.
    int highlighted = 0;
    if (catalog) {
        bool first = true;
        for (const kit::AppEntry& app : catalog->apps()) {
            if (!app.isApplication || app.bundleID.isEmpty())
                continue;
            // The icon of the application's desktop file, which the menu takes from the icon
            // cache and loads off the main thread; a catalogue without files hands its pictures.
            kit::PopoverMenuIcon icon = kit::PopoverMenuIcon::blank();
            if (!app.iconFile.isEmpty()) {
                icon = kit::PopoverMenuIcon::file(app.iconFile);
            } else if (const QImage image = catalog->icon(app); !image.isNull()) {
                // The picture is stored as PNG bytes, fitted into 32 by 32 with its proportions
                // kept: 64 by 32 becomes 32 by 16. The UUID is computed from the identifier, so
                // the same application gets the same one each time the menu is built. With neither
                // file nor picture the icon stays blank.
                QByteArray png;
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                image.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation).save(&buffer, "PNG");
                icon = kit::PopoverMenuIcon::thumbnail(QUuid::createUuidV5(QUuid(), app.bundleID), png);
            }
            menu.items.push_back(menuItem(app.name, std::move(icon), first, [weak, id = app.bundleID] {
                if (const auto s = weak.lock())
                    s->setOpenWithBundleID(id);
            }));
            first = false;
            // The item has just been added, so its row is the size less one: the default row and
            // three applications make 4 items, and the third application is row 3. The first match
            // wins when identifiers repeat.
            if (highlighted == 0 && session->openWithBundleID() == app.bundleID)
                highlighted = int(menu.items.size()) - 1;
        }
    }
    return {std::move(menu), highlighted};
}

const std::vector<QString>& QuicklinkEditorScreen::iconChoices()
{
    // Built on first use and shared from then on. The order is the menu order, and iconMenu()
    // turns positions in it into row numbers.
    static const std::vector<QString> names = [] {
        std::vector<QString> list;
        for (const char* name : {"globe", "folder", "doc.text", "link", "star", "bookmark", "magnifyingglass", "cart",
                                 "envelope", "message", "calendar", "clock", "checklist", "chart.bar", "hammer", "wrench",
                                 "ladybug", "terminal", "chevron.left.forwardslash.chevron.right", "cloud", "server.rack",
                                 "lock", "person.2", "building.2", "graduationcap", "book", "music.note", "play.rectangle",
                                 "photo", "paintbrush", "creditcard", "map"})
            list.push_back(QString::fromLatin1(name));
        return list;
    }();
    return names;
}

int QuicklinkEditorScreen::linkMinimumHeight(double scale, int bodyFontHeight)
{
    // Sizes scale term by term, each rounded to a whole point (halves away from zero).
    const auto s = [scale](double length) { return int(std::lround(length * scale)); };
    // Because each term is rounded by itself, the sum can differ from rounding once. At scale 1.1
    // the terms are 48, 13, 9 and 4, so 96 + 13 - 18 - 4 = 87, where 80 * 1.1 would give 88. The
    // font height is taken off as passed in, unscaled, so the caller must hand over the height of
    // the font at that scale.
    return 2 * s(44) + s(12) - 2 * s(8) - s(4) - bodyFontHeight;
}

QString QuicklinkEditorScreen::primaryActionTitle() const
{
    return tr("Save Quicklink");
}

// The row id plays no part here or in the methods below: the editor acts as a single item, which
// can be activated while a session is open.
bool QuicklinkEditorScreen::canActivate(std::int64_t) const
{
    return m_coordinator.editor().value() != nullptr;
}

bool QuicklinkEditorScreen::isPrimaryActionEnabled(std::int64_t) const
{
    const auto session = m_coordinator.editor().value();
    return session && session->canSave();
}

Subscription QuicklinkEditorScreen::observeFooter(std::function<void()> callback) const
{
    const auto session = m_coordinator.editor().value();
    // The footer's button depends on canSave(), which can change with the session, hence the
    // session is what is observed. Without one the subscription is empty and the callback is never
    // called; a session opened later needs a new call.
    return session ? session->observe(std::move(callback)) : Subscription();
}

bool QuicklinkEditorScreen::handlesTab(std::int64_t, bool backwards)
{
    // Tab never leaves the editor, even without a session.
    if (const auto session = m_coordinator.editor().value())
        session->moveFocus(backwards);
    return true;
}

void QuicklinkEditorScreen::activate(std::int64_t)
{
    m_coordinator.saveEditor();
}

bool QuicklinkEditorScreen::commandActivate(std::int64_t)
{
    // Does the same as activate(). True is returned whatever became of the save, so the key press
    // counts as handled.
    m_coordinator.saveEditor();
    return true;
}

QWidget* QuicklinkEditorScreen::content(QWidget* parent, std::int64_t, const ScrollIntent&)
{
    const auto session = m_coordinator.editor().value();
    // With no session open the palette still gets a widget, an empty one, and never null.
    if (!session)
        return new QWidget(parent);
    // The form shown now stays while it shows the same session (its scroll position and the
    // like are its own); it is drawn again, so that a menu opened or closed since shows on its
    // button. A new session, interface size or appearance gives a fresh form.
    if (parent)
        for (QWidget* shown : parent->findChildren<QWidget*>(QStringLiteral("quicklinkEditor"), Qt::FindDirectChildrenOnly))
            if (auto* form = dynamic_cast<QuicklinkEditorForm*>(shown); form && !form->isHidden() && form->fits(session)) {
                // MenuButton works out whether its menu is open while it paints, so this repaint
                // is what sets its chevron turning.
                form->widget()->update();
                for (QWidget* child : form->widget()->findChildren<QWidget*>())
                    child->update();
                return form;
            }
    // The shared chevrons go into each new form, so its buttons take up the angle and open state
    // that the previous form's buttons left.
    return new QuicklinkEditorForm(m_coordinator, session, m_environment, m_catalog, m_openInputMenu, m_chevrons, m_scheduler, parent);
}

} // namespace kv
