/*
 * Builds the whole snippet stack for a test and makes its effects readable as plain members. The
 * constructor writes the given files, starts the store and waits until they are loaded; a test
 * then makes a window active, drives the coordinator, and checks the recorded strings, the files
 * or the pasteboard. The listener and both target services ask the same target(), so they agree on
 * the window in front. Dialogs are answered within the call that presents them, clipboard reads
 * later from the event loop.
 */
#pragma once
// A snippet library in a temporary folder with a real store, keyword listener and injector over
// in-memory keys, windows and clipboard, and a coordinator whose dialogs, messages and palette
// calls are recorded. Tests of the coordinator and of the snippets screens start from it.

#include "snippets/snippet_coordinator.h"

#include "platform/memory/memory_key_synthesizer.h"
#include "platform/memory/memory_keyword_key_source.h"
#include "platform/memory/memory_window_system.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace kv::testing {

// Keeps only the last write but counts each one: two writes leave count at 2 and values holding
// the second. Injected text goes through the same write, so it counts too. No write fails, and the
// text is reported as fetched from the start.
class RecordingPasteboard final : public PasteboardAccess {
public:
    qint64 changeCount() const override { return count; }
    std::optional<PasteboardSnapshot> capture() override { return PasteboardSnapshot{values, count}; }
    bool write(const std::vector<std::pair<QString, QByteArray>>& v) override
    {
        values = v;
        ++count;
        return true;
    }
    bool writeInjectedText(const QString& text) override { return write({{QStringLiteral("text/plain"), text.toUtf8()}}); }
    bool wasFetched() const override { return true; }
    void resetFetched() override {}
    QByteArray text() const { return values.empty() ? QByteArray() : values.front().second; }
    std::vector<std::pair<QString, QByteArray>> values;
    qint64 count = 0;
};

class SnippetCoordinatorFixture : public ::testing::Test {
protected:
    // The files written before the store starts: name and bytes.
    // `ownWindowHasKeyboard`: as a desktop that names no window but lets keys reach the app in
    // front (GNOME on Wayland); unset: windows are known.
    explicit SnippetCoordinatorFixture(std::vector<std::pair<QString, QByteArray>> files,
                                       std::function<bool()> ownWindowHasKeyboard = {})
        : store(SnippetRepository(m_dir.path(), {}), scheduler),
          listener(keySource, clock, scheduler, [this] { return target(); }),
          injector(TextInjector::Services{keys, windows, scheduler, &pasteboard, nullptr, [] { return true; }, [] { return false; }, 1,
                                          nullptr, {}, {}, ownWindowHasKeyboard}),
          coordinator(store, listener, injector, services())
    {
        for (const auto& [name, bytes] : files)
            write(name, bytes);
        store.start();
        // Each file must parse: one that lands in the issues never counts here, and the
        // expectation fails. With no files the condition holds before anything is loaded.
        EXPECT_TRUE(waitUntil([&, expected = files.size()] { return store.snippets->size() == expected; }));
    }
    void write(const QString& name, const QByteArray& bytes)
    {
        QFile file(m_dir.path() + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray read(const QString& name) const
    {
        QFile file(m_dir.path() + u'/' + name);
        // A missing file and an empty one both read as empty bytes.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    std::optional<InjectionTarget> target() const
    {
        if (!windows.active)
            return std::nullopt;
        return InjectionTarget::external(*windows.active);
    }
    // Runs while the members declared after the coordinator do not exist yet: the functions may
    // capture this, but those members can be read only once the functions are called.
    SnippetCoordinator::Services services()
    {
        SnippetCoordinator::Services s;
        s.showMessage = [this](const QString& message, SnippetCoordinator::Tone) { messages << message; };
        s.currentTarget = [this] { return target(); };
        s.paletteTarget = [this] { return target(); };
        s.hidePalette = [this](bool) { calls << QStringLiteral("hide"); };
        s.snippetsEnabled = [this] { return enabled; };
        s.pasteboard = &pasteboard;
        s.present = [this](kit::DialogRequest request, std::function<void(int)> answer) {
            dialogs << request.title;
            // Runs before the answer is read, so it can also set dialogAnswer for this very
            // dialog.
            if (fillDialog)
                fillDialog(request);
            answer(dialogAnswer);
        };
        // A missing query and an empty one both record "library:". showingLibrary stays as the
        // test set it, unlike showingEditor, which the calls below switch.
        s.showLibrary = [this](const std::optional<QString>& query) { calls << QStringLiteral("library:") + query.value_or(QString()); };
        s.isShowingLibrary = [this] { return showingLibrary; };
        s.showEditor = [this] {
            calls << QStringLiteral("editor");
            showingEditor = true;
        };
        s.isShowingEditor = [this] { return showingEditor; };
        s.leaveEditor = [this] {
            calls << QStringLiteral("leave");
            showingEditor = false;
        };
        s.reveal = [this](const QString& path) { calls << QStringLiteral("reveal:") + QFileInfo(path).fileName(); };
        s.activate = [this](const DesktopWindow& window) { calls << QStringLiteral("activate:") + QString::number(window.id); };
        s.clipboardItems = [this] { return clipboardItems; };
        // Answered later, as a read of another program's clipboard is.
        s.readClipboardText = [this](std::function<void(std::optional<QString>)> done) {
            // Counted when asked; clipboardText is looked up when the timer fires, so a change
            // made in between is what gets delivered.
            ++clipboardReads;
            QTimer::singleShot(0, [this, done = std::move(done)] { done(clipboardText); });
        };
        return s;
    }
    QString id(const QString& name) const { return QDir::cleanPath(m_dir.path() + u'/' + name); }
    void activateWindow()
    {
        windows.mapped = {42};
        windows.active = DesktopWindow{42, 7, QStringLiteral("Editor")};
    }

    // Members are built in this order: the folder before the store that takes its path, and the
    // store, listener and injector before the coordinator that is given them. Destruction runs
    // backwards, so the folder goes last.
    QTemporaryDir m_dir;
    ManualClock clock;
    QtScheduler scheduler;
    MemoryKeywordKeySource keySource;
    MemoryKeySynthesizer keys;
    MemoryWindowSystem windows;
    RecordingPasteboard pasteboard;
    SnippetsStore store;
    SnippetKeywordListener listener;
    TextInjector injector;
    SnippetCoordinator coordinator;
    QStringList messages;
    QStringList dialogs;
    QStringList calls;
    int dialogAnswer = 0;
    std::function<void(const kit::DialogRequest&)> fillDialog;
    bool enabled = true;
    bool showingLibrary = false;
    bool showingEditor = false;
    std::vector<ClipboardItem> clipboardItems;
    std::optional<QString> clipboardText;
    int clipboardReads = 0;
};

} // namespace kv::testing
