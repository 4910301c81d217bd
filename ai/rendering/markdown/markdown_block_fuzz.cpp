// Untrusted reply text through the block reader, streaming and not, and the inline styling of
// every text it yields: no crash, every block list the same on a second read.

#include "ai/rendering/markdown/inline_markdown.h"
#include "ai/rendering/markdown/markdown_block.h"

#include <cstdint>
#include <cstdlib>

namespace {

void styleAll(const std::vector<kv::MarkdownBlock>& blocks)
{
    for (const kv::MarkdownBlock& block : blocks) {
        if (!block.text.isEmpty() && block.kind != kv::MarkdownBlock::Kind::code)
            (void)kv::markdownAttributedString(block.text);
        for (const auto& item : block.items)
            styleAll(item.blocks);
        styleAll(block.blocks);
        for (const QString& cell : block.table.header)
            (void)kv::markdownAttributedString(cell);
        for (const QStringList& row : block.table.rows) {
            for (const QString& cell : row)
                (void)kv::markdownAttributedString(cell);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (bool streaming : {false, true}) {
        const auto blocks = kv::MarkdownBlock::parse(text, streaming);
        if (kv::MarkdownBlock::parse(text, streaming) != blocks)
            std::abort();
        styleAll(blocks);
    }
    return 0;
}
