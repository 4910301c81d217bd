/*
 * Maps interface sizes to stored names, titles and scale factors, and builds the kit's fonts from
 * them. Text styles give a base point size, which is scaled and rounded, then passed to one shared
 * helper as whole pixels; a token can override the size, the weight or the family.
 */
#include "palette/kit/interface_metrics.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontDatabase>
#include <cmath>

namespace kv::kit {

QString interfaceSizeRawValue(InterfaceSize size)
{
    switch (size) {
    case InterfaceSize::standard: return QStringLiteral("standard");
    case InterfaceSize::large: return QStringLiteral("large");
    case InterfaceSize::larger: return QStringLiteral("larger");
    }
    return QStringLiteral("standard");
}

std::optional<InterfaceSize> interfaceSizeFromRawValue(const QString& raw)
{
    // Searching through the forward mapping keeps both directions in step. The match is exact and
    // case-sensitive, so an unknown name gives nothing rather than a default.
    for (InterfaceSize size : allInterfaceSizes)
        if (interfaceSizeRawValue(size) == raw)
            return size;
    return std::nullopt;
}

QString interfaceSizeTitle(InterfaceSize size)
{
    switch (size) {
    case InterfaceSize::standard: return QCoreApplication::translate("InterfaceSize", "Default");
    case InterfaceSize::large: return QCoreApplication::translate("InterfaceSize", "Large");
    case InterfaceSize::larger: return QCoreApplication::translate("InterfaceSize", "Larger");
    }
    return {};
}

double interfaceSizeScale(InterfaceSize size)
{
    static constexpr std::array<double, 3> scales{1.0, 1.1, 1.2};
    // The enumerator's value is the index, so the order here must follow the enum and a new size
    // needs its own entry.
    return scales[static_cast<std::size_t>(size)];
}

double roundHalfAwayFromZero(double value)
{
    // The constant is the largest double below 0.5. Adding 0.5 itself would carry
    // 0.49999999999999994 up to 1, while 2.5 still gives 3 and -2.5 gives -3.
    return std::trunc(value + std::copysign(0.49999999999999994, value));
}

double textStylePointSize(TextStyle style)
{
    switch (style) {
    case TextStyle::body: return 13;
    case TextStyle::callout: return 12;
    case TextStyle::subheadline: return 11;
    case TextStyle::headline: return 13;
    case TextStyle::title: return 22;
    case TextStyle::caption: return 10;
    case TextStyle::caption2: return 10;
    }
    return 13;
}

QString kitFontFamily() { return QStringLiteral("Inter"); }

void useKitFontFamily()
{
    // The application's font is replaced whole, so the desktop's size is carried over.
    QFont font = QApplication::font();
    font.setFamilies({kitFontFamily()});
    QApplication::setFont(font);
}

static int textStyleWeight(TextStyle style)
{
    return style == TextStyle::headline ? QFont::Bold : QFont::Normal;
}

static QFont baseFont(double pixelSize, int weight, bool monospaced)
{
    QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont(kitFontFamily());
    // The cast drops any fraction, so callers round first: body at 1.2 is 15.6, which must arrive
    // as 16 and not end as 15.
    font.setPixelSize(static_cast<int>(pixelSize));
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QFont InterfaceMetrics::scaledFont(TextStyle style, double scale)
{
    double size = textStylePointSize(style);
    if (scale != 1.0)
        size = roundHalfAwayFromZero(size * scale);
    return baseFont(size, textStyleWeight(style), false);
}

QFont InterfaceMetrics::font(const FontToken& token) const
{
    if (token.fixedPointSize > 0)
        return baseFont(scaled(token.fixedPointSize), token.weight, token.monospaced);
    QFont font = scaledFont(token.style, scale);
    if (token.monospaced) {
        // The size is already scaled here, so it is reused as it is; scaling again would enlarge
        // it twice.
        const int px = font.pixelSize();
        font = baseFont(px, textStyleWeight(token.style), true);
    }
    // Comes after the monospaced rebuild, which would discard it. A negative weight keeps the
    // style's own, such as bold for a headline.
    if (token.weight >= 0)
        font.setWeight(static_cast<QFont::Weight>(token.weight));
    return font;
}

QFont InterfaceMetrics::unscaledFont(const FontToken& token)
{
    return InterfaceMetrics{1.0}.font(token);
}

} // namespace kv::kit
