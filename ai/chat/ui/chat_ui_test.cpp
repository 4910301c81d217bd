// The chat screens of the settings window: the system prompt editor's states, the presets
// section's rows, editor and deletion against a real presets file, the preset editor's saving
// and refusals, and screenshots in light and dark.

#include "ai/chat/ui/chat_presets_section.h"
#include "ai/chat/ui/system_prompt_editor.h"
#include "ai/window/pickers/ai_model_selection_rows.h"

#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/kit_widget.h"
#include "palette/kit/ui/modal_action_button.h"
#include "platform/memory/memory_user_defaults.h"
#include "platform/scheduler.h"
#include "settings/kit/ui/settings_form.h"
#include "testing/event_loop.h"
#include "testing/screenshots.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

ChatPreset preset(const QString& name, std::optional<QString> icon = std::nullopt,
                  std::optional<AIModelSelection> model = std::nullopt)
{
    ChatPreset p;
    p.id = QUuid::createUuid();
    p.name = name;
    p.iconSymbol = std::move(icon);
    p.instructions = QStringLiteral("Answer as ") + name + QStringLiteral(".");
    p.model = std::move(model);
    p.createdAt = QDateTime::currentDateTimeUtc();
    return p;
}

TEST(SystemPromptEditor, OpensRevealedOnlyWhenBlankAndStoresWhatIsTyped)
{
    struct Case {
        QString text;
        bool revealed;
        QString status;
    };
    for (const Case& c : {Case{QString(), true, QStringLiteral("Nothing added")},
                          Case{QStringLiteral(" \n\t "), true, QStringLiteral("Nothing added")},
                          Case{QStringLiteral("Be brief."), false, QStringLiteral("Added to every message")}}) {
        SystemPromptEditor editor(c.text, {});
        EXPECT_EQ(editor.isRevealed(), c.revealed) << c.text.toStdString();
        EXPECT_EQ(editor.showsEditor(), c.revealed);
        EXPECT_EQ(editor.isBlurred(), !c.revealed);
        EXPECT_EQ(editor.statusLabel()->text(), c.status);
        EXPECT_EQ(editor.eyeButton()->isEnabled(), !c.revealed);
        // Either content is named for a screen reader by the section's caption.
        EXPECT_EQ((editor.showsEditor() ? static_cast<QWidget*>(editor.editor()) : editor.readOnlyText()->parentWidget()->parentWidget())->accessibleName(),
                  QStringLiteral("System prompt"));
        if (!c.revealed) {
            EXPECT_EQ(editor.eyeButton()->toolTip(), QStringLiteral("Show the prompt"));
            EXPECT_EQ(editor.eyeButton()->accessibleName(), QStringLiteral("Show the system prompt"));
        }
    }

    // Typed text goes to the setting untrimmed; clearing it keeps the editor revealed.
    QStringList stored;
    SystemPromptEditor editor(QStringLiteral("Be brief."), [&](const QString& t) { stored << t; });
    editor.toggleRevealed();
    ASSERT_TRUE(editor.showsEditor());
    EXPECT_EQ(editor.eyeButton()->toolTip(), QStringLiteral("Hide the prompt"));
    editor.editor()->setPlainText(QStringLiteral("  "));
    EXPECT_EQ(stored, QStringList{QStringLiteral("  ")});
    EXPECT_TRUE(editor.isRevealed());
    EXPECT_EQ(editor.statusLabel()->text(), QStringLiteral("Nothing added"));
    EXPECT_FALSE(editor.eyeButton()->isEnabled());
    editor.toggleRevealed(); // an empty prompt cannot be hidden
    EXPECT_TRUE(editor.isRevealed());

    // Switched off while revealed: readable, not editable, not blurred; the setting's own
    // change shows without being written back.
    editor.setText(QStringLiteral("Use metric units."));
    EXPECT_EQ(stored.size(), 1);
    editor.setEnabled(false);
    EXPECT_FALSE(editor.showsEditor());
    EXPECT_FALSE(editor.isBlurred());
    EXPECT_EQ(editor.readOnlyText()->text(), QStringLiteral("Use metric units."));
    editor.toggleRevealed();
    EXPECT_TRUE(editor.isRevealed());
}

