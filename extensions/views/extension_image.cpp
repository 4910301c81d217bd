/*
 * Turns the loosely typed values of extension props into a concrete picture source, a tint and a
 * mask flag, and turns colour values into QColor or CSS text. An image value enters at resolve,
 * which unwraps it and hands the source part to sourceFromValue; that picks the branch for the
 * appearance and ends in sourceFromText, where the order of the checks decides what a string
 * means. Tints go through color, which tries the named colours before the written forms. Input
 * that cannot be understood gives an empty optional rather than an error. The only state kept
 * between calls is constant tables and patterns, built on first use.
 */
#include "extensions/views/extension_image.h"

#include "palette/kit/symbols.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <charconv>
#include <cmath>

namespace kv::extensions {

namespace {

// Only "~" alone and a leading "~/" are expanded: "~/a.png" becomes the home path plus "/a.png",
// while "~bob/a.png" comes back unchanged.
QString expandedTilde(const QString& path)
{
    if (path == u'~')
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

// The extension API's icon names whose symbol is not simply the name itself.
const std::map<QString, QString>& apiIconTable()
{
    // Built once, on the first call. Keys are written without the "-16" ending because
    // apiIconSymbol strips it before looking here. The included file is expanded inside this
    // initializer list, so it may hold nothing but further rows of the same shape.
    static const std::map<QString, QString> table = {
        {QStringLiteral("star-filled"), QStringLiteral("star.fill")},
        {QStringLiteral("star-disabled"), QStringLiteral("star.slash")},
        {QStringLiteral("check"), QStringLiteral("checkmark")},
        {QStringLiteral("checkmark"), QStringLiteral("checkmark")},
        {QStringLiteral("check-circle"), QStringLiteral("checkmark.circle")},
        {QStringLiteral("checklist"), QStringLiteral("checklist")},
        {QStringLiteral("circle-filled"), QStringLiteral("circle.fill")},
        {QStringLiteral("xmark-circle"), QStringLiteral("xmark.circle")},
        {QStringLiteral("multiply"), QStringLiteral("xmark")},
        {QStringLiteral("plus-circle"), QStringLiteral("plus.circle")},
        {QStringLiteral("minus-circle"), QStringLiteral("minus.circle")},
        {QStringLiteral("copy-clipboard"), QStringLiteral("doc.on.clipboard")},
        {QStringLiteral("clipboard"), QStringLiteral("doc.on.clipboard")},
        {QStringLiteral("document"), QStringLiteral("doc")},
        {QStringLiteral("blank-document"), QStringLiteral("doc")},
        {QStringLiteral("text-document"), QStringLiteral("doc.text")},
        {QStringLiteral("finder"), QStringLiteral("folder")},
        {QStringLiteral("gear"), QStringLiteral("gearshape")},
        {QStringLiteral("cog"), QStringLiteral("gearshape")},
        {QStringLiteral("info-circle"), QStringLiteral("info.circle")},
        {QStringLiteral("question-mark-circle"), QStringLiteral("questionmark.circle")},
        {QStringLiteral("exclamation-mark"), QStringLiteral("exclamationmark.triangle")},
        {QStringLiteral("warning"), QStringLiteral("exclamationmark.triangle")},
        {QStringLiteral("magnifying-glass"), QStringLiteral("magnifyingglass")},
        {QStringLiteral("pencil"), QStringLiteral("pencil")},
        {QStringLiteral("trash"), QStringLiteral("trash")},
        {QStringLiteral("link"), QStringLiteral("link")},
        {QStringLiteral("globe"), QStringLiteral("globe")},
        {QStringLiteral("image"), QStringLiteral("photo")},
        {QStringLiteral("calendar"), QStringLiteral("calendar")},
        {QStringLiteral("clock"), QStringLiteral("clock")},
        {QStringLiteral("envelope"), QStringLiteral("envelope")},
        {QStringLiteral("person"), QStringLiteral("person")},
        {QStringLiteral("house"), QStringLiteral("house")},
        {QStringLiteral("terminal"), QStringLiteral("terminal")},
        {QStringLiteral("code"), QStringLiteral("chevron.left.forwardslash.chevron.right")},
        {QStringLiteral("bolt"), QStringLiteral("bolt")},
        {QStringLiteral("lock"), QStringLiteral("lock")},
        {QStringLiteral("key"), QStringLiteral("key")},
        {QStringLiteral("tag"), QStringLiteral("tag")},
        {QStringLiteral("bookmark"), QStringLiteral("bookmark")},
        {QStringLiteral("heart"), QStringLiteral("heart")},
        {QStringLiteral("bell"), QStringLiteral("bell")},
        {QStringLiteral("eye"), QStringLiteral("eye")},
        {QStringLiteral("eye-disabled"), QStringLiteral("eye.slash")},
        {QStringLiteral("play"), QStringLiteral("play.fill")},
        {QStringLiteral("pause"), QStringLiteral("pause.fill")},
        {QStringLiteral("stop"), QStringLiteral("stop.fill")},
        {QStringLiteral("arrow-clockwise"), QStringLiteral("arrow.clockwise")},
        {QStringLiteral("arrow-counter-clockwise"), QStringLiteral("arrow.counterclockwise")},
        {QStringLiteral("arrow-right"), QStringLiteral("arrow.right")},
        {QStringLiteral("arrow-left"), QStringLiteral("arrow.left")},
        {QStringLiteral("arrow-up"), QStringLiteral("arrow.up")},
        {QStringLiteral("arrow-down"), QStringLiteral("arrow.down")},
        {QStringLiteral("app-window"), QStringLiteral("macwindow")},
        {QStringLiteral("window"), QStringLiteral("macwindow")},
        {QStringLiteral("list"), QStringLiteral("list.bullet")},
        {QStringLiteral("sidebar"), QStringLiteral("sidebar.left")},
        {QStringLiteral("stars"), QStringLiteral("sparkles")},
        {QStringLiteral("wand"), QStringLiteral("wand.and.stars")},
        {QStringLiteral("hammer"), QStringLiteral("hammer")},
        {QStringLiteral("box"), QStringLiteral("shippingbox")},
        {QStringLiteral("download"), QStringLiteral("square.and.arrow.down")},
        {QStringLiteral("upload"), QStringLiteral("square.and.arrow.up")},
        {QStringLiteral("message"), QStringLiteral("message")},
        {QStringLiteral("music"), QStringLiteral("music.note")},
        {QStringLiteral("emoji"), QStringLiteral("face.smiling")},
        {QStringLiteral("dot"), QStringLiteral("circle.fill")},
#include "extensions/views/extension_api_icons.inc"
    };
    return table;
}

// Used for size hints, so zero and negative values count as no number. Unlike plainNumber it does
// not trim: " 20" gives nothing.
std::optional<double> positiveNumber(QStringView text)
{
    const QByteArray bytes = text.toLatin1();
    double value = 0;
    // from_chars ignores the locale and stops at the first character it cannot use, so the end
    // pointer is compared with the end of the text to refuse "20px". It also accepts "inf" and
    // "nan", which is why the value is tested for being finite.
    const auto [end, error] = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), value);
    if (error != std::errc() || end != bytes.constData() + bytes.size() || !std::isfinite(value) || value <= 0)
        return std::nullopt;
    return value;
}

// Accepts zero and negative numbers, since parseColorText clamps its channels afterwards.
// Surrounding spaces are dropped first because from_chars does not skip them.
std::optional<double> plainNumber(QStringView text)
{
    const QByteArray bytes = text.trimmed().toLatin1();
    double value = 0;
    const auto [end, error] = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), value);
    if (error != std::errc() || end != bytes.constData() + bytes.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// "#rgb", "#rgba", "#rrggbb", "#rrggbbaa", "rgb(…)" and "rgba(…)" with numbers or percentages.
std::optional<QColor> parseColorText(const QString& raw)
{
    const QString text = raw.trimmed();
    if (text.startsWith(u'#')) {
        // The digits are read as one 32-bit number and their count then decides how it is cut up,
        // so the count must come from the text: "#00f" and "#0000ff" have the same value.
        const QString hex = text.mid(1);
        bool ok = false;
        const uint value = hex.toUInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        // Multiplying by 17 doubles a hex digit: 0x8 * 17 = 136 = 0x88, and 0xF * 17 = 255. So
        // "#f80" equals "#ff8800".
        auto nibble = [&](int shift) { return int((value >> shift) & 0xF) * 17; };
        auto byte = [&](int shift) { return int((value >> shift) & 0xFF); };
        switch (hex.size()) {
        case 3: return QColor(nibble(8), nibble(4), nibble(0));
        case 4: return QColor(nibble(12), nibble(8), nibble(4), nibble(0));
        case 6: return QColor(byte(16), byte(8), byte(0));
        // Alpha is the last pair, as in CSS, not the first as in Qt's own "#AARRGGBB" text; this
        // is why the bytes are taken apart here instead of passing the string to QColor.
        case 8: return QColor(byte(24), byte(16), byte(8), byte(0));
        default: return std::nullopt;
        }
    }
    static const QRegularExpression functional(QStringLiteral(R"(^rgba?\(([^)]*)\)$)"), QRegularExpression::CaseInsensitiveOption);
    const auto match = functional.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // A run of commas, slashes and spaces counts as one separator, so "rgb(255 0 0 / 50%)" and
    // "rgba(255, 0, 0, 0.5)" both split into four parts.
    QStringList parts = match.captured(1).split(QRegularExpression(QStringLiteral("[,/\\s]+")), Qt::SkipEmptyParts);
    if (parts.size() != 3 && parts.size() != 4)
        return std::nullopt;
    // The fourth entry starts at 1, so a colour written with three parts is opaque.
    double channels[4] = {0, 0, 0, 1};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const bool percent = parts[i].endsWith(u'%');
        const auto number = plainNumber(percent ? QStringView(parts[i]).chopped(1) : QStringView(parts[i]));
        if (!number)
            return std::nullopt;
        // Colour channels are brought to the range 0 to 255 and alpha to 0 to 1. A red of 50%
        // becomes 127.5, then 0.5 after the division below; an alpha of 50% becomes 0.5 directly.
        channels[i] = i < 3 ? (percent ? *number * 2.55 : *number) : (percent ? *number / 100 : *number);
    }
    QColor color;
    // Out-of-range channels are clamped, not refused: "rgb(300, -5, 0)" gives pure red. The clamp
    // also keeps setRgbF within the range it accepts.
    color.setRgbF(float(std::clamp(channels[0] / 255, 0.0, 1.0)), float(std::clamp(channels[1] / 255, 0.0, 1.0)),
                  float(std::clamp(channels[2] / 255, 0.0, 1.0)), float(std::clamp(channels[3], 0.0, 1.0)));
    return color;
}

