#pragma once
// What to draw for a launcher entry, as a small value; the icon cache turns it into pixels.

#include <QString>

#include <cstdint>

namespace kv {

enum class IconTint { gray, graphite, blue, cyan, mint, green, yellow, orange, red, pink, purple, indigo, brown };

struct EntryIcon {
    enum class Case { file, symbol, tile, artwork, contentType };
    Case kind = Case::symbol;
    // file: the stamp; symbol and tile: the symbol name; artwork: the path; contentType: the type.
    std::int64_t stamp = 0;
    QString name;
    IconTint tint = IconTint::gray;
    double extent = 0;

    static EntryIcon file(std::int64_t stamp) { return {Case::file, stamp, {}, IconTint::gray, 0}; }
    static EntryIcon symbol(QString name) { return {Case::symbol, 0, std::move(name), IconTint::gray, 0}; }
    static EntryIcon tile(QString symbol, IconTint tint) { return {Case::tile, 0, std::move(symbol), tint, 0}; }
    static EntryIcon artwork(QString path, double extent) { return {Case::artwork, 0, std::move(path), IconTint::gray, extent}; }
    static EntryIcon contentType(QString type) { return {Case::contentType, 0, std::move(type), IconTint::gray, 0}; }

    // A text that differs whenever the icons differ.
    QString identity() const;

    friend bool operator==(const EntryIcon&, const EntryIcon&) = default;
};

} // namespace kv
