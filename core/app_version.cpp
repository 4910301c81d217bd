/*
 * Turns version text into numbers and back, and gives versions their order and hash. Reading
 * accepts several spellings but printing has one, so " v01.2.3" comes back as "1.2.3". Reading
 * from JSON goes through parse and follows the same grammar. The ordering, the hash and the
 * header's defaulted equality have to agree on the beta: an absent one differs from beta 0.
 */
#include "core/app_version.h"

#include <QHashFunctions>
#include <QStringList>

#include <charconv>

namespace kv {

namespace {

// A non-empty run of ASCII digits that fits a signed 64-bit integer.
std::optional<std::int64_t> parseNumber(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    std::string digits;
    digits.reserve(static_cast<std::size_t>(text.size()));
    for (QChar c : text) {
        // Letting only 0 to 9 through keeps out the minus sign that from_chars would take
        // ("beta.-4"), and makes the narrowing to char below lossless.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        digits.push_back(static_cast<char>(c.unicode()));
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Overflow shows up as an error: 9223372036854775807 passes, one more does not.
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<AppVersion> AppVersion::parse(QStringView text)
{
    text = text.trimmed();
    if (text.startsWith(QLatin1Char('v')))
        text = text.mid(1);
    const qsizetype dash = text.indexOf(QLatin1Char('-'));
    const QStringView core = dash < 0 ? text : text.left(dash);
    // split keeps empty pieces, so "1..3" has three of them and fails in parseNumber instead.
    const auto pieces = core.split(QLatin1Char('.'));
    if (pieces.size() != 3)
        return std::nullopt;
    AppVersion version;
    const auto major = parseNumber(pieces[0]), minor = parseNumber(pieces[1]), patch = parseNumber(pieces[2]);
    if (!major || !minor || !patch)
        return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    if (dash >= 0) {
        const auto label = text.mid(dash + 1).split(QLatin1Char('.'));
        if (label.size() != 2 || label[0] != QLatin1String("beta"))
            return std::nullopt;
        version.beta = parseNumber(label[1]);
        if (!version.beta)
            return std::nullopt;
    }
    return version;
}

QString AppVersion::description() const
{
    QString text = QString::number(major) + QLatin1Char('.') + QString::number(minor) + QLatin1Char('.') + QString::number(patch);
    if (beta)
        text += QStringLiteral("-beta.") + QString::number(*beta);
    return text;
}

std::expected<AppVersion, QString> AppVersion::fromJson(const QJsonValue& value)
{
    if (!value.isString())
        return std::unexpected(QStringLiteral("Expected a version text"));
    if (auto version = parse(value.toString()))
        return *version;
    return std::unexpected(QStringLiteral("Not a version: ") + value.toString());
}

std::strong_ordering AppVersion::operator<=>(const AppVersion& other) const
{
    // Numbers are compared, not text, so 1.10.0 comes after 1.9.9.
    if (auto c = major <=> other.major; c != 0)
        return c;
    if (auto c = minor <=> other.minor; c != 0)
        return c;
    if (auto c = patch <=> other.patch; c != 0)
        return c;
    // A pre-release comes before its release.
    if (beta && other.beta)
        return *beta <=> *other.beta;
    // From here the three numbers are equal and at most one side has a beta.
    if (beta)
        return std::strong_ordering::less;
    if (other.beta)
        return std::strong_ordering::greater;
    return std::strong_ordering::equal;
}

std::size_t qHash(const AppVersion& version, std::size_t seed)
{
    // has_value is hashed too, since value_or(0) alone would feed in the same numbers for 1.2.3
    // and 1.2.3-beta.0.
    return qHashMulti(seed, version.major, version.minor, version.patch, version.beta.has_value(), version.beta.value_or(0));
}

} // namespace kv