qsizetype graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // The finder starts at position 0 and returns -1 once past the end, so each step counts one
    // finished cluster.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

} // namespace

// Tries the table, then the name itself as a symbol, then the name with dots for hyphens, and ends
// with a fixed symbol, so the caller gets a name for any input. The table comes first so that it
// can redirect a name: "play" draws "play.fill".
QString ExtensionImage::apiIconSymbol(const QString& name)
{
    // The ending is optional: "gear-16" and "gear" both look up "gear".
    const QString stem = name.endsWith(QLatin1String("-16")) ? name.chopped(3) : name;
    if (auto it = apiIconTable().find(stem); it != apiIconTable().end())
        return it->second;
    if (kit::symbolExists(stem))
        return stem;
    QString dotted = stem;
    dotted.replace(u'-', u'.');
    if (kit::symbolExists(dotted))
        return dotted;
    // A name the table does not know yet (one newer than the table) draws a plain dot: the
    // dashed circle read as an image still loading.
    return QStringLiteral("outline/point");
}

std::optional<ExtensionImage::Source> ExtensionImage::sourceFromText(const QString& text, const std::optional<QString>& assetsPath,
                                                                     bool)
{
    if (text.isEmpty())
        return std::nullopt;
    // Anything with this ending is settled here, as a number glyph or a symbol, and never reaches
    // the address, path or asset checks below.
    if (text.endsWith(QLatin1String("-16"))) {
        static const QRegularExpression number(QStringLiteral(R"(^number-(\d\d)-16$)"));
        // Going through an integer drops the leading zero: "number-07-16" becomes the glyph "7".
        // Names with one digit or three do not match and are treated as symbols.
        if (const auto match = number.match(text); match.hasMatch())
            return Glyph{QString::number(match.captured(1).toInt())};
        return Symbol{apiIconSymbol(text)};
    }
    const QUrl url(text, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty()) {
        const QString scheme = url.scheme().toLower();
        if (scheme.startsWith(QLatin1String("http")))
            return Remote{text};
        if (scheme == QLatin1String("data"))
            return Inline{text};
    }
    // Also has to come before the asset check, as "/pictures/a.png" contains a dot too.
    if (text.startsWith(u'/') || text.startsWith(u'~'))
        return File{expandedTilde(text)};
    // The dot is what tells a file name from a glyph. With an assets folder, "a.b" is a file
    // although it is short enough to be a glyph; without one it is a glyph.
    if (assetsPath && text.contains(u'.')) {
        // An asset name never leaves the assets folder.
        const QString cleaned = QDir::cleanPath(text);
        // The test runs on the cleaned path, where climbing parts have been folded to the front:
        // "a/../b.png" becomes "b.png" and passes, while "a/../../b.png" becomes "../b.png" and is
        // refused.
        if (cleaned.startsWith(QLatin1String("..")) || cleaned.contains(QChar(0)))
            return std::nullopt;
        return File{*assetsPath + u'/' + cleaned};
    }
    // Four characters as the reader sees them: a family emoji joined from several code points is one.
    if (graphemeCount(text) <= 4)
        return Glyph{text};
    return std::nullopt;
}

