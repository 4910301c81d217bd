#include "settings/kit/ui/settings_form.h"
#include "settings/kit/ui/settings_editor_presenter.h"

#include "platform/scheduler.h"
#include "settings/kit/settings_navigation_state.h"
#include "palette/kit/kit_environment.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace kv {
namespace {

TEST(SettingsRowSubtitle, WrapsToItsLineLimitAndCutsALongerTextInTheMiddle)
{
    const QString sentence = QStringLiteral("The folder /home/someone/.local/share/kestrova/models/parakeet-tdt-0.6b-v2 holds no "
                                            "model.safetensors, so nothing was imported from it this time");
    struct Case {
        const char* what;
        QString text;
        int limit;
        int width;
    };
    for (const Case& c : {Case{"fits on one line", QStringLiteral("Nothing to clean up."), 1, 400},
                          Case{"cut to one line", sentence, 1, 220}, Case{"cut to two lines", sentence, 2, 220},
                          Case{"wraps whole within the limit", sentence, 4, 300}}) {
        SettingsRowSubtitle subtitle(c.text, c.limit);
        const QStringList lines = subtitle.shownLines(c.width);
        const QFontMetrics metrics(subtitle.font());
        ASSERT_FALSE(lines.isEmpty()) << c.what;
        EXPECT_LE(lines.size(), c.limit) << c.what;
        for (const QString& line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line.trimmed()), c.width) << c.what << ": " << line.toStdString();
        const QString shown = lines.join(QString());
        EXPECT_EQ(subtitle.text(), c.text) << "the label keeps the whole text";
        if (shown == c.text)
            continue;
        // A cut keeps both ends and drops the middle.
        ASSERT_TRUE(shown.contains(QChar(0x2026))) << c.what;
        const QString head = shown.section(QChar(0x2026), 0, 0), tail = shown.section(QChar(0x2026), 1);
        EXPECT_TRUE(c.text.startsWith(head)) << c.what;
        EXPECT_TRUE(c.text.endsWith(tail)) << c.what;
        EXPECT_FALSE(head.isEmpty()) << c.what;
        EXPECT_FALSE(tail.isEmpty()) << c.what;
        EXPECT_LE(subtitle.heightForWidth(c.width), c.limit * (metrics.height() + 2)) << c.what;
        EXPECT_GT(subtitle.heightForWidth(c.width), (c.limit - 1) * metrics.height()) << c.what;
    }
}

TEST(SettingsRowSubtitle, ALongSubtitleNeverPushesTheRowsControlOutOfTheRow)
{
    QtScheduler scheduler;
    SettingsNavigationState navigation;
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    SettingsForm form(navigation, SettingsTab::general, scheduler);
    SettingsRow::Options options;
    options.title = QStringLiteral("Import from Raycast");
    options.subtitle = QStringLiteral("Found 14 built extensions in ~/.config/raycast/extensions that are not installed here: "
                                      "Brew, Clipboard History Plus, GitHub, Linear, Spotify Player and 9 more");
    options.subtitleLineLimit = 1;
    auto* button = new QPushButton(QStringLiteral("Import…"));
    options.trailing = button;
    auto* row = new SettingsRow(form, std::move(options));
    layout->addWidget(row);
    EXPECT_LT(row->minimumSizeHint().width(), 300) << "the subtitle's length set the row's least width";
    window.resize(420, 80);
    window.show();
    QApplication::processEvents();
    EXPECT_LE(button->geometry().right(), row->width()) << "the control was pushed out of the row";
    EXPECT_LE(row->subtitleLabel()->height(), QFontMetrics(row->subtitleLabel()->font()).lineSpacing() + QFontMetrics(row->subtitleLabel()->font()).height());
}

