/*
 * Keeps two emoji lists in memory, the frequently picked and the pinned, each backed by a JSON
 * file. Loading passes the file through a size-limited read, a parse that skips bad entries, and a
 * cleaning step that drops duplicates and cuts to the limit. A recorded pick or a changed pin
 * edits the list, raises the revision, writes the file and then notifies, so an observer reads the
 * finished state. Frequent glyphs match by exact text, pinned ones by canonically composed form.
 */
#include "emoji/emoji_stores.h"

#include "platform/fd_io.h"
#include "platform/paths.h"
#include "platform/whole_save_file.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>

namespace kv {
namespace {

// False when the directory, the open, the write or the commit fails. A short write stops at the
// &&, so a partial file is not committed.
bool writePrivateFile(const QString& path, const QByteArray& bytes)
{
    if (!ensurePrivateDirectory(QFileInfo(path).absolutePath()))
        return false;
    WholeSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Owner-only permissions are set before the first byte goes in.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return file.write(bytes) == bytes.size() && file.commit();
}

// The stores' files hold a few hundred short records: one many times that is not theirs, and a
// FIFO or a device in a file's place would hold the start. Either is read as empty.
QByteArray readEmojiStoreFile(const QString& path)
{
    // 4 << 20 is 4,194,304 bytes.
    constexpr qint64 kMostEmojiStoreBytes = qint64(4) << 20;
    // A missing file is the normal first start, so it returns empty without the warning below.
    if (!QFileInfo::exists(path))
        return {};
    if (auto bytes = readRegularFile(path, kMostEmojiStoreBytes))
        return *bytes;
    qWarning("The emoji file %s is not a regular file of at most %lld bytes; it was not read", qUtf8Printable(path),
             static_cast<long long>(kMostEmojiStoreBytes));
    return {};
}

// Puts a glyph in NFC so that two spellings compare equal: "e" followed by U+0301 becomes the
// single "é". U+FE0F has no composition and stays, so "☝" with it and without it remain two
// glyphs. If ICU fails, the text comes back as it was, and the comparison falls back to exact
// text.
QString composedGlyph(const QString& glyph)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return glyph;
    const icu::UnicodeString source(reinterpret_cast<const char16_t*>(glyph.utf16()), int32_t(glyph.size()));
    const icu::UnicodeString composed = nfc->normalize(source, status);
    if (U_FAILURE(status))
        return glyph;
    // The constructor copies the characters, which it must, as the buffer dies with `composed`.
    return QString(reinterpret_cast<const QChar*>(composed.getBuffer()), composed.length());
}

} // namespace

// readFile() uses m_filePath, so the path has to stay declared before m_records in the class. The
// clock is held by reference and must outlive the store.
FrequentEmojiStore::FrequentEmojiStore(QString filePath, const Clock& clock)
    : m_filePath(std::move(filePath)), m_clock(clock), m_records(readFile())
{
}

std::vector<FrequentEmoji> FrequentEmojiStore::readFile() const
{
    return sanitizedRecords(decode(readEmojiStoreFile(m_filePath)));
}

// Reads what it can: a document that is not an array gives no records, and a bad element is
// skipped without losing its neighbours. An element that is no object turns into an empty one and
// fails the type checks.
std::vector<FrequentEmoji> FrequentEmojiStore::decode(const QByteArray& json)
{
    std::vector<FrequentEmoji> records;
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isArray())
        return records;
    for (const QJsonValue& value : document.array()) {
        const QJsonObject object = value.toObject();
        const QJsonValue glyph = object.value(QStringLiteral("glyph"));
        const QJsonValue count = object.value(QStringLiteral("count"));
        const QJsonValue lastUsed = object.value(QStringLiteral("lastUsed"));
        if (!glyph.isString() || !count.isDouble() || !lastUsed.isDouble())
            continue;
        const double countValue = count.toDouble();
        // Only whole counts from 1 pass, so 2.5 and 0 are skipped. The upper bound lies below
        // 2^53, where a double still holds each integer exactly, so the cast loses nothing.
        if (countValue != std::floor(countValue) || countValue < 1 || countValue > 9.0e15)
            continue;
        records.push_back({glyph.toString(), std::int64_t(countValue), fromReferenceSeconds(lastUsed.toDouble())});
    }
    return records;
}

