#pragma once
// The prepared form of a name or query that the launcher's match works on: folded (or
// transliterated) UTF-16 units and the camel-case humps of the text as written. Both members
// are implicitly shared, so copying a SearchText never allocates.

#include <QList>
#include <QString>
#include <QStringView>

#include <cstddef>

namespace kv {

struct SearchText {
    QString units;
    QList<int> humps;
    // One bit per unit value (modulo 64) of the non-separator units: a query needing a bit
    // the candidate lacks cannot match, which rejects most candidates without a scan.
    quint64 unitMask = 0;

    SearchText() = default;
    SearchText(QString u, QList<int> h) : units(std::move(u)), humps(std::move(h)), unitMask(maskOf(units)) {}
    static quint64 maskOf(QStringView units);

    // With `transliterate` and a transliterated key the units are the key and there are no
    // humps; otherwise the folded text with the humps of `text` as written.
    static SearchText make(QStringView text, bool transliterate);
    // Folded, never transliterated.
    static SearchText plain(QStringView text);
    static QList<int> humpsOf(QStringView text);
    static SearchText joined(const SearchText& first, const SearchText& second);

    friend bool operator==(const SearchText&, const SearchText&) = default;
};

size_t qHash(const SearchText& text, size_t seed = 0);

} // namespace kv