// A row's switch, picker or field has no words of its own: it is named by the row's title with
// the detail line as description. A button with its own words and a control already named keep
// theirs.
TEST(SettingsRow, AControlWithoutWordsIsNamedByItsRow)
{
    QtScheduler scheduler;
    SettingsNavigationState navigation;
    SettingsForm form(navigation, SettingsTab::clipboard, scheduler);
    const auto row = [&](QWidget* control, std::optional<QString> subtitle) {
        SettingsRow::Options options;
        options.title = QStringLiteral("Search text in images and PDFs");
        options.subtitle = std::move(subtitle);
        options.trailing = control;
        return std::make_unique<SettingsRow>(form, std::move(options));
    };
    auto* toggle = new SettingsSwitch;
    auto* picker = new QComboBox;
    auto* field = new QLineEdit;
    auto* button = new QPushButton(QStringLiteral("Clear…"));
    auto* named = new QComboBox;
    named->setAccessibleName(QStringLiteral("Own name"));
    std::vector<std::unique_ptr<SettingsRow>> rows;
    rows.push_back(row(toggle, QStringLiteral("Recognized on this computer while idle.")));
    rows.push_back(row(picker, std::nullopt));
    rows.push_back(row(field, std::nullopt));
    rows.push_back(row(button, QStringLiteral("Removes every item in the history.")));
    rows.push_back(row(named, std::nullopt));
    const QString title = QStringLiteral("Search text in images and PDFs");
    EXPECT_EQ(toggle->accessibleName(), title);
    EXPECT_EQ(toggle->accessibleDescription(), QStringLiteral("Recognized on this computer while idle."));
    EXPECT_EQ(picker->accessibleName(), title);
    EXPECT_EQ(field->accessibleName(), title);
    EXPECT_TRUE(button->accessibleName().isEmpty()) << "a button is read by its own words";
    EXPECT_EQ(named->accessibleName(), QStringLiteral("Own name"));
}

// A row's icon only decorates its words: a screen reader meets the title first, then the
// subtitle and the named control, and never an unnamed picture, whatever the icon is made of.
TEST(SettingsRow, AScreenReaderMeetsTheTitleFirstAndNoIcon)
{
    QtScheduler scheduler;
    SettingsNavigationState navigation;
    SettingsForm form(navigation, SettingsTab::permissions, scheduler);
    QPixmap picture(16, 16);
    picture.fill(Qt::red);
    auto* pictureLabel = new QLabel;
    pictureLabel->setPixmap(picture);
    QWidget* icons[]{new SettingsSymbolTile(QStringLiteral("mic.fill"), IconTint::pink, SettingsSymbolTile::Scale::feature), pictureLabel};
    for (QWidget* icon : icons) {
        SettingsRow::Options options;
        options.title = QStringLiteral("Microphone");
        options.subtitle = QStringLiteral("Allows dictating text.");
        options.anchor = SettingsAnchor::of(SettingsTab::permissions, "Microphone");
        options.icon = icon;
        auto* toggle = new SettingsSwitch;
        options.trailing = toggle;
        SettingsRow row(form, options);
        row.show();
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(&row);
        ASSERT_TRUE(read);
        // First the words (a plain box, which screen readers pass through): the title, then
        // the subtitle; then the control, named by the title.
        ASSERT_EQ(read->childCount(), 2);
        QAccessibleInterface* words = read->child(0);
        EXPECT_EQ(words->role(), QAccessible::Client);
        EXPECT_TRUE(words->text(QAccessible::Name).isEmpty());
        ASSERT_EQ(words->childCount(), 2);
        EXPECT_EQ(words->child(0)->object(), row.titleLabel());
        EXPECT_EQ(words->child(0)->text(QAccessible::Name), QStringLiteral("Microphone"));
        EXPECT_EQ(words->child(1)->object(), row.subtitleLabel());
        EXPECT_EQ(read->child(1)->object(), toggle);
        EXPECT_EQ(read->child(1)->text(QAccessible::Name), QStringLiteral("Microphone"));
        for (int i = 0; i < read->childCount(); ++i) {
            EXPECT_NE(read->child(i)->object(), icon);
            EXPECT_EQ(read->indexOfChild(read->child(i)), i);
        }
        EXPECT_EQ(read->indexOfChild(QAccessible::queryAccessibleInterface(icon)), -1);
        EXPECT_TRUE(icon->isVisible()) << "the icon is still drawn";
    }
}

// A control that shows a value where a name would be (a shortcut recorder shows its keys) takes
// the row's title even among other parts beside it; one a pane named keeps its name.
TEST(SettingsRow, AControlShowingAValueIsNamedByTheRowAmongOtherParts)
{
    QtScheduler scheduler;
    SettingsNavigationState navigation;
    SettingsForm form(navigation, SettingsTab::clipboard, scheduler);
    auto* controls = new QWidget;
    auto* line = new QHBoxLayout(controls);
    auto* alias = new QLineEdit;
    auto* keys = new QWidget;
    keys->setProperty("kvNamedByRow", true);
    auto* named = new QWidget;
    named->setProperty("kvNamedByRow", true);
    named->setAccessibleName(QStringLiteral("Own name"));
    line->addWidget(alias);
    line->addWidget(keys);
    line->addWidget(named);
    SettingsRow::Options options;
    options.title = QStringLiteral("Clipboard History");
    options.trailing = controls;
    SettingsRow row(form, std::move(options));
    EXPECT_EQ(keys->accessibleName(), QStringLiteral("Clipboard History"));
    EXPECT_EQ(named->accessibleName(), QStringLiteral("Own name"));
}

