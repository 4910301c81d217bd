/*
 * Turns raw terminal output into append and erase operations, then replays them onto styled spans.
 * `feed` puts the held-back tail in front of the new chunk, scans from the left and collects plain
 * text in a buffer, flushed before anything that changes the style or erases. Style and tail live
 * on between calls, so chunks must reach the same interpreter in order. `TerminalDocument` knows
 * nothing of escapes; it only joins and cuts spans.
 */
#include "commands/ansi_interpreter.h"

#include <QList>
#include <QStringView>

namespace kv {

namespace {

constexpr QChar kEscape(0x1B);
// A control sequence longer than this is not one; it is dropped.
constexpr qsizetype kControlSequenceLimit = 64;
// Of a string sequence (a title, say) only the introducer waits once it grows past this: its
// content is skipped anyway.
constexpr qsizetype kStringSequenceLimit = 4096;

bool introducesString(QChar c)
{
    // OSC, DCS, APC, PM and SOS run to their terminator.
    return c == u']' || c == u'P' || c == u'_' || c == u'^' || c == u'X';
}

} // namespace

void ANSIInterpreter::applySGR(QStringView parameters)
{
    std::vector<int> codes;
    // An empty parameter fails `toInt` and counts as 0, so "[m" resets the style and "[;31m"
    // resets it, then sets colour 1.
    for (QStringView piece : parameters.split(u';')) {
        bool ok = false;
        const int value = piece.toInt(&ok);
        codes.push_back(ok ? value : 0);
    }
    if (codes.empty())
        codes.push_back(0);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const int code = codes[i];
        if (code == 0) {
            m_style = TerminalStyle{};
        } else if (code == 1) {
            m_style.isBold = true;
        } else if (code == 2) {
            m_style.isDim = true;
        } else if (code == 22) {
            m_style.isBold = false;
            m_style.isDim = false;
        } else if (code >= 30 && code <= 37) {
            m_style.colour = code - 30;
        } else if (code >= 90 && code <= 97) {
            m_style.colour = code - 90;
        } else if (code == 39) {
            m_style.colour = -1;
        } else if (code == 38 || code == 48) {
            if (i + 1 >= codes.size())
                return;
            // The extended colour's own parameters are jumped over so that they are not taken for
            // codes. With 38;5;196;31 the index goes from 0 to 2, the loop's step makes it 3, and
            // 31 is applied. The form 38;2;r;g;b has four to skip.
            i += codes[i + 1] == 5 ? 2 : 4;
        }
    }
}

std::vector<TerminalLogOp> ANSIInterpreter::feed(const QString& text)
{
    const QString input = m_partial + text;
    m_partial.clear();
    std::vector<TerminalLogOp> ops;
    QString buffer;
    auto flush = [&] {
        if (buffer.isEmpty())
            return;
        ops.push_back({TerminalLogOp::Kind::append, buffer, m_style});
        buffer.clear();
    };
    const qsizetype n = input.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = input[i];
        if (c == kEscape) {
            if (i + 1 >= n) {
                m_partial = input.mid(i);
                break;
            }
            const QChar kind = input[i + 1];
            if (kind == u'[') {
                qsizetype j = i + 2;
                while (j < n && !input[j].isLetter() && j - i <= kControlSequenceLimit)
                    ++j;
                // Checked before `input[j]` is read below, which needs j inside the input. The
                // kept tail is scanned again from its escape with the next chunk.
                if (j >= n) {
                    m_partial = input.mid(i);
                    break;
                }
                flush();
                if (input[j].isLetter() && input[j] == u'm')
                    applySGR(QStringView(input).mid(i + 2, j - i - 2));
                i = j + 1;
                continue;
            }
            if (introducesString(kind)) {
                qsizetype j = i + 2;
                while (j < n && input[j] != QChar(0x07) && input[j] != kEscape)
                    ++j;
                if (j >= n) {
                    // With the two introducer characters in front, the next chunk is still read as
                    // string content and skipped up to its terminator.
                    m_partial = j - i > kStringSequenceLimit ? input.mid(i, 2) : input.mid(i);
                    break;
                }
                flush();
                i = j; // the BEL or ESC is the next character
                continue;
            }
            // A short escape: intermediate characters, then one final character.
            qsizetype j = i + 1;
            // In "ESC ( B" the "(" is intermediate and "B" final; in "ESC 7" the 7 (0x37) lies
            // outside the range and is itself the final character.
            while (j < n && input[j].unicode() >= 0x20 && input[j].unicode() <= 0x2F)
                ++j;
            if (j >= n) {
                m_partial = input.mid(i);
                break;
            }
            flush();
            i = j + 1;
            continue;
        }
        if (c == u'\r') {
            if (i + 1 >= n) {
                // Its line feed may come with the next chunk.
                m_partial = input.mid(i);
                break;
            }
            if (input[i + 1] == u'\n') {
                buffer += u'\n';
                i += 2;
                continue;
            }
            flush();
            ops.push_back({TerminalLogOp::Kind::eraseLine, {}, m_style});
            ++i;
            continue;
        }
        buffer += c;
        ++i;
    }
    flush();
    return ops;
}

void TerminalDocument::apply(const std::vector<TerminalLogOp>& ops)
{
    for (const TerminalLogOp& op : ops) {
        if (op.kind == TerminalLogOp::Kind::append) {
            if (op.text.isEmpty())
                continue;
            // Joining equal neighbours makes the spans independent of how the text was cut into
            // operations.
            if (!m_spans.empty() && m_spans.back().style == op.style)
                m_spans.back().text += op.text;
            else
                m_spans.push_back({op.text, op.style});
            continue;
        }
        // The current line can stretch over several spans, so spans are removed from the end until
        // one holds a line feed, which stays: "a\nb" becomes "a\n". Without a line feed the
        // document ends up empty.
        while (!m_spans.empty()) {
            Span& last = m_spans.back();
            const qsizetype lineFeed = last.text.lastIndexOf(u'\n');
            if (lineFeed >= 0) {
                last.text.truncate(lineFeed + 1);
                break;
            }
            m_spans.pop_back();
        }
    }
}

QString TerminalDocument::plainText() const
{
    QString text;
    for (const Span& span : m_spans)
        text += span.text;
    return text;
}

} // namespace kv