// Hiding the prompt blurs it on the system's ease-out over 0.18 s; with animations off in
// Settings it is blurred at once.
TEST(SystemPromptEditor, HidingEasesTheBlurOnTheSystemCurveUnlessAnimationsAreOff)
{
    const bool motion = kit::Motion::animationsEnabled();
    kit::Motion::setAnimationsEnabled(true);
    SystemPromptEditor editor(QStringLiteral("Be brief."), {});
    editor.toggleRevealed();
    ASSERT_TRUE(editor.showsEditor());
    editor.toggleRevealed();
    auto* ease = editor.findChild<QVariantAnimation*>(QStringLiteral("systemPromptRevealEase"));
    ASSERT_TRUE(ease);
    EXPECT_EQ(ease->duration(), 180);
    for (const double t : {0.25, 0.5, 0.75})
        EXPECT_NEAR(ease->easingCurve().valueForProgress(t), kit::easeOut(0.18).value(t), 1e-6) << t;
    ease->stop(); // deleted once stopped
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(editor.findChild<QVariantAnimation*>(QStringLiteral("systemPromptRevealEase")), nullptr);

    kit::Motion::setAnimationsEnabled(false);
    editor.toggleRevealed();
    editor.toggleRevealed();
    EXPECT_EQ(editor.findChild<QVariantAnimation*>(QStringLiteral("systemPromptRevealEase")), nullptr);
    EXPECT_TRUE(editor.isBlurred());
    kit::Motion::setAnimationsEnabled(motion);
}

