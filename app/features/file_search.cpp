/*
 * Forwards the program's start, shutdown, screen, palette and command calls to the AppFileSearch
 * held by value in the feature; the lambdas it stores in steps, hooks and tables capture this, so
 * they must not run once the feature is gone.
 */
#include "app/features/file_search.h"

#include "palette/ui/palette_assembly.h"

namespace kv {

FileSearchFeature::FileSearchFeature(CoreServices& services, FavoritesStore& favorites)
    : m_services(services)
    , m_search(services, favorites)
{
}

FileSearchFeature::~FileSearchFeature() = default;

std::vector<FeatureStep> FileSearchFeature::startSteps()
{
    return {{"fileSearch", [this] { m_search.start(); }}};
}

std::vector<FeatureStep> FileSearchFeature::shutdownSteps()
{
    return {{"stopFileIndex", [this] { m_search.stop(); }}};
}

void FileSearchFeature::registerScreens(PaletteAssembly& assembly)
{
    // The file rows draw the launcher's fitted icons.
    m_search.registerScreen(assembly, *m_services.launcherIcons());
}

void FileSearchFeature::addPaletteSessions(PaletteSessions& sessions)
{
    sessions.fileSearch = [this](const QString& query) { m_search.session.search(query, files::FileSearchFilter::all); };
}

void FileSearchFeature::addPaletteHooks(RootPaletteHooks& hooks)
{
    m_search.addPaletteHooks(hooks);
}

void FileSearchFeature::fillTables(FeatureTables& tables)
{
    // The command toggles with no query, while a link passes its own text along: a link carrying
    // "report" calls toggle with "report".
    tables.commands[CommandID::searchFiles] = [this] { m_search.coordinator.toggle(std::nullopt); };
    tables.commandLinks[CommandLinkPlan::Step::searchFiles] = [this](const CommandLinkPlan& plan) {
        m_search.coordinator.toggle(plan.text);
    };
}

} // namespace kv
