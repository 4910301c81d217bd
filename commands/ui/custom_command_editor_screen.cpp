/*
 * Lets the user edit one custom command inside the palette. The screen asks the coordinator for
 * the current session at each call, and content() builds a form over it. The session is the state
 * they share: controls write edits and focus into it, and its notification runs sync(), which
 * brings the widgets back in line; m_syncing and m_focused keep that loop from feeding itself.
 * Forms are short-lived, so text, selection and focus live in the session and the chevron's turn
 * in a shared object. From inside the form, saving and closing wait until the current event is
 * over.
 */
#include "commands/ui/custom_command_editor_screen.h"

#include "commands/custom_command_coordinator.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/menu_icons.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/bar_buttons.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>

#include "palette/kit/ui/button_caption_label.h"
#include "palette/kit/ui/form_fields.h"
#include "palette/kit/ui/scroll_masks.h"
#include "palette/kit/ui/tooltip_bubble.h"
#include <QPainter>
#include "palette/kit/ui/form_text_area.h"
#include <QTextDocument>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace kv {

namespace {

using Session = CustomCommandEditorSession;
using Field = Session::Field;
using K = Field::Kind;

// The icon button: the command's icon and, 6 further, a "chevron.down" turned half a turn while
// the palette's input menu hangs below this button.
class IconMenuButton final : public QToolButton {
public:
    IconMenuButton(kit::KitEnvironment& environment, std::function<std::optional<QRectF>()> openMenuFrame,
                   std::shared_ptr<CustomCommandIconChevron> chevron)
        : m_environment(environment), m_openMenuFrame(std::move(openMenuFrame)), m_chevron(std::move(chevron))
    {
        if (!m_chevron)
            m_chevron = std::make_shared<CustomCommandIconChevron>();
        // `this` as the context cuts the connection when the button goes, since the shared turn
        // can live on after it. qOverload<>() picks the update() without arguments.
        connect(&m_chevron->turn(), &kit::ChevronTurn::changed, this, qOverload<>(&QWidget::update));
        setCursor(Qt::PointingHandCursor);
    }
    void setSymbol(const QString& symbol)
    {
        m_symbol = symbol;
        update();
    }
    double chevronAngle() const { return m_chevron->turn().angle(); }
    void recordMenuFrame(const QRectF& frame) { m_chevron->menuFrame = frame; }
    // Left to right: padding, icon, gap, chevron, padding. At a scale of 1 that is 12 + 14 + 6 + 9
    // + 12 = 53 wide and 34 high. The width is rounded up so that a fractional scale takes nothing
    // from the trailing padding. paintEvent() lays out from the same figures, so change both
    // together.
    QSize sizeHint() const override
    {
        const double pad = m_environment.scaled(12);
        return QSize(int(std::ceil(pad + iconSide() + m_environment.scaled(6) + chevronSide() + pad)), int(m_environment.scaled(34)));
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The menu is this button's while it hangs below the frame the button gave when it
        // opened it (a later form may lay the button out a few points apart).
        const auto open = m_openMenuFrame ? m_openMenuFrame() : std::nullopt;
        // Three things make it closed: no menu is open, this button has opened none, or the open
        // one hangs from another frame. With (400, 80, 53, 34) recorded, an open menu at that
        // frame turns the chevron and one at (20, 80, 90, 34) does not.
        const bool isOpen = open && m_chevron->menuFrame && *open == *m_chevron->menuFrame;
        // shownOpen remembers the state last acted on, so the turn is started once per change and
        // not at each of the repaints the turn itself asks for. It sits in the shared state, so a
        // rebuilt button does not start the turn over.
        if (m_chevron->shownOpen != isOpen) {
            m_chevron->shownOpen = isOpen;
            m_chevron->turn().setOpen(isOpen, !kit::Motion::animationsEnabled());
        }
        setProperty("chevronAngle", chevronAngle());
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double pad = m_environment.scaled(12);
        const double icon = iconSide();
        kit::drawSymbol(painter, m_symbol, QRectF(pad, (height() - icon) / 2, icon, icon),
                        m_environment.color(kit::DesignTokens::textPrimary()));
        const double side = chevronSide();
        const QRectF box(pad + icon + m_environment.scaled(6), (height() - side) / 2, side, side);
        // The origin moves to the chevron's centre before the rotation, and the symbol is drawn
        // around (0, 0); otherwise it would swing about the button's corner. The angle is in
        // radians and QPainter::rotate() takes degrees: M_PI gives 180.
        painter.translate(box.center());
        painter.rotate(chevronAngle() * 180 / M_PI);
        kit::drawSymbol(painter, QStringLiteral("chevron.down"), QRectF(-side / 2, -side / 2, side, side),
                        m_environment.color(kit::DesignTokens::textSecondary()), 600);
    }

private:
    double iconSide() const { return m_environment.scaled(14); }
    double chevronSide() const { return m_environment.scaled(9); }

