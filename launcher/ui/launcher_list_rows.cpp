/*
 * Turns a LauncherListInput into the flat row sequence the list draws, and tells whether the
 * selection sits at the top and whether there is nothing to show. launcherListRows appends its
 * sections in a fixed order through small local helpers, with one running position over the
 * results that each counted section moves forward. Row ids of cards, favourites and files come
 * from separate functions, so code that holds an item can work out its row's id without building
 * rows. Nothing is kept between calls except the constant kind order.
 */
#include "launcher/ui/launcher_list_rows.h"

#include <QCoreApplication>

#include <array>

namespace kv::launcher_ui {

namespace {
QString listText(const char* english) { return QCoreApplication::translate("LauncherList", english); }
} // namespace

QString leadCardTitle(LeadCardKind kind)
{
    // There is no default case, so a compiler that checks enum switches can point out a kind that
    // was added but not handled. The null string after the switch is reached by a value outside
    // the enum.
    switch (kind) {
    case LeadCardKind::calc: return listText("Calculator");
    case LeadCardKind::meeting: return listText("Meeting");
    case LeadCardKind::color: return listText("Color");
    }
    return {};
}

// Fixed ids, not translated, unlike the header ids built from titles in launcherListRows.
QString leadCardRowID(LeadCardKind kind)
{
    switch (kind) {
    case LeadCardKind::calc: return QStringLiteral("calc-card");
    case LeadCardKind::meeting: return QStringLiteral("meeting-card");
    case LeadCardKind::color: return QStringLiteral("color-card");
    }
    return {};
}

const std::vector<AppEntry::Kind>& kindGroupOrder()
{
    using K = AppEntry::Kind;
    // Built once on first use and shared by reference. A kind left out of this list would be put
    // in a bucket by launcherListRows and then never shown, so a new kind needs a place here.
    static const std::vector<K> order{K::meeting, K::application, K::systemSettings, K::extensionCommand,
                                      K::quicklink, K::appleShortcut, K::snippet, K::systemAction,
                                      K::windowLayout, K::windowRoom, K::windowCommand, K::customCommand,
                                      K::quickAction, K::command};
    return order;
}

QString kindSectionTitle(AppEntry::Kind kind)
{
    return QCoreApplication::translate("LauncherList", kindDescriptor(kind).sectionTitle);
}

QString favoriteRowID(const FavoritesStore::Item& item)
{
    // An entry favourite uses the entry's own id, the same one its row in the results has.
    // Otherwise the item must hold a FavoriteFile, since std::get throws on any other alternative.
    if (const auto* entry = std::get_if<AppEntry>(&item))
        return entry->id;
    const auto& file = std::get<FavoriteFile>(item);
    return launcherFileRowID(file.id, file.url);
}

QString launcherFileRowID(const QString& id, const QUrl& url)
{
    // A favourite and a search result for the same file get the same id. Without a URL the id is
    // "file-" and the path, as in "file-/home/u/notes.txt"; the fully encoded URL keeps bytes such
    // as %E9 and %FF apart.
    return QStringLiteral("file-") + (url.isEmpty() ? id : url.toString(QUrl::FullyEncoded));
}

QString launcherFileLocation(const QString& path, const QString& home)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // A slash at 0 ("/vmlinuz") or none at all (-1) gives the root; otherwise "/etc/hosts" has its
    // last slash at 4 and gives "/etc".
    const QString parent = slash <= 0 ? QStringLiteral("/") : path.left(slash);
    if (home.isEmpty() || home == QLatin1String("/"))
        return parent;
    if (parent == home)
        return QStringLiteral("~");
    // The slash added to home keeps "/home/annex" from matching "/home/ann". For a parent of
    // "/home/ann/Pictures" the part after home is "/Pictures", which gives "~/Pictures". A home
    // with a trailing slash would not match here.
    if (parent.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + parent.mid(home.size());
    return parent;
}

QString launcherFileKindLabel(bool isDirectory)
{
    return isDirectory ? QCoreApplication::translate("LauncherList", "Folder") : QCoreApplication::translate("LauncherList", "File");
}

std::optional<QChar> favoriteSlot(int index)
{
    if (index < 0 || index > 9)
        return std::nullopt;
    // Index 3 gives '4'. Index 9 is taken out first because '1' + 9 is not a digit.
    return index == 9 ? QChar(u'0') : QChar(char16_t(u'1' + index));
}

std::vector<LauncherListRow> launcherListRows(const LauncherListInput& input)
{
    std::vector<LauncherListRow> rows;
    // An estimate that saves reallocations, with spare room for headers and a card. Falling short
    // is harmless: row pointers lead into the input, never into this vector.
    rows.reserve(input.results.size() + input.favorites.size() + 24
                 + (input.files ? input.files->size() : 0) + (input.fallbacks ? input.fallbacks->entries.size() : 0));
    auto header = [&](const QString& title) {
        LauncherListRow row;
        row.kind = LauncherListRow::Case::header;
        // The id is made from the translated title, so it changes with the interface language.
        row.id = QStringLiteral("header-") + title;
        row.title = title;
        rows.push_back(std::move(row));
    };
    auto app = [&](const AppEntry& entry) {
        LauncherListRow row;
        row.kind = LauncherListRow::Case::app;
        row.id = entry.id;
        row.entry = &entry;
        rows.push_back(std::move(row));
    };

    if (input.card) {
        header(leadCardTitle(*input.card));
        LauncherListRow row;
        row.kind = LauncherListRow::Case::card;
        row.id = leadCardRowID(*input.card);
        rows.push_back(std::move(row));
    }
    if (!input.favorites.empty()) {
        header(listText("Favorites"));
        for (std::size_t i = 0; i < input.favorites.size(); ++i) {
            const auto& item = input.favorites[i];
            LauncherListRow row;
            row.kind = LauncherListRow::Case::favorite;
            row.id = favoriteRowID(item);
            // get_if gives null for the alternative the item does not hold, so a favourite row has
            // either entry or favoriteFile set, and the view tells the two apart by that.
            row.entry = std::get_if<AppEntry>(&item);
            row.favoriteFile = std::get_if<FavoriteFile>(&item);
            row.index = static_cast<int>(i);
            row.slot = favoriteSlot(row.index);
            rows.push_back(std::move(row));
        }
    }

    // Counts larger than what remains take what remains; negative counts take nothing.
    const std::size_t total = input.results.size();
    // Position of the first result no section has taken yet; it never passes total, which keeps
    // the subtraction below from wrapping.
    std::size_t at = 0;
    auto section = [&](int count, const QString& title) {
        // The clamp to 0 has to come before the cast: -3 turned into size_t would be huge and take
        // all that remains. With 3 results and a count of 10, take is 3. An empty section leaves
        // out its header too.
        const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(std::max(count, 0)), total - at);
        if (take == 0)
            return;
        header(title);
        for (std::size_t i = 0; i < take; ++i)
            app(input.results[at + i]);
        at += take;
    };
    section(input.meetingCount, kindSectionTitle(AppEntry::Kind::meeting));
    section(input.suggestionCount, listText("Suggestions"));
    section(input.matchCount, listText("Results"));

