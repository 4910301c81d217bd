/*
 * Turns a tree of DefaultsValue into binary property-list bytes and back. Writer first flattens
 * the tree into a numbered list of objects, then writes each one while noting its offset, and ends
 * with the offset table and a 32-byte trailer. Reader goes the other way: it checks the trailer,
 * then follows object numbers through the table from the top object down and builds the values
 * recursively. A fault in any object it visits makes the whole read return nothing. The free
 * functions make a new Writer or Reader for each call, so no state is carried over.
 */
#include "settings/link/property_list.h"

#include <bit>
#include <cstring>
#include <vector>

namespace kv::plist {

namespace {

// Use an instance for one write() only: the object list is not cleared, and the trailer names
// object 0 as the top.
class Writer {
public:
    QByteArray write(const DefaultsValue& root)
    {
        m_body = "bplist00";
        // The whole tree is numbered before anything is written, because the width of a reference
        // depends on the total count and containers hold references.
        flatten(root);
        const std::size_t count = m_objects.size();
        m_refSize = count < 256 ? 1 : count < 65536 ? 2 : 4;
        std::vector<std::uint64_t> offsets(count);
        for (std::size_t i = 0; i < count; ++i) {
            offsets[i] = static_cast<std::uint64_t>(m_body.size());
            emit(*m_objects[i].value, m_objects[i].children);
        }
        const std::uint64_t tableOffset = static_cast<std::uint64_t>(m_body.size());
        // The table starts after the last object, so a width that fits its offset fits every
        // entry. A lone true takes 42 bytes: 8 of header, one object at offset 8, one table entry
        // at offset 9 and the trailer.
        const int offsetSize = tableOffset < 256 ? 1 : tableOffset < 65536 ? 2 : tableOffset < (1ull << 32) ? 4 : 8;
        for (std::uint64_t o : offsets)
            appendBigEndian(o, offsetSize);
        // The trailer has a fixed size, as the reader finds it by counting back from the end: 6
        // zero bytes, 2 widths and three 8-byte numbers make 32.
        QByteArray trailer(6, '\0');
        m_body.append(trailer);
        m_body.append(static_cast<char>(offsetSize));
        m_body.append(static_cast<char>(m_refSize));
        appendBigEndian(count, 8);
        appendBigEndian(0, 8);
        appendBigEndian(tableOffset, 8);
        return m_body;
    }

private:
    struct Object {
        // Not owned: points into the caller's tree or into m_keyValues, and must stay valid until
        // the object is emitted.
        const DefaultsValue* value;
        std::vector<std::size_t> children; // arrays: elements; dictionaries: keys then values
        std::vector<QString> keys;         // dictionary keys, written as string objects
    };

    // Key strings get objects of their own; they are represented by index into m_keyStrings.
    std::size_t flatten(const DefaultsValue& value)
    {
        // The number is taken before the children are visited, so the root gets 0.
        const std::size_t index = m_objects.size();
        m_objects.push_back({&value, {}, {}});
        if (const auto* array = value.asArray()) {
            std::vector<std::size_t> children;
            for (const DefaultsValue& element : *array)
                children.push_back(flatten(element));
            // Stored by index after the loop, since the recursion grows m_objects and may move its
            // elements.
            m_objects[index].children = std::move(children);
        } else if (const auto* dict = value.asDictionary()) {
            std::vector<std::size_t> keys, values;
            for (const auto& [key, element] : *dict) {
                // Each key is allocated on its own, so the pointer kept in m_objects survives when
                // m_keyValues grows.
                m_keyValues.push_back(std::make_unique<DefaultsValue>(DefaultsValue::string(key)));
                keys.push_back(flatten(*m_keyValues.back()));
            }
            for (const auto& [key, element] : *dict)
                values.push_back(flatten(element));
            // For {"a":1,"b":2} as the root, the keys become objects 1 and 2, the values 3 and 4,
            // and the children are 1, 2, 3, 4.
            keys.insert(keys.end(), values.begin(), values.end());
            m_objects[index].children = std::move(keys);
        }
        return index;
    }

