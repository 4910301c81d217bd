#pragma once
// What a running view command shows in the palette: by the session's state and the kind of the
// decoded screen, the painted list or grid (with the detail pane of a list that shows details),
// the detail view with its markdown and metadata, a failure text, or an empty state. Views lay
// out, paint and forward clicks; what a click does is decided by the command screen.

#include "extensions/management/extension_manager.h"
#include "extensions/runtime/extension_screen.h"
#include "extensions/views/extension_image.h"
#include "palette/core/palette_screen.h"

#include <QAbstractScrollArea>
#include <QBrush>
#include <QPixmap>
#include <QPointer>
#include <QTextBrowser>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace kv::kit {
class KitEnvironment;
}

namespace kv {
class Scheduler;
}

namespace kv::extensions {

class ExtensionImageStore;
class ExtensionMetadataView;

// Which content a state and screen call for.
struct ExtensionContentChoice {
    enum class Kind { failure, empty, list, detail, form };
    Kind kind = Kind::empty;
    QString text; // failure headline and details, or the empty state's sentence

    static ExtensionContentChoice choose(const ExtensionSessionState& state, const ExtensionScreen& screen);
    friend bool operator==(const ExtensionContentChoice&, const ExtensionContentChoice&) = default;
};

// A failure message as headline and details: the first non-empty line, and the other lines when
// there are at least two.
struct ExtensionFailureText {
    QString headline;
    std::optional<QString> details;
    static ExtensionFailureText split(const QString& message);
    friend bool operator==(const ExtensionFailureText&, const ExtensionFailureText&) = default;
};

// The dates of list accessories in the user's locale. A relative date is always numeric with
// full unit names ("30 seconds ago", "in 2 days"), never a word such as "now" or "yesterday";
// a tag given a date prints it abbreviated, without its time ("Dec 15, 2026" in English).
struct ExtensionAccessoryDates {
    static QString relative(double seconds, double nowSeconds);
    static QString abbreviated(double seconds);
};

// Draws an extension image into a square: symbols tinted, glyphs as text, files and addresses
// through the image store with a placeholder while they load or when they fail. False when no
// picture was drawn (nothing to draw, or the placeholder). A web picture drawn as an icon is
// brought to the common icon size first; a grid's content is drawn as the server sent it.
bool paintExtensionImage(QPainter& painter, const QRectF& rect, const std::optional<ExtensionImage::Resolved>& image,
                         ExtensionImageStore* store, const QColor& fallbackTint, bool fills = false, bool drawsPlaceholder = true,
                         bool asIcon = true);

// An extension icon for the menu bar: a square `side` logical pixels wide, drawn at twice that
// resolution for the light or dark appearance, fitted and centred, masked to a circle and tinted
// where it is opaque when the icon asks. Null when the icon does not resolve, or its picture
// failed or is still loading (the store's `changed` tells when to ask again).
QImage menuBarIcon(const RenderValue& icon, const QString& assetsPath, bool dark, int side, ExtensionImageStore* store);

// The painted list or grid of items under their section headers.
class ExtensionListView final : public QAbstractScrollArea {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(std::int64_t)> select;
        std::function<void(std::int64_t)> activate;
        std::function<void(std::int64_t)> actions;
        std::function<bool()> hoverArmed;
    };
    ExtensionListView(kit::KitEnvironment& environment, ExtensionImageStore* images, QWidget* parent = nullptr);
    void show(std::shared_ptr<const ExtensionScreen> screen, std::int64_t selection, std::optional<QString> assetsPath,
              const ScrollIntent& scroll, Callbacks callbacks);

