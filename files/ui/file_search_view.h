#pragma once
// The widgets of the file-search screen: the painted result list on the left, a hairline, and
// the preview pane (a 16:9 stage with the file's live preview over an "Information" section);
// or the empty state alone. What they show comes from the screen's logic; they lay out, paint,
// load previews off the main thread and forward pointer events. Main thread only.

#include "files/file_search_query.h"
#include "files/ui/file_preview_kind.h"
#include "files/ui/file_search_screen_logic.h"
#include "launcher/ui/row_press.h"
#include "palette/core/palette_screen.h"
#include "palette/kit/ui/painted_list_accessibility.h"
#include "palette/kit/ui/stacked_rows.h"
#include "platform/subscription.h"

#include <QAbstractScrollArea>
#include <QDateTime>
#include <QImage>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;

namespace kv {
class IconCache;
class Scheduler;
}

namespace kv::kit {
class KitEnvironment;
class ThinScrollbar;
}

namespace kv::files {

struct FileListCallbacks {
    std::function<void(const FileSearchResult&)> select;
    std::function<void(const FileSearchResult&)> activate;
    std::function<void(const FileSearchResult&)> actions;
    std::function<void()> dropped;
    // Whether the palette lights rows under the pointer now; none lights them always.
    std::function<bool()> hoverArmed;
};

// The row title: a folder shows its parent's name and "/" before its own (the parent part in
// the secondary colour); anything else its name.
struct FileRowTitle {
    QString secondary;
    QString primary;
    bool operator==(const FileRowTitle&) const = default;
};
FileRowTitle fileRowTitle(const FileSearchResult& result);

class FileSearchListView final : public QAbstractScrollArea, public kit::PaintedListRows {
    Q_OBJECT
public:
    explicit FileSearchListView(kit::KitEnvironment& environment, QWidget* parent = nullptr);
    ~FileSearchListView() override;

    void setCallbacks(FileListCallbacks callbacks) { m_callbacks = std::move(callbacks); }
    // Where the rows' file icons come from; without a cache every row keeps its placeholder.
    void setIcons(IconCache* icons);
    // The kit's thin scroll bar over the rows (it animates, so it needs the scheduler).
    void installScrollDecorations(Scheduler& scheduler);
    void show(const QString& title, const std::vector<FileSearchResult>& results, const std::optional<QString>& selectedID,
              const ScrollIntent& scroll);
    // The list went away (its results emptied, or the screen was left): the file icons it
    // loaded are let go, so coming back loads them afresh.
    void leave();

    const std::vector<FileSearchResult>& results() const { return m_results; }
    int selectedRow() const { return m_selected; }
    int hoveredRow() const { return m_hover.row(); }
    QRectF rowRect(int row) const;
    double scrollOffset() const;
    // The icon a row draws: the cached file icon, else none (the placeholder).
    std::optional<QImage> rowIcon(int row) const;

    // The header is read as a heading; a row by its name, with its folder as the value.
    int accessibleRowCount() const override { return static_cast<int>(m_results.size()) + 1; }
    kit::PaintedListRow accessibleRow(int index) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    double headerHeight() const;
    double rowHeight() const;
    int rowAt(QPoint viewportPoint) const;
    void updateRange();
    void follow(const ScrollIntent& scroll);
    void settleScroll();
    void pressRow(QMouseEvent* event, int clickCount);
    void dragFile(const FileSearchResult& result);
    void loadIcon(const QByteArray& path);

