#pragma once
// The widgets every settings pane is made of: the pane's grouped form (a scroll area that
// carries out the scroll requests of its tab), its sections with their headers and footers,
// the row titles and section headers that light up when their target flashes, rows with an
// icon, title, subtitle and trailing control, switches, symbol tiles, the filter field and
// the feature switch section. What they show comes from the stores they are bound to; they
// keep no state of their own. Main thread only.

#include "launcher/entry_icon.h"
#include "palette/kit/ui/symbol_mark.h"
#include "platform/subscription.h"
#include "settings/kit/settings_navigation_state.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QUrl;
class QPainter;
class QLineEdit;
class QToolButton;
class QVBoxLayout;
class QVariantAnimation;

namespace kv {

class SettingsForm;

// The side of a settings row's icon box.
inline constexpr int settingsRowIconSize = 25;

// The row of a list line. It paints the item's icon in its leading box itself, so assistive
// technology meets the name and the remove button with no nameless picture before them.
class SettingsListRow final : public QWidget {
public:
    using QWidget::QWidget;
    void setIcon(const QPixmap& icon);
    const QPixmap& icon() const { return m_icon; }
    // The settingsRowIconSize box the icon is centred in.
    QRect iconBox() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_icon;
};

// A line of a list a pane edits (search scopes, excluded applications): the item's icon box,
// its name taking the width, and a button that removes it, named `removeName` for assistive
// technology. Marks beside the name go in before the button (`line->insertWidget(2, …)`).
struct SettingsListLine {
    SettingsListRow* row;
    QHBoxLayout* line;
    QLabel* name;
    QToolButton* remove;
};
SettingsListLine makeSettingsListLine(const QString& objectName, const QString& name, const QString& removeName,
                                      std::function<void()> onRemove);

// White at `dark` opacity on a dark window, black at `light` on a light one.
// Shows `folder` in the desktop's file manager; where none can be started
// the user is told so, with the folder's path to open by hand, rather than the button doing nothing.
void showFolderInFileManager(const QString& folder, QWidget* parent);
// Opens a web page in the desktop's browser; where none takes it the user is told why, with the
// page's address to open elsewhere.
void openWebLinkFromSettings(const QUrl& url, QWidget* parent);
QColor settingsOverlayColor(const QWidget* widget, double dark, double light);
// The ground of a card of rows: the rounded (10) overlay fill 0.05 / 0.03 inside its hairline edge.
void paintSettingsCardGround(QPainter& painter, const QWidget* card);
bool settingsIsDark(const QWidget* widget);

// A text that marks a place as a scroll target and draws the flash pill behind itself while
// its target flashes. The pill's room is part of the label at all times, so lighting it up
// moves nothing.
class SettingsTargetLabel : public QLabel {
    Q_OBJECT
public:
    SettingsTargetLabel(SettingsForm& form, SettingsTarget target, const QString& text, QWidget* parent = nullptr);
    const SettingsTarget& target() const { return m_target; }
    bool isLit() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void flashingChanged();