std::optional<ExtensionImage::Source> ExtensionImage::sourceFromValue(const RenderValue& value, const std::optional<QString>& assetsPath,
                                                                      bool isDark)
{
    if (value.kind() == RenderValue::Kind::String)
        return sourceFromText(value.text(), assetsPath, isDark);
    if (value.kind() != RenderValue::Kind::Object)
        return std::nullopt;
    // A usable fileIcon wins over any light or dark entry beside it. An empty path, or an entry
    // with no string value, is passed over and the appearance entries are tried.
    if (const RenderValue* fileIcon = value.entry(QStringLiteral("fileIcon")))
        if (auto path = fileIcon->stringValue(); path && !path->isEmpty())
            return FileIcon{expandedTilde(*path)};
    const RenderValue* wanted = value.entry(isDark ? QStringLiteral("dark") : QStringLiteral("light"));
    const RenderValue* other = value.entry(isDark ? QStringLiteral("light") : QStringLiteral("dark"));
    // The appearance's own picture decides even when it gives none: an extension that leaves the
    // dark picture empty asks for no picture in the dark.
    if (wanted)
        return sourceFromValue(*wanted, assetsPath, isDark);
    // Reached only when the key for the current appearance is absent altogether, so {light:
    // "a.png"} serves the dark appearance as well.
    if (other)
        return sourceFromValue(*other, assetsPath, isDark);
    return std::nullopt;
}

