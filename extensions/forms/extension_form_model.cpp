/*
 * Decides what a form's fields do with keys, sizes, script renders and focus, without touching a
 * widget. A key on a picker goes through ExtensionPickerState::key, which has
 * ExtensionFieldKeyCommand::decode interpret it against the open state and then changes the query,
 * highlight or open flag. Return and Enter take another way: ExtensionFormKeys::decide gives them
 * a meaning for the field, and activate() opens the list or chooses from it. The picker never
 * stores the chosen values; it reads them from the Input passed in and returns a new set as a
 * report. Text fields reconcile typing with the script's value in ExtensionControlledText.
 */
#include "extensions/forms/extension_form_model.h"

#include "launcher/matching/fuzzy_match.h"
#include "palette/kit/interface_metrics.h"


#include <QTextBoundaryFinder>

#include <algorithm>

namespace kv::extensions {

namespace {

double formRound(double value)
{
    return kit::roundHalfAwayFromZero(value);
}

// Each base length is rounded on its own once scaled, so sums of scaled parts stay whole numbers.
// At 1.25 a 36 row becomes 45.
double formScaled(double base, double scale)
{
    return scale == 1.0 ? base : formRound(base * scale);
}

// Shift is left out on purpose: Shift with a letter is ordinary typing. On macOS Qt reports
// Command as ControlModifier and Control as MetaModifier, so both are covered.
bool hasCommandControlOrOption(Qt::KeyboardModifiers modifiers)
{
    return modifiers & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier);
}

bool isUnusableScalar(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    // The last two tests catch Unicode noncharacters: the block FDD0 to FDEF and the final two
    // code points of each plane. The mask ignores the plane, so 1FFFF gives FFFE just as FFFF
    // does. Format characters such as the zero-width joiner pass, which lets joined emoji be
    // typed.
    return category == QChar::Other_Control || category == QChar::Other_NotAssigned || category == QChar::Other_Surrogate
        || (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

bool insertable(const QString& characters)
{
    if (characters.isEmpty())
        return false;
    // Going through UCS-4 joins surrogate pairs first; testing the UTF-16 units one by one would
    // refuse an emoji because its halves are surrogates. A single unusable character refuses the
    // whole text.
    for (char32_t c : characters.toUcs4())
        if (isUnusableScalar(c))
            return false;
    return true;
}

} // namespace

ExtensionFormField formFieldFromType(const QString& type)
{
    if (type == QLatin1String("Form.TextField") || type == QLatin1String("Form.PasswordField"))
        return ExtensionFormField::text;
    if (type == QLatin1String("Form.TextArea"))
        return ExtensionFormField::textArea;
    if (type == QLatin1String("Form.Checkbox"))
        return ExtensionFormField::checkbox;
    if (type == QLatin1String("Form.Dropdown"))
        return ExtensionFormField::dropdown;
    if (type == QLatin1String("Form.TagPicker"))
        return ExtensionFormField::tagPicker;
    if (type == QLatin1String("Form.DatePicker"))
        return ExtensionFormField::datePicker;
    if (type == QLatin1String("Form.FilePicker"))
        return ExtensionFormField::filePicker;
    // Unknown types become inert, for which ExtensionFormKeys::decide passes on whatever key
    // arrives.
    return ExtensionFormField::inert;
}

bool isFormSubmitKey(int qtKey)
{
    return qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter;
}

QString withoutLastCharacter(const QString& text)
{
    if (text.isEmpty())
        return text;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.toEnd();
    const qsizetype start = graphemes.toPreviousBoundary();
    // The finder returns -1 when it has no earlier boundary; one UTF-16 unit is then dropped so
    // that a non-empty text still gets shorter.
    return text.left(start < 0 ? text.size() - 1 : start);
}

// ---- Metrics

double ExtensionFormMetrics::fieldWidth(double scale)
{
    // At scale 1: 750 wide, margins of 120 on both sides, then 4 * 28 and 2 * 20 taken off, which
    // leaves 358.
    const double width = formScaled(750, scale);
    const double margin = formRound(0.16 * width);
    return width - 2 * margin - 4 * formScaled(28, scale) - 2 * formScaled(20, scale);
}

double ExtensionFormMetrics::titleWidth(double scale)
{
    // Half of what the field leaves free, less a gap of 8: (750 - 358) / 2 - 8 = 188 at scale 1.
    const double t = formRound((formScaled(750, scale) - fieldWidth(scale)) * 0.5 - formScaled(8, scale));
    return std::max(0.0, t);
}

double ExtensionFormMetrics::singleLineHeight(double scale)
{
    // The two parts are rounded separately, which can differ from rounding 34 as a whole: at 1.1
    // they give 31 + 7 = 38, while 37.4 would round to 37.
    return scale == 1.0 ? 34 : formRound(28 * scale) + formRound(6 * scale);
}

double ExtensionFormMetrics::listContentHeight(int rows, int headers, double scale)
{
    if (rows <= 0)
        return 0;
    const double rowPitch = formScaled(36, scale) + 1;
    const double headerPitch = formScaled(24, scale) + 1;
    // Each pitch includes a 1-unit gap, and the - 1 removes the one after the last row. Three rows
    // and one header at scale 1 take 3 * 37 - 1 + 25 = 135.
    return rows * rowPitch - 1 + std::max(0, headers) * headerPitch;
}

double ExtensionFormMetrics::listHeight(int rows, int headers, double scale)
{
    if (rows <= 0)
        return 0;
    // The list stops growing at six and a half rows. At scale 1 the cap is 240.5 rounded to 241,
    // so six rows without headers (221) fit and seven (258) must scroll.
    const double cap = formRound(6.5 * (formScaled(36, scale) + 1));
    return std::min(cap, listContentHeight(rows, headers, scale));
}

// Below is preferred, then above, and the list may touch the host's edge exactly. With a host of
// 500, a list of 241 and an anchor from 266 to 300, below would end at 547, so it opens above at
// 266 - 6 - 241 = 19.
ExtensionFormMetrics::Placement ExtensionFormMetrics::listPlacement(const QRectF& anchor, double listHeight, double hostHeight,
                                                                   double scale)
{
    const double gap = formScaled(6, scale);
    const double below = anchor.bottom() + gap;
    if (hostHeight >= listHeight + below)
        return {false, below};
    const double above = anchor.top() - gap - listHeight;
    if (above >= 0)
        return {true, above};
    // Neither side fits, so the list is pushed up until it ends at the host's bottom and may cover
    // the field. A list taller than the host starts at 0, keeping its first rows visible.
    return {false, std::max(0.0, std::min(hostHeight - listHeight, below))};
}

// ---- Keys

bool ExtensionFieldKeyCommand::isDeleteKey(int qtKey, const QString& characters)
{
    return qtKey == Qt::Key_Backspace || qtKey == Qt::Key_Delete || characters == QChar(0x08) || characters == QChar(0x7F);
}

ExtensionFieldKeyCommand ExtensionFieldKeyCommand::decode(int qtKey, const QString& characters, Qt::KeyboardModifiers modifiers,
                                                          bool open)
{
    using K = Kind;
    // Shortcuts are dropped before the key is looked at, so Command or Option with an arrow never
    // moves the highlight.
    if (hasCommandControlOrOption(modifiers))
        return {};
    switch (qtKey) {
    case Qt::Key_Up: return {open ? K::moveUp : K::ignore};
    case Qt::Key_Down: return {open ? K::moveDown : K::open};
    case Qt::Key_Return:
    case Qt::Key_Enter: return {open ? K::choose : K::open};
    case Qt::Key_Escape: return {open ? K::close : K::ignore};
    // Left and Right change the value just while the list is closed; with it open they are
    // ignored, as Up and Down do the moving there.
    case Qt::Key_Left: return open ? ExtensionFieldKeyCommand{} : ExtensionFieldKeyCommand{K::step, {}, -1};
    case Qt::Key_Right: return open ? ExtensionFieldKeyCommand{} : ExtensionFieldKeyCommand{K::step, {}, +1};
    case Qt::Key_Space: return open ? ExtensionFieldKeyCommand{K::insert, QStringLiteral(" ")} : ExtensionFieldKeyCommand{K::open};
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return {};
    default: break;
    }
    // This and the delete test must come before insertable(), which refuses control characters and
    // would turn these keys into ignore.
    if (characters == QChar(0x03))
        return {open ? K::choose : K::open};
    if (isDeleteKey(qtKey, characters))
        return {open ? K::deleteBackward : K::ignore};
    // Typing on a closed list is ignored and doesn't open it.
    if (!open || !insertable(characters))
        return {};
    return {K::insert, characters};
}

ExtensionFormKeys::Outcome ExtensionFormKeys::decide(ExtensionFormField field, int qtKey, Qt::KeyboardModifiers modifiers,
                                                     bool composing, bool menuOpen)
{
    // While an input method is composing, Return and Space belong to it, and an open menu likewise
    // keeps its keys.
    if (field == ExtensionFormField::inert || composing || menuOpen)
        return Outcome::pass;
    // Masking drops flags such as KeypadModifier, which Qt sets for the keypad's Enter; compared
    // unmasked, that key would never count as plain.
    const Qt::KeyboardModifiers reduced =
        modifiers & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier | Qt::ShiftModifier);
    if (isFormSubmitKey(qtKey)) {
        // Exactly Control, so Control with Shift passes. It is tested before the field kind, so
        // submitting works from a text area too.
        if (reduced == Qt::ControlModifier)
            return Outcome::submit;
        if (reduced != Qt::NoModifier)
            return Outcome::pass;
        // A single-line field has no use for a plain Return, so it is swallowed; a text area needs
        // it for a new line.
        switch (field) {
        case ExtensionFormField::text: return Outcome::swallow;
        case ExtensionFormField::textArea: return Outcome::pass;
        default: return Outcome::activate;
        }
    }
    if (qtKey == Qt::Key_Space && reduced == Qt::NoModifier
        && (field == ExtensionFormField::checkbox || field == ExtensionFormField::filePicker))
        return Outcome::activate;
    return Outcome::pass;
}

// ---- Controlled text

namespace {
// Texts that differ only in how their accents are composed are the same text: an input method
// may send "é" as one character where the script stored it as two.
bool sameText(const QString& a, const QString& b)
{
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}
} // namespace

void ExtensionControlledText::appear(const QString& value)
{
    m_value = value;
    m_text = value;
}

bool ExtensionControlledText::render(const QString& value)
{
    // Compared with the script's previous value, not the shown text: a repeated render of an
    // unchanged value must not undo what the user has typed since.
    if (sameText(value, m_value))
        return false;
    m_value = value;
    // While a report is outstanding, values are recorded but not shown. After typing "a" and then
    // "ab", the late echo "a" leaves "ab" in place and keeps waiting; the echo "ab" ends the wait,
    // and a later different value is shown again.
    if (m_sent) {
        if (sameText(value, *m_sent))
            m_sent.reset();
        return false;
    }
    if (sameText(value, m_text))
        return false;
    m_text = value;
    return true;
}

std::optional<QString> ExtensionControlledText::edit(const QString& text)
{
    // An exact comparison, so a change in accent composition alone still updates m_text. It also
    // stops a value set by render() from being reported back if the control signals it as an edit.
    if (text == m_text)
        return std::nullopt;
    m_text = text;
    if (sameText(text, m_value))
        return std::nullopt;
    m_sent = text;
    return text;
}

// ---- Focus

std::optional<int> ExtensionFormFocus::appear(int autoFocusIndex, int itemCount, std::int64_t selection)
{
    // An index outside the items, such as -1 or any index in an empty form, leaves the focus as it
    // was and reports nothing.
    if (autoFocusIndex < 0 || autoFocusIndex >= itemCount)
        return std::nullopt;
    m_focused = autoFocusIndex;
    return autoFocusIndex != selection ? std::optional(autoFocusIndex) : std::nullopt;
}

void ExtensionFormFocus::selectionChanged(std::int64_t selection, int itemCount)
{
    // A selection outside the form's items keeps the earlier focus. The range test also makes the
    // narrowing to int lossless.
    if (selection >= 0 && selection < itemCount)
        m_focused = int(selection);
}

std::optional<int> ExtensionFormFocus::focus(std::optional<int> index, std::int64_t selection)
{
    // An empty index clears the focus, which ends isEditing(), and gives no selection to report.
    m_focused = index;
    if (index && *index != selection)
        return index;
    return std::nullopt;
}

// ---- Picker

std::vector<ExtensionPickerItem> ExtensionPickerState::visibleItems(const std::vector<ExtensionPickerItem>& items, const QString& query)
{
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty())
        return items;
    // Query and titles pass through the same normalisation, so they are compared in the same form.
    // A query that normalises to nothing filters nothing.
    const FuzzyMatch::Query normalised(trimmed);
    if (normalised.text.isEmpty())
        return items;
    std::vector<ExtensionPickerItem> visible;
    for (const ExtensionPickerItem& item : items) {
        const QString title = FuzzyMatch::Query(item.title).text;
        qsizetype at = 0;
        bool all = true;
        // The query's characters must occur in order but needn't be adjacent: "gn" matches
        // "green". Stepping past each hit makes "ee" need two separate e's. Items keep their given
        // order, on which headerCount() relies.
        for (QChar c : normalised.text) {
            at = title.indexOf(c, at);
            if (at < 0) {
                all = false;
                break;
            }
            ++at;
        }
        if (all)
            visible.push_back(item);
    }
    return visible;
}

