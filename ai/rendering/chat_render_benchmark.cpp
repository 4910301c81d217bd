// Speed of reply rendering against peers run in the same session on the same input:
//  - parsing a 100 kB answer (blocks and inline styles) against md4c's md_html() with md2html's
//    defaults: at most 2x;
//  - the full render of that answer laid out at 640 px in one pass, for reference only: a reply
//    opened in the window lays out its first screen first and the rest in slices, and what a user
//    waits for there (first screen, slices, scrolling) is timed by bench_long_reply; a
//    20,000-character streaming reply rendered again after a chunk: p95 at most 16.7 ms;
//  - 200 formulas read and laid out against KaTeX's renderToString inside node: at most 1x;
//  - the lexer over 1 MB of C++ against `highlight`: at most 0.5x; 40,000 units under 2 ms.
// Not run by CI. For profiling: KESTROVA_BENCH_PARSE_ONLY or KESTROVA_BENCH_RENDER_ONLY runs only
// that step in a loop (KESTROVA_BENCH_ROUNDS times, 10 unless set: few rounds suit a profiler
// that counts instructions, the steady figure on a loaded machine); KESTROVA_BENCH_PARSE_RATIO
// runs the parse comparison with md4c alone, for trying a change quickly; KESTROVA_BENCH_SPLIT
// prints building and layout times apart;
// KESTROVA_BENCH_DIGEST prints digests of what parsing and rendering produce and of how the renders
// are laid out (lines, widths, glyphs and their positions), so that a change made for speed can be
// shown to leave the output as it was; KESTROVA_SHAPING_CACHE=off lays out without the word cache,
// for comparing digests and times. KESTROVA_BENCH_ANSWER names a Markdown file to use in place of
// the generated answer (one kind of block repeated, say, to see what each kind costs).
// KESTROVA_BENCH_WORDS sizes up a layout that shapes each distinct word once: for the answer (and
// any Markdown files it names, separated by ':') it counts the rendered document's format runs and
// the pieces between line-break opportunities, distinct and in all, and times shaping the distinct
// pieces once through QTextLayout and through HarfBuzz, and a greedy line-breaking pass over every
// block from their widths.

#include "ai/rendering/markdown/chat_markdown_renderer.h"
#include "ai/rendering/markdown/inline_markdown.h"
#include "ai/rendering/math/math_formula.h"
#include "ai/rendering/math/math_layout_engine.h"
#include "ai/rendering/syntax/syntax_language.h"
#include "ai/rendering/ui/chat_selectable_text_view.h"

#include "ai/rendering/rendering_test_support.h"
#include "ai/rendering/text/word_shaping_cache.h"
#include "testing/bench_support.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRawFont>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextLayout>

#include <hb-ot.h>
#include <hb.h>
#include <md4c-html.h>

#include <cstdio>
#include <memory>

