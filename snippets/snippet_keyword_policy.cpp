/*
 * Keeps the recently typed characters in one buffer and reports a keyword as soon as the buffer
 * ends with it. setKeywords sorts the list once, longest first, so that handle can stop at the
 * first suffix that fits. Typing, deletion and resets act on the same buffer and time stamp, and a
 * new list or a match clears both.
 */
#include "snippets/snippet_keyword_policy.h"

#include "snippets/snippet_template_engine.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace kv {

void SnippetKeywordPolicy::setKeywords(std::vector<Keyword> keywords)
{
    // An empty value would be a suffix of any text, and a keyword of more than 256 characters
    // could never fit in the buffer.
    std::erase_if(keywords, [](const Keyword& k) { return k.value.isEmpty() || k.deletionCount > kBufferLimit; });
    std::vector<std::pair<int, Keyword>> sized;
    for (Keyword& k : keywords)
        sized.emplace_back(SnippetTemplateEngine::characterCount(k.value), std::move(k));
    // Equal lengths go to the smaller snippetID, so two snippets sharing a keyword have the same
    // winner whatever order they arrive in.
    std::stable_sort(sized.begin(), sized.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second.snippetID < b.second.snippetID;
    });
    m_keywords.clear();
    for (auto& [size, k] : sized)
        m_keywords.push_back(std::move(k));
    reset();
}

void SnippetKeywordPolicy::reset()
{
    m_buffer.resize(0); // keeps its storage
    m_bufferCharacters = 0;
    m_lastInputAt.reset();
}

std::optional<SnippetKeywordPolicy::Keyword> SnippetKeywordPolicy::handle(const Input& input, WallTime now)
{
    // Returns before the time stamp is touched, so ignored keys don't stretch the idle limit.
    if (std::holds_alternative<Ignore>(input))
        return std::nullopt;
    if (m_lastInputAt && now - *m_lastInputAt > kIdleLimit)
        reset();
    if (std::holds_alternative<DeleteBackward>(input)) {
        m_lastInputAt = now;
        if (!m_buffer.isEmpty()) {
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_buffer);
            finder.toEnd();
            const qsizetype start = finder.toPreviousBoundary();
            m_buffer.truncate(std::max<qsizetype>(start, 0));
            --m_bufferCharacters;
        }
        return std::nullopt;
    }
    if (std::holds_alternative<Reset>(input)) {
        reset();
        return std::nullopt;
    }
    m_lastInputAt = now;
    m_buffer += std::get<TypedText>(input).text;
    m_bufferCharacters = SnippetTemplateEngine::characterCount(m_buffer);
    if (m_bufferCharacters > kBufferLimit) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_buffer);
        for (int i = 0; i < m_bufferCharacters - kBufferLimit; ++i)
            finder.toNextBoundary();
        m_buffer.remove(0, finder.position());
        m_bufferCharacters = kBufferLimit;
    }
    // Lowering can change the length, so the suffix position below is measured in this copy, not
    // in m_buffer.
    const QString lowered = m_buffer.toLower();
    for (const Keyword& keyword : m_keywords) {
        if (!lowered.endsWith(keyword.value))
            continue;
        // The suffix must start on a character boundary, not inside a cluster.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, lowered);
        finder.setPosition(lowered.size() - keyword.value.size());
        if (!finder.isAtBoundary())
            continue;
        Keyword match = keyword;
        reset();
        return match;
    }
    return std::nullopt;
}

} // namespace kv