// The prompt's box is drawn with the kit's continuous corners: its painted corner matches a
// continuous-corner outline of radius 10 better than a circular one.
TEST(SystemPromptEditor, TheBoxHasContinuousCorners)
{
    SystemPromptEditor editor(QString(), {});
    editor.resize(320, 200);
    editor.show();
    auto* box = editor.findChild<QWidget*>(QStringLiteral("systemPromptBox"));
    ASSERT_TRUE(box);
    ASSERT_TRUE(testing::waitUntil([&] { return box->height() == 120 && box->width() > 100; }));
    const auto painted = [&](const QPainterPath* outline) {
        QImage image(box->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        if (!outline) {
            box->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            return image;
        }
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(*outline, Qt::black);
        painter.setPen(QPen(Qt::black, 1));
        painter.drawPath(*outline);
        return image;
    };
    const QRectF rect = QRectF(box->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath continuous = kit::roundedRectPath(rect, 10);
    QPainterPath circular;
    circular.addRoundedRect(rect, 10, 10);
    const QImage shown = painted(nullptr);
    // Pixels of the top-left corner where a shape's coverage and the box's disagree.
    const auto misses = [&](const QImage& reference) {
        int count = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                count += (qAlpha(shown.pixel(x, y)) > 0) != (qAlpha(reference.pixel(x, y)) > 0);
        return count;
    };
    const int continuousMisses = misses(painted(&continuous));
    const int circularMisses = misses(painted(&circular));
    EXPECT_LT(continuousMisses, circularMisses);
    EXPECT_EQ(continuousMisses, 0);
}

struct SectionFixture {
    QTemporaryDir dir;
    ChatPresetStore store{dir.filePath(QStringLiteral("chat-presets.json"))};
    MemoryUserDefaults defaults;
    AISettingsStore settings{defaults, {}, [] { return false; }};
    QtScheduler scheduler;
    SettingsNavigationState navigation{SettingsTab::ai};
    QWidget window;
    SettingsEditorPresenter presenter;
    SettingsForm* form = new SettingsForm(navigation, SettingsTab::ai, scheduler, &window);
    AIConnection connection = AIConnection::make(AIProviderKind::anthropic);
    std::vector<QUuid> edited;

    SectionFixture()
    {
        connection.models = {QStringLiteral("claude-sonnet-4-5")};
        settings.saveConnection(connection);
        window.resize(720, 760);
        form->resize(720, 760);
        presenter.attach(&window);
    }
    ChatPresetsSectionEnvironment environment()
    {
        ChatPresetsSectionEnvironment env;
        env.editor.store = &store;
        env.editor.aiSettings = &settings;
        env.editor.saveEdited = [this](const ChatPreset& p) -> std::optional<QString> {
            edited.push_back(p.id);
            if (auto updated = store.update(p); !updated)
                return chatPresetErrorMessage(updated.error());
            return std::nullopt;
        };
        return env;
    }
    QList<SettingsRow*> rows() const { return form->findChildren<SettingsRow*>(QStringLiteral("chatPresetRow")); }
    ChatPresetEditorPanel* openPanel() const
    {
        const auto ids = presenter.openIDs();
        return ids.empty() ? nullptr : presenter.panel(ids.back())->findChild<ChatPresetEditorPanel*>();
    }
};

TEST(ChatPresetsSection, RowsEditorAndDeletionFollowTheStore)
{
    SectionFixture f;
    addChatPresetsSection(*f.form, f.environment(), &f.presenter);
    auto* list = f.form->findChild<ChatPresetsList*>();
    ASSERT_TRUE(list);
    EXPECT_TRUE(f.rows().isEmpty());
    auto* add = f.form->findChild<QPushButton*>(QStringLiteral("addChatPreset"));
    ASSERT_TRUE(add);

    // Escape closes the editor without saving.
    add->click();
    ASSERT_TRUE(f.openPanel());
    {
        // The panel keeps 18 on every side of the 480-wide form.
        QWidget* surface = f.presenter.panel(f.presenter.openIDs().back());
        ASSERT_TRUE(surface && surface->layout());
        EXPECT_EQ(surface->layout()->contentsMargins(), QMargins(18, 18, 18, 18));
    }
    QTest::keyClick(f.openPanel()->nameField(), Qt::Key_Escape);
    EXPECT_TRUE(f.presenter.openIDs().empty());
    EXPECT_FALSE(list->editing());

    // Added in the editor: a row, without a subtitle while it has no model of its own.
    add->click();
    ChatPresetEditorPanel* panel = f.openPanel();
    ASSERT_TRUE(panel);
    // The kit's capsule buttons, as in the other editor panels: Save the prominent one.
    EXPECT_EQ(panel->saveButton()->role(), kit::ModalButtonRole::primary);
    EXPECT_EQ(panel->cancelButton()->role(), kit::ModalButtonRole::cancel);
    EXPECT_FALSE(panel->saveButton()->isEnabled());
    panel->nameField()->setText(QStringLiteral("Editor"));
    panel->instructionsField()->setPlainText(QStringLiteral("   "));
    EXPECT_FALSE(panel->saveButton()->isEnabled());
    panel->instructionsField()->setPlainText(QStringLiteral("Fix my grammar."));
    ASSERT_TRUE(panel->saveButton()->isEnabled());
    QTest::keyClick(panel->nameField(), Qt::Key_Return); // Return saves from the name field
    EXPECT_TRUE(f.presenter.openIDs().empty());
    EXPECT_FALSE(list->editing());
    ASSERT_TRUE(testing::waitUntil([&] { return f.rows().size() == 1; }, 10s));
    EXPECT_EQ(f.rows()[0]->titleLabel()->text(), QStringLiteral("Editor"));
    EXPECT_TRUE(!f.rows()[0]->subtitleLabel() || f.rows()[0]->subtitleLabel()->isHidden()
                || f.rows()[0]->subtitleLabel()->text().isEmpty());

    // A preset with a model shows its title; one that sync adds appears too.
    ASSERT_TRUE(f.store.add(preset(QStringLiteral("Coder"), QStringLiteral("terminal"),
                                   AIModelSelection::api(f.connection.id, QStringLiteral("claude-sonnet-4-5")))));
    ASSERT_TRUE(testing::waitUntil([&] { return f.rows().size() == 2; }, 10s));
    const QList<SettingsRow*> rows = f.rows();
    const auto coderRow = std::find_if(rows.begin(), rows.end(),
                                       [](SettingsRow* r) { return r->titleLabel()->text() == QStringLiteral("Coder"); });
    ASSERT_NE(coderRow, rows.end());
    ASSERT_TRUE((*coderRow)->subtitleLabel());
    EXPECT_EQ((*coderRow)->subtitleLabel()->text(), QStringLiteral("claude-sonnet-4-5"));

    // Editing the same preset twice opens a fresh editor with a new request each time.
    auto* edit = (*coderRow)->findChild<QToolButton*>(QStringLiteral("chatPresetEdit"));
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->accessibleName(), QStringLiteral("Edit Coder"));
    edit->click();
    const QUuid first = list->editing()->id;
    panel = f.openPanel();
    ASSERT_TRUE(panel);
    const auto labels = panel->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* l) { return l->text() == QStringLiteral("Edit Coder"); }));
    panel->cancelButton()->click();
    EXPECT_FALSE(list->editing());
    edit->click();
    ASSERT_TRUE(list->editing());
    EXPECT_NE(list->editing()->id, first);
    panel = f.openPanel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->modelRows());
    EXPECT_EQ(panel->modelRows()->modelPicker()->currentText(), QStringLiteral("claude-sonnet-4-5"));
    panel->nameField()->setText(QStringLiteral("Coder 2"));
    panel->saveButton()->click();
    EXPECT_EQ(f.edited.size(), 1u);
    ASSERT_TRUE(testing::waitUntil([&] {
        return std::any_of(f.store.presets().begin(), f.store.presets().end(),
                           [](const ChatPreset& p) { return p.name == QStringLiteral("Coder 2"); });
    }));

    // Deleting asks first: Cancel keeps it, Delete removes it.
    const ChatPreset editor = *std::find_if(f.store.presets().begin(), f.store.presets().end(),
                                            [](const ChatPreset& p) { return p.name == QStringLiteral("Editor"); });
    list->askToDelete(editor);
    ASSERT_TRUE(list->confirmation());
    EXPECT_EQ(list->confirmation()->windowTitle(), QStringLiteral("Delete \u201CEditor\u201D?"));
    EXPECT_EQ(list->confirmation()->text(), QStringLiteral("Delete \u201CEditor\u201D?")) << "the title bar may not show it";
    EXPECT_EQ(list->confirmation()->informativeText(), QStringLiteral("Chats it started keep their instructions."));
    list->confirmDeletion(false);
    EXPECT_FALSE(list->pendingDeletion());
    EXPECT_EQ(f.store.presets().size(), 2u);

    // The file cannot be written: the row stays and the sentence shows.
    QFile::setPermissions(f.dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    list->askToDelete(editor);
    list->confirmDeletion(true);
    QFile::setPermissions(f.dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (::geteuid() != 0) {
        EXPECT_EQ(f.store.presets().size(), 2u);
        EXPECT_FALSE(list->failureLabel()->isHidden());
        EXPECT_EQ(list->failureLabel()->text(), QStringLiteral("Kestrova couldn't save to its presets file."));
    }
    list->askToDelete(editor);
    list->confirmDeletion(true);
    EXPECT_EQ(f.store.presets().size(), 1u);
    ASSERT_TRUE(testing::waitUntil([&] { return f.rows().size() == 1; }, 10s));
}

// The trash symbol and the failure line are in the system red of the window's appearance, and
// take the other one when the desktop switches between light and dark.
// A preset's row reads to a screen reader as its name and its two buttons: its symbol is no
// nameless picture before the name.
TEST(ChatPresetsSection, ARowsSymbolIsNoNamelessPicture)
{
    SectionFixture f;
    ChatPreset preset;
    preset.id = QUuid::createUuid();
    preset.name = QStringLiteral("Editor");
    preset.iconSymbol = QStringLiteral("pencil.and.outline");
    preset.instructions = QStringLiteral("Fix my grammar.");
    preset.createdAt = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(f.store.add(preset));
    addChatPresetsSection(*f.form, f.environment(), &f.presenter);
    ASSERT_TRUE(testing::waitUntil([&] { return f.rows().size() == 1; }, 10s));
    QWidget* row = f.rows()[0];
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(row);
    ASSERT_TRUE(iface);
    std::function<int(QAccessibleInterface*)> pictures = [&](QAccessibleInterface* node) {
        int count = node->role() == QAccessible::Graphic && node->text(QAccessible::Name).isEmpty() ? 1 : 0;
        for (int i = 0; i < node->childCount(); ++i)
            if (QAccessibleInterface* child = node->child(i))
                count += pictures(child);
        return count;
    };
    EXPECT_EQ(pictures(iface), 0);
    EXPECT_TRUE(row->findChild<QWidget*>(QStringLiteral("chatPresetSymbol")));
}

TEST(ChatPresetsSection, TheRedFollowsTheAppearance)
{
    SectionFixture f;
    ASSERT_TRUE(f.store.add(preset(QStringLiteral("Coder"), QStringLiteral("terminal"), std::nullopt)));
    addChatPresetsSection(*f.form, f.environment(), &f.presenter);
    auto* list = f.form->findChild<ChatPresetsList*>();
    ASSERT_TRUE(list);
    const auto reds = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::PaletteChange);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        auto* trash = list->findChild<QToolButton*>(QStringLiteral("chatPresetDelete"));
        EXPECT_TRUE(trash);
        QColor strongest(0, 0, 0, 0);
        if (trash) {
            const QImage image = trash->icon().pixmap(14).toImage();
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixelColor(x, y).alpha() > strongest.alpha())
                        strongest = image.pixelColor(x, y);
        }
        return std::pair{strongest.rgb(), list->failureLabel()->palette().color(QPalette::WindowText).rgb()};
    };
    const QPalette start = QApplication::palette();
    QPalette light = start;
    light.setColor(QPalette::Window, QColor(0xec, 0xec, 0xec));
    QPalette dark = start;
    dark.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x20));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    QApplication::setPalette(light);
    const auto inLight = reds();
    QApplication::setPalette(dark);
    const auto inDark = reds();
    QApplication::setPalette(start);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::PaletteChange);
    // The symbol's strongest pixel, give or take the rounding of its edges.
    const auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 && std::abs(qBlue(a) - qBlue(b)) <= 2;
    };
    EXPECT_TRUE(near(inLight.first, qRgb(0xff, 0x3b, 0x30))) << std::hex << inLight.first;
    EXPECT_TRUE(near(inDark.first, qRgb(0xff, 0x45, 0x3a))) << std::hex << inDark.first;
    EXPECT_EQ(inLight.second, qRgb(0xff, 0x3b, 0x30));
    EXPECT_EQ(inDark.second, qRgb(0xff, 0x45, 0x3a));
}

