#pragma once
// Where the bracketed citation numbers of a reply go: after the sentence that links to a known
// source, by markdown link or bare web address.

#include "ai/rendering/markdown/inline_markdown.h"

#include <QHash>
#include <QString>
#include <QUrl>

#include <vector>

namespace kv::ChatCitations {

struct Anchor {
    qsizetype offset = 0; // characters of the block's plain text
    int number = 0;
    QUrl url;
    bool operator==(const Anchor&) const = default;
};

// The key a source is known by: the absolute address, lower-cased, without trailing "/".
QString citationKey(const QUrl& url);
std::vector<Anchor> anchors(const StyledText& text, const QHash<QString, int>& sources);
// Where the sentence that goes on at `start` ends, in characters of `characters`.
qsizetype sentenceEnd(const std::vector<QStringView>& characters, qsizetype start);

} // namespace kv::ChatCitations