namespace kv {
namespace {

QString answerChunk(int n)
{
    return QStringLiteral(
               "## Step %1: what changes\n\n"
               "The **first** thing to know is that *each* request goes through the `Dispatcher`, which "
               "~~used to~~ now keeps a [queue](https://example.com/docs/queue) per host. See <https://example.com/q>.\n\n"
               "- Keep the `timeout` short; the default is 30 s.\n"
               "- Retry with **back-off**, doubling each time.\n"
               "  - at most five times\n"
               "- [x] measured on the test machine\n\n"
               "1. Open the settings.\n2. Change *one* value.\n3. Restart.\n\n"
               "> A quoted note with a `span` and _emphasis_.\n\n"
               "| Name | Value | Note |\n|:--|--:|:-:|\n| alpha | 1 | first |\n| beta | 22 | second |\n\n"
               "```cpp\n#include <vector>\nint main() {\n    std::vector<int> v{1, 2, 3};\n    return static_cast<int>(v.size()); // done\n}\n```\n\n"
               "The area is $a_%1 \\cdot b$ and the sum is $$\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}$$\n\n")
        .arg(n);
}

QString answer(qsizetype size)
{
    QString text;
    for (int n = 0; text.size() < size; ++n)
        text += answerChunk(n);
    return text;
}

void styleAll(const std::vector<MarkdownBlock>& blocks)
{
    for (const MarkdownBlock& block : blocks) {
        if (block.kind == MarkdownBlock::Kind::heading || block.kind == MarkdownBlock::Kind::paragraph)
            (void)markdownAttributedString(block.text);
        for (const auto& item : block.items)
            styleAll(item.blocks);
        styleAll(block.blocks);
        for (const QString& cell : block.table.header)
            (void)markdownAttributedString(cell);
        for (const QStringList& row : block.table.rows) {
            for (const QString& cell : row)
                (void)markdownAttributedString(cell);
        }
    }
}

void dumpStyled(QDebug& debug, const StyledText& text)
{
    for (const StyledRun& run : text.runs) {
        debug << " [" << run.text << ' ' << run.style.emphasized << run.style.stronglyEmphasized << run.style.code
              << run.style.strikethrough << ' ' << run.style.link;
        if (run.style.formula)
            debug << " formula " << run.style.formula->source << run.style.formula->display;
        debug << ']';
    }
}

void dumpBlocks(QDebug& debug, const std::vector<MarkdownBlock>& blocks, int depth)
{
    for (const MarkdownBlock& block : blocks) {
        debug << '\n' << QString(depth, u' ') << int(block.kind) << ' ' << block.level << ' ' << block.start << ' '
              << block.language.value_or(u"-"_qs) << ' ' << block.text;
        if (block.formula)
            debug << " formula " << block.formula->source;
        if (block.kind == MarkdownBlock::Kind::heading || block.kind == MarkdownBlock::Kind::paragraph)
            dumpStyled(debug, markdownAttributedString(block.text));
        for (const auto& item : block.items) {
            debug << '\n' << QString(depth, u' ') << "item " << item.checked.value_or(false) << item.checked.has_value();
            dumpBlocks(debug, item.blocks, depth + 1);
        }
        dumpBlocks(debug, block.blocks, depth + 1);
        for (const QString& cell : block.table.header)
            dumpStyled(debug, markdownAttributedString(cell));
        for (auto alignment : block.table.alignments)
            debug << int(alignment);
        for (const QStringList& row : block.table.rows) {
            debug << "\nrow";
            for (const QString& cell : row)
                dumpStyled(debug, markdownAttributedString(cell));
        }
    }
}

QByteArray md5(const QString& text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex().left(12);
}

// Digests of parses (whole and streamed prefixes) and of renders (fresh documents, light and dark,
// and a view fed a streaming reply chunk by chunk).
void printDigests(const QString& answerText)
{
    QStringList inputs{answerText.left(30000)};
    for (const QString& name : QDir(QStringLiteral(KESTROVA_RENDER_BENCH_DIR "/../testdata")).entryList({u"*.md"_qs}, QDir::Files, QDir::Name)) {
        QFile file(QStringLiteral(KESTROVA_RENDER_BENCH_DIR "/../testdata/") + name);
        if (file.open(QIODevice::ReadOnly))
            inputs << QString::fromUtf8(file.readAll());
    }
    for (const QString& input : inputs) {
        QString parsed;
        {
            QDebug debug(&parsed);
            debug.nospace();
            dumpBlocks(debug, MarkdownBlock::parse(input, false), 0);
            for (qsizetype end = 1; end < std::min<qsizetype>(input.size(), 6000); end += 37)
                dumpBlocks(debug, MarkdownBlock::parse(input.left(end), true), 0);
        }
        QString rendered;
        QString laidOut;
        for (auto appearance : {kit::Appearance::light, kit::Appearance::dark}) {
            ChatMarkdownSource source;
            source.blocks = MarkdownBlock::parse(input, false);
            source.appearance = appearance;
            source.highlight = ChatTextHighlight{u"the"_qs, ChatFindOccurrence{{1}, 0, {}}};
            QTextDocument document;
            ChatMarkdownRenderer(source).render(document);
            document.setTextWidth(640);
            rendered += rendering_test::documentDump(document) + QString::number(document.documentLayout()->documentSize().height());
            laidOut += rendering_test::layoutDump(document);
        }
        QString streamed;
        {
            ChatSelectableTextView view;
            view.resize(640, 400);
            view.show();
            for (qsizetype end = 1; end <= std::min<qsizetype>(input.size(), 4000); end += 53) {
                ChatMarkdownSource partial;
                partial.blocks = MarkdownBlock::parse(input.left(end), true);
                view.update(partial);
                streamed += rendering_test::documentDump(*view.document()) + QString::number(view.heightForWidth(640));
                laidOut += rendering_test::layoutDump(*view.document());
            }
        }
        std::printf("digest parse %s render %s stream %s layout %s\n", md5(parsed).constData(), md5(rendered).constData(),
                    md5(streamed).constData(), md5(laidOut).constData());
    }
}

// A HarfBuzz face over the tables Qt loaded for a font, so that both shape the same font file.
class HarfBuzzFont {
public:
    explicit HarfBuzzFont(const QFont& font)
        : m_raw(QRawFont::fromFont(font))
    {
        m_face = hb_face_create_for_tables(&HarfBuzzFont::table, &m_raw, nullptr);
        m_font = hb_font_create(m_face);
        hb_ot_font_set_funcs(m_font);
        const int scale = static_cast<int>(m_raw.pixelSize() * 64);
        hb_font_set_scale(m_font, scale, scale);
    }
    ~HarfBuzzFont()
    {
        hb_font_destroy(m_font);
        hb_face_destroy(m_face);
    }
    HarfBuzzFont(const HarfBuzzFont&) = delete;
    HarfBuzzFont& operator=(const HarfBuzzFont&) = delete;
    // The advance of the shaped text, in pixels.
    double shape(hb_buffer_t* buffer, const QString& text) const
    {
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.utf16()), static_cast<int>(text.size()), 0,
                            static_cast<int>(text.size()));
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(m_font, buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
        hb_position_t advance = 0;
        for (unsigned i = 0; i < count; ++i)
            advance += positions[i].x_advance;
        return advance / 64.0;
    }

private:
    static hb_blob_t* table(hb_face_t*, hb_tag_t tag, void* data)
    {
        const char name[5] = {char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag), 0};
        auto* bytes = new QByteArray(static_cast<QRawFont*>(data)->fontTable(name));
        return hb_blob_create(bytes->constData(), static_cast<unsigned>(bytes->size()), HB_MEMORY_MODE_READONLY, bytes,
                              [](void* owned) { delete static_cast<QByteArray*>(owned); });
    }