QString ExtensionPickerState::summary(const Input& input)
{
    QStringList titles;
    // Titles follow the order of choosing, not the list's. Values that no longer belong to an item
    // are left out, and if none remains the placeholder shows.
    for (const QString& value : input.chosen) {
        const auto it = std::find_if(input.items.begin(), input.items.end(), [&](const auto& item) { return item.value == value; });
        if (it != input.items.end())
            titles << it->title;
    }
    return titles.isEmpty() ? input.placeholder : titles.join(QStringLiteral(", "));
}

int ExtensionPickerState::headerCount(const std::vector<ExtensionPickerItem>& visible)
{
    int count = 0;
    // A header is counted wherever a section begins, so sections A, A, B, A give three. Items
    // without a section add none.
    for (size_t i = 0; i < visible.size(); ++i)
        if (visible[i].section && (i == 0 || visible[i - 1].section != visible[i].section))
            ++count;
    return count;
}

double ExtensionPickerState::panelHeight(const std::vector<ExtensionPickerItem>& visible, double scale)
{
    const int n = int(visible.size());
    // An empty result still gets the height of one row, so the panel is 36 + 2 * 6 = 48 high at
    // scale 1.
    const double list = n > 0 ? ExtensionFormMetrics::listHeight(n, headerCount(visible), scale) : formScaled(36, scale);
    return list + 2 * formScaled(6, scale);
}