TEST(ChatPresetEditorPanel, SavesOrShowsTheRefusalAndKeepsTheToolScope)
{
    SectionFixture f;
    int dismissed = 0;
    ChatPresetEditorEnvironment env = f.environment().editor;
    env.toolServers = [] {
        return std::vector<ChatToolServerChoice>{{QStringLiteral("1"), QStringLiteral("Files"), QStringLiteral("files")},
                                                 {QStringLiteral("2"), QString(), QStringLiteral("web")}};
    };

    // A name the store refuses: the sentence shows and every field stays.
    ChatPresetEditorPanel refused(env, ChatPresetEditRequest{}, [&] { ++dismissed; });
    refused.nameField()->setText(QStringLiteral("Bad") + QChar(0) + QStringLiteral("name"));
    refused.instructionsField()->setPlainText(QStringLiteral("Anything."));
    refused.save();
    EXPECT_EQ(dismissed, 0);
    EXPECT_FALSE(refused.failureLabel()->isHidden());
    EXPECT_EQ(refused.failureLabel()->text(), QStringLiteral("The name contains a character Kestrova can't store."));
    EXPECT_EQ(refused.instructionsField()->toPlainText(), QStringLiteral("Anything."));

    // Tools: a server without a name shows its slug; switching tools off keeps the exclusions.
    ChatPresetEditorPanel panel(env, ChatPresetEditRequest{}, [&] { ++dismissed; });
    ASSERT_TRUE(panel.useToolsBox());
    const auto boxes = panel.findChildren<QCheckBox*>(QStringLiteral("chatPresetServer"));
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[1]->text(), QStringLiteral("web"));
    boxes[0]->click();
    EXPECT_EQ(panel.toolScope().excluded, std::set<QString>{QStringLiteral("files")});
    panel.useToolsBox()->click();
    EXPECT_FALSE(boxes[1]->isEnabled());
    EXPECT_FALSE(boxes[1]->isChecked());
    EXPECT_EQ(panel.toolScope().excluded, std::set<QString>{QStringLiteral("files")});

    // Picking a model and an icon, then saving a new preset.
    QComboBox* picker = panel.modelRows()->modelPicker();
    const int sonnet = picker->findText(QStringLiteral("claude-sonnet-4-5"));
    ASSERT_GT(sonnet, 0);
    picker->setCurrentIndex(sonnet);
    Q_EMIT picker->activated(sonnet);
    ASSERT_TRUE(panel.model());
    panel.setIconSymbol(QStringLiteral("brain"));
    EXPECT_EQ(panel.iconButton()->text(), QStringLiteral("Custom"));
    panel.nameField()->setText(QStringLiteral("  Thinker "));
    panel.instructionsField()->setPlainText(QStringLiteral("Think hard."));
    panel.save();
    EXPECT_EQ(dismissed, 1);
    ASSERT_EQ(f.store.presets().size(), 1u);
    const ChatPreset& saved = f.store.presets()[0];
    EXPECT_EQ(saved.iconSymbol, QStringLiteral("brain"));
    EXPECT_EQ(saved.model->model, QStringLiteral("claude-sonnet-4-5"));
    EXPECT_FALSE(saved.toolScope.isEnabled);
    EXPECT_EQ(saved.toolScope.excluded, std::set<QString>{QStringLiteral("files")});

    // Without tool servers there is no tools section.
    env.toolServers = {};
    ChatPresetEditorPanel plain(env, ChatPresetEditRequest{}, [] {});
    EXPECT_FALSE(plain.useToolsBox());
    EXPECT_EQ(plain.iconButton()->text(), QStringLiteral("Automatic"));
}

