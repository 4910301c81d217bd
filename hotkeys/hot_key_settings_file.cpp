/*
 * Translates hot key bindings to settings-file text and back, and moves the bindings a file asks
 * for into the HotKeyManager. The text functions work from tables of modifier words and fixed key
 * names plus a ShortcutTextContext, which adds the layout's characters and the hyper key. Reading
 * takes two phases: applyFileValue or resolve drops old bindings and queues new ones in m_pending,
 * then applyChanges binds the queue and reports conflicts. Writing goes through fileValue, which
 * remembers text and binding in m_written so that resolve can recognise the program's own output
 * later.
 */
#include "hotkeys/hot_key_settings_file.h"

#include "hotkeys/hot_key_manager.h"
#include "platform/keyboard_layout.h"
#include "platform/memory/memory_keyboard_layout.h"

#include <QCoreApplication>

namespace kv {

using namespace modflags;

namespace {

// Several words may share one bit, so a table reads synonyms, but it can't be used backwards to
// print; printing has its own table with one word per bit.
struct Word {
    const char* word;
    std::uint32_t bit;
};
// The words the file is written with name the keys a Linux keyboard has: the Command bit is Ctrl,
// the Control bit is Super, as everywhere in the program.
constexpr Word kLinuxWords[] = {
    {"fn", kCarbonFunction}, {"super", kCarbonControl}, {"ctrl", kCarbonCommand}, {"control", kCarbonCommand},
    {"alt", kCarbonOption},  {"shift", kCarbonShift},
};
// Files written before, and texts from elsewhere, use the macOS words; "ctrl" means the Control bit
// there. A text is read in these words when one of its words exists only here.
constexpr Word kMacWords[] = {
    {"fn", kCarbonFunction}, {"ctrl", kCarbonControl}, {"control", kCarbonControl}, {"super", kCarbonControl},
    {"option", kCarbonOption}, {"opt", kCarbonOption}, {"alt", kCarbonOption},
    {"shift", kCarbonShift}, {"cmd", kCarbonCommand}, {"command", kCarbonCommand},
};
// "super" and "alt" are absent because both tables hold them with the same bit, and "ctrl" because
// its bit differs between them: none of these tells which vocabulary a text uses.
constexpr const char* kMacOnlyWords[] = {"cmd", "command", "option", "opt"};
// The order the program shows modifiers in.
constexpr Word kPrintOrder[] = {
    {"fn", kCarbonFunction}, {"super", kCarbonControl}, {"ctrl", kCarbonCommand},
    {"alt", kCarbonOption}, {"shift", kCarbonShift},
};

enum class Words { own, macOS };

bool isMacOnlyWord(const QString& word)
{
    for (const char* w : kMacOnlyWords) {
        if (word == QLatin1String(w))
            return true;
    }
    return false;
}

// Names for keys that stay the same under every layout. They win over layout characters in both
// directions, so a name added here also changes how existing files are read. Names must stay
// unique, since keyCodesByName inverts this map and would drop a second code with the same name.
const std::map<int, QString>& keyNames()
{
    static const std::map<int, QString> names = [] {
        const std::pair<int, const char*> rows[] = {
            {49, "space"}, {36, "return"}, {76, "enter"}, {48, "tab"}, {51, "delete"},
            {117, "forward-delete"}, {53, "escape"}, {123, "left"}, {124, "right"}, {126, "up"},
            {125, "down"}, {115, "home"}, {119, "end"}, {116, "page-up"}, {121, "page-down"},
            {114, "help"}, {122, "f1"}, {120, "f2"}, {99, "f3"}, {118, "f4"}, {96, "f5"},
            {97, "f6"}, {98, "f7"}, {100, "f8"}, {101, "f9"}, {109, "f10"}, {103, "f11"},
            {111, "f12"}, {105, "f13"}, {107, "f14"}, {113, "f15"}, {106, "f16"}, {64, "f17"},
            {79, "f18"}, {80, "f19"}, {90, "f20"}, {82, "keypad-0"}, {83, "keypad-1"},
            {84, "keypad-2"}, {85, "keypad-3"}, {86, "keypad-4"}, {87, "keypad-5"},
            {88, "keypad-6"}, {89, "keypad-7"}, {91, "keypad-8"}, {92, "keypad-9"},
            {65, "keypad-decimal"}, {69, "keypad-plus"}, {78, "keypad-minus"},
            {67, "keypad-multiply"}, {75, "keypad-divide"}, {81, "keypad-equals"},
            {71, "keypad-clear"},
        };
        std::map<int, QString> m;
        for (const auto& [code, name] : rows)
            m.emplace(code, QString::fromLatin1(name));
        return m;
    }();
    return names;
}

const std::map<QString, int>& keyCodesByName()
{
    static const std::map<QString, int> codes = [] {
        std::map<QString, int> m;
        for (const auto& [code, name] : keyNames())
            m.emplace(name, code);
        return m;
    }();
    return codes;
}

// Expects a word already lowercased and trimmed; the comparison is exact. The vocabulary matters
// for "ctrl" and "control": the Command bit in the program's own words, the Control bit in the
// macOS ones.
std::optional<std::uint32_t> modifierBit(const QString& word, Words words)
{
    const auto find = [&word](const auto& table) -> std::optional<std::uint32_t> {
        for (const auto& w : table) {
            if (word == QLatin1String(w.word))
                return w.bit;
        }
        return std::nullopt;
    };
    return words == Words::macOS ? find(kMacWords) : find(kLinuxWords);
}

QString kindWord(DoubleTapModifier m)
{
    switch (m) {
    case DoubleTapModifier::control: return QStringLiteral("super");
    case DoubleTapModifier::option: return QStringLiteral("alt");
    case DoubleTapModifier::shift: return QStringLiteral("shift");
    case DoubleTapModifier::command: return QStringLiteral("ctrl");
    }
    return {};
}

// Fn has a bit but no DoubleTapModifier, so "left fn" and "double-tap fn" end here with nullopt
// and are refused.
std::optional<DoubleTapModifier> kindOfBit(std::uint32_t bit)
{
    switch (bit) {
    case kCarbonControl: return DoubleTapModifier::control;
    case kCarbonOption: return DoubleTapModifier::option;
    case kCarbonShift: return DoubleTapModifier::shift;
    case kCarbonCommand: return DoubleTapModifier::command;
    default: return std::nullopt;
    }
}

QString sideText(ModifierKey k)
{
    // Globe has no side and must return before the optional from genericModifier is dereferenced
    // below.
    if (k == ModifierKey::globe)
        return QStringLiteral("globe");
    return (isLeft(k) ? QStringLiteral("left ") : QStringLiteral("right ")) + kindWord(*genericModifier(k));
}

QString trimHorizontal(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// Rejects characters that could not be read back from a file: control characters, and blanks,
// which parsing would trim away. Working on UCS-4 judges a surrogate pair as one character.
bool isNameCharacterOk(const QString& name)
{
    for (char32_t c : name.toUcs4()) {
        if (c < 0x21 || c == 0x7f || QChar::isSpace(c))
            return false;
    }
    return true;
}

// The same text once case, outer blanks and blanks around "+" are ignored.
QString normalized(const QString& text)
{
    QString t = trimHorizontal(text).toLower();
    QStringList parts = t.split(QLatin1Char('+'));
    for (QString& p : parts)
        p = trimHorizontal(p);
    return parts.join(QLatin1Char('+'));
}

} // namespace

ShortcutTextContext HotKeySettingsFile::textContext(const std::map<int, QString>& layoutCharacters,
                                                    std::optional<std::uint32_t> hyperModifiers)
{
    ShortcutTextContext context;
    context.hyperModifiers = hyperModifiers;
    for (const auto& [code, text] : layoutCharacters) { // ascending key codes
        // Lowercased because parseShortcut lowercases its input before looking names up. When two
        // keys type the same character the lower key code keeps the name, and the other key is
        // written as "key-N", so both maps stay exact inverses of each other.
        const QString name = text.toLower();
        if (keyNames().contains(code) || name.isEmpty() || !isNameCharacterOk(name)
            || context.layoutKeyCodes.contains(name))
            continue;
        context.layoutNames.emplace(code, name);
        context.layoutKeyCodes.emplace(name, code);
    }
    return context;
}

ShortcutTextContext HotKeySettingsFile::currentContext()
{
    const KeyCapContext& caps = KeyCapContext::shared();
    static const MemoryKeyboardLayout fallback;
    // The built-in layout stands in while no layout is installed, so letters still have names
    // then.
    const std::map<int, QString> characters = (caps.layout ? caps.layout : &fallback)->charactersByKeyCode(0, 128);
    std::optional<std::uint32_t> hyper;
    if (caps.hyperFlags)
        hyper = KeyShortcut::carbonModifiersFromFlags(*caps.hyperFlags);
    return textContext(characters, hyper);
}

// Looks in the same order as keyCode does, so that a printed name leads back to the same key. A
// key with neither a fixed nor a layout name, such as 52 on the US layout, becomes "key-52".
QString HotKeySettingsFile::keyName(int code, const ShortcutTextContext& context)
{
    if (auto it = keyNames().find(code); it != keyNames().end())
        return it->second;
    if (auto it = context.layoutNames.find(code); it != context.layoutNames.end())
        return it->second;
    return QStringLiteral("key-%1").arg(code);
}

QString HotKeySettingsFile::shortcutText(const HotKeyBinding& binding, const ShortcutTextContext& context)
{
    switch (binding.kind()) {
    case HotKeyBinding::Kind::combo: {
        QStringList pieces;
        std::uint32_t mods = binding.shortcut().carbonModifiers;
        // "hyper" replaces its modifiers only when all of them are held; further ones are still
        // printed after it. With hyper as super+ctrl+alt, adding Shift gives "hyper+shift+space".
        // An empty hyper mask is skipped, as it would match every shortcut.
        if (context.hyperModifiers && *context.hyperModifiers
            && (mods & *context.hyperModifiers) == *context.hyperModifiers) {
            pieces.push_back(QStringLiteral("hyper"));
            mods &= ~*context.hyperModifiers;
        }
        for (const auto& w : kPrintOrder) {
            if (mods & w.bit)
                pieces.push_back(QLatin1String(w.word));
        }
        pieces.push_back(keyName(binding.shortcut().carbonKeyCode, context));
        return pieces.join(QLatin1Char('+'));
    }
    case HotKeyBinding::Kind::doubleTap:
        return QStringLiteral("double-tap ") + kindWord(binding.tapModifier());
    case HotKeyBinding::Kind::modifier:
        return sideText(binding.modifierKey());
    case HotKeyBinding::Kind::doubleModifier:
        return QStringLiteral("double-tap ") + sideText(binding.modifierKey());
    case HotKeyBinding::Kind::globe:
        return QStringLiteral("globe");
    case HotKeyBinding::Kind::doubleGlobe:
        return QStringLiteral("double-tap globe");
    }
    return {};
}

// Reads exactly two words, a side and a modifier, from lowercased text. Splitting skips empty
// parts, so extra spaces between the two do no harm. The modifier picks its own vocabulary: "left
// cmd" and "left ctrl" both give leftCommand.
std::optional<ModifierKey> HotKeySettingsFile::parseSideModifier(const QString& text)
{
    const QStringList pieces = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        return std::nullopt;
    const auto bit = modifierBit(pieces[1], isMacOnlyWord(pieces[1]) ? Words::macOS : Words::own);
    if (!bit)
        return std::nullopt;
    const auto kind = kindOfBit(*bit);
    if (!kind)
        return std::nullopt;
    const bool left = pieces[0] == QLatin1String("left");
    if (!left && pieces[0] != QLatin1String("right"))
        return std::nullopt;
    for (auto k : kAllModifierKeys) {
        if (genericModifier(k) == kind && isLeft(k) == left)
            return k;
    }
    return std::nullopt;
}

std::optional<int> HotKeySettingsFile::keyCode(const QString& name, const ShortcutTextContext& context)
{
    if (auto it = keyCodesByName().find(name); it != keyCodesByName().end())
        return it->second;
    if (auto it = context.layoutKeyCodes.find(name); it != context.layoutKeyCodes.end())
        return it->second;
    if (name.startsWith(QLatin1String("key-"))) {
        const QString digits = name.mid(4);
        // At most three digits keeps toInt far from overflow; the check below then refuses 128 to
        // 999. Testing each character also turns away signs, as in "key--1".
        if (digits.isEmpty() || digits.size() > 3)
            return std::nullopt;
        for (QChar c : digits) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        }
        const int value = digits.toInt();
        if (value <= 127)
            return value;
    }
    return std::nullopt;
}

std::optional<HotKeyBinding> HotKeySettingsFile::parseShortcut(const QString& raw,
                                                               const ShortcutTextContext& context)
{
    // Whole-text forms are tried before the text is split at "+", because they contain no key name
    // and would fail as a combination.
    const QString text = trimHorizontal(raw).toLower();
    if (text == QLatin1String("globe"))
        return HotKeyBinding::globe();
    if (auto side = parseSideModifier(text))
        return HotKeyBinding::modifier(*side);
    static const QString doublePrefix = QStringLiteral("double-tap ");
    if (text.startsWith(doublePrefix)) {
        // The prefix holds exactly one space. With two, as in "double-tap  ctrl", the rest begins
        // with a blank, matches no modifier word and is refused.
        const QString rest = text.mid(doublePrefix.size());
        if (rest == QLatin1String("globe"))
            return HotKeyBinding::doubleGlobe();
        if (auto side = parseSideModifier(rest))
            return HotKeyBinding::doubleModifier(*side);
        if (auto bit = modifierBit(rest, isMacOnlyWord(rest) ? Words::macOS : Words::own)) {
            if (auto kind = kindOfBit(*bit))
                return HotKeyBinding::doubleTap(*kind);
        }
        return std::nullopt;
    }
    QStringList pieces = text.split(QLatin1Char('+'));
    for (QString& p : pieces)
        p = trimHorizontal(p);
    // A "+" key at the end splits into two empty pieces: "ctrl++" gives "ctrl", "", "" and becomes
    // "ctrl", "+". A lone trailing plus, as in "ctrl+", leaves one empty piece, which names no
    // key.
    if (pieces.size() > 2 && pieces.at(pieces.size() - 1).isEmpty() && pieces.at(pieces.size() - 2).isEmpty()) {
        pieces.removeLast();
        pieces.last() = QStringLiteral("+");
    }
    const auto code = keyCode(pieces.last(), context);
    if (!code)
        return std::nullopt;
    Words words = Words::own;
    // The vocabulary is settled over all modifiers before any is read, since a later word can
    // change an earlier one: in "ctrl+cmd+k" the "cmd" makes "ctrl" mean the Control bit. The last
    // piece is the key and has no say.
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        if (isMacOnlyWord(pieces.at(i)))
            words = Words::macOS;
    }
    std::uint32_t bits = 0;
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        const QString& piece = pieces.at(i);
        if (piece == QLatin1String("hyper")) {
            if (!context.hyperModifiers)
                return std::nullopt;
            bits |= *context.hyperModifiers;
            continue;
        }
        const auto bit = modifierBit(piece, words);
        if (!bit)
            return std::nullopt;
        bits |= *bit;
    }
    // Shift alone doesn't qualify an ordinary key, so "shift+a" is refused, while "f5" and
    // "shift+f5" pass because function keys need no modifier.
    if ((bits & 0x21900) || KeyShortcut::isFunctionKey(*code))
        return HotKeyBinding::combo(KeyShortcut{*code, bits & kCarbonMask});
    return std::nullopt;
}