    kit::KitEnvironment& m_environment;
    std::function<std::optional<QRectF>()> m_openMenuFrame;
    // Holds the turn, the recorded frame and the last shown state; shared between forms so that a
    // rebuild in the middle of a turn carries on from the angle reached.
    std::shared_ptr<CustomCommandIconChevron> m_chevron;
    QString m_symbol;
};

QString editorText(const char* text)
{
    return QCoreApplication::translate("CustomCommands", text);
}


// The form of one session. Every control reports its focus to the session, and a change of
// the session's focus moves the keyboard there; Tab, Ctrl+Return and Escape work from any
// control.
class CommandEditorForm final : public QScrollArea {
public:
    // `services.environment` is dereferenced at once and must not be null. Fonts and fixed sizes
    // are read while the widgets are built, so a new interface size takes a new form to show.
    CommandEditorForm(CustomCommandEditorServices services, std::shared_ptr<Session> session, QWidget* parent)
        : QScrollArea(parent), m_services(std::move(services)), m_session(std::move(session)),
          m_environment(*m_services.environment)
    {
        setObjectName(QStringLiteral("customCommandEditor"));
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setFocusPolicy(Qt::NoFocus);
        auto* body = new QWidget;
        body->setObjectName(QStringLiteral("customCommandEditorBody"));
        setWidget(body);
        viewport()->setAutoFillBackground(false);
        // This has to come after setWidget(), which switches the body's background filling on.
        // With it off for body and viewport, what lies behind the form shows through.
        body->setAutoFillBackground(false);
        auto* grid = new QGridLayout(body);
        const int side = int(2 * m_environment.scaled(28));
        grid->setContentsMargins(side, int(m_environment.scaled(8)), side, int(m_environment.scaled(8)));
        grid->setVerticalSpacing(int(m_environment.scaled(20)));
        grid->setHorizontalSpacing(int(m_environment.scaled(12)));
        grid->setColumnStretch(1, 1);
        // Kept as #AARRGGBB, since the style sheets take the colour as text and a plain name()
        // would drop its transparency.
        m_secondary = m_environment.color(kit::DesignTokens::textSecondary()).name(QColor::HexArgb);
        const int fieldHeight = int(m_environment.scaled(34));

        // Name & Icon
        auto* nameBox = new QWidget;
        auto* nameRow = new QHBoxLayout(nameBox);
        nameRow->setContentsMargins(0, 0, 0, 0);
        nameRow->setSpacing(0);
        m_name = new kit::FormTextInput(m_environment);
        m_name->setText(m_session->name());
        m_name->setObjectName(QStringLiteral("customCommandName"));
        m_name->setPlaceholderText(editorText("Command name"));
        m_name->setAccessibleName(editorText("Command name"));
        // The name's box is 36 less 2, each scaled on its own, as the quicklink editor's.
        const int nameHeight = int(m_environment.scaled(36) - m_environment.scaled(2));
        m_name->setMinimumHeight(nameHeight);
        nameRow->addWidget(m_name, 1);
        nameRow->addWidget(hairline(), 0, Qt::AlignVCenter);
        m_icon = new IconMenuButton(m_environment, m_services.openMenuFrame, m_services.iconChevron);
        m_icon->setObjectName(QStringLiteral("customCommandIcon"));
        // The kit's tooltip at the button's trailing edge above it, gone at a press.
        if (m_services.scheduler)
            kit::attachTooltip(m_icon, kit::TooltipLabel::text(editorText("Choose an icon")), kit::TooltipAlignment::trailing,
                               kit::TooltipEdge::top, true, m_environment, *m_services.scheduler);
        else
            m_icon->setToolTip(editorText("Choose an icon"));
        m_icon->setAccessibleName(editorText("Command icon"));
        m_icon->setMinimumHeight(nameHeight);
        m_icon->setAutoRaise(true);
        nameRow->addWidget(m_icon);
        m_nameChrome = new kit::FormFieldChrome(nameBox, m_environment);
        m_nameChrome->setFixedHeight(nameHeight);
        auto* nameLine = new QHBoxLayout;
        nameLine->addWidget(m_nameChrome);
        addRow(grid, editorText("Name & Icon"), nameLine, Qt::AlignVCenter);

        // Command
        auto* commandColumn = new QVBoxLayout;
        commandColumn->setSpacing(int(m_environment.scaled(8)));
        m_command = new kit::FormTextArea(m_environment);
        m_command->setObjectName(QStringLiteral("customCommandText"));
        m_command->setAccessibleName(editorText("Shell command"));
        m_command->setCodeMode(true);
        m_command->setAllowsLineBreaks(true);
        m_command->setMinimumFieldHeight(int(2 * m_environment.scaled(44)));
        // Tab inside the shell command is left to the text area by eventFilter() and comes back to
        // the session through this hook. It holds the session and not the form.
        m_command->moveFocus = [session = m_session](bool backward) { session->moveFocus(backward); };
        m_commandChrome = new kit::FormFieldChrome(m_command, m_environment);
        commandColumn->addWidget(m_commandChrome);
        commandColumn->addWidget(help(editorText("Example: /usr/bin/systemctl suspend")));
        addRow(grid, editorText("Command"), commandColumn, Qt::AlignTop);

        // Run In
        auto* folderColumn = new QVBoxLayout;
        folderColumn->setSpacing(int(m_environment.scaled(8)));
        auto* folderBox = new QWidget;
        auto* folderRow = new QHBoxLayout(folderBox);
        folderRow->setContentsMargins(0, 0, 0, 0);
        folderRow->setSpacing(0);
        m_folder = new kit::FormTextInput(m_environment);
        m_folder->setText(m_session->workingDirectory());
        m_folder->setObjectName(QStringLiteral("customCommandFolder"));
        m_folder->setPlaceholderText(editorText("Home folder"));
        m_folder->setAccessibleName(editorText("Run In"));
        m_folder->setMinimumHeight(fieldHeight);
        folderRow->addWidget(m_folder, 1);
        m_choose = new QPushButton(editorText("Choose…"));
        m_choose->setObjectName(QStringLiteral("customCommandChooseFolder"));
        m_choose->setMinimumHeight(fieldHeight);
        m_choose->setFlat(true);
        // Its text with 12 points either side, scaled, whatever the style's least button width.
        m_choose->setFixedWidth(m_choose->fontMetrics().horizontalAdvance(m_choose->text()) + 2 * int(m_environment.scaled(12)));
        folderRow->addWidget(m_choose);
        m_folderChrome = new kit::FormFieldChrome(folderBox, m_environment);
        m_folderChrome->setFixedHeight(fieldHeight);
        folderColumn->addWidget(m_folderChrome);
        folderColumn->addWidget(help(editorText("The folder the command starts in. Leave empty for your home folder.")));
        addRow(grid, editorText("Run In"), folderColumn, Qt::AlignTop, fieldHeight);

        // Arguments
        auto* argumentsColumn = new QVBoxLayout;
        argumentsColumn->setSpacing(int(m_environment.scaled(8)));
        m_argumentRows = new QVBoxLayout;
        m_argumentRows->setSpacing(int(m_environment.scaled(8)));
        argumentsColumn->addLayout(m_argumentRows);
        // Primary while another argument fits, tertiary (symbol and text) once three are there.
        const QColor primary = m_environment.color(kit::DesignTokens::textPrimary());
        const QColor tertiary = m_environment.color(kit::DesignTokens::textTertiary());
        QIcon plus;
        const int plusSide = int(std::lround(m_environment.scaled(14)));
        // Both looks are put in the icon, or QIcon would derive the disabled one from the normal
        // pixmap and its grey would not match the text's tertiary colour. Disabling the button in
        // sync() then switches symbol and text together.
        for (const auto& [mode, colour] : {std::pair{QIcon::Normal, primary}, std::pair{QIcon::Disabled, tertiary}})
            plus.addPixmap(QPixmap::fromImage(kit::symbolImage(QStringLiteral("plus"), colour, plusSide)), mode);
        m_add = new QPushButton(plus, editorText("Add Argument"));
        m_add->setIconSize(QSize(plusSide, plusSide));
        m_add->setObjectName(QStringLiteral("customCommandAddArgument"));
        m_add->setFlat(true);
        QPalette addColours = m_add->palette();
        addColours.setColor(QPalette::Active, QPalette::ButtonText, primary);
        addColours.setColor(QPalette::Inactive, QPalette::ButtonText, primary);
        addColours.setColor(QPalette::Disabled, QPalette::ButtonText, tertiary);
        m_add->setPalette(addColours);
        argumentsColumn->addWidget(m_add, 0, Qt::AlignLeft);
        m_argumentsHelp = help(QString());
        argumentsColumn->addWidget(m_argumentsHelp);
        m_argumentsLabel = addRow(grid, editorText("Arguments"), argumentsColumn, Qt::AlignTop);

        // Switches and the error line
        auto* switches = new QVBoxLayout;
        switches->setSpacing(int(m_environment.scaled(10)));
        // Builds one switch with its caption and enters it in m_switches. The getter sets the
        // first state here and is kept for sync(); the setter is copied into the connection,
        // because this lambda's own parameters are gone by the time the user clicks.
        const auto toggle = [&](const char* title, const QString& text, K kind, bool (Session::*get)() const,
                                void (Session::*set)(bool)) {
            auto* box = new QCheckBox(editorText(title));
            box->setObjectName(QStringLiteral("customCommandSwitch%1").arg(int(kind)));
            box->setChecked(((*m_session).*get)());
            connect(box, &QCheckBox::toggled, this, [this, set](bool on) { ((*m_session).*set)(on); });
            auto* column = new QVBoxLayout;
            column->setSpacing(int(m_environment.scaled(2)));
            column->addWidget(box);
            auto* note = new kit::ButtonCaptionLabel(box, text);
            styleHelp(note);
            note->setObjectName(box->objectName() + QStringLiteral("Help"));
            box->setAccessibleDescription(note->text());
            note->setContentsMargins(int(m_environment.scaled(24)), 0, 0, 0);
            column->addWidget(note);
            switches->addLayout(column);
            m_switches.push_back({kind, box, get});
        };
        toggle("Show in root search", editorText("List this command alongside apps and other commands."), K::rootSearch,
               &Session::showsInRootSearch, &Session::setShowsInRootSearch);
        // The file the user's own shell reads, which is not zsh's on most Linux desktops.
        toggle("Load shell environment",
               editorText("Sources %1 for aliases, functions and PATH. Slower to start.")
                   .arg(m_services.coordinator().shellEnvironment().startupFile()),
               K::shellEnvironment, &Session::loadsShellEnvironment, &Session::setLoadsShellEnvironment);
        toggle("Needs confirmation", editorText("Ask before running this command."), K::confirmation, &Session::requiresConfirmation,
               &Session::setRequiresConfirmation);
        toggle("Show confirmation", editorText("Confirm on screen after the command succeeds."), K::successConfirmation,
               &Session::showsConfirmation, &Session::setShowsConfirmation);
        toggle("Show output", editorText("Open a window with everything the command prints."), K::output, &Session::showsOutput,
               &Session::setShowsOutput);
        m_error = new QLabel;
        m_error->setObjectName(QStringLiteral("customCommandError"));
        m_error->setWordWrap(true);
        m_error->setFont(m_environment.font(kit::DesignTokens::calloutFont));
        m_error->setStyleSheet(
            QStringLiteral("color: %1;").arg(m_environment.color(kit::DesignTokens::systemOrange()).name(QColor::HexArgb)));
        switches->addWidget(m_error);
        addRow(grid, QString(), switches, Qt::AlignVCenter);
        // An empty QGridLayout already counts one row, so the five rows above are 1 to 5 and
        // rowCount() is 6. Row 6 is empty and takes the spare height, which keeps the others
        // together at the top.
        grid->setRowStretch(grid->rowCount(), 1);
        // The form fades into the palette's edges while it can scroll.
        new kit::EdgeDissolveMask(this, m_environment);

        for (QWidget* control : std::initializer_list<QWidget*>{m_name, m_icon, m_command, m_folder, m_choose, m_add})
            watch(control);
        for (const auto& s : m_switches)
            watch(s.box);

        // The palette builds the form anew on many of its changes: the text and the cursor come
        // back from the session.
        m_command->setBoundText(m_session->shellCommand(), boundSelection());
        // QLineEdit sends textEdited for the user's edits and not for setText(), so sync() can
        // write the field without the text coming straight back to the session.
        connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) { m_session->setName(text); });
        connect(m_folder, &QLineEdit::textEdited, this, [this](const QString& text) { m_session->setWorkingDirectory(text); });
        // The caret can move before the text change is reported: the text always goes first, or
        // the session would put the old text back under the caret.
        connect(m_command, &kit::FormTextArea::textEdited, this, [this](const QString&) { reportCommand(); });
        connect(m_command, &kit::FormTextArea::selectionEdited, this, [this](int, int) { reportCommand(); });
        connect(m_icon, &QToolButton::clicked, this, [this] { openIconMenu(); });
        connect(m_choose, &QPushButton::clicked, this, [this] { m_services.coordinator().chooseWorkingDirectory(); });
        connect(m_add, &QPushButton::clicked, this, [this] { m_session->addArgument(); });
        m_subscription = m_session->observe([this] { sync(); });
        // Run once by hand after subscribing: the icon, the argument rows, the help under them and
        // the error line get their first content there.
        sync();
        // Once the palette has placed its own focus for this rendering.
        QTimer::singleShot(0, this, [this] { applyFocus(); });
    }

