#pragma once
// The settings search: a fixed catalogue of the searchable places of the settings window (one
// entry per tab, and entries for sections and rows inside the panes, each with extra words it
// is found under) and the search that ranks them for a typed query. The catalogue is the same
// in every process; only its texts follow the interface language.

#include "launcher/matching/fuzzy_match.h"
#include "settings/kit/settings_anchor.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace kv {

struct SettingsSearchEntry {
    SettingsTab tab = SettingsTab::general;
    std::optional<SettingsTarget> target; // none: the whole tab
    QString title;
    QStringList keywords;

    // Tab title, "/", anchor title (empty for a whole tab), "/", entry title.
    QString id() const;
    // The tab's title, then " › " and the anchor's title when that differs from the tab's.
    QString breadcrumb() const;
    friend bool operator==(const SettingsSearchEntry&, const SettingsSearchEntry&) = default;

    // Built on first use, then constant for the life of the process.
    static const std::vector<SettingsSearchEntry>& all();
    static std::vector<FuzzyMatch::Query> terms(QStringView query);
    static std::optional<std::int64_t> score(const std::vector<FuzzyMatch::Query>& terms, const SettingsSearchEntry& entry);
    // At most `limit` entries, best first; ties keep catalogue order. Empty without terms.
    static std::vector<SettingsSearchEntry> search(QStringView query, std::size_t limit);
};

} // namespace kv
