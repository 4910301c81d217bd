/*
 * Parses, converts, validates and stores user-defined window sizes, and turns one into a concrete
 * rectangle on screen. Text arguments and JSON are read strictly: a bad field makes the whole
 * result nullopt instead of falling back to a default. The JSON readers check only shape, so
 * stored values may lie outside the allowed ranges until sanitized() clamps them. Validation
 * before saving goes through sanitized() as well, while frame() works on the values as they stand
 * and fits them to the area it is given.
 */
#include "windows/custom_window_size.h"

#include "windows/window_placement_engine.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

using Unit = CustomWindowSize::Dimension::Unit;

// An optional sign and at least one digit, nothing else.
std::optional<std::int64_t> wholeNumber(QStringView text)
{
    // A lone sign has no digits and is refused.
    if (text.startsWith(u'+') || text.startsWith(u'-'))
        if (text.size() == 1)
            return std::nullopt;
    const QStringView digits = (text.startsWith(u'+') || text.startsWith(u'-')) ? text.mid(1) : text;
    if (digits.isEmpty())
        return std::nullopt;
    // Leading zeros are digits like any other; only a value past every range is refused.
    std::int64_t value = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // Saturating at each step keeps the next multiplication by ten well inside 64 bits,
        // however long the input is. A very long number therefore ends at the cap and is left for
        // the callers' range checks to refuse.
        value = std::min<std::int64_t>(value * 10 + (c.unicode() - u'0'), 1'000'000'000'000);
    }
    return text.startsWith(u'-') ? -value : value;
}

std::int64_t maxFor(Unit unit) { return unit == Unit::percent ? CustomWindowSize::Dimension::kMaxPercent : CustomWindowSize::Dimension::kMaxPoints; }

// Covers tab and the Unicode space separators, such as the no-break space, but not line breaks.
// Text ending in a newline thus fails to parse as a dimension, whereas trimmedName strips it.
bool isHorizontalSpace(QChar c) { return c == u' ' || c == u'\t' || (c.category() == QChar::Separator_Space); }

QString trimmedName(const QString& name)
{
    // White space and line breaks at both ends.
    qsizetype start = 0, end = name.size();
    while (start < end && name.at(start).isSpace())
        ++start;
    while (end > start && name.at(end - 1).isSpace())
        --end;
    return name.mid(start, end - start);
}

// Halves move away from zero: 2.5 gives 3 and -2.5 gives -3.
double roundHalfAway(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }


// Checks type, wholeness and unit spelling only. A value of 0 or one above the maximum gets
// through here and is corrected by sanitized().
std::optional<CustomWindowSize::Dimension> dimensionFromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue v = o.value(QLatin1String("value")), u = o.value(QLatin1String("unit"));
    if (!v.isDouble() || !u.isString())
        return std::nullopt;
    const double number = v.toDouble();
    // JSON numbers arrive as doubles. The bound lies just under 2^53, where every integer is still
    // exact, and it keeps the cast below well defined. A fraction such as 12.5 differs from its
    // truncation and is refused.
    if (number != std::trunc(number) || std::abs(number) > 9.0e15)
        return std::nullopt;
    CustomWindowSize::Dimension d;
    d.value = std::int64_t(number);
    if (u.toString() == QLatin1String("points"))
        d.unit = Unit::points;
    else if (u.toString() == QLatin1String("percent"))
        d.unit = Unit::percent;
    else
        return std::nullopt;
    return d;
}

std::optional<std::int64_t> integerFromJson(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (number != std::trunc(number) || std::abs(number) > 9.0e15)
        return std::nullopt;
    return std::int64_t(number);
}

} // namespace

