/*
 * Decides which notice the last onboarding page shows for the launcher's shortcut and carries out
 * the changes that notice offers. Availability is a cached value: refreshAvailability() recomputes
 * it from the hot key manager and the desktop's own shortcut, and notice() and isUsable() read the
 * cache together with live manager state. Bindings and recordings live in the manager, so this
 * class holds just the confirmation, the availability and the record of a hand-over. Replacing the
 * desktop's shortcut switches the running desktop first and its stored preference second, and
 * undoes the first when the second fails.
 */
#include "onboarding/onboarding_shortcut_session.h"

#include "hotkeys/hot_key_action.h"
#include "hotkeys/hot_key_manager.h"
#include "platform/hot_key_registrar.h"
#include "platform/modifier_flags.h"

#include <QCoreApplication>

namespace kv {

using namespace modflags;

namespace {

constexpr int kSpaceKeyCode = 49;

// The isCombo() test must stay first: shortcut() is read only for key combinations, and a gesture
// such as a double tap never matches.
bool sameShortcut(const HotKeyBinding& binding, const KeyCombination& combination)
{
    return binding.isCombo() && binding.shortcut().carbonKeyCode == combination.keyCode
           && binding.shortcut().carbonModifiers == combination.carbonModifiers;
}

KeyCombination combinationOf(const KeyShortcut& shortcut)
{
    return KeyCombination{shortcut.carbonKeyCode, shortcut.carbonModifiers};
}

} // namespace

OnboardingShortcutSession::OnboardingShortcutSession(HotKeyManager& hotKeys, SystemLauncherShortcut& desktopShortcut,
                                                     std::function<void(const QString&)> reportFailure)
    : hyperFlags([] { return KeyCapContext::shared().hyperFlags; }),
      m_hotKeys(hotKeys),
      m_desktop(desktopShortcut),
      m_reportFailure(std::move(reportFailure))
{
}

HotKeyBinding OnboardingShortcutSession::commandSpace()
{
    return HotKeyBinding::combo(KeyShortcut{kSpaceKeyCode, kCarbonCommand});
}

const std::vector<HotKeyBinding>& OnboardingShortcutSession::alternatives()
{
    // Built once, so the returned reference stays valid. The order is the order of preference,
    // since freeAlternative() takes the first chord without a conflict.
    static const std::vector<HotKeyBinding> chords{
        HotKeyBinding::combo(KeyShortcut{kSpaceKeyCode, kCarbonCommand | kCarbonOption}),
        HotKeyBinding::combo(KeyShortcut{kSpaceKeyCode, kCarbonCommand | kCarbonShift}),
        HotKeyBinding::combo(KeyShortcut{kSpaceKeyCode, kCarbonOption}),
    };
    return chords;
}

std::optional<HotKeyBinding> OnboardingShortcutSession::launcherBinding() const
{
    return m_hotKeys.binding(HotKeyAction::togglePalette());
}

HotKeyBinding OnboardingShortcutSession::shownBinding() const
{
    return launcherBinding().value_or(commandSpace());
}

bool OnboardingShortcutSession::launcherNeedsAccessibility() const
{
    const auto bound = launcherBinding();
    // Only a bound gesture asks the tap monitor; a key combination, or no binding at all, gives
    // false.
    return bound && !bound->isCombo() && m_hotKeys.modifierTapMonitor().needsAccessibility().value();
}

OnboardingShortcutSession::Availability OnboardingShortcutSession::availabilityFor(const HotKeyBinding& binding) const
{
    const HotKeyAction launcher = HotKeyAction::togglePalette();
    // The desktop's chord is tested before the general query because a desktop that grabs its own
    // keys would make that query answer `taken`, which would hide the offer to replace it. If
    // something else conflicts even with the flag off, replacing would not help, and the query
    // below decides.
    if (const auto desktop = m_desktop.current(); desktop && sameShortcut(binding, *desktop)) {
        if (!m_hotKeys.conflictDescription(binding, launcher, false))
            return Availability::heldBySpotlight;
    }
    if (m_hotKeys.conflictDescription(binding, launcher, true))
        return Availability::taken;
    // The launcher's own grab was refused: another program took the keys after we bound them.
    if (binding.isCombo() && launcherBinding() == binding)
        if (const auto problem = m_hotKeys.bindingProblem(launcher); problem && *problem == grabErrorMessage(GrabError::takenByOther))
            return Availability::taken;
    return Availability::available;
}

void OnboardingShortcutSession::refreshAvailability()
{
    // Confirmation freezes the availability, so later changes no longer alter the card.
    if (isConfirmed())
        return;
    setField(m_availability, availabilityFor(shownBinding()));
}

void OnboardingShortcutSession::startRecording()
{
    // The manager has a single recording, so one already running, here or in the settings, is
    // never displaced.
    if (isConfirmed() || m_hotKeys.recording() || m_hotKeys.isRecordingInSettings())
        return;
    m_hotKeys.setRecordingValue(HotKeyManager::Recording{HotKeyAction::togglePalette(), ShortcutCaptureSession::Mode::live});
}

void OnboardingShortcutSession::stopLauncherRecording()
{
    // A recording for another action is not this page's to end.
    if (const auto& recording = m_hotKeys.recording(); recording && recording->action == HotKeyAction::togglePalette())
        m_hotKeys.setRecordingValue(std::nullopt);
}

void OnboardingShortcutSession::confirm()
{
    // A gesture that can't be observed yet would never fire, so confirming it does nothing and
    // leaves the recording running.
    if (launcherNeedsAccessibility())
        return;
    setField(m_isConfirmed, true);
    stopLauncherRecording();
}

bool OnboardingShortcutSession::isUsable() const
{
    // Guidance means the program's own shortcut can't work here, so even a free binding doesn't
    // count as usable.
    if (desktopGuidance && desktopGuidance())
        return false;
    return launcherBinding() && availability() == Availability::available && !launcherNeedsAccessibility();
}

std::optional<HotKeyBinding> OnboardingShortcutSession::freeAlternative() const
{
    for (const HotKeyBinding& chord : alternatives())
        if (!m_hotKeys.conflictDescription(chord, HotKeyAction::togglePalette(), true))
            return chord;
    return std::nullopt;
}

std::optional<OnboardingShortcutSession::Notice> OnboardingShortcutSession::notice() const
{
    using Kind = Notice::Kind;
    // The checks run by precedence and the first match wins: guidance, then a chord just rejected,
    // then availability, then a missing binding, a missing permission and a finished hand-over. A
    // usable binding with nothing to report gives no notice.
    if (desktopGuidance)
        if (auto guidance = desktopGuidance())
            return Notice{Kind::bindInDesktop, std::nullopt, std::nullopt, std::move(guidance)};
    if (const auto& conflict = m_hotKeys.capture().conflict().value())
        return Notice{Kind::rejected, conflict, std::nullopt};
    switch (availability()) {
    case Availability::heldBySpotlight: return Notice{Kind::heldBySpotlight, std::nullopt, std::nullopt};
    case Availability::taken: return Notice{Kind::taken, std::nullopt, freeAlternative()};
    case Availability::available: break;
    }
    if (!launcherBinding())
        return Notice{Kind::suggestion, std::nullopt, std::nullopt};
    if (launcherNeedsAccessibility())
        return Notice{Kind::needsAccessibility, std::nullopt, std::nullopt};
    if (spotlightReplacement())
        return Notice{Kind::spotlightOff, std::nullopt, std::nullopt};
    return std::nullopt;
}

std::vector<QString> OnboardingShortcutSession::heldKeyCaps() const
{
    const auto& recording = m_hotKeys.recording();
    if (!recording || recording->action != HotKeyAction::togglePalette())
        return {};
    ShortcutCaptureSession& capture = m_hotKeys.capture();
    std::uint64_t held = capture.heldModifiers().value() & kDeviceIndependentMask;
    if (capture.heldGlobe().value())
        held |= kFunction;
    const std::optional<std::uint64_t> hyper = hyperFlags ? hyperFlags() : std::nullopt;
    // Hyper replaces its modifiers only when all of them are held. With hyper as Control, Option
    // and Command, holding those plus Shift leaves held & ~hyper = Shift, so the caps are the
    // hyper cap and Shift. The test for non-zero flags matters because an empty set would match
    // whatever is held.
    if (hyper && *hyper && (held & *hyper) == *hyper) {
        std::vector<QString> caps{kHyperCap.toString()};
        for (const QString& glyph : KeyShortcut::modifierGlyphs(held & ~*hyper))
            caps.push_back(glyph);
        return caps;
    }
    return KeyShortcut::modifierGlyphs(held);
}

void OnboardingShortcutSession::useSuggestion()
{
    // Refreshes first because another program may have taken the keys since the card was drawn.
    refreshAvailability();
    if (availability() != Availability::available)
        return;
    const auto bound = launcherBinding();
    const HotKeyBinding chosen = bound.value_or(commandSpace());
    // An existing binding is its own choice, so only an unbound launcher reaches setBinding().
    if (bound && *bound == chosen)
        return;
    m_hotKeys.setBinding(chosen, HotKeyAction::togglePalette());
}

void OnboardingShortcutSession::useAlternative()
{
    if (isConfirmed() || availability() != Availability::taken)
        return;
    if (const auto chord = freeAlternative())
        m_hotKeys.setBinding(*chord, HotKeyAction::togglePalette());
    refreshAvailability();
}

std::optional<HotKeyBinding> OnboardingShortcutSession::settleLauncherShortcut()
{
    stopLauncherRecording();
    // A binding already there is kept even when its keys are held elsewhere.
    if (const auto bound = launcherBinding())
        return bound;
    std::optional<HotKeyBinding> chosen;
    // Asks about Ctrl+Space directly, since the cached availability is frozen once confirmed. A
    // chord held by the desktop counts as not free here, so the flow moves on to the alternatives.
    if (availabilityFor(commandSpace()) == Availability::available)
        chosen = commandSpace();
    else
        chosen = freeAlternative();
    if (chosen)
        m_hotKeys.setBinding(*chosen, HotKeyAction::togglePalette());
    return chosen;
}

void OnboardingShortcutSession::reportSwitchFailure()
{
    if (m_reportFailure)
        m_reportFailure(QCoreApplication::translate("kv::onboarding", "Couldn't change the desktop's launcher shortcut."));
}

void OnboardingShortcutSession::replaceSpotlight()
{
    const HotKeyAction launcher = HotKeyAction::togglePalette();
    const auto bound = launcherBinding();
    // A gesture has no key combination to compare with the desktop's.
    if (bound && !bound->isCombo()) {
        refreshAvailability();
        return;
    }
    const KeyShortcut shortcut = bound ? bound->shortcut() : commandSpace().shortcut();
    const auto desktop = m_desktop.current();
    // The desktop may have changed or dropped its shortcut since the card appeared; then there is
    // nothing to hand over.
    if (!desktop || *desktop != combinationOf(shortcut)) {
        refreshAvailability();
        return;
    }
    if (!m_desktop.isAvailable()) {
        reportSwitchFailure();
        return;
    }
    if (!m_desktop.setEnabled(false)) {
        reportSwitchFailure();
        return;
    }
    // If the preference can't be written, the running desktop is switched back on so that the two
    // agree.
    if (!m_desktop.storeEnabled(false)) {
        m_desktop.setEnabled(true);
        reportSwitchFailure();
        return;
    }
    const HotKeyBinding combination = HotKeyBinding::combo(shortcut);
    // Checked only now, because the desktop's own grab would have counted as a conflict before it
    // let go.
    if (!m_hotKeys.conflictDescription(combination, launcher, true)) {
        // Keeps the earlier binding, possibly none, so that restoreSpotlight() can put it back.
        setField(m_replacement, std::optional<SpotlightReplacement>(SpotlightReplacement{shortcut, bound}));
        if (bound != combination)
            m_hotKeys.setBinding(combination, launcher);
        setField(m_availability, Availability::available);
        return;
    }
    // Something besides the desktop's launcher still holds the keys: give the desktop its
    // shortcut back, keeping the running desktop and its preferences alike.
    if (!m_desktop.setEnabled(true)) {
        reportSwitchFailure();
    } else if (!m_desktop.storeEnabled(true)) {
        m_desktop.setEnabled(false);
        reportSwitchFailure();
    }
    setField(m_availability, Availability::taken);
}

void OnboardingShortcutSession::restoreSpotlight()
{
    const auto replacement = spotlightReplacement();
    if (!replacement)
        return;
    // Same order as the replacement: switch, then store. Any failure returns before m_replacement
    // is cleared, so restoring can be tried again.
    if (!m_desktop.isAvailable() || !m_desktop.setEnabled(true)) {
        reportSwitchFailure();
        return;
    }
    if (!m_desktop.storeEnabled(true)) {
        m_desktop.setEnabled(false);
        reportSwitchFailure();
        return;
    }
    setField(m_replacement, std::optional<SpotlightReplacement>{});
    const HotKeyAction launcher = HotKeyAction::togglePalette();
    const auto bound = launcherBinding();
    // Puts the earlier binding back only while the launcher still has the handed-over chord. If
    // the user has since recorded Ctrl+Alt+K, that stays; if there was no earlier binding, the
    // launcher becomes unbound.
    if (bound == HotKeyBinding::combo(replacement->shortcut) && bound != replacement->previousBinding)
        m_hotKeys.setBinding(replacement->previousBinding, launcher);
    refreshAvailability();
}

} // namespace kv
