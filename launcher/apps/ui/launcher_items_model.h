#pragma once
// What the launcher sections of the settings window show, decided without widgets: which
// entries a kind's list holds for a filter text, the text of an empty list, and the rows of
// the fallbacks pane with their moves.

#include "launcher/app_entry.h"
#include "launcher/fallbacks.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace kv {

namespace LauncherItemsModel {

constexpr double kDisabledOpacity = 0.45;
constexpr int kRowHeight = 45;
constexpr qsizetype kSearchLimit = 200;

using Search = std::function<std::vector<AppEntry>(const QString& query, qsizetype limit)>;

// The kind's entries without a settings owner, in catalogue order; with a query, only those
// among the launcher search's first 200 answers, still in catalogue order.
std::vector<AppEntry> filteredEntries(const std::vector<AppEntry>& apps, AppEntry::Kind kind, const QString& query,
                                      const Search& search);
// The text of a list without entries.
QString emptyText(const QString& query, const QString& emptyMessage);
// The height a table of `count` rows asks for: its first and last rows overhang by 11 and 10.
int tableHeight(int count);
// The ids of the entries, for telling a changed list from a refreshed one.
QStringList entryIDs(const std::vector<AppEntry>& entries);

} // namespace LauncherItemsModel

// The rows of the fallbacks pane, recomputed from the store and what is available now.
class FallbacksPaneModel {
public:
    struct Row {
        Fallback fallback;
        std::optional<AppEntry> entry; // none when its quicklink is gone: the row shows nothing
        QString subtitle;
        bool enabled = true;
        bool canMoveUp = false, canMoveDown = false;
    };

    FallbacksPaneModel(FallbackStore& store, const FallbackCoordinator& coordinator);

    std::vector<Fallback> order() const;
    std::vector<Row> rows() const;
    // Swaps the row with its neighbour `step` (−1 or +1) away; a move off the list does nothing.
    void move(int index, int step);
    void setEnabled(int index, bool enabled);

    static constexpr const char* kFooter = "Shown below every search as “Use … with”. Includes quicklinks with an {argument}.";

private:
    FallbackStore& m_store;
    const FallbackCoordinator& m_coordinator;
};

} // namespace kv
