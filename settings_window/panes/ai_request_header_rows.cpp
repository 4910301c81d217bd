/*
 * Builds an editable list of header rows, each a name, a masked value and a remove button, from a
 * stored map. Rows loaded at construction and rows added by the button are both built by append,
 * which wires their signals. Text edits, additions and removals all end in changed(), which
 * notifies the owner without passing any data. The owner then calls validatedHeaders() to read the
 * fields as they stand, so the widgets themselves hold the working state.
 */
#include "settings_window/panes/ai_request_header_rows.h"

#include "palette/kit/symbols.h"
#include "palette/kit/ui/form_fields.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace kv {

namespace {

// Looks the text up under one fixed translation context and falls back to the English text itself
// when no translation is found.
QString headerText(const char* english)
{
    return QCoreApplication::translate("AIRequestHeaders", english);
}

QIcon removeIcon(const QPalette& palette)
{
    return kit::symbolIcon(QStringLiteral("minus.circle"), palette.color(QPalette::PlaceholderText), 14);
}

} // namespace

void AIRequestHeaderRows::changeEvent(QEvent* event)
{
    // The buttons are looked up by object name, at any depth, so that name must stay the same as
    // the one append sets.
    QWidget::changeEvent(event);
    // The symbol is drawn in the colour of the moment: drawn again when the desktop switches
    // between light and dark.
    if (event->type() == QEvent::PaletteChange)
        for (QPushButton* remove : findChildren<QPushButton*>(QStringLiteral("removeRequestHeader")))
            remove->setIcon(removeIcon(palette()));
}

AIRequestHeaderRows::AIRequestHeaderRows(const std::map<QString, QString>& stored, kit::KitEnvironment& kit, QWidget* parent)
    : QWidget(parent), m_kit(kit)
{
    setObjectName(QStringLiteral("aiRequestHeaders"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* heading = new QHBoxLayout;
    auto* labels = new QVBoxLayout;
    labels->setSpacing(0);
    labels->addWidget(new QLabel(headerText("Request Headers")));
    auto* subtitle = new QLabel(headerText("Sent with every request, replacing a default header of the same name."));
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    subtitle->setWordWrap(true);
    labels->addWidget(subtitle);
    heading->addLayout(labels, 1);
    auto* add = new QPushButton(headerText("Add Header"));
    add->setObjectName(QStringLiteral("addRequestHeader"));
    add->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(add, &QPushButton::clicked, this, [this] { addHeader(); });
    heading->addWidget(add);
    column->addLayout(heading);
    // The list layout must exist before the stored headers are loaded, because append inserts into
    // it. Loading does not call changed().
    m_list = new QVBoxLayout;
    m_list->setSpacing(4);
    column->addLayout(m_list);
    // std::map keeps its names in plain string order.
    for (const auto& [name, value] : stored)
        append(name, value);
}

void AIRequestHeaderRows::append(const QString& name, const QString& value)
{
    // Rows are identified by a generated id, since names may be blank or repeated during editing
    // and positions shift when a row is removed.
    const QUuid id = QUuid::createUuid();
    auto* widget = new QWidget;
    widget->setObjectName(QStringLiteral("requestHeaderRow"));
    auto* line = new QHBoxLayout(widget);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    // Names and values in the monospaced face at the callout size (12 to the body's 13), as the
    // editor's own field labels are.
    QFont mono = font();
    // A font sized in points reports a pixel size of -1, so the scaling uses whichever unit is
    // set. For example, 20 pixels gives 18.46, rounded to 18; the lower bound of 1 keeps the pixel
    // size valid.
    if (mono.pixelSize() > 0)
        mono.setPixelSize(std::max(1, int(std::lround(mono.pixelSize() * 12.0 / 13.0))));
    else
        mono.setPointSizeF(mono.pointSizeF() * 12.0 / 13.0);
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    auto* nameField = new QLineEdit(name);
    nameField->setObjectName(QStringLiteral("requestHeaderName"));
    nameField->setPlaceholderText(headerText("Name"));
    nameField->setAccessibleName(headerText("Name"));
    nameField->setFont(mono);
    nameField->setFixedWidth(170);
    // The kit's secret field: masked until its eye reveals it, and never learnt or suggested by
    // an input method, as the connection's key is.
    auto* secure = new kit::RevealableSecureField(headerText("Value of %1").arg(name), m_kit);
    secure->setObjectName(QStringLiteral("requestHeaderValueField"));
    secure->setText(value);
    secure->setPrompt(headerText("Value"));
    QLineEdit* valueField = secure->field();
    valueField->setObjectName(QStringLiteral("requestHeaderValue"));
    valueField->setFont(mono);
    // The kit's minus-in-a-circle in the secondary colour.
    auto* remove = new QPushButton;
    remove->setObjectName(QStringLiteral("removeRequestHeader"));
    remove->setFlat(true);
    remove->setIcon(removeIcon(palette()));
    remove->setToolTip(headerText("Remove"));
    // Captures the widget pointers by value, so the copy held by the connection below stays usable
    // after append returns. It runs once now and again on each name edit, keeping the accessible
    // names in step with the typed name.
    const auto names = [nameField, valueField, remove] {
        valueField->setAccessibleName(headerText("Value of %1").arg(nameField->text()));
        remove->setAccessibleName(headerText("Remove %1").arg(nameField->text()));
    };
    names();
    connect(nameField, &QLineEdit::textChanged, this, [this, names] {
        names();
        changed();
    });
    connect(valueField, &QLineEdit::textChanged, this, [this] { changed(); });
    connect(remove, &QPushButton::clicked, this, [this, id] { removeHeader(id); });
    line->addWidget(nameField);
    line->addWidget(secure, 1);
    line->addWidget(remove);
    // Adding the row to the layout makes this widget its parent and so its owner; the entry in
    // m_rows only points to it.
    m_list->addWidget(widget);
    m_rows.push_back({id, widget, nameField, valueField});
}

void AIRequestHeaderRows::addHeader()
{
    append({}, {});
    m_rows.back().name->setFocus();
    // append is silent, so the new blank row is reported here.
    changed();
}

void AIRequestHeaderRows::removeHeader(const QUuid& id)
{
    for (auto it = m_rows.begin(); it != m_rows.end(); ++it)
        if (it->id == id) {
            // Deletion is deferred because this call comes from the clicked signal of a button
            // inside the row, and id refers to the copy held by that connection. Deleting at once
            // would destroy both while in use.
            it->widget->deleteLater();
            // Erasing the entry now means validatedHeaders() skips the row even before its widget
            // is gone. The loop must stop here, as the iterator is no longer valid.
            m_rows.erase(it);
            break;
        }
    changed();
}

std::expected<std::map<QString, QString>, AIRequestHeaders::ValidationError> AIRequestHeaderRows::validatedHeaders() const
{
    // A list of pairs keeps repeated names and row order, which a map would lose before validation
    // sees them.
    std::vector<std::pair<QString, QString>> pairs;
    for (const Row& row : m_rows)
        pairs.emplace_back(row.name->text(), row.value->text());
    return AIRequestHeaders::validated(pairs);
}

void AIRequestHeaderRows::changed()
{
    // The callback is optional; without one, edits still change the fields but nobody is told.
    if (onChange)
        onChange();
}

} // namespace kv