// A row's one control without words of its own (a switch, a picker, a field) is read by the
// row's title with the subtitle as its description; a button with its own words, and a control
// already named, keep what they say.
TEST(SettingsRow, ItsCaptionlessControlIsNamedByTheRow)
{
    QtScheduler scheduler;
    SettingsNavigationState navigation;
    SettingsForm form(navigation, SettingsTab::general, scheduler);
    const auto row = [&](QWidget* control, std::optional<QString> subtitle = std::nullopt) {
        SettingsRow::Options options;
        options.title = QStringLiteral("Enable System Actions");
        options.subtitle = std::move(subtitle);
        options.trailing = control;
        return new SettingsRow(form, std::move(options));
    };
    auto* toggle = new SettingsSwitch;
    std::unique_ptr<SettingsRow> switched(row(toggle, QStringLiteral("Disables the feature and its associated shortcuts.")));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(toggle)->text(QAccessible::Name), QStringLiteral("Enable System Actions"));
    EXPECT_EQ(toggle->accessibleDescription(), QStringLiteral("Disables the feature and its associated shortcuts."));
    auto* picker = new QComboBox;
    picker->addItem(QStringLiteral("Caps Lock"));
    std::unique_ptr<SettingsRow> picked(row(picker, QStringLiteral(" "))); // a subtitle the pane fills later
    EXPECT_EQ(picker->accessibleName(), QStringLiteral("Enable System Actions"));
    EXPECT_TRUE(picker->accessibleDescription().isEmpty());
    auto* field = new QLineEdit;
    std::unique_ptr<SettingsRow> typed(row(field));
    EXPECT_EQ(field->accessibleName(), QStringLiteral("Enable System Actions"));

    auto* worded = new QPushButton(QStringLiteral("Import…"));
    std::unique_ptr<SettingsRow> button(row(worded));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(worded)->text(QAccessible::Name), QStringLiteral("Import…"));
    auto* named = new SettingsSwitch;
    named->setAccessibleName(QStringLiteral("Show in launcher"));
    std::unique_ptr<SettingsRow> kept(row(named));
    EXPECT_EQ(named->accessibleName(), QStringLiteral("Show in launcher"));
}

// A row's title is a label beside its control, so the one control without words of its own is
// read by the row's title and subtitle; a button with words, a control already named and a row
// of two unnamed controls keep what they have.
TEST(SettingsRow, AControlWithoutWordsIsReadByTheRowsTitle)
{
    QtScheduler scheduler;
    SettingsNavigationState navigation;
    SettingsForm form(navigation, SettingsTab::ai, scheduler);
    const auto row = [&form](QWidget* trailing, std::optional<QString> subtitle = std::nullopt) {
        SettingsRow::Options options;
        options.title = QStringLiteral("Web search");
        options.subtitle = std::move(subtitle);
        options.anchor = SettingsAnchor::of(SettingsTab::ai, "Chat");
        options.trailing = trailing;
        return new SettingsRow(form, std::move(options));
    };
    auto* toggle = new SettingsSwitch;
    row(toggle, QStringLiteral("Prompts go to a search engine."));
    EXPECT_EQ(toggle->accessibleName(), QStringLiteral("Web search"));
    EXPECT_EQ(toggle->accessibleDescription(), QStringLiteral("Prompts go to a search engine."));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(toggle)->text(QAccessible::Name), QStringLiteral("Web search"));

    auto* picker = new QWidget;
    auto* inner = new QLineEdit(picker);
    new QLabel(QStringLiteral("tokens"), picker);
    row(picker);
    EXPECT_EQ(inner->accessibleName(), QStringLiteral("Web search"));
    EXPECT_TRUE(inner->accessibleDescription().isEmpty());

    auto* manage = new QPushButton(QStringLiteral("Manage\u2026"));
    row(manage);
    EXPECT_TRUE(manage->accessibleName().isEmpty());
    auto* named = new SettingsSwitch;
    named->setAccessibleName(QStringLiteral("Own name"));
    row(named);
    EXPECT_EQ(named->accessibleName(), QStringLiteral("Own name"));

    auto* pair = new QWidget;
    auto* first = new QLineEdit(pair);
    auto* second = new QLineEdit(pair);
    row(pair);
    EXPECT_TRUE(first->accessibleName().isEmpty());
    EXPECT_TRUE(second->accessibleName().isEmpty());
}

