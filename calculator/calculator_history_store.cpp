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
    UErrorCode status = U_ZERO_ERROR;
    // The user's locale; the C locale has no collation of its own (ICU's POSIX one counts case
    // as a primary difference), so it gets the root collation.
    const QString localeName = QLocale::system().name();
    const icu::Locale locale(localeName == QStringLiteral("C") ? "" : localeName.toUtf8().constData());
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_SUCCESS(status)) {
        collator->setStrength(icu::Collator::SECONDARY);
        collator->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
    }
    const icu::UnicodeString pattern = toICU(q);
    std::unique_ptr<icu::StringSearch> searcher;
    if (U_SUCCESS(status)) {
        auto* rules = dynamic_cast<icu::RuleBasedCollator*>(collator.get());
        if (rules)
            searcher = std::make_unique<icu::StringSearch>(pattern, icu::UnicodeString(u" "), rules, nullptr, status);
    }
    auto contains = [&](const QString& text) {
        if (!searcher || U_FAILURE(status))
            return text.contains(q, Qt::CaseInsensitive);
        UErrorCode local = U_ZERO_ERROR;
        searcher->setText(toICU(text), local);
        searcher->reset();
        return U_SUCCESS(local) && searcher->first(local) != USEARCH_DONE && U_SUCCESS(local);
    };
    for (const auto& entry : m_entries.value()) {
        if (contains(entry.expression) || contains(entry.result)
            || (entry.result.contains(u',') && contains(QString(entry.result).remove(u','))))
            results.push_back(entry);
    }
    m_searchMemo = SearchMemo{q, m_revision.value(), results};
    return results;
}

} // namespace kv::calc
