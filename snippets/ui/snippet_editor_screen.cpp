/*
 * Builds the form that edits one snippet and ties it to the palette. User edits go from the
 * widgets to the session, and the session's change notice runs a sync that writes its values back
 * into the widgets. Two flags break that loop: one mutes handlers during a sync, the other keeps
 * the template field from receiving text it has just reported. Keyboard focus makes the same round
 * trip but waits while a palette menu is open. The screen holds no snippet state; its methods ask
 * the coordinator for the current session and hand saving and closing back to it.
 */
#include "snippets/ui/snippet_editor_screen.h"

#include "core/localized_text.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/ui/bar_buttons.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/button_caption_label.h"
#include "palette/kit/ui/editor_keys.h"
#include "palette/kit/ui/form_fields.h"
#include "palette/kit/ui/form_text_area.h"
#include "palette/kit/ui/kit_widget.h"
#include "palette/kit/ui/scroll_masks.h"
#include "snippets/snippet_coordinator.h"
#include "snippets/snippet_editor_session.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace kv {

namespace {

using Field = SnippetEditorSession::Field;

// The template as the user sees it. The field's plain text turns no-break spaces into spaces
// and line separators into line feeds, which would change a snippet the user only clicked
// into; only the paragraph breaks between lines become line feeds here.
QString templateText(const kit::FormTextArea& area)
{
    // Raw text has one character per cursor position and the replacement is one for one, so
    // QTextCursor offsets index the result directly. Lines `ab` and `cd` give five characters,
    // with `c` at position 3.
    QString text = area.document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

// Rounds to the nearest whole pixel where a cast would cut: 28 at scale 1.3 is 36.4 and gives 36;
// 2 at scale 1.25 is 2.5 and gives 3.
int scaledWhole(double length, double scale)
{
    return int(std::lround(length * scale));
}

// Inks `widget`'s words in `colour` now and again at each light/dark switch while it shows.
void tint(QWidget* widget, kit::KitEnvironment& environment, const kit::DynamicColor& colour)
{
    // The colour is kept as a token and resolved at each run, which is what lets a switch change
    // it. Starting from the widget's current palette leaves the other roles alone.
    const auto apply = [widget, &environment, colour] {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::WindowText, environment.color(colour));
        widget->setPalette(palette);
    };
    apply();
    kit::followEnvironment(widget, environment, apply);
}

QLabel* fieldTitle(const QString& text, kit::KitEnvironment& environment, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(environment.font(kit::DesignTokens::subheadlineMediumFont));
    tint(label, environment, kit::DesignTokens::textSecondary());
    return label;
}


// The box needs its object name before this call, since the detail line's name derives from it:
// `snippetEnabled` gives `snippetEnabledDetail`. Adding the box to the layout makes `holder` its
// parent.
QWidget* checkboxLabel(QCheckBox* box, const QString& subtitle, kit::KitEnvironment& environment, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(int(environment.scaled(2)));
    layout->addWidget(box);
    // The words under the box are read with it.
    box->setAccessibleDescription(subtitle);
    auto* detail = new kit::ButtonCaptionLabel(box, subtitle, holder);
    detail->setObjectName(box->objectName() + QStringLiteral("Detail"));
    detail->setFont(environment.font(kit::DesignTokens::calloutFont));
    tint(detail, environment, kit::DesignTokens::textSecondary());
    detail->setContentsMargins(int(environment.scaled(22)), 0, 0, 0);
    layout->addWidget(detail);
    return holder;
}

// Marks the time a change of the template field is being handed to the session.
struct FromField {
    // Keeps the earlier value instead of ending on false, so a report nested in another does not
    // clear the outer one's mark.
    explicit FromField(bool& flag) : m_flag(flag), m_was(flag) { m_flag = true; }
    ~FromField() { m_flag = m_was; }
    bool& m_flag;
    bool m_was;
};

// One rendering of a session. It shares ownership of the session, so its callbacks stay valid even
// if the coordinator lets go first. The child widgets belong to Qt's parent tree, hence the raw
// pointers.
class SnippetEditorForm final : public QScrollArea {
public:
    SnippetEditorForm(std::function<void()> save, std::function<void()> leave, std::shared_ptr<SnippetEditorSession> session,
                      kit::KitEnvironment& environment, QWidget* parent, SnippetInputMenu inputMenu)
        : QScrollArea(parent), m_session(std::move(session)), m_inputMenu(std::move(inputMenu))
    {
        setObjectName(QStringLiteral("snippetEditor"));
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
        const double scale = environment.metrics().scale;
        // Tab on the checkboxes goes round the session's fields; the text fields do it themselves.
        auto* keys = new kit::EditorKeys({std::move(save), std::move(leave),
                                          [session = m_session](QObject* control, bool backward) {
                                              if (!qobject_cast<QCheckBox*>(control))
                                                  return false;
                                              session->moveFocus(backward);
                                              return true;
                                          }},
                                         this);
        auto* body = new QWidget(this);
        body->setAutoFillBackground(false);
        auto* columns = new QHBoxLayout(body);
        columns->setSpacing(scaledWhole(20, scale));
        // The side margin is rounded before it is doubled: at scale 1.3, 28 becomes 36 and the
        // margin 72, where scaling 56 in one go would give 73.
        columns->setContentsMargins(2 * scaledWhole(28, scale), scaledWhole(8, scale), 2 * scaledWhole(28, scale), scaledWhole(8, scale));

        // Left: the template with its placeholder button, and the hint.
        auto* left = new QVBoxLayout;
        left->setSpacing(scaledWhole(8, scale));
        left->addWidget(fieldTitle(tr("Snippet"), environment, body));
        auto* templateBlock = new QWidget(body);
        auto* blockLayout = new QVBoxLayout(templateBlock);
        blockLayout->setContentsMargins(0, 0, 0, scaledWhole(8, scale));
        blockLayout->setSpacing(scaledWhole(4, scale));
        m_template = new kit::FormTextArea(environment, templateBlock);
        m_template->setObjectName(QStringLiteral("snippetTemplate"));
        m_template->setAccessibleName(tr("Snippet template"));
        m_template->setAccessibleDescription(tr("Enter the text Kestrova expands."));
        m_template->setAllowsLineBreaks(true);
        const int callout = QFontMetrics(environment.font(kit::DesignTokens::calloutFont)).height();
        m_template->setMinimumFieldHeight(SnippetEditorScreen::templateMinimumHeight(scale, callout));
        m_template->moveFocus = [session = m_session](bool backward) { session->moveFocus(backward); };
        blockLayout->addWidget(m_template);
        // Its chevron turns up while the palette's menu hangs below it.
        m_placeholders = new kit::PlaceholderMenuButton(environment, templateBlock);
        m_placeholders->setObjectName(QStringLiteral("insertPlaceholder"));
        m_placeholders->setFont(environment.font(kit::DesignTokens::calloutFont));
        tint(m_placeholders, environment, kit::DesignTokens::textSecondary());
        auto* buttonRow = new QHBoxLayout;
        buttonRow->setContentsMargins(scaledWhole(12, scale), 0, scaledWhole(12, scale), 0);
        buttonRow->addWidget(m_placeholders);
        buttonRow->addStretch(1);
        blockLayout->addLayout(buttonRow);
        m_templateChrome = new kit::FormFieldChrome(templateBlock, environment, body);
        left->addWidget(m_templateChrome);
        auto* hint = new QLabel(tr("Use placeholders for the clipboard, current date, arguments and more."), body);
        hint->setWordWrap(true);
        hint->setFont(environment.font(kit::DesignTokens::calloutFont));
        tint(hint, environment, kit::DesignTokens::textSecondary());
        left->addWidget(hint);
        left->addStretch(1);

        // Right: name, keyword, the two checkboxes and the error line.
        auto* right = new QVBoxLayout;
        right->setSpacing(scaledWhole(20, scale));
        // Builds one titled line field and appends it to the right column, so the order of the
        // calls is the order on screen. `chrome` refers to the member to fill, which syncChrome
        // needs later. Constructor locals are captured by reference, so this lambda must not be
        // stored; the field's moveFocus outlives it and therefore holds the session by value.
        const auto input = [&](const QString& title, const QString& placeholder, const QString& label, const QString& help,
                               const char* objectName, kit::FormFieldChrome*& chrome) {
            auto* group = new QVBoxLayout;
            group->setSpacing(scaledWhole(8, scale));
            group->addWidget(fieldTitle(title, environment, body));
            auto* field = new kit::FormTextInput(environment, body);
            field->setObjectName(QString::fromLatin1(objectName));
            field->setPlaceholderText(placeholder);
            field->setAccessibleName(label);
            field->setAccessibleDescription(help);
            field->setFixedHeight(scaledWhole(36, scale) - scaledWhole(2, scale));
            field->moveFocus = [session = m_session](bool backward) { session->moveFocus(backward); };
            chrome = new kit::FormFieldChrome(field, environment, body);
            group->addWidget(chrome);
            right->addLayout(group);
            return field;
        };
        m_name = input(tr("Name"), tr("Snippet name"), tr("Snippet name"), tr("Required. Shown in the library and launcher."), "snippetName",
                       m_nameChrome);
        m_keyword = input(tr("Keyword"), tr("Optional, for example !notes"), tr("Snippet keyword"),
                          tr("Optional. Type this to expand the snippet."), "snippetKeyword", m_keywordChrome);
        m_enabled = new QCheckBox(tr("Enabled"), body);
        m_enabled->setObjectName(QStringLiteral("snippetEnabled"));
        right->addWidget(checkboxLabel(m_enabled, tr("Disabled snippets cannot be expanded."), environment, body));
        m_confirmation = new QCheckBox(tr("Show confirmation"), body);
        m_confirmation->setObjectName(QStringLiteral("snippetConfirmation"));
        right->addWidget(checkboxLabel(m_confirmation, tr("Confirm on screen after this snippet is inserted."), environment, body));
        m_error = new QLabel(body);
        m_error->setObjectName(QStringLiteral("snippetError"));
        m_error->setWordWrap(true);
        m_error->setFont(environment.font(kit::DesignTokens::calloutFont));
        tint(m_error, environment, kit::DesignTokens::systemOrange());
        right->addWidget(m_error);
        right->addStretch(1);

        columns->addLayout(left, 1);
        columns->addLayout(right, 1);
        setWidget(body);
        new kit::EdgeDissolveMask(this, environment);

        // An event filter sees only the objects it is installed on, so a control added to the form
        // needs an entry here to get the shared keys.
        for (QWidget* control : std::initializer_list<QWidget*>{m_template, m_name, m_keyword, m_enabled, m_confirmation, m_placeholders})
            control->installEventFilter(keys);

        // What the field reports is never sent back into it: the caret can move before the text
        // change is reported, and an echo would put an older text back under the caret.
        // The text and the caret travel together, so a form rebuilt from the session puts the
        // caret back exactly where typing left it.
        connect(m_template, &kit::FormTextArea::textEdited, this, [this](const QString&) { reportTemplate(); });
        connect(m_template, &kit::FormTextArea::selectionEdited, this, [this](int, int) { reportTemplate(); });
        connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) { m_session->setName(text); });
        connect(m_keyword, &QLineEdit::textEdited, this, [this](const QString& text) { m_session->setKeyword(text); });
        // setChecked emits toggled just as a click does; without the test, a sync would report the
        // session's own value back to it.
        connect(m_enabled, &QCheckBox::toggled, this, [this](bool on) {
            if (!m_syncing)
                m_session->setIsEnabled(on);
        });
        connect(m_confirmation, &QCheckBox::toggled, this, [this](bool on) {
            if (!m_syncing)
                m_session->setShowsConfirmation(on);
        });
        // Makes the focus handler for one text field. Gaining focus is recorded in the session,
        // while losing it only refreshes the chrome, so the session remembers the field while a
        // menu has the keyboard.
        const auto follow = [this](Field field) {
            return [this, field](bool focused) {
                if (m_syncing)
                    return;
                if (focused)
                    m_session->setFocusedField(field);
                syncChrome();
            };
        };
        connect(m_template, &kit::FormTextArea::focusChanged, this, follow(Field::template_));
        connect(m_name, &kit::FormTextInput::focusChanged, this, follow(Field::name));
        connect(m_keyword, &kit::FormTextInput::focusChanged, this, follow(Field::keyword));
        // The checkboxes are followed through the application's signal, which names the widget
        // gaining focus. Any other widget leaves the session's field as it is.
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            if (m_syncing)
                return;
            if (now == m_enabled)
                m_session->setFocusedField(Field::enabled);
            else if (now == m_confirmation)
                m_session->setFocusedField(Field::confirmation);
        });
        // The menu takes the keyboard when it opens and gives it back when it closes.
        connect(qApp, &QApplication::focusChanged, this, [this] { syncPlaceholderButton(); });
        connect(m_placeholders, &QAbstractButton::clicked, this, [this] {
            openPlaceholderMenu();
            syncPlaceholderButton();
        });

        m_subscription = m_session->observe([this] { sync(); });
        // The first sync writes the template even when the text already matches, so that the caret
        // is set as well. It places no focus; the timer below does.
        sync(true);
        syncPlaceholderButton();
        // Once the palette has placed its own focus for this rendering.
        QTimer::singleShot(0, this, [this] { applyFocus(); });
    }

    ~SnippetEditorForm() override
    {
        // The session lives on with the coordinator until it closes the editor.
        m_subscription = {};
    }

