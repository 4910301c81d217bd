/*
 * Holds an editable copy of one window layout together with a selection made of an entry id and a
 * display UUID, and turns it back into a layout for saving. Simple setters go through assign and
 * entry setters through editSelected; both compare old and new values and notify observers only on
 * a difference. Methods that move several fields at once notify after the last one, so observers
 * see the finished state. Entries are looked up by id on each use rather than by a kept pointer,
 * since adding or removing moves them in the vector, and the selected id may name no entry.
 */
#include "windows/editor/window_layout_draft.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace kv {

WindowLayoutDraft::WindowLayoutDraft(const std::optional<WindowLayout>& layout, bool isCapture,
                                     const std::vector<WindowLayoutDisplay>& displays)
    : m_isCapture(isCapture)
{
    if (layout) {
        m_existingID = layout->id;
        m_name = layout->name;
        m_iconSymbol = layout->iconSymbol;
        m_usesPreferredGap = layout->usesPreferredGap;
        m_entries = layout->entries;
        m_frontmostEntryID = layout->frontmostEntryID;
    }
    // The first entry wins over the connected displays, so a layout whose first entry sits on an
    // unplugged display opens on that display. With no entries the first connected display is
    // selected, and with no displays either both halves stay empty.
    if (!m_entries.empty()) {
        m_selectedEntryID = m_entries.front().id;
        m_selectedDisplayUUID = m_entries.front().display.uuid;
    } else if (!displays.empty()) {
        m_selectedDisplayUUID = displays.front().uuid;
    }
}

// T is deduced from both arguments, so they must have exactly the same type; a caller that clears
// an optional passes an empty optional of that type, not nullopt.
template <typename T>
void WindowLayoutDraft::assign(T& field, const T& value)
{
    if (field == value)
        return;
    field = value;
    changed();
}

void WindowLayoutDraft::setName(const QString& name) { assign(m_name, name); }
void WindowLayoutDraft::setIconSymbol(const std::optional<QString>& symbol) { assign(m_iconSymbol, symbol); }
void WindowLayoutDraft::setUsesPreferredGap(bool on) { assign(m_usesPreferredGap, on); }
void WindowLayoutDraft::setSelectedEntryID(const std::optional<QUuid>& id) { assign(m_selectedEntryID, id); }
void WindowLayoutDraft::setSelectedDisplayUUID(const std::optional<QString>& uuid) { assign(m_selectedDisplayUUID, uuid); }

WindowLayout WindowLayoutDraft::makeLayout() const
{
    WindowLayout layout;
    layout.id = m_existingID.value_or(QUuid::createUuid());
    layout.name = m_name;
    layout.iconSymbol = m_iconSymbol;
    layout.usesPreferredGap = m_usesPreferredGap;
    layout.entries = m_entries;
    layout.frontmostEntryID = m_frontmostEntryID;
    return layout;
}

bool WindowLayoutDraft::isValid() const { return !m_name.trimmed().isEmpty() && !m_entries.empty(); }

const WindowLayoutEntry* WindowLayoutDraft::selectedEntry() const
{
    if (!m_selectedEntryID)
        return nullptr;
    const auto it = std::ranges::find(m_entries, *m_selectedEntryID, &WindowLayoutEntry::id);
    return it == m_entries.end() ? nullptr : &*it;
}

// Casting const away is allowed because this method is not const, so m_entries is mutable here.
WindowLayoutEntry* WindowLayoutDraft::selectedEntryForEdit() { return const_cast<WindowLayoutEntry*>(selectedEntry()); }

std::vector<WindowLayoutEntry> WindowLayoutDraft::entries(const QString& displayUUID) const
{
    std::vector<WindowLayoutEntry> found;
    for (const WindowLayoutEntry& entry : m_entries)
        if (entry.display.uuid == displayUUID)
            found.push_back(entry);
    return found;
}

std::optional<QUuid> WindowLayoutDraft::firstEntryID(const QString& displayUUID) const
{
    for (const WindowLayoutEntry& entry : m_entries)
        if (entry.display.uuid == displayUUID)
            return entry.id;
    return std::nullopt;
}

std::vector<WindowLayoutDisplay> WindowLayoutDraft::allDisplays(const std::vector<WindowLayoutDisplay>& connected) const
{
    std::vector<WindowLayoutDisplay> all = connected;
    std::set<QString> seen;
    for (const WindowLayoutDisplay& display : connected)
        seen.insert(display.uuid);
    // insert tells whether the UUID was new, so a display named by several entries is added once
    // and a connected one is not repeated.
    for (const WindowLayoutEntry& entry : m_entries)
        if (seen.insert(entry.display.uuid).second)
            all.push_back(entry.display);
    return all;
}

bool WindowLayoutDraft::isSelectedEntryFrontmost() const
{
    return m_selectedEntryID && m_frontmostEntryID == m_selectedEntryID;
}

int WindowLayoutDraft::percent(double fraction)
{
    // NaN has to leave before the clamp, which would let it through to an undefined conversion to
    // int. Otherwise 0.125 gives 12.5, rounds to 13 and stays, while 0.02 gives 2 and is raised to
    // 5.
    if (!std::isfinite(fraction))
        return kMaxPercent;
    // Rounded and held in double, so a huge fraction cannot overflow the whole number.
    return int(std::clamp(std::round(fraction * 100), double(kMinPercent), double(kMaxPercent)));
}

