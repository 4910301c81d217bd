/*
 * Drives one panel over a controller whose cameras live in memory, and gathers each answer in a
 * vector. The same meeting is presented four times and settled by a different input each time, so
 * the vector's order shows which input gave which answer.
 */
#include "calendar/ui/camera_preview_panel.h"

#include "palette/kit/kit_environment.h"
#include "platform/memory/memory_camera_source.h"
#include "testing/screenshots.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QAbstractButton>

#include <gtest/gtest.h>

namespace kv {
namespace {

// The preview shows the meeting under the picture; Return joins, Escape and the window's close
// decline, and the question is answered once.
TEST(CameraPreviewPanel, KeysAnswerOnceAndScreenshots)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    MemoryCameraSource source;
    source.cameras = {{QStringLiteral("front"), QStringLiteral("Front")}};
    kit::KitEnvironment kit;
    // Declared ahead of the controller because dismissPanel captures it by reference, yet filled
    // after it, since the panel's constructor takes the controller.
    std::unique_ptr<CameraPreviewPanel> panel;
    CameraPreviewController::Services services;
    services.source = [&]() -> CameraSource& { return source; };
    services.showPanel = [&] {};
    services.dismissPanel = [&] { panel->hide(); };
    CameraPreviewController preview(std::move(services));
    panel = std::make_unique<CameraPreviewPanel>(preview, kit);

    MeetingEvent meeting;
    meeting.id = meeting.title = QStringLiteral("Design review");
    const QDateTime now(QDate(2026, 12, 17), QTime(9, 55));
    // 9:55 plus 300 seconds is 10:00, which the panel words as "in 5 min".
    meeting.start = now.addSecs(5 * 60);
    meeting.end = meeting.start.addSecs(30 * 60);
    std::vector<bool> answers;
    const auto ask = [&] { preview.present(meeting, now, [&](bool join) { answers.push_back(join); }); };

    ask();
    // showPanel does nothing here, so the panel is told by hand to read the meeting just
    // presented.
    panel->refresh();
    EXPECT_EQ(panel->startText(), QStringLiteral("in 5 min"));
    EXPECT_TRUE(panel->message().isEmpty());
    // What the panel draws is what a screen reader hears of it.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(panel.get())->text(QAccessible::Description),
              QStringLiteral("Design review, in 5 min"));
    for (const auto appearance : {kit::Appearance::light, kit::Appearance::dark}) {
        kit.setAppearance(appearance);
        const QImage shot = panel->grab().toImage();
        EXPECT_GT(testing::distinctColours(shot), 6);
        shot.save(testing::screenshotFolder(QStringLiteral("calendar")) +
                  (appearance == kit::Appearance::dark ? QStringLiteral("/camera-preview-dark.png") : QStringLiteral("/camera-preview-light.png")));
    }
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(panel.get(), &enter);
    // The second Return finds the question settled and must add nothing to the answers.
    QApplication::sendEvent(panel.get(), &enter);
    EXPECT_EQ(answers, std::vector<bool>{true});

    ask();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(panel.get(), &escape);
    ask();
    // The keys above went to a panel that was never shown; closing is tried on a visible window.
    panel->show();
    panel->close();
    ask();
    panel->findChild<QAbstractButton*>(QStringLiteral("previewJoin"))->click();
    // In order: Return, Escape, the closed window and the Join button.
    EXPECT_EQ(answers, (std::vector<bool>{true, false, false, true}));
}

} // namespace
} // namespace kv
