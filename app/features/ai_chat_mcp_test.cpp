// The consent question of an MCP server as the program's dialog: its actions and their roles,
// the answers the keys give, and how it looks in light and dark ("screenshots/mcp-consent").

#include "app/features/ai_chat.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/dialog_panel.h"
#include "settings/link/ui/application_appearance.h"
#include "testing/manual_clock.h"
#include "testing/screenshots.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(AppMCPConsent, TheQuestionIsAskedAsTheProgramsDialogInLightAndDark)
{
    MCPServer server;
    server.id = QUuid::createUuid();
    server.name = QStringLiteral("Fault");
    server.slug = QStringLiteral("fault");
    // The question is made once and the dialog request built from it, so the message check below
    // compares the request with the question itself and not with wording repeated here.
    const MCPConsentQuestion question = MCPConsentQuestion::make(server, QStringLiteral("echo"));
    const kit::DialogRequest request = mcpConsentDialogRequest(question);
    EXPECT_EQ(request.title, QStringLiteral("Let Fault run its tools?"));
    EXPECT_EQ(request.message, question.message);
    // An ASSERT, since the lines below index up to actions[2]; with fewer actions the test must
    // stop here.
    ASSERT_EQ(request.actions.size(), 3u);
    EXPECT_EQ(request.actions[0].title, QStringLiteral("Always Allow"));
    EXPECT_EQ(request.actions[1].title, QStringLiteral("Allow This Chat"));
    EXPECT_EQ(request.actions[2].title, QStringLiteral("Don't Allow"));
    EXPECT_EQ(request.actions[0].role, kit::DialogAction::Role::standard);
    EXPECT_EQ(request.actions[2].role, kit::DialogAction::Role::cancel);

    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    const QString folder = testing::screenshotFolder(QStringLiteral("mcp-consent"));
    // The application palette is global state: it is kept here because each pass replaces it, and
    // put back after the loop for the tests that follow.
    const QPalette start = QApplication::palette();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(ApplicationAppearance::paletteFor(dark, start));
        kit::KitEnvironment environment;
        environment.setAppearance(dark ? kit::Appearance::dark : kit::Appearance::light);
        kit::DialogController controller{environment, scheduler, [](bool) {}};
        std::optional<int> chosen;
        controller.present(request, [&](int index) { chosen = index; });
        ASSERT_NE(controller.panel(), nullptr);
        QApplication::processEvents();
        const QImage image = controller.panel()->grab().toImage();
        // A blank or barely drawn panel has only a few colours, so more than 20 shows that text
        // and buttons were painted.
        EXPECT_GT(testing::distinctColours(image), 20);
        EXPECT_TRUE(image.save(folder + (dark ? QStringLiteral("/mcp-consent-dark.png") : QStringLiteral("/mcp-consent-light.png"))));
        // Return allows this chat; Escape does not allow.
        controller.handleKey(dark ? kit::DialogKey::cancel : kit::DialogKey::confirm);
        // The scheduler runs on the manual clock, so what the dialog put on it for the key must be
        // run here before the answer is checked.
        scheduler.runDue();
        QApplication::processEvents();
        // Each pass tries one key. Return in the light pass gives index 1, "Allow This Chat", not
        // the first and wider "Always Allow"; Escape in the dark pass gives index 2, the cancel
        // action. An unanswered dialog would leave chosen empty and fail both.
        EXPECT_EQ(chosen, dark ? std::optional<int>(2) : std::optional<int>(1));
    }
    QApplication::setPalette(start);
}

} // namespace
} // namespace kv
