#include "platform/linux/file_user_defaults.h"

#include "platform/clock.h"
#include "platform/fd_io.h"
#include "platform/numbers.h"
#include "platform/store_damage.h"
#include "platform/whole_save_file.h"

#include <QCoreApplication>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QLoggingCategory>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace kv {

Q_LOGGING_CATEGORY(lcDefaults, "com.kestrova.defaults")

namespace {

QString realText(double d)
{
    if (std::isnan(d))
        return QStringLiteral("nan");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    return QString::fromStdString(formatDouble(d));
}

std::optional<double> parseReal(const QString& text)
{
    if (text == QLatin1String("nan"))
        return std::nan("");
    if (text == QLatin1String("inf"))
        return HUGE_VAL;
    if (text == QLatin1String("-inf"))
        return -HUGE_VAL;
    return parseDouble(text.toStdString());
}

QJsonObject encodeValue(const DefaultsValue& v)
{
    QJsonObject o;
    using K = DefaultsValue::Kind;
    switch (v.kind()) {
    case K::boolean: o.insert(QStringLiteral("bool"), *v.asBool()); break;
    case K::integer: o.insert(QStringLiteral("int"), QString::number(*v.asInteger())); break;
    case K::real: o.insert(QStringLiteral("real"), realText(*v.asReal())); break;
    case K::string: o.insert(QStringLiteral("string"), *v.asString()); break;
    case K::data: o.insert(QStringLiteral("data"), QString::fromLatin1(v.asData()->toBase64())); break;
    case K::date: o.insert(QStringLiteral("date"), realText(v.asDate()->referenceSeconds)); break;
    case K::array: {
        QJsonArray a;
        for (const auto& e : *v.asArray())
            a.append(encodeValue(e));
        o.insert(QStringLiteral("array"), a);
        break;
    }
    case K::dictionary: {
        QJsonObject d;
        for (const auto& [k, e] : *v.asDictionary())
            d.insert(k, encodeValue(e));
        o.insert(QStringLiteral("dict"), d);
        break;
    }
    }
    return o;
}

std::optional<DefaultsValue> decodeValue(const QJsonValue& json, int& skipped, int depth)
{
    if (!json.isObject() || depth > 64)
        return std::nullopt;
    const QJsonObject o = json.toObject();
    if (o.size() != 1)
        return std::nullopt;
    const QString tag = o.begin().key();
    const QJsonValue payload = o.begin().value();
    if (tag == QLatin1String("bool") && payload.isBool())
        return DefaultsValue::boolean(payload.toBool());
    if (tag == QLatin1String("int") && payload.isString()) {
        if (auto n = parseInt64(payload.toString().toStdString()))
            return DefaultsValue::integer(*n);
        return std::nullopt;
    }
    if (tag == QLatin1String("real") && payload.isString()) {
        if (auto d = parseReal(payload.toString()))
            return DefaultsValue::real(*d);
        return std::nullopt;
    }
    if (tag == QLatin1String("string") && payload.isString())
        return DefaultsValue::string(payload.toString());
    if (tag == QLatin1String("data") && payload.isString()) {
        auto result = QByteArray::fromBase64Encoding(payload.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!result)
            return std::nullopt;
        return DefaultsValue::data(*result);
    }
    if (tag == QLatin1String("date") && payload.isString()) {
        if (auto d = parseReal(payload.toString()))
            return DefaultsValue::date({*d});
        return std::nullopt;
    }
    if (tag == QLatin1String("array") && payload.isArray()) {
        DefaultsValue::Array array;
        for (const QJsonValue& e : payload.toArray()) {
            if (auto v = decodeValue(e, skipped, depth + 1))
                array.push_back(std::move(*v));
            else
                ++skipped;
        }
        return DefaultsValue::array(std::move(array));
    }
    if (tag == QLatin1String("dict") && payload.isObject()) {
        DefaultsValue::Dictionary dict;
        const QJsonObject d = payload.toObject();
        for (auto it = d.begin(); it != d.end(); ++it) {
            if (auto v = decodeValue(it.value(), skipped, depth + 1))
                dict.insert_or_assign(it.key(), std::move(*v));
            else
                ++skipped;
        }
        return DefaultsValue::dictionary(std::move(dict));
    }
    return std::nullopt;
}

// What can still be read of a file this class wrote that no longer reads whole (a flipped
// byte, a cut-off end, a hand edit). Its writer puts every member and element of a value on
// lines of their own, each level four spaces deeper than the one holding it, so the text splits
// into blocks by indentation alone: a block whose text does not read costs only itself, and in
// a damaged list or dictionary the elements that still read are kept. Text laid out otherwise
// gives nothing.
namespace salvage {

using Lines = QList<QByteArray>;
using Block = Lines;

constexpr int kEntryIndent = 8;
constexpr int kStep = 4;
constexpr qsizetype kHeldLength = 160;

int indentOf(const QByteArray& line)
{
    int n = 0;
    while (n < line.size() && line.at(n) == ' ')
        ++n;
    return n;
}

bool isCloser(const QByteArray& trimmed) { return trimmed.startsWith('}') || trimmed.startsWith(']'); }

// The blocks that begin at `indent`. A line that is less indented and closes nothing (a line whose
// indentation was damaged, or stray text) begins a block too, and the deeper lines after it
// belong to it.
std::vector<Block> blocksAt(const Lines& lines, int indent)
{
    std::vector<Block> blocks;
    bool open = false;
    for (const QByteArray& line : lines) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        const int n = indentOf(line);
        if (open && (n > indent || (n == indent && isCloser(trimmed)))) {
            blocks.back().push_back(line);
        } else if (n < indent && isCloser(trimmed)) {
            open = false;
        } else {
            blocks.push_back({line});
            open = true;
        }
    }
    return blocks;
}

QByteArray textOf(const Block& block)
{
    QByteArray text = block.join('\n').trimmed();
    if (text.endsWith(','))
        text.chop(1);
    return text;
}

// The text as JSON, or once more with the commas a hand edit leaves before a closing bracket
// taken out.
QJsonDocument parsed(const QByteArray& text)
{
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error == QJsonParseError::NoError)
        return doc;
    static const QRegularExpression strayComma(QStringLiteral(R"(,(\s*[}\]]))"));
    QString lenient = QString::fromUtf8(text);
    lenient.replace(strayComma, QStringLiteral("\\1"));
    doc = QJsonDocument::fromJson(lenient.toUtf8(), &error);
    return error.error == QJsonParseError::NoError ? doc : QJsonDocument();
}

