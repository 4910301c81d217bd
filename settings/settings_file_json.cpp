/*
 * Reads settings.json from bytes into a value tree and from there into values by key, and renders
 * them back to text. parseDocument() runs the Reader, then sorts the members into known values,
 * unknown members and issues; only broken JSON or a top level that isn't an object fails the whole
 * file. renderDocument() goes the other way and puts the unknown members back, so a setting this
 * program doesn't know survives a rewrite. Values are not judged here beyond their JSON syntax.
 * The issue texts and an identifier derived from text also live here.
 */
#include "settings/settings_file_json.h"

#include "platform/numbers.h"

#include <QCoreApplication>
#include <QCryptographicHash>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

namespace kv {

namespace {

// Bounds the recursion of the reader, so deep input ends in an error instead of using up the
// stack. The outermost value has depth 0 and depth 512 still passes: 513 nested empty brackets are
// read, but a value inside the innermost is refused.
constexpr int kMaxDepth = 512;

QString settingsFileText(const char* text) { return QCoreApplication::translate("SettingsFile", text); }

void indent(QString& out, int level)
{
    for (int i = 0; i < level; ++i)
        out += QLatin1String("  ");
}

// Whole numbers in the signed 64-bit range print as integers; other finite numbers in the
// shortest form that reads back, fixed-point from 0.0001 upward and with an exponent below.
QString renderNumber(double x)
{
    // JSON has no form for infinity or NaN.
    if (!std::isfinite(x))
        return QStringLiteral("null");
    // The upper bound is exclusive because 2^63 itself doesn't fit a signed 64-bit integer, and
    // casting it would be undefined; the lower bound -2^63 does fit. So 10.0 prints as 10, without
    // a point.
    if (x == std::trunc(x) && x >= -9223372036854775808.0 && x < 9223372036854775808.0)
        return QString::number(static_cast<qlonglong>(x));
    char buffer[64];
    // Without a precision, to_chars gives the fewest digits that read back to the same double. The
    // scientific form is asked for because it always has one digit before the point, which makes
    // it easy to take apart.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific);
    if (ec != std::errc())
        return QStringLiteral("null");
    const std::string sci(buffer, end);
    // For 12.5 the text is 1.25e+01, which gives the mantissa 1.25 and the exponent 1.
    const std::size_t e = sci.find('e');
    std::string mantissa = sci.substr(0, e);
    const int exponent = std::stoi(sci.substr(e + 1));
    const double magnitude = std::fabs(x);
    if (magnitude < 0.0001 || magnitude >= 9223372036854775808.0)
        return QString::fromStdString(sci); // "1e-05", "1.5e-07", "1e+19"
    // The sign is taken off so that only digits are left to count, and is put back at the end.
    const bool negative = mantissa[0] == '-';
    if (negative)
        mantissa.erase(0, 1);
    std::string digits;
    for (char c : mantissa) {
        if (c != '.')
            digits += c;
    }
    // value = 0.d1d2d3... * 10^(exponent + 1)
    const int pointAt = exponent + 1;
    std::string text;
    // The point lies at or before the first digit, so zeros fill the gap. 0.00012 is 1.2e-04: the
    // digits are 12, pointAt is -3, and three zeros after the point give 0.00012.
    if (pointAt <= 0) {
        text = "0." + std::string(static_cast<std::size_t>(-pointAt), '0') + digits;
    } else if (static_cast<std::size_t>(pointAt) >= digits.size()) {
        text = digits + std::string(static_cast<std::size_t>(pointAt) - digits.size(), '0') + ".0";
    } else {
        // The point falls between the digits: 125 with pointAt 2 becomes 12.5.
        text = digits.substr(0, static_cast<std::size_t>(pointAt)) + "." + digits.substr(static_cast<std::size_t>(pointAt));
    }
    if (negative)
        text.insert(0, "-");
    return QString::fromStdString(text);
}

// A strict reader over UTF-8 bytes.
class Reader {
public:
    // Keeps a pointer into the bytes and copies nothing, so the array must outlive the reader.
    explicit Reader(const QByteArray& bytes) : m_data(bytes.constData()), m_size(static_cast<std::size_t>(bytes.size())) {}