    SettingsForm& m_form;
    SettingsTarget m_target;
    Subscription m_flashing;
    bool m_lit = false;
    // 1 while lit; falls to 0 over 0.6 s (ease-out) when the flash ends.
    double m_strength = 0;
    QVariantAnimation* m_fade = nullptr;
};

// A row title: the row target of `anchor` and `title`.
SettingsTargetLabel* makeSettingsRowTitle(SettingsForm& form, const SettingsAnchor& anchor, const QString& title);
// A section header: the section target of `anchor`, labelled with its title.
SettingsTargetLabel* makeSettingsSectionHeader(SettingsForm& form, const SettingsAnchor& anchor);
// Makes a section's title a heading to assistive technology (section headers are already).
void markAsSettingsHeading(QLabel* title);

// Runs `changed` whenever the widget's palette changes (light and dark switched while it shows),
// for what a widget draws in the colours of the moment.
void onPaletteChange(QWidget* widget, std::function<void()> changed);

// Draws `label`'s text in the system red of the appearance `appearanceOf` is in, and again
// whenever that widget's palette changes (a failure line under a form).
void inkInSystemRed(QLabel* label, QWidget* appearanceOf);

// A switch drawn as a pill with a knob.
class SettingsSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit SettingsSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {38, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A symbol beside a row's words in the colour of the moment: the palette kit's, which views
// outside the settings window draw too.
using SettingsSymbolMark = kit::SymbolMark;

// A symbol on a tinted tile: the row scale fills about 20 of a 25-point box, the feature
// scale a 30-point box.
class SettingsSymbolTile : public QWidget {
    Q_OBJECT
public:
    enum class Scale { row, feature };
    SettingsSymbolTile(QString symbol, IconTint tint, Scale scale, QWidget* parent = nullptr);
    // A tab's tile at `size` (extent 1).
    static SettingsSymbolTile* tabIcon(SettingsTab tab, int size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    IconTint m_tint;
    double m_extent;
};

// A row's subtitle: wrapped to at most `lineLimit` lines, a longer text cut in the middle, and
// the whole text as its tooltip. It never asks for more width than it is given, so a long
// subtitle cannot push the row's control out of the window. `text()` stays the full text.
class SettingsRowSubtitle : public QLabel {
    Q_OBJECT
public:
    SettingsRowSubtitle(const QString& text, int lineLimit, QWidget* parent = nullptr);
    int lineLimit() const { return m_lineLimit; }
    // The lines drawn at `width`: the whole text wrapped, or its middle cut out to fit.
    QStringList shownLines(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    int m_lineLimit;
};

// A line that says how something went or stands: a symbol and a sentence, 4 apart, both in
// one colour (green for done, orange for a problem, the secondary shade for a note). The
// symbol is painted by the line itself, so assistive technology meets only the sentence; the
// sentence wraps.
class SettingsStatusLine : public QWidget {
    Q_OBJECT
public:
    explicit SettingsStatusLine(QWidget* parent = nullptr);
    void set(const QString& symbol, const QColor& color, const QString& text);
    static QColor successColor() { return QColor(0x30, 0xA4, 0x6C); }
    static QColor problemColor() { return QColor(0xF5, 0x8A, 0x07); }
    QString text() const;
    QString symbol() const { return m_symbolName; }
    QLabel* textLabel() const { return m_text; }
    // The symbol as drawn beside the sentence's first line.
    const QPixmap& symbolMark() const { return m_mark; }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void drawSymbol();
    QPixmap m_mark;
    QLabel* m_text;
    QString m_symbolName;
    QColor m_color;
};

// One row: icon, title (a row title when an anchor is given), subtitle, trailing control.
class SettingsRow : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString title;
        std::optional<QString> subtitle;
        int subtitleLineLimit = 2;
        Qt::Alignment alignment = Qt::AlignVCenter;
        double labelOpacity = 1.0;
        std::optional<SettingsAnchor> anchor;
        QWidget* icon = nullptr;
        QWidget* trailing = nullptr;
    };
    SettingsRow(SettingsForm& form, Options options, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    QWidget* trailing() const { return m_trailing; }
    // A line under the row (the failure of the row's last change), or none.
    void setMessage(const std::optional<QString>& message);
    QLabel* messageLabel() const { return m_message; }
    void setLabelOpacity(double opacity);
    double labelOpacity() const { return m_labelOpacity; }

private:
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_message = nullptr;
    QWidget* m_labels = nullptr;
    QWidget* m_icon = nullptr;
    QWidget* m_trailing = nullptr;
    double m_labelOpacity = 1.0;
};

// A titled group of rows drawn as one rounded card, with an optional footer.
class SettingsFormSection : public QWidget {
    Q_OBJECT
public:
    SettingsFormSection(QWidget* header, QWidget* parent = nullptr);
    // Adds a row to the card (a divider goes between rows).
    QWidget* addRow(QWidget* row);
    void setFooter(const QString& text);
    QWidget* card() const { return m_card; }
    QWidget* header() const { return m_header; }

private:
    QWidget* m_header;
    QWidget* m_card;
    QVBoxLayout* m_rows;
    QLabel* m_footer = nullptr;
};

// A pane's scrolling form. It holds the pane's scroll target: a request for its tab scrolls
// the element carrying the target to the middle (ease-out, 0.28 s) and gives its control the
// keyboard focus when the request came from the keyboard.
class SettingsForm : public QScrollArea {
    Q_OBJECT
public:
    SettingsForm(SettingsNavigationState& navigation, SettingsTab tab, Scheduler& scheduler, QWidget* parent = nullptr);
    ~SettingsForm() override;