// The fields are named for a screen reader by their captions, and the icon's symbol and the
// failure line take the new colours when the desktop switches between light and dark with the
// panel open.
TEST(ChatPresetEditorPanel, FieldsAreNamedAndFollowTheDesktopsColours)
{
    SectionFixture f;
    ChatPresetEditorPanel panel(f.environment().editor, ChatPresetEditRequest{}, [] {});
    panel.show();
    EXPECT_EQ(panel.nameField()->accessibleName(), QStringLiteral("Name"));
    EXPECT_EQ(panel.instructionsField()->accessibleName(), QStringLiteral("Instructions"));
    EXPECT_EQ(panel.iconButton()->accessibleName(), QStringLiteral("Icon"));
    EXPECT_EQ(panel.iconButton()->accessibleDescription(), QStringLiteral("Automatic"));
    const QLabel* caption = nullptr;
    for (const QLabel* label : panel.findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Name"))
            caption = label;
    ASSERT_TRUE(caption);
    EXPECT_LT(caption->font().pointSizeF(), panel.font().pointSizeF()) << "the captions are in the callout size";

    panel.setIconSymbol(QStringLiteral("brain"));
    EXPECT_EQ(panel.iconButton()->accessibleDescription(), QStringLiteral("Custom"));
    panel.nameField()->setText(QStringLiteral("Bad") + QChar(0));
    panel.instructionsField()->setPlainText(QStringLiteral("Anything."));
    panel.save();
    const QImage lightSymbol = panel.iconButton()->icon().pixmap(14).toImage();
    const QColor lightRed = panel.failureLabel()->palette().color(QPalette::WindowText);

    const QPalette start = QApplication::palette();
    QPalette dark = start;
    dark.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x20));
    dark.setColor(QPalette::Button, QColor(0x30, 0x30, 0x33));
    dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    QApplication::setPalette(dark);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::PaletteChange);
    const QImage darkSymbol = panel.iconButton()->icon().pixmap(14).toImage();
    const QColor darkRed = panel.failureLabel()->palette().color(QPalette::WindowText);
    QApplication::setPalette(start);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::PaletteChange);
    EXPECT_NE(lightSymbol, darkSymbol) << "the symbol is drawn again in the dark ink";
    EXPECT_NE(lightRed, darkRed) << "the failure line takes the dark red";
}

