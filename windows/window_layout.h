#pragma once
// A saved window layout: which applications belong on which display, how large their windows
// are and where they sit. Plain values with their JSON form (what user defaults, the settings
// file and backups keep), the clean-up before a layout is stored, validation and the summary.

#include "windows/window_layout_anchor.h"

#include <QJsonObject>
#include <QPointF>
#include <QString>
#include <QUuid>

#include <expected>
#include <optional>
#include <vector>

namespace kv {

struct WindowLayoutDisplay {
    QString uuid;
    QString name;
    friend bool operator==(const WindowLayoutDisplay&, const WindowLayoutDisplay&) = default;
};

// An application ID names a desktop file, and it comes from a hand-editable file: one with a
// "/", a ".." or a NUL character could reach a file outside the applications folders.
bool isUsableApplicationID(const QString& id);

struct WindowLayoutEntry {
    QUuid id = QUuid::createUuid();
    QString bundleID;
    std::optional<QString> argument;
    WindowLayoutDisplay display;
    double widthFraction = 1;
    double heightFraction = 1;
    WindowLayoutAnchor anchor = WindowLayoutAnchor::center;
    QPointF offset;

    static constexpr double kMaxOffset = 10000;
    // None when the entry is unusable (no usable application ID, or no display).
    std::optional<WindowLayoutEntry> sanitized() const;
    QJsonObject toJson() const;
    static std::optional<WindowLayoutEntry> fromJson(const QJsonObject& object);
    friend bool operator==(const WindowLayoutEntry&, const WindowLayoutEntry&) = default;
};

struct WindowLayout {
    QUuid id = QUuid::createUuid();
    QString name;
    std::optional<QString> iconSymbol;
    bool usesPreferredGap = true;
    std::vector<WindowLayoutEntry> entries;
    std::optional<QUuid> frontmostEntryID;

    static QString defaultSymbol() { return QStringLiteral("rectangle.3.group"); }
    // Unusable entries dropped, a frontmost entry that is gone forgotten.
    void sanitize();
    // "3 windows", or "3 windows · 2 displays".
    QString summary() const;
    QJsonObject toJson() const;
    // None when a member is missing or of the wrong type: the record is unreadable.
    static std::optional<WindowLayout> fromJson(const QJsonObject& object);
    friend bool operator==(const WindowLayout&, const WindowLayout&) = default;
};

enum class WindowLayoutValidationError { emptyName, duplicateName, noEntries, invalidCharacter };
QString errorDescription(WindowLayoutValidationError error);

// The trimmed and cleaned layout that would be saved beside `saved`, or why it cannot be (a
// layout saved again under its own id may keep its name).
std::expected<WindowLayout, WindowLayoutValidationError> validatedWindowLayout(const WindowLayout& layout,
                                                                               const std::vector<WindowLayout>& saved);

} // namespace kv