QString anchorTitle(WindowLayoutAnchor anchor)
{
    // The order of this table is the contract: caseIndex() must yield the position of the anchor
    // here, so a change to the enum's order needs the same change in this list. The macro only
    // marks the strings for extraction; the lookup happens at each call and so follows the
    // translators installed at that moment.
    static constexpr const char* titles[] = {
        QT_TRANSLATE_NOOP("WindowLayoutAnchor", "Top Left"),    QT_TRANSLATE_NOOP("WindowLayoutAnchor", "Top"),
        QT_TRANSLATE_NOOP("WindowLayoutAnchor", "Top Right"),   QT_TRANSLATE_NOOP("WindowLayoutAnchor", "Left"),
        QT_TRANSLATE_NOOP("WindowLayoutAnchor", "Center"),      QT_TRANSLATE_NOOP("WindowLayoutAnchor", "Right"),
        QT_TRANSLATE_NOOP("WindowLayoutAnchor", "Bottom Left"), QT_TRANSLATE_NOOP("WindowLayoutAnchor", "Bottom"),
        QT_TRANSLATE_NOOP("WindowLayoutAnchor", "Bottom Right"),
    };
    return QCoreApplication::translate("WindowLayoutAnchor", titles[caseIndex(anchor)]);
}

// Reads "800" as points and "50%" as percent. Space is trimmed only at the ends, so "50 %" leaves
// "50 " after the sign is cut and is refused. Out-of-range numbers are refused too, not clamped.
std::optional<CustomWindowSize::Dimension> CustomWindowSize::Dimension::parse(const QString& text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && isHorizontalSpace(text.at(start)))
        ++start;
    while (end > start && isHorizontalSpace(text.at(end - 1)))
        --end;
    QStringView body = QStringView(text).mid(start, end - start);
    Dimension d;
    d.unit = Unit::points;
    if (body.endsWith(u'%')) {
        d.unit = Unit::percent;
        body.chop(1);
    }
    const auto value = wholeNumber(body);
    if (!value || *value < 1 || *value > maxFor(d.unit))
        return std::nullopt;
    d.value = *value;
    return d;
}

// Switches the unit while keeping the size about the same, with reference as the length that
// counts as 100 percent. With a reference of 1600, 800 points become 50 percent, and back again
// 800. Rounding loses detail: 333 points of 1000 become 33 percent, which converts back to 330.
CustomWindowSize::Dimension CustomWindowSize::Dimension::converted(Unit target, double reference) const
{
    Dimension d = *this;
    // Without a positive reference there is nothing to scale by, so the number is kept, the unit
    // changes and only the clamp below applies.
    if (target != unit && reference > 0) {
        const double v = target == Unit::percent ? double(value) / reference * 100 : reference * double(value) / 100;
        d.value = std::int64_t(roundHalfAway(v));
    }
    d.unit = target;
    // A tiny share can round to 0, as 3 points of 1000 do in percent; the lower limit lifts it to
    // 1.
    d.value = std::clamp<std::int64_t>(d.value, 1, maxFor(target));
    return d;
}

QString CustomWindowSize::Dimension::label() const
{
    return QString::number(value) + (unit == Unit::percent ? QStringLiteral("%") : QStringLiteral(" pt"));
}

CustomWindowSize::Dimension CustomWindowSize::Dimension::sanitized() const
{
    Dimension d = *this;
    d.value = std::min(std::max<std::int64_t>(d.value, 1), maxFor(unit));
    return d;
}

// An absent offset means 0, while one that is present but malformed or out of range is an error.
// Nothing is trimmed here, so " 5" and the empty string are both refused.
std::optional<std::int64_t> CustomWindowSize::parseOffset(const std::optional<QString>& text)
{
    if (!text)
        return 0;
    const auto value = wholeNumber(*text);
    if (!value || *value < -kMaxOffset || *value > kMaxOffset)
        return std::nullopt;
    return value;
}

// Width and height are required; anchor, x and y are optional. Without an anchor argument the
// member's initial value stays, and the name is not filled in.
std::optional<CustomWindowSize> CustomWindowSize::fromArguments(const std::map<QString, QString>& arguments)
{
    const auto find = [&](const char* name) -> std::optional<QString> {
        const auto it = arguments.find(QLatin1String(name));
        return it == arguments.end() ? std::nullopt : std::optional(it->second);
    };
    const auto width = find("width"), height = find("height");
    if (!width || !height)
        return std::nullopt;
    const auto w = Dimension::parse(*width), h = Dimension::parse(*height);
    if (!w || !h)
        return std::nullopt;
    CustomWindowSize size;
    size.width = *w;
    size.height = *h;
    if (const auto anchor = find("anchor")) {
        const auto parsed = fromRawValue<WindowLayoutAnchor>(anchor->toLower().toStdString());
        if (!parsed)
            return std::nullopt;
        size.anchor = *parsed;
    }
    const auto x = parseOffset(find("x")), y = parseOffset(find("y"));
    if (!x || !y)
        return std::nullopt;
    size.offset = {*x, *y};
    return size;
}