private:
    QWidget* widgetFor(std::optional<Field> field) const
    {
        switch (field.value_or(Field::template_)) {
        case Field::name: return m_name;
        case Field::keyword: return m_keyword;
        case Field::enabled: return m_enabled;
        case Field::confirmation: return m_confirmation;
        default: return m_template;
        }
    }

    // Sends text and selection as one report. The text goes first, so that the range arrives when
    // the session already holds the text it refers to. The session may notify after either call,
    // and m_fromField keeps that sync away from the field. The range is stored as start and
    // length: a selection dragged from 9 back to 4 becomes location 4, length 5.
    void reportTemplate()
    {
        if (m_syncing)
            return;
        const FromField from(m_fromField);
        const QTextCursor cursor = m_template->textCursor();
        m_session->setText(templateText(*m_template));
        m_session->setSelection(SnippetEditorSession::Selection{{{cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()}}});
    }

    QRectF placeholderFrame() const
    {
        return QRectF(QRect(m_placeholders->mapTo(m_placeholders->window(), QPoint(0, 0)), m_placeholders->size()));
    }

    // The selection is read now and travels inside the menu's actions. The frame passed on is the
    // value syncPlaceholderButton compares with, so both must keep using placeholderFrame.
    void openPlaceholderMenu()
    {
        if (!m_inputMenu.open)
            return;
        // The caret as it was before the menu took the keyboard.
        m_inputMenu.open(SnippetEditorScreen::placeholderMenu(m_session, m_session->selection()), placeholderFrame(), 0);
    }

    // Open only for the palette menu anchored below this very button, not for any other menu.
    void syncPlaceholderButton()
    {
        const std::optional<QRectF> below = m_inputMenu.openBelow ? m_inputMenu.openBelow() : std::nullopt;
        const bool open = below && *below == placeholderFrame();
        // Each focus change in the application leads here, so an unchanged state stops early. An
        // empty m_placeholderOpen equals neither true nor false, which lets the first call
        // through.
        if (m_placeholderOpen == open)
            return;
        // A form made while the menu hangs shows it open at once; a change turns the chevron.
        const bool first = !m_placeholderOpen.has_value();
        m_placeholderOpen = open;
        m_placeholders->setOpen(open, first);
    }


    // The session's field alone is not enough: it stays set while a menu holds the keyboard, and
    // the chrome should then not look focused. Checkboxes have no chrome here.
    void syncChrome()
    {
        const auto focused = m_session->focusedField();
        m_templateChrome->setFocused(focused == Field::template_ && m_template->hasFocus());
        m_nameChrome->setFocused(focused == Field::name && m_name->hasFocus());
        m_keywordChrome->setFocused(focused == Field::keyword && m_keyword->hasFocus());
    }

    // Brings the widgets in line with the session, as the observer and once from the constructor.
    // m_syncing is up while they are written, so their handlers do not take these writes for user
    // input.
    void sync(bool first = false)
    {
        m_syncing = true;
        // The session's text and caret win over the field's, unless the field itself reported
        // them (an earlier form of the same session, hidden by a render, may still be typed into).
        std::optional<std::pair<int, int>> selection;
        // Only a single range can be shown by the field. With none or several, `selection` stays
        // empty and the caret is left where it is.
        if (const auto s = m_session->selection(); s && s->ranges.size() == 1)
            selection = std::pair<int, int>(int(s->ranges.front().location), int(s->ranges.front().length));
        const QTextCursor cursor = m_template->textCursor();
        const bool caretDiffers = selection && *selection != std::pair<int, int>(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart());
        if (first || (!m_fromField && templateText(*m_template) != m_session->text())) {
            m_template->setBoundText(m_session->text(), selection);
        } else if (!m_fromField && caretDiffers && selection->first + selection->second <= int(templateText(*m_template).size())) {
            // Reached when the texts agree and only the caret differs. The range was checked
            // against the field's length: with 10 characters, location 8 and length 4 would end at
            // 12 and is skipped. The first setPosition sets the anchor, the second extends from
            // it.
            QTextCursor caret(m_template->document());
            caret.setPosition(selection->first);
            caret.setPosition(selection->first + selection->second, QTextCursor::KeepAnchor);
            m_template->setTextCursor(caret);
        }
        // Compared first, so the sync caused by a keystroke does not write the same text back into
        // the line being typed in.
        if (m_name->text() != m_session->name())
            m_name->setBoundText(m_session->name());
        if (m_keyword->text() != m_session->keyword())
            m_keyword->setBoundText(m_session->keyword());
        m_enabled->setChecked(m_session->isEnabled());
        m_confirmation->setChecked(m_session->showsConfirmation());
        m_error->setText(m_session->errorMessage().value_or(QString()));
        m_error->setVisible(m_session->errorMessage().has_value());
        // Nothing can be changed while a save runs.
        widget()->setEnabled(!m_session->isSaving());
        // Lowered only after setEnabled: disabling the form can take the focus from its field, and
        // the focus handlers must not record that as a choice of the user.
        m_syncing = false;
        // m_focused is the field last applied, so this runs only when the session moved on. After
        // a click into a field the session changes too, but applyFocus then finds the widget
        // already focused and only refreshes the chrome.
        if (!first && m_focused != m_session->focusedField())
            applyFocus();
        syncChrome();
    }

    // Moves the keyboard to the session's field, if it names one. While a menu is open it tries
    // again every 50 ms, rereading the field each time, so the latest choice wins. The timers are
    // bound to `this` and end with the form.
    void applyFocus()
    {
        m_focused = m_session->focusedField();
        if (!m_focused)
            return;
        if (m_inputMenu.isOpen && m_inputMenu.isOpen()) {
            // The menu's own search field has the keyboard; the field takes it back once it closes.
            QTimer::singleShot(50, this, [this] { applyFocus(); });
            return;
        }
        if (QWidget* target = widgetFor(m_focused); target && !target->hasFocus())
            target->setFocus(Qt::OtherFocusReason);
        syncChrome();
    }

    std::shared_ptr<SnippetEditorSession> m_session;
    SnippetInputMenu m_inputMenu;
    kit::FormTextArea* m_template = nullptr;
    kit::FormFieldChrome* m_templateChrome = nullptr;
    kit::PlaceholderMenuButton* m_placeholders = nullptr;
    // Empty until the button's state has been set once; the first setting is passed on as such.
    std::optional<bool> m_placeholderOpen;
    kit::FormTextInput* m_name = nullptr;
    kit::FormFieldChrome* m_nameChrome = nullptr;
    kit::FormTextInput* m_keyword = nullptr;
    kit::FormFieldChrome* m_keywordChrome = nullptr;
    QCheckBox* m_enabled = nullptr;
    QCheckBox* m_confirmation = nullptr;
    QLabel* m_error = nullptr;
    Subscription m_subscription;
    // The session's field as applyFocus last read it, not necessarily the widget that has the
    // keyboard now.
    std::optional<Field> m_focused;
    // Up while sync writes to the widgets; handlers that could echo a value or a focus change
    // return at once.
    bool m_syncing = false;
    // Up while reportTemplate hands its change over; sync then leaves the template's text and
    // caret alone.
    bool m_fromField = false;
};

} // namespace