// A row's switch, field or picker is named by the row's title for a screen reader, with the
// subtitle as its description; a button with words of its own and a control that already has a
// name keep theirs.
TEST(SettingsRow, AControlsDescriptionFollowsItsRowsSubtitle)
{
    QtScheduler scheduler;
    SettingsNavigationState navigation;
    SettingsForm form(navigation, SettingsTab::general, scheduler);
    struct Case {
        const char* what;
        QWidget* control;
        QString name;
        QString description;
    };
    auto* named = new QLineEdit;
    named->setAccessibleName(QStringLiteral("Alias for Alpha"));
    const Case cases[] = {
        {"a switch", new SettingsSwitch, QStringLiteral("Render Markdown"), QStringLiteral("Formats as you type.")},
        {"a picker", new QComboBox, QStringLiteral("Render Markdown"), QStringLiteral("Formats as you type.")},
        {"a field", new QLineEdit, QStringLiteral("Render Markdown"), QStringLiteral("Formats as you type.")},
        {"a button with words", new QPushButton(QStringLiteral("Choose…")), QString(), QString()},
        {"a named field", named, QStringLiteral("Alias for Alpha"), QString()},
        {"a group of controls", new QWidget, QString(), QString()},
    };
    std::vector<std::unique_ptr<SettingsRow>> rows;
    for (const Case& c : cases) {
        SettingsRow::Options options;
        options.title = QStringLiteral("Render Markdown");
        options.subtitle = QStringLiteral("Formats as you type.");
        options.trailing = c.control;
        rows.push_back(std::make_unique<SettingsRow>(form, std::move(options)));
        EXPECT_EQ(c.control->accessibleName(), c.name) << c.what;
        EXPECT_EQ(c.control->accessibleDescription(), c.description) << c.what;
    }
    // A subtitle rewritten for the current value is what the control's description says next.
    {
        SettingsRow::Options options;
        options.title = QStringLiteral("Cycling");
        options.subtitle = QStringLiteral("Pressing again does nothing.");
        auto* picker = new QComboBox;
        options.trailing = picker;
        SettingsRow row(form, std::move(options));
        row.resize(400, 60);
        row.show();
        row.subtitleLabel()->setText(QStringLiteral("Pressing again cycles ½, ⅓ and ⅔."));
        (void)row.grab(); // the subtitle is drawn anew
        EXPECT_EQ(picker->accessibleDescription(), QStringLiteral("Pressing again cycles ½, ⅓ and ⅔."));
    }
    // Without a subtitle the switch has only its name.
    SettingsRow::Options bare;
    bare.title = QStringLiteral("Show Formatting Bar");
    auto* toggle = new SettingsSwitch;
    bare.trailing = toggle;
    SettingsRow row(form, std::move(bare));
    EXPECT_EQ(toggle->accessibleName(), QStringLiteral("Show Formatting Bar"));
    EXPECT_TRUE(toggle->accessibleDescription().isEmpty());
}

// A row's subtitle keeps the faint share of the text colour when light and dark switch while the
// window is open, instead of the old appearance's shade on the new ground.
TEST(SettingsRow, TheSubtitleFollowsASwitchBetweenLightAndDark)
{
    QtScheduler scheduler;
    SettingsNavigationState navigation;
    SettingsForm form(navigation, SettingsTab::general, scheduler);
    SettingsRow::Options options;
    options.title = QStringLiteral("Render Markdown");
    options.subtitle = QStringLiteral("Formats as you type.");
    SettingsRow row(form, std::move(options));
    const QPalette before = QApplication::palette();
    for (const QColor text : {QColor(Qt::white), QColor(Qt::black)}) {
        QPalette palette = before;
        palette.setColor(QPalette::WindowText, text);
        palette.setColor(QPalette::Window, text == Qt::white ? QColor(0x1E, 0x1E, 0x20) : QColor(0xF2, 0xF2, 0xF4));
        QApplication::setPalette(palette);
        QApplication::processEvents();
        const QColor shade = row.subtitleLabel()->palette().color(QPalette::WindowText);
        EXPECT_EQ(shade.rgb(), text.rgb()) << "the subtitle kept the other appearance's shade";
        EXPECT_NEAR(shade.alphaF(), 0.6, 0.01);
    }
    QApplication::setPalette(before);
}

