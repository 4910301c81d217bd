#include "windows/window_layout.h"

#include <QCoreApplication>
#include <QJsonArray>

#include <cmath>
#include <set>

namespace kv {

namespace {

QString layoutText(const char* english) { return QCoreApplication::translate("WindowLayout", english); }

QString trimmed(const QString& text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && text.at(start).isSpace())
        ++start;
    while (end > start && text.at(end - 1).isSpace())
        --end;
    return text.mid(start, end - start);
}

// Absent or null: the default; present: must be the type, else the record fails.
template <typename T, typename Read>
bool readOptional(const QJsonObject& o, const char* key, T& out, Read read)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return true;
    const auto value = read(v);
    if (!value)
        return false;
    out = *value;
    return true;
}

std::optional<QUuid> uuidOf(const QJsonValue& v)
{
    if (!v.isString())
        return std::nullopt;
    const QString text = v.toString();
    const QUuid id = QUuid::fromString(text);
    if (text.size() != 36 || id.isNull())
        return std::nullopt;
    return id;
}

std::optional<QString> textOf(const QJsonValue& v) { return v.isString() ? std::optional(v.toString()) : std::nullopt; }
std::optional<double> numberOf(const QJsonValue& v) { return v.isDouble() ? std::optional(v.toDouble()) : std::nullopt; }

QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

double fraction(double value)
{
    if (!std::isfinite(value))
        return 1;
    return std::clamp(value, 0.0, 1.0);
}

double offsetComponent(double value)
{
    if (!std::isfinite(value))
        return 0;
    return std::clamp(value, -WindowLayoutEntry::kMaxOffset, WindowLayoutEntry::kMaxOffset);
}

} // namespace

bool isUsableApplicationID(const QString& id)
{
    return !id.isEmpty() && !id.contains(u'/') && !id.contains(QLatin1String("..")) && !id.contains(QChar(0));
}

std::optional<WindowLayoutEntry> WindowLayoutEntry::sanitized() const
{
    WindowLayoutEntry e = *this;
    e.bundleID = trimmed(bundleID);
    if (argument) {
        const QString a = trimmed(*argument);
        e.argument = a.isEmpty() || a.contains(QChar(0)) ? std::nullopt : std::optional(a);
    }
    // One spelling of a display, so the editor finds the same screen the layout is run on.
    e.display.uuid = trimmed(display.uuid).toLower();
    e.widthFraction = fraction(widthFraction);
    e.heightFraction = fraction(heightFraction);
    e.offset = QPointF(offsetComponent(offset.x()), offsetComponent(offset.y()));
    if (!isUsableApplicationID(e.bundleID) || e.display.uuid.isEmpty())
        return std::nullopt;
    return e;
}

QJsonObject WindowLayoutEntry::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), uuidText(id));
    o.insert(QStringLiteral("bundleID"), bundleID);
    if (argument)
        o.insert(QStringLiteral("argument"), *argument);
    o.insert(QStringLiteral("display"), QJsonObject{{QStringLiteral("uuid"), display.uuid}, {QStringLiteral("name"), display.name}});
    o.insert(QStringLiteral("widthFraction"), widthFraction);
    o.insert(QStringLiteral("heightFraction"), heightFraction);
    const std::string_view raw = rawValue(anchor);
    o.insert(QStringLiteral("anchor"), QString::fromLatin1(raw.data(), qsizetype(raw.size())));
    o.insert(QStringLiteral("offset"), QJsonArray{offset.x(), offset.y()});
    return o;
}

std::optional<WindowLayoutEntry> WindowLayoutEntry::fromJson(const QJsonObject& o)
{
    WindowLayoutEntry e;
    if (!readOptional(o, "id", e.id, uuidOf))
        return std::nullopt;
    const auto bundle = textOf(o.value(QLatin1String("bundleID")));
    if (!bundle)
        return std::nullopt;
    e.bundleID = *bundle;
    if (!readOptional(o, "argument", e.argument, [](const QJsonValue& v) -> std::optional<std::optional<QString>> {
            if (!v.isString())
                return std::nullopt;
            return std::optional(v.toString());
        }))
        return std::nullopt;
    const QJsonValue display = o.value(QLatin1String("display"));
    if (!display.isObject())
        return std::nullopt;
    const auto uuid = textOf(display.toObject().value(QLatin1String("uuid")));
    if (!uuid)
        return std::nullopt;
    e.display.uuid = *uuid;
    e.display.name = layoutText("Display");
    if (!readOptional(display.toObject(), "name", e.display.name, textOf))
        return std::nullopt;
    if (!readOptional(o, "widthFraction", e.widthFraction, numberOf) || !readOptional(o, "heightFraction", e.heightFraction, numberOf))
        return std::nullopt;
    if (!readOptional(o, "anchor", e.anchor, [](const QJsonValue& v) -> std::optional<WindowLayoutAnchor> {
            return v.isString() ? fromRawValue<WindowLayoutAnchor>(v.toString().toStdString()) : std::nullopt;
        }))
        return std::nullopt;
    if (!readOptional(o, "offset", e.offset, [](const QJsonValue& v) -> std::optional<QPointF> {
            const QJsonArray a = v.toArray();
            if (!v.isArray() || a.size() != 2 || !a.at(0).isDouble() || !a.at(1).isDouble())
                return std::nullopt;
            return QPointF(a.at(0).toDouble(), a.at(1).toDouble());
        }))
        return std::nullopt;
    return e;
}

