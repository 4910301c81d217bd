/*
 * Maps each GrabError to a translated sentence that can be shown to the user.
 */
#include "platform/hot_key_registrar.h"

#include <QCoreApplication>

namespace kv {

QString grabErrorMessage(GrabError error)
{
    switch (error) {
    case GrabError::unavailable:
        return QCoreApplication::translate("kv", "Global shortcuts are not available on this desktop.");
    case GrabError::takenByOther:
        return QCoreApplication::translate("kv", "Another program already uses this shortcut.");
    case GrabError::keyNotAvailable:
        return QCoreApplication::translate("kv", "This key can't be used for a global shortcut on Linux.");
    }
    // Reached only by a value outside the enumerators, which gives an empty string.
    return {};
}

} // namespace kv
