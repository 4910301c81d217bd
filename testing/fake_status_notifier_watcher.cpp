// The watcher is all in its header; this file gives it a home in the library, where its
// meta-object is made.
#include "testing/fake_status_notifier_watcher.h"
