#include "system/system_action_coordinator.h"
#include "system/fake_audio_backend.h"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

namespace kv {
namespace {

using ID = SystemAction::ID;

// Logs the calls that pass through result() and emptyTrash(). The hidden-files, eject, Bluetooth
// and notification overrides leave no entry, so calls can't be used to count those.
class RecordingServices final : public SystemServices {
public:
    QStringList calls;
    // Once set, each method built on result() fails with this text, after its call has been
    // logged. emptyTrash and ejectAllDisks don't look at it.
    std::optional<QString> failure;
    int trashItems = 2;

    std::expected<void, QString> result(const char* name)
    {
        calls << QString::fromLatin1(name);
        if (failure)
            return std::unexpected(*failure);
        return {};
    }
    std::expected<void, QString> lockScreen() override { return result("lock"); }
    std::expected<void, QString> power(Power what) override
    {
        return result(what == Power::suspend ? "suspend" : what == Power::reboot ? "reboot" : "powerOff");
    }
    std::expected<void, QString> logOut() override { return result("logOut"); }
    std::expected<void, QString> sleepDisplays() override { return result("sleepDisplays"); }
    std::expected<void, QString> showScreenSaver() override { return result("screenSaver"); }
    std::expected<void, QString> mediaKey(MediaKey) override { return result("media"); }
    std::expected<bool, QString> toggleDarkAppearance() override
    {
        // result() carries no bool, so its error is wrapped again for the bool-typed expected. A
        // success reports dark as the new state.
        if (auto r = result("appearance"); !r)
            return std::unexpected(r.error());
        return true;
    }
    std::expected<bool, QString> toggleHiddenFiles() override { return false; }
    std::expected<void, QString> openTrash() override { return result("openTrash"); }
    std::expected<int, QString> emptyTrash() override
    {
        calls << QStringLiteral("emptyTrash");
        // Hands back the count and leaves 0 behind: the first call returns 2, the second 0, so one
        // test can see both Trash messages.
        return std::exchange(trashItems, 0);
    }
    // Not used up by ejecting, unlike trashItems, so a test sets it before each call.
    int disks = 1;
    std::expected<int, QString> ejectAllDisks() override { return disks; }
    std::expected<bool, QString> toggleBluetooth() override { return false; }
    std::expected<int, QString> dismissNotifications() override { return 0; }
};

class NoWindows final : public WindowActions {
public:
    SystemActionResult showDesktop() override { return SystemActionOutcome{}; }
    SystemActionResult hideOthers(std::optional<std::int64_t> keep) override
    {
        kept = keep;
        return SystemActionOutcome{};
    }
    // The true marks an outcome with nothing to do, which the coordinator must show in the neutral
    // tone.
    SystemActionResult unhideAll() override { return SystemActionOutcome{QStringLiteral("Nothing Was Hidden"), true}; }
    // The pid from the last hideOthers call; empty before the first one and also when the caller
    // passed none.
    std::optional<std::int64_t> kept;
};

// The host callbacks capture this and the coordinator works on the windows member, so a Fixture
// has to stay where it was built. Moving one would leave the callbacks pointing at the old object.
struct Fixture {
    Fixture()
    {
        auto audio = std::make_unique<testing::FakeAudioBackend>();
        auto services = std::make_unique<RecordingServices>();
        // The raw pointers are taken before the std::move below, since get() on a moved-from
        // unique_ptr gives null. The objects then live as long as backends keeps them.
        backend = audio.get();
        recorded = services.get();
        backends = std::make_shared<SystemActionBackends>(std::move(audio), std::move(services));
        SystemActionHost host;
        host.isPaletteVisible = [this] { return paletteVisible; };
        // A fixed pid that a test can recognise when it arrives at hideOthers.
        host.returnPid = [] { return std::optional<std::int64_t>(42); };
        host.hidePalette = [this] { paletteVisible = false; };
        host.present = [this](kit::DialogRequest request, std::function<void(int)> answer) {
            // Stored before any answer is given, because answering may itself lead to another
            // dialog and the vector must keep the order of appearance.
            dialogs.push_back(request);
            // Held back, the answer waits in pending until the test calls it, which leaves time to
            // change the dialog's shared state first.
            if (answerLater)
                pending = std::move(answer);
            else
                answer(nextAnswer);
        };
        host.showMessage = [this](const QString& message, kit::DialogTone tone) { messages.push_back({message, tone}); };
        host.showVolumeHUD = [this](double level, bool muted) { huds.push_back({level, muted}); };
        host.quittableApplications = [this] { return running; };
        host.quitApplications = [this](const std::vector<std::int64_t>& pids) { quit = pids; };
        host.offMain = [this](std::function<std::function<void()>()> work) {
            // The service part runs at once on the calling thread. Only the function it returns,
            // which delivers the result, can be held back, so a test can stand between "the
            // service was called" and "the coordinator knows".
            auto done = work();
            if (deferWork)
                deferred.push_back(std::move(done));
            else
                done();
        };
        coordinator = std::make_unique<SystemActionCoordinator>(backends, windows, std::move(host));
    }

