/*
 * Puts the file search on the palette's screen. The host turns changes of the search session and
 * the indexer into refresh requests, makes screen objects on demand and keeps the view between
 * drawings. A screen looks rows up by index in the session at each call and sends actions through
 * the shared services. Drawing fills the view from the current state and puts it in a new slot
 * widget, while the callbacks for selecting and for the action menu find their row again by id.
 */
#include "files/ui/file_search_screen.h"

#include "files/ui/file_search_view.h"

#include "palette/kit/ui/bar_buttons.h"

#include <QCoreApplication>
#include <QVBoxLayout>

namespace kv::files {

namespace {

// The palette deletes its content widget whenever it draws the screen again; the view moves
// from one slot to the next, so its list and preview are not rebuilt for it.
class FileSearchContentSlot final : public QWidget {
public:
    FileSearchContentSlot(FileSearchView* view, QWidget* parent) : QWidget(parent), m_view(view)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // Adding the view makes it this slot's child and takes it out of the slot it was in. A
        // change of parent hides a widget, hence the explicit show.
        layout->addWidget(view);
        view->setVisible(true);
    }
    ~FileSearchContentSlot() override
    {
        // A newer slot may already have taken the view, and then it is left there. If it is still
        // here it must be set free, or QWidget's destructor would delete it as a child. The
        // pointer is null if the host deleted the view first.
        if (m_view && m_view->parentWidget() == this) {
            m_view->hide();
            m_view->setParent(nullptr);
        }
    }

private:
    QPointer<FileSearchView> m_view;
};

} // namespace

FileSearchScreenHost::FileSearchScreenHost(Services services) : m_services(std::move(services))
{
    // The connections below have no receiver object, so they would not end with the host by
    // themselves. The destructor cuts them, because this lambda uses the host.
    auto refresh = [this] {
        if (m_services.palette.mode() == PaletteMode::fileSearch && m_services.requestRefresh)
            m_services.requestRefresh();
    };
    m_connections.push_back(QObject::connect(&m_services.session, &FileSearchSession::resultsChanged, refresh));
    m_connections.push_back(QObject::connect(&m_services.session, &FileSearchSession::stateChanged, refresh));
    m_connections.push_back(QObject::connect(&m_services.indexer, &FileIndexer::statusChanged, refresh));
    m_connections.push_back(QObject::connect(&m_services.indexer, &FileIndexer::hasIndexChanged, refresh));
    // Leaving the screen lets the list's icons go.
    m_modeChanges = m_services.palette.observeChanges([this](const PaletteState::Changes& changes) {
        // The palette can change mode before file search was first shown, and then there is no
        // list yet.
        if (changes.contains(PaletteState::Property::mode) && m_services.palette.mode() != PaletteMode::fileSearch && m_view)
            m_view->list()->leave();
    });
}

FileSearchScreenHost::~FileSearchScreenHost()
{
    for (const auto& connection : m_connections)
        QObject::disconnect(connection);
    // The view may sit in a slot or have no parent, so the host deletes it itself. A slot still
    // around sees its pointer turn null.
    delete m_view.data();
}

void FileSearchScreenHost::registerWith(PaletteScreenFactory& screens)
{
    // The factory keeps this host's address, so the host must stay alive as long as a screen can
    // be made.
    screens.registerScreen(PaletteMode::fileSearch, [this] { return makeScreen(); });
}

std::unique_ptr<PaletteScreen> FileSearchScreenHost::makeScreen()
{
    return std::make_unique<FileSearchScreen>(*this);
}

FileSearchView* FileSearchScreenHost::view()
{
    // Built at the first use, and again if Qt deleted the view with a parent, since the guarded
    // pointer is then null.
    if (!m_view) {
        m_view = new FileSearchView(m_services.environment);
        m_view->list()->setIcons(m_services.icons);
        if (m_services.scheduler)
            m_view->list()->installScrollDecorations(*m_services.scheduler);
    }
    return m_view;
}

FileSearchScreen::FileSearchScreen(FileSearchScreenHost& host) : m_host(host), m_s(host.services()) {}

// Points into the session's own list, so it holds only until the results change. With three
// results, 0 to 2 give a row, while -1 and 3 give null. Negative numbers must be caught before the
// cast to size_t, which would make them huge.
const FileSearchResult* FileSearchScreen::result(std::int64_t index) const
{
    const auto& results = m_s.session.results();
    if (index < 0 || index >= static_cast<std::int64_t>(results.size()))
        return nullptr;
    return &results[static_cast<std::size_t>(index)];
}

std::int64_t FileSearchScreen::rowCount() const { return static_cast<std::int64_t>(m_s.session.results().size()); }

QString FileSearchScreen::primaryActionTitle() const
{
    return fileSearchPrimaryTitle(m_s.indexer.status(), result(m_s.palette.selection()));
}

// While access is needed, activate ignores its index and opens the settings, so it works with an
// empty list.
bool FileSearchScreen::actsWithoutRows() const { return m_s.indexer.status().kind == FileIndexerStatus::Case::needsAccess; }

bool FileSearchScreen::rowsLoading() const { return m_s.session.state() == FileSearchSession::State::searching; }

