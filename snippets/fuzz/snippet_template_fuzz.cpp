// Templates come from files any program can write: expanding one must never crash, hang or
// read outside its text, whatever braces, quotes and escapes it holds.
#include "snippets/snippet_template_engine.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kv;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    SnippetTemplateEngine::ExpansionContext context;
    context.clipboardHistory = {QStringLiteral("clip")};
    context.now = QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc());
    context.timeZone = QTimeZone::utc();
    context.localeName = QStringLiteral("en_US");
    context.makeUUID = [] { return QStringLiteral("UUID"); };
    const std::vector<StoredSnippet> library{
        {QStringLiteral("/s/a.md"), Snippet{QStringLiteral("a"), text.left(64), QStringLiteral("k"), true, false, false}, {}}};
    (void)SnippetTemplateEngine::expand(text, library, context, {{QStringLiteral("Q"), QStringLiteral("v")}}, size % 2 == 0);
    (void)SnippetTemplateEngine::declaredArguments(text);
    return 0;
}
