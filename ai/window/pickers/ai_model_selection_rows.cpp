/*
 * Shows one model choice in two combo boxes, or a label when no source offers a model. The owner's
 * value enters through setSelection, and reload rebuilds both boxes from the settings and the
 * agents' offers. A user's pick goes out through the select callback without changing the stored
 * selection, which changes only when the owner passes a value back. Two vectors run parallel to
 * the model box's rows and tell chooseModel what each row stands for, so they must be refilled in
 * step with it.
 */
#include "ai/window/pickers/ai_model_selection_rows.h"

#include "ai/chat/chat_model_menu.h"
#include "palette/kit/symbols.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStandardItemModel>

namespace kv {

namespace {

QString pickerText(const char* english)
{
    return QCoreApplication::translate("AIModelSelectionRows", english);
}

// The text with the sparkles painted before it, 6 apart, both in the secondary shade: one element
// for a screen reader, which reads the sentence with no nameless picture before it.
class SparklesLabel final : public QLabel {
public:
    explicit SparklesLabel(const QString& text) : QLabel(text)
    {
        // The label draws its text in its foreground role; a style sheet's palette role for the
        // placeholder shade is not understood by this Qt, and would leave the text black.
        setForegroundRole(QPalette::PlaceholderText);
        setIndent(0);
        setContentsMargins(symbolSide() + 6, 0, 0, 0);
    }

protected:
    // The symbol is as tall as the font, so a new font needs a new left margin or the text would
    // run into the symbol or drift away from it.
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            setContentsMargins(symbolSide() + 6, 0, 0, 0);
    }
    // The base class draws the text inside the margins first, then the symbol goes into the free
    // left margin, centred vertically: in a label 20 high with a side of 16 it starts at 2.
    void paintEvent(QPaintEvent* event) override
    {
        QLabel::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const int side = symbolSide();
        kit::drawSymbol(painter, QStringLiteral("sparkles"), QRectF(0, (height() - side) / 2.0, side, side),
                        palette().color(QPalette::PlaceholderText));
    }

private:
    int symbolSide() const { return fontMetrics().height(); }
};

} // namespace

AIModelSelectionRows::AIModelSelectionRows(const AISettingsStore& settings, Options options, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_options(std::move(options))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_empty = new SparklesLabel(pickerText("No AI provider configured"));
    m_empty->setObjectName(QStringLiteral("modelPickerEmpty"));
    m_model = new QComboBox;
    m_model->setObjectName(QStringLiteral("modelPicker"));
    m_model->setAccessibleName(pickerText("Model"));
    m_model->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_effort = new QComboBox;
    m_effort->setObjectName(QStringLiteral("effortPicker"));
    m_effort->setAccessibleName(pickerText("Reasoning effort"));
    layout->addWidget(m_empty);
    layout->addWidget(m_model);
    layout->addWidget(m_effort);
    // The activated signal comes only from the user's choice, so the index changes made in reload
    // never call back into select.
    QObject::connect(m_model, &QComboBox::activated, this, [this](int index) { chooseModel(index); });
    QObject::connect(m_effort, &QComboBox::activated, this, [this](int index) { chooseEffort(index); });
    reload();
}

std::vector<AIModelOptionGroup> AIModelSelectionRows::groups() const
{
    std::vector<AIModelOptionGroup> groups =
        aiModelOptionGroups(m_settings, m_options.agentOffers ? m_options.agentOffers() : AIAgentOffers{});
    if (m_options.excludesOnDevice)
        std::erase_if(groups, [](const AIModelOptionGroup& group) {
            return group.source.kind == AIModelSource::Case::appleIntelligence;
        });
    // Runs after the on-device filter, so an empty result means there is no model to choose, which
    // is how reload decides between the label and the boxes.
    std::erase_if(groups, [](const AIModelOptionGroup& group) { return group.options.empty(); });
    return groups;
}

std::vector<AIEffortChoice> AIModelSelectionRows::efforts() const
{
    if (!m_selection)
        return {};
    return aiEffortChoices(m_selection, m_settings, m_options.agentOffers ? m_options.agentOffers() : AIAgentOffers{});
}

void AIModelSelectionRows::setSelection(const std::optional<AIModelSelection>& selection)
{
    m_selection = selection;
    reload();
}