namespace {

// Searches in list order: with items A, B, C and C, A chosen, the result is 0. Callers must handle
// the -1 for no match.
int firstChosenPosition(const ExtensionPickerState::Input& input)
{
    for (size_t i = 0; i < input.items.size(); ++i)
        if (std::find(input.chosen.begin(), input.chosen.end(), input.items[i].value) != input.chosen.end())
            return int(i);
    return -1;
}

} // namespace

void ExtensionPickerState::open(const Input& input)
{
    if (m_open)
        return;
    m_query.clear();
    // The highlight is a row of the filtered list, while this position counts unfiltered items.
    // They agree because the query has just been cleared.
    m_highlighted = std::max(0, firstChosenPosition(input));
    m_open = true;
}

void ExtensionPickerState::close()
{
    if (!m_open)
        return;
    m_open = false;
    m_query.clear();
}

void ExtensionPickerState::moveHighlight(const Input& input, int step)
{
    const int count = int(visibleItems(input.items, m_query).size());
    // Stops at both ends without wrapping. The count test is needed because clamp requires its
    // upper bound not to be below the lower.
    if (count > 0)
        m_highlighted = std::clamp(m_highlighted + step, 0, count - 1);
}

// The row refers to the filtered list, so the same query must be applied again before indexing. A
// row outside it, as when nothing matches, still consumes the action but reports nothing.
ExtensionPickerState::Outcome ExtensionPickerState::choose(const Input& input, int row)
{
    const auto visible = visibleItems(input.items, m_query);
    if (row < 0 || row >= int(visible.size()))
        return {true};
    const QString& value = visible[size_t(row)].value;
    if (input.allowsMultipleSelection) {
        std::vector<QString> chosen = input.chosen;
        // Choosing toggles: from A, B, choosing A gives B, and choosing it again gives B, A. The
        // list stays open with its query for further picks, whereas a single choice closes it and
        // asks for focus.
        if (auto it = std::find(chosen.begin(), chosen.end(), value); it != chosen.end())
            chosen.erase(it);
        else
            chosen.push_back(value);
        return {true, std::move(chosen)};
    }
    close();
    return {true, std::vector<QString>{value}, true};
}