// The block read as JSON: as a member ({"key": value}) or as an element ([value]).
std::optional<std::pair<QString, QJsonValue>> readMember(const Block& block)
{
    const QJsonDocument doc = parsed('{' + textOf(block) + '}');
    if (!doc.isObject() || doc.object().size() != 1)
        return std::nullopt;
    return std::make_pair(doc.object().begin().key(), doc.object().begin().value());
}

std::optional<QJsonValue> readElement(const Block& block)
{
    const QJsonDocument doc = parsed('[' + textOf(block) + ']');
    if (!doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().at(0);
}

// The key a member's first line names, when that much of it is intact.
std::optional<QString> keyOf(const QByteArray& firstLine)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^\s*("(?:[^"\\]|\\.)*")\s*:)"));
    const auto match = pattern.match(QString::fromUtf8(firstLine));
    if (!match.hasMatch())
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson('[' + match.captured(1).toUtf8() + ']');
    if (!doc.isArray() || doc.array().size() != 1 || !doc.array().at(0).isString())
        return std::nullopt;
    return doc.array().at(0).toString();
}

// What a block that could not be read held, as the file has it, cut to a readable length.
QString heldText(const Block& block, bool dropKey)
{
    QString text = QString::fromUtf8(textOf(block)).simplified();
    if (dropKey) {
        static const QRegularExpression key(QStringLiteral(R"(^("(?:[^"\\]|\\.)*")\s*:\s*)"));
        text.remove(key);
    }
    if (text.size() > kHeldLength)
        text = text.left(kHeldLength - 1) + QChar(0x2026);
    return text;
}

QString itemPath(const QString& parent, int number)
{
    return QCoreApplication::translate("StoreDamage", "%1, item %2").arg(parent).arg(number);
}

QString memberPath(const QString& parent, const QString& key)
{
    return QCoreApplication::translate("StoreDamage", "%1 › %2").arg(parent, key);
}

struct Reader {
    std::vector<UnreadDefaultsValue>& unread;
    int& skipped;

    void lose(const QString& path, const Block& block, bool dropKey)
    {
        unread.push_back({path, heldText(block, dropKey)});
        ++skipped;
    }

    // A list or dictionary value whose block (opening at `indent`) does not read whole: the
    // elements that read, the others named under `path`.
    std::optional<DefaultsValue> container(const Block& block, int indent, const QString& path, int depth)
    {
        if (block.size() < 3 || depth > 32 || indentOf(block.at(1)) != indent + kStep)
            return std::nullopt;
        const QByteArray tag = block.at(1).trimmed();
        const bool isArray = tag == "\"array\": [";
        if (!isArray && tag != "\"dict\": {")
            return std::nullopt;
        const std::vector<Block> children = blocksAt(block.mid(2), indent + 2 * kStep);
        if (isArray) {
            DefaultsValue::Array array;
            int number = 0;
            for (const Block& child : children) {
                ++number;
                const QString childPath = itemPath(path, number);
                std::optional<DefaultsValue> value;
                if (const auto json = readElement(child))
                    value = decodeValue(*json, skipped, depth + 1);
                if (!value)
                    value = container(child, indent + 2 * kStep, childPath, depth + 1);
                if (value)
                    array.push_back(std::move(*value));
                else
                    lose(childPath, child, false);
            }
            return DefaultsValue::array(std::move(array));
        }
        DefaultsValue::Dictionary dict;
        for (const Block& child : children) {
            const auto key = keyOf(child.first());
            if (!key) {
                lose(memberPath(path, QStringLiteral("?")), child, false);
                continue;
            }
            const QString childPath = memberPath(path, *key);
            std::optional<DefaultsValue> value;
            if (const auto member = readMember(child))
                value = decodeValue(member->second, skipped, depth + 1);
            if (!value)
                value = container(child, indent + 2 * kStep, childPath, depth + 1);
            if (value)
                dict.insert_or_assign(*key, std::move(*value));
            else
                lose(childPath, child, true);
        }
        return DefaultsValue::dictionary(std::move(dict));
    }
};

// The file's structure around the entries: the outer braces and the "format" and "values" lines.
bool isFrameLine(const QByteArray& trimmed)
{
    static const QRegularExpression frame(QStringLiteral(R"(^[{}\[\],\s]*$|^"format"\s*:|^"values"\s*:)"));
    return frame.match(QString::fromUtf8(trimmed)).hasMatch();
}

std::map<QString, DefaultsValue> entries(const QByteArray& bytes, std::vector<UnreadDefaultsValue>& unread, int& skipped)
{
    Lines lines;
    for (const QByteArray& line : bytes.split('\n')) {
        if (indentOf(line) < kEntryIndent && isFrameLine(line.trimmed()))
            continue;
        lines.push_back(line);
    }
    std::map<QString, DefaultsValue> result;
    Reader reader{unread, skipped};
    for (const Block& block : blocksAt(lines, kEntryIndent)) {
        const auto key = keyOf(block.first());
        if (!key) {
            reader.lose(QString(), block, false);
            continue;
        }
        std::optional<DefaultsValue> value;
        if (const auto member = readMember(block))
            value = decodeValue(member->second, skipped, 0);
        if (!value)
            value = reader.container(block, kEntryIndent, *key, 0);
        if (value)
            result.insert_or_assign(*key, std::move(*value));
        else
            reader.lose(*key, block, true);
    }
    return result;
}

} // namespace salvage

} // namespace