protected:
    // Sees the events of the watched controls before they do. Returning true ends the event here;
    // false lets the control handle it. The order matters: composing is checked before the form's
    // keys, and the shell command's Tab is let through before Tab is taken for the other controls.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::InputMethod) {
            // Marked text of an input method: its keys (Tab, Return, Escape) belong to the text
            // being composed, not to the form, until it is committed or dropped.
            m_composing = !static_cast<QInputMethodEvent*>(event)->preeditString().isEmpty();
        } else if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            // A change of focus ends the composition as far as the form is concerned, so a preedit
            // cut off without a final event cannot leave the keys blocked.
            m_composing = false;
        }
        if (event->type() == QEvent::FocusIn) {
            if (const auto field = fieldOf(watched); field && !m_syncing) {
                // m_focused is set before the session hears of it: if focus() notifies sync(),
                // that finds both equal and does not move the keyboard again. Focus that the form
                // moves itself, with m_syncing raised, is not reported.
                m_focused = *field;
                m_session->focus(*field);
            }
        } else if (event->type() == QEvent::ShortcutOverride) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Accepting a ShortcutOverride makes Qt send the key on as an ordinary KeyPress
            // instead of firing a shortcut bound to it. That is how Tab, Backtab and Escape reach
            // the branch below even if the window has shortcuts on them.
            if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Escape) {
                event->accept();
                return false;
            }
        } else if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Other modifier bits are masked out because the comparisons below are exact: Enter on
            // the number pad carries KeypadModifier, and Ctrl+Enter from there would not equal
            // ControlModifier alone.
            const auto mods = key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
            if (m_composing) {
                // Neither moves the focus, saves nor closes the editor meanwhile.
                const bool formKey = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab
                                     || key->key() == Qt::Key_Escape
                                     || ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                                         && mods == Qt::ControlModifier);
                if (formKey)
                    return true;
            }
            if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
                // The shell command's own keys: Tab moves the focus through the session, Alt+Tab
                // types a tab.
                if (watched == m_command)
                    return false;
                // Shift+Tab normally arrives as Key_Backtab; a Key_Tab with Shift held counts as
                // backwards too. The next control is the session's choice, not Qt's tab order, and
                // the keyboard follows through sync() and applyFocus().
                m_session->moveFocus(key->key() == Qt::Key_Backtab || (mods & Qt::ShiftModifier));
                return true;
            }
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::ControlModifier) {
                // The lambda takes a copy of the coordinator getter and no `this`, so it does not
                // depend on the form still being there when the timer fires.
                auto coordinator = m_services.coordinator;
                // After this event: saving closes the editor, which takes this form away.
                QTimer::singleShot(0, [coordinator] { coordinator().saveEditor(); });
                return true;
            }
            if (key->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
                // With the icon menu open, Escape is the palette's to close that menu; the form,
                // with what was typed into it, stays.
                if (m_services.openMenuFrame && m_services.openMenuFrame())
                    return false;
                auto coordinator = m_services.coordinator;
                QTimer::singleShot(0, [coordinator] { coordinator().closeEditor(); });
                return true;
            }
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
                // Return presses the focused push or tool button. A QCheckBox is a QAbstractButton
                // as well, so it is excluded by name; for it and for the text inputs the event
                // goes on.
                if (auto* button = qobject_cast<QAbstractButton*>(watched); button && !qobject_cast<QCheckBox*>(watched)) {
                    button->click();
                    return true;
                }
            }
        }
        // QScrollArea listens through this same function for its body being resized and adjusts
        // the scroll bars there, so what is not consumed must reach the base class.
        return QScrollArea::eventFilter(watched, event);
    }

