/*
 * Answers questions about a CommandID without keeping any state. Title, symbol and tint come from
 * a single table in info(), which the display accessors read, so a command's look is edited in one
 * place. Stored text goes through the enum's raw value instead of the title, so rewording a title
 * leaves saved lists readable. commandIDsFrom builds on that conversion to read a whole list back,
 * and the remaining functions hold the rules for typed text, hot keys and suggestions.
 */
#include "launcher/command_info.h"

#include <QCoreApplication>

namespace kv {
namespace {

// Both pointers refer to string literals, so an Info can be returned by value and its texts stay
// valid for the whole run.
struct Info {
    const char* title;
    const char* symbol;
    IconTint tint;
};

Info info(CommandID c)
{
    using T = IconTint;
    // Without a default label, a compiler that checks switches over enums can report a new command
    // that has no row here. A value outside the rows reaches the return after the switch: an empty
    // title, a question mark and gray.
    switch (c) {
    case CommandID::quickAI: return {"Quick AI", "sparkles", T::purple};
    case CommandID::aiChat: return {"AI Chat", "bubble.left.and.bubble.right.fill", T::purple};
    case CommandID::fixGrammar: return {"Fix Grammar", "textformat", T::indigo};
    case CommandID::rewrite: return {"Rewrite", "wand.and.sparkles", T::indigo};
    case CommandID::translate: return {"Translate", "translate", T::indigo};
    case CommandID::summarize: return {"Summarize", "text.line.3.summary", T::indigo};
    case CommandID::calculatorHistory: return {"Calculator History", "plus.forwardslash.minus", T::green};
    case CommandID::clipboardHistory: return {"Clipboard History", "list.clipboard.fill", T::indigo};
    case CommandID::pasteSequentially: return {"Paste Sequentially", "arrow.right.doc.on.clipboard", T::indigo};
    case CommandID::searchEmoji: return {"Search Emoji & Symbols", "face.smiling.inverse", T::orange};
    case CommandID::searchFiles: return {"Search Files", "doc.text.magnifyingglass", T::blue};
    case CommandID::searchMenuItems: return {"Search Menu Bar Items", "menubar.rectangle", T::graphite};
    case CommandID::switchWindows: return {"Switch Windows", "macwindow.on.rectangle", T::graphite};
    case CommandID::switchWindowsBackwards: return {"Switch Windows Backwards", "macwindow.on.rectangle", T::graphite};
    case CommandID::openCamera: return {"Open Camera", "camera.fill", T::gray};
    case CommandID::openInBrowser: return {"Open in Browser", "globe", T::blue};
    // Symbol and tint do not identify a command: this row and the next two share terminal.fill in
    // graphite.
    case CommandID::runShellCommand: return {"Run Shell Command", "terminal.fill", T::graphite};
    case CommandID::createCustomCommand: return {"Create Custom Command", "terminal.fill", T::graphite};
    case CommandID::searchCustomCommands: return {"Search Custom Commands", "terminal.fill", T::graphite};
    case CommandID::define: return {"Define Word", "book.closed.fill", T::brown};
    case CommandID::joinNextMeeting: return {"Join Next Meeting", "video.fill", T::red};
    case CommandID::mySchedule: return {"My Schedule", "calendar", T::red};
    case CommandID::createEvent: return {"Create Event", "calendar.badge.plus", T::red};
    case CommandID::copyMeetingLink: return {"Copy Meeting Link", "link", T::red};
    case CommandID::openInCalendar: return {"Open in Calendar", "calendar.badge.clock", T::red};
    case CommandID::showNotes: return {"Show Notes", "text.page.fill", T::yellow};
    case CommandID::createNote: return {"Create Note", "note.text.badge.plus", T::yellow};
    case CommandID::searchNotes: return {"Search Notes", "text.magnifyingglass", T::yellow};
    case CommandID::createWindowLayout: return {"Create Window Layout", "plus.rectangle.on.rectangle.fill", T::mint};
    case CommandID::captureWindowLayout: return {"Create Layout from Current Windows", "macwindow.badge.plus", T::mint};
    case CommandID::switchRoom: return {"Switch Room", "door.left.hand.open", T::mint};
    case CommandID::createRoom: return {"Create Room", "rectangle.stack.fill.badge.plus", T::mint};
    case CommandID::switchToPreviousRoom: return {"Switch to Previous Room", "arrowshape.turn.up.backward.fill", T::mint};
    case CommandID::tidyCurrentRoom: return {"Tidy Current Room", "rectangle.grid.2x2.fill", T::mint};
    case CommandID::createQuicklink: return {"Create Quicklink", "link.badge.plus", T::blue};
    case CommandID::searchQuicklinks: return {"Search Quicklinks", "link", T::blue};
    case CommandID::importQuicklinks: return {"Import Quicklinks", "square.and.arrow.down.fill", T::blue};
    case CommandID::exportQuicklinks: return {"Export Quicklinks", "square.and.arrow.up.fill", T::blue};
    case CommandID::searchSnippets: return {"Search Snippets", "curlybraces", T::brown};
    case CommandID::createSnippet: return {"Create Snippet", "plus.rectangle.on.rectangle.fill", T::brown};
    // A title need not follow its enumerator: exportSettings is shown as Export Backup. Since the
    // title is also the translation key, rewording it here detaches the existing translations
    // until they are keyed to the new text.
    case CommandID::exportSettings: return {"Export Backup", "square.and.arrow.up.fill", T::cyan};
    case CommandID::importSettings: return {"Import Backup", "square.and.arrow.down.fill", T::cyan};
    case CommandID::importFromRaycast: return {"Import from Raycast", "arrow.down.doc.fill", T::cyan};
    case CommandID::checkForUpdates: return {"Check for Updates", "arrow.down.circle.fill", T::green};
    case CommandID::settings: return {"Kestrova Settings", "gearshape.fill", T::gray};
    case CommandID::about: return {"About Kestrova", "info.circle.fill", T::gray};
    case CommandID::support: return {"Support Kestrova", "heart.fill", T::pink};
    case CommandID::quit: return {"Quit Kestrova", "power", T::red};
    }
    return {"", "questionmark", T::gray};
}

} // namespace

QString commandRawValue(CommandID command)
{
    // The size is passed along, so the conversion does not depend on a terminating zero.
    const auto raw = rawValue(command);
    return QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size()));
}