// An editor header's subtitle stays in the 0.6 overlay of its ground when light and dark switch
// while the editor is open.
TEST(SettingsEditorHeader, TheSubtitleFollowsASwitchBetweenLightAndDark)
{
    std::unique_ptr<QWidget> header(makeSettingsEditorHeader(QStringLiteral("Edit Quicklink"), QStringLiteral("Opens a link.")));
    QLabel* subtitle = nullptr;
    for (QLabel* label : header->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Opens a link."))
            subtitle = label;
    ASSERT_TRUE(subtitle);
    for (const bool dark : {true, false}) {
        QPalette palette = header->palette();
        palette.setColor(QPalette::Window, dark ? QColor(0x1E, 0x1E, 0x20) : QColor(0xF2, 0xF2, 0xF4));
        header->setPalette(palette);
        const QColor shade = subtitle->palette().color(QPalette::WindowText);
        EXPECT_EQ(shade.rgb() & 0xffffff, dark ? 0xffffffu : 0x000000u) << "the subtitle kept the other appearance's shade";
        EXPECT_NEAR(shade.alphaF(), 0.6, 0.01);
    }
}

// A status line's symbol is drawn, in the line's colour, beside the sentence, and assistive
// technology meets only the sentence: no unnamed picture before "Granted".
TEST(SettingsStatusLine, DrawsItsSymbolBesideTheSentenceAndExposesOnlyTheSentence)
{
    QWidget window;
    auto* line = new SettingsStatusLine(&window);
    line->set(QStringLiteral("checkmark.circle.fill"), SettingsStatusLine::successColor(), QStringLiteral("Granted"));
    window.resize(300, 60);
    window.show();
    QApplication::processEvents();

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(line);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Granted"));
    ASSERT_EQ(accessible->childCount(), 1);
    EXPECT_EQ(accessible->child(0)->role(), QAccessible::StaticText);
    EXPECT_EQ(accessible->child(0)->text(QAccessible::Name), QStringLiteral("Granted"));

    // The symbol stands left of the sentence, 4 apart, in the success colour.
    const QImage drawn = line->grab().toImage();
    const int textLeft = line->textLabel()->geometry().left();
    EXPECT_EQ(textLeft, line->symbolMark().width() / int(line->symbolMark().devicePixelRatio()) + 4);
    bool green = false;
    for (int y = 0; y < drawn.height() && !green; ++y)
        for (int x = 0; x < textLeft * drawn.devicePixelRatio() - 4 && !green; ++x) {
            const QColor c = drawn.pixelColor(x, y);
            green = c.alpha() > 200 && c.green() > c.red() + 60;
        }
    EXPECT_TRUE(green);
}

// A row title's flash fades out when its two seconds end, but goes off at once when the user
// moves on (another request or another tab) before then.
TEST(SettingsTargetLabel, AFlashFadesWhenItEndsAndGoesOffAtOnceWhenReplaced)
{
    kit::Motion::setAnimationsEnabled(true);
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    SettingsNavigationState navigation;
    SettingsForm form(navigation, SettingsTab::general, scheduler);
    const SettingsAnchor anchor = SettingsAnchor::of(SettingsTab::general, "Appearance");
    auto* first = makeSettingsRowTitle(form, anchor, QStringLiteral("Show animations"));
    auto* second = makeSettingsRowTitle(form, anchor, QStringLiteral("Interface size"));
    SettingsFormSection* section = form.addSection(anchor);
    section->addRow(first);
    section->addRow(second);
    form.resize(400, 300);
    form.show();
    QApplication::processEvents();
    const auto lit = [](QLabel* label) {
        // Any pixel of the highlight's shade behind the title.
        const QImage image = label->grab().toImage();
        const QColor flash = label->palette().color(QPalette::Highlight);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.hue() - flash.hue()) < 12 && c.saturation() > 40)
                    return true;
            }
        return false;
    };
    ASSERT_FALSE(lit(first));
    const auto settle = [&] {
        scheduler.advance(std::chrono::milliseconds(0));
        QApplication::processEvents();
    };

    navigation.navigate(SettingsTab::general, SettingsTarget::row(anchor, first->text()));
    settle();
    ASSERT_TRUE(first->isLit());
    ASSERT_TRUE(lit(first));
    navigation.navigate(SettingsTab::general, SettingsTarget::row(anchor, second->text()));
    EXPECT_FALSE(lit(first)) << "a replaced flash lingers";
    settle();
    ASSERT_TRUE(lit(second));

    scheduler.advance(SettingsScrollTarget::kFlashDuration);
    EXPECT_FALSE(second->isLit());
    EXPECT_TRUE(lit(second)) << "a flash that ran its time fades rather than vanishing";
    {
        // Over 0.6 s on the platform's ease-out (0, 0, 0.58, 1): half way through, 68 % of it has
        // gone (a cubic ease-out would have taken 88 %).
        auto* fade = second->findChild<QVariantAnimation*>();
        ASSERT_TRUE(fade);
        EXPECT_EQ(fade->duration(), 600);
        EXPECT_NEAR(fade->easingCurve().valueForProgress(0.5), 0.6846, 0.01);
        EXPECT_NEAR(fade->easingCurve().valueForProgress(0.25), 0.3781, 0.01);
    }
    EXPECT_TRUE(testing::waitUntil([&] { return !lit(second); }));
}

