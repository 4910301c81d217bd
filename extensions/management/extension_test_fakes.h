/*
 * Answers calls from extension code with values a test sets beforehand, and keeps the arguments of
 * selected calls in public members to be checked afterwards. Callbacks that are run at all run
 * before the call returns, so a test needs no event loop to see their effect. The three classes
 * share no state, and records only grow, so a test that reuses an object sees earlier entries too.
 * Methods with empty bodies leave no trace.
 */
#pragma once
// Stand-ins for the program around the extension manager, shared by its tests: a clipboard and
// a palette side that record what they are asked.

#include "extensions/management/extension_coordinator.h"
#include "extensions/runtime/extension_host_bridge.h"

#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace kv::extensions {

class RecordingClipboard final : public ExtensionClipboard {
public:
    void copyText(const QString& text, bool concealed) override { copies.emplace_back(text, concealed); }
    void copyFile(const QString&, bool) override {}
    void pasteText(const QString& text) override { pasted << text; }
    void pasteFile(const QString&) override {}
    void clear() override {}
    // Gives the latest copied text, or none before the first copy. Pasted text doesn't count and
    // clear() changes nothing: after copyText("a") and clear() this still gives "a".
    std::optional<QString> text() override { return copies.empty() ? std::nullopt : std::optional(copies.back().first); }
    std::optional<QString> fileURL() override { return std::nullopt; }
    std::vector<std::pair<QString, bool>> copies;
    QStringList pasted;
};

class RecordingDesktop final : public ExtensionDesktop {
public:
    std::expected<void, QString> open(const QString& target, const std::optional<QString>& application) override
    {
        opened.emplace_back(target, application);
        return {};
    }
    std::expected<void, QString> reveal(const QString&) override { return {}; }
    std::expected<void, QString> trash(const std::vector<QString>&) override { return {}; }
    // Replies at once with an empty optional, so a caller waiting on the reply can go on; the
    // query itself isn't recorded.
    void query(const QString&, const std::vector<RenderValue>&, HostCallReply reply) override { reply(std::optional<QJsonValue>()); }
    void applicationsOpening(const QString&, std::function<void(std::vector<Application>)> done) override { done(applications); }

    std::vector<Application> applications;
    std::vector<std::pair<QString, std::optional<QString>>> opened;
};

class RecordingPalette final : public ExtensionPalette {
public:
    bool isVisible() const override { return visible; }
    bool isShowingCommandScreen() const override { return false; }
    // Counts calls, not changes: hiding twice in a row gives hides == 2.
    void hide(bool) override
    {
        visible = false;
        ++hides;
    }
    // The request is counted even when hasCommandScreen makes the answer false.
    bool showCommandScreen(const std::optional<QString>&) override
    {
        ++commandScreens;
        return hasCommandScreen;
    }
    void showLauncher() override { visible = true; }
    void resetToLauncher() override {}
    bool popScreen() override
    {
        // Stops the count going below zero: with screensBelow at 1, the first call gives true and
        // the next false.
        if (screensBelow == 0)
            return false;
        --screensBelow;
        return true;
    }
    void setQuery(const QString&) override {}
    void showMessage(const QString& message, kit::DialogTone tone) override { messages.emplace_back(message, tone); }
    void present(kit::DialogRequest request, std::function<void(int)> answer) override
    {
        // Recorded before the answer is given, so a callback that looks at dialogs already finds
        // this request.
        dialogs.push_back(request);
        answer(dialogAnswer);
    }
    bool isShowingDialog() const override { return false; }
    void openExtensionSettings(const std::optional<QString>& name) override { settingsOpened.push_back(name); }
    void askLinkConsent(const QString& title, const QString&, const ExtensionDeepLink&, std::function<void()> run) override
    {
        // The title is kept whether or not the link may run; with allowLinks false, run is dropped
        // uncalled.
        consentTitles << title;
        if (allowLinks)
            run();
    }
    bool extensionsEnabled() const override { return enabled; }
    void forgetCommands(const std::vector<QString>& entryIDs) override { forgotten.push_back(entryIDs); }
    bool syncsExtensions() const override { return synced; }

    bool visible = true;
    bool synced = false;
    std::vector<std::vector<QString>> forgotten;
    bool enabled = true;
    bool allowLinks = false;
    // Handed to each dialog's callback as it stands; set it before the dialog is presented, since
    // the answer comes at once.
    int dialogAnswer = 1;
    int hides = 0;
    int commandScreens = 0;
    bool hasCommandScreen = false;
    int screensBelow = 0;
    std::vector<std::pair<QString, kit::DialogTone>> messages;
    std::vector<kit::DialogRequest> dialogs;
    std::vector<std::optional<QString>> settingsOpened;
    QStringList consentTitles;
};

} // namespace kv::extensions