    void appendBigEndian(std::uint64_t v, int size)
    {
        for (int i = size - 1; i >= 0; --i)
            m_body.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    }

    void marker(int type, std::size_t count)
    {
        // A low nibble of 15 means that the count follows as an integer object, so 14 is the
        // largest count stored inline. An ASCII string of 20 characters starts with 0x5F 0x10
        // 0x14.
        if (count < 15) {
            m_body.append(static_cast<char>((type << 4) | static_cast<int>(count)));
        } else {
            m_body.append(static_cast<char>((type << 4) | 0xF));
            integer(static_cast<std::int64_t>(count));
        }
    }

    void integer(std::int64_t v)
    {
        // Takes the shortest form that holds the value: 300 becomes 0x11 0x01 0x2C.
        if (v >= 0 && v < 256) {
            m_body.append(char(0x10));
            appendBigEndian(static_cast<std::uint64_t>(v), 1);
        } else if (v >= 0 && v < 65536) {
            m_body.append(char(0x11));
            appendBigEndian(static_cast<std::uint64_t>(v), 2);
        } else if (v >= 0 && v < (1ll << 32)) {
            m_body.append(char(0x12));
            appendBigEndian(static_cast<std::uint64_t>(v), 4);
        } else {
            // Negative numbers take this form too, in two's complement, because the reader takes
            // the shorter ones as unsigned.
            m_body.append(char(0x13));
            appendBigEndian(static_cast<std::uint64_t>(v), 8);
        }
    }

    void real(double d, int type)
    {
        // Here type is the whole marker byte, while in marker() it is only the high nibble.
        m_body.append(static_cast<char>(type));
        appendBigEndian(std::bit_cast<std::uint64_t>(d), 8);
    }

    void emit(const DefaultsValue& value, const std::vector<std::size_t>& children)
    {
        switch (value.kind()) {
        case DefaultsValue::Kind::boolean:
            m_body.append(*value.asBool() ? char(0x09) : char(0x08));
            break;
        case DefaultsValue::Kind::integer:
            integer(*value.asInteger());
            break;
        case DefaultsValue::Kind::real:
            real(*value.asReal(), 0x23);
            break;
        case DefaultsValue::Kind::date:
            real(value.asDate()->referenceSeconds, 0x33);
            break;
        case DefaultsValue::Kind::data: {
            const QByteArray& bytes = *value.asData();
            marker(0x4, static_cast<std::size_t>(bytes.size()));
            m_body.append(bytes);
            break;
        }
        case DefaultsValue::Kind::string: {
            const QString& text = *value.asString();
            bool ascii = true;
            for (QChar c : text)
                ascii = ascii && c.unicode() < 0x80;
            if (ascii) {
                marker(0x5, static_cast<std::size_t>(text.size()));
                m_body.append(text.toLatin1());
            } else {
                // The count is in UTF-16 units, not bytes, so a character outside the basic plane
                // counts as two.
                marker(0x6, static_cast<std::size_t>(text.size()));
                for (QChar c : text)
                    appendBigEndian(c.unicode(), 2);
            }
            break;
        }
        case DefaultsValue::Kind::array:
            marker(0xA, children.size());
            for (std::size_t child : children)
                appendBigEndian(child, m_refSize);
            break;
        case DefaultsValue::Kind::dictionary:
            // Children holds keys and values together, so the number of entries is half its size.
            marker(0xD, children.size() / 2);
            for (std::size_t child : children)
                appendBigEndian(child, m_refSize);
            break;
        }
    }

    QByteArray m_body;
    std::vector<Object> m_objects;
    std::vector<std::unique_ptr<DefaultsValue>> m_keyValues;
    int m_refSize = 1;
};

// Borrows the bytes, which must outlive the reader. The values it returns hold their own copies.
class Reader {
public:
    explicit Reader(const QByteArray& bytes) : m_data(reinterpret_cast<const std::uint8_t*>(bytes.constData())), m_size(static_cast<std::size_t>(bytes.size())) {}