ExtensionPickerState::Outcome ExtensionPickerState::activate(const Input& input)
{
    if (m_open)
        return choose(input, m_highlighted);
    open(input);
    return {true};
}

ExtensionPickerState::Outcome ExtensionPickerState::tap(const Input& input)
{
    if (m_open)
        close();
    else
        open(input);
    // Focus is requested even when the tap closes the list.
    return {true, std::nullopt, true};
}

ExtensionPickerState::Outcome ExtensionPickerState::key(const Input& input, int qtKey, const QString& characters,
                                                         Qt::KeyboardModifiers modifiers, bool menuOpen)
{
    // Return and Enter are left unhandled before decoding, open or closed, so that the form can
    // still treat Control+Return as submit and a plain Return as activate().
    if (menuOpen || isFormSubmitKey(qtKey) || characters == QChar(0x03))
        return {};
    const auto command = ExtensionFieldKeyCommand::decode(qtKey, characters, modifiers, m_open);
    using K = ExtensionFieldKeyCommand::Kind;
    switch (command.kind) {
    case K::ignore: return {};
    case K::open: open(input); return {true};
    case K::close: close(); return {true};
    case K::moveUp: moveHighlight(input, -1); return {true};
    case K::moveDown: moveHighlight(input, +1); return {true};
    case K::choose: return choose(input, m_highlighted);
    case K::insert:
        m_query += command.text;
        // Changing the query changes which item each row holds, so the old position would point at
        // an unrelated one.
        m_highlighted = 0;
        return {true};
    case K::deleteBackward:
        if (!m_query.isEmpty()) {
            m_query = withoutLastCharacter(m_query);
            m_highlighted = 0;
        }
        // Deleting in an already empty query is still consumed, so the key has no effect outside
        // the open list.
        return {true};
    case K::step: {
        if (input.allowsMultipleSelection || input.items.empty())
            return {};
        const int current = std::max(0, firstChosenPosition(input));
        // Steps through the unfiltered items and stops at the ends: with A, B, C and B chosen,
        // Right reports C, and another Right is consumed without a report.
        const int next = std::clamp(current + command.step, 0, int(input.items.size()) - 1);
        if (next == current)
            return {true};
        return {true, std::vector<QString>{input.items[size_t(next)].value}};
    }
    }
    return {};
}

} // namespace kv::extensions
