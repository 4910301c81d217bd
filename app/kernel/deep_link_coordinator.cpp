/*
 * Carries a link from URL to effect. open parses it and hands it to a handler for its kind; where
 * a kind can act, the handler first refuses what is missing or switched off, then goes through
 * runOrAsk, which consults the stored keys and may put a question. One question is open at a time,
 * tracked by m_isAskingConsent, and links that need another meanwhile are dropped. Effects that
 * may run after an answer reach the coordinator through m_self and test their hooks again, because
 * things can have changed by then.
 */
#include "app/kernel/deep_link_coordinator.h"

#include "core/localized_text.h"
#include "settings/app_settings.h"
#include "settings/kit/settings_tabs.h"

#include <QCoreApplication>
#include <QLoggingCategory>

namespace kv {

Q_LOGGING_CATEGORY(lcDeepLinks, "com.kestrova.deeplinks")

namespace {

// The stored consent key of window-size links. openWindowSize asks under it and allowedLinkTitle
// compares against it, so both must share this text; changing it would orphan consents already
// saved.
const QString kWindowSizeKey = QStringLiteral("window-size");

} // namespace

// m_self holds a pointer to this object in a shared cell: copies kept by pending answers keep the
// cell alive, not the coordinator, and the destructor empties the cell.
DeepLinkCoordinator::DeepLinkCoordinator(QString scheme, AppSettings& settings, DeepLinkServices services)
    : m_scheme(std::move(scheme)), m_settings(settings), m_services(std::move(services)),
      m_self(std::make_shared<DeepLinkCoordinator*>(this))
{
}

DeepLinkCoordinator::~DeepLinkCoordinator()
{
    *m_self = nullptr;
}

QString DeepLinkCoordinator::cannotOpenMessage()
{
    return kv::tr("Kestrova can’t open this link");
}

QString DeepLinkCoordinator::turnedOffMessage(const QString& title)
{
    return kv::tr("“%1” is turned off").arg(title);
}

bool DeepLinkCoordinator::isSettingsTabSlug(const QString& slug)
{
    return SettingsTabs::fromIdentifier(slug).has_value();
}

bool DeepLinkCoordinator::handles(const QUrl& url) const
{
    // Extension links have our scheme but are left to the caller, which must test this first: open
    // would answer one with the cannot-open message.
    return DeepLink::hasScheme(url, m_scheme) && url.host().toLower() != u"extensions";
}

QString DeepLinkCoordinator::titleOf(const HotKeyAction& action) const
{
    if (m_services.title)
        return m_services.title(action);
    return action.payload();
}

// True means the link was read and handed on, not that something ran: an item that is switched off
// or a cancelled question also gives true.
bool DeepLinkCoordinator::open(const QUrl& url, DeepLinkSource source)
{
    auto link = DeepLink::parse(url, m_scheme);
    if (!link) {
        m_services.showMessage(cannotOpenMessage(), kit::DialogTone::danger);
        return false;
    }
    if (auto* settings = std::get_if<DeepLink::Settings>(&link->value)) {
        if (!isSettingsTabSlug(settings->slug) || !m_services.openSettings) {
            m_services.showMessage(cannotOpenMessage(), kit::DialogTone::danger);
            return false;
        }
        m_services.openSettings(settings->slug);
    } else if (auto* note = std::get_if<DeepLink::Note>(&link->value)) {
        // Notes and chats have no entry of their own to test, so the command that shows them
        // decides whether they are available.
        if (ensureAvailable(HotKeyAction::command(QStringLiteral("command:show-notes"))) && m_services.presentNote)
            m_services.presentNote(note->name);
    } else if (auto* chat = std::get_if<DeepLink::Chat>(&link->value)) {
        if (ensureAvailable(HotKeyAction::command(QStringLiteral("command:ai-chat-window"))) && m_settings.aiEnabled.value()
            && m_services.openChat)
            m_services.openChat(chat->id);
    } else if (auto* launcher = std::get_if<DeepLink::Launcher>(&link->value)) {
        openLauncher(launcher->fallbackText, source);
    } else if (auto* size = std::get_if<DeepLink::WindowSize>(&link->value)) {
        openWindowSize(size->size, source);
    } else if (auto* entry = std::get_if<DeepLink::Entry>(&link->value)) {
        runEntry(entry->action, entry->input, source);
    } else if (auto* meeting = std::get_if<DeepLink::Meeting>(&link->value)) {
        openMeeting(meeting->eventID, source);
    }
    return true;
}

void DeepLinkCoordinator::openMeeting(const QString& eventID, DeepLinkSource source)
{
    // Takes the coordinator as an argument rather than capturing this, so that the deferred action
    // can keep a copy and use it after testing m_self.
    const auto gone = [](DeepLinkCoordinator& coordinator) {
        coordinator.m_services.showMessage(QCoreApplication::translate("Calendar", "This meeting is no longer in your calendar"),
                                           kit::DialogTone::neutral);
    };
    // Looked up before asking: an unknown meeting gets the message without a question, and the
    // title is what the question shows.
    const auto title = m_services.meetingTitle ? m_services.meetingTitle(eventID) : std::nullopt;
    if (!title || !m_services.joinMeeting) {
        gone(*this);
        return;
    }
    // Joining opens the call, perhaps with camera and microphone: another program asks first,
    // as it must for joining the next meeting.
    auto self = m_self;
    runOrAsk(source == DeepLinkSource::outside, *title, {}, DeepLink::linkKey(QStringLiteral("meeting:") + eventID, {}),
             [self, eventID, gone] {
                 if (!*self)
                     return;
                 DeepLinkCoordinator& coordinator = **self;
                 // The meeting may leave the calendar while the question is up, so joinMeeting's
                 // answer is checked as well.
                 if (!coordinator.m_services.joinMeeting || !coordinator.m_services.joinMeeting(eventID))
                     gone(coordinator);
             });
}

void DeepLinkCoordinator::openLauncher(const std::optional<QString>& fallbackText, DeepLinkSource source)
{
    if (!m_services.openLauncher)
        return;
    if (!fallbackText) {
        m_services.openLauncher(std::nullopt, true);
        return;
    }
    DeepLinkInput input;
    input.fallbackText = fallbackText;
    // For example "search?fallbackText=hi": the text is part of the key, so consent for one text
    // does not cover another. allowedLinkTitle recognises the name "search".
    const QString key = DeepLink::linkKey(QStringLiteral("search"), input);
    auto self = m_self;
    const QString text = *fallbackText;
    runOrAsk(source == DeepLinkSource::outside, titleOf(HotKeyAction::togglePalette()), input, key, [self, text] {
        if (*self && (*self)->m_services.openLauncher)
            (*self)->m_services.openLauncher(text, false);
    });
}

void DeepLinkCoordinator::openWindowSize(const AdHocWindowSize& size, DeepLinkSource source)
{
    const QString title = kv::tr("Custom Size");
    if (!m_settings.windowManagementEnabled.value() || !m_services.applyWindowSize) {
        m_services.showMessage(turnedOffMessage(title), kit::DialogTone::danger);
        return;
    }
    auto self = m_self;
    runOrAsk(source == DeepLinkSource::outside, title, {}, kWindowSizeKey, [self, size] {
        if (*self && (*self)->m_services.applyWindowSize)
            (*self)->m_services.applyWindowSize(size);
    });
}

void DeepLinkCoordinator::runEntry(const HotKeyAction& action, const DeepLinkInput& input, DeepLinkSource source)
{
    using Kind = HotKeyAction::Kind;
    // One of our own links may not start a quicklink, so quicklinks cannot chain or call each
    // other in a circle.
    if (source == DeepLinkSource::kestrova && action.kind() == Kind::quicklink) {
        m_services.showMessage(kv::tr("A quicklink can’t open another quicklink"), kit::DialogTone::danger);
        return;
    }
    auto entryID = DeepLink::entryIDForAction(action);
    if (!entryID)
        return;
    // These three kinds are taken as existing once the identifier was read; the others name things
    // that can be gone, so they need a display name.
    const bool fixedCatalogue =
        action.kind() == Kind::command || action.kind() == Kind::systemAction || action.kind() == Kind::windowCommand;
    if (!fixedCatalogue && !(m_services.displayName && m_services.displayName(action))) {
        m_services.showMessage(cannotOpenMessage(), kit::DialogTone::danger);
        return;
    }
    // A given volume is checked before the question, so "loud" is refused at once; a link with no
    // volume value passes on.
    if (action.kind() == Kind::systemAction && action.payload() == u"set-volume") {
        if (auto volume = input.volumeValue();
            volume && !(m_services.isReadableVolume && m_services.isReadableVolume(*volume))) {
            m_services.showMessage(cannotOpenMessage(), kit::DialogTone::danger);
            return;
        }
    }
    if (!ensureAvailable(action))
        return;
    const QString key = DeepLink::linkKey(*entryID, input);
    // Input alone is reason enough: "command:clipboard-history" runs at once from outside, but
    // with a fallbackText it asks.
    const bool needsConsent =
        source == DeepLinkSource::outside && (!input.isEmpty() || DeepLink::requiresConsent(action));
    auto self = m_self;
    runOrAsk(needsConsent, titleOf(action), input, key, [self, action, input, source] {
        if (!*self)
            return;
        DeepLinkCoordinator& coordinator = **self;
        // The item may have been switched off while the question was up.
        if (coordinator.m_services.allowsHotKeyAction && coordinator.m_services.allowsHotKeyAction(action))
            coordinator.perform(action, input, source);
    });
}

void DeepLinkCoordinator::perform(const HotKeyAction& action, const DeepLinkInput& input, DeepLinkSource source)
{
    if (!input.isEmpty() && m_services.performWithInput && m_services.performWithInput(action, input, source))
        return;
    if (m_services.performHotKey)
        m_services.performHotKey(action);
}

bool DeepLinkCoordinator::ensureAvailable(const HotKeyAction& action)
{
    // An empty hook counts as off, so entries, notes and chats stay refused until one is supplied.
    if (m_services.allowsHotKeyAction && m_services.allowsHotKeyAction(action))
        return true;
    m_services.showMessage(turnedOffMessage(titleOf(action)), kit::DialogTone::danger);
    return false;
}

void DeepLinkCoordinator::runOrAsk(bool needsConsent, const QString& title, const DeepLinkInput& input,
                                   const QString& key, std::function<void()> action)
{
    if (!needsConsent || m_settings.allowedDeepLinks.value().contains(key)) {
        action();
        return;
    }
    askConsent(title, input, key, std::move(action));
}

void DeepLinkCoordinator::askConsent(const QString& title, const DeepLinkInput& input, const QString& key,
                                     std::function<void()> action)
{
    if (m_isAskingConsent) {
        qCInfo(lcDeepLinks) << "Dropped a link that arrived while another awaited consent";
        return;
    }
    // The question must show everything the link would run with; input too long to show in
    // full is refused rather than run on a shortened description.
    const QString inputText = input.fullText();
    // Tested before m_isAskingConsent is set, so a refused link leaves no question pending. The
    // count is of characters, not UTF-16 units: 100 emoji count as 100, though the string holds
    // 200 units.
    if (DeepLinkInput::characterCount(inputText) > DeepLinkInput::summaryLimit) {
        m_services.showMessage(cannotOpenMessage(), kit::DialogTone::danger);
        return;
    }
    m_isAskingConsent = true;
    kit::DialogRequest request;
    request.title = kv::tr("Run “%1” from a link?").arg(title);
    request.message = input.isEmpty()
        ? kv::tr("An app or web page asked Kestrova to run this. Allow only links you trust.")
        : kv::tr("An app or web page asked Kestrova to run this with “%1”. Allow only links you trust.")
              .arg(inputText);
    request.symbol = QStringLiteral("link");
    request.tone = kit::DialogTone::neutral;
    // The order is a contract with answered below: 0 stores the key and runs, 1 just runs, any
    // other index does nothing.
    request.actions = {{kv::tr("Always Allow"), kit::DialogAction::Role::standard},
                       {kv::tr("Run Once"), kit::DialogAction::Role::standard},
                       {kv::tr("Cancel"), kit::DialogAction::Role::cancel}};
    // Cancel is also the default, so confirming the dialog without choosing does not run the link.
    request.defaultIndex = 2;
    request.cancelIndex = 2;
    auto self = m_self;
    auto answered = [self, key, action = std::move(action)](int answer) {
        if (!*self)
            return;
        DeepLinkCoordinator& coordinator = **self;
        // Cleared before the action runs, since the action may lead to another link that needs a
        // question of its own.
        coordinator.m_isAskingConsent = false;
        if (answer == 0) {
            QStringList allowed = coordinator.m_settings.allowedDeepLinks.value();
            if (!allowed.contains(key)) {
                allowed.append(key);
                coordinator.m_settings.allowedDeepLinks.set(allowed);
            }
            action();
        } else if (answer == 1) {
            action();
        }
    };
    if (!m_services.present) {
        // Without a dialog hook the link counts as cancelled; going through answered also clears
        // the flag, which would otherwise block later questions.
        answered(request.cancelIndex);
        return;
    }
    m_services.present(std::move(request), std::move(answered));
}

void DeepLinkCoordinator::copyLink(const QUrl& url)
{
    if (m_services.copyText && m_services.copyText(url.toString(QUrl::FullyEncoded)))
        m_services.showMessage(kv::tr("Deeplink copied"), kit::DialogTone::success);
    else
        m_services.showMessage(kv::tr("Couldn’t copy link"), kit::DialogTone::danger);
}

std::optional<QUrl> DeepLinkCoordinator::deepLink(const QString& entryID, const std::map<QString, QString>& values) const
{
    DeepLinkInput input;
    DeepLinkInput::Fields kept;
    // Blank fields are left out, so a form with nothing filled in gives a link without arguments.
    for (const auto& [name, value] : values)
        if (!value.isEmpty())
            kept.emplace(name, value);
    if (!kept.empty()) {
        auto action = DeepLink::actionForEntryID(entryID);
        if (action && action->kind() == HotKeyAction::Kind::customCommand) {
            QStringList positional;
            // Reads values rather than kept, to hold gaps open: a blank "$1" with "$2" = "b" gives
            // ["", "b"], while "$1" = "a" with the rest blank is cut to ["a"].
            for (const char* name : {"$1", "$2", "$3"}) {
                auto it = values.find(QLatin1String(name));
                positional << (it == values.end() ? QString() : it->second);
            }
            while (positional.size() > 1 && positional.last().isEmpty())
                positional.removeLast();
            input.arguments = DeepLinkInput::Arguments::positional(positional);
        } else {
            input.arguments = DeepLinkInput::Arguments::named(kept);
        }
    }
    return DeepLink::url(entryID, m_scheme, input);
}

QString DeepLinkCoordinator::allowedLinkTitle(const QString& key) const
{
    if (key == kWindowSizeKey)
        return kv::tr("Custom Size");
    auto parsed = DeepLink::parseLinkKey(key);
    // Returning the raw key keeps an unreadable consent visible in the list, where it can be
    // withdrawn.
    if (!parsed)
        return key;
    std::optional<HotKeyAction> action = parsed->first == u"search"
        ? std::optional<HotKeyAction>(HotKeyAction::togglePalette())
        : DeepLink::actionForEntryID(parsed->first);
    if (!action)
        return key;
    QString title = titleOf(*action);
    if (!parsed->second.isEmpty())
        title += QStringLiteral(" · ") + parsed->second.summary();
    return title;
}

std::vector<DeepLinkCoordinator::AllowedLink> DeepLinkCoordinator::allowedLinks() const
{
    std::vector<AllowedLink> links;
    for (const QString& key : m_settings.allowedDeepLinks.value())
        links.push_back({key, allowedLinkTitle(key)});
    return links;
}

void DeepLinkCoordinator::removeAllowedLink(const QString& key)
{
    QStringList allowed = m_settings.allowedDeepLinks.value();
    // The stored list can hold a key more than once; removing one copy would leave the link
    // allowed.
    allowed.removeAll(key);
    m_settings.allowedDeepLinks.set(allowed);
}

} // namespace kv