// The scroll to a target takes 0.28 s on the platform's ease-out and ends with the target in
// the middle of the pane.
TEST(SettingsForm, ScrollingToATargetEasesOutToTheMiddle)
{
    kit::Motion::setAnimationsEnabled(true);
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    SettingsNavigationState navigation;
    SettingsForm form(navigation, SettingsTab::general, scheduler);
    const SettingsAnchor anchor = SettingsAnchor::of(SettingsTab::general, "Appearance");
    SettingsFormSection* section = form.addSection(anchor);
    for (int i = 0; i < 40; ++i)
        section->addRow(makeSettingsRowTitle(form, anchor, QStringLiteral("Row %1").arg(i)));
    form.resize(400, 300);
    form.show();
    QApplication::processEvents();
    navigation.navigate(SettingsTab::general, SettingsTarget::row(anchor, QStringLiteral("Row 30")));
    scheduler.advance(std::chrono::milliseconds(0));
    auto* scroll = form.findChild<QVariantAnimation*>();
    ASSERT_TRUE(scroll);
    EXPECT_EQ(scroll->duration(), 280);
    EXPECT_NEAR(scroll->easingCurve().valueForProgress(0.5), 0.6846, 0.01);
    QWidget* row = form.elementOf(SettingsTarget::row(anchor, QStringLiteral("Row 30")));
    ASSERT_TRUE(row);
    ASSERT_TRUE(testing::waitUntil([&] { return scroll->state() == QAbstractAnimation::Stopped; }));
    const int centre = row->mapTo(form.viewport(), QPoint(0, row->height() / 2)).y();
    EXPECT_NEAR(centre, form.viewport()->height() / 2, 2);
}

// A section's header is read as a heading by its title; a row's title is not.
TEST(SettingsSectionHeader, IsAHeadingForAssistiveTechnology)
{
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    SettingsNavigationState navigation;
    SettingsForm form(navigation, SettingsTab::general, scheduler);
    const SettingsAnchor anchor = SettingsAnchor::of(SettingsTab::general, "Appearance");
    SettingsTargetLabel* header = makeSettingsSectionHeader(form, anchor);
    SettingsTargetLabel* title = makeSettingsRowTitle(form, anchor, QStringLiteral("Show animations"));
    SettingsFormSection* section = form.addSection(header);
    section->addRow(title);
    QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(header);
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->role(), QAccessible::Heading);
    EXPECT_EQ(heard->text(QAccessible::Name), QStringLiteral("Appearance"));
    EXPECT_NE(QAccessible::queryAccessibleInterface(title)->role(), QAccessible::Heading);
}

