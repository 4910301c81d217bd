#pragma once
// The blocks of an extension's markdown laid into a text document: headings, paragraphs, list
// items with their marks, quotes behind a bar, code on a tinted ground, tables, rules, and image
// blocks whose pictures the document asks for by their address (see ExtensionMarkdownImage
// sizing). Main thread.

#include <QColor>
#include <QFont>
#include <QSize>
#include <QString>

#include <optional>

class QTextDocument;

namespace kv::extensions {

struct ExtensionMarkdownLook {
    QFont body;
    QFont mono;
    QColor primary;
    QColor secondary;
    QColor link;
    QColor separator;   // rules, quote bars, table lines
    QColor subtleFill;  // code, table headers, image placeholders
    double scale = 1;   // the interface scale: lengths given "scaled" are multiplied by it
    double scaled(double length) const;
};

// Marks the table frame that holds a code block: its ground is painted by the view as a rounded
// rectangle (radius scaled 6, continuous corners), which a text table cannot draw.
inline constexpr int kMarkdownCodeBlockProperty = 0x100000 + 1; // QTextFormat::UserProperty + 1
// The code of that block, also on the table's format. The table's one cell only keeps the room of
// the lines: the view lays a child of its own over it that holds the code and scrolls sideways,
// so a long line scrolls inside its block instead of widening the whole document.
inline constexpr int kMarkdownCodeTextProperty = 0x100000 + 2;

// The height of one code line, the same in the document's room and in the block's own document.
double markdownCodeLineHeight(const QFont& mono);
// A code block's own document: its lines unwrapped in the monospaced font, each
// markdownCodeLineHeight high, inset scaled 6 on every side.
void buildMarkdownCodeDocument(QTextDocument& document, const QString& code, const ExtensionMarkdownLook& look);

// Replaces the document's content with the markdown's blocks.
void buildMarkdownDocument(QTextDocument& document, const QString& markdown, const ExtensionMarkdownLook& look);

// The size an image block shows a picture of `natural` size at, given the address's size hints
// and the width offered: at most the width hint (or, with no hint at all, the natural width),
// at most the height hint, keeping its aspect ratio.
QSize markdownImageSize(QSize natural, std::optional<double> widthHint, std::optional<double> heightHint, double available);

} // namespace kv::extensions