void WindowLayout::sanitize()
{
    std::vector<WindowLayoutEntry> kept;
    for (const WindowLayoutEntry& entry : entries)
        if (auto clean = entry.sanitized())
            kept.push_back(std::move(*clean));
    entries = std::move(kept);
    if (frontmostEntryID
        && std::none_of(entries.begin(), entries.end(), [&](const WindowLayoutEntry& e) { return e.id == *frontmostEntryID; }))
        frontmostEntryID.reset();
}

QString WindowLayout::summary() const
{
    std::set<QString> displays;
    for (const WindowLayoutEntry& entry : entries)
        displays.insert(entry.display.uuid);
    const int windows = int(entries.size());
    // Without a translation loaded, "%n windows" would read "1 windows".
    if (displays.size() < 2)
        return windows == 1 ? QCoreApplication::translate("WindowLayout", "1 window")
                            : QCoreApplication::translate("WindowLayout", "%n windows", nullptr, windows);
    return QCoreApplication::translate("WindowLayout", "%1 windows · %2 displays").arg(windows).arg(displays.size());
}

QJsonObject WindowLayout::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), uuidText(id));
    o.insert(QStringLiteral("name"), name);
    if (iconSymbol)
        o.insert(QStringLiteral("iconSymbol"), *iconSymbol);
    o.insert(QStringLiteral("usesPreferredGap"), usesPreferredGap);
    QJsonArray list;
    for (const WindowLayoutEntry& entry : entries)
        list.append(entry.toJson());
    o.insert(QStringLiteral("entries"), list);
    if (frontmostEntryID)
        o.insert(QStringLiteral("frontmostEntryID"), uuidText(*frontmostEntryID));
    return o;
}

std::optional<WindowLayout> WindowLayout::fromJson(const QJsonObject& o)
{
    WindowLayout layout;
    if (!readOptional(o, "id", layout.id, uuidOf))
        return std::nullopt;
    const auto name = textOf(o.value(QLatin1String("name")));
    if (!name)
        return std::nullopt;
    layout.name = *name;
    if (!readOptional(o, "iconSymbol", layout.iconSymbol, [](const QJsonValue& v) -> std::optional<std::optional<QString>> {
            if (!v.isString())
                return std::nullopt;
            return std::optional(v.toString());
        }))
        return std::nullopt;
    if (!readOptional(o, "usesPreferredGap", layout.usesPreferredGap,
                      [](const QJsonValue& v) { return v.isBool() ? std::optional(v.toBool()) : std::nullopt; }))
        return std::nullopt;
    const QJsonValue entries = o.value(QLatin1String("entries"));
    if (!entries.isUndefined() && !entries.isNull()) {
        if (!entries.isArray())
            return std::nullopt;
        for (const QJsonValue& value : entries.toArray()) {
            auto entry = value.isObject() ? WindowLayoutEntry::fromJson(value.toObject()) : std::nullopt;
            if (!entry)
                return std::nullopt;
            layout.entries.push_back(std::move(*entry));
        }
    }
    if (!readOptional(o, "frontmostEntryID", layout.frontmostEntryID,
                      [](const QJsonValue& v) -> std::optional<std::optional<QUuid>> {
                          const auto id = uuidOf(v);
                          if (!id)
                              return std::nullopt;
                          return std::optional(*id);
                      }))
        return std::nullopt;
    return layout;
}

QString errorDescription(WindowLayoutValidationError error)
{
    switch (error) {
    case WindowLayoutValidationError::emptyName: return layoutText("Enter a name for the layout.");
    case WindowLayoutValidationError::duplicateName: return layoutText("A window layout with this name already exists.");
    case WindowLayoutValidationError::noEntries: return layoutText("Add at least one app to the layout.");
    case WindowLayoutValidationError::invalidCharacter: return layoutText("Names cannot contain null characters.");
    }
    return {};
}

std::expected<WindowLayout, WindowLayoutValidationError> validatedWindowLayout(const WindowLayout& layout,
                                                                               const std::vector<WindowLayout>& saved)
{
    WindowLayout candidate = layout;
    candidate.name = trimmed(layout.name);
    if (candidate.iconSymbol)
        candidate.iconSymbol = trimmed(*candidate.iconSymbol);
    candidate.sanitize();
    if (candidate.name.isEmpty())
        return std::unexpected(WindowLayoutValidationError::emptyName);
    if (candidate.name.contains(QChar(0)))
        return std::unexpected(WindowLayoutValidationError::invalidCharacter);
    if (candidate.entries.empty())
        return std::unexpected(WindowLayoutValidationError::noEntries);
    for (const WindowLayout& other : saved)
        if (other.id != candidate.id && other.name.compare(candidate.name, Qt::CaseInsensitive) == 0)
            return std::unexpected(WindowLayoutValidationError::duplicateName);
    return candidate;
}

} // namespace kv