    QRawFont m_raw;
    hb_face_t* m_face = nullptr;
    hb_font_t* m_font = nullptr;
};

void printWordEstimate(const QString& markdown, const char* name)
{
    ChatMarkdownSource source;
    source.blocks = MarkdownBlock::parse(markdown, false);
    QTextDocument document;
    document.setTextWidth(640);
    ChatMarkdownRenderer(source).render(document);

    struct Piece {
        int font = 0;
        QString text;
    };
    std::vector<QFont> fonts;
    QHash<QString, int> fontNumbers;
    QHash<QString, int> runs;
    QHash<std::pair<int, QString>, int> distinct; // piece -> its number in `shapes`
    std::vector<Piece> shapes;
    std::vector<std::vector<int>> blockPieces; // per block, the numbers of its pieces in order
    qsizetype characters = 0;
    qsizetype runCount = 0;
    qsizetype pieceCount = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        std::vector<int>& pieces = blockPieces.emplace_back();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QString text = fragment.text();
            const QTextCharFormat format = fragment.charFormat();
            const QString fontKey = format.font().key() + u'/' + QString::number(format.verticalAlignment());
            auto number = fontNumbers.find(fontKey);
            if (number == fontNumbers.end()) {
                number = fontNumbers.insert(fontKey, static_cast<int>(fonts.size()));
                fonts.push_back(format.font());
            }
            characters += text.size();
            ++runCount;
            runs[fontKey + u'\x1f' + text]++;
            QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
            qsizetype from = 0;
            while (finder.toNextBoundary() != -1) {
                const qsizetype to = finder.position();
                Piece piece{*number, text.mid(from, to - from)};
                auto found = distinct.find({piece.font, piece.text});
                if (found == distinct.end()) {
                    found = distinct.insert({piece.font, piece.text}, static_cast<int>(shapes.size()));
                    shapes.push_back(piece);
                }
                pieces.push_back(*found);
                ++pieceCount;
                from = to;
            }
        }
    }

    // Each shaping runs twice and the second is timed: fonts are loaded and caches warm, as in
    // a program that has rendered before.
    bench::Stopwatch watch;
    double qtMs = 0;
    for (int pass = 0; pass < 2; ++pass) {
        watch.restart();
        for (const Piece& piece : shapes) {
            QTextLayout layout(piece.text, fonts[static_cast<size_t>(piece.font)]);
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
        }
        qtMs = watch.wallMs();
    }
    std::vector<std::unique_ptr<HarfBuzzFont>> faces;
    for (const QFont& font : fonts)
        faces.push_back(std::make_unique<HarfBuzzFont>(font));
    hb_buffer_t* buffer = hb_buffer_create();
    std::vector<double> widths(shapes.size());
    double harfBuzzMs = 0;
    for (int pass = 0; pass < 2; ++pass) {
        watch.restart();
        for (size_t i = 0; i < shapes.size(); ++i)
            widths[i] = faces[static_cast<size_t>(shapes[i].font)]->shape(buffer, shapes[i].text);
        harfBuzzMs = watch.wallMs();
    }
    hb_buffer_destroy(buffer);

    // What such a layout would do per block: find the break opportunities again and fill lines
    // of the full width (indents and cells aside) from the widths looked up by font and text.
    watch.restart();
    qsizetype lines = 0;
    size_t blockNumber = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next(), ++blockNumber) {
        const double width = 640;
        double x = 0;
        ++lines;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line, block.text());
        while (finder.toNextBoundary() != -1) {
        }
        for (const int piece : blockPieces[blockNumber]) {
            const auto found = distinct.constFind({shapes[static_cast<size_t>(piece)].font, shapes[static_cast<size_t>(piece)].text});
            const double advance = widths[static_cast<size_t>(*found)];
            if (x > 0 && x + advance > width) {
                ++lines;
                x = 0;
            }
            x += advance;
        }
    }
    const double breakMs = watch.wallMs();
    std::printf("words %s: %lld characters; %lld format runs, %lld distinct; %lld pieces between break opportunities, %lld distinct "
                "(by font and text); shaping the distinct pieces once: QTextLayout %.1f ms, HarfBuzz %.1f ms; "
                "breaking every block into %lld lines from piece widths %.1f ms\n",
                name, static_cast<long long>(characters), static_cast<long long>(runCount), static_cast<long long>(runs.size()),
                static_cast<long long>(pieceCount), static_cast<long long>(distinct.size()), qtMs, harfBuzzMs,
                static_cast<long long>(lines), breakMs);
}

