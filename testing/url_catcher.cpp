/*
 * Appends each URL it is handed to a list, duplicates included.
 */
#include "testing/url_catcher.h"

namespace kv::testing {

void UrlCatcher::open(const QUrl& url)
{
    opened << url;
}

} // namespace kv::testing
