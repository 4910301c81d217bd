/*
 * Defines the logging category under which ProcessLink::close() reports errors.
 */
#include "settings/link/process_link.h"

namespace kv::link {
Q_LOGGING_CATEGORY(lcProcessLink, "com.kestrova.ProcessLink")
}