void md4cSink(const MD_CHAR*, MD_SIZE size, void* total)
{
    *static_cast<size_t*>(total) += size;
}

void benchParse(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    std::vector<double> ours;
    std::vector<double> peer;
    for (int round = 0; round < 15; ++round) {
        bench::Stopwatch watch;
        styleAll(MarkdownBlock::parse(text, false));
        ours.push_back(watch.cpuMs());
        watch.restart();
        size_t total = 0;
        md_html(utf8.constData(), static_cast<MD_SIZE>(utf8.size()), md4cSink, &total, MD_DIALECT_COMMONMARK, 0);
        peer.push_back(watch.cpuMs());
    }
    const double o = bench::median(ours);
    const double p = bench::median(peer);
    bench::reportRow("parse 100 kB answer (blocks + inline) vs md4c md_html", bench::Figure{o, "ms"}, bench::Figure{p, "ms"}, "<= 2.0x",
                     o <= 2.0 * p);
}

struct RenderTime {
    double wallMs = 0;
    double cpuMs = 0; // of this thread: what the render cost, whatever else the machine was running
};

RenderTime renderAndLayOut(const ChatMarkdownSource& source, QTextDocument& document)
{
    bench::Stopwatch watch;
    // The width comes first, as in the view: set after, it would throw away a layout at no width.
    document.setTextWidth(640);
    ChatMarkdownRenderer(source).render(document);
    const double built = watch.wallMs();
    (void)document.documentLayout()->documentSize();
    if (qEnvironmentVariableIsSet("KESTROVA_BENCH_SPLIT")) {
        const ShapingCacheCounters c = shapingCacheCounters();
        std::fprintf(stderr, "built %.1f ms, laid out %.1f ms; shaping cache so far: %lld word hits, %lld words shaped, %lld item hits, "
                     "%lld items shaped, %lld calls passed through\n",
                     built, watch.wallMs() - built, static_cast<long long>(c.wordHits), static_cast<long long>(c.wordsShaped),
                     static_cast<long long>(c.itemHits), static_cast<long long>(c.itemsShaped), static_cast<long long>(c.passedThrough));
    }
    return {watch.wallMs(), watch.cpuMs()};
}