FileUserDefaults::FileUserDefaults(QString filePath, Scheduler& scheduler, Access access)
    : m_path(std::move(filePath)), m_access(access), m_saveTask(scheduler)
{
    load();
    keepAndReportBadFile();
}

void FileUserDefaults::keepAndReportBadFile()
{
    m_keptPath.reset();
    // The process that writes the domain keeps and reports it; a reader only reads.
    if (!m_keepBadFile || m_access == Access::readOnly)
        return;
    auto kept = keepDamagedCopy(m_path, QStringLiteral(".unreadable"));
    if (!kept) {
        // Without a copy the file stays where it is until flush() can set it aside whole.
        qCWarning(lcDefaults) << "could not keep a copy of the unreadable preferences file:" << kept.error();
        return;
    }
    m_keptPath = *kept;
    qCWarning(lcDefaults) << "the unreadable preferences file is kept as" << *kept;
    StoreDamage damage;
    damage.store = QCoreApplication::translate("StoreDamage", "Settings");
    damage.path = m_path;
    damage.keptPath = *kept;
    const QString error = m_loadError.value_or(QString());
    if (!m_salvaged)
        damage.reason = QCoreApplication::translate("StoreDamage", "Kestrova couldn't read its settings file (%1), so it started "
                                                                   "with default settings.").arg(error);
    else if (m_unread.empty())
        damage.reason = QCoreApplication::translate("StoreDamage", "Kestrova couldn't read its settings file whole (%1), but every "
                                                                   "setting in it could be read and is in use.").arg(error);
    else
        damage.reason = QCoreApplication::translate("StoreDamage", "Kestrova couldn't read all of its settings file (%1). The "
                                                                   "settings it could read are in use. These could not be read and "
                                                                   "are at their defaults; the kept file below still holds them:")
                            .arg(error);
    for (const UnreadDefaultsValue& value : m_unread) {
        const QString where = value.key.isEmpty() ? QCoreApplication::translate("StoreDamage", "Text that names no setting")
                                                  : value.key;
        damage.unread.push_back(QCoreApplication::translate("StoreDamage", "%1, which held: %2").arg(where, value.held));
    }
    std::weak_ptr<bool> alive = m_alive;
    damage.restore = [this, alive, keptPath = *kept]() -> std::expected<void, QString> {
        if (!alive.lock())
            return std::unexpected(QCoreApplication::translate("StoreDamage", "Kestrova is quitting; restore it after the next start."));
        return restoreFrom(keptPath);
    };
    StoreDamageReport::shared().add(std::move(damage));
}