SnippetEditorScreen::SnippetEditorScreen(SnippetCoordinator& coordinator, kit::KitEnvironment& environment,
                                         SnippetInputMenu inputMenu)
    : m_coordinator(coordinator), m_environment(environment), m_inputMenu(std::move(inputMenu))
{
}

PopoverMenuContent SnippetEditorScreen::placeholderMenu(const std::shared_ptr<SnippetEditorSession>& session,
                                                        std::optional<SnippetEditorSession::Selection> caret)
{
    PopoverMenuContent menu;
    // The actions hold the session weakly, so an open menu does not keep a closed editor's session
    // alive; choosing an item after that does nothing.
    std::weak_ptr<SnippetEditorSession> weak = session;
    for (const auto& [section, tokens] : placeholderSections())
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            PopoverMenuItem item;
            item.title = tokens[i];
            item.icon = kit::PopoverMenuIcon::blank();
            // Only the first token carries the section's title: `{cursor}` starts the first
            // section, `{clipboard}` follows without one.
            if (i == 0) {
                item.sectionTitle = section;
                item.startsSection = true;
            }
            item.action = [weak, caret, token = tokens[i]] {
                if (const auto s = weak.lock()) {
                    // The caret must be restored before the insertion, which otherwise would go
                    // wherever the selection has moved since the menu was built.
                    s->setSelection(caret);
                    s->insertPlaceholder(token);
                }
            };
            menu.items.push_back(std::move(item));
        }
    return menu;
}

