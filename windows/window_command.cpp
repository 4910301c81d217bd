/*
 * Turns window command identifiers into catalogue records and back. One constant table, in the
 * order of WindowCommand::ID, holds each command's identifier text, English title and symbol name,
 * and commandClass derives kind and group from the same index. On first use all() joins the two
 * into a static vector, which byID, byEntryID and grouped read; idFromRaw and rawValue go straight
 * to the table. An ID's integer value serves as the index throughout, so the enum, the table and
 * the index bounds must change together.
 */
#include "windows/window_command.h"

#include <QCoreApplication>

#include <array>

namespace kv {

namespace {

// Both pointers must reach null-terminated text, because QString::fromLatin1 and translate read
// them without a length.
struct CommandRow {
    std::string_view raw;
    const char* title;
    const char* symbol;
};

// Row n belongs to the ID with value n: row 21 is "center-half" and ID::centerHalf is 21. Too many
// rows fail to compile, but too few leave empty rows at the end, with null titles and an
// identifier that an empty string would match. QT_TRANSLATE_NOOP only marks a title for
// extraction; its context must equal the one passed to translate().
constexpr std::array<CommandRow, WindowCommand::kCount> kCommandRows{{
    {"left-half", QT_TRANSLATE_NOOP("WindowCommand", "Left Half"), "rectangle.lefthalf.filled"},
    {"right-half", QT_TRANSLATE_NOOP("WindowCommand", "Right Half"), "rectangle.righthalf.filled"},
    {"top-half", QT_TRANSLATE_NOOP("WindowCommand", "Top Half"), "rectangle.tophalf.filled"},
    {"bottom-half", QT_TRANSLATE_NOOP("WindowCommand", "Bottom Half"), "rectangle.bottomhalf.filled"},
    {"top-left-quarter", QT_TRANSLATE_NOOP("WindowCommand", "Top Left Quarter"), "rectangle.inset.topleading.filled"},
    {"top-right-quarter", QT_TRANSLATE_NOOP("WindowCommand", "Top Right Quarter"), "rectangle.inset.toptrailing.filled"},
    {"bottom-left-quarter", QT_TRANSLATE_NOOP("WindowCommand", "Bottom Left Quarter"), "rectangle.inset.bottomleading.filled"},
    {"bottom-right-quarter", QT_TRANSLATE_NOOP("WindowCommand", "Bottom Right Quarter"), "rectangle.inset.bottomtrailing.filled"},
    {"first-three-fourths", QT_TRANSLATE_NOOP("WindowCommand", "First Three Fourths"), "rectangle.lefthalf.inset.filled"},
    {"last-three-fourths", QT_TRANSLATE_NOOP("WindowCommand", "Last Three Fourths"), "rectangle.righthalf.inset.filled"},
    {"first-third", QT_TRANSLATE_NOOP("WindowCommand", "First Third"), "rectangle.leadingthird.inset.filled"},
    {"center-third", QT_TRANSLATE_NOOP("WindowCommand", "Center Third"), "rectangle.center.inset.filled"},
    {"last-third", QT_TRANSLATE_NOOP("WindowCommand", "Last Third"), "rectangle.trailingthird.inset.filled"},
    {"first-two-thirds", QT_TRANSLATE_NOOP("WindowCommand", "First Two Thirds"), "rectangle.leadingthird.inset.filled"},
    {"last-two-thirds", QT_TRANSLATE_NOOP("WindowCommand", "Last Two Thirds"), "rectangle.trailingthird.inset.filled"},
    {"maximize", QT_TRANSLATE_NOOP("WindowCommand", "Maximize"), "arrow.up.left.and.arrow.down.right"},
    {"almost-maximize", QT_TRANSLATE_NOOP("WindowCommand", "Almost Maximize"), "rectangle.inset.filled"},
    {"reasonable-size", QT_TRANSLATE_NOOP("WindowCommand", "Reasonable Size"), "macwindow"},
    {"maximize-height", QT_TRANSLATE_NOOP("WindowCommand", "Maximize Height"), "arrow.up.and.down"},
    {"maximize-width", QT_TRANSLATE_NOOP("WindowCommand", "Maximize Width"), "arrow.left.and.right"},
    {"center", QT_TRANSLATE_NOOP("WindowCommand", "Center"), "rectangle.center.inset.filled"},
    {"center-half", QT_TRANSLATE_NOOP("WindowCommand", "Center Half"), "rectangle.split.3x1"},
    {"center-two-thirds", QT_TRANSLATE_NOOP("WindowCommand", "Center Two Thirds"), "rectangle.split.3x1.fill"},
    {"make-larger", QT_TRANSLATE_NOOP("WindowCommand", "Make Larger"), "plus.magnifyingglass"},
    {"make-smaller", QT_TRANSLATE_NOOP("WindowCommand", "Make Smaller"), "minus.magnifyingglass"},
    {"restore", QT_TRANSLATE_NOOP("WindowCommand", "Restore Window"), "arrow.uturn.backward"},
    {"move-left", QT_TRANSLATE_NOOP("WindowCommand", "Move Left"), "arrow.left"},
    {"move-right", QT_TRANSLATE_NOOP("WindowCommand", "Move Right"), "arrow.right"},
    {"move-up", QT_TRANSLATE_NOOP("WindowCommand", "Move Up"), "arrow.up"},
    {"move-down", QT_TRANSLATE_NOOP("WindowCommand", "Move Down"), "arrow.down"},
    {"move-to-left-edge", QT_TRANSLATE_NOOP("WindowCommand", "Move to Left Edge"), "arrow.left.to.line"},
    {"move-to-right-edge", QT_TRANSLATE_NOOP("WindowCommand", "Move to Right Edge"), "arrow.right.to.line"},
    {"move-to-top-edge", QT_TRANSLATE_NOOP("WindowCommand", "Move to Top Edge"), "arrow.up.to.line"},
    {"move-to-bottom-edge", QT_TRANSLATE_NOOP("WindowCommand", "Move to Bottom Edge"), "arrow.down.to.line"},
    {"next-display", QT_TRANSLATE_NOOP("WindowCommand", "Move to Next Display"), "rectangle.on.rectangle.angled"},
    {"previous-display", QT_TRANSLATE_NOOP("WindowCommand", "Move to Previous Display"), "rectangle.on.rectangle.angled"},
    {"toggle-fullscreen", QT_TRANSLATE_NOOP("WindowCommand", "Toggle Fullscreen"), "arrow.up.left.and.arrow.down.right.square"},
    {"previous-space", QT_TRANSLATE_NOOP("WindowCommand", "Switch to Previous Space"), "chevron.backward.2"},
    {"next-space", QT_TRANSLATE_NOOP("WindowCommand", "Switch to Next Space"), "chevron.forward.2"},
}};

// The kind and group follow from the position in the catalogue.
std::pair<WindowCommand::Kind, WindowCommand::Group> commandClass(int index)
{
    using K = WindowCommand::Kind;
    using G = WindowCommand::Group;
    // Each bound is the last index of its group and the tests run upwards, so index 8 passes 3 and
    // 7 and lands in fourths. A command inserted in the middle moves every bound after it.
    if (index <= 3)
        return {K::geometry, G::halves};
    if (index <= 7)
        return {K::geometry, G::quarters};
    if (index <= 9)
        return {K::geometry, G::fourths};
    if (index <= 14)
        return {K::geometry, G::thirds};
    // Restore, index 25, is listed with the sizing commands but has a kind of its own.
    if (index <= 25)
        return {index == 25 ? K::restore : K::geometry, G::sizing};
    // Indices 34 and 35, the display moves, belong here too and count as geometry.
    if (index <= 35)
        return {K::geometry, G::moving};
    if (index == 36)
        return {K::fullscreen, G::fullscreen};
    // Takes whatever is left, now 37 and 38; a row appended to the table would become a space
    // command unless it gets a test above.
    return {K::space, G::spaces};
}

} // namespace

// A linear scan that compares whole strings; empty text matches no row and gives nullopt.
std::optional<WindowCommand::ID> WindowCommand::idFromRaw(std::string_view raw)
{
    for (int i = 0; i < kCount; ++i)
        if (kCommandRows[std::size_t(i)].raw == raw)
            return ID(i);
    return std::nullopt;
}

std::optional<WindowCommand::ID> WindowCommand::idFromRaw(const QString& raw)
{
    // Named so that the UTF-8 bytes outlive the view passed on; the ID that comes back refers to
    // none of them.
    const QByteArray bytes = raw.toUtf8();
    return idFromRaw(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

// The index is not checked, so id must be a declared enumerator. The view points at a string
// literal and stays valid for the whole run.
std::string_view WindowCommand::rawValue(ID id)
{
    return kCommandRows[std::size_t(id)].raw;
}

QString WindowCommand::groupTitle(Group group)
{
    // In the order of Group, whose value is the index: Group::sizing is 4 and finds "Sizing".
    static constexpr std::array<const char*, 8> titles{
        QT_TRANSLATE_NOOP("WindowCommand", "Halves"),   QT_TRANSLATE_NOOP("WindowCommand", "Quarters"),
        QT_TRANSLATE_NOOP("WindowCommand", "Fourths"),  QT_TRANSLATE_NOOP("WindowCommand", "Thirds"),
        QT_TRANSLATE_NOOP("WindowCommand", "Sizing"),   QT_TRANSLATE_NOOP("WindowCommand", "Moving"),
        QT_TRANSLATE_NOOP("WindowCommand", "Fullscreen"), QT_TRANSLATE_NOOP("WindowCommand", "Spaces"),
    };
    // Translated on each call, so a translator installed later takes effect here, though not in
    // the names all() has stored.
    return QCoreApplication::translate("WindowCommand", titles[std::size_t(group)]);
}

const std::vector<WindowCommand>& WindowCommand::all()
{
    // A function-local static: the first caller builds it, and concurrent callers wait until it is
    // complete. A translator must be installed before that call to affect the names.
    static const std::vector<WindowCommand> catalogue = [] {
        std::vector<WindowCommand> commands;
        commands.reserve(kCount);
        for (int i = 0; i < kCount; ++i) {
            const CommandRow& row = kCommandRows[std::size_t(i)];
            WindowCommand command;
            command.id = ID(i);
            command.englishName = QString::fromLatin1(row.title);
            command.name = QCoreApplication::translate("WindowCommand", row.title);
            command.sfSymbol = QString::fromLatin1(row.symbol);
            std::tie(command.kind, command.group) = commandClass(i);
            // The four halves, indices 0 to 3, and center-half are the commands that cycle.
            command.cyclesOnRepeat = i <= 3 || command.id == ID::centerHalf;
            // False for indices 26 to 33, the steps and the edge moves. The display moves, 34 and
            // 35, share their group but keep the flag true.
            command.resizes = !(command.id >= ID::moveLeft && command.id <= ID::moveToBottomEdge);
            commands.push_back(std::move(command));
        }
        return commands;
    }();
    return catalogue;
}

// Position equals ID in the vector, so no search is needed. The reference stays good because the
// vector is never changed after it is built.
const WindowCommand& WindowCommand::byID(ID id)
{
    return all()[std::size_t(id)];
}

const WindowCommand* WindowCommand::byEntryID(const QString& entryID)
{
    const QString prefix = QString::fromLatin1(kEntryPrefix.data(), qsizetype(kEntryPrefix.size()));
    if (!entryID.startsWith(prefix))
        return nullptr;
    // "window-command:left-half" leaves "left-half" here; the prefix alone leaves an empty string
    // and ends in nullptr. The caller does not own the pointer returned.
    const auto id = idFromRaw(entryID.mid(prefix.size()));
    return id ? &byID(*id) : nullptr;
}

std::vector<std::pair<WindowCommand::Group, std::vector<WindowCommand>>> WindowCommand::grouped()
{
    std::vector<std::pair<Group, std::vector<WindowCommand>>> groups;
    for (const WindowCommand& command : all()) {
        // Opens a new entry only when the group differs from the previous command's, so a group
        // must be contiguous in the catalogue or it would appear twice. The commands are copied
        // into the result.
        if (groups.empty() || groups.back().first != command.group)
            groups.push_back({command.group, {}});
        groups.back().second.push_back(command);
    }
    return groups;
}

} // namespace kv