void benchRender(const QString& text)
{
    ChatMarkdownSource source;
    source.blocks = MarkdownBlock::parse(text, false);
    std::vector<double> times;
    std::vector<double> cpu;
    for (int round = 0; round < 21; ++round) {
        QTextDocument document;
        const RenderTime time = renderAndLayOut(source, document);
        times.push_back(time.wallMs);
        cpu.push_back(time.cpuMs);
    }
    const double p95 = bench::percentile(times, 0.95);
    // No target: the window never lays out a long reply in one pass (bench_long_reply times it).
    bench::reportRow("full render of 100 kB answer laid out at 640 px in one pass, p95", bench::Figure{p95, "ms"}, std::nullopt,
                     "— (the first-screen and slice rows of the 100 kB reply hold the target)");
    // The first render shapes every word of the answer; later ones find them in the font's cache,
    // as a program that has shown replies before does.
    bench::reportRow("  the first of them (words not yet shaped)", bench::Figure{times.front(), "ms"}, std::nullopt);
    bench::reportRow("  the slowest of them", bench::Figure{*std::max_element(times.begin(), times.end()), "ms"}, std::nullopt);
    // The same renders on the thread's CPU clock: on a shared machine the wall figure also holds
    // the time the thread waited for a core. The target is the wall figure's.
    bench::reportRow("  the same renders, CPU time of the thread, p95", bench::Figure{bench::percentile(cpu, 0.95), "ms"}, std::nullopt);

    // A streaming reply of 20,000 characters: each chunk renders the whole reply again.
    const QString reply = answer(20000).left(20000);
    // Shown, so that the view lays its text out at its width as on screen.
    ChatSelectableTextView view;
    view.resize(640, 400);
    view.show();
    // The reply has streamed up to its last 10,000 characters before the chunks are timed: each
    // chunk is a render after the one before, not the first render of a long text.
    view.update(ChatMarkdownSource{MarkdownBlock::parse(reply.left(9900), true)});
    std::vector<double> streamed;
    for (qsizetype end = 10000; end <= reply.size(); end += 100) {
        ChatMarkdownSource partial;
        partial.blocks = MarkdownBlock::parse(reply.left(end), true);
        bench::Stopwatch watch;
        view.update(partial);
        const double built = watch.wallMs();
        (void)view.document()->documentLayout()->documentSize();
        streamed.push_back(watch.wallMs());
        if (qEnvironmentVariableIsSet("KESTROVA_BENCH_SPLIT"))
            std::fprintf(stderr, "streamed: built %.1f ms, laid out %.1f ms, reused %d\n", built, watch.wallMs() - built, view.reusedCount());
    }
    const double s95 = bench::percentile(streamed, 0.95);
    bench::reportRow("render of a 20,000-character streaming reply per chunk, p95", bench::Figure{s95, "ms"}, std::nullopt, "<= 16.7 ms",
                     s95 <= 16.7);
}