std::expected<void, QString> FileUserDefaults::restoreFrom(const QString& keptPath)
{
    auto bytes = readKeptCopy(keptPath, kMaxFileSize);
    if (!bytes)
        return std::unexpected(bytes.error());
    int skipped = 0;
    if (auto decoded = decode(*bytes, skipped); !decoded)
        return std::unexpected(QCoreApplication::translate("StoreDamage", "The kept file still can't be read (%1). Mend it and "
                                                                          "choose Restore again.").arg(decoded.error()));
    // What was set since the start gives way to the restored file: that is what Restore means.
    m_saveTask.cancel();
    if (auto made = ensurePrivateDirectory(QFileInfo(m_path).absolutePath()); !made)
        return std::unexpected(made.error());
    if (auto written = replaceFileWith(m_path, *bytes); !written)
        return std::unexpected(written.error());
    m_dirty = false;
    m_keepBadFile = false;
    m_keptPath.reset();
    reload();
    return {};
}

FileUserDefaults::~FileUserDefaults()
{
    *m_alive = false;
    // At quit the changes go to disk even if the user was never shown the damage: the bytes
    // that were there are kept in their copy.
    m_holdUntilTold = false;
    if (m_dirty) {
        if (auto r = flush(); !r)
            qCWarning(lcDefaults) << "could not save user defaults at exit:" << r.error();
    }
}

QString FileUserDefaults::pathForDomain(const Paths& paths, const QString& domain)
{
    return paths.configHome() + QLatin1Char('/') + QLatin1String(kBundleIdentifier) + QLatin1Char('/') + domain
           + QStringLiteral(".json");
}

