#pragma once
// The web sources a reply cites: every http or https address it links to or writes out, each
// once, in the order of the text, and the numbers its citations carry. Plain values.

#include <QHash>
#include <QString>
#include <QUrl>

#include <vector>

namespace kv {

struct ChatReference {
    QString title;
    QUrl url;
    bool operator==(const ChatReference&) const = default;

    static constexpr std::size_t kMaxReferences = 8;

    // The sources of a reply's display text, outside code: markdown links to a web address
    // (titled by their text) and bare web addresses (titled by host and path), each address
    // once at its first place, at most `kMaxReferences`.
    static std::vector<ChatReference> extract(const QString& text);
    // Each source's citation key mapped to its place in the list, from 1.
    static QHash<QString, int> citationNumbers(const std::vector<ChatReference>& references);
    // What a source chip shows for the address: its host without a leading "www.", or the whole
    // address when it has no host.
    static QString hostLabel(const QUrl& url);
    // A short title for an address: the host without "www." and the path without its slashes.
    static QString displayTitle(const QUrl& url);
};

} // namespace kv
