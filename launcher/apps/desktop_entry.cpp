/*
 * Parses desktop files and turns their Exec lines into argument lists. DesktopEntry::parse()
 * stores one group's values as raw text, and the accessors decode them on request, because a plain
 * string and a list treat "\;" differently. Localized lookups walk a list of key suffixes, best
 * first, which desktopEntryLocales() derives from language tags. desktopActions() parses the same
 * text again for each action's group, and findInstalledDesktopEntry() chains locating, reading and
 * parsing for a single ID. expandExec() expects a value already decoded by string(): it splits
 * first and fills in field codes afterwards.
 */
#include "launcher/apps/desktop_entry.h"

#include <QFile>
#include <QStandardPaths>

#include <algorithm>

#include "launcher/localization_candidates.h"
#include "platform/fd_io.h"

namespace kv {

namespace {

// Decodes the escapes of string values: "a\sb" becomes "a b". With keepListSeparators set, "\;"
// keeps its backslash so that a later split can still tell it from a separator.
QString unescapeDesktopValue(QStringView raw, bool keepListSeparators)
{
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        // A backslash at the very end has nothing to escape and is copied, which also keeps the
        // read of the next character inside the text.
        if (c != u'\\' || i + 1 == raw.size()) {
            out += c;
            continue;
        }
        const QChar next = raw[++i];
        switch (next.unicode()) {
        case 's': out += u' '; break;
        case 'n': out += u'\n'; break;
        case 't': out += u'\t'; break;
        case 'r': out += u'\r'; break;
        case '\\': out += u'\\'; break;
        case ';':
            if (keepListSeparators)
                out += u'\\';
            out += u';';
            break;
        // An unknown escape keeps its backslash. Exec relies on this: "\$" inside quotes has to
        // reach tokenizeExec() intact, which has escapes of its own.
        default: out += u'\\'; out += next; break;
        }
    }
    return out;
}

// Needs the raw value, since decoding first would make an escaped semicolon look like a separator.
// "a;b\;c;" gives "a" and "b;c"; empty items are dropped, so ";;" gives an empty list.
QStringList splitDesktopList(QStringView raw)
{
    QStringList items;
    QString current;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        if (c == u'\\' && i + 1 < raw.size()) {
            const QChar next = raw[i + 1];
            if (next == u';') {
                current += u';';
                ++i;
                continue;
            }
            // Both characters are consumed together, so in "\\;" the second backslash cannot
            // escape the semicolon: the item ends in one backslash and the list goes on.
            current += unescapeDesktopValue(raw.mid(i, 2), false);
            ++i;
            continue;
        }
        if (c == u';') {
            if (!current.isEmpty())
                items.append(current);
            current.clear();
            continue;
        }
        current += c;
    }
    // The last item counts even without a closing semicolon.
    if (!current.isEmpty())
        items.append(current);
    return items;
}

} // namespace