QByteArray FileUserDefaults::encode(const std::map<QString, DefaultsValue>& values)
{
    QJsonObject all;
    for (const auto& [k, v] : values)
        all.insert(k, encodeValue(v));
    QJsonObject root;
    root.insert(QStringLiteral("format"), 1);
    root.insert(QStringLiteral("values"), all);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::expected<std::map<QString, DefaultsValue>, QString> FileUserDefaults::decode(const QByteArray& bytes, int& skipped)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return std::unexpected(QStringLiteral("%1 at character %2").arg(error.errorString()).arg(error.offset));
    if (!doc.isObject())
        return std::unexpected(QStringLiteral("not an object"));
    const QJsonValue values = doc.object().value(QStringLiteral("values"));
    if (!values.isObject())
        return std::unexpected(QStringLiteral("no values"));
    std::map<QString, DefaultsValue> result;
    const QJsonObject o = values.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (auto v = decodeValue(it.value(), skipped, 0))
            result.insert_or_assign(it.key(), std::move(*v));
        else
            ++skipped;
    }
    return result;
}

void FileUserDefaults::load()
{
    m_loadError.reset();
    m_skipped = 0;
    m_salvaged = false;
    m_unread.clear();
    m_kept.clear();
    QFile file;
    if (!QFileInfo::exists(m_path) && !QFileInfo(m_path).isSymLink())
        return;
    // A pipe or a device in the file's place is never opened: one nobody writes to would hold
    // the start (or the reload that an outside change sets off) for good.
    if (!openRegularFile(file, m_path)) {
        const int error = errno;
        m_loadError = QFileInfo(m_path).isFile() || !QFileInfo::exists(m_path) ? QString::fromLocal8Bit(std::strerror(error))
                                                                               : QStringLiteral("it isn't a regular file");
        m_keepBadFile = true;
        qCWarning(lcDefaults) << "user defaults unreadable:" << m_loadError.value();
        return;
    }
    if (file.size() > kMaxFileSize) {
        m_loadError = QStringLiteral("the file is larger than %1 bytes").arg(kMaxFileSize);
        m_keepBadFile = true;
        qCWarning(lcDefaults) << "user defaults file too large to read:" << file.size() << "bytes";
        return;
    }
    const QByteArray bytes = file.read(kMaxFileSize + 1);
    if (bytes.size() > kMaxFileSize) {
        m_loadError = QStringLiteral("the file is larger than %1 bytes").arg(kMaxFileSize);
        m_keepBadFile = true;
        qCWarning(lcDefaults) << "user defaults file too large to read";
        return;
    }
    auto decoded = decode(bytes, m_skipped);
    if (!decoded) {
        m_loadError = decoded.error();
        m_keepBadFile = true;
        qCWarning(lcDefaults) << "user defaults file does not decode:" << decoded.error();
        // One damaged place must not reset every setting: the entries that still read are used.
        m_skipped = 0;
        m_values = salvage::entries(bytes, m_unread, m_skipped);
        m_salvaged = !m_values.empty();
        if (m_salvaged)
            qCWarning(lcDefaults) << "read" << m_values.size() << "entries of the damaged file;" << m_unread.size()
                                  << "values could not be read";
        return;
    }
    if (m_skipped > 0) {
        qCWarning(lcDefaults) << "skipped" << m_skipped << "undecodable user-defaults entries";
        // Remember the entries that did not decode whole, to write them back unchanged.
        const QJsonObject values = QJsonDocument::fromJson(bytes).object().value(QStringLiteral("values")).toObject();
        for (auto it = values.begin(); it != values.end(); ++it) {
            int skippedHere = 0;
            std::optional<DefaultsValue> value = decodeValue(it.value(), skippedHere, 0);
            if (!value || skippedHere > 0)
                m_kept.insert_or_assign(it.key(), KeptEntry{it.value(), std::move(value)});
        }
    }
    m_values = std::move(*decoded);
}