std::optional<ExtensionImage::Resolved> ExtensionImage::resolve(const RenderValue* value, const std::optional<QString>& assetsPath,
                                                                bool isDark)
{
    if (!value)
        return std::nullopt;
    // A bare string has nowhere to carry a tint or mask, so it resolves with neither.
    if (value->kind() == RenderValue::Kind::String) {
        auto source = sourceFromText(value->text(), assetsPath, isDark);
        if (!source)
            return std::nullopt;
        return Resolved{std::move(*source), std::nullopt, false};
    }
    if (value->kind() != RenderValue::Kind::Object)
        return std::nullopt;
    // An object under "value" that is an image in its own right replaces the outer one completely:
    // tint, mask and fallback are then read from the inner object. One holding only light and dark
    // entries is not unwrapped; it becomes the source below and keeps the outer tint and mask.
    if (const RenderValue* inner = value->entry(QStringLiteral("value")); inner && inner->kind() == RenderValue::Kind::Object)
        if (inner->entry(QStringLiteral("source")) || inner->entry(QStringLiteral("value")) || inner->entry(QStringLiteral("fileIcon")))
            return resolve(inner, assetsPath, isDark);
    const RenderValue* sourceValue = value->entry(QStringLiteral("source"));
    if (!sourceValue)
        sourceValue = value->entry(QStringLiteral("value"));
    // With neither key, the object itself describes the source, as {light: …, dark: …} or
    // {fileIcon: …} does.
    if (!sourceValue)
        sourceValue = value;
    auto source = sourceFromValue(*sourceValue, assetsPath, isDark);
    // The image's fallback stands in for a file that is not there (an asset the extension does
    // not ship, a path on another computer), drawn with the image's tint and mask.
    const RenderValue* fallback = value->entry(QStringLiteral("fallback"));
    // Points into source, so it must not be used once source has been replaced by the fallback.
    const auto* file = source ? std::get_if<File>(&*source) : nullptr;
    // The disk is touched only when there is a fallback and the source is a File; the other kinds
    // are not checked for existence. If the fallback gives no source either, the original File is
    // kept although it is missing.
    if (fallback && (!source || (file && !QFileInfo::exists(file->path)))) {
        if (auto stand = sourceFromValue(*fallback, assetsPath, isDark))
            source = std::move(stand);
    }
    if (!source)
        return std::nullopt;
    const RenderValue* mask = value->entry(QStringLiteral("mask"));
    // Tint and mask come from this object whichever source was chosen. A mask other than exactly
    // "circle" leaves the image unmasked.
    return Resolved{std::move(*source), color(value->entry(QStringLiteral("tintColor")), isDark),
                    mask && mask->stringValue() == QStringLiteral("circle")};
}

