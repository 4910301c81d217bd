// The shared model pickers: the checklist updates rows in place while the identifiers stay and
// reports clicks to the latest closure; the selection rows offer the live groups, validate a
// chosen model (its default effort, the previous effort not carried over) and stand for the
// inherited choice when asked.

#include "ai/window/pickers/ai_model_checklist.h"
#include "ai/window/pickers/ai_model_selection_rows.h"

#include "platform/memory/memory_user_defaults.h"
#include "testing/screenshots.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QLabel>

#include <QImage>
#include <QLabel>

#include <QPointer>

#include <gtest/gtest.h>

namespace kv {
namespace {

// A name is cut in its middle only when the row cannot hold it: an unlocked row gives it the
// whole width, a locked one all but the tag and 10 before it.
TEST(AIModelChecklist, ANameIsShortenedOnlyWhenTheRowCannotHoldIt)
{
    AIModelChecklist list;
    list.resize(400, 200);
    const QFontMetrics metrics = QCheckBox().fontMetrics();
    // A name that leaves about 60 of the row's 400 free beside the box.
    QString name = QStringLiteral("model");
    while (metrics.horizontalAdvance(name + QStringLiteral("-x")) < 400 - 60)
        name += QStringLiteral("-x");
    list.update({{"a", name, true, false}, {"b", name, true, true}}, {});
    list.show();
    EXPECT_EQ(list.checkBox(0)->text(), name) << "the unlocked row holds it whole";
    QString longer = name;
    while (metrics.horizontalAdvance(longer) < 460)
        longer += QStringLiteral("-y");
    list.update({{"a", longer, true, false}, {"b", longer, true, true}}, {});
    for (const int row : {0, 1}) {
        const QString shown = list.checkBox(row)->text();
        EXPECT_NE(shown, longer) << row;
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << row;
        EXPECT_TRUE(shown.startsWith(QStringLiteral("model")) && shown.endsWith(QStringLiteral("-y"))) << row;
    }
    EXPECT_LT(list.checkBox(1)->text().size(), list.checkBox(0)->text().size()) << "the tag takes its room";
}

// A locked row's "Default" is in the secondary shade of the current palette, not the text colour.
TEST(AIModelChecklist, TheDefaultTagIsInTheSecondaryShade)
{
    AIModelChecklist list;
    list.resize(400, 80);
    list.update({{"a", QStringLiteral("model"), true, true}}, {});
    QLabel* tag = nullptr;
    for (QLabel* label : list.findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Default"))
            tag = label;
    ASSERT_TRUE(tag);
    tag->resize(tag->sizeHint());
    const QPalette start = QApplication::palette();
    QPalette palette = start;
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::PlaceholderText, QColor(0xd0, 0x20, 0x20));
    QApplication::setPalette(palette);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::PaletteChange);
    QImage shot(tag->size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::white);
    tag->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    int shaded = 0, black = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            shaded += c.red() > 150 && c.green() < 90 && c.blue() < 90;
            black += c.red() < 50 && c.green() < 50 && c.blue() < 50;
        }
    QApplication::setPalette(start);
    EXPECT_GT(shaded, 5);
    EXPECT_LT(black, 3);
}

TEST(AIModelChecklist, RowsUpdateInPlaceAndClicksReachTheLatestClosure)
{
    AIModelChecklist list;
    list.resize(400, 200);
    std::vector<std::pair<QString, bool>> first, second;
    list.update({{"a", "Alpha", true, false}, {"b", "Beta", false, true}},
                [&](const QString& id, bool on) { first.emplace_back(id, on); });
    QCheckBox* alpha = list.checkBox(0);
    ASSERT_TRUE(alpha && list.checkBox(1));
    EXPECT_TRUE(alpha->isChecked());
    // Locked: ticked, not clickable, tagged, even though it is not on.
    EXPECT_TRUE(list.checkBox(1)->isChecked());
    EXPECT_FALSE(list.checkBox(1)->isEnabled());
    EXPECT_FALSE(list.defaultTag(1)->isHidden());
    EXPECT_TRUE(list.defaultTag(0)->isHidden());
    EXPECT_EQ(list.sizeHint().height(), 2 * AIModelChecklist::rowHeight);

    // Only ticks and titles changed: the same rows, refreshed.
    list.update({{"a", "Alpha 2", false, false}, {"b", "Beta", false, false}},
                [&](const QString& id, bool on) { second.emplace_back(id, on); });
    EXPECT_EQ(list.checkBox(0), alpha);
    EXPECT_FALSE(alpha->isChecked());
    EXPECT_EQ(alpha->toolTip(), QStringLiteral("Alpha 2"));
    EXPECT_TRUE(list.checkBox(1)->isEnabled());
    alpha->click();
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(second, (std::vector<std::pair<QString, bool>>{{QStringLiteral("a"), true}}));
    // The owner keeps the ticks: the row shows what the owner passes next.
    list.update({{"a", "Alpha 2", false, false}, {"b", "Beta", false, false}}, {});
    EXPECT_FALSE(alpha->isChecked());

    // A new order is a new list. The old row is watched rather than compared by address, which
    // a new box may well be given again.
    const QPointer<QCheckBox> oldAlpha = alpha;
    list.update({{"b", "Beta", false, false}, {"a", "Alpha", false, false}}, {});
    EXPECT_TRUE(oldAlpha.isNull()) << "the old row outlived a new order";
    EXPECT_EQ(list.checkBox(1)->toolTip(), QStringLiteral("Alpha"));
}

