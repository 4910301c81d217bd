#pragma once
// Names in the order of the user's collation, without loading the collation tables when a
// cheaper rule gives the same answer. The collations of most languages order printable ASCII
// (and the ellipsis, weighed as three full stops) as the root collation does: one weight per
// character, case on a level the launcher ignores. QCollator compares by code point in the C
// locale. Loading a collator costs a few megabytes of resident tables and code, which a start
// whose names are plain ASCII never needs.

#include <QByteArray>
#include <QCollator>
#include <QLocale>
#include <QString>
#include <QStringView>

#include <memory>

namespace kv::NameOrder {

// Whether the collation of `locale` orders printable ASCII as the root collation does.
bool asciiFollowsRoot(const QLocale& locale);

// Whether `text` is printable ASCII (space to tilde) or the ellipsis, with no run of more than
// 254 digits.
bool fitsAsciiOrder(QStringView text);

// The root collation's order of two texts that fit, case ignored (secondary strength); with
// `numeric`, runs of digits compare by value and leading zeros do not count.
int compareAscii(QStringView a, QStringView b, bool numeric);

// Bytes whose order (byte by byte, the shorter first) is compareAscii's.
QByteArray asciiKey(QStringView text, bool numeric);

// Answers as a case-insensitive QCollator for `locale` does; the collator is made at the
// first pair the cheaper rules cannot order. One instance belongs to one thread.
class CaseInsensitiveCollator {
public:
    explicit CaseInsensitiveCollator(const QLocale& locale = QLocale());
    CaseInsensitiveCollator(const CaseInsensitiveCollator&) = delete;
    CaseInsensitiveCollator& operator=(const CaseInsensitiveCollator&) = delete;
    ~CaseInsensitiveCollator();

    int compare(const QString& a, const QString& b) const;

private:
    QLocale m_locale;
    bool m_codePoints = false;
    bool m_asciiAsRoot = false;
    mutable std::unique_ptr<QCollator> m_collator;
};

} // namespace kv::NameOrder