    // Entry point, good for one run, since the position is never reset. Whitespace may surround
    // the single value, and any other text after it is an error.
    std::expected<SettingsFileJSON, QString> document()
    {
        skipSpace();
        if (m_pos >= m_size)
            return fail("the data is empty");
        if (m_data[m_pos] != '{' && m_data[m_pos] != '[')
            return fail("the top level must be an object or an array");
        auto value = parseValue(0);
        if (!value)
            return value;
        skipSpace();
        if (m_pos != m_size)
            return fail("unexpected text after the end of the JSON value");
        return value;
    }

private:
    // Scans from the start to find the line, which costs time only once reading has failed.
    // Columns count bytes, so a two-byte letter moves the column by two.
    std::unexpected<QString> fail(const char* what)
    {
        // Line and column of the current position, counted from 1.
        int line = 1, column = 1;
        for (std::size_t i = 0; i < std::min(m_pos, m_size); ++i) {
            if (m_data[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        return std::unexpected(QStringLiteral("%1 around line %2, column %3").arg(QLatin1String(what)).arg(line).arg(column));
    }

    void skipSpace()
    {
        while (m_pos < m_size && (m_data[m_pos] == ' ' || m_data[m_pos] == '\t' || m_data[m_pos] == '\n' || m_data[m_pos] == '\r'))
            ++m_pos;
    }

    bool literal(const char* word)
    {
        const std::size_t n = std::strlen(word);
        // The position never passes the end, so the unsigned subtraction can't wrap. The byte
        // after the word isn't checked: in truex the x is left over, and the caller rejects it.
        if (m_size - m_pos >= n && std::memcmp(m_data + m_pos, word, n) == 0) {
            m_pos += n;
            return true;
        }
        return false;
    }

    // Looks at one byte to choose the parser. The object, array, string and number parsers rely on
    // this, as they start on that byte without checking it again.
    std::expected<SettingsFileJSON, QString> parseValue(int depth)
    {
        // Checked before anything is read, and the containers pass depth + 1 for their content, so
        // the recursion can't go past the limit.
        if (depth > kMaxDepth)
            return fail("the JSON is nested too deeply");
        skipSpace();
        if (m_pos >= m_size)
            return fail("unexpected end of data");
        const char c = m_data[m_pos];
        if (c == '{')
            return parseObject(depth);
        if (c == '[')
            return parseArray(depth);
        if (c == '"') {
            auto s = parseString();
            if (!s)
                return std::unexpected(s.error());
            return SettingsFileJSON(std::move(*s));
        }
        if (literal("true"))
            return SettingsFileJSON(true);
        if (literal("false"))
            return SettingsFileJSON(false);
        if (literal("null"))
            return SettingsFileJSON::null();
        if (c == '-' || (c >= '0' && c <= '9'))
            return parseNumber();
        return fail("invalid value");
    }

    // Collects the members in a map, so the result is ordered by key and not by place in the file.
    std::expected<SettingsFileJSON, QString> parseObject(int depth)
    {
        ++m_pos; // {
        std::map<QString, SettingsFileJSON> members;
        skipSpace();
        if (m_pos < m_size && m_data[m_pos] == '}') {
            ++m_pos;
            return SettingsFileJSON::object({});
        }
        // After a comma the loop starts over and demands a quote, so a trailing comma as in
        // {"a":1,} fails as a missing key.
        while (true) {
            skipSpace();
            if (m_pos >= m_size || m_data[m_pos] != '"')
                return fail("an object key must be a string");
            auto key = parseString();
            if (!key)
                return std::unexpected(key.error());
            skipSpace();
            if (m_pos >= m_size || m_data[m_pos] != ':')
                return fail("expected “:” after an object key");
            ++m_pos;
            auto value = parseValue(depth + 1);
            if (!value)
                return value;
            // A repeated key doesn't fail; the last one wins, so {"a":1,"a":2} gives 2.
            members.insert_or_assign(std::move(*key), std::move(*value));
            skipSpace();
            if (m_pos >= m_size)
                return fail("unexpected end of data in an object");
            if (m_data[m_pos] == ',') {
                ++m_pos;
                continue;
            }
            if (m_data[m_pos] == '}') {
                ++m_pos;
                break;
            }
            return fail("expected “,” or “}” in an object");
        }
        // The map becomes a list in key order. Two files that differ only in the order of their
        // members therefore give equal objects, since lists compare in order.
        SettingsFileJSON::Object object;
        object.reserve(members.size());
        for (auto& [k, v] : members)
            object.push_back({k, std::move(v)});
        return SettingsFileJSON::object(std::move(object));
    }

    std::expected<SettingsFileJSON, QString> parseArray(int depth)
    {
        ++m_pos; // [
        SettingsFileJSON::Array array;
        skipSpace();
        if (m_pos < m_size && m_data[m_pos] == ']') {
            ++m_pos;
            return SettingsFileJSON(std::move(array));
        }
        // A comma must be followed by another value, so [1,] fails when the closing bracket is
        // read as one. The elements keep their order.
        while (true) {
            auto value = parseValue(depth + 1);
            if (!value)
                return value;
            array.push_back(std::move(*value));
            skipSpace();
            if (m_pos >= m_size)
                return fail("unexpected end of data in an array");
            if (m_data[m_pos] == ',') {
                ++m_pos;
                continue;
            }
            if (m_data[m_pos] == ']') {
                ++m_pos;
                break;
            }
            return fail("expected “,” or “]” in an array");
        }
        return SettingsFileJSON(std::move(array));
    }

    // Walks the JSON grammar by hand first, so parseDouble() sees only text of a shape JSON
    // allows, whatever else it may accept.
    std::expected<SettingsFileJSON, QString> parseNumber()
    {
        const std::size_t start = m_pos;
        if (m_data[m_pos] == '-')
            ++m_pos;
        // Skips a run of digits and returns its length; 0 means a required digit is missing, as in
        // a lone minus, 1. or 1e.
        auto digits = [&] {
            const std::size_t from = m_pos;
            while (m_pos < m_size && m_data[m_pos] >= '0' && m_data[m_pos] <= '9')
                ++m_pos;
            return m_pos - from;
        };
        // A leading zero stands alone, so the digits after it are not consumed here. For 012 the
        // reader is left in front of the 1, and the check after the exponent refuses it.
        if (m_pos < m_size && m_data[m_pos] == '0') {
            ++m_pos;
        } else if (digits() == 0) {
            return fail("invalid number");
        }
        if (m_pos < m_size && m_data[m_pos] == '.') {
            ++m_pos;
            if (digits() == 0)
                return fail("invalid number");
        }
        if (m_pos < m_size && (m_data[m_pos] == 'e' || m_data[m_pos] == 'E')) {
            ++m_pos;
            if (m_pos < m_size && (m_data[m_pos] == '+' || m_data[m_pos] == '-'))
                ++m_pos;
            if (digits() == 0)
                return fail("invalid number");
        }
        if (m_pos < m_size && m_data[m_pos] >= '0' && m_data[m_pos] <= '9')
            return fail("invalid number");
        const auto value = parseDouble(std::string_view(m_data + start, m_pos - start));
        // A well-formed number such as 1e999 has no finite double. It is refused, so a number from
        // a file is always finite.
        if (!value || !std::isfinite(*value))
            return fail("number is too large");
        return SettingsFileJSON(*value);
    }

    // Reads exactly four hex digits in either case and moves past them: 00e9 gives 0xE9. On a bad
    // digit the position stays just behind it, which is where the error then points.
    std::optional<unsigned> hex4()
    {
        if (m_size - m_pos < 4)
            return std::nullopt;
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_data[m_pos++];
            v <<= 4;
            if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
            else return std::nullopt;
        }
        return v;
    }

    // Gathers whole code points, so escapes and raw UTF-8 end in the same form, and converts to
    // UTF-16 once at the end.
    std::expected<QString, QString> parseString()
    {
        ++m_pos; // "
        std::u32string text;
        while (true) {
            if (m_pos >= m_size)
                return fail("unterminated string");
            // char may be signed; without the cast, bytes from 0x80 up could be negative and be
            // mistaken for control characters.
            const auto c = static_cast<unsigned char>(m_data[m_pos]);
            if (c == '"') {
                ++m_pos;
                break;
            }
            if (c < 0x20)
                return fail("unescaped control character in a string");
            if (c == '\\') {
                ++m_pos;
                if (m_pos >= m_size)
                    return fail("unterminated string");
                const char e = m_data[m_pos++];
                switch (e) {
                case '"': text += U'"'; break;
                case '\\': text += U'\\'; break;
                case '/': text += U'/'; break;
                case 'b': text += U'\b'; break;
                case 'f': text += U'\f'; break;
                case 'n': text += U'\n'; break;
                case 'r': text += U'\r'; break;
                case 't': text += U'\t'; break;
                case 'u': {
                    auto u = hex4();
                    if (!u)
                        return fail("invalid \\u escape");
                    char32_t scalar = *u;
                    // A character beyond 0xFFFF is escaped as two units, and the second has to
                    // follow at once. D83D and DE00 combine to 0x10000 + 0xF400 + 0x200 = 0x1F600.
                    if (scalar >= 0xD800 && scalar <= 0xDBFF) {
                        // Six bytes are needed for the second escape: the backslash, the u and
                        // four digits. Testing the length first keeps both lookups inside the
                        // data.
                        if (m_size - m_pos < 6 || m_data[m_pos] != '\\' || m_data[m_pos + 1] != 'u')
                            return fail("unpaired surrogate in a string");
                        m_pos += 2;
                        auto low = hex4();
                        if (!low || *low < 0xDC00 || *low > 0xDFFF)
                            return fail("unpaired surrogate in a string");
                        scalar = 0x10000 + ((scalar - 0xD800) << 10) + (*low - 0xDC00);
                    } else if (scalar >= 0xDC00 && scalar <= 0xDFFF) {
                        // A second half with no first half before it stands for no character.
                        return fail("unpaired surrogate in a string");
                    }
                    text += scalar;
                    break;
                }
                default:
                    return fail("invalid escape in a string");
                }
                continue;
            }
            // One UTF-8 sequence.
            int length = 0;
            char32_t scalar = 0;
            // The high bits of the first byte give the length, and the rest start the value. For
            // C3 A9 the length is 2 and the start is 3; the loop then makes (3 << 6) | 0x29 =
            // 0xE9.
            if (c < 0x80) { length = 1; scalar = c; }
            else if ((c & 0xE0) == 0xC0) { length = 2; scalar = c & 0x1F; }
            else if ((c & 0xF0) == 0xE0) { length = 3; scalar = c & 0x0F; }
            else if ((c & 0xF8) == 0xF0) { length = 4; scalar = c & 0x07; }
            else return fail("the data is not valid UTF-8");
            // Tested before the loop, which reads the following bytes without a bounds check of
            // its own.
            if (m_size - m_pos < static_cast<std::size_t>(length))
                return fail("the data is not valid UTF-8");
            for (int i = 1; i < length; ++i) {
                const auto cc = static_cast<unsigned char>(m_data[m_pos + static_cast<std::size_t>(i)]);
                if ((cc & 0xC0) != 0x80)
                    return fail("the data is not valid UTF-8");
                scalar = (scalar << 6) | (cc & 0x3F);
            }
            // The smallest code point for each length, indexed by length. It catches values
            // written longer than needed: C0 80 decodes to 0, which is below 0x80, and is refused.
            // Surrogates and values above 0x10FFFF are no characters either.
            static constexpr char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
            if (scalar < minimum[length] || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF))
                return fail("the data is not valid UTF-8");
            // Moves on only once the sequence is accepted, so an error points at its first byte.
            m_pos += static_cast<std::size_t>(length);
            text += scalar;
        }
        return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size()));
    }