// Returns nothing only if the group is missing; a group without keys gives an empty entry. Lines
// it cannot use are skipped, so one bad line does not cost the rest of the file.
std::optional<DesktopEntry> DesktopEntry::parse(QByteArrayView text, QByteArrayView group)
{
    const QByteArray header = '[' + group.toByteArray() + ']';
    DesktopEntry entry;
    bool inMainGroup = false;
    bool sawMainGroup = false;
    qsizetype start = 0;
    // start may equal the size, which is one last empty line and is skipped. For "a=b" the line
    // ends at 3, start becomes 4 and the loop stops.
    while (start <= text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        QByteArrayView line = text.sliced(start, end - start);
        start = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        line = line.trimmed();
        if (line.isEmpty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            if (sawMainGroup && inMainGroup)
                break; // the group's keys all come before the next group
            inMainGroup = line == QByteArrayView(header);
            sawMainGroup = sawMainGroup || inMainGroup;
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype eq = line.indexOf('=');
        // Skips lines without "=" as well as those with an empty key. The first "=" is the one
        // that splits, so a value may contain more of them.
        if (eq <= 0)
            continue;
        // The locale suffix stays part of the key: "Name[de]" and "Name" are separate values,
        // which is what localeString() builds its lookups on.
        const QString key = QString::fromUtf8(line.first(eq).trimmed());
        // The first occurrence of a key counts; a repeated key is a fault in the file.
        if (!entry.m_values.contains(key))
            entry.m_values.insert(key, QString::fromUtf8(line.sliced(eq + 1).trimmed()));
    }
    if (!sawMainGroup)
        return std::nullopt;
    return entry;
}

// `text` must be the file that `entry` was parsed from, because an entry holds a single group and
// the action groups are read from the text. The result keeps the order of the Actions key, and an
// ID listed twice gives one action.
std::vector<DesktopAction> desktopActions(QByteArrayView text, const DesktopEntry& entry, const QStringList& locales)
{
    std::vector<DesktopAction> actions;
    // Set on the main entry and valid for its actions: such an application is started over D-Bus,
    // so an action may do without an Exec.
    const bool busActivated = entry.boolean(QStringLiteral("DBusActivatable"));
    for (const QString& id : entry.stringList(QStringLiteral("Actions"))) {
        const QString trimmed = id.trimmed();
        if (trimmed.isEmpty() || std::any_of(actions.begin(), actions.end(), [&](const DesktopAction& a) { return a.id == trimmed; }))
            continue;
        const auto group = DesktopEntry::parse(text, QByteArray("Desktop Action ") + trimmed.toUtf8());
        if (!group)
            continue;
        const QString name = group->localeString(QStringLiteral("Name"), locales).value_or(QString()).trimmed();
        // An action with nothing to run would be a row that does nothing.
        if (name.isEmpty() || (!busActivated && group->string(QStringLiteral("Exec")).value_or(QString()).trimmed().isEmpty()))
            continue;
        actions.push_back({trimmed, name, group->string(QStringLiteral("Icon")).value_or(QString())});
    }
    return actions;
}

// A missing key gives no value, while a key with nothing after "=" gives an empty string.
std::optional<QString> DesktopEntry::string(const QString& key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return unescapeDesktopValue(*it, false);
}

// The first locale with a non-empty value wins, so the order of `locales` is the user's
// preference. With {"de_DE", "de"} and an empty "Name[de]=", the plain Name is returned.
std::optional<QString> DesktopEntry::localeString(const QString& key, const QStringList& locales) const
{
    for (const QString& locale : locales) {
        const auto it = m_values.constFind(key + u'[' + locale + u']');
        if (it != m_values.constEnd() && !it->isEmpty())
            return unescapeDesktopValue(*it, false);
    }
    return string(key);
}

QStringList DesktopEntry::stringList(const QString& key) const
{
    const auto it = m_values.constFind(key);
    return it == m_values.constEnd() ? QStringList() : splitDesktopList(*it);
}

// A translated list replaces the plain one as a whole; the two are not merged.
QStringList DesktopEntry::localeStringList(const QString& key, const QStringList& locales) const
{
    for (const QString& locale : locales) {
        const auto it = m_values.constFind(key + u'[' + locale + u']');
        if (it != m_values.constEnd() && !it->isEmpty())
            return splitDesktopList(*it);
    }
    return stringList(key);
}

// The comparison is exact, so "True" or "yes" counts as false, just like a missing key.
bool DesktopEntry::boolean(const QString& key) const
{
    const auto it = m_values.constFind(key);
    return it != m_values.constEnd() && (*it == u"true" || *it == u"1");
}

// Lists key suffixes from most to least specific, one language after the other. "sr-Latn-RS"
// starts with sr_RS@latin, sr_RS and sr@latin, with sr after them.
QStringList desktopEntryLocales(const QStringList& languages)
{
    QStringList out;
    // The earliest place is kept, so a form shared by two languages ranks with the one the user
    // prefers.
    const auto add = [&](const QString& value) {
        if (!value.isEmpty() && !out.contains(value))
            out.append(value);
    };
    for (const QString& language : languages) {
        const QString tag = QString(language).replace(u'_', u'-');
        const QStringList parts = tag.split(u'-', Qt::SkipEmptyParts);
        if (parts.isEmpty())
            continue;
        const QString lang = parts.front();
        QString region, modifier;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            // Four characters are taken for a script, which key files write as a modifier after
            // "@". The first other part is the region and further ones are ignored.
            if (parts[i].size() == 4)
                modifier = parts[i].toLower() == u"latn" ? QStringLiteral("latin") : parts[i].toLower();
            else if (region.isEmpty())
                region = parts[i].toUpper();
        }
        if (!region.isEmpty() && !modifier.isEmpty())
            add(lang + u'_' + region + u'@' + modifier);
        if (!region.isEmpty())
            add(lang + u'_' + region);
        if (!modifier.isEmpty())
            add(lang + u'@' + modifier);
        // Files written for macOS-style names use the script and the script's likely region
        // ("zh_Hant", "zh_TW" for a Traditional Chinese reader who gave no region), and older
        // files call Norwegian Bokmål "no": those come after the key-file forms, the bare
        // language keeping its place between them.
        bool pastLanguage = false;
        // Asked for one language at a time, so that a language's extra forms stay ahead of the
        // next language.
        for (const QString& candidate : localizationCandidates({tag})) {
            // Key files join the parts with "_", so a hyphenated form would not match any key.
            if (candidate.contains(u'-'))
                continue;
            if (candidate == lang) {
                add(lang);
                // From here on a plain "en" is left out. For {"de-DE", "fr-FR"} it would rank
                // Name[en] above the French name.
                pastLanguage = true;
            } else if (!pastLanguage || candidate != u"en") {
                add(candidate);
            }
        }
    }
    return out;
}

