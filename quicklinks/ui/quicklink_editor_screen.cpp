#include "quicklinks/ui/quicklink_editor_screen.h"

#include "app/common/localized_text.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/editor_keys.h"
#include "quicklinks/quicklink_coordinator.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

namespace {

using Field = QuicklinkEditorSession::Field;

// The placeholders the link field offers, in menu order: title and inserted text.
const std::vector<std::pair<const char*, const char*>>& placeholderItems()
{
    static const std::vector<std::pair<const char*, const char*>> items{
        {"Argument", "{argument}"},   {"Clipboard Text", "{clipboard}"}, {"Selected Text", "{selection}"},
        {"Date", "{date}"},           {"Time", "{time}"},               {"Date & Time", "{datetime}"},
        {"Weekday", "{day}"},         {"Custom Date", "{date format=\"yyyy-MM-dd\"}"},
        {"UUID", "{uuid}"},
    };
    return items;
}

// Tab and Shift+Tab go round the session's fields the form shows (link, name, root search,
// pin), passing over the others.
bool moveQuicklinkFocus(QuicklinkEditorSession& session, bool backward)
{
    for (int step = 0; step < QuicklinkEditorSession::kFieldCount; ++step) {
        session.moveFocus(backward);
        const auto field = session.focusedField();
        if (field == Field::link || field == Field::name || field == Field::rootSearch || field == Field::pin)
            return true;
    }
    return true;
}

class QuicklinkEditorForm final : public QWidget {
public:
    QuicklinkEditorForm(QuicklinkCoordinator& coordinator, std::shared_ptr<QuicklinkEditorSession> session,
                        kit::KitEnvironment& environment, QWidget* parent)
        : QWidget(parent), m_session(std::move(session))
    {
        setObjectName(QStringLiteral("quicklinkEditor"));
        auto* keys = new kit::EditorKeys({[c = &coordinator] { c->saveEditor(); }, [c = &coordinator] { c->closeEditor(); },
                                          [session = m_session](QObject*, bool backward) { return moveQuicklinkFocus(*session, backward); }},
                                         this);
        auto* layout = new QVBoxLayout(this);
        const int margin = int(environment.scaled(20));
        layout->setContentsMargins(margin, margin, margin, margin);
        auto* title = new QLabel(m_session->original() ? tr("Edit Quicklink") : tr("Create Quicklink"), this);
        title->setFont(environment.font(kit::DesignTokens::headlineFont));
        layout->addWidget(title);
        auto* form = new QFormLayout;
        layout->addLayout(form);

        m_link = new QLineEdit(m_session->link(), this);
        m_link->setObjectName(QStringLiteral("quicklinkLink"));
        m_link->setPlaceholderText(tr("https://www.google.com/search?q={argument}"));
        auto* placeholders = new QToolButton(this);
        placeholders->setObjectName(QStringLiteral("insertPlaceholder"));
        placeholders->setText(tr("Insert Placeholder"));
        placeholders->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(placeholders);
        for (const auto& [label, token] : placeholderItems()) {
            const QString text = QString::fromUtf8(token);
            menu->addAction(tr(label), this, [this, text] { m_session->insert(text); });
        }
        placeholders->setMenu(menu);
        auto* linkRow = new QHBoxLayout;
        linkRow->addWidget(m_link, 1);
        linkRow->addWidget(placeholders);
        form->addRow(tr("Link"), linkRow);

        m_name = new QLineEdit(m_session->name(), this);
        m_name->setObjectName(QStringLiteral("quicklinkName"));
        m_name->setPlaceholderText(tr("Quicklink name"));
        form->addRow(tr("Name"), m_name);

        m_rootSearch = new QCheckBox(tr("Show in Root Search"), this);
        m_rootSearch->setChecked(m_session->showsInRootSearch());
        form->addRow(QString(), m_rootSearch);
        m_pin = new QCheckBox(tr("Pin Quicklink"), this);
        m_pin->setChecked(m_session->isPinned());
        form->addRow(QString(), m_pin);

        m_error = new QLabel(this);
        m_error->setObjectName(QStringLiteral("quicklinkError"));
        m_error->setWordWrap(true);
        m_error->setStyleSheet(QStringLiteral("color: #d93025;"));
        layout->addWidget(m_error);
        layout->addStretch(1);

        for (QWidget* control : std::initializer_list<QWidget*>{m_link, m_name, m_rootSearch, m_pin, placeholders})
            control->installEventFilter(keys);
        if (const auto selection = m_session->selection())
            m_link->setSelection(int(selection->location), int(selection->length));
        else
            m_link->setCursorPosition(int(m_link->text().size()));

        connect(m_link, &QLineEdit::textEdited, this, [this](const QString& text) { m_session->setLink(text); });
        connect(m_link, &QLineEdit::cursorPositionChanged, this, [this] { reportSelection(); });
        connect(m_link, &QLineEdit::selectionChanged, this, [this] { reportSelection(); });
        connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) { m_session->setName(text); });
        connect(m_rootSearch, &QCheckBox::toggled, this, [this](bool on) { m_session->setShowsInRootSearch(on); });
        connect(m_pin, &QCheckBox::toggled, this, [this](bool on) { m_session->setIsPinned(on); });
        m_subscription = m_session->observe([this] { sync(); });
        sync();
        // Once the palette has placed its own focus for this rendering.
        QTimer::singleShot(0, this, [this] { applyFocus(); });
    }