// Names match exactly, including case. Each name listed in namedColorTable needs a branch here,
// because that table dereferences the result without checking it.
std::optional<QColor> ExtensionImage::namedColor(const QString& name, bool isDark)
{
    if (name == QLatin1String("raycast-blue"))
        return isDark ? QColor(10, 132, 255) : QColor(0, 122, 255);
    if (name == QLatin1String("raycast-green"))
        return isDark ? QColor(48, 209, 88) : QColor(52, 199, 89);
    // The same in both appearances. In cssColor 0.85, 0.24 and 0.62 round to 217, 61 and 158.
    if (name == QLatin1String("raycast-magenta"))
        return QColor::fromRgbF(0.85f, 0.24f, 0.62f);
    if (name == QLatin1String("raycast-orange"))
        return isDark ? QColor(255, 159, 10) : QColor(255, 149, 0);
    if (name == QLatin1String("raycast-purple"))
        return isDark ? QColor(191, 90, 242) : QColor(175, 82, 222);
    if (name == QLatin1String("raycast-red"))
        return isDark ? QColor(255, 69, 58) : QColor(255, 59, 48);
    if (name == QLatin1String("raycast-yellow"))
        return isDark ? QColor(255, 214, 10) : QColor(255, 204, 0);
    if (name == QLatin1String("raycast-primary-text"))
        return isDark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    // An alpha of 153 out of 255 is 0.6.
    if (name == QLatin1String("raycast-secondary-text"))
        return isDark ? QColor(255, 255, 255, 153) : QColor(0, 0, 0, 153);
    return std::nullopt;
}

std::optional<QColor> ExtensionImage::color(const RenderValue* value, bool isDark)
{
    if (!value)
        return std::nullopt;
    switch (value->kind()) {
    case RenderValue::Kind::String:
    case RenderValue::Kind::Number:
    case RenderValue::Kind::Bool: {
        // Scalars of all three kinds go through the same text path. A boolean's "true" or "false"
        // is neither a named colour nor a written form, so it ends as no colour.
        const QString text = value->kind() == RenderValue::Kind::String ? value->text()
                           : value->kind() == RenderValue::Kind::Number ? numberText(value->numberPayload())
                                                                        : QString::fromLatin1(value->boolPayload() ? "true" : "false");
        if (auto named = namedColor(text, isDark))
            return named;
        return parseColorText(text);
    }
    case RenderValue::Kind::Object: {
        // If the entry for this appearance is absent, the other one is used. An entry that is
        // present but not a colour gives no colour, with no second try.
        const RenderValue* wanted = value->entry(isDark ? QStringLiteral("dark") : QStringLiteral("light"));
        if (!wanted)
            wanted = value->entry(isDark ? QStringLiteral("light") : QStringLiteral("dark"));
        // Only one level of light and dark is followed, which also bounds the recursion to a
        // single step; sourceFromValue, by contrast, follows nested objects.
        if (!wanted || wanted->kind() == RenderValue::Kind::Object)
            return std::nullopt;
        return color(wanted, isDark);
    }
    default: return std::nullopt;
    }
}