private:
    struct Switch {
        K kind;
        QCheckBox* box;
        bool (Session::*get)() const;
    };
    // The widgets of one argument, tied to its draft by `id`. The others are laid out inside
    // `row`, so deleting that is enough, and these pointers must be dropped at the same time.
    struct ArgumentRow {
        QUuid id;
        QWidget* row;
        QLabel* position;
        QLineEdit* name;
        QCheckBox* optional;
        QToolButton* remove;
        kit::FormFieldChrome* chrome;
    };

    // Sends the text before the selection, whichever of the two signals came. The selection goes
    // as start and length: positions 3 to 8 become {3, 5}, a bare caret at 3 becomes {3, 0}. While
    // sync() writes the text area nothing is sent back.
    void reportCommand()
    {
        if (m_syncing)
            return;
        m_session->setShellCommand(m_command->boundText());
        const QTextCursor cursor = m_command->textCursor();
        m_session->setSelection(Session::Selection{cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()});
    }

    std::optional<std::pair<int, int>> boundSelection() const
    {
        if (const auto selection = m_session->selection())
            return std::pair<int, int>(int(selection->location), int(selection->length));
        return std::nullopt;
    }

    // The 1-point line between the name and the icon button, 20 high.
    QWidget* hairline()
    {
        auto* line = new QWidget;
        line->setFixedSize(1, int(m_environment.scaled(20)));
        line->setAutoFillBackground(true);
        QPalette colours = line->palette();
        colours.setColor(QPalette::Window, m_environment.color(kit::DesignTokens::separator()));
        line->setPalette(colours);
        return line;
    }

    // A field's box is drawn focused while the session's focus is on the field or on the
    // control that shares its box.
    void syncChrome()
    {
        // The switches, Add Argument and an argument's Optional and remove controls match none of
        // these, so no box is lit while they have the focus.
        const Field& f = m_session->focusedField();
        m_nameChrome->setFocused(f.kind == K::name || f.kind == K::icon);
        m_commandChrome->setFocused(f.kind == K::command);
        m_folderChrome->setFocused(f.kind == K::workingDirectory || f.kind == K::chooseDirectory);
        for (const ArgumentRow& a : m_arguments)
            a.chrome->setFocused(f.kind == K::argumentName && f.draft == a.id);
    }

    QLabel* help(const QString& text)
    {
        auto* label = new QLabel(text);
        styleHelp(label);
        return label;
    }
    void styleHelp(QLabel* label) const
    {
        label->setWordWrap(true);
        label->setFont(m_environment.font(kit::DesignTokens::calloutFont));
        label->setStyleSheet(QStringLiteral("color: %1;").arg(m_secondary));
    }

    // A row whose content begins with a field `firstLine` high (0: none) has its label centred on
    // that field; any other top-aligned row has its label's text at its top.
    QLabel* addRow(QGridLayout* grid, const QString& title, QLayout* content, Qt::Alignment labelAlignment, int firstLine = 0)
    {
        const int row = grid->rowCount();
        auto* label = new QLabel(title);
        // Two alignments work together: this one places the text inside the label, the one passed
        // to addWidget() places the label in its cell. Run In, with a field 34 high, gets a label
        // 34 high with its text centred; Arguments passes no height and its text starts at the
        // top.
        label->setAlignment(Qt::AlignRight | (firstLine > 0 ? Qt::AlignVCenter : Qt::AlignTop));
        if (firstLine > 0)
            label->setFixedHeight(firstLine);
        grid->addWidget(label, row, 0, Qt::AlignRight | labelAlignment);
        grid->addLayout(content, row, 1);
        return label;
    }

    void watch(QWidget* control)
    {
        control->installEventFilter(this);
        // A QToolButton takes focus by Tab alone by default. StrongFocus adds clicks, so a clicked
        // button also reports its field to the session through FocusIn.
        if (qobject_cast<QAbstractButton*>(control))
            control->setFocusPolicy(Qt::StrongFocus);
    }

    // The inverse of widgetFor(): a control added to the form needs a place in both, or it reports
    // no focus or cannot be given it. Objects not listed here give nullopt.
    std::optional<Field> fieldOf(QObject* object) const
    {
        if (object == m_name)
            return Field::of(K::name);
        if (object == m_icon)
            return Field::of(K::icon);
        if (object == m_command)
            return Field::of(K::command);
        if (object == m_folder)
            return Field::of(K::workingDirectory);
        if (object == m_choose)
            return Field::of(K::chooseDirectory);
        if (object == m_add)
            return Field::of(K::addArgument);
        for (const auto& s : m_switches)
            if (object == s.box)
                return Field::of(s.kind);
        for (const auto& a : m_arguments) {
            if (object == a.name)
                return Field::argument(K::argumentName, a.id);
            if (object == a.optional)
                return Field::argument(K::argumentOptional, a.id);
            if (object == a.remove)
                return Field::argument(K::removeArgument, a.id);
        }
        return std::nullopt;
    }

    QWidget* widgetFor(const Field& field) const
    {
        switch (field.kind) {
        case K::name: return m_name;
        case K::icon: return m_icon;
        case K::command: return m_command;
        case K::workingDirectory: return m_folder;
        case K::chooseDirectory: return m_choose;
        case K::addArgument: return m_add;
        case K::argumentName:
        case K::argumentOptional:
        case K::removeArgument:
            for (const auto& a : m_arguments)
                if (a.id == field.draft)
                    return field.kind == K::argumentName ? static_cast<QWidget*>(a.name)
                           : field.kind == K::argumentOptional ? static_cast<QWidget*>(a.optional)
                                                               : static_cast<QWidget*>(a.remove);
            // The draft has no row, for instance because it was just removed; applyFocus() then
            // leaves the keyboard where it is.
            return nullptr;
        default:
            for (const auto& s : m_switches)
                if (s.kind == field.kind)
                    return s.box;
            return nullptr;
        }
    }

    void rebuildArguments()
    {
        // Old rows are hidden at once and deleted on return to the event loop, since the change
        // may come from a signal of one of their own controls. Hiding the focused control makes Qt
        // move the focus on; sync() has m_syncing raised, so that is not taken for the user's
        // move.
        for (const ArgumentRow& a : m_arguments) {
            a.row->hide();
            a.row->deleteLater();
        }
        m_arguments.clear();
        const QColor secondary = m_environment.color(kit::DesignTokens::textSecondary());
        for (const auto& draft : m_session->arguments()) {
            auto* nameInput = new kit::FormTextInput(m_environment);
            nameInput->setText(draft.name);
            ArgumentRow a{draft.id, new QWidget, new QLabel, nameInput, new QCheckBox(editorText("Optional")), new QToolButton,
                          new kit::FormFieldChrome(nameInput, m_environment)};
            a.row->setObjectName(QStringLiteral("customCommandArgument"));
            auto* h = new QHBoxLayout(a.row);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(int(m_environment.scaled(8)));
            a.position->setStyleSheet(QStringLiteral("color: %1;").arg(m_secondary));
            h->addWidget(a.position);
            a.name->setPlaceholderText(editorText("Argument name"));
            a.name->setAccessibleName(editorText("Argument name"));
            a.name->setMinimumHeight(int(m_environment.scaled(34)));
            a.chrome->setFixedHeight(int(m_environment.scaled(34)));
            h->addWidget(a.chrome, 1);
            a.optional->setChecked(draft.isOptional);
            h->addWidget(a.optional);
            a.remove->setIcon(kit::symbolIcon(QStringLiteral("minus.circle"), secondary, 16));
            a.remove->setAccessibleName(editorText("Remove argument"));
            a.remove->setAutoRaise(true);
            h->addWidget(a.remove);
            // The connections hold the draft's id and not its position: after the first of three
            // is removed, the second becomes $1 but its id still finds it.
            const QUuid id = draft.id;
            connect(a.name, &QLineEdit::textEdited, this, [this, id](const QString& text) { m_session->setArgumentName(id, text); });
            connect(a.optional, &QCheckBox::toggled, this, [this, id](bool on) { m_session->setArgumentOptional(id, on); });
            connect(a.remove, &QToolButton::clicked, this, [this, id] {
                // After the click: the row goes with the draft.
                QTimer::singleShot(0, this, [this, id] { m_session->removeArgument(id); });
            });
            for (QWidget* control : std::initializer_list<QWidget*>{a.name, a.optional, a.remove})
                watch(control);
            m_argumentRows->addWidget(a.row);
            m_arguments.push_back(a);
        }
    }

    // Brings the widgets in line with the session and runs on its notifications. m_syncing is
    // raised while they are written, so that focus changes and text-area signals caused here are
    // not reported as the user's.
    void sync()
    {
        m_syncing = true;
        // Written only when different: setText() puts the caret at the end, which would throw it
        // there at each letter typed in the middle of the name.
        if (m_name->text() != m_session->name())
            m_name->setText(m_session->name());
        if (m_folder->text() != m_session->workingDirectory())
            m_folder->setText(m_session->workingDirectory());
        if (m_command->boundText() != m_session->shellCommand())
            m_command->setBoundText(m_session->shellCommand(), boundSelection());
        const QString symbol = m_session->iconSymbol().value_or(QStringLiteral("terminal"));
        m_icon->setSymbol(symbol);
        m_icon->setIcon(kit::symbolIcon(symbol, m_environment.color(kit::DesignTokens::textPrimary()), 14));
        for (const auto& s : m_switches)
            s.box->setChecked(((*m_session).*(s.get))());
        const auto& drafts = m_session->arguments();
        // Rows are compared by id and order, so renaming an argument or ticking Optional keeps its
        // widgets, and with them the caret. Adding, removing or reordering drafts rebuilds the
        // rows.
        bool sameRows = drafts.size() == m_arguments.size();
        for (std::size_t i = 0; sameRows && i < drafts.size(); ++i)
            sameRows = drafts[i].id == m_arguments[i].id;
        if (!sameRows)
            rebuildArguments();
        // From here on both lists have the same length and order, so one index serves both. The
        // label counts from 1: index 0 shows $1.
        for (std::size_t i = 0; i < m_arguments.size(); ++i) {
            m_arguments[i].position->setText(u'$' + QString::number(i + 1));
            if (m_arguments[i].name->text() != drafts[i].name)
                m_arguments[i].name->setText(drafts[i].name);
            m_arguments[i].optional->setChecked(drafts[i].isOptional);
        }
        const bool full = drafts.size() >= Session::maximumArguments;
        m_add->setEnabled(!full);
        m_argumentsHelp->setText(drafts.empty() ? editorText("Add up to three, filled in beside the search field before the command runs.")
                                                : editorText("Passed to the command in order as $1, $2 …"));
        // With rows present the label's text moves down 10 points, scaled, to sit beside the first
        // input; without rows it stays at the top.
        m_argumentsLabel->setContentsMargins(0, drafts.empty() ? 0 : int(m_environment.scaled(10)), 0, 0);
        m_error->setText(m_session->errorMessage().value_or(QString()));
        m_error->setVisible(m_session->errorMessage().has_value());
        m_syncing = false;
        syncChrome();
        // m_focused is the field last applied or reported. Equal means the session changed
        // something else, such as a name, and the keyboard is left alone.
        if (!(m_focused == m_session->focusedField()))
            applyFocus();
    }

    void applyFocus()
    {
        m_focused = m_session->focusedField();
        QWidget* target = widgetFor(m_focused);
        if (!target)
            return;
        ensureWidgetVisible(target);
        // While the icon menu hangs open its search field has the keyboard: a form built anew
        // under it must not take the keys back, or what the user types to find an icon is lost.
        if (m_services.openMenuFrame && m_services.openMenuFrame())
            return;
        if (!target->hasFocus()) {
            // Raised so that the FocusIn this causes is not sent back to the session, which
            // already has this field.
            m_syncing = true;
            target->setFocus(Qt::OtherFocusReason);
            m_syncing = false;
        }
    }

    void openIconMenu()
    {
        if (!m_services.openInputMenu)
            return;
        auto [content, index] = CustomCommandEditorScreen::iconMenu(m_session);
        // The frame is in window coordinates, and the same rectangle goes to the button and to the
        // menu: paintEvent() compares the two to tell whether the open menu is its own. It is
        // recorded first, so a repaint during the opening already finds it.
        const QRect frame(m_icon->mapTo(m_icon->window(), QPoint(0, 0)), m_icon->size());
        m_icon->recordMenuFrame(QRectF(frame));
        m_services.openInputMenu(std::move(content), QRectF(frame), index);
    }

    // m_environment is taken from m_services in the constructor, and members are initialised in
    // the order declared, so m_services has to stay above it.
    CustomCommandEditorServices m_services;
    std::shared_ptr<Session> m_session;
    kit::KitEnvironment& m_environment;
    QString m_secondary;
    QLineEdit* m_name = nullptr;
    IconMenuButton* m_icon = nullptr;
    kit::FormTextArea* m_command = nullptr;
    QLineEdit* m_folder = nullptr;
    kit::FormFieldChrome* m_nameChrome = nullptr;
    kit::FormFieldChrome* m_commandChrome = nullptr;
    kit::FormFieldChrome* m_folderChrome = nullptr;
    QPushButton* m_choose = nullptr;
    QVBoxLayout* m_argumentRows = nullptr;
    QPushButton* m_add = nullptr;
    QLabel* m_argumentsHelp = nullptr;
    QLabel* m_argumentsLabel = nullptr;
    QLabel* m_error = nullptr;
    std::vector<Switch> m_switches;
    std::vector<ArgumentRow> m_arguments;
    Subscription m_subscription;
    Field m_focused;
    // An input method is composing in the focused text input.
    bool m_composing = false;
    bool m_syncing = false;
};

} // namespace

