#pragma once
// What a link text names: a web page, a network share, another application's link or a file
// on disk; or nothing usable. A pure function of the text and the home folder: it touches
// neither the network nor the disk. Any thread.

#include <QString>
#include <QUrl>

#include <optional>
#include <set>

namespace kv {

class QuicklinkDestination {
public:
    enum class Kind { web, network, deeplink, path };

    static QuicklinkDestination web(QUrl url) { return {Kind::web, std::move(url), {}}; }
    static QuicklinkDestination network(QUrl url) { return {Kind::network, std::move(url), {}}; }
    static QuicklinkDestination deeplink(QUrl url) { return {Kind::deeplink, std::move(url), {}}; }
    static QuicklinkDestination path(QString path) { return {Kind::path, {}, std::move(path)}; }

    Kind kind() const { return m_kind; }
    // The address of web, network and deeplink destinations.
    const QUrl& url() const { return m_url; }
    // The absolute path of a path destination.
    const QString& filePath() const { return m_path; }
    // "globe", "externaldrive.connected.to.line.below", "arrow.up.forward.app" or "folder".
    QString symbolName() const;

    friend bool operator==(const QuicklinkDestination&, const QuicklinkDestination&) = default;

    static const std::set<QString>& networkSchemes();
    static std::optional<QuicklinkDestination> classify(const QString& link, const QString& homeDirectory);
    static std::optional<QString> expandedPath(const QString& text, const QString& homeDirectory);
    static std::optional<QString> schemeName(const QString& text);
    static bool looksLikeHost(const QString& text);

private:
    QuicklinkDestination(Kind kind, QUrl url, QString path) : m_kind(kind), m_url(std::move(url)), m_path(std::move(path)) {}
    Kind m_kind;
    QUrl m_url;
    QString m_path;
};

size_t qHash(const QuicklinkDestination& destination, size_t seed = 0);

} // namespace kv