// Each row added to the model box, separators and headings included, needs one entry in both
// vectors. With an inherited title and one group of two models, row 0 is the inherited choice, 1
// the separator, 2 the heading, and 3 and 4 the models.
void AIModelSelectionRows::reload()
{
    const std::vector<AIModelOptionGroup> offered = groups();
    m_empty->setVisible(offered.empty());
    m_model->setVisible(!offered.empty());
    m_model->clear();
    m_rows.clear();
    m_inheritedRow.clear();
    auto* model = qobject_cast<QStandardItemModel*>(m_model->model());
    int marked = -1;
    if (m_options.inheritedTitle) {
        m_model->addItem(*m_options.inheritedTitle);
        m_rows.push_back(std::nullopt);
        m_inheritedRow.push_back(true);
        // No selection means the inherited choice is in force, and its row is the first one.
        if (!m_selection)
            marked = 0;
        // The separator takes up a row index of its own, hence the two entries after it.
        m_model->insertSeparator(m_model->count());
        m_rows.push_back(std::nullopt);
        m_inheritedRow.push_back(false);
    }
    // The chosen model's row is marked whatever effort is set.
    const std::optional<AIModelSelection> plain = m_selection ? std::optional(m_selection->withEffort(std::nullopt)) : std::nullopt;
    for (const AIModelOptionGroup& group : offered) {
        m_model->addItem(group.title);
        if (model)
            if (QStandardItem* heading = model->item(m_model->count() - 1)) {
                // A heading can be neither highlighted nor picked, and chooseModel ignores its
                // empty entry as well.
                heading->setFlags(heading->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
                QFont bold = heading->font();
                bold.setBold(true);
                heading->setFont(bold);
            }
        m_rows.push_back(std::nullopt);
        m_inheritedRow.push_back(false);
        for (const AIModelOption& option : group.options) {
            m_model->addItem(option.title);
            m_rows.push_back(option.selection);
            m_inheritedRow.push_back(false);
            // The first match wins, so a model offered by two groups is marked only once.
            if (plain && marked < 0 && aiSameModel(option.selection, *plain))
                marked = m_model->count() - 1;
        }
    }
    // A value no longer offered marks nothing; it stays until the user chooses.
    m_model->setCurrentIndex(marked);
    if (marked < 0 && m_selection)
        m_model->setPlaceholderText(m_selection->model);

    m_effort->clear();
    const std::vector<AIEffortChoice> choices = efforts();
    int effortIndex = -1;
    for (const AIEffortChoice& effort : choices) {
        // The effort's id travels as item data, and chooseEffort reads it back from there instead
        // of from the shown title.
        m_effort->addItem(reasoningEffortTitle(effort.id), effort.id);
        if (m_selection && m_selection->effort == effort.id)
            effortIndex = m_effort->count() - 1;
    }
    // Set even when it is -1, since a combo box may select its first item by itself as items are
    // added; -1 shows that no listed effort is chosen.
    m_effort->setCurrentIndex(effortIndex);
    m_effort->setVisible(!offered.empty() && !choices.empty());
}

void AIModelSelectionRows::chooseModel(int index)
{
    if (index < 0 || std::size_t(index) >= m_rows.size())
        return;
    // The inherited row and the headings both have an empty selection, so this flag tells them
    // apart: the first reports an empty choice, the others do nothing.
    if (m_inheritedRow[std::size_t(index)]) {
        if (m_options.select)
            m_options.select(std::nullopt);
        return;
    }
    const std::optional<AIModelSelection>& chosen = m_rows[std::size_t(index)];
    if (!chosen)
        return;
    // The result is a value of its own, not a reference into the rows, so select may lead straight
    // back to setSelection, which clears them.
    const AIModelSelection validated =
        aiValidatedSelection(*chosen, m_settings, m_options.agentOffers ? m_options.agentOffers() : AIAgentOffers{});
    if (m_options.select)
        m_options.select(validated);
}

// An effort has meaning only together with a model, so without a selection nothing is reported;
// otherwise the owner receives the current selection with its effort replaced.
void AIModelSelectionRows::chooseEffort(int index)
{
    if (!m_selection || index < 0)
        return;
    if (m_options.select)
        m_options.select(m_selection->withEffort(m_effort->itemData(index).toString()));
}

} // namespace kv
