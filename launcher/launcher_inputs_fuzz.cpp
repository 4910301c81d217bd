// Outside input the launcher reads: the ranking file (written by either process or by hand),
// list payloads received from sync, and any text typed as a query against any name.

#include "launcher/fallbacks.h"
#include "launcher/favorites_store.h"
#include "launcher/launcher_list_sync_source.h"
#include "launcher/launcher_ranking_store.h"
#include "launcher/matching/launcher_match.h"
#include "launcher/matching/launcher_order.h"
#include "platform/memory/memory_user_defaults.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// Feeds the same bytes to three readers in turn: the ranking decoder, the sync source and the
// query matcher. Results are discarded, as the run looks for crashes and not for wrong answers.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kv;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    if (const auto visits = LauncherRankingStore::decode(bytes, 0)) {
        const LauncherRankingStore::Snapshot snapshot{std::make_shared<LauncherVisits>(*visits), 0};
        for (const auto& [key, visit] : *visits)
            (void)snapshot.usage(key);
    }

    // Built anew for each input, so lists applied by one run do not reach the next.
    MemoryUserDefaults defaults;
    FavoritesStore favorites(defaults);
    FallbackStore fallbacks(defaults);
    LauncherListSyncSource source(favorites, fallbacks, [] { return SyncEntryKey{"/home/u/Snippets", "/home/u"}; });
    // Favourites need a JSON array and fallbacks an object, so one input can get past at most one
    // of the two shape checks.
    source.apply({{{"favorites", bytes}, {"fallbacks", bytes}}, {}});
    (void)source.versions();

    const QString text = QString::fromUtf8(bytes);
    // Five units split into a query of two and a name of three. The cut counts UTF-16 units and
    // can fall inside a surrogate pair.
    const qsizetype half = text.size() / 2;
    const auto query = LauncherOrder::query(text.left(half));
    const SearchText candidate = SearchText::make(text.mid(half), true);
    if (const auto outcome = LauncherMatch::score(query.primary.units, candidate))
        (void)LauncherMatch::passes(*outcome, query.primary.units.size(), SearchSensitivity::high);
    (void)LauncherOrder::termHit({text.mid(half)}, query.primary.units);
    return 0;
}