    const char* m_data;
    std::size_t m_size;
    // Never exceeds m_size; the length checks written as m_size - m_pos depend on it.
    std::size_t m_pos = 0;
};

} // namespace

// Takes the members as they come, without sorting them or looking for duplicate keys.
SettingsFileJSON SettingsFileJSON::object(Object members)
{
    SettingsFileJSON v;
    v.m_value = std::move(members);
    return v;
}

// Convenience form for pairs. The given order is kept, and it counts when comparing with a parsed
// object, whose members are in key order.
SettingsFileJSON SettingsFileJSON::makeObject(std::vector<std::pair<QString, SettingsFileJSON>> pairs)
{
    Object members;
    members.reserve(pairs.size());
    for (auto& [k, v] : pairs)
        members.push_back({std::move(k), std::move(v)});
    return object(std::move(members));
}

// Tied to the order of the alternatives in the variant: reordering or inserting one there means
// changing these numbers too.
SettingsFileJSON::Kind SettingsFileJSON::kind() const
{
    switch (m_value.index()) {
    case 0: return Kind::boolean;
    case 1: return Kind::number;
    case 2: return Kind::string;
    case 3: return Kind::array;
    case 4: return Kind::object;
    default: return Kind::null;
    }
}

// Searches from the front and returns a copy of the first match. Nothing is returned for a missing
// key or a value that isn't an object; a member that holds null still returns a value.
std::optional<SettingsFileJSON> SettingsFileJSON::member(const QString& key) const
{
    const Object* o = asObject();
    if (!o)
        return std::nullopt;
    for (const Member& m : *o) {
        if (m.key == key)
            return m.value;
    }
    return std::nullopt;
}

