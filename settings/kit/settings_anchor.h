#pragma once
// Named places in the settings panes. An anchor names a section (its tab and its title as the
// user sees it); a target names a section or one row of it; a scroll request is a target with
// a serial token, so that asking twice for one place scrolls and highlights twice. Settings
// requests carry targets between the processes as JSON.

#include "launcher/settings_tab.h"
#include "settings/link/wire_json.h"

#include <QHashFunctions>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kv {

struct SettingsAnchor {
    SettingsTab tab = SettingsTab::general;
    QString title;

    // The anchor of a section, its title looked up in the interface language (the three
    // sections whose word is used elsewhere in another sense have keys of their own).
    static SettingsAnchor of(SettingsTab tab, const char* englishTitle);
    // Every anchor the panes declare, in declaration order per tab.
    static const std::vector<SettingsAnchor>& all();

    friend bool operator==(const SettingsAnchor&, const SettingsAnchor&) = default;
};

struct SettingsTarget {
    enum class Case { section, row };
    Case kind = Case::section;
    SettingsAnchor anchor;
    QString rowTitle; // rows only

    static SettingsTarget section(SettingsAnchor anchor) { return {Case::section, std::move(anchor), {}}; }
    static SettingsTarget row(SettingsAnchor anchor, QString title) { return {Case::row, std::move(anchor), std::move(title)}; }
    bool isRow() const { return kind == Case::row; }
    SettingsTab tab() const { return anchor.tab; }

    friend bool operator==(const SettingsTarget&, const SettingsTarget&) = default;
};

struct SettingsScrollRequest {
    SettingsTarget target;
    std::int64_t token = 0;
    friend bool operator==(const SettingsScrollRequest&, const SettingsScrollRequest&) = default;
};

size_t qHash(const SettingsAnchor& anchor, size_t seed = 0);
size_t qHash(const SettingsTarget& target, size_t seed = 0);

QJsonObject encodeSettingsAnchor(const SettingsAnchor& anchor);
wire::Decoded<SettingsAnchor> decodeSettingsAnchor(const QJsonValue& value, const wire::Path& path = {});
// {"section": {"_0": anchor}} or {"row": {"_0": anchor, "_1": title}}
QJsonObject encodeSettingsTarget(const SettingsTarget& target);
wire::Decoded<SettingsTarget> decodeSettingsTarget(const QJsonValue& value, const wire::Path& path = {});

} // namespace kv