private:
    QWidget* widgetFor(std::optional<Field> field) const
    {
        switch (field.value_or(Field::link)) {
        case Field::name: return m_name;
        case Field::rootSearch: return m_rootSearch;
        case Field::pin: return m_pin;
        default: return m_link;
        }
    }

    void reportSelection()
    {
        if (m_syncing)
            return;
        const int start = m_link->hasSelectedText() ? m_link->selectionStart() : m_link->cursorPosition();
        const int length = m_link->hasSelectedText() ? int(m_link->selectedText().size()) : 0;
        m_session->setSelection(QuicklinkEditorSession::Selection{start, length});
    }

    void sync()
    {
        m_syncing = true;
        if (m_link->text() != m_session->link()) {
            m_link->setText(m_session->link());
            if (const auto selection = m_session->selection())
                m_link->setCursorPosition(int(selection->location));
        }
        if (m_name->text() != m_session->name())
            m_name->setText(m_session->name());
        m_rootSearch->setChecked(m_session->showsInRootSearch());
        m_pin->setChecked(m_session->isPinned());
        m_error->setText(m_session->errorMessage().value_or(QString()));
        m_error->setVisible(m_session->errorMessage().has_value());
        m_syncing = false;
        if (m_focused != m_session->focusedField())
            applyFocus();
    }

    void applyFocus()
    {
        m_focused = m_session->focusedField();
        if (QWidget* target = widgetFor(m_focused); target && !target->hasFocus())
            target->setFocus(Qt::OtherFocusReason);
    }

    std::shared_ptr<QuicklinkEditorSession> m_session;
    QLineEdit* m_link = nullptr;
    QLineEdit* m_name = nullptr;
    QCheckBox* m_rootSearch = nullptr;
    QCheckBox* m_pin = nullptr;
    QLabel* m_error = nullptr;
    Subscription m_subscription;
    std::optional<Field> m_focused;
    bool m_syncing = false;
};

} // namespace

QuicklinkEditorScreen::QuicklinkEditorScreen(QuicklinkCoordinator& coordinator, kit::KitEnvironment& environment)
    : m_coordinator(coordinator), m_environment(environment)
{
}

QString QuicklinkEditorScreen::primaryActionTitle() const
{
    return tr("Save Quicklink");
}

bool QuicklinkEditorScreen::canActivate(std::int64_t) const
{
    const auto session = m_coordinator.editor().value();
    return session && session->canSave();
}

bool QuicklinkEditorScreen::isPrimaryActionEnabled(std::int64_t index) const
{
    return canActivate(index);
}

bool QuicklinkEditorScreen::handlesTab(std::int64_t, bool backwards)
{
    const auto session = m_coordinator.editor().value();
    if (!session)
        return false;
    session->moveFocus(backwards);
    return true;
}

void QuicklinkEditorScreen::activate(std::int64_t)
{
    m_coordinator.saveEditor();
}

bool QuicklinkEditorScreen::commandActivate(std::int64_t)
{
    m_coordinator.saveEditor();
    return true;
}

QWidget* QuicklinkEditorScreen::content(QWidget* parent, std::int64_t, const ScrollIntent&)
{
    const auto session = m_coordinator.editor().value();
    if (!session)
        return nullptr;
    return new QuicklinkEditorForm(m_coordinator, session, m_environment, parent);
}

} // namespace kv