bool SettingsFileJSON::operator==(const SettingsFileJSON& other) const
{
    // Different kinds are never equal. This test also makes the dereferences below valid, since
    // both sides then hold the same alternative.
    if (m_value.index() != other.m_value.index())
        return false;
    switch (kind()) {
    case Kind::boolean: return *asBool() == *other.asBool();
    case Kind::number: return *asNumber() == *other.asNumber();
    case Kind::string:
        // The plain comparison settles most matches cheaply. Otherwise both texts are normalised,
        // so an é stored as one code point equals an e followed by a combining accent.
        return *asString() == *other.asString()
               || asString()->normalized(QString::NormalizationForm_C) == other.asString()->normalized(QString::NormalizationForm_C);
    case Kind::array: return *asArray() == *other.asArray();
    case Kind::object: return *asObject() == *other.asObject();
    case Kind::null: return true;
    }
    return false;
}

// Works on UTF-16 units. Characters outside ASCII and the slash are left as they are, and both
// halves of a surrogate pair pass through unchanged, one after the other.
QString quoted(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        switch (c) {
        case u'\t': out += QLatin1String("\\t"); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        case u'"': out += QLatin1String("\\\""); break;
        case u'\\': out += QLatin1String("\\\\"); break;
        default:
            if (c < 0x20)
                out += QStringLiteral("\\u%1").arg(static_cast<unsigned>(c), 4, 16, QLatin1Char('0'));
            else
                out += ch;
        }
    }
    out += QLatin1Char('"');
    return out;
}

