#pragma once
// What a decrypted Raycast export becomes here: a settings record with the few settings,
// shortcuts, favourites and aliases that have an equivalent, and the clipboard entries,
// snippets and quicklinks, each kept only when the user ticked it. Everything that cannot be
// mapped is skipped without a word. Pure apart from the lookups of applications and images.

#include "backup/raycast/raycast_decoder.h"
#include "backup/settings_backup.h"
#include "clipboard/clipboard_item.h"
#include "launcher/entry_icon.h"
#include "quicklinks/quicklink.h"
#include "snippets/snippet.h"

#include <QJsonValue>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kv {

struct RaycastImportOptions {
    enum : std::int64_t {
        shortcuts = 1,
        favorites = 2,
        emojiSkinTone = 4,
        launchAtLogin = 8,
        menuBarIcon = 16,
        clipboardHistory = 32,
        popToRoot = 64,
        compactMode = 128,
        snippets = 256,
        aliases = 512,
        quicklinks = 1024,
        all = 2047,
    };
    std::int64_t rawValue = all;
    bool contains(std::int64_t option) const { return (rawValue & option) == option; }
    friend bool operator==(const RaycastImportOptions&, const RaycastImportOptions&) = default;
};

// An application's identifier from the path the export names; none when nothing is installed
// there. On this system an application is a desktop entry: a path to an existing ".desktop"
// file gives its identifier, anything else (a macOS ".app" bundle) none.
using ApplicationResolver = std::function<std::optional<QString>(const QString& path)>;
std::optional<QString> desktopEntryIdentifierForPath(const QString& path);

namespace RaycastImport {

struct Result {
    SettingsBackup backup;
    std::vector<ClipboardItem> clipboard;
    std::vector<Snippet> snippets;
    std::vector<Quicklink> quicklinks;
    std::int64_t missingImages = 0;

    Result filtered(RaycastImportOptions options) const;
};

std::expected<Result, RaycastImportError> parse(const QByteArray& json, const ApplicationResolver& resolve, double now);
// A binding of the export's hot key shape as its JSON form here; none for any other shape.
std::optional<QJsonObject> hotKeyBinding(const QJsonValue& value);

} // namespace RaycastImport

// The eleven things an import may take over, in the order the import pages list them.
namespace RaycastImportSelection {
struct Category {
    std::int64_t option;
    const char* symbol;
    IconTint tint;
    QString label;
};
std::vector<Category> categories();
} // namespace RaycastImportSelection

namespace RaycastQuicklinkParser {
std::vector<Quicklink> parse(const QJsonValue& value, const ApplicationResolver& resolve, const QDateTime& now);
QString translatePlaceholders(const QString& link);
} // namespace RaycastQuicklinkParser

namespace RaycastSnippetParser {
std::vector<Snippet> parse(const QJsonValue& value);
} // namespace RaycastSnippetParser

namespace RaycastClipboardParser {
struct Parsed {
    std::vector<ClipboardItem> items;
    std::int64_t missingImages = 0;
};
// Images only from regular files that read as images; the caller copies them into the store.
Parsed parse(const QJsonValue& value, double now);
} // namespace RaycastClipboardParser

} // namespace kv