// Clamps numbers and trims the name, leaving id and anchor alone. An empty name can result, which
// validatedCustomWindowSize then reports.
CustomWindowSize CustomWindowSize::sanitized() const
{
    CustomWindowSize s = *this;
    s.name = trimmedName(name);
    s.width = width.sanitized();
    s.height = height.sanitized();
    s.offset.x = std::clamp(offset.x, -kMaxOffset, kMaxOffset);
    s.offset.y = std::clamp(offset.y, -kMaxOffset, kMaxOffset);
    return s;
}

std::optional<QRectF> CustomWindowSize::frame(const QRectF& visibleFrame, double gap) const
{
    const double e = WindowPlacementEngine::effectiveGap(gap, visibleFrame);
    // Percentages, anchoring and clamping all refer to this area, the visible frame less the gap
    // on each side, not to the full visible frame.
    const QRectF area = WindowPlacementEngine::snapped(visibleFrame.adjusted(e, e, -e, -e));
    if (area.width() <= 0 || area.height() <= 0)
        return std::nullopt;
    const auto length = [](const Dimension& d, double side) {
        const double v = d.unit == Unit::points ? double(d.value) : side * double(d.value) / 100;
        // The upper limit is applied last, so it wins when the side is itself shorter than 1.
        // std::clamp would be undefined there because its limits would cross.
        return std::min(std::max(v, 1.0), side);
    };
    const double w = length(width, area.width()), h = length(height, area.height());
    // The factor turns a column of 0, 1 or 2 into the left edge, the centre or the right edge. In
    // an area 1000 wide, a width of 400 leaves 600 free, so the frame starts 0, 300 or 600 in from
    // the left. Rows work the same way from the top.
    const double x = area.left() + (area.width() - w) * 0.5 * anchorColumn(anchor);
    const double y = area.top() + (area.height() - h) * 0.5 * anchorRow(anchor);
    QRectF r(x + double(offset.x), y + double(offset.y), w, h);
    // The offset has to be added before this call, so that the clamp sees the shifted frame and
    // not just the anchored one.
    r = WindowPlacementEngine::clamp(r, area);
    return WindowPlacementEngine::snapped(r);
}

QString CustomWindowSize::summary() const
{
    const QString base = width.label() + QStringLiteral(" × ") + height.label() + QStringLiteral(" · ") + anchorTitle(anchor);
    if (offset.x == 0 && offset.y == 0)
        return base;
    // Passing the three values in one arg() call replaces the markers in a single pass, so a
    // percent sign within base is not taken for a marker.
    return QCoreApplication::translate("CustomWindowSize", "%1 · Offset %2, %3 pt")
        .arg(base, QString::number(offset.x), QString::number(offset.y));
}

QJsonObject CustomWindowSize::toJson() const
{
    const auto dimension = [](const Dimension& d) {
        return QJsonObject{{QStringLiteral("value"), double(d.value)},
                           {QStringLiteral("unit"), d.unit == Unit::percent ? QStringLiteral("percent") : QStringLiteral("points")}};
    };
    const std::string_view anchorText = rawValue(anchor);
    return QJsonObject{
        {QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper()},
        {QStringLiteral("name"), name},
        {QStringLiteral("width"), dimension(width)},
        {QStringLiteral("height"), dimension(height)},
        {QStringLiteral("anchor"), QString::fromLatin1(anchorText.data(), qsizetype(anchorText.size()))},
        {QStringLiteral("offset"), QJsonObject{{QStringLiteral("x"), double(offset.x)}, {QStringLiteral("y"), double(offset.y)}}},
    };
}

