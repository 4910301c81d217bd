/*
 * Builds the Extensions pane of the settings window and keeps it in step with the extension
 * library, the main application's status and the settings. makeExtensionsSettingsPane creates the
 * form and a pane object owned by it; the constructor builds the sections, subscribes to changes
 * and draws once, then start begins the asynchronous refresh. Buttons send calls to the library or
 * the main application, and the list is drawn again when their observers report a change, through
 * renderInstalled, which rebuilds the rows, and applyFilter, which only places them. Panels open
 * and close by setting and clearing the pane's observables. Asynchronous answers check a shared
 * alive token before they touch the pane, because the user may leave the tab while work is still
 * running.
 */
#include "extensions/settings/ui/extensions_settings_pane.h"

#include "extensions/settings/ui/extension_settings_panels.h"
#include "hotkeys/hot_key_action.h"
#include "launcher/visibility_store.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/form_fields.h"
#include "platform/async.h"
#include "platform/desktop_session.h"
#include "settings/app_settings.h"
#include "settings/kit/ui/settings_editor_presenter.h"
#include "settings/kit/ui/settings_form.h"
#include "settings_window/panes/launcher_item_controls.h"
#include "settings_window/panes/settings_panes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QApplication>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace kv::extensions {
namespace {

// The title is a key as well as a heading. buildInstalledSection, makeDisclosure and
// followScrollRequest must all use the same "Installed", or a request to show one extension no
// longer matches its section.
SettingsAnchor anchor(const char* title)
{
    return SettingsAnchor::of(SettingsTab::extensions, title);
}

// Reuses an opacity effect already on the widget, so repeated calls change one number instead of
// replacing the effect. The widget owns its effect. An effect of another kind would fail the cast
// and be replaced, since a widget holds one graphics effect at a time.
void setOpacity(QWidget* widget, double opacity)
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

// Makes a small label in a faded ink: 1.5 points below the default font, so 10 becomes 8.5. The
// level goes in twice because the same strength serves both appearances. Callers that want body
// text set the font again afterwards.
QLabel* caption(const QString& text, QWidget* parent, double level = 0.6)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() - 1.5);
    label->setFont(font);
    followAppearance(label, [label, level] {
        // The ground is the surroundings': a badge's own background is its capsule fill.
        const QColor shade = settingsOverlayColor(label->parentWidget() ? label->parentWidget() : label, level, level);
        // Setting a palette sends the label a palette change event, so nothing is written when the
        // shade is already in place.
        if (label->palette().color(QPalette::WindowText) == shade)
            return;
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, shade);
        label->setPalette(p);
    });
    return label;
}

// Symbols drawn once per name, colour and size: a list of a hundred rows draws the same few.
QPixmap symbolPixmap(const QString& name, const QColor& color, int size)
{
    static QHash<QString, QPixmap> cache;
    // The key carries everything the drawing depends on, colour included, so a light/dark switch
    // finds or makes another entry instead of reusing the wrong ink. The red 0xff453a trash at
    // size 14 gets "trash|4294919482|14". Entries stay for the life of the program, which suits a
    // small fixed set of symbols and sizes.
    const QString key = name + u'|' + QString::number(color.rgba()) + u'|' + QString::number(size);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.insert(key, kit::symbolIcon(name, color, size).pixmap(size, size));
    return *it;
}

// Escape and Return end the editing of a field of the pane: the window keeps no text focus, so
// the next keys go to the window again. A key the input method takes while it composes never
// arrives here.
class EndsEditingOnEscapeAndReturn : public QObject {
public:
    // The filter is a child of the field and goes with it, so callers keep no pointer. Return
    // comes through the line edit's own signal and Escape through the event filter, because
    // QLineEdit has no signal for Escape.
    explicit EndsEditingOnEscapeAndReturn(QLineEdit* field) : QObject(field)
    {
        field->installEventFilter(this);
        connect(field, &QLineEdit::returnPressed, field, [field] { field->clearFocus(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Escape with a modifier is left to whoever else wants it. Keypad keys carry a modifier
        // flag of their own and are passed on too.
        if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier)
            return false;
        // Returning true after this consumes the key, so the Escape that ends the editing does not
        // also reach the field's parents or the window.
        static_cast<QWidget*>(watched)->clearFocus();
        return true;
    }
};

void endEditingOnEscapeAndReturn(QLineEdit* field)
{
    new EndsEditingOnEscapeAndReturn(field);
}

QProgressBar* smallSpinner(QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QStringLiteral("spinner"));
    // A range from 0 to 0 is how Qt turns a progress bar into a busy indicator without a value.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(36, 6);
    return bar;
}

QPushButton* textButton(const QString& text, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}

// The installed rows one under another. A row the filter leaves out is parked above the list
// rather than hidden: hiding and showing a hundred rows of widgets costs more than a frame,
// moving them costs next to nothing. Parked rows carry the property "filteredOut".
class StackedRows : public QWidget {
public:
    explicit StackedRows(QWidget* parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed); }
    // Empties the three parallel vectors together. The known width and height stay as they were,
    // so the caller must add rows and call relayout before the widget's height is right again;
    // renderInstalled does this through applyFilter.
    void clear()
    {
        for (QWidget* row : m_rows)
            dropExtensionSettingsWidget(row);
        m_rows.clear();
        m_shown.clear();
        m_heights.clear();
    }
    // Takes the row over as a child. It starts as shown and unmeasured, and it has no place in the
    // list until the next relayout. The index it gets here is the one setShown expects, so rows
    // must be added in the same order as the caller's own list of names.
    void add(QWidget* row)
    {
        row->setParent(this);
        row->show();
        m_rows.push_back(row);
        m_shown.push_back(true);
        m_heights.push_back(-1);
    }
    // Only records the wish; relayout moves the row. The index must be below the number of rows
    // added, as nothing checks it here.
    void setShown(std::size_t index, bool shown) { m_shown[index] = shown; }
    const std::vector<QWidget*>& rows() const { return m_rows; }
    // Places the rows from the top and measures a row only when its height is unknown. With
    // heights 40, 50 and 40 and the second row filtered out, the first sits at 0, the second is
    // parked at -100050, the third sits at 40, and the widget becomes 80 high.
    void relayout()
    {
        int y = 0;
        const int width = this->width();
        // Word-wrapped text gives a row another height at another width, so a new width throws
        // every measurement away. Filtering at an unchanged width reuses them all.
        if (width != m_width) {
            m_width = width;
            std::fill(m_heights.begin(), m_heights.end(), -1);
        }
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            QWidget* row = m_rows[i];
            // Compared first, so a row whose state stays the same gets no property change and no
            // enabled change, which keeps a keystroke in the filter cheap.
            if (row->property("filteredOut").toBool() != !m_shown[i]) {
                row->setProperty("filteredOut", !m_shown[i]);
                // A parked row is out of the keyboard's reach as well as out of sight.
                row->setEnabled(m_shown[i]);
            }
            if (m_heights[i] < 0) {
                // heightForWidth gives -1 for a row whose layout does not depend on width; the
                // size hint is used then.
                const int forWidth = row->heightForWidth(width);
                m_heights[i] = forWidth > 0 ? forWidth : row->sizeHint().height();
            }
            const int height = m_heights[i];
            if (m_shown[i]) {
                row->setGeometry(0, y, width, height);
                y += height;
            } else {
                row->setGeometry(0, -height - 100000, width, height);
            }
        }
        // The new height is stored before it is applied. setFixedHeight resizes the widget, and
        // resizeEvent calls relayout again; that inner pass finds the same height and stops there.
        if (m_height != y) {
            m_height = y;
            setFixedHeight(y);
        }
    }
    QSize sizeHint() const override { return {QWidget::sizeHint().width(), m_height}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        relayout();
    }
    // A row whose size changes (the window's text, the interface size) is measured again.
    bool event(QEvent* event) override
    {
        // Qt posts this event when a child's size hint may have changed. It does not tell which
        // row it was, so all of them are measured again.
        if (event->type() == QEvent::LayoutRequest) {
            std::fill(m_heights.begin(), m_heights.end(), -1);
            relayout();
        }
        return QWidget::event(event);
    }

private:
    std::vector<QWidget*> m_rows;
    std::vector<bool> m_shown;
    std::vector<int> m_heights; // by row, for m_width; -1 until measured
    int m_width = -1;
    int m_height = 0;
};

// The value that opens the import panel. A fresh id is made for each press of Import…, so opening
// the panel twice over the same builds still gives two different items, and the pane's modifier
// uses that id to tell them apart.
struct ImportCandidates {
    QUuid id;
    std::vector<RaycastImportCandidate> entries;
    friend bool operator==(const ImportCandidates&, const ImportCandidates&) = default;
};

// A disclosure's header: a button over its whole row (a click anywhere but on the row's own
// buttons toggles it), reached with Tab and pressed with Space like any button, and read as one
// by assistive technology. The row paints itself; the header draws only its focus ring.
class Clickable : public QAbstractButton {
public:
    explicit Clickable(QWidget* parent) : QAbstractButton(parent)
    {
        // The keyboard's, not the pointer's: a click leaves no focus ring behind.
        setFocusPolicy(Qt::TabFocus);
        connect(this, &QAbstractButton::clicked, this, [this] {
            if (onClick)
                onClick();
        });
    }
    // May stay empty, in which case a click does nothing. It is set by makeDisclosure and runs on
    // a pointer click as well as on a key press.
    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!hasFocus())
            return;
        // The pen is 2 wide and centred on its path, so the rectangle is drawn 1 inside the edge;
        // on the edge itself half of the ring would be cut off.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor ring = palette().color(QPalette::Highlight);
        ring.setAlphaF(0.5f);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }
};

// Runs `apply` whenever the watched widget's font changes (the desktop's font, a parent's).
class FontFollower final : public QObject {
public:
    // The follower belongs to the owner, not to the watched widget: for a card caption the title
    // is watched and the label owns the follower, so it ends with the label it restyles.
    FontFollower(QWidget* watched, QObject* owner, std::function<void()> apply) : QObject(owner), m_apply(std::move(apply))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The event is seen and passed on, so the watched widget still handles its own font
        // change.
        if (event->type() == QEvent::FontChange)
            m_apply();
        return false;
    }

private:
    std::function<void()> m_apply;
};

// A card row's badge and detail are in the kit's caption 2 and caption sizes, which grow with the
// interface size, in the title's typeface so that a card reads in one. The window's text does
// not follow the interface size, so they are held to their title's size where the token would
// outgrow it.
void fitCardCaption(QLabel* label, const QLabel* title, const kit::KitEnvironment& kit, const kit::FontToken& token)
{
    // Starts from the title's font to keep its typeface, then takes only weight and size from the
    // token. With a 13 pixel title, an 11 pixel token gives 11, and a token grown to 15 is held at
    // 13.
    QFont font = title->font();
    const QFont caption = kit.font(token);
    font.setWeight(caption.weight());
    // The title's font may be given in points, where pixelSize is -1. QFontInfo resolves the size
    // really used; the token's size stands alone if even that is not positive.
    const int titlePixels = QFontInfo(title->font()).pixelSize();
    font.setPixelSize(titlePixels > 0 ? std::min(caption.pixelSize(), titlePixels) : caption.pixelSize());
    if (label->font() != font)
        label->setFont(font);
}