// The result has four comma-separated fields inside "rgba(…)". ExtensionImageStore::repairedSvg
// splits it on the commas and leaves a colour name unreplaced unless it finds exactly four, so the
// two must change together.
std::optional<QString> ExtensionImage::cssColor(const QColor& color)
{
    if (!color.isValid())
        return std::nullopt;
    const QColor rgb = color.toRgb();
    auto channel = [](float value) { return QString::number(std::lround(std::clamp(value, 0.0f, 1.0f) * 255)); };
    // Three decimals are enough to tell the 256 alpha steps apart, as neighbours differ by about
    // 0.004.
    const double alpha = std::round(double(rgb.alphaF()) * 1000) / 1000;
    QString alphaText = numberText(alpha);
    // Keeps alpha in decimal form, so a whole number such as 1 is written "1.0".
    if (!alphaText.contains(u'.'))
        alphaText += QStringLiteral(".0");
    return QStringLiteral("rgba(") + channel(rgb.redF()) + u',' + channel(rgb.greenF()) + u',' + channel(rgb.blueF()) + u',' + alphaText
         + u')';
}

const std::map<QString, QString>& ExtensionImage::namedColorTable(bool isDark)
{
    static const auto build = [](bool dark) {
        std::map<QString, QString> table;
        for (const char* name : {"raycast-blue", "raycast-green", "raycast-magenta", "raycast-orange", "raycast-purple", "raycast-red",
                                 "raycast-yellow", "raycast-primary-text", "raycast-secondary-text"})
            if (auto css = cssColor(*namedColor(QString::fromLatin1(name), dark)))
                table[QString::fromLatin1(name)] = *css;
        return table;
    };
    // Both tables are built on the first call, whichever appearance is asked for, and live until
    // the program ends, so callers may hold on to the reference.
    static const std::map<QString, QString> light = build(false);
    static const std::map<QString, QString> dark = build(true);
    return isDark ? dark : light;
}

std::optional<ExtensionImage::SizeHints> ExtensionImage::sizeHints(const QString& address)
{
    QStringView text(address);
    // For a data address the search starts at the comma, so a "?" in the header is not taken for
    // the start of the hints. The store's dataURLBytes cuts the picture at that same "?".
    if (address.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
        const qsizetype comma = text.indexOf(u',');
        if (comma < 0)
            return std::nullopt;
        text = text.mid(comma);
    }
    const qsizetype question = text.indexOf(u'?');
    if (question < 0)
        return std::nullopt;
    SizeHints hints;
    for (QStringView pair : text.mid(question + 1).split(u'&')) {
        const qsizetype equals = pair.indexOf(u'=');
        if (equals < 0)
            continue;
        const QStringView name = pair.left(equals);
        // The whole value has to be a number: "a.png?raycast-width=20&raycast-height=0" gives a
        // width of 20 and no height. When a name is repeated, the last usable value wins.
        const auto value = positiveNumber(pair.mid(equals + 1));
        // A piece that is not a usable length records nothing, so it does not undo an earlier one.
        if (!value)
            continue;
        if (name == u"raycast-width")
            hints.width = value;
        else if (name == u"raycast-height")
            hints.height = value;
    }
    // An address with a query but no usable hint gives the same answer as one with no query, so a
    // returned value has at least one side set.
    if (!hints.width && !hints.height)
        return std::nullopt;
    return hints;
}

} // namespace kv::extensions