// The models can be ticked from the keyboard: Tab reaches an unlocked box and Space reports
// its new state; a locked box is passed over.
TEST(AIModelChecklist, TheKeyboardReachesAndTicksTheBoxes)
{
    QWidget window;
    auto* field = new QLineEdit(&window);
    auto* list = new AIModelChecklist(&window);
    list->move(0, 40);
    list->resize(400, 2 * AIModelChecklist::rowHeight);
    std::vector<std::pair<QString, bool>> toggled;
    list->update({{"a", "Alpha", false, false}, {"b", "Beta", false, true}},
                 [&](const QString& id, bool on) { toggled.emplace_back(id, on); });
    window.resize(420, 140);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_TRUE(list->checkBox(0)->hasFocus());
    QTest::keyClick(list->checkBox(0), Qt::Key_Space);
    EXPECT_EQ(toggled, (std::vector<std::pair<QString, bool>>{{QStringLiteral("a"), true}}));
    QTest::keyClick(list->checkBox(0), Qt::Key_Tab);
    EXPECT_FALSE(list->checkBox(1)->hasFocus()) << "the locked default is not a stop";
}

struct PickerRig {
    MemoryUserDefaults defaults;
    AISettingsStore settings{defaults, {}, [] { return false; }};
    std::vector<std::optional<AIModelSelection>> chosen;
    AIConnection connection;

    PickerRig()
    {
        connection = AIConnection::make(AIProviderKind::openAI);
        connection.models = {QStringLiteral("gpt-5"), QStringLiteral("gpt-4o")};
        settings.saveConnection(connection);
        settings.setEnabledInstalledProviders({InstalledAIKind::claude});
    }
    static AIAgentOffers offers()
    {
        AIAgentOffers offers;
        offers.models[InstalledAIKind::claude] = {
            {QStringLiteral("sonnet"), QStringLiteral("Sonnet"), {{QStringLiteral("low"), {}}, {QStringLiteral("high"), {}}}, {}, false}};
        return offers;
    }
    AIModelSelectionRows::Options options(std::optional<QString> inherited)
    {
        AIModelSelectionRows::Options o;
        o.inheritedTitle = std::move(inherited);
        o.select = [this](const std::optional<AIModelSelection>& s) { chosen.push_back(s); };
        o.agentOffers = &PickerRig::offers;
        return o;
    }
};

