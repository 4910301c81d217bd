#pragma once
// Carries out Kestrova links: refuses what it cannot open with one message, asks before a
// link from outside runs something that acts, remembers the links the user always allows,
// and builds and copies the links of entries. Main thread only.

#include "app/kernel/deep_link.h"
#include "palette/kit/dialog_request.h"

#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

class AppSettings;

enum class DeepLinkSource { outside, kestrova };

// What the coordinator needs of the rest of the program. The application core fills in what
// exists; a feature that is not there leaves its hook empty, and links to it are turned off.
struct DeepLinkServices {
    std::function<void(const QString& message, kit::DialogTone tone)> showMessage;
    // Shows a dialog and answers with the chosen index later, on the main thread; a request that
    // cannot be shown answers its cancel index.
    std::function<void(kit::DialogRequest request, std::function<void(int)> answer)> present;
    std::function<bool(const HotKeyAction&)> allowsHotKeyAction;
    std::function<std::optional<QString>(const HotKeyAction&)> displayName;
    std::function<QString(const HotKeyAction&)> title;
    std::function<void(const HotKeyAction&)> performHotKey;
    // Gives the input its meaning for the item (a search text, a draft, argument values);
    // false when the item does not use it, and it then runs as from its hot key. The source is
    // passed on so that records a link creates (imported quicklinks) keep where they came from.
    std::function<bool(const HotKeyAction&, const DeepLinkInput&, DeepLinkSource)> performWithInput;
    std::function<void(const QString& slug)> openSettings;
    std::function<void(std::optional<QString> query, bool resume)> openLauncher;
    std::function<void(const AdHocWindowSize&)> applyWindowSize;
    std::function<void(const QString& name)> presentNote;
    std::function<void(const QUuid& chat)> openChat;
    // Joins the calendar's meeting with this occurrence id; false when the calendar no longer has it.
    std::function<bool(const QString& eventID)> joinMeeting;
    // The title of the calendar's meeting with this occurrence id; nothing when it has none.
    std::function<std::optional<QString>(const QString& eventID)> meetingTitle;
    std::function<bool(const QString& volume)> isReadableVolume;
    std::function<bool(const QString& text)> copyText;
};

class DeepLinkCoordinator {
public:
    struct AllowedLink {
        QString id;
        QString name;
        friend bool operator==(const AllowedLink&, const AllowedLink&) = default;
    };

    DeepLinkCoordinator(QString scheme, AppSettings& settings, DeepLinkServices services);
    ~DeepLinkCoordinator();
    DeepLinkCoordinator(const DeepLinkCoordinator&) = delete;
    DeepLinkCoordinator& operator=(const DeepLinkCoordinator&) = delete;

    const QString& scheme() const { return m_scheme; }
    bool isAskingConsent() const { return m_isAskingConsent; }

    // Ours and not an extension command link.
    bool handles(const QUrl& url) const;
    // Opens the link, or asks first; false when it cannot be opened at all (a link it cannot
    // read, a settings pane that does not exist): the user has been told so.
    bool open(const QUrl& url, DeepLinkSource source);
    void copyLink(const QUrl& url);
    std::optional<QUrl> deepLink(const QString& entryID, const std::map<QString, QString>& values) const;

    std::vector<AllowedLink> allowedLinks() const;
    void removeAllowedLink(const QString& key);
    QString allowedLinkTitle(const QString& key) const;

    // A link from another program that runs something the coordinator does not carry out
    // itself (an extension command): asks with all its input shown, unless the user always
    // allows `key`; `run` runs once allowed.
    void askBeforeRunning(const QString& title, const QString& key, const DeepLinkInput& input, std::function<void()> run)
    {
        runOrAsk(true, title, input, key, std::move(run));
    }

    // The settings tabs a link may name.
    static bool isSettingsTabSlug(const QString& slug);

    // Messages, as the user reads them.
    static QString cannotOpenMessage();
    static QString turnedOffMessage(const QString& title);

private:
    void openLauncher(const std::optional<QString>& fallbackText, DeepLinkSource source);
    void openWindowSize(const AdHocWindowSize& size, DeepLinkSource source);
    void openMeeting(const QString& eventID, DeepLinkSource source);
    void runEntry(const HotKeyAction& action, const DeepLinkInput& input, DeepLinkSource source);
    void askConsent(const QString& title, const DeepLinkInput& input, const QString& key, std::function<void()> action);
    bool ensureAvailable(const HotKeyAction& action);
    void perform(const HotKeyAction& action, const DeepLinkInput& input, DeepLinkSource source);
    void runOrAsk(bool needsConsent, const QString& title, const DeepLinkInput& input, const QString& key,
                  std::function<void()> action);
    QString titleOf(const HotKeyAction& action) const;

    QString m_scheme;
    AppSettings& m_settings;
    DeepLinkServices m_services;
    bool m_isAskingConsent = false;
    // Consent answers and stored actions hold the coordinator through this, without ownership:
    // once the coordinator is gone they do nothing.
    std::shared_ptr<DeepLinkCoordinator*> m_self;
};

} // namespace kv
