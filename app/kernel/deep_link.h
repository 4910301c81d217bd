#pragma once
// The language of Kestrova's own URLs: reading a URL into a DeepLink, building the links of
// entries, notes and chats, and the short key under which a consented link is remembered.

#include "core/deep_link_input.h"
#include "hotkeys/hot_key_action.h"
#include "windows/custom_window_size.h"

#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <utility>
#include <variant>

namespace kv {

// A window size asked for by a link, not stored: what the window engine's custom sizes accept.
struct AdHocWindowSize {
    enum class Unit { points, percent };
    struct Length {
        int value = 0;
        Unit unit = Unit::points;
        friend bool operator==(const Length&, const Length&) = default;
    };
    Length width;
    Length height;
    QString anchor = QStringLiteral("center");
    int x = 0;
    int y = 0;

    // From a link's named arguments: "width" and "height" required, "anchor", "x" and "y"
    // optional; nothing when they do not make a size.
    static std::optional<AdHocWindowSize> fromDeepLinkArguments(const DeepLinkInput::Fields& arguments);
    static AdHocWindowSize fromCustomSize(const CustomWindowSize& size);
    // The size to apply once: unnamed, with a fresh identifier.
    CustomWindowSize customSize() const;
    friend bool operator==(const AdHocWindowSize&, const AdHocWindowSize&) = default;
};

struct DeepLink {
    struct Launcher {
        std::optional<QString> fallbackText;
        friend bool operator==(const Launcher&, const Launcher&) = default;
    };
    struct Entry {
        HotKeyAction action;
        DeepLinkInput input;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    struct Settings {
        QString slug;
        friend bool operator==(const Settings&, const Settings&) = default;
    };
    struct Note {
        QString name;
        friend bool operator==(const Note&, const Note&) = default;
    };
    struct Chat {
        QUuid id;
        friend bool operator==(const Chat&, const Chat&) = default;
    };
    struct WindowSize {
        AdHocWindowSize size;
        friend bool operator==(const WindowSize&, const WindowSize&) = default;
    };

    // A meeting of the calendar, by its occurrence id: joining it.
    struct Meeting {
        QString eventID;
        friend bool operator==(const Meeting&, const Meeting&) = default;
    };

    std::variant<Launcher, Entry, Settings, Note, Chat, WindowSize, Meeting> value;
    friend bool operator==(const DeepLink&, const DeepLink&) = default;

    // The scheme of the running build.
    static QString configuredScheme() { return QStringLiteral("kestrova"); }

    // Whether a URL is ours at all: its scheme, lower-cased, is the scheme.
    static bool hasScheme(const QUrl& url, const QString& scheme);
    static std::optional<DeepLink> parse(const QUrl& url, const QString& scheme);
    // A link as text from outside (a command line, another start): invalid when any part of it
    // is malformed, so that it is refused whole.
    static QUrl urlFromText(const QString& text);

    static std::optional<QUrl> url(const QString& entryID, const QString& scheme, const DeepLinkInput& input);
    static std::optional<QUrl> urlForNote(const QString& name, const QString& scheme);
    static std::optional<QUrl> urlForChat(const QUuid& chat, const QString& scheme);

    // The consent key, spelt beside the input (deepLinkKey) where the program's tests read it too.
    static QString linkKey(const QString& name, const DeepLinkInput& input) { return deepLinkKey(name, input); }
    static std::optional<std::pair<QString, DeepLinkInput>> parseLinkKey(const QString& key) { return parseDeepLinkKey(key); }

    // Entry identifiers read into actions and back.
    static std::optional<HotKeyAction> actionForEntryID(const QString& entryID);
    static std::optional<QString> entryIDForAction(const HotKeyAction& action);

    // Whether an entry link from outside asks before it runs, when it carries no input.
    static bool requiresConsent(const HotKeyAction& action);

    // A note name a link may open: not empty, no "/", not "." or "..", and no NUL or other
    // control character.
    static bool isAcceptableNoteName(const QString& name);
};

} // namespace kv
