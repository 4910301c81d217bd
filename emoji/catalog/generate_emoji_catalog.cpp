// Writes the built-in emoji catalogue (emoji_catalog.inc, kept in the tree): the emoji lines
// from the pinned emojibase-data package (its English data.json), then the symbol lines, named
// after their Unicode character names as ICU knows them.
//
//   generate_emoji_catalog DATA.json OUT.inc

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QString>
#include <QStringList>

#include <unicode/uchar.h>

#include <cstdio>

namespace {

// emojibase groups in the order the catalogue lists them; group 2 (components) is left out.
struct Group {
    int emojibaseGroup;
    const char* code;
};
// Groups 0 and 1 share a code, so their emoji form one run of "sp" lines.
constexpr Group kGroups[] = {{0, "sp"}, {1, "sp"}, {3, "an"}, {4, "fd"}, {5, "tp"},
                             {6, "ac"}, {7, "ob"}, {8, "sy"}, {9, "fl"}};

struct SymbolCategory {
    const char* code;
    // Each glyph should be a single character, because main looks up the name of its first code
    // point only. A space or "|" cannot be listed: the one separates the glyphs here, the other
    // the fields of a line.
    const char16_t* glyphs; // separated by spaces
    const char* words;      // keywords every symbol of the category gets
};

const SymbolCategory kSymbolCategories[] = {
    {"xa", u"← ↑ → ↓ ↖ ↗ ↘ ↙ ↔ ↕ ↩ ↪ ↰ ↱ ↲ ↳ ⇄ ⇅ ⇐ ⇑ ⇒ ⇓ ⇔ ⇧ ⇪ ➔ ➜ ➤", "arrow,direction"},
    {"xc", u"$ ¢ £ € ¥ ₹ ₩ ₽ ₺ ₫ ₴ ₦ ₪ ฿ ₿ ₡ ₱ ₨ ₸ ¤", "money,currency"},
    {"xm", u"+ − × ÷ = ≠ ≈ < > ≤ ≥ ± ¬ √ ∛ ∞ ∑ ∏ ∫ ∂ ∆ ∇ ∈ ∉ ∩ ∪ ⊂ ⊃ ∅ ∧ ∨ ⊕ ∝ ∴ ∵ ° ‰ µ π Ω ¼ ½ ¾ ƒ", "math"},
    {"xs",
     u"■ □ ▪ ▫ ▲ △ ▶ ▷ ▼ ▽ ◀ ◁ ● ○ ◆ ◇ ★ ☆ ✓ ✗ ♠ ♣ ♥ ♦ • ◦ ‣ · — – … « » ‘ ’ “ ” „ † ‡ § ¶ © ® ™ № ¡ ¿ ◉ ◎ # * @ & % ⁉ ‼ ℗ ℠ ª º",
     ""},
    {"xj",
     u"※ 〃 〄 〆 〇 〒 〓 〶 〷 〻 〼 〜 ～ ・ ― ‥ 々 ゝ ゞ ヽ ヾ ゠ ヵ ヶ 〳 〴 〵 〈 〉 《 》 「 」 『 』 【 】 ︱ ︵ ︶ ︻ ︼ ﹁ ﹂ ﹃ ﹄",
     "cjk"},
};

// Short search words for symbols whose character names do not say what people call them.
struct ExtraWords {
    // Compared with the whole glyph, so an entry whose glyph is in none of the categories above
    // adds nothing.
    const char16_t* glyph;
    const char* words;
};
const ExtraWords kExtraWords[] = {
    {u"←", "left,back,previous"}, {u"→", "right,next,forward"}, {u"↑", "up"}, {u"↓", "down"},
    {u"↩", "return,back,undo"},   {u"↪", "redo,forward"},       {u"⇧", "shift"}, {u"⇪", "caps,lock"},
    {u"$", "usd,dollar"},         {u"€", "eur"},                 {u"£", "gbp,pound"}, {u"¥", "jpy,yen"},
    {u"₹", "inr,rupee"},          {u"₿", "btc,bitcoin"},         {u"×", "times,multiply"}, {u"÷", "divide"},
    {u"≠", "not,equal"},          {u"≈", "approximately"},       {u"√", "root,sqrt"}, {u"∞", "infinity"},
    {u"∑", "sum,sigma"},          {u"°", "degree,temperature"},  {u"π", "pi"}, {u"✓", "check,tick,done"},
    {u"✗", "cross,x,no"},         {u"•", "bullet,dot"},          {u"…", "ellipsis,dots"}, {u"—", "dash"},
    {u"–", "dash"},               {u"©", "copyright"},           {u"®", "registered"}, {u"™", "trademark,tm"},
    {u"★", "star"},               {u"☆", "star"},                {u"♥", "heart,love"}, {u"@", "at,email"},
    {u"#", "hash,hashtag,pound"}, {u"&", "and,ampersand"},       {u"%", "percent"},
};

// Keys carry names written by hand instead of ICU's, which calls U+2318 "place of interest sign"
// and has no name at all for the private-use U+F8FF. The words go out as they stand, without
// joinKeywords, so they must already be lower case, comma-separated and free of "|".
struct KeySymbol {
    char32_t scalar;
    const char* name;
    const char* words;
};
const KeySymbol kKeys[] = {
    {0x2318, "command key", "cmd,looped,square,place,of,interest"},
    {0x2325, "option key", "opt,alt"},
    {0x2303, "control key", "ctrl,caret,up,arrowhead"},
    {0x238B, "escape key", "esc"},
    {0x23CE, "return key", "enter,newline,carriage"},
    {0x2324, "enter key", "enter,numpad"},
    {0x232B, "delete key", "backspace,erase,backward"},
    {0x2326, "forward delete key", "delete,forward,fn"},
    {0x21E5, "tab key", "tab,right"},
    {0x21E4, "backtab key", "shift,tab,left"},
    {0x21F1, "home key", "home,corner"},
    {0x21F2, "end key", "end,corner"},
    {0x21DE, "page up key", "pgup,page,up"},
    {0x21DF, "page down key", "pgdn,page,down"},
    {0x23CF, "eject key", "eject,media,disk"},
    {0x2327, "clear key", "clear,numpad"},
    {0x2399, "print screen key", "print,screen,sysrq"},
    {0x2423, "space symbol", "space,blank,open,box"},
    {0x2300, "diameter sign", "diameter,engineering,average"},
    {0x2302, "house", "home,house"},
    {0x2328, "keyboard", "keyboard"},
    {0x2699, "gear", "settings,cog,preferences"},
    {0xF8FF, "apple logo", "apple,logo,private"},
};

// Gives an empty string when ICU fails or knows no name. A name too long for the buffer counts as
// a failure too, so a truncated one is never returned.
QString characterName(char32_t scalar)
{
    char buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_charName(UChar32(scalar), U_UNICODE_CHAR_NAME, buffer, sizeof buffer, &status);
    if (U_FAILURE(status) || length <= 0)
        return {};
    return QString::fromLatin1(buffer, length).toLower();
}

// Keywords joined by ",", each once, in first-seen order, never a word of the name itself.
QString joinKeywords(const QStringList& words, const QString& name)
{
    const QStringList nameWords = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList kept;
    for (const QString& raw : words) {
        const QString word = raw.trimmed().toLower();
        // A word with "|" would break the line into too many fields. The comparison is with whole
        // words: for the name "grinning face" the keyword "face" goes, while "faces" stays.
        if (word.isEmpty() || word.contains(QLatin1Char('|')) || nameWords.contains(word) || kept.contains(word))
            continue;
        kept.append(word);
    }
    return kept.join(QLatin1Char(','));
}

// The fields are glyph, name, code, tone flag and keywords, in that order. Nothing is escaped, so
// glyph and name must not contain "|".
QString line(const QString& glyph, const QString& name, const char* code, bool tone, const QString& keywords)
{
    return glyph + QLatin1Char('|') + name + QLatin1Char('|') + QLatin1String(code) + QLatin1Char('|') +
           (tone ? QLatin1Char('1') : QLatin1Char('0')) + QLatin1Char('|') + keywords;
}

// The fully-qualified form: U+FE0F only after a character whose default presentation is text.
QString fullyQualified(const QString& glyph)
{
    // Works on code points, not UTF-16 units, so that the element before a selector is a whole
    // character. U+2764 U+FE0F keeps its selector, while U+1F600 U+FE0F loses it. A missing
    // selector is not added.
    const QList<uint> scalars = glyph.toUcs4();
    QList<uint> kept;
    for (qsizetype i = 0; i < scalars.size(); ++i) {
        if (scalars[i] == 0xFE0F && i > 0 && u_hasBinaryProperty(UChar32(scalars[i - 1]), UCHAR_EMOJI_PRESENTATION))
            continue;
        kept.append(scalars[i]);
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(kept.constData()), kept.size());
}

// Selectors do not count, so U+261D U+FE0F is single; a flag made of two regional indicators is
// not.
bool singleEmoji(const QString& glyph)
{
    QString bare = glyph;
    bare.remove(QChar(0xFE0F));
    return bare.toUcs4().size() == 1;
}

} // namespace