std::optional<PopoverMenuContent> FileSearchScreen::actionMenuModel(std::int64_t index) const
{
    const FileSearchResult* r = result(index);
    if (!r)
        return std::nullopt;
    return PopoverMenuContent {std::nullopt, fileResultActionMenu(*r, m_s.actions, m_s.palette.pasteTarget(), std::nullopt)};
}

void FileSearchScreen::activate(std::int64_t index)
{
    if (m_s.indexer.status().kind == FileIndexerStatus::Case::needsAccess) {
        if (m_s.hidePalette)
            m_s.hidePalette();
        if (m_s.openSettings)
            m_s.openSettings();
        return;
    }
    // A copy: hiding the palette on the way ends the search and empties the results.
    if (const FileSearchResult* r = result(index))
        m_s.actions.openResult(FileSearchResult(*r));
}

bool FileSearchScreen::commandActivate(std::int64_t index)
{
    const FileSearchResult* r = result(index);
    if (!r)
        return false;
    m_s.actions.revealResult(FileSearchResult(*r));
    return true;
}

bool FileSearchScreen::rowCommand(const PaletteRowCommand& command, std::int64_t index)
{
    const FileSearchResult* r = result(index);
    if (!r)
        return false;
    const FileSearchResult copy = *r; // the action may change the results
    return handleFileRowCommand(command, copy, m_s.actions);
}

QString fileSearchFilterSymbol(FileSearchFilter filter)
{
    switch (filter) {
    case FileSearchFilter::all: return QStringLiteral("list.bullet");
    case FileSearchFilter::folders: return QStringLiteral("folder");
    case FileSearchFilter::documents: return QStringLiteral("doc.text");
    case FileSearchFilter::images: return QStringLiteral("photo");
    case FileSearchFilter::audio: return QStringLiteral("waveform");
    case FileSearchFilter::video: return QStringLiteral("film");
    case FileSearchFilter::archives: return QStringLiteral("archivebox");
    }
    return QStringLiteral("list.bullet");
}

QWidget* FileSearchScreen::headerControl(QWidget* parent, QWidget* kept) const
{
    // The click handler holds the host's services, not this screen, so it does not depend on how
    // long the screen lives.
    FileSearchScreenHost::Services* s = &m_s;
    auto* button = kit::HeaderMenuButton::reuse(m_s.environment, parent, kept, QStringLiteral("FileSearchFilterButton"),
                                                QCoreApplication::translate("FileSearchScreen", "Filter by type  Ctrl+P"),
                                                [s] {
                                                    if (s->toggleFilterMenu)
                                                        s->toggleFilterMenu();
                                                });
    const FileSearchFilter filter = m_s.palette.fileSearchFilter();
    button->showChoice(title(filter), fileSearchFilterSymbol(filter), m_s.isFilterMenuOpen && m_s.isFilterMenuOpen());
    return button;
}

std::optional<FileSearchEmptyState> FileSearchScreen::emptyState() const
{
    return fileSearchEmptyState(m_s.indexer.status(), m_s.indexer.hasIndex(), m_s.session.state(), m_s.palette.query(),
                                m_s.palette.fileSearchFilter());
}

QWidget* FileSearchScreen::content(QWidget* parent, std::int64_t selection, const ScrollIntent& scroll)
{
    FileSearchView* view = m_host.view();
    // The view and its callbacks can outlast this screen, so they capture the host, which deletes
    // the view in its destructor.
    FileSearchScreenHost* host = &m_host;
    FileListCallbacks callbacks;
    callbacks.select = [host](const FileSearchResult& picked) {
        const auto& results = host->services().session.results();
        // The list may have been drawn from older results, so the row is looked up by id. An id
        // that is no longer there gives index 0.
        std::int64_t index = 0;
        for (std::size_t i = 0; i < results.size(); ++i)
            if (results[i].id == picked.id) {
                index = static_cast<std::int64_t>(i);
                break;
            }
        if (index != host->services().palette.selection())
            host->services().palette.setSelection(index);
    };
    callbacks.activate = [host](const FileSearchResult& picked) { host->services().actions.openResult(picked); };
    callbacks.actions = [host](const FileSearchResult& picked) {
        // openActions takes no row, so the selection has to be on the picked one before it runs.
        // An id not found leaves the selection as it is.
        const auto& results = host->services().session.results();
        for (std::size_t i = 0; i < results.size(); ++i)
            if (results[i].id == picked.id) {
                if (static_cast<std::int64_t>(i) != host->services().palette.selection())
                    host->services().palette.setSelection(static_cast<std::int64_t>(i));
                break;
            }
        if (host->services().openActions)
            host->services().openActions();
    };
    callbacks.dropped = [host] {
        if (host->services().hidePalette)
            host->services().hidePalette();
    };
    callbacks.hoverArmed = [host] { return host->services().palette.hoverHighlightArmed(); };
    view->list()->setCallbacks(std::move(callbacks));
    FileSearchView::Content shown;
    shown.title = fileSearchListTitle(m_s.palette.query());
    shown.results = m_s.session.results();
    if (const FileSearchResult* r = result(selection))
        shown.selectedID = r->id;
    shown.scroll = scroll;
    shown.empty = emptyState();
    shown.paletteVisible = m_s.palette.isVisible();
    view->show(shown);
    // The view is already filled when the new slot takes it from the old one.
    return new FileSearchContentSlot(view, parent);
}

} // namespace kv::files