// Every icon a preset can take draws: a picked cell that stays blank would give the preset no icon.
TEST(ChatPresetEditorPanel, EverySymbolOfferedDraws)
{
    for (const QString& name : chatPresetSymbols()) {
        const QImage image = kit::renderSymbol(name, QSize(28, 28), Qt::black);
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                inked += qAlpha(image.pixel(x, y)) > 128;
        EXPECT_GT(inked, 10) << name.toStdString();
    }
}

// The icon choice is the editors' icon button, not a plain push button: as tall as the name field
// beside it and level with it, its label and a chevron that says a menu opens, and Space opens
// the symbol picker below it.
TEST(ChatPresetEditorPanel, TheIconChoiceIsTheEditorsIconButton)
{
    SectionFixture f;
    ChatPresetEditorPanel panel(f.environment().editor, ChatPresetEditRequest{}, [] {});
    panel.resize(panel.sizeHint());
    panel.show();
    QToolButton* icon = panel.iconButton();
    ASSERT_TRUE(testing::waitUntil([&] { return icon->isVisible() && icon->height() > 0; }));
    const QRect name(panel.nameField()->mapTo(&panel, QPoint()), panel.nameField()->size());
    const QRect button(icon->mapTo(&panel, QPoint()), icon->size());
    EXPECT_EQ(button.height(), name.height());
    EXPECT_EQ(button.bottom(), name.bottom());
    EXPECT_EQ(icon->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(icon->toolTip(), QStringLiteral("Choose an icon"));
    // The chevron: ink in the button's trailing 22 points, between two clear margins, on a fill
    // that differs from the panel's ground.
    const QImage face = icon->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const double ratio = face.devicePixelRatio();
    const QColor fill = face.pixelColor(int(60 * ratio), int(4 * ratio));
    int inked = 0;
    for (int y = int(10 * ratio); y < int(24 * ratio); ++y)
        for (int x = int((icon->width() - 22) * ratio); x < int((icon->width() - 8) * ratio); ++x)
            inked += std::abs(qGray(face.pixel(x, y)) - qGray(fill.rgb())) > 40;
    EXPECT_GT(inked, 4) << "a chevron at the trailing end";
    EXPECT_NE(fill.rgb(), panel.palette().color(QPalette::Window).rgb()) << "the field's fill";

    icon->setFocus();
    QTest::keyClick(icon, Qt::Key_Space);
    EXPECT_TRUE(testing::waitUntil([&] {
        auto* picker = panel.findChild<QWidget*>(QStringLiteral("chatPresetIconPicker"));
        return picker && picker->isVisible();
    }));
    if (auto* picker = panel.findChild<QWidget*>(QStringLiteral("chatPresetIconPicker")))
        picker->close();
}

// The preset's model is picked with the rows every model choice shares: the inherited row and a
// divider, then one heading per source; a model no longer offered marks nothing but is kept.
TEST(ChatPresetEditorPanel, PicksTheModelWithTheSharedRows)
{
    SectionFixture f;
    ChatPresetEditorEnvironment env = f.environment().editor;
    ChatPresetEditorPanel panel(env, ChatPresetEditRequest{}, [] {});
    ASSERT_TRUE(panel.modelRows());
    QComboBox* picker = panel.modelRows()->modelPicker();
    ASSERT_GE(picker->count(), 4);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("Same as AI Chat"));
    EXPECT_EQ(picker->currentIndex(), 0);
    EXPECT_TRUE(picker->itemData(1, Qt::AccessibleDescriptionRole).toString() == QStringLiteral("separator"));
    EXPECT_EQ(picker->itemText(2), f.connection.title());
    EXPECT_FALSE(picker->model()->flags(picker->model()->index(2, 0)) & Qt::ItemIsSelectable);
    EXPECT_EQ(picker->itemText(3), QStringLiteral("claude-sonnet-4-5"));
    Q_EMIT picker->activated(3);
    ASSERT_TRUE(panel.model());
    EXPECT_EQ(panel.model()->model, QStringLiteral("claude-sonnet-4-5"));
    EXPECT_EQ(picker->currentIndex(), 3);
    Q_EMIT picker->activated(0);
    EXPECT_FALSE(panel.model());
    // A model the connection gains while the panel is open is offered at once.
    f.connection.models.push_back(QStringLiteral("claude-opus-4-1"));
    f.settings.saveConnection(f.connection);
    EXPECT_GE(picker->findText(QStringLiteral("claude-opus-4-1")), 0);

    // A preset whose model the connection no longer lists: no row is marked, no row is made up
    // for it, and saving keeps it.
    ChatPreset preset;
    preset.id = QUuid::createUuid();
    preset.name = QStringLiteral("Old");
    preset.instructions = QStringLiteral("Be brief.");
    preset.model = AIModelSelection::api(f.connection.id, QStringLiteral("claude-2"));
    ChatPresetEditorPanel stale(env, ChatPresetEditRequest{.preset = preset}, [] {});
    EXPECT_EQ(stale.modelRows()->modelPicker()->currentIndex(), -1);
    EXPECT_EQ(stale.modelRows()->modelPicker()->findText(QStringLiteral("claude-2")), -1);
    ASSERT_TRUE(stale.model());
    EXPECT_EQ(stale.model()->model, QStringLiteral("claude-2"));

    // Without any source the rows say so instead of offering only the inherited row.
    f.settings.removeConnection(f.connection.id);
    ChatPresetEditorPanel empty(env, ChatPresetEditRequest{}, [] {});
    EXPECT_FALSE(empty.modelRows()->emptyLabel()->isHidden());
    EXPECT_EQ(empty.modelRows()->emptyLabel()->text(), QStringLiteral("No AI provider configured"));
    EXPECT_TRUE(empty.modelRows()->modelPicker()->isHidden());
}