    if (at < total) {
        // One pass to bucket the rest by kind, then the buckets in the fixed group order.
        std::array<std::vector<const AppEntry*>, 14> groups;
        // The bucket number is the enum's value, so the array must have a slot for the largest
        // value of Kind. Results keep their input order within a bucket.
        for (std::size_t i = at; i < total; ++i)
            groups[static_cast<std::size_t>(input.results[i].kind)].push_back(&input.results[i]);
        for (auto kind : kindGroupOrder()) {
            const auto& group = groups[static_cast<std::size_t>(kind)];
            if (group.empty())
                continue;
            header(kindSectionTitle(kind));
            for (const auto* entry : group)
                app(*entry);
        }
    }

    // Set but empty still gives the "Files" header; unset gives nothing.
    if (input.files) {
        header(listText("Files"));
        for (std::size_t i = 0; i < input.files->size(); ++i) {
            LauncherListRow row;
            row.kind = LauncherListRow::Case::file;
            row.id = launcherFileRowID((*input.files)[i].id, (*input.files)[i].url);
            row.file = &(*input.files)[i];
            row.index = static_cast<int>(i);
            rows.push_back(std::move(row));
        }
    }
    if (input.fallbacks) {
        LauncherListRow head;
        head.kind = LauncherListRow::Case::fallbackHeader;
        head.id = QStringLiteral("fallback-header");
        head.title = input.fallbacks->title;
        rows.push_back(std::move(head));
        for (std::size_t i = 0; i < input.fallbacks->entries.size(); ++i) {
            LauncherListRow row;
            row.kind = LauncherListRow::Case::fallback;
            // The prefix keeps a fallback apart from a result row made from the same entry, whose
            // id is the bare entry id.
            row.id = QStringLiteral("fallback-") + input.fallbacks->entries[i].id;
            row.entry = &input.fallbacks->entries[i];
            row.index = static_cast<int>(i);
            rows.push_back(std::move(row));
        }
    }
    // Set last, because which section opens the list depends on which ones turned out to have
    // rows. The layout gives this header less space above.
    if (!rows.empty() && rows.front().isHeader())
        rows.front().isFirst = true;
    return rows;
}

bool selectionAtOrigin(const LauncherListInput& input)
{
    return selectionAtOrigin(input, input.selectedRowID, input.cardSelected);
}

bool selectionAtOrigin(const LauncherListInput& input, const std::optional<QString>& selectedRowID, bool cardSelected)
{
    // The checks follow the display order: a card hides favourites from this test, and favourites
    // hide results. A list of files or fallbacks alone has no origin and gives false.
    if (input.card)
        return cardSelected;
    if (!selectedRowID)
        return false;
    if (!input.favorites.empty())
        return *selectedRowID == favoriteRowID(input.favorites.front());
    if (!input.results.empty())
        return *selectedRowID == input.results.front().id;
    return false;
}

bool showsEmptyResults(const LauncherListInput& input)
{
    // Files and fallbacks count as something to show once they are set, even with no items in
    // them, because their headers are still listed.
    return input.results.empty() && input.favorites.empty() && !input.card && !input.files && !input.fallbacks;
}

} // namespace kv::launcher_ui
