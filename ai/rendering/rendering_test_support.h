#pragma once
// What the rendering tests share: readable strings in failure messages and a source from Markdown.

#include "ai/rendering/markdown/chat_markdown_renderer.h"

#include <QDebug>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>
#include <QAbstractTextDocumentLayout>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>

#include <functional>

#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace kv::rendering_test {

inline ChatMarkdownSource sourceOf(const QString& markdown)
{
    ChatMarkdownSource source;
    source.blocks = MarkdownBlock::parse(markdown, false);
    return source;
}

// The fonts of every piece of text in a document, table cells included.
inline QList<QFont> fragmentFonts(const QTextDocument& document)
{
    QList<QFont> fonts;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it)
            fonts << it.fragment().charFormat().font();
    }
    return fonts;
}

// A desktop font with a style name, italics, spacing and capitals, none of which a reply's text
// takes from it.
inline QFont unusualFont(QFont font)
{
    font.setStyleName(QStringLiteral("Light"));
    font.setItalic(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    font.setCapitalization(QFont::AllUppercase);
    return font;
}

// A readable dump of everything a render puts in a document (text, block, char and frame formats
// with their properties), for comparing two renders.
inline QString documentDump(const QTextDocument& document)
{
    QString out;
    QDebug debug(&out);
    debug.nospace();
    auto properties = [&](const QTextFormat& format) {
        const auto map = format.properties();
        for (auto it = map.begin(); it != map.end(); ++it) {
            // Which frame or table an object is depends on what the document held before.
            if (it.key() == QTextFormat::ObjectIndex)
                continue;
            debug << ' ' << it.key() << '=';
            if (it.value().metaType().id() >= QMetaType::User)
                debug << it.value().metaType().name();
            else
                debug << it.value();
        }
    };
    std::function<void(QTextFrame*)> frames = [&](QTextFrame* frame) {
        debug << "\nframe " << frame->firstPosition() << '-' << frame->lastPosition();
        properties(frame->frameFormat());
        if (auto* table = qobject_cast<QTextTable*>(frame)) {
            for (int r = 0; r < table->rows(); ++r) {
                for (int c = 0; c < table->columns(); ++c) {
                    debug << "\ncell " << r << ',' << c;
                    properties(table->cellAt(r, c).format());
                }
            }
        }
        for (QTextFrame* child : frame->childFrames())
            frames(child);
    };
    frames(document.rootFrame());
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        debug << "\nblock " << block.position();
        properties(block.blockFormat());
        debug << "\n chars";
        properties(block.charFormat());
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            debug << "\n " << fragment.text();
            properties(fragment.charFormat());
        }
    }
    return out;
}

// A readable dump of how a document is laid out: per block its rectangle and lines (text range,
// natural width, position), and the glyph runs of every line (font, glyph indexes, positions), for
// showing that a change made for speed lays out the same.
inline QString layoutDump(QTextDocument& document)
{
    QString out;
    QDebug debug(&out);
    debug.nospace();
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    debug << "size " << layout->documentSize();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        debug << "\nblock " << block.position() << ' ' << layout->blockBoundingRect(block);
        const QTextLayout* lines = block.layout();
        if (!lines)
            continue;
        debug << " lines " << lines->lineCount();
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            debug << "\n " << line.textStart() << '+' << line.textLength() << " w " << line.naturalTextWidth() << " x "
                  << line.x() << " y " << line.y() << " h " << line.height();
        }
        for (const QGlyphRun& run : lines->glyphRuns()) {
            debug << "\n run " << run.rawFont().familyName() << ' ' << run.rawFont().pixelSize() << ' ' << run.glyphIndexes() << ' '
                  << run.positions();
        }
    }
    return out;
}

} // namespace kv::rendering_test
