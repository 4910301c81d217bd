// Renders every control of the kit at the three interface sizes in light and dark appearance to
// PNG files in the build folder (palette-kit-renders/), for a reviewer to look at.

#include "palette/kit/brand_artwork.h"
#include "palette/kit/message_hud.h"
#include "palette/kit/tooltip.h"
#include "palette/kit/ui/app_picker_popover.h"
#include "palette/kit/ui/bar_buttons.h"
#include "palette/kit/ui/dialog_panel.h"
#include "palette/kit/ui/form_fields.h"
#include "palette/kit/ui/form_text_area.h"
#include "palette/kit/ui/kit_widget.h"
#include "palette/kit/ui/message_hud_view.h"
#include "palette/kit/ui/popover_menu_view.h"
#include "palette/kit/ui/thin_scrollbar.h"
#include "palette/kit/ui/tooltip_bubble.h"
#include "palette/kit/ui/window_chrome.h"
#include "testing/manual_clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <gmock/gmock.h>

namespace kv::kit {
namespace {

// The ground behind each control. It keeps a reference to the environment, so the environment has
// to outlive it; render() declares the two in that order.
class Backdrop : public QWidget {
public:
    Backdrop(KitEnvironment& env) : m_env(env) {}
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), m_env.isDark() ? QColor(28, 28, 32) : QColor(246, 246, 248));
    }
private:
    KitEnvironment& m_env;
};

// A fixed catalog of three entries, so the picker's render does not depend on the applications
// installed on the machine. A search ignores its text and limit and returns all three.
struct Catalog : AppCatalog {
    std::vector<AppEntry> apps() const override
    {
        return {{"1", "Files", "org.gnome.Nautilus"}, {"2", "Terminal", "org.gnome.Terminal"}, {"3", "Text Editor", "org.gnome.TextEditor"}};
    }
    std::vector<AppEntry> search(const QString&, int) const override { return apps(); }
    QImage icon(const AppEntry&) const override
    {
        QImage i(40, 40, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels; without this fill, the margin around the tile
        // would show whatever was in memory.
        i.fill(Qt::transparent);
        QPainter p(&i);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(DesignTokens::iconTileTintGradient(IconTint::blue, false).in(QRectF(0, 0, 40, 40)));
        p.setPen(Qt::NoPen);
        // The tile is 36 pixels wide inside a 40 pixel image, 2 clear on each side, while its
        // gradient spans the full 40.
        p.drawRoundedRect(QRectF(2, 2, 36, 36), 9, 9);
        return i;
    }
    std::optional<std::pair<QString, QImage>> installedApplication(const QString&) const override { return std::nullopt; }
    QImage genericApplicationIcon() const override { return {}; }
};

// Shared ground for the render tests: a test passes a name and a builder to render(), which does
// the rest. The scheduler is built on the clock and must be declared after it. Time stands still
// unless a test advances it, so what a control schedules here does not run by itself.
class ControlRenders : public ::testing::Test {
protected:
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    QString folder;

    void SetUp() override
    {
        const QByteArray binary = qgetenv("KESTROVA_BINARY_DIR");
        // Never the working folder: run by hand from the source tree it would fill it.
        folder = (binary.isEmpty() ? QCoreApplication::applicationDirPath() : QString::fromLocal8Bit(binary)) +
                 "/palette-kit-renders";
        // Creates missing parent folders too, and is content with a folder that already exists, so
        // repeated runs write over the same files.
        QDir().mkpath(folder);
        // Renders show each control at rest, not halfway through an animation.
        Motion::setAnimationsEnabled(false);
    }

    // The switch is static and outlives the fixture, so it is turned on again for the tests that
    // follow in the same process.
    void TearDown() override { Motion::setAnimationsEnabled(true); }