namespace {

struct ExecToken {
    QString text;
    // True as soon as any part of the argument was quoted. Such an argument is kept even when it
    // is empty, and its list codes are not expanded.
    bool quoted = false;
};

// Splits at blanks outside quotes. Quoted and bare parts that touch form one argument: --x="a b"c
// gives "--x=a bc". Outside quotes a backslash is an ordinary character.
std::expected<QList<ExecToken>, ExecError> tokenizeExec(const QString& exec)
{
    QList<ExecToken> tokens;
    ExecToken current;
    bool inToken = false;
    bool inQuotes = false;
    // The format quotes with double quotes only, but many files quote as a shell does
    // (`sh -c 'touch ~/x'`) and GNOME and Plasma both launch those: single quotes keep what they
    // hold literal, as a shell's do. Still nothing reaches a shell.
    bool inSingleQuotes = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (inSingleQuotes) {
            if (c == u'\'')
                inSingleQuotes = false;
            else
                current.text += c;
            continue;
        }
        if (inQuotes) {
            if (c == u'"') {
                inQuotes = false;
            } else if (c == u'\\') {
                if (i + 1 == exec.size())
                    return std::unexpected(ExecError::badEscape);
                const QChar next = exec[++i];
                // Inside quotes only these four may be escaped.
                if (next != u'"' && next != u'`' && next != u'$' && next != u'\\')
                    return std::unexpected(ExecError::badEscape);
                current.text += next;
            } else {
                current.text += c;
            }
            continue;
        }
        if (c == u' ' || c == u'\t' || c == u'\n') {
            if (inToken)
                tokens.append(current);
            // Clears the quoted mark along with the text, or it would carry over to the next
            // argument.
            current = {};
            inToken = false;
            continue;
        }
        // Set before the quotes are looked at, so that "" counts as an argument although it adds
        // no text.
        inToken = true;
        if (c == u'"') {
            inQuotes = true;
            current.quoted = true;
        } else if (c == u'\'') {
            inSingleQuotes = true;
            current.quoted = true;
        } else {
            current.text += c;
        }
    }
    if (inQuotes || inSingleQuotes)
        return std::unexpected(ExecError::unterminatedQuote);
    if (inToken)
        tokens.append(current);
    return tokens;
}

} // namespace

