#include "calculator/calculator_history_store.h"

#include "platform/clock.h"
#include "platform/numbers.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QLoggingCategory>
#include <QSaveFile>

#include <unicode/coll.h>
#include <unicode/stsearch.h>

#include <algorithm>
#include <memory>

namespace kv::calc {

Q_LOGGING_CATEGORY(lcCalcHistory, "com.kestrova.calculator.history")

namespace {

QString historyText(const char* english) { return QCoreApplication::translate("CalculatorHistory", english); }

bool canonicallyEqual(const QString& a, const QString& b)
{
    return a == b || a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

void appendJsonString(QByteArray& out, const QString& text)
{
    out += '"';
    for (const char c : text.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte < 0x20) {
                static const char* hex = "0123456789abcdef";
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

icu::UnicodeString toICU(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
}

} // namespace

bool CalcHistoryEntry::operator==(const CalcHistoryEntry& other) const
{
    return id == other.id && createdAt == other.createdAt && canonicallyEqual(expression, other.expression)
           && canonicallyEqual(result, other.result);
}

std::optional<DecodedCalcHistory> decodeCalcHistory(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    DecodedCalcHistory decoded;
    for (const QJsonValue& element : document.array()) {
        const QJsonObject object = element.toObject();
        const QJsonValue id = object.value(QStringLiteral("id"));
        const QJsonValue expression = object.value(QStringLiteral("expression"));
        const QJsonValue result = object.value(QStringLiteral("result"));
        const QJsonValue createdAt = object.value(QStringLiteral("createdAt"));
        const QUuid uuid = QUuid::fromString(id.toString());
        if (!element.isObject() || !id.isString() || uuid.isNull() || !expression.isString() || !result.isString()
            || !createdAt.isDouble()) {
            ++decoded.skipped;
            continue;
        }
        decoded.entries.push_back({uuid, expression.toString(), result.toString(), createdAt.toDouble()});
    }
    return decoded;
}

QByteArray encodeCalcHistory(const std::vector<CalcHistoryEntry>& entries)
{
    // Members in the order the file format gives them; QJsonObject would sort them.
    QByteArray out = "[";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        if (i > 0)
            out += ',';
        out += "{\"id\":";
        appendJsonString(out, entry.id.toString(QUuid::WithoutBraces).toUpper());
        out += ",\"expression\":";
        appendJsonString(out, entry.expression);
        out += ",\"result\":";
        appendJsonString(out, entry.result);
        out += ",\"createdAt\":";
        out += QByteArray::fromStdString(formatDouble(entry.createdAt));
        out += '}';
    }
    out += ']';
    return out;
}

CalculatorHistoryStore::CalculatorHistoryStore(QString filePath, const Clock& clock)
    : m_file(std::move(filePath)), m_clock(clock)
{
    m_entries.set(read(true));
}

CalculatorHistoryStore::~CalculatorHistoryStore() = default;

QString CalculatorHistoryStore::defaultFilePath(const QString& applicationSupport)
{
    return applicationSupport + QStringLiteral("/calculator-history.json");
}

std::vector<CalcHistoryEntry> CalculatorHistoryStore::read(bool setAsideUnreadable)
{
    QFile file(m_file);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    auto decoded = decodeCalcHistory(file.readAll());
    if (!decoded) {
        qCWarning(lcCalcHistory) << "the calculator history file does not read; it is kept aside at the next write";
        m_unreadableOnDisk = setAsideUnreadable || m_unreadableOnDisk;
        return {};
    }
    if (decoded->skipped > 0)
        qCWarning(lcCalcHistory) << decoded->skipped << "calculator history entries do not read and were skipped";
    return std::move(decoded->entries);
}

void CalculatorHistoryStore::record(const QString& expression, const QString& result)
{
    const auto& current = m_entries.value();
    if (!current.empty() && canonicallyEqual(current.front().expression, expression)
        && canonicallyEqual(current.front().result, result))
        return;
    std::vector<CalcHistoryEntry> next;
    next.reserve(std::min(current.size() + 1, kLimit));
    next.push_back({QUuid::createUuid(), expression, result, toReferenceSeconds(m_clock.now())});
    for (const auto& entry : current) {
        if (next.size() >= kLimit)
            break;
        next.push_back(entry);
    }
    m_entries.set(std::move(next));
    save();
}

void CalculatorHistoryStore::remove(const QUuid& id)
{
    std::vector<CalcHistoryEntry> next = m_entries.value();
    std::erase_if(next, [&](const CalcHistoryEntry& entry) { return entry.id == id; });
    m_entries.set(std::move(next));
    save();
}

void CalculatorHistoryStore::replaceAll(std::vector<CalcHistoryEntry> entries)
{
    std::stable_sort(entries.begin(), entries.end(),
                     [](const CalcHistoryEntry& a, const CalcHistoryEntry& b) { return a.createdAt > b.createdAt; });
    if (entries.size() > kLimit)
        entries.resize(kLimit);
    m_entries.set(std::move(entries));
    save();
}

void CalculatorHistoryStore::save()
{
    m_revision.set(m_revision.value() + 1);
    QString problem;
    if (auto folder = ensurePrivateDirectory(QFileInfo(m_file).absolutePath()); !folder) {
        problem = folder.error();
    } else {
        if (m_unreadableOnDisk && QFile::exists(m_file)) {
            // Nothing is lost: the unreadable file stays beside the new one.
            const QString aside = m_file + QStringLiteral(".unreadable-")
                                  + QString::number(static_cast<qint64>(toReferenceSeconds(m_clock.now())));
            if (QFile::rename(m_file, aside))
                m_unreadableOnDisk = false;
        }
        QSaveFile file(m_file);
        if (!file.open(QIODevice::WriteOnly) || file.write(encodeCalcHistory(m_entries.value())) < 0 || !file.commit())
            problem = file.errorString();
        else
            QFile::setPermissions(m_file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    if (problem.isEmpty()) {
        m_reportedWriteFailure = false;
        return;
    }
    qCWarning(lcCalcHistory) << "could not write the calculator history";
    if (!m_reportedWriteFailure && onWriteFailed) {
        m_reportedWriteFailure = true;
        onWriteFailed(historyText("Could not save the calculator history: %1").arg(problem));
    }
}

void CalculatorHistoryStore::reload()
{
    std::vector<CalcHistoryEntry> fresh = read(false);
    if (fresh == m_entries.value())
        return;
    m_entries.set(std::move(fresh));
    m_revision.set(m_revision.value() + 1);
}

std::vector<CalcHistoryEntry> CalculatorHistoryStore::search(const QString& query)
{
    // Spaces and tabs at either end go; line breaks stay.
    qsizetype start = 0, end = query.size();
    auto isBlank = [](QChar c) { return c.isSpace() && c != u'\n' && c != u'\r' && c != u'\u2028' && c != u'\u2029'; };
    while (start < end && isBlank(query[start]))
        ++start;
    while (end > start && isBlank(query[end - 1]))
        --end;
    const QString q = query.mid(start, end - start);
    if (q.isEmpty())
        return m_entries.value();
    if (m_searchMemo && m_searchMemo->query == q && m_searchMemo->revision == m_revision.value())
        return m_searchMemo->results;

    std::vector<CalcHistoryEntry> results;
    // The user's locale; the C locale has no collation of its own (ICU's POSIX one counts case
    // as a primary difference), so it gets the root collation. Made once per locale.
    const QString localeName = QLocale::system().name();
    UErrorCode status = U_ZERO_ERROR;
    if (!m_collator || m_collatorLocale != localeName) {
        const icu::Locale locale(localeName == QStringLiteral("C") ? "" : localeName.toUtf8().constData());
        m_collator.reset(icu::Collator::createInstance(locale, status));
        m_collatorLocale = localeName;
        if (U_SUCCESS(status) && m_collator) {
            m_collator->setStrength(icu::Collator::SECONDARY);
            m_collator->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
        }
        if (U_FAILURE(status))
            m_collator.reset();
    }
    const auto& entries = m_entries.value();
    auto* rules = dynamic_cast<icu::RuleBasedCollator*>(m_collator.get());
    if (!rules || q.contains(QChar(0xFFFD))) {
        // Without a collator (or with the separator in the query), entry by entry.
        for (const auto& entry : entries)
            if (entry.expression.contains(q, Qt::CaseInsensitive) || entry.result.contains(q, Qt::CaseInsensitive)
                || QString(entry.result).remove(u',').contains(q, Qt::CaseInsensitive))
                results.push_back(entry);
    } else {
        // One pass over all the texts joined by U+FFFD, which has a weight of its own, so no
        // match spans two texts; each match is mapped back to its entry.
        QString haystack;
        std::vector<qsizetype> ends; // where each entry's texts end
        ends.reserve(entries.size());
        for (const auto& entry : entries) {
            haystack += entry.expression + QChar(0xFFFD) + entry.result + QChar(0xFFFD);
            if (entry.result.contains(u','))
                haystack += QString(entry.result).remove(u',') + QChar(0xFFFD);
            ends.push_back(haystack.size());
        }
        icu::StringSearch searcher(toICU(q), toICU(haystack), rules, nullptr, status);
        std::size_t taken = 0; // entries before this one are decided
        for (int32_t at = U_SUCCESS(status) ? searcher.first(status) : USEARCH_DONE; at != USEARCH_DONE && U_SUCCESS(status);
             at = searcher.next(status)) {
            const auto entry = static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), qsizetype(at)) - ends.begin());
            if (entry >= entries.size() || entry < taken)
                continue;
            results.push_back(entries[entry]);
            taken = entry + 1;
            if (taken < ends.size() && ends[entry] < haystack.size())
                searcher.setOffset(static_cast<int32_t>(ends[entry]), status); // on to the next entry
        }
    }
    m_searchMemo = SearchMemo{q, m_revision.value(), results};
    return results;
}

} // namespace kv::calc