    // Calls `build` anew for each size and appearance, so one name gives 3 * 2 = 6 files. The
    // builder gets the backdrop as parent and returns the widget to lay out. `afterShow` is for
    // state that exists only once the control has its size, such as a scroll position.
    void render(const QString& name, const std::function<QWidget*(KitEnvironment&, QWidget*)>& build,
                const std::function<void(QWidget*)>& afterShow = {})
    {
        for (InterfaceSize size : allInterfaceSizes) {
            for (Appearance appearance : {Appearance::light, Appearance::dark}) {
                // Declared before the backdrop and so destroyed after it: the controls are the
                // backdrop's children and may use the environment until they are gone. A new one
                // for each pass also keeps settings from carrying over.
                KitEnvironment env;
                env.setInterfaceSize(size);
                env.setAppearance(appearance);
                Backdrop backdrop(env);
                auto* layout = new QVBoxLayout(&backdrop);
                layout->setContentsMargins(24, 24, 24, 24);
                QWidget* control = build(env, &backdrop);
                // The layout makes the control a child of the backdrop if it is not one yet, so it
                // is deleted with it at the end of the pass.
                layout->addWidget(control);
                // Sizes the backdrop to the control's size hint plus the margins before it is
                // shown, so the image fits the control.
                backdrop.adjustSize();
                backdrop.show();
                if (afterShow)
                    afterShow(control);
                const QImage image = backdrop.grab().toImage();
                // The arguments are replaced in a single call, so a percent sign in the folder's
                // path is not taken for a placeholder. The names read like
                // "bar-buttons-<size>-dark.png".
                const QString file = QStringLiteral("%1/%2-%3-%4.png")
                                         .arg(folder, name, interfaceSizeRawValue(size),
                                              appearance == Appearance::dark ? "dark" : "light");
                EXPECT_TRUE(image.save(file)) << file.toStdString();
                // The side margins alone take 24 + 24 = 48, so a wider image means that the
                // control added some width. These are expectations, not assertions: one failure
                // does not stop the remaining variants.
                EXPECT_GT(image.width(), 48);
            }
        }
    }
};

TEST_F(ControlRenders, Buttons)
{
    render("bar-buttons", [](KitEnvironment& env, QWidget* parent) {
        auto* row = new QWidget(parent);
        auto* l = new QHBoxLayout(row);
        auto* plain = new BarButton(env, row);
        plain->setText("Ask AI");
        plain->setSymbol("sparkles");
        auto* selected = new BarButton(env, row);
        selected->setText("Selected");
        selected->setSelected(true);
        selected->setChrome(BarButtonChrome::rounded);
        auto* header = new HeaderMenuButton(env, row);
        header->setTitle("All Types");
        header->setIcon(PopoverMenuIcon::symbol("doc.on.clipboard"));
        auto* open = new HeaderMenuButton(env, row);
        open->setTitle("A very long sort order title that is cut in the middle");
        open->setIcon(PopoverMenuIcon::blank());
        open->setOpen(true, true);
        // A fixed width much narrower than the title, so that the cut is seen; left to its size
        // hint, the button could simply grow.
        open->setFixedWidth(int(env.scaled(160)));
        auto* placeholder = new PlaceholderMenuButton(env, row);
        // The casts give the braced list one element type, without which the loop does not
        // compile.
        for (QWidget* w : {static_cast<QWidget*>(plain), static_cast<QWidget*>(selected), static_cast<QWidget*>(header),
                           static_cast<QWidget*>(open), static_cast<QWidget*>(placeholder)})
            l->addWidget(w);
        return row;
    });
}

// Covers dialogs with two and three actions, without an accessory and with each of three kinds.
TEST_F(ControlRenders, Dialogs)
{
    // Turns a request into a builder for render(). The request is captured by value, so each
    // builder keeps its own copy, whatever happens to the local variable later. An accessory is
    // held by shared pointer, though, so the copies still refer to one state object in all six
    // passes.
    const auto dialog = [this](DialogRequest r) {
        return [this, r](KitEnvironment& env, QWidget* parent) -> QWidget* {
            // The scale comes from the environment of the current pass, so width and corner radius
            // have to be worked out inside the builder and not once for the request.
            const double s = env.metrics().scale;
            auto* view = new DialogView(r, dialogWidth(r.accessory, s), [](int) {}, env, scheduler);
            auto* panel = new DialogPanel(view, dialogCornerRadius(s), env);
            // The Qt::Widget flag makes the panel an ordinary child. As a window of its own it
            // would be left out of the backdrop's layout and of the grabbed image.
            panel->setParent(parent, Qt::Widget);
            return panel;
        };
    };
    DialogRequest confirm;
    confirm.title = "Clear Clipboard History?";
    confirm.message = "All entries except pinned ones will be removed. This cannot be undone.";
    confirm.symbol = "trash";
    confirm.tone = DialogTone::danger;
    confirm.actions = {{"Clear", DialogAction::Role::destructive}, {"Cancel", DialogAction::Role::cancel}};
    // A zero-based position in `actions`, where "Cancel" is second. It has to be changed along
    // with the order of the list.
    confirm.cancelIndex = 1;
    render("dialog-confirm", dialog(confirm));
    DialogRequest three;
    three.title = "Update ready";
    three.symbol = "arrow.clockwise";
    three.tone = DialogTone::success;
    three.actions = {{"Relaunch Now", DialogAction::Role::standard}, {"Later", DialogAction::Role::cancel},
                     {"Skip This Version", DialogAction::Role::standard}};
    // "Later" is the cancelling action here and stands in the middle, so this case shows a cancel
    // that is not last.
    three.cancelIndex = 1;
    render("dialog-three-actions", dialog(three));
    DialogRequest clip;
    clip.title = "Edit Entry";
    clip.message = "Ctrl+Return saves.";
    clip.actions = {{"Save", DialogAction::Role::standard}, {"Cancel", DialogAction::Role::cancel}};
    clip.cancelIndex = 1;
    auto state = std::make_shared<ClipboardEditState>();
    state->text = "Meeting notes\n- agenda\n- follow-ups";
    clip.accessory = state;
    render("dialog-clipboard-editor", dialog(clip));
    DialogRequest snippet;
    snippet.title = "Greeting";
    snippet.symbol = "curlybraces";
    snippet.actions = {{"Expand", DialogAction::Role::standard}, {"Cancel", DialogAction::Role::cancel}};
    snippet.cancelIndex = 1;
    // One argument has no list of choices and the other has two, so both forms appear in the same
    // dialog.
    snippet.accessory = std::make_shared<SnippetArgumentsState>(
        std::vector<SnippetArgument>{{"name", {}}, {"tone", {"Friendly", "Formal"}}});
    render("dialog-snippet-arguments", dialog(snippet));
    DialogRequest volume;
    volume.title = "Set Volume";
    volume.message = "Choose the output volume.";
    volume.symbol = "speaker.wave.2";
    volume.actions = {{"Set Volume", DialogAction::Role::standard}, {"Cancel", DialogAction::Role::cancel}};
    volume.cancelIndex = 1;
    auto level = std::make_shared<VolumeState>();
    // Below the middle, so the filled and the empty part of the level can be told apart.
    level->level = 0.4;
    volume.accessory = level;
    render("dialog-volume", dialog(volume));
}

// Stacks the messages in one image for comparison: two outcomes, one in progress, and one too long
// for a short bubble.
TEST_F(ControlRenders, MessageHUDs)
{
    render("message-hud", [](KitEnvironment& env, QWidget* parent) {
        auto* col = new QWidget(parent);
        auto* l = new QVBoxLayout(col);
        l->addWidget(new MessageHUDView("Deeplink copied", MessageHUDAccessory::forTone(DialogTone::success), {}, env, col));
        l->addWidget(new MessageHUDView("Couldn’t copy link", MessageHUDAccessory::forTone(DialogTone::danger), {}, env, col));
        // The one message here that is given a callback; the others pass an empty one.
        l->addWidget(new MessageHUDView("Checking for updates…", MessageHUDAccessory::progress(), [] {}, env, col));
        // The 20 characters repeated 8 times make 160, enough to show how the view deals with a
        // text of excessive length.
        l->addWidget(new MessageHUDView(QString("A very long message ").repeated(8), MessageHUDAccessory::forTone(DialogTone::neutral), {}, env, col));
        return col;
    });
}

TEST_F(ControlRenders, TooltipsAndCallout)
{
    render("tooltips", [](KitEnvironment& env, QWidget* parent) {
        auto* row = new QWidget(parent);
        auto* l = new QHBoxLayout(row);
        auto* text = new TooltipBubble(*TooltipLabel::text("Copy Deeplink"), env);
        auto* caps = new TooltipBubble(*TooltipLabel::keyCaps({"Ctrl", "↵"}), env);
        for (auto* b : {text, caps}) {
            // As with the dialogs, the flag turns the bubble into a plain child, so that the row
            // can lay it out and the grab includes it.
            b->setParent(row, Qt::Widget);
            // Fixed at its own hint, or the row's layout could stretch the bubble beyond its text.
            b->setFixedSize(b->sizeHint());
            l->addWidget(b);
        }
        return row;
    });
    render("callout", [](KitEnvironment& env, QWidget* parent) {
        // A local class is enough, as it only overrides paintEvent and declares no signals or
        // slots, which would need moc.
        struct Callout : QWidget {
            KitEnvironment& env;
            Callout(KitEnvironment& e, QWidget* p) : QWidget(p), env(e) { setFixedSize(220, 110); }
            void paintEvent(QPaintEvent*) override
            {
                QPainter p(this);
                p.setRenderHint(QPainter::Antialiasing);
                CalloutShape top{CaretEdge::top, 60};
                // The path's rectangle is 200 by 100 in a widget of 220 by 110, which leaves 20
                // free on the right and 10 below for what is drawn past the rectangle's edge.
                paintGlass(p, top.path(QRectF(0, 0, 200, 100)), env, DesignTokens::panelTint());
            }
        };
        return new Callout(env, parent);
    });
}

// Nine items are more than the 5.5 rows that the layout shows by default, and between them they
// cover the row states: selected, loading, disabled, destructive and without an icon.
TEST_F(ControlRenders, PopoverMenu)
{
    render("popover-menu", [this](KitEnvironment& env, QWidget* parent) {
        auto* menu = new PopoverMenuView(env, scheduler, parent);
        std::vector<PopoverMenuItem> items(9);
        items[0] = {"Open", PopoverMenuIcon::symbol("arrow.up.right.square")};
        items[0].shortcut = QStringLiteral("↵");
        items[1] = {"Copy Deeplink", PopoverMenuIcon::symbol("link")};
        // Without separators the text splits by glyph: two modifier caps, then "C".
        items[1].shortcut = QStringLiteral("⇧⌃C");
        items[1].detail = "Ctrl+Shift+C";
        // The values after the icon are positional: the third is isLoading and the fourth, used by
        // the next item, isEnabled. Reordering the fields of PopoverMenuItem would change these
        // rows without a compile error.
        items[2] = {"Refreshing…", PopoverMenuIcon::blank(), true};
        items[3] = {"Pin to Top", PopoverMenuIcon::symbol("pin"), false, false};
        items[4] = {"Smile", PopoverMenuIcon::symbol("face.smiling")};
        // A title without startsSection gives a heading but no separator line; "Delete Entry"
        // below is the opposite case, a line without a heading.
        items[4].sectionTitle = "More";
        items[5] = {"No Icon", PopoverMenuIcon::blank()};
        items[6] = {"Delete Entry", PopoverMenuIcon::symbol("trash")};
        items[6].startsSection = true;
        items[6].isDestructive = true;
        items[7] = {"Eighth", PopoverMenuIcon::symbol("star")};
        items[8] = {"Ninth", PopoverMenuIcon::symbol("bolt")};
        menu->setSearch({"Search actions…", PopoverSearchPlacement::top});
        // Widens the bottom left corner, to 18 at scale 1, while the other three stay at 16.
        menu->setAttachment(PopoverMenuAttachment::bottomLeading);
        menu->setContent("Actions", std::move(items));
        // Row 1 is enabled and not loading, so it may carry the highlight. The content is set
        // first, since the index refers to it.
        menu->setSelection(1);
        return menu;
    });
    // With no items the computed content ends at the header, 23 high at scale 1. This render also
    // has the search field at the bottom, unlike the one above.
    render("popover-menu-empty", [this](KitEnvironment& env, QWidget* parent) {
        auto* menu = new PopoverMenuView(env, scheduler, parent);
        menu->setSearch({"Search…", PopoverSearchPlacement::bottom});
        menu->setContent("Actions", {});
        return menu;
    });
}

TEST_F(ControlRenders, Forms)
{
    render("forms", [](KitEnvironment& env, QWidget* parent) {
        auto* col = new QWidget(parent);
        // One scaled width for the whole column, so the rows line up and the fields grow with the
        // interface size.
        col->setFixedWidth(int(env.scaled(520)));
        auto* l = new QVBoxLayout(col);
        auto* input = new FormTextInput(env);
        input->setPlaceholderText("Name");
        auto* chrome = new FormFieldChrome(input, env);
        l->addWidget(new FormRow("Name", chrome, FormRowAlignment::center, std::nullopt, env, col));
        auto* filled = new FormTextInput(env);
        filled->setText("https://example.com/search?q={query}");
        auto* focused = new FormFieldChrome(filled, env);
        // Sets the focused look on the chrome directly. Real keyboard focus depends on an active
        // window, which a test run may not have, and only one field could hold it.
        focused->setFocused(true);
        l->addWidget(new FormRow("Link", focused, FormRowAlignment::center, std::nullopt, env, col));
        auto* area = new FormTextArea(env);
        area->setBoundText("Hello {name},\nthanks for your note.");
        area->setMinimumFieldHeight(int(env.scaled(80)));
        // Aligned to the top because the field is several lines high; the single-line rows use the
        // centre.
        l->addWidget(new FormRow("Snippet", new FormFieldChrome(area, env), FormRowAlignment::top, std::nullopt, env, col));
        auto* code = new FormTextArea(env);
        code->setCodeMode(true);
        code->setBoundText("echo \"$1\" | tr a-z A-Z");
        l->addWidget(new FormRow("Script", new FormFieldChrome(code, env), FormRowAlignment::top, std::nullopt, env, col));
        auto* secret = new RevealableSecureField("API key", env);
        secret->setText("sk-test-1234");
        l->addWidget(new FormRow("API key", secret, FormRowAlignment::center, std::nullopt, env, col));
        l->addWidget(new FormRow("Saved key", new RedactedTextView("sk-live_4f9a.example@keys", "Show", "Hide"),
                                 FormRowAlignment::center, std::nullopt, env, col));
        auto* picker = new SteadySegmentedPicker("Size", {"Default", "Large", "Larger"}, env);
        // Zero-based, so "Large" is selected: the middle segment, with a neighbour on each side.
        picker->setSelectedIndex(1);
        l->addWidget(new FormRow("Size", picker, FormRowAlignment::center, std::nullopt, env, col));
        return col;
    });
}

TEST_F(ControlRenders, ScrollBarAndArtwork)
{
    render("thin-scrollbar", [this](KitEnvironment& env, QWidget* parent) {
        auto* list = new QListWidget(parent);
        // Sixty rows are far more than fit in a height of 200, so there is something to scroll and
        // a bar to draw.
        for (int i = 0; i < 60; ++i)
            list->addItem(QStringLiteral("Row %1").arg(i));
        list->setFixedSize(240, 200);
        // The list takes the kit's ground, so the bar is seen against light and dark alike.
        list->setStyleSheet(QStringLiteral("QListWidget { background: transparent; border: none; color: %1; }")
                                .arg(env.color(DesignTokens::textSecondary()).name(QColor::HexArgb)));
        // Scroll values then count pixels instead of whole rows, so a third of the range need not
        // fall on a row's edge.
        list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        // The pointer is not kept: the step after showing finds the bar again among the list's
        // children.
        new ThinScrollbar(list, env, scheduler);
        return list;
    }, [](QWidget* control) {
        // Valid because the builder above returns this very list as a QWidget; the two lambdas
        // have to change together.
        auto* list = static_cast<QListWidget*>(control);
        // The range is known only after the list has been laid out, so this cannot move into the
        // builder, where the maximum could still be 0.
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 3);
        list->findChild<ThinScrollbar*>()->model().handleZoneChange(true);
    });
    render("brand-artwork", [](KitEnvironment& env, QWidget* parent) {
        // The atmosphere is both the control returned and the parent of the mark, which the layout
        // centres on it.
        auto* atmosphere = new BrandArtwork::Atmosphere(env, parent);
        atmosphere->setFixedSize(320, 180);
        auto* l = new QVBoxLayout(atmosphere);
        l->addWidget(new BrandArtwork::Mark(64, atmosphere), 0, Qt::AlignCenter);
        return atmosphere;
    });
    render("app-picker", [](KitEnvironment&, QWidget* parent) {
        // Static, so that one catalog serves all passes and outlives each popover built on it; a
        // plain local would be gone as soon as the builder returned, before the popover is shown.
        static Catalog catalog;
        return new AppPickerPopover(catalog, {}, parent);
    });
}

} // namespace
} // namespace kv::kit
