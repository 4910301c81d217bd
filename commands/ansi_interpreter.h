#pragma once
// Terminal output to styled text: a pure state machine fed chunk by chunk. It keeps the
// foreground colour, bold and dim that SGR sequences set, erases the current line on a lone
// carriage return, and drops every other terminal instruction. Whatever a chunk ends inside
// (an escape sequence, a string such as a window title, a CR whose LF may follow) waits for the
// next chunk, so any split of the output renders like the whole.

#include <QString>

#include <vector>

namespace kv {

struct TerminalStyle {
    // -1: the label colour; 0–7: the standard colours (SGR 30–37 and 90–97 alike).
    int colour = -1;
    bool isBold = false;
    bool isDim = false;
    friend bool operator==(const TerminalStyle&, const TerminalStyle&) = default;
};

struct TerminalLogOp {
    enum class Kind { append, eraseLine };
    Kind kind = Kind::append;
    QString text; // append: plain text, line breaks as "\n"
    TerminalStyle style;
    friend bool operator==(const TerminalLogOp&, const TerminalLogOp&) = default;
};

class ANSIInterpreter {
public:
    // Interprets `text` after what the last chunk left unfinished.
    std::vector<TerminalLogOp> feed(const QString& text);
    void reset() { *this = ANSIInterpreter(); }

    const TerminalStyle& style() const { return m_style; }
    const QString& partial() const { return m_partial; }

private:
    void applySGR(QStringView parameters);

    TerminalStyle m_style;
    QString m_partial;
};

// The styled text that a series of operations leaves: what the log view shows, as plain data.
class TerminalDocument {
public:
    struct Span {
        QString text;
        TerminalStyle style;
        friend bool operator==(const Span&, const Span&) = default;
    };

    void apply(const std::vector<TerminalLogOp>& ops);
    const std::vector<Span>& spans() const { return m_spans; }
    QString plainText() const;

private:
    std::vector<Span> m_spans;
};

} // namespace kv
