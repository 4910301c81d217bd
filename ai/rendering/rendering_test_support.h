#pragma once
// What the rendering tests share: readable strings in failure messages and a source from Markdown.

#include "ai/rendering/markdown/chat_markdown_renderer.h"

#include <QString>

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

} // namespace kv::rendering_test