TEST(SettingsFilterField, TheClearButtonIsTheSymbolAndShowsOnlyWithText)
{
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* filter = new SettingsFilterField(QStringLiteral("Filter extensions…"));
    layout->addWidget(filter);
    window.show();
    auto* clear = filter->findChild<QToolButton*>(QStringLiteral("settingsFilterClear"));
    ASSERT_TRUE(clear);
    EXPECT_TRUE(clear->text().isEmpty()) << "a typed cross instead of the symbol";
    EXPECT_FALSE(clear->icon().isNull());
    EXPECT_EQ(clear->accessibleName(), QStringLiteral("Clear search"));
    EXPECT_FALSE(clear->isVisibleTo(&window));
    filter->field()->setText(QStringLiteral("git"));
    EXPECT_TRUE(clear->isVisibleTo(&window));
    clear->click();
    EXPECT_TRUE(filter->query().isEmpty());
    EXPECT_FALSE(clear->isVisibleTo(&window));
    EXPECT_EQ(filter->field()->palette().color(QPalette::Base).alpha(), 0) << "the field drew a background of its own";

    // Light and dark switched while the pane is open: the magnifier and the clear mark take the
    // new text colour instead of keeping the old one.
    const auto ink = [](const QImage& image) {
        int best = -1;
        QColor found;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (const QColor c = image.pixelColor(x, y); c.alpha() > best) {
                    best = c.alpha();
                    found = c;
                }
        return found;
    };
    for (const QColor text : {QColor(Qt::white), QColor(Qt::black)}) {
        QPalette palette = window.palette();
        palette.setColor(QPalette::WindowText, text);
        window.setPalette(palette);
        const QImage glass = filter->findChild<QLabel*>()->pixmap().toImage();
        const QImage mark = clear->icon().pixmap(QSize(14, 14)).toImage();
        EXPECT_EQ(ink(glass).lightness() > 128, text.lightness() > 128) << "the magnifier kept the old shade";
        EXPECT_EQ(ink(mark).lightness() > 128, text.lightness() > 128) << "the clear mark kept the old shade";
    }
}

// A location's remove button is the cross in a circle, in the third level of the text colour,
// and a missing location's name takes that level too.
// A long location name is cut in the middle to the room its row gives it, however wide the row.
TEST(SettingsScopeRow, ALongNameIsCutInTheMiddleToTheRoomItHas)
{
    const QString title = QStringLiteral("~/Projects/clients/northwind/archive/2024/quarterly-reports/final/Documents");
    std::unique_ptr<QWidget> row(makeSettingsScopeRow(title, QStringLiteral("/nonexistent/kv"), false, [] {}));
    auto* name = row->findChild<QLabel*>(QStringLiteral("scopeTitle"));
    ASSERT_TRUE(name);
    row->show();
    for (const int width : {260, 1400}) {
        row->resize(width, 40);
        QApplication::processEvents();
        SCOPED_TRACE(width);
        EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()), name->contentsRect().width());
        if (name->fontMetrics().horizontalAdvance(title) <= name->contentsRect().width()) {
            EXPECT_EQ(name->text(), title);
        } else {
            EXPECT_TRUE(name->text().contains(QChar(0x2026)));
            EXPECT_TRUE(name->text().startsWith(QStringLiteral("~/Proj")));
            EXPECT_TRUE(name->text().endsWith(QStringLiteral("uments")));
        }
    }
    EXPECT_EQ(name->text(), title) << "a wide row shows the whole name";
    EXPECT_EQ(name->accessibleName(), title);
}

