/*
 * Draws a panel with a search field above a choice list and reports to its owner through
 * callbacks. Typed text goes out through queryChanged; the owner filters and calls present, which
 * picks the matching entries out of the choices kept since construction and hands them to the
 * list. Picks and hovers go back as rows of that filtered list, not as indices into m_choices. A
 * present or a change of the environment ends in relayout, because the fixed size follows from the
 * list's content height and the current scale.
 */
#include "extensions/forms/ui/extension_picker_menu.h"

#include "extensions/forms/ui/extension_form_widgets.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/kit_widget.h"

#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kv::extensions {

ExtensionPickerMenu::ExtensionPickerMenu(kit::KitEnvironment& environment, ExtensionImageStore* images,
                                         std::vector<ExtensionPickerItem> choices, std::optional<QString> chosen,
                                         std::optional<QString> assetsPath, Callbacks callbacks, QWidget* parent)
    : QWidget(parent), m_environment(environment), m_choices(std::move(choices)), m_chosen(std::move(chosen)),
      m_assetsPath(std::move(assetsPath)), m_callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("ExtensionPickerMenu"));
    setAttribute(Qt::WA_TranslucentBackground);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("ExtensionPickerMenuSearch"));
    m_search->setFrame(false);
    m_search->setPlaceholderText(tr("Search…"));
    m_search->setAccessibleName(m_search->placeholderText());
    // textEdited fires for the user's edits but not for setText, so text set from code is not
    // reported back as a new query.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_callbacks.queryChanged)
            m_callbacks.queryChanged(text);
    });
    m_list = new ExtensionPickerList(environment, images, this);
    m_list->setInMenu(true);
    connect(&environment, &kit::KitEnvironment::changed, this, [this] { relayout(); });
}

QWidget* ExtensionPickerMenu::searchField() { return m_search; }

void ExtensionPickerMenu::present(const FilteredMenu& menu, int selection)
{
    std::vector<ExtensionPickerItem> shown;
    for (std::size_t i = 0; i < menu.items.size(); ++i) {
        // With the choices all, red and yellow, a query that keeps the last one has sourceRows
        // {2}: yellow is shown at row 0. Without an entry in sourceRows the row stands for itself,
        // and an index outside m_choices is dropped.
        const int source = i < menu.sourceRows.size() ? menu.sourceRows[i] : int(i);
        if (source >= 0 && source < int(m_choices.size()))
            shown.push_back(m_choices[std::size_t(source)]);
    }
    ExtensionPickerList::Callbacks callbacks;
    callbacks.select = [this](int row) {
        if (m_callbacks.activated)
            m_callbacks.activated(row);
    };
    // hoverArmed is asked at each hover, not once per present, so the owner can hold the highlight
    // back at any moment.
    callbacks.highlight = [this](int row) {
        if (m_callbacks.hoverArmed && m_callbacks.hoverArmed() && m_callbacks.selectionChanged)
            m_callbacks.selectionChanged(row);
    };
    std::vector<QString> chosen;
    if (m_chosen)
        chosen.push_back(*m_chosen);
    m_list->setContent(std::move(shown), std::move(chosen), selection, m_assetsPath, std::move(callbacks));
    // Must follow setContent, since sizeHint reads the list's new content height.
    relayout();
}

QSize ExtensionPickerMenu::sizeHint() const
{
    const double searchHeight = m_environment.scaled(36);
    const double hairline = 1.0 / std::max(1.0, devicePixelRatioF());
    const double inset = m_environment.scaled(8);
    // At most six and a half row pitches of choices, the rest scrolls.
    const double cap = std::round((m_environment.scaled(36) + 1) * 6.5);
    // contentHeight includes the list's two insets, so they come off before the cap and are added
    // again below. At scale 1 the cap is 37 × 6.5 = 240.5, rounded to 241. An empty list keeps the
    // height of one row.
    const double rows = m_list->items().empty() ? m_environment.scaled(36) : std::min(m_list->contentHeight() - 2 * inset, cap);
    return QSize(int(m_environment.scaled(240)), int(std::ceil(searchHeight + hairline + rows + 2 * inset)));
}

void ExtensionPickerMenu::relayout()
{
    QFont font = m_environment.font(kit::DesignTokens::bodyFont);
    m_search->setFont(font);
    QPalette pal = m_search->palette();
    pal.setColor(QPalette::Text, m_environment.color(kit::DesignTokens::textPrimary()));
    pal.setColor(QPalette::PlaceholderText, m_environment.color(kit::dynamicOverlayColor(0.40, 0.42)));
    // A transparent base lets the glass from paintEvent show behind the text.
    pal.setColor(QPalette::Base, Qt::transparent);
    m_search->setPalette(pal);
    m_search->setTextMargins(int(m_environment.scaled(14)), 0, int(m_environment.scaled(14)), 0);
    const QSize size = sizeHint();
    setFixedSize(size);
    const int searchHeight = int(m_environment.scaled(36));
    m_search->setGeometry(0, 0, size.width(), searchHeight);
    // Rounded up so the list starts below the hairline: at a pixel ratio of 2, 36 + 0.5 gives 37.
    const int top = int(std::ceil(searchHeight + 1.0 / std::max(1.0, devicePixelRatioF())));
    m_list->setGeometry(0, top, size.width(), size.height() - top);
    update();
}

void ExtensionPickerMenu::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = m_environment.scaled(16);
    QPainterPath shape;
    shape.addPath(kit::roundedRectPath(QRectF(rect()), radius));
    kit::paintGlass(painter, shape, m_environment, kit::DesignTokens::panelTint());
    const double hairline = 1.0 / std::max(1.0, devicePixelRatioF());
    painter.fillRect(QRectF(0, m_environment.scaled(36), width(), hairline),
                     m_environment.color(kit::dynamicOverlayColor(0.10, 0.12)));
}

} // namespace kv::extensions