TEST(AIModelSelectionRows, ChoosingValidatesAndTheInheritedRowStandsForNone)
{
    PickerRig rig;
    AIModelSelectionRows rows(rig.settings, rig.options(QStringLiteral("Same as Quick Actions")));
    QComboBox* model = rows.modelPicker();
    EXPECT_TRUE(rows.emptyLabel()->isHidden());
    EXPECT_EQ(model->currentIndex(), 0) << "none marks the inherited row";
    EXPECT_TRUE(rows.effortPicker()->isHidden());

    const int sonnet = model->findText(QStringLiteral("Sonnet"));
    ASSERT_GT(sonnet, 1);
    Q_EMIT model->activated(sonnet);
    ASSERT_EQ(rig.chosen.size(), 1u);
    ASSERT_TRUE(rig.chosen[0]);
    EXPECT_EQ(*rig.chosen[0], AIModelSelection::agent(InstalledAIKind::claude, QStringLiteral("sonnet"), QStringLiteral("high")))
        << "a model with efforts gets its default one";
    const auto efforts = aiEffortChoices(rig.chosen[0], rig.settings, PickerRig::offers());
    ASSERT_EQ(efforts.size(), 2u);

    // The chosen row stays marked whatever effort is set; an effort change keeps the model.
    rows.setSelection(rig.chosen[0]->withEffort(QStringLiteral("low")));
    EXPECT_EQ(model->currentIndex(), sonnet);
    EXPECT_FALSE(rows.effortPicker()->isHidden());
    Q_EMIT rows.effortPicker()->activated(rows.effortPicker()->findData(QStringLiteral("high")));
    EXPECT_EQ(rig.chosen.back(), rig.chosen[0]->withEffort(QStringLiteral("high")));

    // Another model: its own default effort, the low one chosen before is not carried over;
    // a model without efforts hides the effort picker.
    Q_EMIT model->activated(model->findText(QStringLiteral("gpt-4o")));
    ASSERT_TRUE(rig.chosen.back());
    EXPECT_EQ(rig.chosen.back()->model, QStringLiteral("gpt-4o"));
    EXPECT_NE(rig.chosen.back()->effort, std::optional<QString>(QStringLiteral("low")));
    rows.setSelection(rig.chosen.back());
    EXPECT_TRUE(rows.effortPicker()->isHidden());

    Q_EMIT model->activated(0);
    EXPECT_EQ(rig.chosen.back(), std::nullopt);

    // A value no longer offered marks nothing and stays.
    rows.setSelection(AIModelSelection::api(rig.connection.id, QStringLiteral("retired")));
    EXPECT_EQ(model->currentIndex(), -1);
}

TEST(AIModelSelectionRows, NoProviderShowsOnlyTheMessage)
{
    MemoryUserDefaults defaults;
    AISettingsStore settings{defaults, {}, [] { return true; }};
    AIModelSelectionRows::Options options;
    options.excludesOnDevice = true;
    AIModelSelectionRows rows(settings, std::move(options));
    EXPECT_FALSE(rows.emptyLabel()->isHidden());
    EXPECT_EQ(rows.emptyLabel()->text(), QStringLiteral("No AI provider configured"));
    // The sparkles are the kit's symbol painted before the text, not a character in it nor a
    // picture of their own that a screen reader would meet unnamed before the sentence.
    for (QLabel* label : rows.findChildren<QLabel*>())
        EXPECT_TRUE(label->pixmap().isNull()) << "a picture beside the message";
    QLabel* empty = rows.emptyLabel();
    empty->resize(empty->sizeHint());
    QImage shot(empty->size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::transparent);
    empty->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    const int side = empty->fontMetrics().height();
    int inked = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < side; ++x)
            inked += qAlpha(shot.pixel(x, y)) > 40;
    EXPECT_GT(inked, 10) << "the sparkles before the text";
    EXPECT_GE(empty->contentsMargins().left(), side + 6) << "the text starts after them";
    EXPECT_TRUE(rows.modelPicker()->isHidden());
    EXPECT_TRUE(rows.effortPicker()->isHidden());
}

// The message is in the secondary shade, not the text colour, and follows the desktop's palette
// while the rows are on screen.
TEST(AIModelSelectionRows, TheMessageIsInTheSecondaryShadeOfTheCurrentPalette)
{
    MemoryUserDefaults defaults;
    AISettingsStore settings{defaults, {}, [] { return false; }};
    AIModelSelectionRows rows(settings, {});
    QLabel* empty = rows.emptyLabel();
    empty->resize(empty->sizeHint());
    const QPalette start = QApplication::palette();
    // Pixels of the text (after the sparkles) close to the given colour.
    const auto inkedIn = [&](const QColor& ink) {
        QImage shot(empty->size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(Qt::white);
        empty->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
        return testing::pixelsNear(shot, ink, empty->contentsMargins().left());
    };
    for (const QColor& shade : {QColor(0xd0, 0x20, 0x20), QColor(0x20, 0xa0, 0x20)}) {
        QPalette palette = start;
        palette.setColor(QPalette::WindowText, Qt::black);
        palette.setColor(QPalette::PlaceholderText, shade);
        QApplication::setPalette(palette);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::PaletteChange);
        EXPECT_GT(inkedIn(shade), 10) << shade.name().toStdString();
        EXPECT_LT(inkedIn(Qt::black), 3) << "the text is not in the window's text colour";
    }
    QApplication::setPalette(start);
}

} // namespace
} // namespace kv