TEST(ChatPresetEditorPanel, AnAgentThatAnswersWhileItIsOpenIsOffered)
{
    SectionFixture f;
    f.settings.setEnabled(true, AIModelSource::agent(InstalledAIKind::claude));
    ChatPresetEditorEnvironment env = f.environment().editor;
    AIAgentOffers offers;
    env.agentOffers = [&offers] { return offers; };
    std::function<void()> offersChanged;
    env.observeAgentOffers = [&offersChanged](std::function<void()> changed) {
        offersChanged = std::move(changed);
        return Subscription([&offersChanged] { offersChanged = nullptr; });
    };
    {
        ChatPresetEditorPanel panel(env, ChatPresetEditRequest{}, [] {});
        QComboBox* picker = panel.modelRows()->modelPicker();
        EXPECT_EQ(picker->findText(QStringLiteral("Claude Opus")), -1);
        // The agent's check answers after the panel opened, with nothing changed in the settings.
        offers.models[InstalledAIKind::claude] = {AIAgentModel{QStringLiteral("opus"), QStringLiteral("Claude Opus")}};
        ASSERT_TRUE(offersChanged);
        offersChanged();
        EXPECT_GE(picker->findText(QStringLiteral("Claude Opus")), 0);
        EXPECT_GE(picker->findText(QStringLiteral("claude-sonnet-4-5")), 0);
    }
    // A closed panel no longer listens.
    EXPECT_FALSE(offersChanged);
}