    std::optional<DefaultsValue> read()
    {
        // The smallest size is checked first, so that the subtractions of 32 below can't wrap.
        if (m_size < 8 + 32 || std::memcmp(m_data, "bplist00", 8) != 0)
            return std::nullopt;
        const std::uint8_t* trailer = m_data + m_size - 32;
        m_offsetSize = trailer[6];
        m_refSize = trailer[7];
        m_count = bigEndian(trailer + 8, 8);
        const std::uint64_t top = bigEndian(trailer + 16, 8);
        m_tableOffset = bigEndian(trailer + 24, 8);
        // The widths must be checked before the next test, which divides by m_offsetSize.
        if (!validSize(m_offsetSize) || !validSize(m_refSize) || m_count == 0 || top >= m_count)
            return std::nullopt;
        // Dividing the room left, instead of multiplying the count, keeps a huge count from
        // overflowing. After this, each entry of the table lies before the trailer.
        if (m_tableOffset < 8 || m_tableOffset >= m_size - 32 || m_count > (m_size - 32 - m_tableOffset) / m_offsetSize)
            return std::nullopt;
        return object(top, 0);
    }

private:
    static bool validSize(unsigned s) { return s == 1 || s == 2 || s == 4 || s == 8; }

    static std::uint64_t bigEndian(const std::uint8_t* p, unsigned n)
    {
        std::uint64_t v = 0;
        for (unsigned i = 0; i < n; ++i)
            v = (v << 8) | p[i];
        return v;
    }

    // Objects must end before the offset table. The first test keeps the subtraction from
    // wrapping, and no sum is formed that could overflow.
    bool has(std::uint64_t at, std::uint64_t n) const { return at <= m_tableOffset && n <= m_tableOffset - at; }

    std::optional<std::uint64_t> offsetOf(std::uint64_t ref) const
    {
        if (ref >= m_count)
            return std::nullopt;
        const std::uint64_t o = bigEndian(m_data + m_tableOffset + ref * m_offsetSize, m_offsetSize);
        // An object can start neither in the 8-byte header nor in the table, so its marker byte
        // can be read without another check.
        if (o < 8 || o >= m_tableOffset)
            return std::nullopt;
        return o;
    }

    // Reads the count after a marker whose low nibble is 0xF. Advances `at`.
    std::optional<std::uint64_t> count(std::uint8_t low, std::uint64_t& at) const
    {
        if (low != 0xF)
            return low;
        if (!has(at, 1) || (m_data[at] & 0xF0) != 0x10)
            return std::nullopt;
        // The low bits give the width as a power of two. For 0x10 0x14, n is 1, the count is 20
        // and `at` moves on by 2.
        const unsigned n = 1u << (m_data[at] & 0x3);
        if (!has(at + 1, n))
            return std::nullopt;
        const std::uint64_t v = bigEndian(m_data + at + 1, n);
        at += 1 + n;
        return v;
    }