// Keeps `restyle` applied across a light/dark switch, a change of interface size and a change of
// the title's font.
void followCardCaption(QLabel* label, QLabel* title, kit::KitEnvironment& kit, std::function<void()> restyle)
{
    // Three sources can change the look: the appearance, the title's font and the kit. Each is
    // tied to the label, so none fires after it is gone. Callers capture the kit by reference, so
    // the kit must outlive the labels.
    followAppearance(label, restyle);
    new FontFollower(title, label, restyle);
    QObject::connect(&kit, &kit::KitEnvironment::changed, label, restyle);
    restyle();
}

// The badge, in the secondary ink on a capsule of the faint overlay fill.
void styleCardBadge(QLabel* badge, const QLabel* title, const kit::KitEnvironment& kit)
{
    fitCardCaption(badge, title, kit, kit::DesignTokens::caption2Font);
    // 1 above and below the text; the ends are half its height round. The height includes the
    // sheet's padding, so a first sheet is measured again.
    const QColor fill = settingsOverlayColor(badge->parentWidget(), 0.10, 0.08);
    // The corner radius depends on a height that the sheet itself changes. Text 14 high gives
    // radius 7 in the first pass; with the padding of 1 above and below in force, the label is 16
    // high and the second pass sets 8. An unchanged sheet ends the loop early.
    for (int pass = 0; pass < 2; ++pass) {
        const QString sheet = QStringLiteral("QLabel { background: rgba(%1,%2,%3,%4); border-radius: %5px; padding: 1px 4px; }")
                                  .arg(fill.red())
                                  .arg(fill.green())
                                  .arg(fill.blue())
                                  .arg(fill.alpha())
                                  .arg(badge->sizeHint().height() / 2);
        if (badge->styleSheet() == sheet)
            break;
        badge->setStyleSheet(sheet);
    }
}

// One row of a disclosure's two-column grid: title (with an optional badge) and detail on the
// left, the control on the right.
void addCardRow(QGridLayout* grid, const QString& title, const std::optional<QString>& detail, int indent,
                const std::optional<QString>& badge, std::optional<int> controlWidth, QWidget* control, const QString& name,
                kit::KitEnvironment& kit = kit::KitEnvironment::shared())
{
    QWidget* host = grid->parentWidget();
    // Read once, before anything is added, since adding the label raises the count and would push
    // the control one row lower. An empty QGridLayout already reports one row, so the first card
    // lands in row 1 and row 0 stays empty.
    const int row = grid->rowCount();
    auto* label = new QWidget(host);
    label->setObjectName(QStringLiteral("card:") + name);
    auto* column = new QVBoxLayout(label);
    column->setContentsMargins(indent, 2, 0, 2);
    column->setSpacing(2);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    auto* titleLabel = new QLabel(title, label);
    titleLabel->setObjectName(QStringLiteral("cardTitle"));
    titleLine->addWidget(titleLabel, 0, Qt::AlignVCenter);
    // The badge is held to its own size, and the stretch after it takes the spare width, so the
    // capsule stays as wide as its text and close to the title.
    if (badge) {
        auto* badgeLabel = caption(*badge, label);
        badgeLabel->setObjectName(QStringLiteral("badge"));
        badgeLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        followCardCaption(badgeLabel, titleLabel, kit, [badgeLabel, titleLabel, &kit] { styleCardBadge(badgeLabel, titleLabel, kit); });
        titleLine->addWidget(badgeLabel, 0, Qt::AlignVCenter);
    }
    titleLine->addStretch(1);
    column->addLayout(titleLine);
    // An empty detail is treated like a missing one, so a preference without a description gets no
    // blank second line. A present detail wraps, which is why a card's height can depend on the
    // width.
    if (detail && !detail->isEmpty()) {
        auto* detailLabel = caption(*detail, label);
        detailLabel->setObjectName(QStringLiteral("cardDetail"));
        detailLabel->setWordWrap(true);
        followCardCaption(detailLabel, titleLabel, kit, [detailLabel, titleLabel, &kit] {
            fitCardCaption(detailLabel, titleLabel, kit, kit::DesignTokens::captionFont);
        });
        column->addWidget(detailLabel);
    }
    grid->addWidget(label, row, 0, Qt::AlignVCenter);
    // The control's own title is hidden, so a screen reader would meet a nameless switch or
    // field: the one control of the row that has no words of its own takes the row's.
    std::vector<QWidget*> unnamed;
    // findChildren leaves out the widget it is called on, so the control is put in front by hand.
    // A bare check box from preferenceControl is its own control and would be missed otherwise.
    QList<QWidget*> candidates = control->findChildren<QWidget*>();
    candidates.prepend(control);
    for (QWidget* widget : candidates) {
        const auto* button = qobject_cast<QAbstractButton*>(widget);
        // A button with words names itself, so the Choose… button of a path row is left alone.
        // Only widgets that Tab can reach are considered.
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->accessibleName().isEmpty() && (!button || button->text().isEmpty()))
            unnamed.push_back(widget);
    }
    // With two or more unnamed controls the row's title would be given to several different
    // things, so it is used just where it can mean one.
    if (unnamed.size() == 1) {
        unnamed.front()->setAccessibleName(title);
        if (detail && !detail->isEmpty())
            unnamed.front()->setAccessibleDescription(*detail);
    }
    // The preference and switch rows ask for 200, so their right-hand columns line up. A command's
    // row passes nothing and keeps the natural width of its several controls.
    if (controlWidth)
        control->setFixedWidth(*controlWidth);
    grid->addWidget(control, row, 1, Qt::AlignRight | Qt::AlignVCenter);
}

// A line across both columns, placed like any other row at the grid's current end, so the order of
// the calls is the order on screen.
void addDivider(QGridLayout* grid)
{
    auto* line = new QFrame(grid->parentWidget());
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // Faint by its colour rather than an opacity effect: the grid sits inside a section that has
    // one, and an effect inside another paints outside its paint event.
    followAppearance(line, [line] {
        // The ink comes from the parent's palette where there is one, not from the line's own.
        // Taken from the line, each run would fade the last result: 0.3 would become 0.09 at the
        // next appearance change.
        QColor ink = line->parentWidget() ? line->parentWidget()->palette().color(QPalette::WindowText) : line->palette().color(QPalette::WindowText);
        ink.setAlphaF(0.3f * ink.alphaF());
        if (line->palette().color(QPalette::WindowText) == ink)
            return;
        QPalette p = line->palette();
        p.setColor(QPalette::WindowText, ink);
        line->setPalette(p);
    });
    grid->addWidget(line, grid->rowCount(), 0, 1, 2);
}

void addSectionTitle(QGridLayout* grid, const QString& text)
{
    auto* title = caption(text, grid->parentWidget(), 0.4);
    QFont medium = title->font();
    medium.setWeight(QFont::Medium);
    title->setFont(medium);
    title->setContentsMargins(0, 4, 0, 0);
    grid->addWidget(title, grid->rowCount(), 0, 1, 2);
}

// Packs controls against the right edge: the stretch goes in first and takes the spare width. The
// children must not be null, and the box owns them afterwards, so they may be made without a
// parent.
QWidget* hbox(QWidget* parent, int spacing, std::initializer_list<QWidget*> children)
{
    auto* box = new QWidget(parent);
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(spacing);
    line->addStretch(1);
    for (QWidget* child : children) {
        child->setParent(box);
        line->addWidget(child);
    }
    return box;
}

// The entry ids of an extension's commands, in the form the visibility store uses for hidden
// items. Being a set, it counts two commands with one id once, and makeExpandedGrid compares its
// total with this size.
QSet<QString> commandKeys(const InstalledExtension& extension)
{
    QSet<QString> keys;
    for (const ExtensionCommand& command : extension.manifest.commands)
        keys.insert(ExtensionCommandRef{extension.manifest.name, command.name}.entryID());
    return keys;
}

// The shape in which the menu bar and background refresh actions name their command; both pass it
// as their "_0" value.
QJsonObject commandRefJson(const QString& extension, const QString& command)
{
    return {{QStringLiteral("extensionName"), extension}, {QStringLiteral("commandName"), command}};
}

// --- Preference rows ---

QString preferenceDetail(const ExtensionPreferenceDeclaration& declaration)
{
    // Gives "Your token." and a required mark as "Your token. Required.", and just "Required."
    // when there is no description. An optional preference without a description gives an empty
    // text, for which addCardRow makes no line.
    const QString description = declaration.description.value_or(QString());
    if (!declaration.schema.required)
        return description;
    return description.isEmpty() ? extensionSettingsText("Required.") : description + u' ' + extensionSettingsText("Required.");
}

// A password row shows the keyring's value once the library has read it, unless the user typed
// one meanwhile: the late answer of a slow keyring never replaces what was typed.
void followPasswordRead(QLineEdit* field, ExtensionLibrary& library, const QString& extension,
                        const ExtensionPreferenceDeclaration& declaration)
{
    using Read = ExtensionLibrary::PasswordRead;
    const QString key = declaration.schema.name;
    const QString placeholder = declaration.placeholder.value_or(QString());
    // Runs once at the end of this function and again each time the library reports a change for
    // this extension. It holds copies of the key, placeholder and default, because the declaration
    // belongs to a manifest that a reload may replace while the field still exists.
    const auto show = [field, &library, extension, key, placeholder, fallback = declaration.schema.defaultValue] {
        const Read read = library.passwordRead(extension);
        if (read == Read::slow) {
            field->setPlaceholderText(extensionSettingsText("Waiting for the keyring…"));
            //: %1 is the program that unlocks the keyring: Passwords and Keys, KWallet Manager or another.
            field->setToolTip(extensionSettingsText("The keyring is slow to answer or asks for its password. Answer it, or unlock "
                                                    "the keyring in %1.")
                                  .arg(keyringManagerName()));
        } else if (read == Read::failed) {
            field->setPlaceholderText(extensionSettingsText("Unlock the keyring to see it"));
            //: %1 is the program that unlocks the keyring: Passwords and Keys, KWallet Manager or another.
            field->setToolTip(extensionSettingsText("The keyring did not give this password: it is locked or did not answer. "
                                                    "Unlock it in %1, then open Extensions again.")
                                  .arg(keyringManagerName()));
        } else {
            field->setPlaceholderText(placeholder);
            field->setToolTip(QString());
        }
        // Two guards for typed text. isModified covers this field; the library's set of edited
        // preferences covers a field made anew by a rebuild, which starts unmodified although the
        // user typed into the one before it.
        if (read != Read::read || field->isModified() || library.editedPreferences().contains(extension + u'/' + key))
            return;
        // A password the keyring does not hold falls back to the declared default, and without one
        // to an empty field. Equal text is not set again, which would move the cursor.
        std::optional<ExtensionPreferenceValue> value = library.preferenceValue(extension, key);
        if (!value)
            value = fallback;
        const QString text = value ? preferenceValueText(*value) : QString();
        if (field->text() != text)
            field->setText(text);
    };
    // The field is the context object, so the connection ends when the row is rebuilt. The signal
    // serves all extensions, so other names are filtered out.
    QObject::connect(&library, &ExtensionLibrary::passwordReadChanged, field, [show, extension](const QString& which) {
        if (which == extension)
            show();
    });
    show();
}