QByteArray FrequentEmojiStore::encode(const std::vector<FrequentEmoji>& records)
{
    QJsonArray array;
    for (const FrequentEmoji& record : records) {
        QJsonObject object;
        object.insert(QStringLiteral("glyph"), record.glyph);
        object.insert(QStringLiteral("count"), qint64(record.count));
        object.insert(QStringLiteral("lastUsed"), toReferenceSeconds(record.lastUsed));
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Sorts newest first before removing duplicates, so the latest record of a glyph wins with its own
// count; counts are not added up. Cutting at kLimit then drops the oldest.
std::vector<FrequentEmoji> FrequentEmojiStore::sanitizedRecords(std::vector<FrequentEmoji> records)
{
    std::erase_if(records, [](const FrequentEmoji& r) { return r.glyph.isEmpty() || r.count < 1; });
    std::stable_sort(records.begin(), records.end(),
                     [](const FrequentEmoji& a, const FrequentEmoji& b) { return a.lastUsed > b.lastUsed; });
    QSet<QString> seen;
    std::vector<FrequentEmoji> kept;
    for (FrequentEmoji& record : records) {
        if (seen.contains(record.glyph))
            continue;
        seen.insert(record.glyph);
        kept.push_back(std::move(record));
        if (kept.size() == kLimit)
            break;
    }
    return kept;
}

// The list stays ordered by latest pick: the old record is taken out and the new one, with its
// count carried on, goes to the front. A glyph with count 3 comes back at the front with 4.
void FrequentEmojiStore::recordUse(const QString& glyph)
{
    ++m_revision;
    FrequentEmoji record{glyph, 1, m_clock.now()};
    const auto existing = std::find_if(m_records.begin(), m_records.end(), [&](const FrequentEmoji& r) { return r.glyph == glyph; });
    if (existing != m_records.end()) {
        record.count = existing->count + 1;
        m_records.erase(existing);
    }
    m_records.insert(m_records.begin(), std::move(record));
    // The back holds the glyph picked longest ago, so that is the one to go.
    if (m_records.size() > kLimit)
        m_records.resize(kLimit);
    save();
    m_observers.notify();
}

QStringList FrequentEmojiStore::topGlyphs(std::size_t n) const
{
    // The sorted list is kept for one revision. Any change to m_records must therefore raise
    // m_revision, or the old order would be served.
    if (!m_sortedMemo || m_sortedMemo->first != m_revision) {
        std::vector<FrequentEmoji> sorted = m_records;
        std::stable_sort(sorted.begin(), sorted.end(), [](const FrequentEmoji& a, const FrequentEmoji& b) {
            if (a.count != b.count)
                return a.count > b.count;
            return a.lastUsed > b.lastUsed;
        });
        QStringList glyphs;
        for (const FrequentEmoji& record : sorted)
            glyphs.append(record.glyph);
        m_sortedMemo = std::pair{m_revision, glyphs};
    }
    // `n` is clamped before the cast, so a huge value can't turn negative; asking for 10 of 2
    // glyphs gives 2.
    return m_sortedMemo->second.mid(0, qsizetype(std::min<std::size_t>(n, std::size_t(m_sortedMemo->second.size()))));
}

void FrequentEmojiStore::reload()
{
    std::vector<FrequentEmoji> records = readFile();
    // Equal records leave the revision and the sorted memo alone and wake no observer.
    if (records == m_records)
        return;
    m_records = std::move(records);
    ++m_revision;
    m_observers.notify();
}

void FrequentEmojiStore::save() const
{
    // A failed write keeps the records in memory; the next pick writes them again.
    (void)writePrivateFile(m_filePath, encode(m_records));
}

void FrequentEmojiStore::restore(std::vector<FrequentEmoji> records)
{
    ++m_revision;
    m_records = sanitizedRecords(std::move(records));
    save();
    m_observers.notify();
}

PinnedEmojiStore::PinnedEmojiStore(QString filePath) : m_filePath(std::move(filePath))
{
    const QJsonDocument document = QJsonDocument::fromJson(readEmojiStoreFile(m_filePath));
    QStringList glyphs;
    // A document that is no array yields an empty array here, so a damaged file gives no pins.
    for (const QJsonValue& value : document.array())
        if (value.isString())
            glyphs.append(value.toString());
    m_glyphs = sanitizedGlyphs(glyphs);
}

bool PinnedEmojiStore::sameGlyph(const QString& a, const QString& b)
{
    // The plain comparison comes first and spares the normalising when the texts are identical.
    return a == b || composedGlyph(a) == composedGlyph(b);
}

// Duplicates are judged by composed form, but the glyph is kept as first written: "é" followed by
// its decomposed spelling leaves the first.
QStringList PinnedEmojiStore::sanitizedGlyphs(const QStringList& glyphs)
{
    QStringList kept;
    QSet<QString> seen;
    for (const QString& glyph : glyphs) {
        if (glyph.isEmpty())
            continue;
        const QString composed = composedGlyph(glyph);
        if (seen.contains(composed))
            continue;
        seen.insert(composed);
        kept.append(glyph);
        if (std::size_t(kept.size()) == kLimit)
            break;
    }
    return kept;
}

qsizetype PinnedEmojiStore::position(const QString& glyph) const
{
    for (qsizetype i = 0; i < m_glyphs.size(); ++i)
        if (sameGlyph(m_glyphs[i], glyph))
            return i;
    return -1;
}

PinnedEmojiStore::Toggle PinnedEmojiStore::toggle(const QString& glyph)
{
    if (glyph.isEmpty())
        return Toggle::ignored;
    // Looked up before the limit is checked, so a full list can still be unpinned from. A refused
    // pin returns without a save or a notification.
    const qsizetype at = position(glyph);
    Toggle result = Toggle::unpinned;
    if (at >= 0) {
        m_glyphs.removeAt(at);
    } else {
        if (std::size_t(m_glyphs.size()) >= kLimit)
            return Toggle::refusedAtLimit;
        m_glyphs.append(glyph);
        result = Toggle::pinned;
    }
    save();
    return result;
}

void PinnedEmojiStore::swap(const QString& a, const QString& b)
{
    const qsizetype first = position(a);
    const qsizetype second = position(b);
    if (first < 0 || second < 0)
        return;
    m_glyphs.swapItemsAt(first, second);
    save();
}

void PinnedEmojiStore::replaceGlyphs(QStringList glyphs)
{
    // The sizes are compared first because this form of std::equal reads as many items from
    // m_glyphs as `glyphs` has.
    if (glyphs.size() == m_glyphs.size() &&
        std::equal(glyphs.begin(), glyphs.end(), m_glyphs.begin(), [](const QString& x, const QString& y) { return sameGlyph(x, y); }))
        return;
    m_glyphs = std::move(glyphs);
    m_observers.notify();
}

// The change stays in memory even when the write fails. Observers are told either way, and the
// failure callback runs after them; it is tested first because calling an empty std::function
// throws.
void PinnedEmojiStore::save()
{
    ++m_revision;
    const bool written = writePrivateFile(m_filePath, QJsonDocument(QJsonArray::fromStringList(m_glyphs)).toJson(QJsonDocument::Compact));
    m_observers.notify();
    if (!written && onPersistenceFailure)
        onPersistenceFailure();
}

} // namespace kv
