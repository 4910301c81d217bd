#include "launcher/matching/name_order.h"

#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace kv::NameOrder {
namespace {

// Printable ASCII in the root collation's primary order; a letter stands for both its cases.
constexpr std::string_view kRootOrder = " _-,;:!?.'\"()[]{}@*/\\&#%`^+<=>|~$0123456789abcdefghijklmnopqrstuvwxyz";

constexpr std::array<unsigned char, 128> ranks()
{
    std::array<unsigned char, 128> table{};
    for (std::size_t i = 0; i < kRootOrder.size(); ++i) {
        const auto c = static_cast<unsigned char>(kRootOrder[i]);
        table[c] = static_cast<unsigned char>(i + 1);
        if (c >= 'a' && c <= 'z')
            table[c - 'a' + 'A'] = static_cast<unsigned char>(i + 1);
    }
    return table;
}

constexpr std::array<unsigned char, 128> kRank = ranks();
constexpr int kLongestDigitRun = 254;

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Menu titles end in one ("Set Volume…"); the collation weighs it as three full stops.
constexpr char16_t kEllipsis = u'\u2026';

using Key = QVarLengthArray<unsigned char, 96>;

// A run of digits, with `numeric`, is the digits' rank, the count of its digits without the
// leading zeros (one zero when all are), then those digits: longer numbers go after shorter.
void appendKey(QStringView text, bool numeric, Key& key)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size;) {
        const char16_t c = text[i].unicode();
        if (c == kEllipsis) {
            key.append(kRank[u'.']);
            key.append(kRank[u'.']);
            key.append(kRank[u'.']);
            ++i;
            continue;
        }
        if (!numeric || !isDigit(c)) {
            // A text that does not fit gets no order of its own, but is never read past the table.
            key.append(c < kRank.size() ? kRank[c] : 0);
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < size && isDigit(text[end].unicode()))
            ++end;
        qsizetype first = i;
        while (first + 1 < end && text[first].unicode() == u'0')
            ++first;
        key.append(kRank[u'0']);
        key.append(static_cast<unsigned char>(end - first));
        for (qsizetype d = first; d < end; ++d)
            key.append(static_cast<unsigned char>(text[d].unicode()));
        i = end;
    }
}

int compareKeys(const unsigned char* a, qsizetype na, const unsigned char* b, qsizetype nb)
{
    const int c = std::memcmp(a, b, static_cast<std::size_t>(std::min(na, nb)));
    if (c != 0)
        return c < 0 ? -1 : 1;
    return na < nb ? -1 : (na > nb ? 1 : 0);
}

} // namespace

bool asciiFollowsRoot(const QLocale& locale)
{
    // Languages whose tailorings leave ASCII alone; the tests hold each against its collator.
    switch (locale.language()) {
    case QLocale::C:
    case QLocale::English:
    case QLocale::German:
    case QLocale::French:
    case QLocale::Italian:
    case QLocale::Portuguese:
    case QLocale::Dutch:
    case QLocale::Spanish:
        return true;
    default:
        return false;
    }
}

bool fitsAsciiOrder(QStringView text)
{
    int digits = 0;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if ((c < 0x20 || c > 0x7e) && c != kEllipsis)
            return false;
        digits = isDigit(c) ? digits + 1 : 0;
        if (digits > kLongestDigitRun)
            return false;
    }
    return true;
}

int compareAscii(QStringView a, QStringView b, bool numeric)
{
    Key ka, kb;
    appendKey(a, numeric, ka);
    appendKey(b, numeric, kb);
    return compareKeys(ka.constData(), ka.size(), kb.constData(), kb.size());
}

QByteArray asciiKey(QStringView text, bool numeric)
{
    Key key;
    appendKey(text, numeric, key);
    return QByteArray(reinterpret_cast<const char*>(key.constData()), key.size());
}

CaseInsensitiveCollator::CaseInsensitiveCollator(const QLocale& locale)
    : m_locale(locale)
    , m_codePoints(locale.language() == QLocale::C)
    , m_asciiAsRoot(asciiFollowsRoot(locale))
{
}

CaseInsensitiveCollator::~CaseInsensitiveCollator() = default;

int CaseInsensitiveCollator::compare(const QString& a, const QString& b) const
{
    // QCollator itself compares by code point in the C locale.
    if (m_codePoints)
        return QString::compare(a, b, Qt::CaseInsensitive);
    if (m_asciiAsRoot && fitsAsciiOrder(a) && fitsAsciiOrder(b))
        return compareAscii(a, b, false);
    if (!m_collator) {
        m_collator = std::make_unique<QCollator>(m_locale);
        m_collator->setCaseSensitivity(Qt::CaseInsensitive);
    }
    return m_collator->compare(a, b);
}

} // namespace kv::NameOrder