std::optional<CommandID> commandFromRawValue(const QString& raw)
{
    // The string_view below borrows these bytes, so they are held in a local until the lookup is
    // done. UTF-8 keeps a non-ASCII character as its own byte sequence, where a Latin-1 conversion
    // could replace it with a question mark.
    const QByteArray latin = raw.toUtf8();
    return fromRawValue<CommandID>(std::string_view(latin.constData(), static_cast<size_t>(latin.size())));
}

const char* commandTitleKey(CommandID command) { return info(command).title; }

QString commandTitle(CommandID command)
{
    // Qt returns the English title itself when no translation is loaded for it in the CommandID
    // context.
    return QCoreApplication::translate("CommandID", info(command).title);
}

QString commandSymbolName(CommandID command) { return QString::fromLatin1(info(command).symbol); }

IconTint commandTint(CommandID command) { return info(command).tint; }

bool commandTakesQueryText(CommandID command)
{
    return command == CommandID::openInBrowser || command == CommandID::runShellCommand;
}

bool commandCanHaveHotKey(CommandID command)
{
    // Builds on commandTakesQueryText, so a command added to that rule loses its hot key as well.
    return !commandTakesQueryText(command) && command != CommandID::quit;
}

// All or nothing: a list of three texts whose second is unknown gives nullopt, not the two good
// commands. The order of the texts is kept.
std::optional<std::vector<CommandID>> commandIDsFrom(const QStringList& raw)
{
    std::vector<CommandID> commands;
    for (const QString& text : raw) {
        const auto command = commandFromRawValue(text);
        if (!command)
            return std::nullopt;
        commands.push_back(*command);
    }
    // The size and content of the list are judged here, after conversion; an empty list or a
    // repeated command is not treated specially before this check.
    if (!fitsCompactBar(commands))
        return std::nullopt;
    return commands;
}

// No priority is nullopt, which a caller can tell from a low number. createQuicklink and
// createSnippet tie at 30, so these values alone do not order the two.
std::optional<int> commandSuggestionPriority(CommandID command)
{
    switch (command) {
    case CommandID::clipboardHistory: return 80;
    case CommandID::searchFiles: return 70;
    case CommandID::mySchedule: return 60;
    case CommandID::searchEmoji: return 50;
    case CommandID::createQuicklink: return 30;
    case CommandID::createSnippet: return 30;
    default: return std::nullopt;
    }
}

} // namespace kv