// Every key but "offset" is required, and an "offset" that is present must be an object with whole
// x and y, so null fails. Ranges and the name's content are not checked.
std::optional<CustomWindowSize> CustomWindowSize::fromJson(const QJsonObject& o)
{
    const QJsonValue id = o.value(QLatin1String("id")), name = o.value(QLatin1String("name")),
                     anchor = o.value(QLatin1String("anchor"));
    if (!id.isString() || !name.isString() || !anchor.isString())
        return std::nullopt;
    CustomWindowSize size;
    size.id = QUuid::fromString(id.toString());
    // fromString gives a null id for malformed text, so this refuses both that and a stored null
    // id.
    if (size.id.isNull())
        return std::nullopt;
    size.name = name.toString();
    const auto w = dimensionFromJson(o.value(QLatin1String("width"))), h = dimensionFromJson(o.value(QLatin1String("height")));
    const auto a = fromRawValue<WindowLayoutAnchor>(anchor.toString().toStdString());
    if (!w || !h || !a)
        return std::nullopt;
    size.width = *w;
    size.height = *h;
    size.anchor = *a;
    size.offset = {};
    if (o.contains(QLatin1String("offset"))) {
        const QJsonValue offset = o.value(QLatin1String("offset"));
        if (!offset.isObject())
            return std::nullopt;
        const auto x = integerFromJson(offset.toObject().value(QLatin1String("x")));
        const auto y = integerFromJson(offset.toObject().value(QLatin1String("y")));
        if (!x || !y)
            return std::nullopt;
        size.offset = {*x, *y};
    }
    return size;
}

QByteArray CustomWindowSize::encodeList(const std::vector<CustomWindowSize>& sizes)
{
    QJsonArray array;
    for (const CustomWindowSize& size : sizes)
        array.append(size.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// All or nothing: one bad entry discards the whole list. An empty array gives an empty vector,
// which callers can tell apart from the nullopt for unreadable data. Repeated ids or names are not
// looked for.
std::optional<std::vector<CustomWindowSize>> CustomWindowSize::decodeList(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    std::vector<CustomWindowSize> sizes;
    for (const QJsonValue& value : document.array()) {
        if (!value.isObject())
            return std::nullopt;
        auto size = fromJson(value.toObject());
        if (!size)
            return std::nullopt;
        sizes.push_back(std::move(*size));
    }
    return sizes;
}

QString errorDescription(CustomWindowSizeValidationError error)
{
    switch (error) {
    case CustomWindowSizeValidationError::emptyName:
        return QCoreApplication::translate("CustomWindowSize", "Enter a name for the size.");
    case CustomWindowSizeValidationError::duplicateName:
        return QCoreApplication::translate("CustomWindowSize", "A custom size with this name already exists.");
    case CustomWindowSizeValidationError::invalidCharacter:
        return QCoreApplication::translate("CustomWindowSize", "Names cannot contain null characters.");
    }
    // Reached only for a value outside the listed enumerators.
    return {};
}

// Returns the cleaned copy, which is the one to store, since the argument keeps its untrimmed name
// and unclamped numbers. Out-of-range numbers are not errors here; they are silently clamped.
std::expected<CustomWindowSize, CustomWindowSizeValidationError> validatedCustomWindowSize(
    const CustomWindowSize& size, const std::vector<CustomWindowSize>& stored)
{
    // Cleaning comes first so the checks see the final name: "  Wide " becomes "Wide" and collides
    // with a stored "wide", and a name of blanks counts as empty.
    const CustomWindowSize candidate = size.sanitized();
    if (candidate.name.isEmpty())
        return std::unexpected(CustomWindowSizeValidationError::emptyName);
    if (candidate.name.contains(QChar(0)))
        return std::unexpected(CustomWindowSizeValidationError::invalidCharacter);
    for (const CustomWindowSize& other : stored)
        if (other.id != candidate.id && other.name.compare(candidate.name, Qt::CaseInsensitive) == 0)
            return std::unexpected(CustomWindowSizeValidationError::duplicateName);
    return candidate;
}

} // namespace kv