    kit::KitEnvironment& m_environment;
    FileListCallbacks m_callbacks;
    IconCache* m_icons = nullptr;
    kit::ThinScrollbar* m_scrollbar = nullptr;
    // Paths (as the file system names them) whose icon load is under way, so a repaint does not
    // start it again.
    QSet<QByteArray> m_loading;
    Subscription m_iconStyle;
    kit::ArmedHover m_hover;
    QString m_title;
    std::vector<FileSearchResult> m_results;
    int m_selected = -1;
    std::optional<QUuid> m_scrollNonce;
    // The movement a scroll request still owes (a follow or centre waits for a selected row).
    std::optional<ScrollIntent::Kind> m_owedScroll;
    launcher_ui::RowPressTracker m_press;
};

// The file's details shown under the stage.
struct FileDetails {
    std::optional<QString> typeName;
    std::optional<qint64> bytes;
    std::optional<QDateTime> created;
    std::optional<QDateTime> modified;
    bool operator==(const FileDetails&) const = default;
};
// Off the main thread: one stat and the type registry's description by name.
// `namedAs`, when given, is the name the type is told by (the file being read by another path).
FileDetails loadFileDetails(const QString& path, bool isDirectory, const QString& namedAs = QString());

struct InfoRow {
    QString label;
    QString value;
    bool operator==(const InfoRow&) const = default;
};
std::vector<InfoRow> fileInfoRows(const FileSearchResult& result, const FileDetails& details, const QDateTime& now);
QString fileSizeText(qint64 bytes);
// The locale's medium date of a day ("Mar 4, 2026" in American English).
QString mediumDateText(const QDate& day);
// "Today", "Yesterday" or "Tomorrow", else the medium date; then " at " and the short time.
QString infoDateText(const QDateTime& date, const QDateTime& now);

// Which surface the stage shows for a file.
enum class StageSurface { none, folder, image, text, pdf, media, icon };

class FilePreviewPane final : public QWidget {
    Q_OBJECT
public:
    explicit FilePreviewPane(kit::KitEnvironment& environment, QWidget* parent = nullptr);
    ~FilePreviewPane() override;

    // None clears the pane; `paletteVisible` false tears the surface down.
    void show(const std::optional<FileSearchResult>& result, bool paletteVisible);

    // Makes the player of sound and video (the program loads it from a module); without one
    // media show their symbol.
    static void setPlayerFactory(std::function<QWidget*(QWidget* parent)> factory);
    // The player shows the file, paused at its start.
    bool showsPlayer() const;
    bool isPlaying() const;

    StageSurface surface() const { return m_surface; }
    QString shownText() const;
    // Where the text surface is scrolled to.
    int textScroll() const;
    int shownPdfPages() const;
    bool hasImage() const;
    const std::vector<InfoRow>& infoRows() const { return m_rows; }
    // Called after every surface or row change (tests wait on it).
    std::function<void()> onShown;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setSurface(StageSurface surface);
    // `sniffAgain` false: the sniff that has just ended chooses, without starting another.
    void chooseSurface(bool sniffAgain = true);
    void showText(const QString& text);
    void sniff();
    void loadImage();
    void loadPdf();
    void loadDetails();
    void layoutStage();
    void changed();
    int infoHeight() const;

    kit::KitEnvironment& m_environment;
    std::optional<FileSearchResult> m_result;
    bool m_visible = false;
    StageSurface m_surface = StageSurface::none;
    std::optional<std::pair<QString, SniffedFile>> m_sniffed;
    std::optional<QString> m_shownText;
    FileDetails m_details;
    std::vector<InfoRow> m_rows;
    QImage m_image;
    std::vector<QImage> m_pages;
    std::uint64_t m_generation = 0;
    QWidget* m_stage = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_blank = nullptr;
    QWidget* m_symbol = nullptr;
    QWidget* m_picture = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QScrollArea* m_pdf = nullptr;
    QWidget* m_pdfPages = nullptr;
    QWidget* m_info = nullptr;
    QWidget* m_player = nullptr;
    QScrollArea* m_infoScroll = nullptr;
    QString m_symbolName;
    QString m_symbolCaption;
};

class FileSearchEmptyView final : public QWidget {
public:
    explicit FileSearchEmptyView(kit::KitEnvironment& environment, QWidget* parent = nullptr);
    void setState(std::optional<FileSearchEmptyState> state);
    const std::optional<FileSearchEmptyState>& state() const { return m_state; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    kit::KitEnvironment& m_environment;
    std::optional<FileSearchEmptyState> m_state;
};

// The whole body: list, hairline and preview, or the empty state.
class FileSearchView final : public QWidget {
    Q_OBJECT
public:
    struct Content {
        QString title;
        std::vector<FileSearchResult> results;
        std::optional<QString> selectedID;
        ScrollIntent scroll;
        std::optional<FileSearchEmptyState> empty;
        bool paletteVisible = true;
    };

    explicit FileSearchView(kit::KitEnvironment& environment, QWidget* parent = nullptr);

    void show(const Content& content);
    FileSearchListView* list() const { return m_list; }
    FilePreviewPane* preview() const { return m_preview; }
    FileSearchEmptyView* emptyView() const { return m_empty; }
    bool showsList() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    kit::KitEnvironment& m_environment;
    FileSearchListView* m_list = nullptr;
    FilePreviewPane* m_preview = nullptr;
    FileSearchEmptyView* m_empty = nullptr;
    QWidget* m_results = nullptr;
};

} // namespace kv::files