TEST(SettingsScopeRow, RemoveIsTheCircledCrossAndAMissingNameIsTertiary)
{
    for (const bool missing : {false, true}) {
        std::unique_ptr<QWidget> row(makeSettingsScopeRow(QStringLiteral("~/Gone"), QStringLiteral("/nonexistent/kv"), missing, [] {}));
        row->show();
        QColor tertiary = row->palette().color(QPalette::WindowText);
        tertiary.setAlphaF(0.4f);
        auto* remove = row->findChild<QToolButton*>(QStringLiteral("scopeRemove"));
        auto* name = row->findChild<QLabel*>(QStringLiteral("scopeTitle"));
        ASSERT_TRUE(remove && name);
        EXPECT_TRUE(remove->text().isEmpty()) << "a typed cross instead of the symbol";
        EXPECT_EQ(remove->accessibleName(), QStringLiteral("Remove ~/Gone"));
        const QImage mark = remove->icon().pixmap(QSize(14, 14)).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(mark.isNull());
        // Above the centre, inside the circle and clear of the cross's arms.
        const QColor filled = mark.pixelColor(mark.width() / 2, mark.height() / 4);
        EXPECT_NEAR(filled.alphaF(), 0.4, 0.08) << "the circle is not drawn in the tertiary level";
        EXPECT_EQ(filled.rgb() & 0xffffff, tertiary.rgb() & 0xffffff);
        EXPECT_EQ(name->palette().color(QPalette::WindowText) == tertiary, missing);
        // A missing location: the orange warning sign drawn beside "Not found", not typed into it.
        auto* warning = row->findChild<SettingsStatusLine*>();
        EXPECT_EQ(warning != nullptr, missing);
        if (warning) {
            EXPECT_EQ(warning->symbol(), QStringLiteral("exclamationmark.triangle.fill"));
            EXPECT_FALSE(warning->symbolMark().isNull());
            EXPECT_EQ(warning->text(), QStringLiteral("Not found"));
            EXPECT_EQ(warning->toolTip(), QStringLiteral("This location no longer exists."));
        }
        for (QLabel* label : row->findChildren<QLabel*>())
            EXPECT_FALSE(label->text().contains(QChar(0x26A0))) << "a typed warning sign";
        // Light and dark switched while the row shows: the cross and a missing name take the
        // new text colour's third level.
        QPalette flipped = row->palette();
        const QColor text = flipped.color(QPalette::WindowText).lightness() < 128 ? QColor(Qt::white) : QColor(Qt::black);
        flipped.setColor(QPalette::WindowText, text);
        row->setPalette(flipped);
        const QImage again = remove->icon().pixmap(QSize(14, 14)).toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(again.pixelColor(again.width() / 2, again.height() / 4).rgb() & 0xffffff, text.rgb() & 0xffffff)
            << "the cross kept the other appearance's shade";
        if (missing) {
            EXPECT_EQ(name->palette().color(QPalette::WindowText).rgb() & 0xffffff, text.rgb() & 0xffffff);
        }
    }
    // A folder's icon fills a 22 × 24 frame centred in the 25-point box, and it is painted by
    // the row: a screen reader meets the name and the remove button, no nameless picture.
    QTemporaryDir folder;
    std::unique_ptr<QWidget> row(makeSettingsScopeRow(QStringLiteral("~/Here"), folder.path(), false, [] {}));
    auto* line = dynamic_cast<SettingsListRow*>(row.get());
    ASSERT_TRUE(line);
    row->resize(400, 40);
    row->show();
    QApplication::processEvents();
    EXPECT_EQ(line->iconBox(), QRect(12, 7, 25, 25));
    const QPixmap drawn = line->icon();
    if (!drawn.isNull()) { // a desktop without an icon theme gives nothing to draw
        EXPECT_EQ(drawn.deviceIndependentSize().toSize(), QSize(22, 24));
        const QImage painted = row->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        line->setIcon(QPixmap());
        const QImage blank = row->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_NE(painted.copy(line->iconBox()), blank.copy(line->iconBox())) << "the icon is not painted in its box";
    }
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(row.get());
    ASSERT_NE(accessible, nullptr);
    ASSERT_EQ(accessible->childCount(), 2);
    EXPECT_EQ(accessible->child(0)->role(), QAccessible::StaticText);
    EXPECT_EQ(accessible->child(0)->text(QAccessible::Name), QStringLiteral("~/Here"));
    EXPECT_EQ(accessible->child(1)->text(QAccessible::Name), QStringLiteral("Remove ~/Here"));
}

// An editor's multi-line text: no frame or white ground of its own, the rounded overlay fill
// under its text, its corners the window's, and the text 6 in from every side.
TEST(SettingsEditorTextArea, DrawsTheRoundedFillWithoutAFrameOrBackgroundOfItsOwn)
{
    QWidget window;
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(236, 236, 236));
    palette.setColor(QPalette::WindowText, Qt::black);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(10, 10, 10, 10);
    auto* area = new QPlainTextEdit;
    styleSettingsEditorTextArea(area, 120);
    layout->addWidget(area);
    window.resize(300, 140);
    window.show();
    EXPECT_EQ(area->height(), 120);
    EXPECT_EQ(area->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(area->document()->documentMargin(), 6);
    const QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint origin = area->mapTo(&window, QPoint(0, 0));
    // Black at 8 % over the window's grey.
    const int filled = int(std::lround(236 * 0.92));
    const QColor middle = image.pixelColor(origin + QPoint(area->width() / 2, area->height() / 2));
    EXPECT_NEAR(middle.red(), filled, 2) << "the toolkit's own ground covers the fill";
    EXPECT_NEAR(middle.green(), filled, 2);
    const QColor corner = image.pixelColor(origin);
    EXPECT_EQ(corner, QColor(236, 236, 236)) << "the corner is not rounded off";
}

} // namespace
} // namespace kv