    std::optional<DefaultsValue> object(std::uint64_t ref, int depth)
    {
        // Also ends reference cycles: an array that contains itself gets to depth 65, and the
        // whole read fails.
        if (depth > 64)
            return std::nullopt;
        auto offset = offsetOf(ref);
        if (!offset)
            return std::nullopt;
        std::uint64_t at = *offset;
        const std::uint8_t m = m_data[at++];
        const std::uint8_t high = m >> 4, low = m & 0xF;
        switch (high) {
        case 0x0:
            if (m == 0x08 || m == 0x09)
                return DefaultsValue::boolean(m == 0x09);
            return std::nullopt;
        case 0x1: {
            const unsigned n = 1u << low;
            if (low > 3 || !has(at, n))
                return std::nullopt;
            // Shorter forms are unsigned, so 0x10 0xFF is 255. Only the 8-byte form can give a
            // negative number, through the cast below.
            std::uint64_t v = bigEndian(m_data + at, n);
            return DefaultsValue::integer(static_cast<std::int64_t>(v));
        }
        case 0x2: {
            // Four-byte reals are accepted and widened, although Writer always writes eight bytes.
            if (low == 2 && has(at, 4))
                return DefaultsValue::real(std::bit_cast<float>(static_cast<std::uint32_t>(bigEndian(m_data + at, 4))));
            if (low == 3 && has(at, 8))
                return DefaultsValue::real(std::bit_cast<double>(bigEndian(m_data + at, 8)));
            return std::nullopt;
        }
        case 0x3:
            if (m != 0x33 || !has(at, 8))
                return std::nullopt;
            return DefaultsValue::date(DefaultsDate{std::bit_cast<double>(bigEndian(m_data + at, 8))});
        case 0x4: {
            auto n = count(low, at);
            if (!n || !has(at, *n))
                return std::nullopt;
            return DefaultsValue::data(QByteArray(reinterpret_cast<const char*>(m_data + at), static_cast<qsizetype>(*n)));
        }
        case 0x5: {
            auto n = count(low, at);
            if (!n || !has(at, *n))
                return std::nullopt;
            return DefaultsValue::string(QString::fromLatin1(reinterpret_cast<const char*>(m_data + at), static_cast<qsizetype>(*n)));
        }
        case 0x6: {
            auto n = count(low, at);
            // The test against m_size comes first so that doubling can't wrap: a count of 2^63 + 1
            // would turn into 2 bytes and pass.
            if (!n || *n > m_size || !has(at, *n * 2))
                return std::nullopt;
            QString text(static_cast<qsizetype>(*n), Qt::Uninitialized);
            for (std::uint64_t i = 0; i < *n; ++i)
                text[static_cast<qsizetype>(i)] = QChar(static_cast<char16_t>(bigEndian(m_data + at + 2 * i, 2)));
            return DefaultsValue::string(text);
        }
        case 0xA: {
            auto n = count(low, at);
            // The count is held to m_count before the multiplication, for the same reason.
            // Writer's arrays pass, as each element has an object of its own.
            if (!n || *n > m_count || !has(at, *n * m_refSize))
                return std::nullopt;
            DefaultsValue::Array array;
            for (std::uint64_t i = 0; i < *n; ++i) {
                auto element = object(bigEndian(m_data + at + i * m_refSize, m_refSize), depth + 1);
                if (!element)
                    return std::nullopt;
                array.push_back(std::move(*element));
            }
            return DefaultsValue::array(std::move(array));
        }
        case 0xD: {
            auto n = count(low, at);
            if (!n || *n > m_count || !has(at, *n * 2 * m_refSize))
                return std::nullopt;
            DefaultsValue::Dictionary dict;
            for (std::uint64_t i = 0; i < *n; ++i) {
                auto key = object(bigEndian(m_data + at + i * m_refSize, m_refSize), depth + 1);
                // Value references start after all n key references, so entry i has its key at
                // place i and its value at place n + i.
                auto value = object(bigEndian(m_data + at + (*n + i) * m_refSize, m_refSize), depth + 1);
                if (!key || !value || !key->asString())
                    return std::nullopt;
                // If a key is repeated, the last value wins.
                dict[*key->asString()] = std::move(*value);
            }
            return DefaultsValue::dictionary(std::move(dict));
        }
        default:
            return std::nullopt;
        }
    }

    const std::uint8_t* m_data;
    std::size_t m_size;
    unsigned m_offsetSize = 0;
    unsigned m_refSize = 0;
    std::uint64_t m_count = 0;
    std::uint64_t m_tableOffset = 0;
};

} // namespace

QByteArray writeBinary(const DefaultsValue& root)
{
    return Writer().write(root);
}

QByteArray writeDictionary(const DefaultsValue::Dictionary& dictionary)
{
    return writeBinary(DefaultsValue::dictionary(dictionary));
}

std::optional<DefaultsValue> read(const QByteArray& bytes)
{
    return Reader(bytes).read();
}

std::optional<DefaultsValue::Dictionary> readDictionary(const QByteArray& bytes)
{
    auto value = read(bytes);
    if (!value || !value->asDictionary())
        return std::nullopt;
    return *value->asDictionary();
}

} // namespace kv::plist
