#pragma once
// The launcher list's row sequence: lead card, favourites, meetings, suggestions, results,
// one group per entry kind, files and fallbacks, each under its header. Rows point into the
// inputs instead of copying entries, so a rebuild per keystroke stays one cheap pass.

#include "launcher/app_entry.h"
#include "launcher/favorites_store.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace kv::launcher_ui {

enum class LeadCardKind { calc, meeting, color };

QString leadCardTitle(LeadCardKind kind);
QString leadCardRowID(LeadCardKind kind);

// What the launcher lists of a file search result.
struct LauncherFileResult {
    QString id; // the path
    QString name;
    bool isDirectory = false;
    // Set only when `id` does not name the file (a name that is not UTF-8, whose text encodes
    // back to other bytes): the file's URL, which keeps its bytes. Actions go by it then.
    QUrl url;
    QUrl fileUrl() const { return url.isEmpty() ? QUrl::fromLocalFile(id) : url.adjusted(QUrl::StripTrailingSlash); }
    friend bool operator==(const LauncherFileResult&, const LauncherFileResult&) = default;
};

struct LauncherFallbackSection {
    QString title;
    std::vector<AppEntry> entries;
};

struct LauncherListInput {
    std::vector<AppEntry> results;
    std::vector<FavoritesStore::Item> favorites;
    int meetingCount = 0;
    int suggestionCount = 0;
    int matchCount = 0;
    std::optional<LeadCardKind> card;
    bool cardSelected = false;
    std::optional<QString> selectedRowID;
    std::optional<std::vector<LauncherFileResult>> files;
    std::optional<LauncherFallbackSection> fallbacks;
};

struct LauncherListRow {
    enum class Case { header, fallbackHeader, card, app, favorite, file, fallback };
    Case kind = Case::header;
    QString id;
    QString title;                 // headers
    const AppEntry* entry = nullptr; // app, entry favourite, fallback
    const FavoriteFile* favoriteFile = nullptr;
    const LauncherFileResult* file = nullptr;
    int index = -1;                // position in favourites, files or fallback entries
    std::optional<QChar> slot;     // favourites 1 to 10
    bool isFirst = false;          // the header opening the list

    bool isHeader() const { return kind == Case::header || kind == Case::fallbackHeader; }
};

// The kind groups in display order.
const std::vector<AppEntry::Kind>& kindGroupOrder();
QString kindSectionTitle(AppEntry::Kind kind);
QString favoriteRowID(const FavoritesStore::Item& item);
// A file row's identity: its path, or for a name that is not UTF-8 (`url` set) its URL, since
// two such names can share one text.
QString launcherFileRowID(const QString& id, const QUrl& url);
// "1" … "9" for the first nine favourites, "0" for the tenth.
std::optional<QChar> favoriteSlot(int index);
// The folder holding a file row's item, written "~" for the home folder and "~/…" below it.
QString launcherFileLocation(const QString& path, const QString& home);
// "Folder" or "File", at the end of a file row while no slot chord is shown there.
QString launcherFileKindLabel(bool isDirectory);

// Rows for `input`; the returned rows point into `input`, which must outlive them.
std::vector<LauncherListRow> launcherListRows(const LauncherListInput& input);
// Whether the list returns to its top for the selection rather than only revealing the row.
bool selectionAtOrigin(const LauncherListInput& input);
// The same with the selection given apart from the rows' input.
bool selectionAtOrigin(const LauncherListInput& input, const std::optional<QString>& selectedRowID, bool cardSelected);
// Nothing at all to show: the empty-results view replaces the list.
bool showsEmptyResults(const LauncherListInput& input);

} // namespace kv::launcher_ui
