#pragma once
// Geometry of form rows and fields per interface scale, and the stable mask of redacted text.

#include <QString>

#include <cstdint>
#include <optional>

namespace kv::kit {

enum class FormRowAlignment { top, center, firstBaseline, bottom };

struct FormMetrics {
    double scale = 1.0;
    // Label column: 120 at scale 1, else 16 % of a 750-point reference width.
    double labelWidth() const;
    double columnSpacing() const;
    double labelTopPadding(FormRowAlignment alignment, std::optional<double> labelInset) const;
    double chromeRadius() const;
    // 1 unscaled at rest, 2 scaled while focused.
    double borderWidth(bool focused) const;
    // Single-line field: 34 at scale 1, else round(36 s) − round(2 s).
    double textInputHeight() const;
    double textInputInset() const;
    // Text area insets (horizontal, vertical).
    double textAreaInsetX() const;
    double textAreaInsetY() const;
};

namespace RedactedText {
inline constexpr const char* maskAlphabet = "abcdefghjkmnpqrstuvwxyz23456789";
// FNV-1a of the UTF-8 bytes.
std::uint32_t maskSeed(const QString& value);
// Same length in user-perceived characters; "@", ".", "-" and "_" stay in place.
QString maskedValue(const QString& value);
} // namespace RedactedText

} // namespace kv::kit