QJsonValue HotKeySettingsFile::fileValue(const HotKeyAction& action)
{
    const auto binding = m_hotKeys.binding(action);
    if (!binding) {
        // Forgetting the old text makes sure that the same text in a later file is parsed afresh
        // and not taken for an unchanged entry.
        m_written.erase(action);
        return QJsonValue(QJsonValue::Null);
    }
    const QString text = shortcutText(*binding, currentContext());
    m_written.insert_or_assign(action, std::make_pair(text, *binding));
    return text;
}

std::vector<ShortcutFileIssue> HotKeySettingsFile::applyFileValue(const QJsonValue& value, const QString& key,
                                                                  const HotKeyAction& action,
                                                                  const QString& label)
{
    // Only text and null are meaningful; null means no shortcut. A number, an object or an
    // undefined value is reported without a message and leaves the binding alone.
    if (!value.isString() && !value.isNull())
        return {ShortcutFileIssue{ShortcutFileIssue::Kind::invalidValue, key, {}}};
    Wanted wanted{action, value.isString() ? std::optional<QString>(value.toString()) : std::nullopt, label};
    return resolve({wanted}, key);
}

std::vector<ShortcutFileIssue> HotKeySettingsFile::resolve(const std::vector<Wanted>& wanted, const QString& key)
{
    std::vector<ShortcutFileIssue> issues;
    const ShortcutTextContext context = currentContext();
    for (const Wanted& w : wanted) {
        const auto current = m_hotKeys.binding(w.action);
        if (!w.text) {
            // Removal takes effect at once, which frees the combination for any change applied
            // later.
            if (current)
                m_hotKeys.setBinding(std::nullopt, w.action);
            continue;
        }
        // The file still holds exactly what we wrote for this binding: nothing to do, even when
        // the layout changed and the letter now names another key.
        if (current) {
            auto written = m_written.find(w.action);
            if (written != m_written.end() && written->second.second == *current
                && normalized(written->second.first) == normalized(*w.text))
                continue;
        }
        // Parsing comes before the old binding is removed, so an unreadable entry is reported and
        // the action keeps the shortcut it has.
        const auto parsed = parseShortcut(*w.text, context);
        if (!parsed) {
            issues.push_back({ShortcutFileIssue::Kind::invalidEntry, key,
                              w.label + QStringLiteral(": “") + *w.text
                                  + QCoreApplication::translate("kv::hotkeys", "” isn't a shortcut Kestrova can bind")});
            continue;
        }
        if (current && *current == *parsed)
            continue;
        // The old binding goes now so that another action in the same file can take it; it travels
        // along in the change as `previous` in case the new one can't be set.
        if (current)
            m_hotKeys.setBinding(std::nullopt, w.action);
        m_pending.push_back(Change{w.action, *parsed, current, w.label, *w.text, key});
    }
    return issues;
}

std::vector<ShortcutFileIssue> HotKeySettingsFile::applyChanges()
{
    std::vector<ShortcutFileIssue> issues;
    // Empties the queue first, so a second call without a new resolve does nothing.
    const auto changes = std::exchange(m_pending, {});
    for (const Change& change : changes) {
        // Changes are applied in queue order, so when two entries ask for the same shortcut the
        // first gets it and the second is reported.
        const auto owner = m_hotKeys.conflictDescription(change.binding, change.action, false);
        if (!owner) {
            m_hotKeys.setBinding(change.binding, change.action);
            continue;
        }
        issues.push_back({ShortcutFileIssue::Kind::invalidEntry, change.key,
                          change.label + QStringLiteral(": “") + change.text
                              + QCoreApplication::translate("kv::hotkeys", "” already runs ") + *owner});
        // The action lost its old binding in resolve and gets it back here, unless an earlier
        // change has taken that combination in the meantime; then it stays without a shortcut.
        if (change.previous && !m_hotKeys.conflictDescription(*change.previous, change.action, false))
            m_hotKeys.setBinding(*change.previous, change.action);
    }
    return issues;
}

} // namespace kv