QByteArray FileUserDefaults::encodeKeeping() const
{
    if (m_kept.empty())
        return encode(m_values);
    QJsonObject all;
    for (const auto& [k, v] : m_values)
        all.insert(k, encodeValue(v));
    for (const auto& [k, kept] : m_kept) {
        const auto it = m_values.find(k);
        const bool untouched = it == m_values.end() ? !kept.decoded : (kept.decoded && it->second == *kept.decoded);
        if (untouched)
            all.insert(k, kept.raw);
    }
    QJsonObject root;
    root.insert(QStringLiteral("format"), 1);
    root.insert(QStringLiteral("values"), all);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool FileUserDefaults::holdsWrites() const
{
    return m_holdUntilTold && m_keepBadFile && m_keptPath && !StoreDamageReport::shared().isTold();
}

void FileUserDefaults::reload()
{
    const auto before = m_values;
    m_values.clear();
    load();
    std::vector<QString> changedKeys;
    for (const auto& [k, v] : before) {
        auto it = m_values.find(k);
        if (it == m_values.end() || !(it->second == v))
            changedKeys.push_back(k);
    }
    for (const auto& [k, v] : m_values) {
        if (!before.contains(k))
            changedKeys.push_back(k);
    }
    for (const QString& k : changedKeys)
        notifyChanged(k);
}

void FileUserDefaults::changed()
{
    if (m_access == Access::readOnly)
        return;
    m_dirty = true;
    // While the damaged file waits for the user, or while saves fail, asked again now and
    // then rather than soon.
    if (!m_saveTask.isArmed())
        armSave(holdsWrites() || m_saveFailing ? kHeldSaveDelay : kSaveDelay);
}

void FileUserDefaults::armSave(std::chrono::milliseconds delay)
{
    m_saveTask.arm(delay, [this] { timedSave(); });
}

void FileUserDefaults::timedSave()
{
    if (holdsWrites()) {
        armSave(kHeldSaveDelay); // written once the user has been told
        return;
    }
    auto saved = flush();
    if (saved)
        return;
    qCWarning(lcDefaults) << "could not save user defaults:" << saved.error();
    // The changes exist only in memory now (flush() tries again in a while): the user hears
    // of it once for a run of failures.
    const bool first = !m_saveFailing;
    m_saveFailing = true;
    if (first && onSaveFailed)
        onSaveFailed(saved.error());
}

std::expected<void, QString> FileUserDefaults::flush()
{
    m_saveTask.cancel();
    if (m_access == Access::readOnly || !m_dirty)
        return {};
    auto written = writeFile();
    if (written)
        m_saveFailing = false;
    else
        armSave(kHeldSaveDelay); // what is only in memory is tried again
    return written;
}

std::expected<void, QString> FileUserDefaults::writeFile()
{
    // Only the timed save waits for the user to be told. A flush is asked for by whoever needs
    // the values on disk now (the settings process about to read them, the quit), and the
    // damaged bytes are safe in their kept copy: holding it back would show that reader the
    // damaged file's defaults and lose every change since the start to a crash.
    const QFileInfo info(m_path);
    if (auto made = ensurePrivateDirectory(info.absolutePath()); !made)
        return std::unexpected(made.error());
    if (m_keepBadFile && m_keptPath && info.exists()) {
        m_keepBadFile = false; // its bytes are in the kept copy already
    } else if (m_keepBadFile && info.exists()) {
        // Never lose a file we could not read: keep it beside the new one.
        QString aside;
        for (int n = 1; n < 1000; ++n) {
            aside = m_path + QStringLiteral(".unreadable-") + QString::number(n);
            if (!QFileInfo::exists(aside))
                break;
        }
        if (!QFile::rename(m_path, aside))
            return std::unexpected(QStringLiteral("Couldn't set aside the unreadable preferences file."));
        m_keepBadFile = false;
    }
    WholeSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return std::unexpected(file.errorString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(encodeKeeping());
    if (!file.commit())
        return std::unexpected(file.errorString());
    m_dirty = false;
    return {};
}

} // namespace kv