    // Laid-out rows: headers and item rows of a list, rows of `columns` cells of a grid.
    struct Row {
        std::optional<QString> header;
        std::optional<QString> headerSubtitle;
        std::vector<int> items; // one for a list row, up to `columns` for a grid row
    };
    const std::vector<Row>& rows() const { return m_rows; }
    static std::vector<Row> rowsFor(const ExtensionScreen& screen);
    // Whether the screen is laid out as a grid of cells (a grid beside its detail is a list).
    static bool showsGrid(const ExtensionScreen& screen);
    // The item under the pointer, -1 for none.
    std::int64_t hoveredItem() const { return m_hovered; }
    // The part of the viewport the last paint covered.
    const QRegion& lastPaintedRegion() const { return m_lastPainted; }
    // Rows drawn afresh since the view was made; the others came from the row cache. A scroll,
    // a hover or a render costs the rows it really changes.
    std::int64_t renderedRowCount() const { return m_renderedRows; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool isGrid() const;
    double rowHeight(const Row& row) const;
    double cellWidth() const;
    // Between grid rows and between the cells of a row.
    double gridRowSpacing() const;
    // The edge fade of the list as it is scrolled now: the kit's dissolve.
    QGradientStops edgeStops() const;
    void relayout();
    void followSelection(bool toTop);
    std::optional<int> itemAt(QPointF point) const;
    // The viewport band of a laid-out row (whole pixels).
    QRect rowBand(std::size_t row) const;
    void updateItem(std::int64_t index);
    // A row as drawn at its place in the content (not the viewport), ready to be copied.
    struct CachedRow {
        // The screen `row` indexes into, not kept alive by the row, and copies of the row's item
        // nodes, by which a later render's row is matched.
        std::weak_ptr<const ExtensionScreen> screen;
        const ExtensionScreen* screenAddress = nullptr;
        std::vector<RenderNode> nodes;
        Row row;
        int selectedSlot = -1; // which of the row's items is selected, hovered
        int hoveredSlot = -1;
        double fraction = 0; // of the row's top below its first whole pixel
        double height = 0;
        qreal ratio = 1;
        bool usesStore = false; // drew a loaded picture or its placeholder
        std::uint64_t used = 0;
        QPixmap pixmap;
    };
    bool cachedRowMatches(const CachedRow& cached, std::size_t row, qreal ratio) const;
    const QPixmap& rowPixmap(std::size_t row, qreal ratio);
    void paintRow(QPainter& painter, std::size_t row, const QRectF& rect);
    void paintItemRow(QPainter& painter, const QRectF& rect, const ExtensionScreen::Item& item, bool selected);
    void paintCell(QPainter& painter, const QRectF& rect, const ExtensionScreen::Item& item, bool selected);
    // Lays the accessories out at the right end of `rect` and draws them when given a painter;
    // `tips` gets each accessory's rectangle and tooltip. Returns the width they take.
    struct AccessoryTip {
        QRectF rect;
        QString text;
    };
    double paintAccessories(QPainter* painter, const QRectF& rect, const RenderNode& item, std::vector<AccessoryTip>* tips = nullptr);

    kit::KitEnvironment& m_environment;
    // Owned by the program, which may go first when it shuts down.
    QPointer<ExtensionImageStore> m_images;
    std::shared_ptr<const ExtensionScreen> m_screen;
    std::int64_t m_selection = 0;
    std::optional<QUuid> m_scrollNonce;
    std::optional<QString> m_assetsPath;
    Callbacks m_callbacks;
    std::vector<Row> m_rows;
    std::vector<double> m_tops;
    std::int64_t m_hovered = -1;
    QRegion m_lastPainted;
    std::vector<CachedRow> m_rowCache;
    std::vector<std::size_t> m_rowOfItem;
    std::int64_t m_renderedRows = 0;
    std::uint64_t m_paintSerial = 0;
    std::size_t m_shownRows = 0;
    QGradientStops m_paintedStops;
    bool m_rowUsesStore = false;
};

// Markdown with its images from the image store, and the metadata of a detail.
class ExtensionDetailView final : public QWidget {
    Q_OBJECT
public:
    ExtensionDetailView(kit::KitEnvironment& environment, ExtensionImageStore* images, QWidget* parent = nullptr);
    // Builds the content anew only when it differs from what is shown, so a render that leaves
    // the detail as it was leaves it alone (its scroll position and its paint).
    // `stacksMetadata`: the metadata follows the markdown in one scroll area, one row per item (a
    // list's detail pane); otherwise it stands in a column of its own on the right.
    void show(const std::optional<QString>& markdown, const RenderNode* metadata, bool stacksMetadata,
              const std::optional<QString>& assetsPath, bool isLoading = false);
    QTextBrowser* markdownView() const { return m_markdown; }
    ExtensionMetadataView* metadataView() const { return m_metadata; }
    // "Loading…" while the detail loads and has no markdown yet.
    QWidget* loadingView() const { return m_loading; }
    // How often the content was built: what a render of the same detail should not cost.
    int buildCount() const { return m_builds; }

private:
    kit::KitEnvironment& m_environment;
    // Owned by the program, which may go first when it shuts down.
    QPointer<ExtensionImageStore> m_images;
    QTextBrowser* m_markdown = nullptr;
    ExtensionMetadataView* m_metadata = nullptr;
    QWidget* m_loading = nullptr;
    struct Shown {
        std::optional<QString> markdown;
        std::optional<RenderNode> metadata;
        bool stacksMetadata = false;
        std::optional<QString> assetsPath;
        bool isLoading = false;
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    std::optional<Shown> m_shown;
    int m_builds = 0;
};

// The capsule in which a toast of the running command shows: its icon by style (a cross while
// the pointer is over it), title, message, and for a failure a Copy button, else the primary
// action's button. A click elsewhere on the pill dismisses it.
class ExtensionToastPill final : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(const QString& token)> action;
        std::function<void()> dismiss;
        std::function<void(const QString& text)> copy;
    };
    ExtensionToastPill(kit::KitEnvironment& environment, ExtensionToast toast, Callbacks callbacks, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // The same toast (its id unchanged) with new contents, drawn in place.
    void setToast(ExtensionToast toast);
    // How far the pill has come in: at 0 it is transparent at half its size, at 1 whole. It
    // grows and shrinks from the middle of its leading edge.
    double presence() const { return m_presence; }
    void setPresence(double presence);
    // Moves the presence to `target` on the toast slot's spring; `done` runs once it is there.
    void springPresence(double target, std::function<void()> done = {});
    // The text Copy puts on the clipboard.
    static QString copyText(const ExtensionToast& toast);
    // The button's label, none when the pill has no button.
    std::optional<QString> buttonTitle() const;
    bool isCopied() const { return m_copied; }
    // How far the hover look has come in: 0 at rest, 1 under the pointer.
    double hoverAmount() const { return m_hoverAmount; }
    // The lit spoke of an animated toast's indicator.
    int spinnerStep() const { return m_spinnerStep; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QRectF buttonRect() const;
    QRectF iconRect() const;
    QColor tint() const;
    void animateHover(bool hovered);
    void paintPill(QPainter& painter);

    kit::KitEnvironment& m_environment;
    ExtensionToast m_toast;
    Callbacks m_callbacks;
    bool m_hovered = false;
    bool m_copied = false;
    double m_hoverAmount = 0;
    QVariantAnimation* m_hoverAnimation = nullptr;
    // Runs only while an animated pill shows, so a hidden palette wakes for nothing.
    QTimer* m_spinner = nullptr;
    int m_spinnerStep = 0;
    double m_presence = 1;
    QPointer<QVariantAnimation> m_presenceAnimation;
};

// Tells accessory buttons that the dropdown's value changed.
class ExtensionAccessoryNotifier final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void changed();
};

// The button beside the search field that shows the dropdown's current choice and opens its menu.
class ExtensionAccessoryButton final : public QWidget {
    Q_OBJECT
public:
    // `icon` gives the current choice's icon, none for a choice without one; `isOpen` whether
    // the menu of choices is open, read at every paint.
    using IconSource = std::function<std::optional<ExtensionImage::Resolved>()>;
    ExtensionAccessoryButton(kit::KitEnvironment& environment, std::function<QString()> title, std::function<void()> action,
                             ExtensionAccessoryNotifier* notifier, QWidget* parent = nullptr, IconSource icon = {},
                             ExtensionImageStore* images = nullptr, std::function<bool()> isOpen = {});
    QSize sizeHint() const override;
    static double widthFor(kit::KitEnvironment& environment, const QString& title, bool withIcon = false);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    kit::KitEnvironment& m_environment;
    std::function<QString()> m_title;
    std::function<void()> m_action;
    IconSource m_icon;
    ExtensionImageStore* m_images = nullptr;
    std::function<bool()> m_isOpen;
};

class ExtensionCommandView final : public QWidget {
    Q_OBJECT
public:
    struct Input {
        std::shared_ptr<const ExtensionScreen> screen;
        ExtensionSessionState state;
        std::int64_t selection = 0;
        std::optional<QString> assetsPath;
        ScrollIntent scroll;
        // A list view that outlives this view, so that its scroll position survives a render;
        // none makes one for this view alone.
        ExtensionListView* keptList = nullptr;
        // The form view of a form screen, kept elsewhere across renders; none shows a sentence.
        QWidget* form = nullptr;
        // Runs the thin scroll bar of a long failure text; none leaves the desktop's own bar.
        Scheduler* scheduler = nullptr;
    };
    using Callbacks = ExtensionListView::Callbacks;

