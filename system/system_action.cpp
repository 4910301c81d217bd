/*
 * Holds one constant table of actions and answers lookups on it by ID, by raw id and by command
 * id. A second set of tables, built on first use, adds translated names and confirmation texts,
 * and the lookups that return a SystemAction read from there. Both are indexed by the numeric
 * value of the ID, so the enum, the constant rows and the built vector must keep one order.
 * systemActionEntries turns the built actions into launcher rows.
 */
#include "system/system_action.h"

#include <QCoreApplication>

#include <mutex>
#include <unordered_map>

namespace kv {
namespace {

using ID = SystemAction::ID;
using Kind = SystemAction::Confirmation::Kind;

// One action before translation. `title` is English UTF-8 text that doubles as the translation
// key; `raw` and `symbol` are converted as Latin-1, so they must stay ASCII.
struct Row {
    std::string_view raw;
    const char* title;
    const char* symbol;
    IconTint tint;
    Kind confirmation;
};

// Position is the link to the enum: ID::restart has the value 3 and so reads the fourth row.
// Insert or move a row and its enumerator together. The names are no check, since toggleAppearance
// stands for "toggle-system-appearance". Too many rows fail to compile, but a missing one leaves
// an empty row at the end.
constexpr std::array<Row, SystemAction::count> kRows{{
    {"lock-screen", "Lock Screen", "lock.fill", IconTint::graphite, Kind::none},
    {"sleep", "Sleep", "moon.zzz.fill", IconTint::indigo, Kind::none},
    {"sleep-displays", "Sleep Displays", "display", IconTint::indigo, Kind::none},
    {"restart", "Restart", "arrow.clockwise", IconTint::orange, Kind::required},
    {"shut-down", "Shut Down", "power", IconTint::red, Kind::required},
    {"log-out", "Log Out", "rectangle.portrait.and.arrow.right.fill", IconTint::gray, Kind::required},
    {"show-screen-saver", "Show Screen Saver", "rectangle.inset.filled", IconTint::cyan, Kind::none},
    {"play-pause", "Play / Pause", "playpause.fill", IconTint::pink, Kind::none},
    {"next-track", "Next Track", "forward.end.fill", IconTint::pink, Kind::none},
    {"previous-track", "Previous Track", "backward.end.fill", IconTint::pink, Kind::none},
    {"toggle-mute", "Toggle Mute", "speaker.slash.fill", IconTint::red, Kind::none},
    {"toggle-microphone-mute", "Toggle Microphone Mute", "mic.slash.fill", IconTint::red, Kind::none},
    {"volume-up", "Turn Volume Up", "speaker.plus.fill", IconTint::red, Kind::none},
    {"volume-down", "Turn Volume Down", "speaker.minus.fill", IconTint::red, Kind::none},
    {"set-volume", "Set Volume\u2026", "speaker.wave.2.fill", IconTint::red, Kind::none},
    {"volume-0", "Set Volume to 0%", "speaker.fill", IconTint::red, Kind::none},
    {"volume-25", "Set Volume to 25%", "speaker.wave.1.fill", IconTint::red, Kind::none},
    {"volume-50", "Set Volume to 50%", "speaker.wave.2.fill", IconTint::red, Kind::none},
    {"volume-75", "Set Volume to 75%", "speaker.wave.3.fill", IconTint::red, Kind::none},
    {"volume-100", "Set Volume to 100%", "speaker.wave.3.fill", IconTint::red, Kind::none},
    {"show-desktop", "Show Desktop", "macwindow.on.rectangle", IconTint::blue, Kind::none},
    {"toggle-system-appearance", "Toggle System Appearance", "circle.lefthalf.filled", IconTint::graphite, Kind::none},
    {"toggle-stage-manager", "Toggle Stage Manager", "squares.leading.rectangle.fill", IconTint::blue, Kind::none},
    {"open-trash", "Open Trash", "trash.fill", IconTint::gray, Kind::none},
    {"empty-trash", "Empty Trash", "trash.slash.fill", IconTint::red, Kind::followsFinder},
    {"eject-all-disks", "Eject All Disks", "eject.fill", IconTint::gray, Kind::none},
    {"toggle-hidden-files", "Toggle Hidden Files", "eye.slash.fill", IconTint::blue, Kind::none},
    {"hide-all-apps-except-frontmost", "Hide All Apps Except Frontmost", "eye.slash.circle.fill", IconTint::blue, Kind::none},
    {"unhide-all-hidden-apps", "Unhide All Hidden Apps", "eye.circle.fill", IconTint::blue, Kind::none},
    {"quit-all-apps", "Quit All Applications", "xmark.circle.fill", IconTint::red, Kind::computed},
    {"dismiss-notifications", "Dismiss Notifications", "bell.slash.fill", IconTint::red, Kind::none},
    {"toggle-bluetooth", "Toggle Bluetooth", "bluetooth", IconTint::blue, Kind::none},
}};

const Row& row(ID id) { return kRows[std::size_t(id)]; }

QString localized(const char* english) { return QCoreApplication::translate("SystemAction", english); }

// Shared by the three questions whose applications may answer for themselves.
const QString& saveMessage()
{
    static const QString message = localized("Applications with unsaved changes may ask you to save.");
    return message;
}

// `byCommandID` holds positions in `all` rather than pointers, which would go stale when the
// vector grows while it is filled.
struct Tables {
    std::vector<SystemAction> all;
    std::unordered_map<QString, std::size_t> byCommandID;
};

const Tables& tables()
{
    // Initialising a local static is thread-safe in C++, so the first callers may arrive together.
    // The names are translated once here; a translator installed later does not change them.
    static const Tables built = [] {
        Tables t;
        for (ID id : SystemAction::allIDs()) {
            SystemAction action;
            action.id = id;
            action.englishName = SystemAction::englishTitle(id);
            action.name = localized(row(id).title);
            action.sfSymbol = SystemAction::symbol(id);
            action.tint = SystemAction::tintOf(id);
            action.confirmation = SystemAction::confirmationOf(id);
            // Must come before the push_back: the current size is the position this action is
            // about to take, for example 3 for restart.
            t.byCommandID.emplace(SystemAction::commandID(id), t.all.size());
            t.all.push_back(std::move(action));
        }
        return t;
    }();
    return built;
}

} // namespace

std::string_view SystemAction::rawValue(ID id) { return row(id).raw; }

std::optional<SystemAction::ID> SystemAction::idFromRaw(std::string_view raw)
{
    // A plain scan in which the position found is the ID. No row has an empty raw id, so empty
    // input gives none.
    for (std::size_t i = 0; i < kRows.size(); ++i)
        if (kRows[i].raw == raw)
            return ID(i);
    return std::nullopt;
}

std::optional<SystemAction::ID> SystemAction::idFromRaw(const QString& raw)
{
    // Kept in a named variable because the view passed on points into these bytes.
    const QByteArray bytes = raw.toUtf8();
    return idFromRaw(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

QString SystemAction::englishTitle(ID id) { return QString::fromUtf8(row(id).title); }
QString SystemAction::symbol(ID id) { return QString::fromLatin1(row(id).symbol); }
IconTint SystemAction::tintOf(ID id) { return row(id).tint; }

// The question texts are set here, while the kind also stands in the table row. For the four
// actions named below the kind comes from this switch and not from the row, so change both
// together. The default case returns empty texts: actions of kind none ask nothing, and the
// computed one gets its question from the coordinator.
SystemAction::Confirmation SystemAction::confirmationOf(ID id)
{
    switch (id) {
    case ID::restart:
        return {Kind::required, localized("Restart your computer?"), saveMessage()};
    case ID::shutDown:
        return {Kind::required, localized("Shut down your computer?"), saveMessage()};
    case ID::logOut:
        return {Kind::required, localized("Log out now?"), saveMessage()};
    case ID::emptyTrash:
        return {Kind::followsFinder, localized("Empty Trash?"), localized("The items in the Trash will be permanently deleted.")};
    default:
        return {row(id).confirmation, {}, {}};
    }
}

const std::vector<SystemAction>& SystemAction::all() { return tables().all; }

// Works as an index because the vector is filled in enum order. The reference is into the static
// table, so it outlives the call.
const SystemAction& SystemAction::byID(ID id) { return tables().all[std::size_t(id)]; }

const SystemAction* SystemAction::byCommandID(const QString& entryID)
{
    const Tables& t = tables();
    const auto found = t.byCommandID.find(entryID);
    return found == t.byCommandID.end() ? nullptr : &t.all[found->second];
}

QString SystemAction::commandID(ID id)
{
    // For volume25 this gives "system-action:volume-25". The length is passed along because a
    // string_view does not promise a terminating zero.
    return QStringLiteral("system-action:") + QString::fromLatin1(rawValue(id).data(), qsizetype(rawValue(id).size()));
}

std::vector<SystemAction::ID> SystemAction::allIDs()
{
    std::vector<ID> ids;
    for (int i = 0; i < count; ++i)
        ids.push_back(ID(i));
    return ids;
}

std::vector<AppEntry> systemActionEntries()
{
    std::vector<AppEntry> rows;
    for (const SystemAction& action : SystemAction::all()) {
        // Left out of the launcher rows only; all, byID and byCommandID still return it. After
        // this point a row's position is one less than its ID: openTrash is 23 but lands at 22.
        if (action.id == SystemAction::ID::toggleStageManager)
            continue;
        const std::string_view raw = SystemAction::rawValue(action.id);
        AppEntry entry = AppEntry::systemActionEntry(QString::fromLatin1(raw.data(), qsizetype(raw.size())), action.name,
                                                     action.englishName);
        entry.iconOverride = EntryIcon::tile(action.sfSymbol, action.tint);
        rows.push_back(std::move(entry));
    }
    return rows;
}

} // namespace kv