    SettingsNavigationState& navigation() const { return m_navigation; }
    SettingsTab tab() const { return m_tab; }

    // A section whose header is the section header of `anchor`; without an anchor, a
    // section without header (give it a target of its own with registerTarget).
    SettingsFormSection* addSection(const std::optional<SettingsAnchor>& anchor);
    SettingsFormSection* addSection(QWidget* header);
    void addWidget(QWidget* widget);
    void addStretch();

    // `element` carries `target`; `control` is what takes the focus after a scroll to it.
    void registerTarget(const SettingsTarget& target, QWidget* element, QWidget* control = nullptr);
    void setTargetControl(const SettingsTarget& target, QWidget* control);
    QWidget* elementOf(const SettingsTarget& target) const;
    // The control of the last target scrolled to, while it exists.
    QWidget* lastTargetControl() const;
    // Subscriptions that live as long as the pane.
    void keep(Subscription subscription) { m_subscriptions.push_back(std::move(subscription)); }
    QWidget* content() const { return m_content; }

    void scrollToTarget(const SettingsTarget& target);

private:
    SettingsNavigationState& m_navigation;
    SettingsTab m_tab;
    QWidget* m_content;
    QVBoxLayout* m_layout;
    std::map<QString, std::pair<QPointer<QWidget>, QPointer<QWidget>>> m_targets; // by encoded target
    QPointer<QWidget> m_lastControl;
    QVariantAnimation* m_scroll = nullptr;
    std::vector<Subscription> m_subscriptions;
    std::unique_ptr<SettingsScrollTarget> m_scrollTarget;
};

// The search field above a pane's long lists: magnifier, field, and a clear button while it
// holds text.
class SettingsFilterField : public QWidget {
    Q_OBJECT
public:
    explicit SettingsFilterField(const QString& prompt, QWidget* parent = nullptr);
    QLineEdit* field() const { return m_field; }
    QToolButton* clearButton() const { return m_clear; }
    QString query() const;

Q_SIGNALS:
    void queryChanged(const QString& query);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The magnifier and the clear mark in the text's own shades, drawn again when light and dark
    // change.
    void drawSymbols();

    QLabel* m_glass;
    QLineEdit* m_field;
    QToolButton* m_clear;
};

// Keeps `label` showing `full` cut with "…" (at `mode`) to the room it has, again as that room or
// its font changes; its tooltip and a screen reader give the whole of it.
void elideToFit(QLabel* label, const QString& full, Qt::TextElideMode mode);

// One folder of a scope list: the location's icon and its title, while it is missing a
// warning ("This location no longer exists.") and a dimmed title, and its remove button.
// `asFolder`: the plain folder icon, without a look at `path` (which a network share whose
// server went away holds for as long as it stays away).
QWidget* makeSettingsScopeRow(const QString& title, const QString& path, bool isMissing, std::function<void()> onRemove,
                              bool asFolder = false);

// The section a feature pane opens with: the feature's switch and its "Show in launcher"
// switch, which is disabled and dimmed while the feature is off.
struct FeatureSwitchBinding {
    std::function<bool()> isEnabled;
    std::function<void(bool)> setEnabled;
    std::function<bool()> showsInLauncher;
    std::function<void(bool)> setShowsInLauncher;
    // Called whenever either value may have changed; returns what keeps the observation.
    std::function<std::vector<Subscription>(std::function<void()>)> observe;
};
struct FeatureSwitchWidgets {
    SettingsFormSection* section = nullptr;
    SettingsSwitch* enable = nullptr;
    SettingsSwitch* showInLauncher = nullptr;
    SettingsRow* showInLauncherRow = nullptr;
};
FeatureSwitchWidgets addFeatureSwitchSection(SettingsForm& form, const SettingsAnchor& anchor, const QString& enableTitle,
                                             const std::optional<QString>& enableSubtitle, FeatureSwitchBinding binding,
                                             bool showsIcon, bool showsHeader);

} // namespace kv
