#!/usr/bin/env python3
"""Writes files/core/path_order_tables.inc: what the cold query command needs of Unicode to
order paths as the program does (grapheme counts and the composed form) for the scripts of a
home's names: Latin with accents composed or decomposed, CJK ideographs, kana, Hangul and the
full-width forms. Made from Python's Unicode data; files_tests checks the tables against Qt's.

    python3 files/tools/make_order_tables.py > files/core/path_order_tables.inc
"""
import unicodedata as u

MARKS = [c for c in list(range(0x300, 0x370)) + [0x3099, 0x309A] if c not in (0x340, 0x341, 0x343, 0x344, 0x34F)]
# U+00AD, a format character, ends its cluster as a control character does (path_order.cpp).
SPANS = [(0x20, 0x7F), (0xA0, 0xAD), (0xAE, 0x300), (0x1E00, 0x1F00), (0x3000, 0x302A), (0x3030, 0x3099), (0x309B, 0x3100),
         (0x4E00, 0xA000), (0xAC00, 0xD7A4), (0xFF01, 0xFF9E)]


def starters():
    out = set()
    for a, b in SPANS:
        for c in range(a, b):
            if u.category(chr(c)) != 'Cn' and u.combining(chr(c)) == 0:
                out.add(c)
    return out


def runs(points):
    points = sorted(points)
    result, start, prev = [], points[0], points[0]
    for c in points[1:]:
        if c != prev + 1:
            result.append((start, prev + 1))
            start = c
        prev = c
    result.append((start, prev + 1))
    return result


def full(c):
    d = u.decomposition(chr(c))
    if not d or d.startswith('<'):
        return [c]
    out = []
    for x in d.split():
        out += full(int(x, 16))
    return out


def main():
    s = starters()
    marks = set(MARKS)
    for m in MARKS:
        assert u.decomposition(chr(m)) == ''
    decompositions = {}
    for c in sorted(s):
        d = full(c)
        if d != [c]:
            assert u.combining(chr(d[0])) == 0 and all(x in marks for x in d[1:]) and len(d) <= 4, hex(c)
            decompositions[c] = d
    pairs = {}
    for c in range(0x10000):
        d = u.decomposition(chr(c))
        if not d or d.startswith('<'):
            continue
        parts = [int(x, 16) for x in d.split()]
        if len(parts) == 2 and parts[1] in marks and u.normalize('NFC', chr(parts[0]) + chr(parts[1])) == chr(c):
            pairs[(parts[0], parts[1])] = c
    print('// Made by files/tools/make_order_tables.py from Unicode %s; do not edit.' % u.unidata_version)
    print('// The code points that stand alone: [first, end) spans.')
    print('constexpr char32_t kStarterSpans[][2] = {')
    print(',\n'.join('    {0x%04X, 0x%04X}' % r for r in runs(s)))
    print('};')
    print('// The combining marks handled, with their canonical combining classes.')
    print('constexpr std::pair<char32_t, std::uint8_t> kMarks[] = {')
    items = ['{0x%04X, %d}' % (m, u.combining(chr(m))) for m in MARKS]
    print(',\n'.join('    ' + ', '.join(items[i:i + 6]) for i in range(0, len(items), 6)))
    print('};')
    print('// Full canonical decompositions of the starters that have one: the character, then up to')
    print('// four code points (0 pads).')
    print('constexpr char32_t kDecompositions[][5] = {')
    items = ['{0x%04X, %s}' % (c, ', '.join('0x%04X' % x for x in (d + [0] * 4)[:4])) for c, d in decompositions.items()]
    print(',\n'.join('    ' + ', '.join(items[i:i + 3]) for i in range(0, len(items), 3)))
    print('};')
    print('// Canonical compositions of a character and a handled mark: first, mark, composite; sorted.')
    print('constexpr char32_t kCompositions[][3] = {')
    items = ['{0x%04X, 0x%04X, 0x%04X}' % (a, b, c) for (a, b), c in sorted(pairs.items())]
    print(',\n'.join('    ' + ', '.join(items[i:i + 4]) for i in range(0, len(items), 4)))
    print('};')


main()