// Makes the editor for one declared preference, loads its value and writes each change straight to
// the library; there is no save step. Loading must not count as a change, so each editor listens
// to a signal that only user input sends, or connects after its value is set.
QWidget* preferenceControl(ExtensionsPaneServices& services, const QString& extension, const ExtensionPreferenceDeclaration& declaration,
                           QWidget* parent)
{
    using Kind = ExtensionPreferenceSchema::Kind;
    ExtensionLibrary& library = services.library;
    const ExtensionPreferenceSchema& schema = declaration.schema;
    // Load: the edited or stored value, else the declared default, else false or empty.
    std::optional<ExtensionPreferenceValue> value = library.preferenceValue(extension, schema.name);
    if (!value)
        value = schema.defaultValue;
    // Without a stored value or a declared default, the starting value still has the type of its
    // kind, so the text and flag read below have something to read.
    if (!value)
        value = schema.kind == Kind::Checkbox ? ExtensionPreferenceValue(false) : ExtensionPreferenceValue(QString());
    const QString text = preferenceValueText(*value);
    const bool flag = preferenceValueFlag(*value);
    const QString name = QStringLiteral("preference:") + schema.name;
    QPointer<QWidget> guard(parent);
    switch (schema.kind) {
    case Kind::Textfield:
    case Kind::Password: {
        auto* field = new QLineEdit(text, parent);
        field->setObjectName(name);
        field->setPlaceholderText(declaration.placeholder.value_or(QString()));
        if (schema.kind == Kind::Password) {
            field->setEchoMode(QLineEdit::Password);
            followPasswordRead(field, library, extension, declaration);
        }
        // Connected to textEdited, which setText does not send. A password that followPasswordRead
        // fills in later is therefore not written back as if the user had typed it.
        endEditingOnEscapeAndReturn(field);
        QObject::connect(field, &QLineEdit::textEdited, field, [&library, extension, key = schema.name](const QString& now) {
            library.setPreference(extension, key, ExtensionPreferenceValue(now));
        });
        return field;
    }
    case Kind::Checkbox: {
        auto* box = new QCheckBox(parent);
        box->setObjectName(name);
        // Set before the connection is made, as toggled also fires for changes made by code.
        box->setChecked(flag);
        QObject::connect(box, &QCheckBox::toggled, box, [&library, extension, key = schema.name](bool on) {
            library.setPreference(extension, key, ExtensionPreferenceValue(on));
        });
        return box;
    }
    case Kind::Dropdown: {
        auto* menu = new QComboBox(parent);
        menu->setObjectName(name);
        for (const auto& option : declaration.options)
            menu->addItem(option.title, option.value);
        menu->setCurrentIndex(menu->findData(text)); // no selection when nothing matches
        // activated is sent for the user's choice and not for setCurrentIndex, so a stored value
        // that matches no option shows as empty and stays stored until the user picks another.
        QObject::connect(menu, &QComboBox::activated, menu, [&library, menu, extension, key = schema.name](int index) {
            library.setPreference(extension, key, ExtensionPreferenceValue(menu->itemData(index).toString()));
        });
        return menu;
    }
    case Kind::AppPicker:
    case Kind::File:
    case Kind::Directory: {
        auto* box = new QWidget(parent);
        box->setObjectName(name);
        auto* line = new QHBoxLayout(box);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        auto* path = new QLabel(box);
        path->setObjectName(QStringLiteral("pathLabel"));
        // "Not set" is in the secondary shade, a chosen path in the primary one, both of the
        // appearance showing now.
        const auto ink = [path, box] {
            // Reads the label's "unset" property each time, so one function serves both a new
            // choice and an appearance change.
            const QColor shade = path->property("unset").toBool() ? settingsOverlayColor(box, 0.6, 0.6) : box->palette().color(QPalette::WindowText);
            if (path->palette().color(QPalette::WindowText) == shade)
                return;
            QPalette p = path->palette();
            p.setColor(QPalette::WindowText, shade);
            path->setPalette(p);
        };
        // Shows only the last part of the path, shortened in the middle to 120 pixels. Empty parts
        // are skipped, so "/opt/tools/" reads "tools" in spite of its closing slash. The property
        // is set before the ink is chosen, because the ink depends on it.
        const auto show = [path, ink](const QString& now) {
            path->setProperty("unset", now.isEmpty());
            if (now.isEmpty())
                path->setText(extensionSettingsText("Not set"));
            else
                path->setText(path->fontMetrics().elidedText(now.section(u'/', -1, -1, QString::SectionSkipEmpty), Qt::ElideMiddle, 120));
            ink();
        };
        show(text);
        followAppearance(path, ink);
        line->addWidget(path, 1);
        auto* choose = textButton(extensionSettingsText("Choose…"), QStringLiteral("choose"), box);
        line->addWidget(choose);
        const PreferencePathKind pathKind = schema.kind == Kind::Directory ? PreferencePathKind::folder
            : schema.kind == Kind::AppPicker                               ? PreferencePathKind::application
                                                                           : PreferencePathKind::file;
        QObject::connect(choose, &QPushButton::clicked, box, [&services, &library, box, show, pathKind, extension, key = schema.name] {
            // Without a chooser, or when the user cancels it, the label and the stored value both
            // stay as they were.
            if (!services.choosePath)
                return;
            const auto chosen = services.choosePath(pathKind, box->window());
            if (!chosen)
                return;
            show(*chosen);
            library.setPreference(extension, key, ExtensionPreferenceValue(*chosen));
        });
        return box;
    }
    }
    // Reached only for a kind without a case above; the caller still gets a widget to place in the
    // row.
    return new QWidget(parent);
}

// Used for an extension's preferences and for those of its commands. The name passed on is the
// extension's in both cases, so two declarations with the same preference name read and write one
// value.
void addPreferenceRow(QGridLayout* grid, ExtensionsPaneServices& services, const QString& extension,
                      const ExtensionPreferenceDeclaration& declaration, int indent)
{
    addCardRow(grid, declaration.displayName(), preferenceDetail(declaration), indent, std::nullopt, 200,
               preferenceControl(services, extension, declaration, grid->parentWidget()), QStringLiteral("preference:") + declaration.schema.name);
}

} // namespace

// --- Dialogs ---

kit::DialogRequest enableExtensionsDialog()
{
    kit::DialogRequest request;
    request.title = extensionSettingsText("Enable extensions?");
    request.message = extensionSettingsText("Extensions are third-party JavaScript, run on this computer. A running command holds a JavaScript engine in "
                         "memory until you leave it — expect Kestrova to use noticeably more RAM while one is open.");
    request.symbol = QStringLiteral("puzzlepiece.extension");
    request.tone = kit::DialogTone::neutral;
    // The two indices below point into this list, so a change of order must change them as well.
    // ask reads cancelIndex to tell a refusal from consent.
    request.actions = {{extensionSettingsText("Enable"), kit::DialogAction::Role::standard}, {extensionSettingsText("Cancel"), kit::DialogAction::Role::cancel}};
    request.defaultIndex = 0;
    request.cancelIndex = 1;
    return request;
}

// Takes the sync state as an argument because the warning differs: with synced extensions the
// removal reaches the other computers too, and the user must learn that before agreeing.
kit::DialogRequest uninstallDialog(const InstalledExtension& extension, bool synced)
{
    kit::DialogRequest request;
    request.title = extensionSettingsText("Uninstall %1?").arg(extension.manifest.title);
    request.message = synced ? extensionSettingsText("Removes the extension and everything it stored — its preferences, its cache and its own files — on "
                                  "this computer and your other computers.")
                             : extensionSettingsText("Removes the extension and everything it stored — its preferences, its cache and its own files. Its "
                                  "commands leave the launcher.");
    request.symbol = QStringLiteral("trash");
    request.tone = kit::DialogTone::danger;
    request.actions = {{extensionSettingsText("Uninstall"), kit::DialogAction::Role::destructive}, {extensionSettingsText("Cancel"), kit::DialogAction::Role::cancel}};
    request.defaultIndex = 0;
    request.cancelIndex = 1;
    return request;
}

// The amount in the title comes from the last measurement, passed in by the pane, so the dialog
// opens without waiting for a new count.
kit::DialogRequest cleanUpDialog(const ExtensionCleanupReport& report)
{
    kit::DialogRequest request;
    request.title = extensionSettingsText("Clean up %1?").arg(byteCountText(report.bytes));
    request.message = extensionSettingsText("Removes build files left by an interrupted install, and the storage of extensions that are no longer "
                         "installed. Installed extensions are untouched.");
    request.symbol = QStringLiteral("trash");
    request.tone = kit::DialogTone::danger;
    request.actions = {{extensionSettingsText("Clean Up"), kit::DialogAction::Role::destructive}, {extensionSettingsText("Cancel"), kit::DialogAction::Role::cancel}};
    request.defaultIndex = 0;
    request.cancelIndex = 1;
    return request;
}

namespace {

// The pane's state and the work of its buttons. Lives as long as the form.
class ExtensionsPane : public QObject {
public:
    // Needs context.environment.extensionSettings to be set, since it is dereferenced in the
    // initializers; makeExtensionsSettingsPane checks it first. The form becomes the parent and so
    // the owner.
    ExtensionsPane(SettingsPaneContext& context, SettingsForm& form);
    void start();

private:
    void buildInstallSection();
    void buildInstalledSection();
    void buildCompatibilitySection();
    void buildStorageSection();
    void applyEnabled();
    void renderImportRow();
    // Without force, a call that finds nothing new leaves the rows alone. Force is for changes the
    // signature does not hold, such as a command's visibility or a scroll request that should take
    // the focus.
    void renderInstalled(bool force = false);
    QWidget* makeDisclosure(const InstalledExtension& extension, const MainAppStatus::Extensions& status);
    QWidget* makeExpandedGrid(const InstalledExtension& extension);
    void renderStorage();

    void measure();
    void refreshPending(std::function<void()> done = {});
    // Lists the import folders off the main thread, then renders the row and runs `then`.
    void checkImportSource(std::function<void()> then);
    // Asks the library without looking at the switch or the import source; refreshPending checks
    // both and then calls this.
    void listPending(std::function<void()> done);
    void runImport(std::vector<InstalledExtension> extensions);
    void runUpdate(QStringList names);
    void uninstall(const InstalledExtension& extension);
    void chooseFolders();
    void cleanUp();
    // Calls answer with true only for a button other than Cancel. The answer may come at once,
    // before ask returns, when no dialog can be shown.
    void ask(kit::DialogRequest request, std::function<void(bool)> answer);
    void takePendingStoreInstall();
    void followScrollRequest();
    void focusWhenActive(QWidget* field);
    // Focuses the field waiting for it where its window is active and it shows; true once it
    // has the keyboard (or none waits).
    bool takeFocusNow();
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Keys typed into the window while the field Configure Extension opens is still on its way
    // (its row not listed yet, its window not active) are kept, and go to it in order once it
    // has the keyboard, or to the window's focus after a few seconds without it.
    void holdTypedKeys();
    void releaseTypedKeys();
    void focusConfiguredExtension();
    void applyFilter();

    SettingsEnvironment& m_environment;
    SettingsNavigationState& m_navigation;
    SettingsEditorPresenter* m_presenter;
    ExtensionsPaneServices& m_services;
    ExtensionLibrary& m_library;
    AppSettings& m_settings;
    SettingsForm& m_form;

