/*
 * Polls the accessibility bus until another program's object has the focus, the wait is called
 * off, or the polls run out. ask() and take() alternate: each answer either ends the wait through
 * `done` or schedules one next question, so `done` runs once.
 */
#include "platform/app_in_front_focus.h"

#include "platform/accessible_text.h"
#include "platform/scheduler.h"

#include <QCoreApplication>
#include <QFuture>

#include <memory>

namespace kv {

namespace {

// Shared by the pending callbacks, which keep it alive. It copies the AppInFrontFocus, but the
// `accessible` it points to must outlive the wait.
struct FocusWait {
    AppInFrontFocus focus;
    Scheduler& scheduler;
    std::function<bool()> stillWanted;
    std::function<void(AppInFrontFocus::Outcome)> done;
    int polls = 0;
    int nothingPolls = 0;

    bool notTheApp(const AccessibleText::Focus& answer) const
    {
        return answer.pid == focus.ownPid || (focus.isCompanionProcess && focus.isCompanionProcess(answer.pid))
               || focus.desktopApplications.contains(answer.application);
    }
};

void ask(const std::shared_ptr<FocusWait>& wait);

void take(const std::shared_ptr<FocusWait>& wait, const AccessibleText::Focus& answer)
{
    using Outcome = AppInFrontFocus::Outcome;
    // Asked again here because the answer may have taken a while to come.
    if (wait->stillWanted && !wait->stillWanted())
        return wait->done(Outcome::stopped);
    if (answer.kind == AccessibleText::Focus::Kind::unknown)
        return wait->done(Outcome::unknown);
    const bool onObject = answer.kind == AccessibleText::Focus::Kind::object;
    const bool notTheApp = onObject && wait->notTheApp(answer);
    if (onObject && !notTheApp)
        return wait->done(Outcome::seen);
    // Focus on our own or the desktop's object restarts this count; the 31st "nothing" in a row,
    // about 1.5 s in, ends the wait.
    wait->nothingPolls = onObject ? 0 : wait->nothingPolls + 1;
    if (wait->nothingPolls > AppInFrontFocus::kNothingPolls)
        return wait->done(Outcome::unknown);
    // The 81st answer is the last, after 80 pauses of 50 ms, or 4 s plus the answering time. That
    // answer alone decides between the two outcomes.
    if (++wait->polls > AppInFrontFocus::kPolls)
        return wait->done(notTheApp ? Outcome::elsewhere : Outcome::unknown);
    wait->scheduler.schedule(AppInFrontFocus::kPoll, [wait] { ask(wait); });
}

void ask(const std::shared_ptr<FocusWait>& wait)
{
    if (wait->stillWanted && !wait->stillWanted())
        return wait->done(AppInFrontFocus::Outcome::stopped);
    QFuture<AccessibleText::Focus> answer = wait->focus.accessible->readFocus();
    // An answer at hand (a backend without a bus) is taken at once, as the wait's other steps are.
    if (answer.isFinished())
        return take(wait, answer.result());
    // The application object as context brings the answer back to the main thread.
    answer.then(QCoreApplication::instance(), [wait](const AccessibleText::Focus& focus) { take(wait, focus); });
}

} // namespace

QString AppInFrontFocus::keptAwayReason()
{
    return QCoreApplication::translate("kv", "Kestrova didn't paste or type: the keyboard didn't come back to the app you were "
                                             "using. Paste with Ctrl+V yourself.");
}

void AppInFrontFocus::wait(Scheduler& scheduler, std::function<bool()> stillWanted, std::function<void(Outcome)> done) const
{
    if (!accessible)
        return done(Outcome::unknown);
    ask(std::make_shared<FocusWait>(FocusWait{*this, scheduler, std::move(stillWanted), std::move(done)}));
}

} // namespace kv
