#include "emoji/dictionary_entry.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QXmlStreamReader>

namespace kv {
namespace {

using Entry = DictionaryEntry;

QString collapsed(const QString& text)
{
    return text.simplified();
}

QString runText(const Entry::Runs& runs)
{
    QString text;
    for (const Entry::Run& run : runs)
        text += run.text;
    return text;
}

// Trims at both ends characters that are whitespace but not line breaks.
QString trimmedSpaces(const QString& text)
{
    qsizetype start = 0, end = text.size();
    auto isSpace = [](QChar c) { return c.isSpace() && c != QLatin1Char('\n') && c != QLatin1Char('\r'); };
    while (start < end && isSpace(text[start]))
        ++start;
    while (end > start && isSpace(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

bool hasVisible(const QString& text)
{
    for (const QChar c : text)
        if (!c.isSpace())
            return true;
    return false;
}

const QHash<QString, Entry::Style>& styleTable()
{
    static const QHash<QString, Entry::Style> table = [] {
        QHash<QString, Entry::Style> t;
        for (const char* c : {"eg", "ex"})
            t.insert(QString::fromLatin1(c), Entry::Style::example);
        for (const char* c : {"gg", "lg", "reg", "ge", "sy", "pos", "ps", "ind", "co", "lev", "fld", "gr", "cnt", "usage",
                              "oup_label", "ty_pinyin"})
            t.insert(QString::fromLatin1(c), Entry::Style::label);
        for (const char* c : {"inf", "f", "v", "l", "bold", "frm", "idm", "pv", "cw", "drv"})
            t.insert(QString::fromLatin1(c), Entry::Style::strong);
        for (const char* c : {"ff", "tx", "italic"})
            t.insert(QString::fromLatin1(c), Entry::Style::italic);
        return t;
    }();
    return table;
}

using Classes = QSet<QString>;

bool anyOf(const Classes& classes, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (classes.contains(QLatin1String(name)))
            return true;
    return false;
}

class Reader {
public:
    enum class Role { none, ignored, headGroup, title, headword, syllables, homograph, pronunciation, senseNumber, sectionLabel,
                      block, container };
    struct Frame {
        Role role = Role::none;
        std::optional<Entry::Style> style;
        bool isDefinition = false;
    };
    struct Kind {
        enum class Case { sense, partOfSpeech, subsense, note, phrase, example, paragraph };
        Case kind = Case::paragraph;
        std::optional<QString> number;
    };
    struct Open {
        Kind kind;
        Entry::Runs runs;
        qsizetype depth = 0;
    };

    std::vector<Entry::Block> blocks;

    void start(const QString& element, const Classes& classes)
    {
        const bool afterDefinition = m_definitionJustEnded;
        m_definitionJustEnded = false;
        Role role = roleOf(element, classes);
        if (role == Role::none && afterDefinition && classes.contains(QStringLiteral("eg")))
            role = lastRunEndsWithColon() ? Role::none : Role::block;
        std::optional<Entry::Style> style;
        for (const QString& name : classes)
            if (const auto found = styleTable().constFind(name); found != styleTable().cend()) {
                style = *found;
                break;
            }
        if (anyOf(classes, {"trg", "ind", "frmg", "ps", "u", "xrg", "xrlabelGroup"}))
            m_wordBreakDue = true;
        switch (role) {
        case Role::headGroup:
        case Role::title:
            m_headwordPending = true;
            m_headword.clear();
            m_syllables.clear();
            m_homograph.clear();
            m_pronunciation.reset();
            break;
        case Role::senseNumber:
            closeBlock();
            m_senseNumber = m_senseNumber ? *m_senseNumber + QLatin1Char(' ') : QString();
            break;
        case Role::sectionLabel:
            closeBlock();
            m_sectionLabel.clear();
            break;
        case Role::block: {
            const Kind kind = kindOf(classes);
            closeBlock();
            m_open = Open{kind, {}, qsizetype(m_stack.size())};
            break;
        }
        case Role::container:
            if (m_open && m_open->kind.kind == Kind::Case::partOfSpeech)
                closeBlock();
            break;
        default: break;
        }
        m_stack.push_back(Frame{role, style, classes.contains(QStringLiteral("df"))});
    }

    void end()
    {
        if (m_stack.empty())
            return;
        const Frame frame = m_stack.back();
        m_stack.pop_back();
        const qsizetype depth = qsizetype(m_stack.size());
        m_definitionJustEnded = frame.isDefinition;
        switch (frame.role) {
        case Role::headGroup:
        case Role::title:
            flushHeadword();
            closeBlock();
            break;
        case Role::senseNumber:
            if (m_senseNumber) {
                const QString number = collapsed(*m_senseNumber);
                m_senseNumber = number.isEmpty() ? std::nullopt : std::optional(number);
            }
            break;
        case Role::sectionLabel: blocks.push_back(Entry::Section{collapsed(m_sectionLabel)}); break;
        case Role::block: closeBlock(); break;
        case Role::container:
            if (m_open && m_open->depth >= depth)
                closeBlock();
            break;
        default: break;
        }
    }

    void text(const QString& text)
    {
        for (auto frame = m_stack.rbegin(); frame != m_stack.rend(); ++frame) {
            switch (frame->role) {
            case Role::none: continue;
            case Role::ignored: return;
            case Role::headGroup:
                if (hasVisible(text))
                    flushHeadword();
                appendText(text);
                return;
            case Role::title:
            case Role::headword: m_headword += text; return;
            case Role::syllables: m_syllables += text; return;
            case Role::homograph: m_homograph += text; return;
            case Role::pronunciation: m_pronunciation = m_pronunciation.value_or(QString()) + text; return;
            case Role::senseNumber:
                if (m_senseNumber)
                    for (const QChar c : text)
                        if (c.isLetterOrNumber() || c == QLatin1Char(' '))
                            m_senseNumber->append(c);
                return;
            case Role::sectionLabel: m_sectionLabel += text; return;
            case Role::block:
            case Role::container: appendText(text); return;
            }
        }
        appendText(text);
    }

    void closeBlock()
    {
        if (!m_open)
            return;
        const Kind kind = m_open->kind;
        Entry::Runs runs = normalizedRuns(m_open->runs);
        m_open.reset();
        if (runs.empty())
            return;
        using C = Kind::Case;
        using K = Entry::RunsBlock::Kind;
        switch (kind.kind) {
        case C::sense: blocks.push_back(Entry::Sense{kind.number, std::move(runs)}); break;
        case C::partOfSpeech: blocks.push_back(Entry::RunsBlock{K::partOfSpeech, std::move(runs)}); break;
        case C::subsense: blocks.push_back(Entry::RunsBlock{K::subsense, std::move(runs)}); break;
        case C::note: blocks.push_back(Entry::RunsBlock{K::note, std::move(runs)}); break;
        case C::phrase: blocks.push_back(Entry::RunsBlock{K::phrase, std::move(runs)}); break;
        case C::example: blocks.push_back(Entry::RunsBlock{K::example, std::move(runs)}); break;
        case C::paragraph: blocks.push_back(Entry::RunsBlock{K::paragraph, std::move(runs)}); break;
        }
    }

private:
    bool inHeadGroup() const
    {
        return std::any_of(m_stack.begin(), m_stack.end(), [](const Frame& f) { return f.role == Role::headGroup; });
    }

    Role roleOf(const QString& element, const Classes& classes) const
    {
        if (inHeadGroup()) {
            if (classes.contains(QStringLiteral("ty_hom")))
                return Role::homograph;
            if (anyOf(classes, {"hw", "hvg"}))
                return Role::headword;
            if (classes.contains(QStringLiteral("syl_txt")))
                return Role::syllables;
            if (anyOf(classes, {"prx", "pr"}))
                return Role::pronunciation;
            return Role::none;
        }
        const bool sn = classes.contains(QStringLiteral("sn"));
        const bool label = classes.contains(QStringLiteral("ty_label"));
        if (anyOf(classes, {"hg", "hwg"}))
            return Role::headGroup;
        if (element == QLatin1String("h1"))
            return Role::title;
        if (classes.contains(QStringLiteral("x_xoLblBlk")) || (label && anyOf(classes, {"tg_idmb", "tg_pvb", "tg_cb"})))
            return Role::sectionLabel;
        if (sn && classes.contains(QStringLiteral("tg_msDict")))
            return Role::ignored;
        if (sn && m_open && m_open->kind.kind == Kind::Case::example)
            return Role::ignored;
        if (sn || (label && anyOf(classes, {"tg_semb", "tg_se2"})))
            return Role::senseNumber;
        if (classes.contains(QStringLiteral("tg_se1")))
            return Role::ignored;
        if (anyOf(classes, {"posg", "gramb", "msDict", "msThes", "note", "box", "cn", "exg", "x_xoh", "idm", "pvg", "cwg", "drvg"}))
            return Role::block;
        if (anyOf(classes, {"entry", "sg", "se1", "se2", "etym", "subEntry", "subEntryBlock", "semb", "idmsec", "pvsec", "csec",
                            "drvsec", "x_xo1"}) ||
            element == QLatin1String("p"))
            return Role::container;
        return Role::none;
    }

    Kind kindOf(const Classes& classes)
    {
        using C = Kind::Case;
        if (anyOf(classes, {"posg", "gramb"}))
            return {C::partOfSpeech, {}};
        if (anyOf(classes, {"note", "box", "cn"}))
            return {C::note, {}};
        if (anyOf(classes, {"x_xoh", "idm", "pvg", "cwg", "drvg"}))
            return {C::phrase, {}};
        if (classes.contains(QStringLiteral("t_subsense")))
            return {C::subsense, {}};
        if (classes.contains(QStringLiteral("eg")) || (classes.contains(QStringLiteral("exg")) && !m_senseNumber))
            return {C::example, {}};
        Kind kind{C::sense, m_senseNumber};
        m_senseNumber.reset();
        return kind;
    }

    bool lastRunEndsWithColon() const
    {
        return m_open && !m_open->runs.empty() && trimmedSpaces(m_open->runs.back().text).endsWith(QLatin1Char(':'));
    }

    void appendText(QString text)
    {
        if (m_wordBreakDue) {
            const auto first = std::find_if(text.begin(), text.end(), [](QChar c) { return !c.isSpace(); });
            if (first == text.end())
                return;
            m_wordBreakDue = false;
            static const QString closing = QStringLiteral(",.;:!?)]、，。；：！？）】〕");
            if (!closing.contains(*first))
                text.prepend(QLatin1Char(' '));
        }
        if (!m_open) {
            if (!hasVisible(text))
                return;
            Kind kind;
            if (m_senseNumber) {
                kind = Kind{Kind::Case::sense, m_senseNumber};
                m_senseNumber.reset();
            }
            qsizetype depth = 0;
            for (qsizetype i = qsizetype(m_stack.size()) - 1; i >= 0; --i)
                if (m_stack[std::size_t(i)].role == Role::container) {
                    depth = i;
                    break;
                }
            m_open = Open{kind, {}, depth};
        }
        Entry::Style style = Entry::Style::plain;
        for (auto frame = m_stack.rbegin(); frame != m_stack.rend(); ++frame)
            if (frame->style) {
                style = *frame->style;
                break;
            }
        if (!m_open->runs.empty() && m_open->runs.back().style == style)
            m_open->runs.back().text += text;
        else
            m_open->runs.push_back({text, style});
    }

    static Entry::Runs normalizedRuns(const Entry::Runs& runs)
    {
        Entry::Runs kept;
        bool previousWhitespace = true;
        for (const Entry::Run& run : runs) {
            QString text;
            for (const QChar c : run.text) {
                if (kept.empty() && text.isEmpty() && (c == QLatin1Char(',') || c == QLatin1Char(';')))
                    continue;
                if (c.isSpace()) {
                    if (!previousWhitespace)
                        text += QLatin1Char(' ');
                    previousWhitespace = true;
                } else {
                    text += c;
                    previousWhitespace = false;
                }
            }
            if (!text.isEmpty())
                kept.push_back({text, run.style});
        }
        if (previousWhitespace && !kept.empty()) {
            kept.back().text.chop(1);
            if (kept.back().text.isEmpty())
                kept.pop_back();
        }
        return kept;
    }

    void flushHeadword()
    {
        if (!m_headwordPending)
            return;
        m_headwordPending = false;
        closeBlock();
        const QString homograph = collapsed(m_homograph);
        std::optional<QString> pronunciation;
        if (m_pronunciation) {
            QString p = *m_pronunciation;
            auto strip = [](QChar c) { return c.isSpace() || c == QLatin1Char('|') || c == QLatin1Char('/'); };
            while (!p.isEmpty() && strip(p.front()))
                p.remove(0, 1);
            while (!p.isEmpty() && strip(p.back()))
                p.chop(1);
            p = collapsed(p);
            if (!p.isEmpty())
                pronunciation = p;
        }
        blocks.push_back(Entry::Headword{collapsed(m_syllables.isEmpty() ? m_headword : m_syllables),
                                         homograph.isEmpty() ? std::nullopt : std::optional(homograph), pronunciation});
    }

    std::vector<Frame> m_stack;
    std::optional<Open> m_open;
    bool m_headwordPending = false;
    QString m_headword, m_syllables, m_homograph, m_sectionLabel;
    std::optional<QString> m_pronunciation, m_senseNumber;
    bool m_wordBreakDue = false;
    bool m_definitionJustEnded = false;
};

} // namespace

QString DictionaryEntry::plainText(const Block& block)
{
    if (const auto* head = std::get_if<Headword>(&block)) {
        QStringList parts{head->headword};
        if (head->homograph)
            parts.append(*head->homograph);
        if (head->pronunciation)
            parts.append(QStringLiteral("| ") + *head->pronunciation + QStringLiteral(" |"));
        return parts.join(QLatin1Char(' '));
    }
    if (const auto* sense = std::get_if<Sense>(&block))
        return sense->number ? *sense->number + QLatin1Char(' ') + runText(sense->runs) : runText(sense->runs);
    if (const auto* section = std::get_if<Section>(&block))
        return QLatin1Char('\n') + section->title;
    const auto& runs = std::get<RunsBlock>(block);
    if (runs.kind == RunsBlock::Kind::subsense)
        return QStringLiteral("• ") + runText(runs.runs);
    return runText(runs.runs);
}

QString DictionaryEntry::plainText() const
{
    QStringList lines;
    for (const Block& block : blocks)
        lines.append(plainText(block));
    return lines.join(QLatin1Char('\n'));
}

DictionaryEntry DictionaryEntry::fromPlainDefinition(const QString& term, const QString& definition)
{
    std::optional<QString> pronunciation;
    QString rest = definition;
    const qsizetype first = definition.indexOf(QLatin1Char('|'));
    const qsizetype second = first < 0 ? -1 : definition.indexOf(QLatin1Char('|'), first + 1);
    if (second >= 0) {
        const QString between = trimmedSpaces(definition.mid(first + 1, second - first - 1));
        if (!between.isEmpty())
            pronunciation = between;
        rest = definition.mid(second + 1);
    }
    DictionaryEntry entry{term, {Headword{term, std::nullopt, pronunciation}}};
    for (const QString& piece : rest.split(QChar(0x2022), Qt::SkipEmptyParts)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            entry.blocks.push_back(RunsBlock{RunsBlock::Kind::paragraph, {Run{trimmed, Style::plain}}});
    }
    return entry;
}

std::vector<DictionaryEntry::Block> DictionaryEntry::blocksFromXHTML(const QString& xhtml)
{
    Reader reader;
    QXmlStreamReader xml(xhtml);
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            Classes classes;
            for (const QString& word : xml.attributes().value(QLatin1String("class")).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts))
                classes.insert(word);
            reader.start(xml.name().toString(), classes);
            break;
        }
        case QXmlStreamReader::EndElement: reader.end(); break;
        case QXmlStreamReader::Characters: reader.text(xml.text().toString()); break;
        default: break;
        }
    }
    if (xml.hasError())
        return {};
    reader.closeBlock();
    return std::move(reader.blocks);
}

} // namespace kv