// The level is that of the line the value begins on. The first line gets no indentation because
// the caller has already placed it; content goes one level deeper, and the closing bracket returns
// to this level.
QString SettingsFileJSON::rendered(int level) const
{
    switch (kind()) {
    case Kind::boolean: return *asBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Kind::null: return QStringLiteral("null");
    case Kind::number: return renderNumber(*asNumber());
    case Kind::string: return quoted(*asString());
    case Kind::array: {
        const Array& a = *asArray();
        if (a.empty())
            return QStringLiteral("[]");
        QString out = QStringLiteral("[\n");
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (i > 0)
                out += QLatin1String(",\n");
            indent(out, level + 1);
            out += a[i].rendered(level + 1);
        }
        out += QLatin1Char('\n');
        indent(out, level);
        out += QLatin1Char(']');
        return out;
    }
    case Kind::object: {
        const Object& o = *asObject();
        if (o.empty())
            return QStringLiteral("{}");
        QString out = QStringLiteral("{\n");
        for (std::size_t i = 0; i < o.size(); ++i) {
            if (i > 0)
                out += QLatin1String(",\n");
            indent(out, level + 1);
            out += quoted(o[i].key);
            out += QLatin1String(": ");
            out += o[i].value.rendered(level + 1);
        }
        out += QLatin1Char('\n');
        indent(out, level);
        out += QLatin1Char('}');
        return out;
    }
    }
    return {};
}

