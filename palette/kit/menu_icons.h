#pragma once
// Image-backed menu icons: a file's icon from the icon cache, and thumbnails decoded from bytes.
// Thumbnails are decoded off the main thread and only up to a size cap, so a large or hostile
// image cannot stall the menu or exhaust memory.

#include <QColor>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QUuid>

#include <functional>
#include <optional>

namespace kv::kit {

// The icon cache as menus use it (it lives with the launcher catalogue).
class MenuIconSource {
public:
    virtual ~MenuIconSource() = default;
    // What the cache already holds for the file; never loads.
    virtual std::optional<QImage> cachedFileIcon(const QString& path) = 0;
    // Loads the icon and calls back on the main thread with it, or nothing.
    virtual void rowImage(const QString& path, std::function<void(std::optional<QImage>)> done) = 0;
};

// The icon source of every menu and header button that was given none: the program's icon
// cache, set once it exists (nothing before, and in tests that set none).
void setMenuIconSource(MenuIconSource* source);
MenuIconSource* menuIconSource();

// A symbol drawn in one colour into a transparent square of `side` points, at twice the pixels,
// for toolkit menus, buttons and labels.
QImage symbolImage(const QString& name, const QColor& color, int side);

inline constexpr qsizetype maxThumbnailBytes = 8 * 1024 * 1024;

// Decodes encoded bytes into an image no larger than `maxSide` pixels on its longer side;
// nothing for bytes over the cap or that do not decode. Safe to call off the main thread.
std::optional<QImage> decodeThumbnail(const QByteArray& data, int maxSide);

// Thumbnails of one menu presentation: each identifier is decoded once, off the main thread.
class MenuThumbnailLoader : public QObject {
    Q_OBJECT
public:
    explicit MenuThumbnailLoader(int maxSide, QObject* parent = nullptr) : QObject(parent), m_maxSide(maxSide) {}
    // The decoded image, or nothing while it loads (the first request starts the load) or when
    // the bytes were not an image.
    std::optional<QImage> image(const QUuid& id, const QByteArray& data);

Q_SIGNALS:
    void loaded(const QUuid& id);

private:
    int m_maxSide;
    QHash<QUuid, std::optional<QImage>> m_images;
    QHash<QUuid, bool> m_pending;
};

} // namespace kv::kit
