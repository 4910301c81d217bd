#pragma once
// The controller of file search on the main thread: follows the file-search settings (feature
// on or off, the policy of the index), opens and closes the file-search screen, feeds the
// launcher's file rows, and carries out the actions on a result with their messages.
//
// It reaches the rest of the program through two narrow interfaces: FileSearchHost (palette,
// launcher, favourites, messages) and FileDesktop (opening, revealing, trash, clipboard).

#include "files/file_indexer.h"
#include "files/file_search_session.h"

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <expected>
#include <functional>
#include <optional>

namespace kv::files {

struct FileSearchSettings {
    bool enabled = true;
    QStringList scopes;
    QStringList ignorePatterns;
    QStringList removedDefaultPatterns;
    bool showInLauncher = true;
    bool includesHiddenFiles = false;
};

class FileSearchHost {
public:
    virtual ~FileSearchHost() = default;
    // Shows or hides the launcher's built-in "command:search-files".
    virtual void setSearchFilesCommandHidden(bool hidden) = 0;
    virtual bool isPaletteInFileSearch() const = 0;
    // Whether the palette is showing the file-search screen right now.
    virtual bool isShowingFileSearch() const = 0;
    virtual void resetPaletteToLauncher() = 0;
    virtual void openFileSearch(const std::optional<QString>& query) = 0;
    // The palette shows the file-search screen but lost the keyboard to a window it is still
    // shown under: brings it in front again as it is (true); false, doing nothing, otherwise.
    virtual bool bringPaletteBackIfLostKeyboard() = 0;
    // Ends menu search and the window switcher, then hides the palette.
    virtual void closePalette(bool giveFocusBack) = 0;
    // Stored favourite identifiers; those that are "file:///" URL texts are files.
    virtual QStringList favouriteIdentifiers() const = 0;
    virtual void showSuccess(const QString& message) = 0;
    // A modal dialog with the danger tone and one "OK" button.
    virtual void showFailure(const QString& title, const QString& message, const QString& symbol) = 0;
    // The application in front before the palette opened.
    virtual std::optional<QString> previousApplication() const = 0;
    virtual void activateApplication(const QString& application) = 0;
};

class FileDesktop {
public:
    virtual ~FileDesktop() = default;
    // Opens with the user's default application; `done` gets the error's description or none.
    virtual void open(const QUrl& url, std::function<void(std::optional<QString>)> done) = 0;
    // Shows the item selected in the file manager; `done` gets why nothing showed it, or none.
    virtual void reveal(const QUrl& url, std::function<void(std::optional<QString>)> done) = 0;
    // Blocking; the coordinator calls it off the main thread.
    virtual std::expected<void, QString> moveToTrash(const QUrl& url) = 0;
    // False when the clipboard did not take it.
    virtual bool setClipboardText(const QString& text) = 0;
    // The file's URL and its path as text.
    virtual bool setClipboardFile(const QUrl& url) = 0;
    // Sends the paste keystroke to the application in front.
    virtual void paste() = 0;
};

class FileSearchCoordinator : public QObject {
    Q_OBJECT

public:
    FileSearchCoordinator(std::function<FileSearchSettings()> settings, FileIndexer& indexer, FileSearchSession& session,
                          FileSearchHost& host, FileDesktop& desktop, Scheduler& scheduler, QString homePath,
                          QObject* parent = nullptr);

    void applySettings();
    void applyPolicy();
    // After the "show in launcher" setting changed, with the launcher's query when it shows.
    void showInLauncherChanged(const std::optional<QString>& launcherQuery);

    void launcherQueryChanged(const QString& query);
    std::vector<FileSearchResult> launcherRows(const QString& query) const;
    std::vector<FileSearchResult> favouriteFiles() const;
    void toggle(const std::optional<QString>& query);

    void openResult(const FileSearchResult& result);
    void revealSearchResult(const FileSearchResult& result);
    void copyPath(const FileSearchResult& result);
    void copyName(const FileSearchResult& result);
    void copyFile(const FileSearchResult& result);
    void pasteFile(const FileSearchResult& result);
    void moveToTrash(const FileSearchResult& result);

private:
    void copyRefused(const FileSearchResult& result);
    std::function<FileSearchSettings()> m_settings;
    FileIndexer& m_indexer;
    FileSearchSession& m_session;
    FileSearchHost& m_host;
    FileDesktop& m_desktop;
    Scheduler& m_scheduler;
    QString m_homePath;
    ScheduledTask m_paste;
};

} // namespace kv::files
