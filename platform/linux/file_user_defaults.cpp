#include "platform/linux/file_user_defaults.h"

#include "platform/clock.h"
#include "platform/numbers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSaveFile>

#include <cmath>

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

} // namespace

FileUserDefaults::FileUserDefaults(QString filePath, Scheduler& scheduler, Access access)
    : m_path(std::move(filePath)), m_access(access), m_saveTask(scheduler)
{
    load();
}

FileUserDefaults::~FileUserDefaults()
{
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
        return std::unexpected(error.errorString());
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
    m_kept.clear();
    QFile file(m_path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        m_loadError = file.errorString();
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
    if (!m_saveTask.isArmed()) {
        m_saveTask.arm(kSaveDelay, [this] {
            if (auto r = flush(); !r)
                qCWarning(lcDefaults) << "could not save user defaults:" << r.error();
        });
    }
}

std::expected<void, QString> FileUserDefaults::flush()
{
    m_saveTask.cancel();
    if (m_access == Access::readOnly || !m_dirty)
        return {};
    const QFileInfo info(m_path);
    if (auto made = ensurePrivateDirectory(info.absolutePath()); !made)
        return std::unexpected(made.error());
    if (m_keepBadFile && info.exists()) {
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
    QSaveFile file(m_path);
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