const std::vector<std::pair<QString, std::vector<QString>>>& SnippetEditorScreen::placeholderSections()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid; the titles are looked up only that once.
    static const std::vector<std::pair<QString, std::vector<QString>>> sections{
        {tr("Text"), {QStringLiteral("{cursor}"), QStringLiteral("{clipboard}"), QStringLiteral("{selection}"), QStringLiteral("{uuid}")}},
        {tr("Date & Time"), {QStringLiteral("{date}"), QStringLiteral("{time}"), QStringLiteral("{datetime}"), QStringLiteral("{day}")}},
        {tr("Arguments"), {QStringLiteral("{argument name=\"Name\"}")}},
        {tr("Snippets"), {QStringLiteral("{snippet name=\"Name\"}")}},
    };
    return sections;
}

int SnippetEditorScreen::templateMinimumHeight(double scale, int calloutHeight)
{
    // Each length is rounded by itself, as the form rounds its own spacings, so the sum can differ
    // from one rounding at the end. At scale 1.25 with a callout line of 20: 594 - 220 - 15 - 20 -
    // 5 - 20 = 314.
    const auto s = [scale](double length) { return scaledWhole(length, scale); };
    return s(475) - 4 * s(44) - s(12) - 2 * s(8) - s(4) - calloutHeight;
}