    ExtensionCommandView(kit::KitEnvironment& environment, ExtensionImageStore* images, Input input, Callbacks callbacks,
                         QWidget* parent = nullptr);
    ~ExtensionCommandView() override;
    // A later render in the same view: what keeps its shape (the list, the detail pane) is kept
    // and repaints only what changed in it; the rest is built anew.
    void show(Input input, Callbacks callbacks);
    const ExtensionContentChoice& choice() const { return m_choice; }
    ExtensionListView* list() const { return m_list; }
    ExtensionDetailView* detail() const { return m_detail; }

private:
    // What decides the widgets the content is made of.
    struct Shape {
        ExtensionContentChoice choice;
        bool detailPane = false;
        friend bool operator==(const Shape&, const Shape&) = default;
    };
    void build(const Shape& shape, Input& input);
    void clear();

    kit::KitEnvironment& m_environment;
    // Owned by the program, which may go first when it shuts down.
    QPointer<ExtensionImageStore> m_images;
    std::optional<Shape> m_shape;
    QPointer<ExtensionListView> m_keptList;
    QPointer<QWidget> m_keptForm;
    QPointer<ExtensionListView> m_list;
    QPointer<ExtensionDetailView> m_detail;
    ExtensionContentChoice m_choice;
};

struct ExtensionToastCallbacks {
    std::function<void(const QString& token)> action;
    std::function<void(qint64 id)> dismiss;
    std::function<void(const QString& text)> copy;
};

// The leading slot of the palette's footer while an extension command runs: the command's newest
// toast stands there in place of the menu button and the update pill. Hidden while no toast
// shows, so that the footer's own group shows.
class ExtensionToastSlot final : public QWidget {
    Q_OBJECT
public:
    explicit ExtensionToastSlot(kit::KitEnvironment& environment, QWidget* parent = nullptr);
    // `showing` is false while the palette shows anything but an extension command.
    void setToasts(const std::vector<ExtensionToast>& toasts, bool showing, ExtensionToastCallbacks callbacks);
    ExtensionToastPill* pill() const { return m_pill; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    // Lets the shown pill go: it shrinks and fades away, taking no clicks, and is deleted.
    void depart(ExtensionToastPill* pill, bool replaced);

    kit::KitEnvironment& m_environment;
    QPointer<ExtensionToastPill> m_pill;
    std::optional<ExtensionToast> m_toast;
};

} // namespace kv::extensions
