// Rooms in the running program; see rooms.h.

#include "app/features/rooms.h"

#include "app/app_core.h"
#include "app/app_rooms.h"
#include "launcher/command_info.h"

namespace kv {

AppRooms* startedRooms(const AppCore& core)
{
    const auto* module = core.findFeature<RoomsFeature>();
    return module ? module->rooms() : nullptr;
}

RoomsFeature::RoomsFeature(CoreServices& services, AppCore& core) : m_services(services), m_core(core) {}

RoomsFeature::~RoomsFeature() = default;

std::vector<FeatureStep> RoomsFeature::startSteps()
{
    // Rows, commands, shortcuts and the screen; parked windows of a previous run come back.
    return {{"rooms", [this] {
                 const AppCoreEnvironment& environment = m_services.environment;
                 m_rooms = std::make_unique<AppRooms>(m_core, environment.windowFrames, environment.applicationWindows);
                 m_rooms->start();
                 if (m_services.hasPalette())
                     m_rooms->registerScreen(m_core.paletteAssembly());
             }}};
}

std::vector<FeatureStep> RoomsFeature::shutdownSteps()
{
    // Parked windows go back where they were.
    return {{"restoreParkedWindows", [this] {
                 if (m_rooms)
                     m_rooms->stop();
             }}};
}

void RoomsFeature::registerScreens(PaletteAssembly& assembly)
{
    // A palette made before the start gets the screen at the start step.
    if (m_rooms)
        m_rooms->registerScreen(assembly);
}

void RoomsFeature::addPaletteHooks(RootPaletteHooks& hooks)
{
    AppRooms::addPaletteHooks(m_core, hooks);
}

void RoomsFeature::fillTables(FeatureTables& tables)
{
    tables.roomStore = [this]() -> RoomStore* { return m_rooms ? &m_rooms->store : nullptr; };
    for (const CommandID command : {CommandID::switchRoom, CommandID::createRoom, CommandID::switchToPreviousRoom, CommandID::tidyCurrentRoom})
        tables.commands[command] = [this, command] {
            if (m_rooms)
                m_rooms->runCommand(command);
            else
                m_services.showFailure(LauncherFeatures::featureUnavailableMessage(commandTitle(command)));
        };
}

void RoomsFeature::paletteDidHide()
{
    // Hiding the palette ends the window picker's session.
    if (m_rooms)
        m_rooms->coordinator().endSession();
}

void RoomsFeature::addBackupParts(BackupParts& parts)
{
    // Backed up and restored with the other window-management lists, once rooms have started.
    if (AppRooms* made = rooms()) {
        parts.rooms = &made->store;
        parts.restoreRooms = [made](const std::vector<Room>& list) { return made->replaceRooms(list); };
    }
}

} // namespace kv