CustomCommandIconChevron::CustomCommandIconChevron() : m_turn(std::make_unique<kit::ChevronTurn>()) {}
CustomCommandIconChevron::~CustomCommandIconChevron() = default;

CustomCommandEditorScreen::CustomCommandEditorScreen(CustomCommandEditorServices services) : m_services(std::move(services)) {}

const std::vector<QString>& CustomCommandEditorScreen::commandIconSymbols()
{
    // Built at the first call and kept. The order is the order of the menu's entries; a choice is
    // passed on by name, so moving a symbol does not change what it selects.
    static const std::vector<QString> symbols{
        "terminal", "hammer", "wrench", "gearshape", "bolt", "arrow.clockwise", "trash", "shippingbox",
        "cube", "server.rack", "externaldrive", "internaldrive", "cloud", "arrow.up.circle", "arrow.down.circle", "doc.text",
        "folder", "magnifyingglass", "ladybug", "chevron.left.forwardslash.chevron.right", "network", "lock", "key", "display",
        "speaker.wave.2", "moon", "sun.max", "power", "clock", "calendar", "chart.bar", "flame"};
    return symbols;
}

// Gives the menu and the row to highlight. Automatic is row 0, so symbols[i] is row i + 1: with
// "hammer", at index 1, row 2 is selected. No icon, or one missing from the list, leaves row 0.
std::pair<PopoverMenuContent, int> CustomCommandEditorScreen::iconMenu(const std::shared_ptr<CustomCommandEditorSession>& session)
{
    PopoverMenuContent menu;
    // The actions hold the session weakly: a menu that outlasts the editor does not keep the
    // session alive, and choosing an icon then does nothing.
    std::weak_ptr<CustomCommandEditorSession> weak = session;
    PopoverMenuItem automatic;
    automatic.title = editorText("Automatic");
    automatic.icon = kit::PopoverMenuIcon::symbol(QStringLiteral("terminal"));
    automatic.action = [weak] {
        if (auto s = weak.lock())
            s->setIconSymbol(std::nullopt);
    };
    menu.items.push_back(std::move(automatic));
    int selected = 0;
    const auto& symbols = commandIconSymbols();
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        PopoverMenuItem item;
        item.title = symbols[i];
        item.icon = kit::PopoverMenuIcon::symbol(symbols[i]);
        item.startsSection = i == 0;
        item.action = [weak, symbol = symbols[i]] {
            if (auto s = weak.lock())
                s->setIconSymbol(symbol);
        };
        menu.items.push_back(std::move(item));
        if (session && session->iconSymbol() == symbols[i])
            selected = int(i) + 1;
    }
    return {std::move(menu), selected};
}

