/*
 * Loads fontconfig's configuration on a pool thread, so the caller need not wait for it.
 */
#include "platform/font_warmup.h"

#include <fontconfig/fontconfig.h>

#include <QThreadPool>

namespace kv {

void warmFontConfigurationInBackground(QThreadPool& pool)
{
    pool.start([] { readFontConfiguration(); });
}

void readFontConfiguration() { (void)FcInit(); }

} // namespace kv