    // The manifest name of the one open extension, or none. As there is a single name, opening one
    // extension closes the other.
    std::optional<QString> m_expanded;
    QString m_filter;
    // This and the three observables below each stand for one panel: a value opens it, and
    // clearing the value closes it. The panels' close callbacks do nothing but clear them.
    Observable<std::optional<ImportCandidates>> m_importCandidates{std::nullopt};
    Observable<bool> m_browsingStore{false};
    Observable<std::optional<StoreInstallRequest>> m_storeInstall{std::nullopt};
    Observable<bool> m_installingFromGitHub{false};
    std::optional<QString> m_error;
    std::optional<QString> m_updateError;
    // What the import row shows: the progress while an import runs, the summary of the last one,
    // and the builds not installed yet. renderImportRow must be called after each change.
    ImportRowState m_import;
    ExtensionCleanupReport m_reclaimable;
    std::unique_ptr<BooleanPanelModifier> m_storePanel;
    std::unique_ptr<ItemPanelModifier<StoreInstallRequest, QString>> m_storeInstallPanel;
    std::unique_ptr<BooleanPanelModifier> m_gitHubPanel;
    std::unique_ptr<ItemPanelModifier<ImportCandidates, QUuid>> m_importPanel;

    // The sections and error lines that fade and refuse input while extensions are off. The
    // storage section is left out, so leftovers can be removed with extensions switched off.
    std::vector<QWidget*> m_dimmed;
    // The switch at the top, turned back when the user declines to turn extensions on.
    QPointer<QAbstractButton> m_enableSwitch;
    SettingsRow* m_importRow = nullptr;
    // Whether an import source exists; none until the first check answers.
    std::optional<bool> m_hasImportSource;
    // The number of the latest check started, and below it the number of the newest answer shown.
    // Together they keep a slow early answer from replacing a later one.
    std::uint64_t m_importSourceCheck = 0;
    std::uint64_t m_importSourceShown = 0;
    QWidget* m_importControls = nullptr;
    WarningLine* m_errorLine = nullptr;
    SettingsTargetLabel* m_installedHeader = nullptr;
    QWidget* m_updateRowHost = nullptr;
    QLabel* m_nothingInstalled = nullptr;
    SettingsFilterField* m_filterField = nullptr;
    QWidget* m_list = nullptr;
    WarningLine* m_updateErrorLine = nullptr;
    SettingsRow* m_storageRow = nullptr;
    QPushButton* m_cleanUp = nullptr;
    // The field still waiting for the keyboard. It may be destroyed by a rebuild while it waits,
    // and the guarded pointer then reads null.
    QPointer<QWidget> m_focusTarget;
    // Copies of the keys held back, in the order typed. Qt's own events end with their delivery,
    // so they cannot be kept themselves.
    std::vector<std::unique_ptr<QKeyEvent>> m_typedAhead;
    bool m_holdingTypedKeys = false;
    QTimer* m_typeAheadLimit = nullptr;
    // Set by followScrollRequest and kept until a row with that name exists, so each rebuild of
    // the list tries again while the extensions are still loading.
    std::optional<QString> m_configuring;
    std::optional<QString> m_refocusHeader;
    // The names of the rows in m_rows, at the same indices. applyFilter relies on this, so both
    // are cleared and filled together in renderInstalled.
    std::vector<QString> m_disclosures;
    StackedRows* m_rows = nullptr;
    // Counts the library's notices of change. It is part of the signature, so a notice rebuilds
    // the rows even when no name or number visible to the signature differs.
    std::uint64_t m_installedGeneration = 0;
    QLabel* m_noMatch = nullptr;
    QPushButton* m_importOpen = nullptr;
    QPushButton* m_importAll = nullptr;
    QWidget* m_importSpinner = nullptr;
    QString m_renderedSignature;
    std::size_t m_installedCount = 0;
    qint64 m_catalogRevision = 0;
    // True while a dialog waits for its answer. A second question in that time is answered with
    // no.
    bool m_asking = false;
    bool m_rerenderQueued = false;
    // The pane holds the only strong reference. Callbacks keep a weak one, and a failed lock tells
    // them that the pane has been destroyed and that this must not be used.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

ExtensionsPane::ExtensionsPane(SettingsPaneContext& context, SettingsForm& form)
    : QObject(&form),
      m_environment(context.environment),
      m_navigation(context.navigation),
      m_presenter(context.presenter),
      m_services(*context.environment.extensionSettings),
      m_library(m_services.library),
      m_settings(context.environment.settings),
      m_form(form)
{
    // 1. The switch.
    FeatureSwitchBinding binding;
    binding.isEnabled = [this] { return m_settings.extensionsEnabled.value(); };
    // Turning off takes effect at once, turning on waits for the dialog. Setting the value already
    // held does nothing, so an echo of the current state does not open the dialog.
    binding.setEnabled = [this](bool on) {
        if (on == m_settings.extensionsEnabled.value())
            return;
        if (!on)
            return m_settings.extensionsEnabled.set(false);
        // Switching on runs third-party code: it waits for consent.
        ask(enableExtensionsDialog(), [this](bool enable) {
            // A refusal changes no setting, so no observer would run; applyEnabled is called by
            // hand to put the switch back to what the setting says.
            if (enable)
                m_settings.extensionsEnabled.set(true);
            else
                applyEnabled();
        });
    };
    binding.showsInLauncher = [this] { return m_settings.extensionsShowInLauncher.value(); };
    binding.setShowsInLauncher = [this](bool on) { m_settings.extensionsShowInLauncher.set(on); };
    // Hands the subscriptions to the switch section, which can then follow both settings when
    // something other than its own switches changes them.
    binding.observe = [this](std::function<void()> changed) {
        std::vector<Subscription> list;
        list.push_back(m_settings.extensionsEnabled.observe([changed](const bool&) { changed(); }));
        list.push_back(m_settings.extensionsShowInLauncher.observe([changed](const bool&) { changed(); }));
        return list;
    };
    m_enableSwitch = addFeatureSwitchSection(form, anchor("Extensions"), extensionSettingsText("Enable extensions"),
                                             extensionSettingsText("Run Raycast extensions natively."), std::move(binding), true, true)
                         .enable;
    buildInstallSection();
    buildInstalledSection();
    buildCompatibilitySection();
    buildStorageSection();
    form.addStretch();
    // A click anywhere else in the window ends the editing of a field.
    new kit::FocusReleaseOnOutsideClick(&form);

    // The panels over the window.
    m_importPanel = std::make_unique<ItemPanelModifier<ImportCandidates, QUuid>>(
        m_presenter, m_importCandidates, [](const ImportCandidates& c) { return c.id; },
        [this](const ImportCandidates& c) -> QWidget* {
            return new ExtensionImportPanel(
                c.entries,
                [this](std::vector<InstalledExtension> chosen) {
                    // Clearing the item closes the panel; the import then runs in the pane, where
                    // the row shows its progress.
                    m_importCandidates.set(std::nullopt);
                    runImport(std::move(chosen));
                },
                [this] { m_importCandidates.set(std::nullopt); }, m_environment.scheduler);
        });
    m_storePanel = std::make_unique<BooleanPanelModifier>(m_presenter, m_browsingStore, [this]() -> QWidget* {
        return new ExtensionStorePanel(m_library, m_services.store, m_environment.scheduler, std::nullopt,
                                       [this] { m_browsingStore.set(false); });
    });
    // The store panel again, opened for one named listing. The handle and the name together
    // identify it, so requests for two listings of one publisher count as different items.
    m_storeInstallPanel = std::make_unique<ItemPanelModifier<StoreInstallRequest, QString>>(
        m_presenter, m_storeInstall, [](const StoreInstallRequest& r) { return r.handle + u'/' + r.name; },
        [this](const StoreInstallRequest& request) -> QWidget* {
            return new ExtensionStorePanel(m_library, m_services.store, m_environment.scheduler, request,
                                           [this] { m_storeInstall.set(std::nullopt); });
        });
    m_gitHubPanel = std::make_unique<BooleanPanelModifier>(m_presenter, m_installingFromGitHub, [this]() -> QWidget* {
        return new ExtensionGitHubPanel(m_library, m_settings, m_environment.paths.home(), [this] { m_installingFromGitHub.set(false); });
    });

    // Reactions.
    form.keep(m_settings.extensionsEnabled.observe([this](const bool&) { applyEnabled(); }));
    form.keep(m_library.observeInstalled([this] {
        // Raised before renderInstalled runs, since that is what makes its signature differ.
        ++m_installedGeneration;
        // A changed number of extensions may also mean other leftovers on disk, so they are
        // measured again. A change that keeps the number, such as an update, skips this.
        if (m_library.installed().size() != m_installedCount) {
            m_installedCount = m_library.installed().size();
            measure();
        }
        renderInstalled();
    }));
    form.keep(m_library.mainApp().observeStatus([this] {
        const auto status = m_library.mainApp().status();
        // A new revision means that the main application changed the catalogue, so the library
        // loads it again and the observer above handles the result. The new revision is stored
        // first, so that a status arriving meanwhile does not start a second reload.
        if (status.catalogRevision != m_catalogRevision) {
            m_catalogRevision = status.catalogRevision;
            m_library.reload();
        }
        renderInstalled();
    }));
    // A command's alias field and launcher box show the launcher's visibility and its "Show in
    // launcher" switch, whichever side changes them. The rebuild waits for the turn to end: the
    // change may come from a box of the very rows it replaces.
    const auto rerender = [this] {
        // Several changes in one turn end in one rebuild. Hiding an extension with five commands
        // can report five changes; the first queues the rebuild and the other four find the flag
        // set. The flag is cleared before the rebuild, so a change made during it queues another.
        if (std::exchange(m_rerenderQueued, true))
            return;
        QMetaObject::invokeMethod(this, [this] {
            m_rerenderQueued = false;
            renderInstalled(true);
        }, Qt::QueuedConnection);
    };
    form.keep(m_settings.extensionsShowInLauncher.observe([rerender](const bool&) { rerender(); }));
    form.keep(m_environment.visibility.observeRevision([rerender](const std::int64_t&) { rerender(); }));
    form.keep(m_navigation.observeScrollRequest([this] { followScrollRequest(); }));
    form.keep(m_services.pendingStoreInstall.observe([this](const auto&) { takePendingStoreInstall(); }));
    // Both values are taken before the first draw, so the first notice does not look like a change
    // and cause a needless reload or measurement.
    m_catalogRevision = m_library.mainApp().status().catalogRevision;
    m_installedCount = m_library.installed().size();
    applyEnabled();
    renderImportRow();
    checkImportSource({});
    renderInstalled(true);
    renderStorage();
    // A scroll request or a store install may have been made before this pane existed, when
    // nothing observed it. Both are looked up once here, after the list has been drawn.
    followScrollRequest();
    takePendingStoreInstall();
}

void ExtensionsPane::start()
{
    // Refresh in the main application, then here; leftovers, pending builds, then updates.
    std::weak_ptr<bool> alive = m_alive;
    // The steps run one after another, each from the answer of the one before. The result of the
    // refresh is not looked at: when it failed, the library is still reloaded with what there is.
    // The update check comes last and needs no answer here, as its findings arrive through the
    // status observer.
    m_library.mainApp().request(ExtensionCall::refresh(), {}, [this, alive](ExtensionCallResult) {
        if (!alive.lock())
            return;
        m_library.reload([this, alive] {
            if (!alive.lock())
                return;
            measure();
            refreshPending([this, alive] {
                if (alive.lock())
                    m_library.mainApp().request(ExtensionCall::checkForUpdates(), {}, [](ExtensionCallResult) {});
            });
        });
    });
}

void ExtensionsPane::ask(kit::DialogRequest request, std::function<void(bool)> answer)
{
    // No presenter, or a dialog already open, counts as a refusal. The answer still comes, so the
    // feature switch is turned back in this case too.
    if (!m_services.presentDialog || m_asking)
        return answer(false);
    m_asking = true;
    // Copied out before the request is moved into the call below.
    const int cancel = request.cancelIndex;
    std::weak_ptr<bool> alive = m_alive;
    m_services.presentDialog(std::move(request), [this, alive, cancel, answer = std::move(answer)](int chosen) {
        // The answer works on this pane: once the pane is gone there is nothing left to do.
        if (!alive.lock())
            return;
        // Cleared before the answer runs, so the answer may ask a further question. A negative
        // index, as for a dialog closed without a choice, counts as Cancel.
        m_asking = false;
        answer(chosen >= 0 && chosen != cancel);
    });
}

void ExtensionsPane::buildInstallSection()
{
    SettingsFormSection* section = m_form.addSection(anchor("Install"));
    m_dimmed.push_back(section);
    // Captures by reference, which is fine only because it is called within this function and not
    // stored. The trailing control may be null-parented; the row is given it through its options.
    const auto row = [&](const char* title, const QString& subtitle, const char* symbol, QWidget* trailing) {
        SettingsRow::Options options;
        options.title = extensionSettingsText(title);
        options.subtitle = subtitle;
        options.subtitleLineLimit = 1;
        options.anchor = anchor("Install");
        options.icon = makeExtensionSettingsIcon(QString::fromLatin1(symbol));
        options.trailing = trailing;
        auto* made = new SettingsRow(m_form, std::move(options));
        section->addRow(made);
        return made;
    };
    auto* search = textButton(extensionSettingsText("Search…"), QStringLiteral("searchStore"), nullptr);
    connect(search, &QPushButton::clicked, this, [this] { m_browsingStore.set(true); });
    row("Search extensions", extensionSettingsText("Ready-built from the Raycast Store."), "magnifyingglass", search);
    auto* gitHub = textButton(extensionSettingsText("Install…"), QStringLiteral("installFromGitHub"), nullptr);
    connect(gitHub, &QPushButton::clicked, this, [this] { m_installingFromGitHub.set(true); });
    row("Install from GitHub", extensionSettingsText("Builds from source with your package manager."), "hammer", gitHub);
    m_importControls = new QWidget;
    auto* importLine = new QHBoxLayout(m_importControls);
    importLine->setContentsMargins(0, 0, 0, 0);
    // Made once and shown or hidden, so the keyboard's tab order stays that of the row.
    m_importSpinner = smallSpinner(m_importControls);
    importLine->addWidget(m_importSpinner);
    m_importOpen = textButton(extensionSettingsText("Import…"), QStringLiteral("importOpen"), m_importControls);
    connect(m_importOpen, &QPushButton::clicked, this, [this] {
        std::weak_ptr<bool> alive = m_alive;
        // Passes on everything found, installed builds included, unlike the Import All button,
        // which uses the filtered pending list. Finding them takes time, so the panel opens when
        // the answer is there.
        m_library.importCandidates([this, alive](std::vector<RaycastImportCandidate> found) {
            if (alive.lock())
                m_importCandidates.set(ImportCandidates{QUuid::createUuid(), std::move(found)});
        });
    });
    importLine->addWidget(m_importOpen);
    m_importAll = textButton(extensionSettingsText("Import All"), QStringLiteral("importAll"), m_importControls);
    connect(m_importAll, &QPushButton::clicked, this, [this] {
        std::vector<InstalledExtension> list;
        for (const RaycastImportCandidate& candidate : m_import.pending)
            list.push_back(candidate.installed);
        runImport(std::move(list));
    });
    importLine->addWidget(m_importAll);
    m_importRow = row("Import from Raycast", QString(), "arrow.down.doc", m_importControls);
    auto* choose = textButton(extensionSettingsText("Choose…"), QStringLiteral("addFromFolder"), nullptr);
    connect(choose, &QPushButton::clicked, this, [this] { chooseFolders(); });
    row("Add from folder", extensionSettingsText("A folder with package.json and built commands."), "folder", choose);
    m_errorLine = new WarningLine;
    m_errorLine->setObjectName(QStringLiteral("installError"));
    m_form.addWidget(m_errorLine);
    m_dimmed.push_back(m_errorLine);
}

void ExtensionsPane::buildInstalledSection()
{
    // The header is made apart from its section because its text changes: renderInstalled puts the
    // number of extensions into it.
    m_installedHeader = makeSettingsSectionHeader(m_form, anchor("Installed"));
    m_installedHeader->setObjectName(QStringLiteral("installedHeader"));
    SettingsFormSection* section = m_form.addSection(m_installedHeader);
    m_dimmed.push_back(section);
    auto* host = new QWidget;
    host->setObjectName(QStringLiteral("installedList"));
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_updateRowHost = new QWidget(host);
    auto* updateLayout = new QVBoxLayout(m_updateRowHost);
    updateLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_updateRowHost);
    // The two sentences of an empty list are body text in the secondary ink, not captions.
    m_nothingInstalled = caption(extensionSettingsText("Nothing installed yet."), host);
    // caption made the font smaller; taking the host's font brings back the body size and keeps
    // the faded ink. The label for no match is treated the same way.
    m_nothingInstalled->setFont(host->font());
    m_nothingInstalled->setObjectName(QStringLiteral("nothingInstalled"));
    m_nothingInstalled->setContentsMargins(12, 8, 12, 8);
    column->addWidget(m_nothingInstalled);
    m_filterField = new SettingsFilterField(extensionSettingsText("Filter extensions…"), host);
    m_filterField->setObjectName(QStringLiteral("extensionFilter"));
    m_filterField->field()->setAccessibleName(extensionSettingsText("Filter extensions…"));
    endEditingOnEscapeAndReturn(m_filterField->field());
    column->addWidget(m_filterField);
    // Only places the existing rows again. No row is rebuilt, so the filter field and any open
    // preference field keep their state.
    connect(m_filterField, &SettingsFilterField::queryChanged, this, [this] {
        m_filter = m_filterField->field()->text();
        applyFilter();
    });
    m_list = new QWidget(host);
    m_list->setObjectName(QStringLiteral("disclosures"));
    auto* listLayout = new QVBoxLayout(m_list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    m_noMatch = caption(QString(), m_list);
    m_noMatch->setFont(m_list->font());
    m_noMatch->setObjectName(QStringLiteral("noMatch"));
    m_noMatch->setAlignment(Qt::AlignCenter);
    m_noMatch->hide();
    listLayout->addWidget(m_noMatch);
    // The rows live in a widget of their own below the label for no match, so clearing them leaves
    // that label alone.
    m_rows = new StackedRows(m_list);
    listLayout->addWidget(m_rows);
    column->addWidget(m_list);
    section->addRow(host);
    m_updateErrorLine = new WarningLine;
    m_updateErrorLine->setObjectName(QStringLiteral("updateError"));
    m_form.addWidget(m_updateErrorLine);
    m_dimmed.push_back(m_updateErrorLine);
}

// Fixed text that nothing updates later, so neither row is kept in a field.
void ExtensionsPane::buildCompatibilitySection()
{
    SettingsFormSection* section = m_form.addSection(anchor("Compatibility"));
    m_dimmed.push_back(section);
    const auto row = [&](const char* title, const char* subtitle, const char* symbol) {
        SettingsRow::Options options;
        options.title = extensionSettingsText(title);
        options.subtitle = extensionSettingsText(subtitle);
        options.subtitleLineLimit = 2;
        options.icon = makeExtensionSettingsIcon(QString::fromLatin1(symbol));
        section->addRow(new SettingsRow(m_form, std::move(options)));
    };
    row("What works", "List, detail, form, grid and no-view commands, menu-bar commands as tray icons, preferences, storage and OAuth.", "checkmark.circle");
    row("What doesn't, yet", "Raycast's AI, browser and window services.", "xmark.circle");
}

// This section is not added to m_dimmed. Its subtitle starts from an empty report, and
// renderStorage sets the button's state at the end of the constructor, before the first
// measurement arrives.
void ExtensionsPane::buildStorageSection()
{
    SettingsFormSection* section = m_form.addSection(anchor("Storage"));
    m_cleanUp = textButton(extensionSettingsText("Clean Up…"), QStringLiteral("cleanUp"), nullptr);
    connect(m_cleanUp, &QPushButton::clicked, this, [this] { cleanUp(); });
    SettingsRow::Options options;
    options.title = extensionSettingsText("Leftover files");
    options.subtitle = leftoverSubtitle({});
    options.subtitleLineLimit = 1;
    options.anchor = anchor("Storage");
    options.icon = makeExtensionSettingsIcon(QStringLiteral("internaldrive"));
    options.trailing = m_cleanUp;
    m_storageRow = new SettingsRow(m_form, std::move(options));
    m_storageRow->setObjectName(QStringLiteral("leftoverRow"));
    section->addRow(m_storageRow);
}

void ExtensionsPane::applyEnabled()
{
    const bool on = m_settings.extensionsEnabled.value();
    if (m_enableSwitch && m_enableSwitch->isChecked() != on) {
        // setChecked sends toggled as a click would. Without the blocker, putting the switch back
        // could be taken for the user's wish and reach the setting again.
        const QSignalBlocker quiet(m_enableSwitch);
        m_enableSwitch->setChecked(on);
    }
    for (QWidget* widget : m_dimmed) {
        widget->setEnabled(on);
        setOpacity(widget, on ? 1.0 : 0.45);
    }
}

void ExtensionsPane::renderImportRow()
{
    // Before the first check has answered, the button is off as if there were no source. The
    // status text gets the optional itself, so it can tell "not known yet" from "none".
    const bool source = m_hasImportSource.value_or(false);
    m_importRow->subtitleLabel()->setText(importStatusText(m_import, m_hasImportSource));
    m_importRow->subtitleLabel()->setVisible(true);
    // While an import runs, the spinner takes the place of both buttons, so a second import cannot
    // be started from this row.
    const bool running = m_import.progress.has_value();
    m_importSpinner->setVisible(running);
    m_importOpen->setVisible(!running);
    m_importOpen->setEnabled(source);
    m_importAll->setVisible(!running && !m_import.pending.empty());
    // Reached from the settings search, the row's control is its main action.
    m_importControls->setFocusProxy(m_importAll->isHidden() ? static_cast<QWidget*>(m_importOpen) : m_importAll);
}

void ExtensionsPane::checkImportSource(std::function<void()> then)
{
    // The folders may sit on a slow or hung disk (a network home). An answer older than the one
    // shown does not replace it; whoever waits on it still goes on.
    const std::uint64_t check = ++m_importSourceCheck;
    // The home path is copied for the work off the main thread, which therefore touches nothing of
    // the pane. If check 2 answers before check 1, the shown number is 2, and the late answer
    // fails the comparison below but still runs its follow-up.
    runOffMain(
        this, [home = m_environment.paths.home()] { return hasImportSource(home); },
        [this, check, then = std::move(then)](bool found) {
            if (check > m_importSourceShown) {
                m_importSourceShown = check;
                m_hasImportSource = found;
                renderImportRow();
            }
            if (then)
                then();
        });
}

void ExtensionsPane::refreshPending(std::function<void()> done)
{
    checkImportSource([this, done = std::move(done)]() mutable {
        // Without a source or with extensions off there is nothing to offer, so the old list is
        // emptied, which also hides Import All. The follow-up runs on this path too, since start
        // hangs its update check on it.
        if (!m_settings.extensionsEnabled.value() || !m_hasImportSource.value_or(false)) {
            m_import.pending.clear();
            renderImportRow();
            if (done)
                done();
            return;
        }
        listPending(std::move(done));
    });
}

void ExtensionsPane::listPending(std::function<void()> done)
{
    std::weak_ptr<bool> alive = m_alive;
    m_library.importCandidates([this, alive, done = std::move(done)](std::vector<RaycastImportCandidate> found) {
        if (!alive.lock())
            return;
        m_import.pending.clear();
        // The list replaces the old one as a whole and keeps only builds that are not installed,
        // so Import All never imports one over an installed extension known to the library.
        std::ranges::copy_if(found, std::back_inserter(m_import.pending), [](const auto& c) { return !c.isInstalled; });
        renderImportRow();
        if (done)
            done();
    });
}

void ExtensionsPane::runImport(std::vector<InstalledExtension> extensions)
{
    const int total = int(extensions.size());
    m_error.reset();
    m_errorLine->setText(std::nullopt);
    m_import.summary.reset();
    // Set before the call, so the row changes at once, with 0 of the total done, rather than at
    // the first progress report.
    m_import.progress = std::pair{0, total};
    renderImportRow();
    std::weak_ptr<bool> alive = m_alive;
    m_library.importFromRaycast(
        extensions,
        [this, alive, total](int done) {
            if (!alive.lock())
                return;
            m_import.progress = std::pair{done, total};
            renderImportRow();
        },
        [this, alive, total](ExtensionBatchOutcome outcome) {
            if (!alive.lock())
                return;
            // The row leaves the progress state first, then gets the summary. refreshPending
            // answers later, so the render below shows the result with the old pending list, and
            // the row is drawn again when the new one arrives.
            m_import.progress.reset();
            const ImportOutcomeTexts texts = importOutcomeTexts(total, outcome);
            m_import.summary = texts.summary;
            m_error = texts.error;
            m_errorLine->setText(m_error);
            refreshPending();
            renderImportRow();
        });
}

void ExtensionsPane::runUpdate(QStringList names)
{
    m_updateError.reset();
    m_updateErrorLine->setText(std::nullopt);
    std::weak_ptr<bool> alive = m_alive;
    // Nothing here marks the rows as busy: the spinners follow the main application's status. A
    // lost call has one error for all, while single failures are listed by name, and the first
    // kind wins.
    m_library.update(names, [this, alive](ExtensionBatchOutcome outcome) {
        if (!alive.lock())
            return;
        // A call lost as a whole is no success either: its error shows.
        if (outcome.error)
            m_updateError = *outcome.error;
        else if (!outcome.failures.isEmpty())
            m_updateError = extensionSettingsText("Couldn't update %1.").arg(outcome.failures.join(QStringLiteral(", ")));
        m_updateErrorLine->setText(m_updateError);
    });
}

void ExtensionsPane::uninstall(const InstalledExtension& extension)
{
    // Only when sync carries extensions does the uninstall reach the other computers.
    const bool synced = m_settings.iCloudSyncEnabled.value() && !m_settings.iCloudSyncDisabledCategories.value().contains(SyncCategory::extensions);
    // Name and title are copied, because the list may have been rebuilt by the time the user
    // answers. On success nothing is done here; the library's notice removes the row.
    ask(uninstallDialog(extension, synced), [this, name = extension.manifest.name, title = extension.manifest.title](bool go) {
        if (!go)
            return;
        m_updateError.reset();
        m_updateErrorLine->setText(std::nullopt);
        std::weak_ptr<bool> alive = m_alive;
        // A removal that failed leaves the row in place; without its reason the button would
        // look as if it did nothing.
        m_library.send(ExtensionCall::uninstall(name), {}, [this, alive, title](ExtensionCallResult result) {
            if (!alive.lock() || !result.error)
                return;
            m_updateError = extensionSettingsText("Couldn't uninstall %1: %2").arg(title, *result.error);
            m_updateErrorLine->setText(m_updateError);
        });
    });
}

void ExtensionsPane::chooseFolders()
{
    const QStringList folders = settingsChooseFolders(m_environment, extensionSettingsText("Choose built extension folders."), m_form.window());
    if (folders.isEmpty())
        return;
    m_error.reset();
    m_errorLine->setText(std::nullopt);
    // Shared between the steps, each of which takes one folder from the front and runs when the
    // answer for the one before has arrived.
    auto queue = std::make_shared<QStringList>(folders);
    auto next = std::make_shared<std::function<void()>>();
    std::weak_ptr<bool> alive = m_alive;
    ExtensionLibrary& library = m_library;
    // One after the other; a failure does not stop the rest, and the last message wins. The
    // user chose these folders: leaving the tab while they install must not drop the rest, so
    // only the error line depends on the pane still being there.
    *next = [this, &library, alive, queue, next] {
        if (queue->isEmpty()) {
            *next = nullptr;
            return;
        }
        const QString folder = queue->takeFirst();
        // Sent through the captured library rather than a member of the pane, so the remaining
        // folders are still installed after the pane is gone. Each folder becomes a file URL,
        // which also escapes special characters in its path.
        library.send(ExtensionCall::installFolder(QUrl::fromLocalFile(folder)), {}, [this, alive, next](ExtensionCallResult result) {
            if (result.error && alive.lock()) {
                m_error = result.error;
                m_errorLine->setText(m_error);
            }
            if (*next)
                (*next)();
        });
    };
    (*next)();
}

void ExtensionsPane::measure()
{
    std::weak_ptr<bool> alive = m_alive;
    m_library.measureLeftovers([this, alive](ExtensionCleanupReport report) {
        if (!alive.lock())
            return;
        // Kept in a field because cleanUp needs the same figures for its dialog.
        m_reclaimable = report;
        renderStorage();
    });
}

void ExtensionsPane::renderStorage()
{
    m_storageRow->subtitleLabel()->setText(leftoverSubtitle(m_reclaimable));
    // Goes by the number of items and not by bytes, so empty leftover files can be removed as
    // well.
    m_cleanUp->setEnabled(m_reclaimable.items > 0);
}

void ExtensionsPane::cleanUp()
{
    ask(cleanUpDialog(m_reclaimable), [this](bool go) {
        std::weak_ptr<bool> alive = m_alive;
        // After a refusal the leftovers are only counted again, so the row shows the present
        // state.
        if (!go)
            return measure();
        // The files are gone whether or not the tab is still shown, so the message comes anyway.
        m_library.cleanUpLeftovers([this, alive, &services = m_services](ExtensionCleanupReport removed) {
            if (services.showMessage)
                services.showMessage(removed.items > 0 ? extensionSettingsText("Reclaimed %1").arg(byteCountText(removed.bytes)) : extensionSettingsText("Nothing to clean up"));
            if (!alive.lock())
                return;
            measure();
        });
    });
}

void ExtensionsPane::takePendingStoreInstall()
{
    // The request is copied before the shared value is cleared. Clearing it may bring the observer
    // back here, and it then finds nothing and ends. Left in place, the request would open the
    // panel again with the next pane.
    if (const auto pending = m_services.pendingStoreInstall.value()) {
        m_storeInstall.set(*pending);
        m_services.pendingStoreInstall.set(std::nullopt);
    }
}

void ExtensionsPane::followScrollRequest()
{
    const auto& request = m_navigation.scrollRequest();
    // Acts only on a row inside the Installed section; requests for the section itself or for
    // another one are left alone. The row title in such a target is the extension's manifest name,
    // as makeDisclosure registers it.
    if (!request || !request->target.isRow() || !(request->target.anchor == anchor("Installed")))
        return;
    // The filter is emptied along with its field, so the rebuild below shows the wanted row
    // without depending on when the field reports its change.
    m_expanded = request->target.rowTitle;
    m_filter.clear();
    m_filterField->field()->clear();
    // Sent here to configure the extension ("Configure Extension", a command's request): once
    // its row is listed (the list may still be loading), the first preference field takes the
    // keyboard.
    m_configuring = m_expanded;
    holdTypedKeys();
    renderInstalled(true);
}

void ExtensionsPane::holdTypedKeys()
{
    // A second request while keys are held starts the three seconds again and keeps what was typed
    // so far. The filter is installed once, not twice.
    if (m_holdingTypedKeys)
        return m_typeAheadLimit->start();
    if (!m_typeAheadLimit) {
        m_typeAheadLimit = new QTimer(this);
        m_typeAheadLimit->setSingleShot(true);
        m_typeAheadLimit->setInterval(3000);
        connect(m_typeAheadLimit, &QTimer::timeout, this, [this] { releaseTypedKeys(); });
    }
    m_holdingTypedKeys = true;
    // Installed on the application, because the focus may be on any widget of the window, or on
    // none, while the field is on its way.
    qApp->installEventFilter(this);
    m_typeAheadLimit->start();
}

void ExtensionsPane::releaseTypedKeys()
{
    if (!m_holdingTypedKeys)
        return;
    // Holding ends before the keys are sent. Otherwise eventFilter would catch each of them again
    // and none would arrive.
    m_holdingTypedKeys = false;
    qApp->removeEventFilter(this);
    m_typeAheadLimit->stop();
    // Each to the focus of its moment: a Tab among them moves it on, as it would have.
    for (const std::unique_ptr<QKeyEvent>& key : std::exchange(m_typedAhead, {})) {
        // Looked up anew for each key and not once before the loop. Without a focus widget the key
        // goes to the pane's window.
        QWidget* to = QApplication::focusWidget();
        if (!to && m_list)
            to = m_list->window();
        if (to)
            QCoreApplication::sendEvent(to, key.get());
    }
}

void ExtensionsPane::focusConfiguredExtension()
{
    if (!m_configuring)
        return;
    // If the row is not there yet, m_configuring stays set and the next renderInstalled tries
    // again. The hold on the keys ends at its time limit regardless.
    QWidget* disclosure = m_list->findChild<QWidget*>(QStringLiteral("disclosure:") + *m_configuring);
    if (!disclosure)
        return;
    // Cleared before anything else, so later rebuilds do not take the focus from the user. The
    // name is then read back from the object name, where mid(11) drops "disclosure:", so
    // "disclosure:notes" gives "notes".
    m_configuring.reset();
    m_form.scrollToTarget(SettingsTarget::row(anchor("Installed"), disclosure->objectName().mid(11)));
    // Looks for text and password fields only, by the object name that preferenceControl gives
    // them; the alias fields of the commands are line edits too and are passed over.
    for (QLineEdit* field : disclosure->findChildren<QLineEdit*>())
        if (field->objectName().startsWith(QStringLiteral("preference:")))
            return focusWhenActive(field);
    // No field to wait for: what was typed meanwhile goes where the focus is.
    releaseTypedKeys();
}

void ExtensionsPane::focusWhenActive(QWidget* field)
{
    // The window may still be on its way (shown, activated, its first focus given): the field
    // takes the keyboard at once where its window already has it, else the moment the window is
    // activated or the field shown in an active one, before any key typed then is delivered.
    if (QWidget* earlier = m_focusTarget) {
        earlier->removeEventFilter(this);
        earlier->window()->removeEventFilter(this);
    }
    // Tried at once first. The filters go on only when that fails: one on the field for its being
    // shown, one on the window for its activation.
    m_focusTarget = field;
    if (takeFocusNow())
        return;
    field->installEventFilter(this);
    field->window()->installEventFilter(this);
}

// May be called at any time, and again after a success: with no field waiting it returns true and
// does nothing.
bool ExtensionsPane::takeFocusNow()
{
    QWidget* target = m_focusTarget;
    if (!target)
        return true;
    if (!target->isVisible() || !target->window()->isActiveWindow())
        return false;
    target->setFocus(Qt::OtherFocusReason);
    // A request for focus can fail or be redirected, so the result is checked. On false the
    // filters and held keys stay, and the next show or activation tries again.
    if (QApplication::focusWidget() != target)
        return false;
    // Then left to the user, with what they typed while it was on its way.
    target->removeEventFilter(this);
    // Both filters and the pointer go before the keys are released, so the replay starts with
    // nothing of this wait left and with the field holding the focus.
    target->window()->removeEventFilter(this);
    m_focusTarget = nullptr;
    releaseTypedKeys();
    return true;
}

bool ExtensionsPane::eventFilter(QObject* watched, QEvent* event)
{
    if (m_holdingTypedKeys && event->type() == QEvent::KeyPress) {
        // An application filter also sees the key on its way through objects that are not widgets.
        // The cast gives null there and the event passes, so each key is kept once, at a widget.
        auto* widget = qobject_cast<QWidget*>(watched);
        auto* key = static_cast<QKeyEvent*>(event);
        // Typing, not a shortcut; and only what goes to this pane's window.
        if (widget && m_list && widget->window() == m_list->window()
            && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            // The sender owns the event and it ends after delivery, so a clone is kept. Returning
            // true below stops the original; without that the key would act now and again at
            // release. Shift does not count as a shortcut here, so capitals are kept.
            m_typedAhead.emplace_back(key->clone());
            key->accept(); // kept here, not passed on to the parents
            return true;
        }
    }
    QWidget* target = m_focusTarget;
    if (target && (watched == target || watched == target->window())) {
        // Qt gives an activated window's focus to its last focus widget once the activation has
        // been told; the field is that widget by then.
        if (event->type() == QEvent::WindowActivate || event->type() == QEvent::Show) {
            // Sets the focus during the event itself, ahead of keys typed right after. The queued
            // call below then checks whether it held, removes the filters and releases the keys.
            if (target->isVisible() && target->window()->isActiveWindow())
                target->setFocus(Qt::ActiveWindowFocusReason);
            QMetaObject::invokeMethod(this, [this] { takeFocusNow(); }, Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}

void ExtensionsPane::renderInstalled(bool force)
{
    const auto status = m_library.mainApp().status();
    const auto& installed = m_library.installed();
    // Rebuilt only when something it shows changed, so a field being typed in keeps its focus.
    QString signature = m_expanded.value_or(QString()) + u'\x1f' + QString::number(m_installedGeneration) + u'\x1f';
    // The control characters keep the parts apart, so a name listed as updating cannot be confused
    // with the same name listed as having an update.
    for (const auto& [name, title] : status.updates)
        signature += u'\x1d' + name + title;
    for (const QString& name : status.updating)
        signature += u'\x1c' + name;
    for (const auto& [name, appearance] : status.appearances)
        signature += u'\x1b' + name + QString::fromUtf8(QJsonDocument(appearance).toJson(QJsonDocument::Compact));
    for (const auto& [key, record] : status.commands)
        signature += u'\x1a' + key + QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));
    // The filter is not part of the signature, so it is applied in either case; that path only
    // moves rows.
    if (!force && signature == m_renderedSignature)
        return applyFilter();
    m_renderedSignature = signature;

    m_installedHeader->setText(installed.empty() ? anchor("Installed").title
                                                 : extensionSettingsText("Installed (%1)").arg(installed.size()));
    // The update row.
    auto* updateLayout = m_updateRowHost->layout();
    // Taking an item out of a layout does not delete its widget, so the widget is dropped and the
    // item deleted separately.
    while (QLayoutItem* item = updateLayout->takeAt(0)) {
        dropExtensionSettingsWidget(item->widget());
        delete item;
    }
    if (!status.updates.empty()) {
        QWidget* trailing = nullptr;
        // While any update runs, a spinner stands in for Update All, so the batch cannot be
        // started twice from here.
        if (!status.updating.isEmpty()) {
            trailing = smallSpinner(nullptr);
        } else {
            auto* all = textButton(extensionSettingsText("Update All"), QStringLiteral("updateAll"), nullptr);
            QStringList names;
            for (const auto& [name, title] : status.updates)
                names << name;
            std::sort(names.begin(), names.end()); // plain text order of the names
            // Uses the names listed when this row was drawn. A change in the available updates
            // changes the signature, which makes a new button with new names.
            connect(all, &QPushButton::clicked, this, [this, names] { runUpdate(names); });
            trailing = all;
        }
        SettingsRow::Options options;
        options.title = extensionSettingsText("Updates available");
        options.subtitle = updatesSubtitle(status.updates);
        options.subtitleLineLimit = 1;
        options.icon = makeExtensionSettingsIcon(QStringLiteral("arrow.down.circle"));
        options.trailing = trailing;
        auto* row = new SettingsRow(m_form, std::move(options), m_updateRowHost);
        row->setObjectName(QStringLiteral("updatesRow"));
        updateLayout->addWidget(row);
    }
    m_nothingInstalled->setVisible(installed.empty());
    // From four extensions on there is a filter; a list of three is read at a glance.
    m_filterField->setVisible(installed.size() >= 4);
    // Rows and names must be emptied together, since they are matched by index.
    m_rows->clear();
    m_disclosures.clear();
    // Every extension gets its row once; the filter only places them, so a keystroke in the
    // filter builds nothing.
    for (const InstalledExtension& extension : installed) {
        QWidget* row = makeDisclosure(extension, status);
        m_disclosures.push_back(extension.manifest.name);
        m_rows->add(row);
    }
    // Needed after a rebuild even without a filter, because the new rows have no position until
    // relayout runs. The focus steps after it then work on rows that are in place.
    applyFilter();
    focusConfiguredExtension();
    // Taken out of the field, so it works for one rebuild. The focus is set in the next turn, with
    // the header as context, so nothing runs if the header has been replaced by then.
    if (const auto name = std::exchange(m_refocusHeader, std::nullopt))
        if (QWidget* disclosure = m_list->findChild<QWidget*>(QStringLiteral("disclosure:") + *name))
            if (QWidget* header = disclosure->findChild<QWidget*>(QStringLiteral("disclosureHeader")))
                QMetaObject::invokeMethod(header, [header] { header->setFocus(Qt::OtherFocusReason); }, Qt::QueuedConnection);
}

void ExtensionsPane::applyFilter()
{
    const auto& installed = m_library.installed();
    const auto shown = filteredExtensions(installed, m_filter);
    // Rows are matched by name through m_disclosures, not by their place in the result. With rows
    // a, b and c and a filter that leaves c, the calls are false, false, true.
    QSet<QString> names;
    for (const InstalledExtension& extension : shown)
        names.insert(extension.manifest.name);
    for (std::size_t i = 0; i < m_disclosures.size(); ++i)
        m_rows->setShown(i, names.contains(m_disclosures[i]));
    m_rows->relayout();
    m_noMatch->setText(extensionSettingsText("No extension matches “%1”.").arg(m_filter));
    // With nothing installed at all, the other sentence is shown, so the two never appear
    // together.
    m_noMatch->setVisible(!installed.empty() && shown.empty());
}

QWidget* ExtensionsPane::makeDisclosure(const InstalledExtension& extension, const MainAppStatus::Extensions& status)
{
    const QString name = extension.manifest.name;
    // With no extension open the optional is empty and equals no name, so every row is built
    // closed.
    const bool expanded = m_expanded == name;
    auto* disclosure = new QWidget(m_rows);
    disclosure->setObjectName(QStringLiteral("disclosure:") + name);
    auto* column = new QVBoxLayout(disclosure);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new Clickable(disclosure);
    header->setObjectName(QStringLiteral("disclosureHeader"));
    header->setCursor(Qt::PointingHandCursor);
    header->setAccessibleName(expanded ? extensionSettingsText("Hide %1 settings").arg(extension.manifest.title)
                                       : extensionSettingsText("Configure %1").arg(extension.manifest.title));
    auto* headerLine = new QVBoxLayout(header);
    headerLine->setContentsMargins(0, 0, 0, 0);
    auto* trailing = new QWidget;
    auto* controls = new QHBoxLayout(trailing);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(8);
    // A running update is tested first: its entry may still be among the available ones, and
    // offering Update then would start it again.
    if (status.updating.contains(name)) {
        controls->addWidget(smallSpinner(trailing));
    } else if (status.updates.contains(name)) {
        auto* update = textButton(extensionSettingsText("Update"), QStringLiteral("update"), trailing);
        connect(update, &QPushButton::clicked, this, [this, name] { runUpdate({name}); });
        controls->addWidget(update);
    }
    auto* trash = new QToolButton(trailing);
    trash->setObjectName(QStringLiteral("uninstall"));
    trash->setAutoRaise(true);
    // The kit's red of the appearance shown, again after a switch while the pane is open.
    followAppearance(trash, [trash] {
        trash->setIcon(QIcon(symbolPixmap(QStringLiteral("trash"), settingsIsDark(trash) ? QColor(0xff, 0x45, 0x3a) : QColor(0xff, 0x3b, 0x30), 14)));
    });
    trash->setToolTip(extensionSettingsText("Uninstall"));
    trash->setAccessibleName(extensionSettingsText("Uninstall %1").arg(extension.manifest.title));
    // Captures a copy of the extension, because the one passed in belongs to the library's list
    // and may be replaced while the row is shown.
    connect(trash, &QToolButton::clicked, this, [this, extension] { uninstall(extension); });
    controls->addWidget(trash);
    auto* chevron = new QLabel(trailing);
    chevron->setObjectName(QStringLiteral("chevron"));
    // Which way the arrow points is fixed when the row is built, since opening or closing a row
    // builds it anew. Only its ink follows the appearance.
    followAppearance(chevron, [chevron, expanded] {
        chevron->setPixmap(symbolPixmap(expanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"),
                                        settingsOverlayColor(chevron, 0.6, 0.6), 12));
    });
    controls->addWidget(chevron);
    SettingsRow::Options options;
    options.title = extension.manifest.title;
    QString subtitle = extension.manifest.commands.size() == 1 ? extensionSettingsText("1 command")
                                                               : extensionSettingsText("%1 commands").arg(extension.manifest.commands.size());
    if (!extension.manifest.author.isEmpty())
        subtitle += QStringLiteral(" · ") + extension.manifest.author;
    options.subtitle = subtitle;
    options.subtitleLineLimit = 1;
    options.icon = makeExtensionIcon(extension.iconPath(), 24);
    options.trailing = trailing;
    auto* row = new SettingsRow(m_form, std::move(options), header);
    row->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    headerLine->addWidget(row);
    // Opens this extension, or closes it if it was open. The focus is read before the rebuild
    // because the rebuild replaces this header; renderInstalled gives the focus to the new one
    // through m_refocusHeader.
    header->onClick = [this, header, name] {
        m_expanded = m_expanded == name ? std::nullopt : std::optional<QString>(name);
        // Toggled from the keyboard, the new header keeps the focus the old one had.
        if (header->hasFocus())
            m_refocusHeader = name;
        renderInstalled(true);
    };
    column->addWidget(header);
    // Settings navigation reaches an extension by its row target.
    m_form.registerTarget(SettingsTarget::row(anchor("Installed"), name), header);
    // The grid is built for the open extension only, so a long list does not pay for editors that
    // nobody sees.
    if (expanded)
        column->addWidget(makeExpandedGrid(extension));
    return disclosure;
}

// Builds the whole content of an open extension from the present state of the stores. Most
// controls are not updated in place: a change elsewhere leads to a rebuild through
// renderInstalled.
QWidget* ExtensionsPane::makeExpandedGrid(const InstalledExtension& extension)
{
    const QString name = extension.manifest.name;
    auto* host = new QWidget;
    host->setObjectName(QStringLiteral("expandedGrid"));
    auto* grid = new QGridLayout(host);
    grid->setContentsMargins(34, 10, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(0, 1);
    VisibilityStore& visibility = m_environment.visibility;

    // Show in launcher: every command at once.
    const QSet<QString> keys = commandKeys(extension);
    // Counts the commands that are not hidden. Of five commands with two hidden this gives 3, and
    // the row says "3 of 5 commands."; with all five shown it has no detail line.
    int shown = 0;
    for (const QString& key : keys)
        shown += visibility.hiddenItemKeys().contains(key) ? 0 : 1;
    std::optional<QString> launcherDetail;
    if (shown == 0)
        launcherDetail = extensionSettingsText("Hidden. Shortcuts still work.");
    else if (shown != keys.size())
        launcherDetail = extensionSettingsText("%1 of %2 commands.").arg(shown).arg(keys.size());
    auto* launcherSwitch = new SettingsSwitch(host);
    launcherSwitch->setObjectName(QStringLiteral("showInLauncher"));
    launcherSwitch->setCheckable(true);
    // On as soon as one command is shown, so a partly shown extension turns off with one click,
    // hiding all, and the next click shows all. It is set before the connection, or drawing the
    // row would change every command.
    launcherSwitch->setChecked(shown > 0);
    connect(launcherSwitch, &SettingsSwitch::toggled, this, [this, extension, &visibility](bool on) {
        for (const ExtensionCommand& command : extension.manifest.commands)
            visibility.setHidden(ExtensionCommandRef{extension.manifest.name, command.name}.entryID(), !on);
        renderInstalled(true);
    });
    addCardRow(grid, extensionSettingsText("Show in launcher"), launcherDetail, 0, std::nullopt, 200, hbox(host, 0, {launcherSwitch}), QStringLiteral("launcher"));

    // Launcher icon.
    const auto appearance = m_library.appearance(name);
    // A chosen symbol takes precedence over the extension's own icon file. The same optional tells
    // the picker below whether there is a custom icon to reset.
    QWidget* icon = appearance ? static_cast<QWidget*>(new SymbolTile(*appearance, 24)) : makeExtensionIcon(extension.iconPath(), 24);
    auto* change = textButton(extensionSettingsText("Change…"), QStringLiteral("changeIcon"), nullptr);
    connect(change, &QPushButton::clicked, this, [this, change, name, appearance] {
        auto* picker = new ExtensionAppearancePicker(
            appearance.value_or(QStringLiteral("puzzlepiece.extension")), appearance.has_value(),
            [this, name](const QString& symbol) {
                // A choice sends the extension's name and the symbol; the reset below sends the
                // name without a "_1" value. The row is not touched here, as the new appearance
                // comes back in the status and is part of the signature.
                m_library.mainApp().perform(SettingsAction::make(
                    SettingsActionKind::setExtensionAppearance, {{QStringLiteral("_0"), name}, {QStringLiteral("_1"), QJsonObject{{QStringLiteral("symbol"), symbol}}}}));
            },
            [this, name] {
                m_library.mainApp().perform(
                    SettingsAction::make(SettingsActionKind::setExtensionAppearance, {{QStringLiteral("_0"), name}}));
            },
            m_environment.scheduler, change->window());
        picker->setWindowFlags(Qt::Popup);
        picker->setAttribute(Qt::WA_DeleteOnClose);
        // Sized before it is placed, because its width is needed to centre it under the button.
        // With a button 80 wide and a picker 300 wide, the left edge goes 110 left of the button,
        // and the top 4 below it.
        picker->adjustSize();
        picker->move(change->mapToGlobal(QPoint(change->width() / 2 - picker->width() / 2, change->height() + 4)));
        picker->show();
    });
    addCardRow(grid, extensionSettingsText("Launcher icon"), appearance ? std::optional(extensionSettingsText("Custom icon.")) : std::nullopt, 0, std::nullopt, 200,
               hbox(host, 8, {icon, change}), QStringLiteral("icon"));

    if (!extension.manifest.preferences.empty()) {
        addDivider(grid);
        addSectionTitle(grid, extensionSettingsText("Preferences"));
        bool first = true;
        for (const auto& declaration : extension.manifest.preferences) {
            // True for the first row only, so dividers stand between the rows and not above the
            // first, where the section title is.
            if (!std::exchange(first, false))
                addDivider(grid);
            addPreferenceRow(grid, m_services, name, declaration, 0);
        }
    }
    addDivider(grid);
    addSectionTitle(grid, extension.manifest.commands.size() == 1 ? extensionSettingsText("Command") : extensionSettingsText("Commands"));
    bool first = true;
    for (const ExtensionCommand& command : extension.manifest.commands) {
        if (!std::exchange(first, false))
            addDivider(grid);
        // The one id under which the launcher's visibility, the alias and the shortcut of this
        // command are kept; the rows' object names use it too.
        const QString entryID = ExtensionCommandRef{name, command.name}.entryID();
        LauncherRowControls controls = launcherRowControls(m_environment, entryID, command.title, QStringLiteral("alias:") + entryID,
                                                           HotKeyAction::extensionCommand(entryID));
        controls.controls->setSpacing(10);
        const bool listed = !visibility.hiddenItemKeys().contains(entryID);
        // An alias is of use only where the launcher lists the command, so both its own visibility
        // and the switch for all extensions must be on. Changes to either queue a rebuild, which
        // sets this again.
        const bool aliasOn = listed && m_settings.extensionsShowInLauncher.value();
        // Greyed by its own disabled look: an opacity effect here would sit inside the section's.
        controls.alias->setEnabled(aliasOn);
        QCheckBox* box = launcherShownBox(m_environment, entryID, command.title, QStringLiteral("shown:") + entryID);
        box->setToolTip(extensionSettingsText("Show in launcher"));
        controls.controls->addWidget(box);
        addCardRow(grid, command.title, command.description, 0,
                   command.mode == ExtensionCommandMode::MenuBar ? std::optional(extensionSettingsText("Menu Bar")) : std::nullopt, std::nullopt,
                   controls.trailing, QStringLiteral("command:") + command.name, m_environment.kit);
        if (command.mode == ExtensionCommandMode::MenuBar) {
            auto* toggle = new SettingsSwitch(host);
            toggle->setObjectName(QStringLiteral("menuBar:") + command.name);
            toggle->setCheckable(true);
            toggle->setChecked(m_library.isMenuBarEnabled(name, command.name));
            connect(toggle, &SettingsSwitch::toggled, this, [this, toggle, name, command = command.name](bool on) {
                // "_0" names the command and "_1" carries the wanted state.
                m_library.mainApp().perform(SettingsAction::make(SettingsActionKind::setExtensionMenuBar,
                                                                 {{QStringLiteral("_0"), commandRefJson(name, command)}, {QStringLiteral("_1"), on}}));
                // It shows what the main program holds: the new state once it answers, and the
                // old one when the request never reached it.
                const QSignalBlocker quiet(toggle);
                toggle->setChecked(m_library.isMenuBarEnabled(name, command));
            });
            addCardRow(grid, extensionSettingsText("Show in system tray"), std::nullopt, 10, std::nullopt, 200, hbox(host, 0, {toggle}),
                       QStringLiteral("menuBar:") + command.name);
        }
        // Indented by 10 under their command, like its tray and refresh switches, to show that
        // they belong to it.
        for (const auto& declaration : command.preferences)
            addPreferenceRow(grid, m_services, name, declaration, 10);
        // Needs a command without a view and both forms of its interval, the parsed one and the
        // text as written, since the sentence below quotes the text.
        if (command.mode == ExtensionCommandMode::NoView && command.interval && command.intervalRaw) {
            const ExtensionCommandMetadata metadata = m_library.commandMetadata(name, command.name);
            QStringList sentences{extensionSettingsText("Every %1.").arg(*command.intervalRaw)};
            sentences << (metadata.lastRun ? extensionSettingsText("Last refresh %1.")
                                                 .arg(settingsRelativeTime(std::chrono::duration_cast<std::chrono::seconds>(
                                                                               std::chrono::system_clock::now() - *metadata.lastRun)
                                                                               .count()))
                                           : extensionSettingsText("Hasn't refreshed yet."));
            if (metadata.lastError) {
                QString line;
                // Takes the first line that is not blank, as an error may begin with an empty line
                // and go on with a stack trace. From a blank line, "Timeout" and "at run" it keeps
                // "Timeout". If all lines are blank, a general sentence stands in.
                for (const QString& piece : metadata.lastError->split(u'\n'))
                    if (line.isEmpty() && !piece.trimmed().isEmpty())
                        line = piece;
                sentences << extensionSettingsText("Last error: %1.").arg(line.isEmpty() ? extensionSettingsText("Background refresh failed.") : line);
            }
            auto* toggle = new SettingsSwitch(host);
            toggle->setObjectName(QStringLiteral("background:") + command.name);
            toggle->setCheckable(true);
            toggle->setChecked(metadata.backgroundEnabled);
            connect(toggle, &SettingsSwitch::toggled, this, [this, toggle, name, command = command.name](bool on) {
                m_library.mainApp().perform(SettingsAction::make(SettingsActionKind::setExtensionBackground,
                                                                 {{QStringLiteral("_0"), commandRefJson(name, command)}, {QStringLiteral("_1"), on}}));
                // As with the tray switch, the state is read back from the library after the
                // request, with signals blocked so that setting it does not send a second request.
                const QSignalBlocker quiet(toggle);
                toggle->setChecked(m_library.commandMetadata(name, command).backgroundEnabled);
            });
            addCardRow(grid, extensionSettingsText("Background refresh"), sentences.join(u' '), 10, std::nullopt, 200, hbox(host, 0, {toggle}),
                       QStringLiteral("background:") + command.name);
        }
    }
    return host;
}

} // namespace

// Returns null where the environment has no extension services, so the caller must be ready for no
// pane. The pane object needs no other owner than the form, and start is called only after its
// constructor has set up the observers that show the answers.
SettingsForm* makeExtensionsSettingsPane(SettingsPaneContext& context)
{
    if (!context.environment.extensionSettings)
        return nullptr;
    auto* form = new SettingsForm(context.navigation, SettingsTab::extensions, context.environment.scheduler);
    form->setObjectName(QStringLiteral("extensionsPane"));
    auto* pane = new ExtensionsPane(context, *form);
    pane->start();
    return form;
}

} // namespace kv::extensions
