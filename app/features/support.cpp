// Support in the running program; see support.h.

#include "app/features/support.h"

#include "app/features/support_reminder_store.h"
#include "app/features/support_window.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/web_link.h"
#include "settings/app_settings.h"

#include <QCoreApplication>

namespace kv {

SupportFeature::SupportFeature(CoreServices& services, SupportReminderStore& reminders, ActivationPolicy& activation)
    : m_services(services), m_reminders(reminders), m_activation(activation)
{
}

SupportFeature::~SupportFeature()
{
    m_reminders.onDue = nullptr;
}

SupportCoordinator& SupportFeature::coordinator()
{
    if (!m_coordinator)
        m_coordinator = std::make_unique<SupportCoordinator>(m_reminders, m_services.settings, m_services.clock, m_activation,
                                                             m_services.kit,
                                                             [this](const QUrl& url) {
                                                                 openWebLink(url, &m_linkContext, [this](std::optional<QString> failure) {
                                                                     if (failure && m_services.showFailure)
                                                                         m_services.showFailure(*failure);
                                                                 });
                                                             });
    return *m_coordinator;
}

std::vector<FeatureStep> SupportFeature::startSteps()
{
    return {{"supportReminders", [this] {
                 m_reminders.onDue = [this] { showReminderIfIdle(); };
                 m_reminders.start();
                 // A first start's record (a file written and flushed to disk) need not hold
                 // up its first frame, nor the main thread after it.
                 m_services.afterFirstFrame([this] {
                     if (auto work = m_reminders.freshStateWork())
                         runOffMain(qApp, std::move(work), [] {});
                 });
             }}};
}

void SupportFeature::showReminderIfIdle()
{
    if (m_services.busyReason())
        return;
    m_reminders.markAsked(m_services.clock.now());
    m_services.showSupportWindow();
}

void SupportFeature::fillTables(FeatureTables& tables)
{
    tables.showSupportWindow = [this] { coordinator().showWindow(); };
    tables.bringWindowForward["support"] = [this] {
        SupportCoordinator* coordinator = coordinatorIfMade();
        if (!coordinator || !coordinator->window().window() || !coordinator->window().window()->isVisible())
            return false;
        coordinator->window().bringToFront();
        return true;
    };
}

} // namespace kv