// Groups the values by section, one object per section, and works the unknown members in where
// they belong.
QByteArray renderDocument(const SettingsFileValues& values, const UnknownSettingsMembers& unknown)
{
    SettingsFileJSON::Object top;
    QString openSection;
    SettingsFileJSON::Object members;
    std::set<QString> rendered;
    // Finishes the open section: unknown members follow the known ones, and the name is noted so
    // the later pass doesn't write it twice. On the first call no section is open and nothing is
    // added.
    auto close = [&] {
        if (!openSection.isEmpty()) {
            if (const auto it = unknown.inSections.find(openSection); it != unknown.inSections.end())
                members.insert(members.end(), it->second.begin(), it->second.end());
            top.push_back({openSection, SettingsFileJSON::object(std::move(members))});
            rendered.insert(openSection);
        }
        members = {};
    };
    for (const auto& [key, value] : values) { // the map is ordered by key case order
        const QString s = section(key);
        // A section is closed as soon as the next key belongs to another, which works only while
        // the keys of a section are neighbours in the map. Otherwise the same section would be
        // written twice.
        if (s != openSection) {
            close();
            openSection = s;
        }
        members.push_back({keyName(key), value});
    }
    // The loop closes a section only when another begins, so the last one has to be closed here.
    close();
    // Picks up known sections that have unknown members but no value in the map; without this pass
    // those members would be dropped.
    for (const QString& s : settingsFileSections()) {
        const auto it = unknown.inSections.find(s);
        if (it != unknown.inSections.end() && !rendered.contains(s) && !it->second.empty())
            top.push_back({s, SettingsFileJSON::object(it->second)});
    }
    top.insert(top.end(), unknown.topLevel.begin(), unknown.topLevel.end());
    QString text = SettingsFileJSON::object(std::move(top)).rendered(0);
    text += QLatin1Char('\n');
    return text.toUtf8();
}

std::expected<SettingsFileJSON, QString> readJSON(const QByteArray& bytes)
{
    Reader reader(bytes);
    return reader.document();
}