    testing::FakeAudioBackend* backend = nullptr;
    RecordingServices* recorded = nullptr;
    std::shared_ptr<SystemActionBackends> backends;
    NoWindows windows;
    bool paletteVisible = true;
    // The index of the pressed button: 0 is the dialog's first action, so by default each question
    // is confirmed.
    int nextAnswer = 0;
    bool answerLater = false;
    std::function<void(int)> pending;
    bool deferWork = false;
    std::vector<std::function<void()>> deferred;
    std::vector<kit::DialogRequest> dialogs;
    std::vector<std::pair<QString, kit::DialogTone>> messages;
    std::vector<std::pair<double, bool>> huds;
    std::vector<std::int64_t> running;
    std::vector<std::int64_t> quit;
    // Declared last and so destroyed first, while the windows, the backends and the vectors its
    // callbacks write to still exist.
    std::unique_ptr<SystemActionCoordinator> coordinator;

    void perform(ID id, std::optional<double> level = std::nullopt) { coordinator->perform(SystemAction::byID(id), level); }
};

TEST(SystemActionCoordinator, VolumeActionsShowTheHUDAndNoMessage)
{
    Fixture f;
    f.backend->channels = {0.5};
    f.perform(ID::volumeUp);
    EXPECT_FALSE(f.paletteVisible);
    ASSERT_EQ(f.huds.size(), 1u);
    // One step up from 0.5 must land on 0.55, a step of 0.05; the tolerance absorbs floating-point
    // rounding.
    EXPECT_NEAR(f.huds[0].first, 0.55, 1e-9);
    EXPECT_FALSE(f.huds[0].second);
    f.perform(ID::toggleMute);
    // Muting turns only the flag: the HUD keeps the level at 0.55 and doesn't drop to 0.
    EXPECT_EQ(f.huds.back(), (std::pair<double, bool>{0.55, true}));
    EXPECT_TRUE(f.messages.empty());
}

TEST(SystemActionCoordinator, SetVolumeAsksOnlyWithoutALevel)
{
    Fixture f;
    f.perform(ID::setVolume, 0.3);
    EXPECT_TRUE(f.dialogs.empty());
    EXPECT_NEAR(f.backend->channels[0], 0.3, 1e-9);
    f.answerLater = true;
    f.perform(ID::setVolume);
    ASSERT_EQ(f.dialogs.size(), 1u);
    // dialogs holds a copy of the request, but the accessory is a shared pointer, so setLevel here
    // changes the very state the coordinator reads. The level has to be read when the answer
    // comes: 0.3 at opening, 0.8 at confirmation.
    auto state = std::get<std::shared_ptr<kit::VolumeState>>(f.dialogs[0].accessory);
    EXPECT_NEAR(state->level, 0.3, 1e-9);
    state->setLevel(0.8);
    f.pending(0);
    EXPECT_NEAR(f.backend->channels[0], 0.8, 1e-9);
    // One HUD for each change, 0.3 and then 0.8; opening the dialog adds none.
    EXPECT_EQ(f.huds.size(), 2u);
}

TEST(SystemActionCoordinator, QuestionsGuardDestructiveActions)
{
    Fixture f;
    f.nextAnswer = 1; // Cancel
    f.perform(ID::restart);
    ASSERT_EQ(f.dialogs.size(), 1u);
    EXPECT_EQ(f.dialogs[0].title, QStringLiteral("Restart your computer?"));
    EXPECT_EQ(f.dialogs[0].actions[0].title, QStringLiteral("Restart"));
    EXPECT_TRUE(f.recorded->calls.isEmpty());
    // The Trash always asks; emptied, then already empty.
    f.nextAnswer = 0;
    f.perform(ID::emptyTrash);
    EXPECT_EQ(f.dialogs.back().title, QStringLiteral("Empty Trash?"));
    f.perform(ID::emptyTrash);
    // Two messages from two emptyings: the cancelled restart left none.
    ASSERT_EQ(f.messages.size(), 2u);
    EXPECT_EQ(f.messages[0], (std::pair{QStringLiteral("Trash Emptied"), kit::DialogTone::success}));
    EXPECT_EQ(f.messages[1], (std::pair{QStringLiteral("Trash Is Already Empty"), kit::DialogTone::neutral}));
}

TEST(SystemActionCoordinator, FailuresShowTheActionsDialog)
{
    Fixture f;
    f.recorded->failure = QStringLiteral("Screen locking is unavailable on this computer.");
    f.perform(ID::lockScreen);
    ASSERT_EQ(f.dialogs.size(), 1u);
    EXPECT_EQ(f.dialogs[0].title, QStringLiteral("“Lock Screen” Failed"));
    EXPECT_EQ(f.dialogs[0].message, f.recorded->failure);
    ASSERT_EQ(f.dialogs[0].actions.size(), 1u);
    EXPECT_EQ(f.dialogs[0].actions[0].title, QStringLiteral("OK"));
    // The audio backend fails on its own account here; the recorded services have no part in a
    // volume step.
    f.backend->hasOutput = false;
    f.perform(ID::volumeDown);
    // Only the start is compared, so the advice that follows may be reworded without touching this
    // test.
    EXPECT_TRUE(f.dialogs.back().message.value_or(QString()).startsWith(QStringLiteral("No audio output device is available. Connect")));
    EXPECT_TRUE(f.huds.empty());
}

// The ejected count and the quit-all question are each one translatable text with its number,
// so a language with singular and plural forms gives each; English keeps "1 Disks Ejected".
TEST(SystemActionCoordinator, CountedTextsTakeTheLanguagesPluralForms)
{
    // Answers two source texts and gives a null string for the rest, which Qt takes as "not
    // translated", so those stay English.
    struct Plurals final : QTranslator {
        QString translate(const char* context, const char* source, const char*, int n) const override
        {
            // Qt passes a negative n for texts without a count.
            if (n < 0)
                return {};
            if (QByteArray(context) == "SystemActionRunner" && QByteArray(source) == "%n Disks Ejected")
                return n == 1 ? QStringLiteral("%n Datenträger ausgeworfen (eins)") : QStringLiteral("%n Datenträger ausgeworfen");
            if (QByteArray(context) == "SystemActionCoordinator" && QByteArray(source) == "Quit %n applications?")
                return n == 1 ? QStringLiteral("Eine Anwendung beenden?") : QStringLiteral("%n Anwendungen beenden?");
            return {};
        }
        // No translation file is loaded, so the base class would report an empty translator and
        // installTranslator would return false.
        bool isEmpty() const override { return false; }
    };
    Fixture f;
    f.recorded->disks = 1;
    f.perform(ID::ejectAllDisks);
    f.recorded->disks = 3;
    f.perform(ID::ejectAllDisks);
    Plurals german;
    QCoreApplication::installTranslator(&german);
    f.recorded->disks = 1;
    f.perform(ID::ejectAllDisks);
    f.recorded->disks = 3;
    f.perform(ID::ejectAllDisks);
    f.nextAnswer = 1;
    f.running = {7};
    f.perform(ID::quitAllApps);
    f.running = {7, 8};
    f.perform(ID::quitAllApps);
    QCoreApplication::removeTranslator(&german);
    // Zero takes the runner's other branch, a text without a number marked as nothing to do, hence
    // the neutral tone checked below.
    f.recorded->disks = 0;
    f.perform(ID::ejectAllDisks);
    QStringList shown;
    for (const auto& [message, tone] : f.messages)
        shown << message;
    EXPECT_EQ(shown, (QStringList{"1 Disks Ejected", "3 Disks Ejected", QString::fromUtf8("1 Datenträger ausgeworfen (eins)"),
                                  QString::fromUtf8("3 Datenträger ausgeworfen"), "No Disks to Eject"}));
    EXPECT_EQ(f.messages.back().second, kit::DialogTone::neutral);
    ASSERT_EQ(f.dialogs.size(), 2u);
    EXPECT_EQ(f.dialogs[0].title, QStringLiteral("Eine Anwendung beenden?"));
    EXPECT_EQ(f.dialogs[1].title, QStringLiteral("2 Anwendungen beenden?"));
    EXPECT_TRUE(f.quit.empty()) << "both questions were cancelled";
}

TEST(SystemActionCoordinator, QuitAllAsksWithTheCountAndIsSilentWithNothingToQuit)
{
    Fixture f;
    f.perform(ID::quitAllApps);
    EXPECT_TRUE(f.dialogs.empty());
    f.running = {7, 8, 9};
    f.perform(ID::quitAllApps);
    ASSERT_EQ(f.dialogs.size(), 1u);
    EXPECT_EQ(f.dialogs[0].title, QStringLiteral("Quit 3 applications?"));
    // nextAnswer is still 0, so the question is confirmed at once and the pids arrive in the order
    // they were listed.
    EXPECT_EQ(f.quit, f.running);
}

TEST(SystemActionCoordinator, OneMicrophoneToggleAtATimeAndWindowActionsKeepTheFrontProgram)
{
    Fixture f;
    // The first toggle's result is held back, so the toggle is still open when the second one
    // arrives. That one must be dropped, not queued: deferred stays at one entry.
    f.deferWork = true;
    f.perform(ID::toggleMicrophoneMute);
    f.perform(ID::toggleMicrophoneMute);
    ASSERT_EQ(f.deferred.size(), 1u);
    EXPECT_TRUE(f.coordinator->isTogglingMicrophone());
    f.deferred[0]();
    EXPECT_FALSE(f.coordinator->isTogglingMicrophone());
    EXPECT_EQ(f.messages.back().first, QStringLiteral("Microphone Muted"));
    // With the first result delivered, a new toggle is accepted again; its own result stays
    // undelivered in deferred.
    f.perform(ID::toggleMicrophoneMute);
    EXPECT_EQ(f.deferred.size(), 2u);

    // deferWork is still on, yet the window actions finish at once, as they run on the main thread
    // and don't pass through offMain.
    f.perform(ID::hideOtherApps);
    EXPECT_EQ(f.windows.kept, 42);
    f.perform(ID::unhideAllApps);
    EXPECT_EQ(f.messages.back(), (std::pair{QStringLiteral("Nothing Was Hidden"), kit::DialogTone::neutral}));
}

} // namespace
} // namespace kv