QStringList formulas()
{
    const QStringList base{
        QStringLiteral("\\int_0^1 x^2\\,dx = \\frac{1}{3}"),
        QStringLiteral("\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}"),
        QStringLiteral("e^{i\\pi} + 1 = 0"),
        QStringLiteral("\\sqrt{a^2 + b^2}"),
        QStringLiteral("\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}"),
        QStringLiteral("\\left( \\frac{x+1}{x-1} \\right)^2"),
        QStringLiteral("\\lim_{x \\to 0} \\frac{\\sin x}{x} = 1"),
        QStringLiteral("f(x) = \\begin{cases} 1 & x > 0 \\\\ 0 & \\text{otherwise} \\end{cases}"),
        QStringLiteral("\\hat{\\theta} = \\operatorname*{argmax}_\\theta \\mathcal{L}(\\theta)"),
        QStringLiteral("\\binom{n}{k} = \\frac{n!}{k!(n-k)!}"),
    };
    QStringList all;
    for (int i = 0; i < 200; ++i)
        all << base[i % base.size()];
    return all;
}

void benchMath()
{
    const auto engine = MathLayoutEngine::create(13);
    if (!engine) {
        bench::reportFailure("200 formulas read and laid out vs KaTeX", "no math font installed");
        return;
    }
    const QStringList all = formulas();
    std::vector<double> ours;
    for (int round = 0; round < 5; ++round) {
        bench::Stopwatch watch;
        for (const QString& tex : all) {
            const auto formula = MathFormula::parse(tex, tex, true);
            if (formula)
                (void)engine->layout(*formula->root, MathNode::Style::display, false);
        }
        ours.push_back(watch.wallMs());
    }
    QTemporaryDir dir;
    QFile input(dir.filePath(QStringLiteral("formulas.txt")));
    if (!input.open(QIODevice::WriteOnly) || input.write(all.join(u'\n').toUtf8()) < 0) {
        bench::reportFailure("200 formulas read and laid out vs KaTeX", "cannot write the input");
        return;
    }
    input.close();
    std::string output;
    const std::string script = std::string(KESTROVA_RENDER_BENCH_DIR) + "/katex_peer.js";
    const auto run = bench::runChild({"sh", "-c", "node " + script + " /usr/share/nodejs/katex 5 < " + input.fileName().toStdString()}, &output);
    if (!run.started || run.exitCode != 0) {
        bench::reportFailure("200 formulas read and laid out vs KaTeX", "node with Debian's katex module did not run");
        return;
    }
    const double peer = std::stod(output);
    const double best = *std::min_element(ours.begin(), ours.end());
    bench::reportRow("200 formulas read and laid out vs KaTeX renderToString (best of 5)", bench::Figure{best, "ms"},
                     bench::Figure{peer, "ms"}, "<= 1.0x", best <= peer);
}