void WindowLayoutDraft::select(const QUuid& entryID)
{
    const auto it = std::ranges::find(m_entries, entryID, &WindowLayoutEntry::id);
    if (it == m_entries.end())
        return;
    const std::optional<QString> display = it->display.uuid;
    if (m_selectedEntryID == entryID && m_selectedDisplayUUID == display)
        return;
    m_selectedEntryID = entryID;
    m_selectedDisplayUUID = display;
    changed();
}

void WindowLayoutDraft::selectDisplay(const QString& displayUUID)
{
    // Copies of both halves, so that one notification covers them and none is sent when the
    // display and entry end up as they were.
    const auto before = std::pair(m_selectedEntryID, m_selectedDisplayUUID);
    m_selectedDisplayUUID = displayUUID;
    const WindowLayoutEntry* selected = selectedEntry();
    if (!selected || selected->display.uuid != displayUUID)
        m_selectedEntryID = firstEntryID(displayUUID);
    if (before != std::pair(m_selectedEntryID, m_selectedDisplayUUID))
        changed();
}

void WindowLayoutDraft::addEntry(const QString& bundleID, const WindowLayoutDisplay& display)
{
    WindowLayoutEntry entry;
    entry.id = QUuid::createUuid();
    entry.bundleID = bundleID;
    entry.display = display;
    entry.widthFraction = 1.0;
    entry.heightFraction = 1.0;
    entry.anchor = WindowLayoutAnchor::center;
    entry.offset = QPointF(0, 0);
    m_entries.push_back(entry);
    m_selectedEntryID = entry.id;
    m_selectedDisplayUUID = display.uuid;
    changed();
}

void WindowLayoutDraft::removeSelectedEntry()
{
    if (!m_selectedEntryID)
        return;
    const QUuid removed = *m_selectedEntryID;
    std::erase_if(m_entries, [&](const WindowLayoutEntry& entry) { return entry.id == removed; });
    if (m_frontmostEntryID == removed)
        m_frontmostEntryID.reset();
    // Looked up after the erase, so the removed entry cannot be found again. An entry on the
    // selected display is preferred; the fallback may lie on another display, and
    // m_selectedDisplayUUID is left alone even then.
    std::optional<QUuid> next;
    if (m_selectedDisplayUUID)
        next = firstEntryID(*m_selectedDisplayUUID);
    if (!next && !m_entries.empty())
        next = m_entries.front().id;
    m_selectedEntryID = next;
    changed();
}

template <typename Edit>
void WindowLayoutDraft::editSelected(Edit edit)
{
    WindowLayoutEntry* entry = selectedEntryForEdit();
    if (!entry)
        return;
    // The whole entry is compared after the edit, so a value clamped back to what was there is no
    // change: 150 percent on a full-width entry becomes 1.0 again and stays silent.
    const WindowLayoutEntry before = *entry;
    edit(*entry);
    if (!(before == *entry))
        changed();
}

void WindowLayoutDraft::setSelectedArgument(const std::optional<QString>& argument)
{
    // An empty string is stored as nullopt, which leaves a single form for "no argument"; white
    // space is kept.
    editSelected([&](WindowLayoutEntry& e) { e.argument = argument && !argument->isEmpty() ? argument : std::nullopt; });
}

void WindowLayoutDraft::setSelectedAnchor(WindowLayoutAnchor anchor)
{
    editSelected([&](WindowLayoutEntry& e) { e.anchor = anchor; });
}

void WindowLayoutDraft::setSelectedWidthPercent(int percent)
{
    editSelected([&](WindowLayoutEntry& e) { e.widthFraction = std::clamp(percent, kMinPercent, kMaxPercent) / 100.0; });
}

void WindowLayoutDraft::setSelectedHeightPercent(int percent)
{
    editSelected([&](WindowLayoutEntry& e) { e.heightFraction = std::clamp(percent, kMinPercent, kMaxPercent) / 100.0; });
}

void WindowLayoutDraft::setSelectedOffsetX(int points)
{
    editSelected([&](WindowLayoutEntry& e) { e.offset.setX(std::clamp(points, -kMaxOffset, kMaxOffset)); });
}

void WindowLayoutDraft::setSelectedOffsetY(int points)
{
    editSelected([&](WindowLayoutEntry& e) { e.offset.setY(std::clamp(points, -kMaxOffset, kMaxOffset)); });
}

void WindowLayoutDraft::setSelectedEntryFrontmost(bool frontmost)
{
    // A selection that names no entry marks nothing: the saved layout would point nowhere.
    if (!selectedEntry())
        return;
    // Marking replaces the mark of another entry, since one id holds it. Unmarking acts only if
    // the selected entry has the mark, so it cannot clear another's.
    if (frontmost)
        assign(m_frontmostEntryID, m_selectedEntryID);
    else if (m_frontmostEntryID == m_selectedEntryID)
        assign(m_frontmostEntryID, std::optional<QUuid>());
}

} // namespace kv
