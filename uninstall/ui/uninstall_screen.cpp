/*
 * Holds a filtered copy of the session's candidates, taken once at construction, and answers the
 * palette's questions from that copy and from the session's live state. A changed query or a new
 * scan state therefore needs a new screen; callers build one per render. Ticks go straight to the
 * session, while trashing, copying and file manager actions go through the coordinator. content()
 * hands everything to a list view that outlives the screen, so the callbacks given to it hold
 * copies of the services and build a fresh screen when they need the current rows.
 */
#include "uninstall/ui/uninstall_screen.h"

#include "palette/core/palette_state.h"
#include "uninstall/ui/uninstall_list_view.h"

#include <QCoreApplication>

namespace kv::uninstall {

namespace {

QString screenText(const char* english) { return QCoreApplication::translate("Uninstall", english); }

} // namespace

UninstallScreen::UninstallScreen(UninstallScreenServices services) : m_services(std::move(services))
{
    const UninstallSession& session = *m_services.session;
    // In any state but ready the rows stay empty, so rowCount() is 0 and candidate() gives null
    // for every index.
    if (session.state().kind != UninstallSessionState::Kind::ready)
        return;
    // Trimmed and compared without regard to case: "  CACHE " becomes "CACHE" and finds a row
    // placed in "~/.cache" even when its name is just "Fixture".
    const QString query = m_services.palette->query().trimmed();
    for (const UninstallCandidate& c : session.state().plan.candidates)
        if (query.isEmpty() || c.name.contains(query, Qt::CaseInsensitive) || c.locationLabel.contains(query, Qt::CaseInsensitive))
            m_rows.push_back(c);
}

bool UninstallScreen::rowsLoading() const
{
    return m_services.session->state().kind == UninstallSessionState::Kind::scanning;
}

const UninstallCandidate* UninstallScreen::candidate(std::int64_t index) const
{
    // The index counts filtered rows, not the plan's candidates. The pointer returned leads into
    // m_rows and dies with this screen, so anything that runs later must copy the candidate.
    if (index < 0 || index >= rowCount())
        return nullptr;
    return &m_rows[static_cast<std::size_t>(index)];
}

QString UninstallScreen::summary() const
{
    const UninstallSession& session = *m_services.session;
    const qint64 checked = session.selection() ? qint64(session.selection()->size()) : 0;
    // Counted over the whole plan rather than the filtered rows, so searching leaves the summary
    // as it is. A set of paths counts a path listed twice once, and locked files stay out of the
    // total.
    std::set<QString> removable;
    if (session.state().kind == UninstallSessionState::Kind::ready)
        for (const UninstallCandidate& c : session.state().plan.candidates)
            if (c.protection == UninstallProtection::removable)
                removable.insert(c.path);
    return screenText("%1 of %2 files selected · %3")
        .arg(checked)
        .arg(qint64(removable.size()))
        .arg(formatByteCount(session.selectedBytes()));
}

std::optional<QString> UninstallScreen::emptyText() const
{
    const UninstallSessionState& state = m_services.session->state();
    switch (state.kind) {
    case UninstallSessionState::Kind::failed: return state.message;
    case UninstallSessionState::Kind::ready:
        if (!m_rows.empty())
            return std::nullopt;
        // The query is trimmed as in the constructor, so one made of spaces counts as no search
        // and doesn't blame the filter for an empty list.
        return m_services.palette->query().trimmed().isEmpty() ? screenText("Nothing left to remove")
                                                               : screenText("No matching files");
    default: return std::nullopt;
    }
}

QString UninstallScreen::primaryActionTitle() const { return screenText("Uninstall Application"); }

std::optional<PopoverMenuContent> UninstallScreen::actionMenuModel(std::int64_t index) const
{
    const UninstallCandidate* c = candidate(index);
    if (!c)
        return std::nullopt;
    const UninstallSession& session = *m_services.session;
    PopoverMenuContent menu;
    menu.header = session.app() ? session.app()->name : c->name;
    // The actions run after this call returns, when the screen may be gone. They capture the
    // coordinator getter, the session pointer and copies of the path or candidate, never this or
    // the pointer c.
    auto coordinator = m_services.coordinator;
    UninstallSession* s = m_services.session;
    auto add = [&](const char* title, const char* symbol, bool startsSection, const char* shortcut, bool destructive,
                   std::function<void()> action) {
        kit::PopoverMenuItem item;
        item.title = screenText(title);
        item.icon = kit::PopoverMenuIcon::symbol(QString::fromLatin1(symbol));
        item.startsSection = startsSection;
        if (*shortcut)
            item.shortcut = QString::fromUtf8(shortcut);
        item.isDestructive = destructive;
        item.action = std::move(action);
        menu.items.push_back(std::move(item));
    };
    // Acts on all ticked files, not on this row, and drops out of the menu while the session can't
    // trash, for instance during a running move.
    if (session.canTrash())
        add("Uninstall Application", "trash", false, "↵", true, [coordinator] { coordinator().trashSelected(); });
    if (c->protection == UninstallProtection::removable) {
        const bool checked = session.selection() && session.selection()->contains(c->path);
        add(checked ? "Unselect File" : "Select File", checked ? "circle" : "checkmark.circle", true, "Ctrl+↵", false,
            [s, path = c->path] { s->toggle(path); });
    }
    if (c->removalCommand)
        add("Copy Removal Command", "terminal", true, "", false,
            [coordinator, candidate = *c] { coordinator().copyRemovalCommand(candidate); });
    // Opens a section only if Copy Removal Command hasn't just opened it; with a removal command
    // the two copy items share one section.
    add("Copy Path", "doc.on.clipboard", !c->removalCommand, "Ctrl+Alt+C", false,
        [coordinator, candidate = *c] { coordinator().copyPath(candidate); });
    add("Show in File Manager", "folder", false, "", false,
        [coordinator, candidate = *c] { coordinator().showInFileManager(candidate); });
    add("Show Info in File Manager", "info.circle", false, "", false,
        [coordinator, candidate = *c] { coordinator().showInfo(candidate); });
    return menu;
}

// The index is ignored: Return moves the ticked files, whichever row is highlighted.
void UninstallScreen::activate(std::int64_t) { m_services.coordinator().trashSelected(); }

bool UninstallScreen::commandActivate(std::int64_t index)
{
    const UninstallCandidate* c = candidate(index);
    // A locked row or a bad index returns false and leaves the selection untouched, so only
    // removable paths are ticked from here.
    if (!c || c->protection != UninstallProtection::removable)
        return false;
    m_services.session->toggle(c->path);
    return true;
}

bool UninstallScreen::rowCommand(const PaletteRowCommand& command, std::int64_t index)
{
    const auto* chord = std::get_if<PaletteChordCommand>(&command);
    const UninstallCandidate* c = candidate(index);
    // Needs a valid row but not a removable one: the path of a locked file can be copied too.
    if (!chord || !c || *chord != PaletteChordCommand::commandOptionC)
        return false;
    m_services.coordinator().copyPath(*c);
    return true;
}

QWidget* UninstallScreen::content(QWidget* parent, std::int64_t selection, const ScrollIntent& scroll)
{
    const UninstallSessionState::Kind kind = m_services.session->state().kind;
    if (kind == UninstallSessionState::Kind::idle || kind == UninstallSessionState::Kind::scanning)
        return nullptr;
    UninstallListView::Input input;
    input.emptyText = emptyText();
    input.summary = summary();
    input.rows = m_rows;
    if (m_services.session->selection())
        input.checked = *m_services.session->selection();
    if (const UninstallCandidate* c = candidate(selection))
        input.selectedPath = c->path;
    // A view the palette let go of is hidden on its way out: never handed back.
    UninstallListView* view = m_services.view && *m_services.view && (*m_services.view)->parentWidget() == parent
            && !(*m_services.view)->isHidden()
        ? m_services.view->data()
        : nullptr;
    // A view under another parent isn't reused either. The slot is a QPointer, which Qt clears
    // when the widget is destroyed, so a deleted view reads as null here; without a slot each
    // render makes a new view.
    if (!view) {
        view = new UninstallListView(*m_services.environment, parent);
        if (m_services.view)
            *m_services.view = view;
    }
    view->setIcons(m_services.icons ? m_services.icons() : nullptr);
    UninstallListView::Callbacks callbacks;
    PaletteState* palette = m_services.palette;
    // Copied because the view keeps the callbacks after this screen is gone.
    UninstallScreenServices services = m_services;
    auto select = [services, palette](const QString& path) {
        // Looks the path up in rows built from the present query and session, since the painted
        // index may be out of date: a file painted as row 3 may now be row 0. A path that no
        // longer matches changes nothing.
        const UninstallScreen fresh(services);
        for (std::size_t i = 0; i < fresh.rows().size(); ++i)
            if (fresh.rows()[i].path == path) {
                if (palette->selection() != std::int64_t(i))
                    palette->setSelection(std::int64_t(i));
                return;
            }
    };
    callbacks.select = select;
    callbacks.toggle = [session = m_services.session](const QString& path) { session->toggle(path); };
    callbacks.actions = [select, openActions = m_services.openActions](const QString& path) {
        // openActions takes no path, so the row has to become the selection before the menu opens.
        select(path);
        if (openActions)
            openActions();
    };
    callbacks.hoverArmed = [palette] { return palette->hoverHighlightArmed(); };
    view->show(std::move(input), scroll, std::move(callbacks));
    return view;
}

} // namespace kv::uninstall