QString SnippetEditorScreen::primaryActionTitle() const
{
    const auto session = m_coordinator.editor.value();
    return session && session->isSaving() ? tr("Saving…") : tr("Save Snippet");
}

bool SnippetEditorScreen::canActivate(std::int64_t) const
{
    // An open editor is enough here; whether its content can be saved is answered separately by
    // isPrimaryActionEnabled.
    return m_coordinator.editor.value() != nullptr;
}

bool SnippetEditorScreen::isPrimaryActionEnabled(std::int64_t) const
{
    const auto session = m_coordinator.editor.value();
    return session && session->canSave();
}

bool SnippetEditorScreen::handlesTab(std::int64_t, bool backwards)
{
    if (const auto session = m_coordinator.editor.value())
        session->moveFocus(backwards);
    // Tab counts as handled even without a session, so it goes no further while this screen is up.
    return true;
}

void SnippetEditorScreen::activate(std::int64_t)
{
    m_coordinator.saveEditor();
}

QWidget* SnippetEditorScreen::content(QWidget* parent, std::int64_t, const ScrollIntent&)
{
    const auto session = m_coordinator.editor.value();
    if (!session)
        return nullptr;
    // The callbacks capture the coordinator and not `this`, so the form does not depend on the
    // screen object staying alive, only on the coordinator. m_inputMenu is copied because each
    // rendering needs it again.
    SnippetCoordinator* coordinator = &m_coordinator;
    return makeSnippetEditorForm([coordinator] { coordinator->saveEditor(); }, [coordinator] { coordinator->closeEditor(); }, session,
                                 m_environment, parent, m_inputMenu);
}

QWidget* makeSnippetEditorForm(std::function<void()> save, std::function<void()> leave, std::shared_ptr<SnippetEditorSession> session,
                               kit::KitEnvironment& environment, QWidget* parent, SnippetInputMenu inputMenu)
{
    return new SnippetEditorForm(std::move(save), std::move(leave), std::move(session), environment, parent, std::move(inputMenu));
}

} // namespace kv