// Builds the argument list for starting a program directly, the program first. Values go in after
// the split and are not split again, so a file called "a b.txt" remains one argument whatever
// blanks or quotes it holds.
std::expected<QStringList, ExecError> expandExec(const QString& exec, const ExecFields& fields)
{
    const auto tokens = tokenizeExec(exec);
    if (!tokens)
        return std::unexpected(tokens.error());
    QStringList args;
    for (const ExecToken& token : *tokens) {
        // A list code stands alone as one unquoted argument and becomes many.
        if (!token.quoted && (token.text == u"%F" || token.text == u"%U" || token.text == u"%i")) {
            if (token.text == u"%F")
                args.append(fields.files);
            else if (token.text == u"%U")
                for (const QUrl& url : fields.urls)
                    args.append(url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded));
            else if (!fields.icon.isEmpty())
                args << QStringLiteral("--icon") << fields.icon;
            continue;
        }
        QString out;
        bool dropped = false; // an argument that was only a code with no value disappears
        // Tells "%f" from "--file=%f" when there is no file: the first argument disappears, the
        // second stays as "--file=".
        bool onlyCodes = true;
        for (qsizetype i = 0; i < token.text.size(); ++i) {
            const QChar c = token.text[i];
            if (c != u'%') {
                out += c;
                onlyCodes = false;
                continue;
            }
            // A "%" at the end has no code after it. It is refused rather than passed on; a
            // literal one is written "%%".
            if (i + 1 == token.text.size())
                return std::unexpected(ExecError::invalidFieldCode);
            const char16_t code = token.text[++i].unicode();
            switch (code) {
            case '%': out += u'%'; onlyCodes = false; break;
            case 'f':
                // A single-value code takes the first file and leaves the others out.
                if (fields.files.isEmpty()) dropped = true; else out += fields.files.front();
                break;
            case 'u':
                if (fields.urls.isEmpty()) {
                    dropped = true;
                } else {
                    const QUrl& url = fields.urls.front();
                    out += url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded);
                }
                break;
            // The inserted text is not searched for codes again, so a "%" in a name or path is
            // harmless here and below.
            case 'c': out += fields.name; break;
            case 'k': out += fields.desktopFile; break;
            // Deprecated codes are removed.
            case 'd': case 'D': case 'n': case 'N': case 'v': case 'm': dropped = true; break;
            default: return std::unexpected(ExecError::invalidFieldCode);
            }
        }
        // A quoted "%f" without a file stays as an empty argument, because the quotes ask for one.
        if (out.isEmpty() && dropped && onlyCodes && !token.quoted)
            continue;
        args.append(out);
    }
    // The first argument is the program to run, so a line that expands to nothing or to an empty
    // program is an error.
    if (args.isEmpty() || args.front().isEmpty())
        return std::unexpected(ExecError::empty);
    return args;
}

std::optional<QByteArray> readDesktopFile(const QString& path)
{
    // Covers the empty path that QStandardPaths::locate() returns when it finds no file, so
    // findInstalledDesktopEntry() needs no check of its own.
    if (path.isEmpty())
        return std::nullopt;
    return readRegularFile(path, kMaximumDesktopFileBytes);
}

std::optional<InstalledDesktopEntry> findInstalledDesktopEntry(const QString& desktopID, const QStringList& uiLanguages)
{
    // The ID becomes part of a file name: with a slash it could lead out of the applications
    // folders, and a path cannot contain a zero character.
    if (desktopID.isEmpty() || desktopID.contains(u'/') || desktopID.contains(QChar(0)))
        return std::nullopt;
    const QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktopID + QStringLiteral(".desktop"));
    const std::optional<QByteArray> text = readDesktopFile(path);
    if (!text)
        return std::nullopt;
    const std::optional<DesktopEntry> entry = DesktopEntry::parse(*text);
    if (!entry)
        return std::nullopt;
    const std::optional<QString> name = entry->localeString(QStringLiteral("Name"), desktopEntryLocales(uiLanguages));
    // A name is required for the result, while a missing icon merely leaves that field empty.
    if (!name || name->isEmpty())
        return std::nullopt;
    return InstalledDesktopEntry{*name, path, entry->string(QStringLiteral("Icon")).value_or(QString())};
}

} // namespace kv