QString CustomCommandEditorScreen::primaryActionTitle() const
{
    return editorText("Save Command");
}

bool CustomCommandEditorScreen::canActivate(std::int64_t) const
{
    // An open session is enough here; whether it can be saved is answered by
    // isPrimaryActionEnabled().
    return m_services.coordinator().editor().value() != nullptr;
}

bool CustomCommandEditorScreen::isPrimaryActionEnabled(std::int64_t) const
{
    const auto session = m_services.coordinator().editor().value();
    return session && session->canSave();
}

// Tab counts as handled even without a session, so the caller does not go on to another use of the
// key.
bool CustomCommandEditorScreen::handlesTab(std::int64_t, bool backwards)
{
    if (const auto session = m_services.coordinator().editor().value())
        session->moveFocus(backwards);
    return true;
}

void CustomCommandEditorScreen::activate(std::int64_t)
{
    m_services.coordinator().saveEditor();
}

bool CustomCommandEditorScreen::commandActivate(std::int64_t)
{
    m_services.coordinator().saveEditor();
    return true;
}

// Makes a new form at each call, owned by `parent`; with no session there is nothing to edit and
// the result is null. What must survive from one form to the next comes back from the session and
// from m_services.iconChevron.
QWidget* CustomCommandEditorScreen::content(QWidget* parent, std::int64_t, const ScrollIntent&)
{
    const auto session = m_services.coordinator().editor().value();
    if (!session)
        return nullptr;
    return new CommandEditorForm(m_services, session, parent);
}

} // namespace kv