// Screenshots for review, in the build folder: the preset editor, the presets section and the
// prompt editor (written and hidden, and revealed), light and dark.
TEST(ChatSettingsScreens, Screenshots)
{
    const QString folder = testing::screenshotFolder(QStringLiteral("settings-window"));
    for (const bool dark : {false, true}) {
        QPalette palette = QStyleFactory::create(QStringLiteral("Fusion"))->standardPalette();
        if (dark) {
            palette.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2d));
            palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x20));
            palette.setColor(QPalette::WindowText, Qt::white);
            palette.setColor(QPalette::Text, Qt::white);
            palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3c));
            palette.setColor(QPalette::ButtonText, Qt::white);
            palette.setColor(QPalette::PlaceholderText, QColor(0xa0, 0xa0, 0xa4));
        }
        const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        const auto shoot = [&](QWidget& widget, const QString& name) {
            widget.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
            widget.setPalette(palette);
            widget.setAutoFillBackground(true);
            for (QWidget* child : widget.findChildren<QWidget*>())
                child->setStyle(widget.style());
            widget.ensurePolished();
            const QImage image = widget.grab().toImage();
            EXPECT_GT(testing::distinctColours(image), 8) << name.toStdString();
            EXPECT_TRUE(image.save(folder + QStringLiteral("/") + name + suffix)) << name.toStdString();
        };

        SectionFixture f;
        ASSERT_TRUE(f.store.add(preset(QStringLiteral("Writing Assistant"), QStringLiteral("pencil.and.outline"))));
        ASSERT_TRUE(f.store.add(preset(QStringLiteral("Code Reviewer"), QStringLiteral("curlybraces"),
                                       AIModelSelection::api(f.connection.id, QStringLiteral("claude-sonnet-4-5")))));
        ASSERT_TRUE(f.store.add(preset(QStringLiteral("Translator"))));
        f.window.setPalette(palette);
        addChatPresetsSection(*f.form, f.environment(), &f.presenter);
        f.form->addStretch();
        f.form->resize(640, 360);
        shoot(*f.form, QStringLiteral("chat-presets-section"));

        ChatPresetEditorEnvironment env = f.environment().editor;
        // On the panel surface the settings window gives it.
        SettingsEditorPanelSurface surface;
        auto* surfaceLayout = new QVBoxLayout(&surface);
        surfaceLayout->setContentsMargins(22, 22, 22, 22);
        surfaceLayout->addWidget(new ChatPresetEditorPanel(env, ChatPresetEditRequest{QUuid::createUuid(), f.store.presets()[1]}, [] {}));
        surface.resize(surface.sizeHint());
        shoot(surface, QStringLiteral("chat-preset-editor"));

        SystemPromptEditor hidden(QStringLiteral("Answer in British English. Prefer short paragraphs and give sources "
                                                 "for facts that are not common knowledge."),
                                  {});
        hidden.resize(520, hidden.sizeHint().height());
        shoot(hidden, QStringLiteral("system-prompt-editor-hidden"));
        hidden.toggleRevealed();
        shoot(hidden, QStringLiteral("system-prompt-editor-revealed"));
    }
}

} // namespace
} // namespace kv
