/*
 * Turns each failure into a translated sentence for the user; the switch has no default, and a
 * value outside the enum ends in an empty string.
 */
#include "dictation/dictation_failure.h"

#include <QCoreApplication>

namespace kv::DictationWire {

QString description(Failure failure)
{
    switch (failure) {
    case Failure::notInstalled: return QCoreApplication::translate("Dictation", "Download the selected dictation model first.");
    case Failure::busy: return QCoreApplication::translate("Dictation", "Wait for the current dictation to finish.");
    case Failure::unavailable: return QCoreApplication::translate("Dictation", "The dictation model couldn't process the recording.");
    }
    return {};
}

} // namespace kv::DictationWire
