#pragma once
// The dialogs the application core shows on behalf of features that do not hold the dialog
// themselves: what each one asks (title, buttons, which button Return and Escape choose) and how
// its answer reads. Plain values; the core presents them one at a time. Main thread.

#include "palette/kit/dialog_request.h"
#include "settings/values/calendar_types.h"

#include <QString>

namespace kv::confirmations {

// Before dictation is switched on.
kit::DialogRequest enableDictation();
// Before the calendar is switched on: what it will read.
kit::DialogRequest enableCalendar(MeetingSpan span);
// A feature's question: its own confirm button beside "Cancel".
kit::DialogRequest confirm(const QString& title, const QString& message, const QString& symbol, const QString& confirmTitle,
                           kit::DialogTone tone, kit::DialogAction::Role confirmRole);
// A notice with one "OK" button.
kit::DialogRequest notice(const QString& title, const QString& message, const QString& symbol, kit::DialogTone tone);
// A failure that offers to try again; the retry button is the default one.
kit::DialogRequest failure(const QString& title, const QString& message, const QString& symbol, const QString& retryTitle);
// The uninstaller's question before it moves files to the Trash, and its notice.
kit::DialogRequest moveToTrash(const QString& title, const QString& message);
kit::DialogRequest trashNotice(const QString& title, const QString& message);

// Only the confirm button confirms: a cancel, a dismissal and a refused request do not.
bool confirmed(int answer);
// Only the retry button retries.
bool retryChosen(int answer);

} // namespace kv::confirmations
