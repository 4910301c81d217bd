// The interface language in the running program; see language.h.

#include "app/features/language.h"

#include "platform/scheduler.h"
#include "settings/app_language.h"
#include "settings/app_settings.h"

#include <QCoreApplication>

namespace kv {

LanguageFeature::LanguageFeature(CoreServices& services)
    : m_services(services), m_self(std::make_shared<LanguageFeature*>(this))
{
}

// The pointer is cleared as well as released, so a callback that has already locked m_self sees
// null rather than a dead feature.
LanguageFeature::~LanguageFeature()
{
    *m_self = nullptr;
}

std::vector<FeatureStep> LanguageFeature::startSteps()
{
    return {{"languageObserver", [this] {
                 m_languageSubscription = m_services.settings.language.observe([this](const AppLanguage&) {
                     // The question is put through the scheduler with no delay, so the dialog is
                     // opened outside the setting's own change notification.
                     if (needsRelaunch())
                         m_services.scheduler.schedule(Duration::zero(), [weak = std::weak_ptr<LanguageFeature*>(m_self)] {
                             if (auto self = weak.lock(); self && *self)
                                 (*self)->confirmRelaunch();
                         });
                 });
             }}};
}

bool LanguageFeature::needsRelaunch() const
{
    const QString chosen = QString::fromLatin1(rawValue(m_services.settings.language.value()).data());
    // Started in "en", choosing "zh-Hans" gives true and going back to "en" gives false. An unset
    // launch language counts as a mismatch.
    return !launchLocalization || *launchLocalization != chosen;
}

void LanguageFeature::confirmRelaunch()
{
    if (m_askingRelaunch || m_services.relaunchRequested())
        return;
    m_askingRelaunch = true;
    kit::DialogRequest request;
    request.title = QCoreApplication::translate("AppCore", "Relaunch Kestrova?");
    request.message = QCoreApplication::translate("AppCore", "The new language applies after Kestrova relaunches.");
    request.symbol = QStringLiteral("globe");
    request.tone = kit::DialogTone::neutral;
    request.actions = {{QCoreApplication::translate("AppCore", "Relaunch"), kit::DialogAction::Role::standard},
                       {QCoreApplication::translate("AppCore", "Later"), kit::DialogAction::Role::cancel}};
    // Both indexes follow the order of actions above: 0 is Relaunch, the answer tested below, and
    // 1 is Later.
    request.defaultIndex = 0;
    request.cancelIndex = 1;
    m_services.presentDialog(std::move(request), [this, weak = std::weak_ptr<LanguageFeature*>(m_self)](int index) {
        // Checked before this is touched, as the dialog can outlast the feature.
        auto self = weak.lock();
        if (!self || !*self)
            return;
        // Cleared for either answer, so a later change of language can ask again.
        m_askingRelaunch = false;
        // The language may have been changed back while the question was up.
        if (index == 0 && needsRelaunch())
            m_services.requestRelaunch();
    });
}

} // namespace kv