// Returns 2 for wrong usage and 1 for any other failure. The whole text is built in memory before
// the output is opened, so bad input leaves an existing catalogue as it was.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: generate_emoji_catalog DATA.json OUT.inc\n");
        return 2;
    }
    QFile input(QString::fromLocal8Bit(argv[1]));
    if (!input.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    // Text that is not valid JSON, or whose top level is not an array, also gives an empty array
    // and ends in the message below.
    const QJsonArray data = QJsonDocument::fromJson(input.readAll()).array();
    if (data.isEmpty()) {
        std::fprintf(stderr, "%s holds no emoji\n", argv[1]);
        return 1;
    }

    QStringList lines;
    for (const Group& group : kGroups) {
        // The whole data is walked once per group, which keeps the file's own order within each
        // group.
        for (const QJsonValue& value : data) {
            const QJsonObject emoji = value.toObject();
            // The check for the key is needed because toInt gives 0 for a missing value, and 0 is
            // a real group: such entries would land among the "sp" lines.
            if (!emoji.contains(QStringLiteral("group")) || emoji.value(QStringLiteral("group")).toInt() != group.emojibaseGroup)
                continue;
            const QString glyph = fullyQualified(emoji.value(QStringLiteral("emoji")).toString());
            const QString name = emoji.value(QStringLiteral("label")).toString().toLower();
            QStringList tags;
            for (const QJsonValue& tag : emoji.value(QStringLiteral("tags")).toArray())
                tags.append(tag.toString());
            // The flag is 1 only for a lone character that lists skins, such as U+1F44B. Sequences
            // of several characters get 0 even when they list some.
            const bool tone = emoji.contains(QStringLiteral("skins")) && singleEmoji(glyph) &&
                              !glyph.contains(QChar(0x200D));
            lines.append(line(glyph, name, group.code, tone, joinKeywords(tags, name)));
        }
    }

    for (const SymbolCategory& category : kSymbolCategories) {
        const QStringList glyphs = QString::fromUtf16(category.glyphs).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString& glyph : glyphs) {
            const QString name = characterName(glyph.toUcs4().value(0));
            // A symbol without a name stops the run, so no nameless line can reach the catalogue.
            if (name.isEmpty()) {
                std::fprintf(stderr, "ICU has no name for %s\n", glyph.toUtf8().constData());
                return 1;
            }
            QStringList words;
            for (const ExtraWords& extra : kExtraWords)
                if (glyph == QString::fromUtf16(extra.glyph))
                    words += QString::fromLatin1(extra.words).split(QLatin1Char(','));
            // The category's words come after the symbol's own, and joinKeywords keeps that order.
            // "→" ends up as "→|rightwards arrow|xa|0|right,next,forward,direction": "arrow" is
            // dropped because the name has it.
            words += QString::fromLatin1(category.words).split(QLatin1Char(','), Qt::SkipEmptyParts);
            lines.append(line(glyph, name, category.code, false, joinKeywords(words, name)));
        }
    }
    for (const KeySymbol& key : kKeys) {
        const QString glyph = QString::fromUcs4(&key.scalar, 1);
        lines.append(line(glyph, QString::fromLatin1(key.name), "xk", false, QString::fromLatin1(key.words)));
    }

    const QByteArray text = lines.join(QLatin1Char('\n')).toUtf8();
    // The text is written inside a raw string literal, which this sequence would end early,
    // leaving the rest to be read as code.
    if (text.contains(")kvcatalog\"")) {
        std::fprintf(stderr, "the catalogue text holds the literal's delimiter\n");
        return 1;
    }
    // QSaveFile writes to a temporary file and replaces the target only at commit, so a failed run
    // does not leave half a catalogue behind.
    QSaveFile output(QString::fromLocal8Bit(argv[2]));
    if (!output.open(QIODevice::WriteOnly))
        return 1;
    output.write("// Generated by emoji/catalog/generate_emoji_catalog.cpp from emojibase-data and ICU character\n"
                 "// names: scripts/generate.sh remakes it.\n");
    // The text follows the bracket directly and has no newline at its end, so the literal holds no
    // blank first or last line.
    output.write("R\"kvcatalog(");
    output.write(text);
    output.write(")kvcatalog\"\n");
    // An error in any of the writes above makes commit fail, which is why their results are not
    // checked one by one.
    return output.commit() ? 0 : 1;
}