void benchLexer()
{
    QString code;
    const QString unit = QStringLiteral(
        "#include <vector>\n// A comment line with words\nstatic int compute(const std::vector<int>& values, double factor) {\n"
        "    int total = 0x1F; /* block */\n    for (auto v : values) total += static_cast<int>(v * factor + 1.5e3);\n"
        "    return total > 0 ? total : -1; // \"quoted\"\n}\n");
    while (code.size() < 1024 * 1024)
        code += unit;
    const auto language = *SyntaxLanguage::lookup(QStringLiteral("cpp"));
    std::vector<double> ours;
    for (int round = 0; round < 5; ++round) {
        bench::Stopwatch watch;
        (void)syntaxTokens(syntaxUnits(code), language);
        ours.push_back(watch.cpuMs());
    }
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("big.cpp")));
    if (!file.open(QIODevice::WriteOnly) || file.write(code.toUtf8()) < 0)
        return;
    file.close();
    std::vector<double> peer;
    for (int round = 0; round < 3; ++round) {
        const auto run = bench::runChild({"highlight", "-S", "cpp", "-O", "ansi", "-i", file.fileName().toStdString(), "-o", "/dev/null"});
        if (!run.started || run.exitCode != 0) {
            bench::reportFailure("lexer over 1 MB of C++ vs highlight", "highlight did not run");
            return;
        }
        peer.push_back(run.cpuMs);
    }
    const double o = bench::median(ours);
    const double p = bench::median(peer);
    bench::reportRow("lexer over 1 MB of C++ vs highlight (CPU)", bench::Figure{o, "ms"}, bench::Figure{p, "ms"}, "<= 0.5x", o <= 0.5 * p);

    const QString small = code.left(40000);
    std::vector<double> times;
    for (int round = 0; round < 50; ++round) {
        bench::Stopwatch watch;
        (void)syntaxTokens(syntaxUnits(small), language);
        times.push_back(watch.cpuMs());
    }
    const double m = bench::median(times);
    bench::reportRow("lexer over 40,000 units", bench::Figure{m, "ms"}, std::nullopt, "< 2 ms", m < 2);
}

} // namespace
} // namespace kv

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString text = kv::answer(100 * 1024);
    if (qEnvironmentVariableIsSet("KESTROVA_BENCH_ANSWER")) {
        QFile file(qEnvironmentVariable("KESTROVA_BENCH_ANSWER"));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(file.fileName()));
            return 1;
        }
        text = QString::fromUtf8(file.readAll());
    }
    if (qEnvironmentVariableIsSet("KESTROVA_BENCH_DIGEST")) {
        kv::printDigests(text);
        return 0;
    }
    if (qEnvironmentVariableIsSet("KESTROVA_BENCH_WORDS")) {
        kv::printWordEstimate(text, "benchmark answer");
        for (const QString& path : qEnvironmentVariable("KESTROVA_BENCH_WORDS").split(u':', Qt::SkipEmptyParts)) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
                return 1;
            }
            kv::printWordEstimate(QString::fromUtf8(file.readAll()), qPrintable(path));
        }
        return 0;
    }
    if (qEnvironmentVariableIsSet("KESTROVA_BENCH_RENDER_ONLY")) {
        kv::ChatMarkdownSource source;
        source.blocks = kv::MarkdownBlock::parse(text, false);
        const int rounds = qEnvironmentVariableIsSet("KESTROVA_BENCH_ROUNDS") ? qEnvironmentVariableIntValue("KESTROVA_BENCH_ROUNDS") : 10;
        for (int i = 0; i < rounds; ++i) {
            QTextDocument document;
            kv::renderAndLayOut(source, document);
        }
        return 0;
    }
    if (qEnvironmentVariableIsSet("KESTROVA_BENCH_PARSE_ONLY")) {
        for (int i = 0; i < 200; ++i)
            kv::styleAll(kv::MarkdownBlock::parse(text, false));
        return 0;
    }
    kv::benchParse(text);
    if (qEnvironmentVariableIsSet("KESTROVA_BENCH_PARSE_RATIO"))
        return 0;
    kv::benchRender(text);
    kv::benchMath();
    kv::benchLexer();
    return 0;
}