// Fails only when no settings can be taken from the file at all. Other problems are collected as
// issues beside the values that were found, so one bad name doesn't cost the rest.
std::expected<ParsedSettingsFile, SettingsFileIssue> parseDocument(const QByteArray& bytes)
{
    auto json = readJSON(bytes);
    if (!json)
        return std::unexpected(SettingsFileIssue::invalidJSON(json.error()));
    // The reader also accepts an array at the top level, so that case has to be turned away here.
    const SettingsFileJSON::Object* top = json->asObject();
    if (!top)
        return std::unexpected(SettingsFileIssue::notAnObject());
    ParsedSettingsFile result;
    const QStringList& sections = settingsFileSections();
    for (const auto& [sectionName, sectionValue] : *top) {
        if (!sections.contains(sectionName)) {
            result.issues.push_back(SettingsFileIssue::unknownSetting(sectionName));
            // Kept whole as well as reported, so renderDocument() can write it back.
            result.unknown.topLevel.push_back({sectionName, sectionValue});
            continue;
        }
        const SettingsFileJSON::Object* members = sectionValue.asObject();
        // A known section holding, say, a number gives one issue and no values, and the other
        // sections are still read.
        if (!members) {
            result.issues.push_back(SettingsFileIssue::notAnObject(sectionName));
            continue;
        }
        for (const auto& [name, value] : *members) {
            // Keys are looked up by section and name together, so the same name in another section
            // is a different setting.
            const QString dotted = sectionName + QLatin1Char('.') + name;
            if (auto key = settingsFileKey(dotted))
                result.values.insert_or_assign(*key, value);
            else {
                result.issues.push_back(SettingsFileIssue::unknownSetting(dotted));
                result.unknown.inSections[sectionName].push_back({name, value});
            }
        }
    }
    return result;
}

// Builds the wording when asked, from the parts kept in the issue. The kinds invalidValue and
// invalidEntry read the key without a check, so they must have been created with one.
QString SettingsFileIssue::message() const
{
    switch (m_kind) {
    case Kind::invalidJSON: return settingsFileText("not valid JSON — %1").arg(m_text);
    case Kind::notAnObject:
        // Without a name the complaint is about the file itself, with a name about one section.
        if (!m_hasName)
            return settingsFileText("the file must hold one JSON object");
        return settingsFileText("“%1” must be an object").arg(m_text);
    case Kind::unknownSetting: return settingsFileText("unknown setting “%1”").arg(m_text);
    case Kind::invalidValue: return settingsFileText("“%1” has a value Kestrova can't use").arg(keyText(*m_key));
    // The detail comes finished from whoever created the issue; only the name of the key is put in
    // front.
    case Kind::invalidEntry: return QStringLiteral("“") + keyText(*m_key) + QStringLiteral("”: ") + m_text;
    case Kind::unreadable: return settingsFileText("couldn't be read");
    case Kind::unwritable: return settingsFileText("couldn't be saved");
    }
    return {};
}

// Shows the first issue and counts the rest, so three issues give the first message and (+2 more).
// An empty list gives nothing rather than an empty text.
std::optional<QString> SettingsFileIssue::summary(const SettingsFileIssues& issues)
{
    if (issues.empty())
        return std::nullopt;
    if (issues.size() == 1)
        return QStringLiteral("settings.json: ") + issues.front().message();
    return settingsFileText("settings.json: %1 (+%2 more)").arg(issues.front().message()).arg(static_cast<qulonglong>(issues.size() - 1));
}

// The same text always yields the same identifier, with nothing stored: the first 16 bytes of its
// SHA-256 hash, with a few bits overwritten to mark the layout. Changing any step here changes
// every derived identifier.
QUuid settingsFileDerivedUUID(const QString& text)
{
    QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).left(16);
    // The upper half of byte 6 holds the version, set to 8, the one for custom layouts: 0x3F
    // becomes 0x8F. The top two bits of byte 8 hold the variant and become 10, so 0xFF turns into
    // 0xBF.
    digest[6] = static_cast<char>((static_cast<unsigned char>(digest[6]) & 0x0F) | 0x80);
    digest[8] = static_cast<char>((static_cast<unsigned char>(digest[8]) & 0x3F) | 0x80);
    return QUuid::fromRfc4122(digest);
}

} // namespace kv
