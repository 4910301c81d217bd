#include "commands/raycast_script_scanner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

namespace kv::RaycastScriptScanner {

namespace {

constexpr qint64 kHeaderBytes = 8192;

QString trimmedSpacesAndTabs(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start).toString();
}

QString abbreviatedHome(const QString& path, const QString& home)
{
    if (!home.isEmpty() && (path == home || path.startsWith(home + u'/')))
        return u'~' + path.mid(home.size());
    return path;
}

std::optional<QString> scriptText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.read(kHeaderBytes);
    if (bytes.isEmpty())
        return std::nullopt;
    if (bytes.size() == kHeaderBytes) {
        // The last line may be cut: keep whole lines only.
        const qsizetype lineFeed = bytes.lastIndexOf('\n');
        bytes.truncate(lineFeed < 0 ? 0 : lineFeed + 1);
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError() || text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<CustomCommandArgument> argumentFrom(const QString& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue placeholder = object.value(QStringLiteral("placeholder"));
    if (!placeholder.isString() || placeholder.toString().isEmpty())
        return std::nullopt;
    const QJsonValue optional = object.value(QStringLiteral("optional"));
    return CustomCommandArgument{placeholder.toString(), optional.isBool() && optional.toBool()};
}

} // namespace

std::map<QString, QString> headerFields(const QString& text)
{
    std::map<QString, QString> fields;
    static const QString prefix = QStringLiteral("@raycast.");
    for (const QString& rawLine : text.split(u'\n')) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty())
            continue;
        QStringView rest;
        if (line.startsWith(u'#'))
            rest = QStringView(line).mid(1);
        else if (line.startsWith(QStringLiteral("//")) || line.startsWith(QStringLiteral("--")))
            rest = QStringView(line).mid(2);
        else
            break; // the header ends at the first line that is not a comment
        const QString comment = trimmedSpacesAndTabs(rest);
        if (!comment.startsWith(prefix))
            continue;
        const QString field = comment.mid(prefix.size());
        qsizetype space = 0;
        while (space < field.size() && !field[space].isSpace())
            ++space;
        const QString key = field.left(space);
        const QString value = field.mid(space).trimmed();
        if (!key.isEmpty() && !value.isEmpty())
            fields[key] = value;
    }
    return fields;
}

QString shellQuoted(const QString& word)
{
    QString quoted = word;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

QString commandFor(const QString& interpreter, const QString& path)
{
    // The "#!" line comes from the file: each of its words reaches the shell as one word, so
    // "#!/bin/sh; touch x" names a program "/bin/sh;" instead of running a second command.
    // Words made only of characters the shell takes literally stay as written.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_@%+=:,./-]+$"));
    QStringList words;
    for (const QString& word : interpreter.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        words << (plain.match(word).hasMatch() ? word : shellQuoted(word));
    return words.join(u' ') + u' ' + shellQuoted(path) + QStringLiteral(" \"$@\"");
}

std::vector<CustomCommand> scanFolder(const QString& folder, const QString& home)
{
    QDir directory(folder);
    QStringList names = directory.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    // By code points, not UTF-16 units: a name with a character beyond the Basic Multilingual
    // Plane sorts after one with a high character inside it.
    std::ranges::sort(names, [](const QString& a, const QString& b) { return std::ranges::lexicographical_compare(a.toUcs4(), b.toUcs4()); });
    std::vector<CustomCommand> commands;
    for (const QString& name : names) {
        if (name.startsWith(u'.'))
            continue;
        const QString path = directory.filePath(name);
        // A link counts when what it leads to is a regular file.
        if (!QFileInfo(path).isFile())
            continue;
        const auto text = scriptText(path);
        if (!text)
            continue;
        qsizetype lineEnd = 0;
        while (lineEnd < text->size() && !QStringView(u"\n\v\f\r\u0085\u2028\u2029").contains((*text)[lineEnd]))
            ++lineEnd;
        const QString firstLine = text->left(lineEnd);
        if (!firstLine.startsWith(QStringLiteral("#!")))
            continue;
        const QString interpreter = firstLine.mid(2).trimmed();
        if (interpreter.isEmpty())
            continue;
        const auto fields = headerFields(*text);
        const auto title = fields.find(QStringLiteral("title"));
        if (title == fields.end())
            continue;
        auto field = [&fields](const char* key) -> std::optional<QString> {
            const auto it = fields.find(QLatin1String(key));
            return it == fields.end() ? std::nullopt : std::optional<QString>(it->second);
        };
        CustomCommand command;
        command.id = QUuid::createUuid();
        command.name = title->second;
        command.command = commandFor(interpreter, path);
        command.requiresConfirmation = field("needsConfirmation") == QStringLiteral("true");
        for (const char* key : {"argument1", "argument2", "argument3"})
            if (const auto json = field(key))
                if (auto argument = argumentFrom(*json))
                    command.arguments.push_back(std::move(*argument));
        const auto mode = field("mode");
        command.showsOutput = mode == QStringLiteral("fullOutput") || mode == QStringLiteral("compact");
        command.workingDirectory = abbreviatedHome(field("currentDirectoryPath").value_or(QFileInfo(path).absolutePath()), home);
        commands.push_back(std::move(command));
    }
    return commands;
}

} // namespace kv::RaycastScriptScanner
