#pragma once
// The decoded images of extension views: files, data addresses and web addresses, fetched and
// decoded off the main thread and kept in one cache bounded by its byte cost. A body larger than
// the byte bound, or an image whose decoded pixels pass the pixel bound, fails like an address
// that does not answer: the view shows its placeholder. Failures are not cached, so the next
// request tries again. Main thread; `changed` fires when an image the views asked for arrives.

#include "platform/network/http_client.h"

#include <QBuffer>
#include <QCache>
#include <QImage>
#include <QMovie>
#include <QObject>
#include <QSet>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>


namespace kv::extensions {

class ExtensionImageStore final : public QObject {
    Q_OBJECT
public:
    struct Limits {
        qint64 cacheBytes = 16 * 1024 * 1024;
        qint64 bodyBytes = 20 * 1024 * 1024;
        // Decoded pixels (4 bytes each) an image may take.
        int allocationMegabytes = 64;
    };

    explicit ExtensionImageStore(QObject* parent = nullptr) : ExtensionImageStore(Limits{}, parent) {}
    ExtensionImageStore(Limits limits, QObject* parent = nullptr);
    ~ExtensionImageStore() override;

    // `missing`: a file asked for that is not there (an asset the extension does not ship).
    enum class Status { ready, loading, failed, missing };
    struct Lookup {
        Status status = Status::loading;
        QImage image;
        // The frame of the moment of an image that plays: asked for again at `changed`, it
        // gives the next.
        bool animated = false;
    };
    // The image of a file, a data address or a web address; starts loading it when it is not
    // cached. A data address is decoded at once (and kept like the others). A web address asked
    // for as an icon comes back redrawn so that its visible content has the size of every other
    // icon (see normalizedIcon); otherwise as it was sent, animated when it has frames.
    Lookup remote(const QString& url, bool asIcon = false);
    Lookup file(const QString& path);
    // `colors` stands in for the extension API's named colours inside SVG data.
    Lookup inlineImage(const QString& url, const std::map<QString, QString>& colors = {});
    // SVG text with the API's named colours replaced by CSS colours.
    static QByteArray repairedSvg(QByteArray svg, const std::map<QString, QString>& colors);

    qint64 cachedBytes() const { return m_cache.totalCost(); }
    int cachedCount() const { return m_cache.count(); }
    static std::optional<QImage> decode(const QByteArray& bytes, int allocationMegabytes);
    // A picture redrawn centred into the standard icon square so that the larger side of its
    // visible content spans 76 % of it, whatever margin the server's picture has.
    static QImage normalizedIcon(const QImage& image);
    // More than one frame: the image plays (through QMovie) while it is shown.
    static bool isAnimated(const QByteArray& bytes);
    std::size_t playingCount() const { return m_movies.size(); }
    // Nothing plays while nothing shows: the images stay as their first frames.
    void stopAnimations()
    {
        m_movies.clear();
        m_movieOrder.clear();
    }

Q_SIGNALS:
    void changed();

private:
    // What is known of a key; none when its load starts now.
    std::optional<Lookup> begin(const QString& key);
    struct Decoded {
        std::optional<QImage> image;
        bool animated = false;
    };
    struct Animation {
        QByteArray bytes;
        QBuffer buffer;
        QMovie movie;
    };
    static constexpr std::size_t kMaxMovies = 8;
    void store(const QString& key, const QImage& image);
    void finish(const QString& key, std::optional<QImage> image, const QByteArray& animation = {});
    void play(const QString& key, const QByteArray& bytes);
    std::optional<Lookup> frame(const QString& key) const;

    Limits m_limits;
    QCache<QString, QImage> m_cache;
    QSet<QString> m_loading;
    QSet<QString> m_failed;
    QSet<QString> m_missing;
    HttpClient* m_network = nullptr;
    std::map<QString, std::unique_ptr<Animation>> m_movies;
    std::vector<QString> m_movieOrder; // oldest first
};

} // namespace kv::extensions
