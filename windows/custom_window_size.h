#pragma once
// A window size the user names once ("Wide Center") and applies to the window in front: width
// and height in points or in percent of the usable area, one of nine anchors and an offset. Its
// JSON form is what user defaults and backups keep. Plain values, main thread.

#include "windows/window_layout_anchor.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <vector>

namespace kv {

struct CustomWindowSize {
    struct Dimension {
        enum class Unit { points, percent };
        std::int64_t value = 60;
        Unit unit = Unit::percent;

        static constexpr std::int64_t kMaxPoints = 16000;
        static constexpr std::int64_t kMaxPercent = 100;

        // "50%", " 50% ", "+50%", "1280"; none for "50 %", "0", "101%", "12.5%".
        static std::optional<Dimension> parse(const QString& text);
        // The same length in `target` units against a side of the screen (points), clamped.
        Dimension converted(Unit target, double reference) const;
        // "60%", "1280 pt".
        QString label() const;
        Dimension sanitized() const;
        friend bool operator==(const Dimension&, const Dimension&) = default;
    };
    struct Offset {
        std::int64_t x = 0;
        std::int64_t y = 0;
        friend bool operator==(const Offset&, const Offset&) = default;
    };
    static constexpr std::int64_t kMaxOffset = 4000;

    QUuid id = QUuid::createUuid();
    QString name;
    Dimension width;
    Dimension height;
    WindowLayoutAnchor anchor = WindowLayoutAnchor::center;
    Offset offset;

    // An offset component from a link: absent is 0; present, a whole number in range without
    // spaces, else invalid (none).
    static std::optional<std::int64_t> parseOffset(const std::optional<QString>& text);
    // From a link's named arguments ("width", "height", "anchor", "x", "y"): a fresh, unnamed
    // size to apply once; none when they do not make one.
    static std::optional<CustomWindowSize> fromArguments(const std::map<QString, QString>& arguments);

    CustomWindowSize sanitized() const;
    // The frame inside a screen's visible frame with the window gap; none when nothing is left.
    std::optional<QRectF> frame(const QRectF& visibleFrame, double gap) const;
    // "60% × 60% · Center", with " · Offset 20, -40 pt" when there is one.
    QString summary() const;

    QJsonObject toJson() const;
    // None when a member is missing or of the wrong type: the whole object is unreadable.
    static std::optional<CustomWindowSize> fromJson(const QJsonObject& object);
    static QByteArray encodeList(const std::vector<CustomWindowSize>& sizes);
    // None when the data is not an array of readable sizes.
    static std::optional<std::vector<CustomWindowSize>> decodeList(const QByteArray& data);

    friend bool operator==(const CustomWindowSize&, const CustomWindowSize&) = default;
};

enum class CustomWindowSizeValidationError { emptyName, duplicateName, invalidCharacter };
QString errorDescription(CustomWindowSizeValidationError error);

// The sanitized size, or why it cannot be stored beside `stored` (the size with the same
// identifier, the one being edited, never counts as a duplicate).
std::expected<CustomWindowSize, CustomWindowSizeValidationError> validatedCustomWindowSize(
    const CustomWindowSize& size, const std::vector<CustomWindowSize>& stored);

} // namespace kv
