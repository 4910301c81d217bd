/*
 * Builds dialog requests as plain values and reads the answers to them. The wrappers all end in
 * `confirmationRequest`, and an answer is understood by a button's place in the action list, so
 * the order of buttons, the default and cancel indexes, and `confirmed` or `retryChosen` must
 * change together.
 */
#include "app/kernel/core_confirmations.h"

#include "core/localized_text.h"

namespace kv::confirmations {

namespace {

using ActionRole = kit::DialogAction::Role;

// Both indexes count from 0 into `actions` and are not checked here, so a caller that adds or
// reorders buttons must adjust them.
kit::DialogRequest confirmationRequest(QString title, QString message, QString symbol, kit::DialogTone tone,
                           std::vector<kit::DialogAction> actions, int defaultIndex, int cancelIndex)
{
    kit::DialogRequest r;
    r.title = std::move(title);
    r.message = std::move(message);
    r.symbol = std::move(symbol);
    r.tone = tone;
    r.actions = std::move(actions);
    r.defaultIndex = defaultIndex;
    r.cancelIndex = cancelIndex;
    return r;
}

} // namespace

kit::DialogRequest enableDictation()
{
    return confirmationRequest(tr("Enable Dictation?"),
                   tr("Dictation records from your microphone and pastes what you said into the app you are typing "
                      "in, with a paste keystroke. Audio is processed on this computer."),
                   QStringLiteral("waveform"), kit::DialogTone::neutral,
                   {{tr("Continue"), ActionRole::standard}, {tr("Cancel"), ActionRole::cancel}}, 0, 1);
}

// Each span has its own whole sentence, to be translated as one. A new `MeetingSpan` needs a case,
// or the dialog would have an empty message.
kit::DialogRequest enableCalendar(MeetingSpan span)
{
    QString message;
    switch (span) {
    case MeetingSpan::today: message = tr("Kestrova reads today's events to find join links. Nothing leaves this computer."); break;
    case MeetingSpan::todayAndTomorrow:
        message = tr("Kestrova reads today's and tomorrow's events to find join links. Nothing leaves this computer.");
        break;
    case MeetingSpan::nextSevenDays:
        message = tr("Kestrova reads the next 7 days' events to find join links. Nothing leaves this computer.");
        break;
    }
    return confirmationRequest(tr("Enable calendar?"), message, QStringLiteral("calendar"), kit::DialogTone::neutral,
                               {{tr("Continue"), ActionRole::standard}, {tr("Cancel"), ActionRole::cancel}}, 0, 1);
}

kit::DialogRequest confirm(const QString& title, const QString& message, const QString& symbol, const QString& confirmTitle,
                           kit::DialogTone tone, kit::DialogAction::Role confirmRole)
{
    // The confirm button must stay first, since `confirmed` takes 0 as yes. The caller passes its
    // texts ready to show; just "Cancel" is translated here.
    return confirmationRequest(title, message, symbol, tone, {{confirmTitle, confirmRole}, {tr("Cancel"), ActionRole::cancel}}, 0, 1);
}

kit::DialogRequest notice(const QString& title, const QString& message, const QString& symbol, kit::DialogTone tone)
{
    // The single button is both default and cancel. Its index is 0, so `confirmed` would read "OK"
    // as a yes and is not meant for a notice's answer.
    return confirmationRequest(title, message, symbol, tone, {{tr("OK"), ActionRole::cancel}}, 0, 0);
}

kit::DialogRequest failure(const QString& title, const QString& message, const QString& symbol, const QString& retryTitle)
{
    // The order is reversed from the questions above: "OK" is 0 and retry is 1. Read the answer
    // with `retryChosen`, as `confirmed` would be true for "OK".
    return confirmationRequest(title, message, symbol, kit::DialogTone::danger, {{tr("OK"), ActionRole::cancel}, {retryTitle, ActionRole::standard}}, 1, 0);
}

kit::DialogRequest moveToTrash(const QString& title, const QString& message)
{
    // Index 0 is the default, so the destructive button is the one Return chooses.
    return confirmationRequest(title, message, QStringLiteral("trash"), kit::DialogTone::danger,
                   {{tr("Move to Trash"), ActionRole::destructive}, {tr("Cancel"), ActionRole::cancel}}, 0, 1);
}

kit::DialogRequest trashNotice(const QString& title, const QString& message)
{
    return notice(title, message, QStringLiteral("trash"), kit::DialogTone::danger);
}

bool confirmed(int answer)
{
    // Fits the requests that put their confirm button first. Any other value, negative ones
    // included, counts as no.
    return answer == 0;
}

bool retryChosen(int answer)
{
    // Fits `failure` alone: in the two-button questions, 1 is "Cancel".
    return answer == 1;
}

} // namespace kv::confirmations
