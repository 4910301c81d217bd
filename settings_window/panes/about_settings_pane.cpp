/*
 * Builds the About pane of the settings window and fills the registry that maps each settings tab
 * to the function making its pane. The About pane is assembled top to bottom: header, update row,
 * link rows, support row. Its changing parts are small closures that are run once while building
 * and again on later events: status changes, a timer, palette changes or hovering. Buttons do no
 * work themselves; they pass an action to the environment or open a link. The closures hold a
 * reference to the environment, so it must outlive the form.
 */
#include "settings_window/panes/settings_panes.h"
#include "backup/ui/backup_settings_pane.h"
#include "settings_window/panes/window_management_settings_pane.h"

#include "core/localized_text.h"
#include "palette/kit/symbols.h"
#include "settings/link/main_app_link.h"
#include "settings_window/panes/file_search_settings_pane.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace kv {

namespace {

using T = SettingsTab;

// One link row. The title and detail are run through tr() when the row is built, while the id,
// symbol and url are read as Latin-1, so those three must stay within that character set.
struct AboutLink {
    // Ends the row's object name, as in "aboutLink-github", so it must be unique within the table.
    const char* id;
    const char* symbol;
    const char* title;
    const char* detail;
    const char* url;
};

// The project's links: product settings.
const AboutLink kLinks[]{
    {"website", "globe", "Website", "kestrova.app", "https://kestrova.app"},
    {"github", "BrandGitHub", "GitHub", "github.com/lornquist/kestrova", "https://github.com/lornquist/kestrova"},
    {"discord", "BrandDiscord", "Discord", "Join the community", "https://discord.gg/kestrova"},
    {"x", "BrandX", "X", "@kestrovaapp", "https://x.com/kestrovaapp"},
    {"email", "envelope", "Email", "hello@kestrova.app", "mailto:hello@kestrova.app"},
};

// Gives the age in the largest unit that fits, rounded down: 7,100 seconds reads "1 h ago" and
// 90,000 seconds reads "1 d ago". Anything under a minute reads "0 min ago".
QString relativeTime(const QDateTime& then, const QDateTime& now)
{
    // A time later than now, as after a clock change, counts as zero instead of giving a negative
    // age.
    const qint64 seconds = qMax<qint64>(0, then.secsTo(now));
    if (seconds >= 86400)
        return tr("%1 d ago").arg(seconds / 86400);
    if (seconds >= 3600)
        return tr("%1 h ago").arg(seconds / 3600);
    return tr("%1 min ago").arg(seconds / 60);
}

// A tinted 30-point tile with a symbol, for the update and support rows.
QLabel* actionTile(const char* symbol, const QColor& color)
{
    auto* tile = new QLabel;
    tile->setFixedSize(30, 30);
    QPixmap pixmap(30, 30);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = color;
    // Only the background is made faint; the symbol below is drawn with the full colour.
    fill.setAlphaF(0.16f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(0, 0, 30, 30), 10, 10);
    // A margin of 7.5 on both sides of a 15-point symbol centres it in the 30-point tile.
    kit::drawSymbol(painter, QString::fromLatin1(symbol), QRectF(7.5, 7.5, 15, 15), color, 600);
    tile->setPixmap(pixmap);
    return tile;
}

// Tells `changed` when the pointer enters or leaves the watched widget.
class HoverWatcher : public QObject {
public:
    // The parent owns the watcher. Creating it watches nothing yet: the caller still has to
    // install it as an event filter on the widget.
    HoverWatcher(QObject* parent, std::function<void(bool)> changed) : QObject(parent), m_changed(std::move(changed)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Enter)
            m_changed(true);
        else if (event->type() == QEvent::Leave)
            m_changed(false);
        // The base class returns false, so the event still reaches the widget and the button keeps
        // its own hover behaviour.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(bool)> m_changed;
};

} // namespace

// Picks the one line shown under "Check for Updates". The tests run by priority and the first
// match wins: a running check hides an already known version, and a known version hides the time
// of the last check.
QString aboutUpdateStatusText(const MainAppStatus::Updates& updates, const QDateTime& now)
{
    // Comes first because a build that does not update itself has no use for the other states;
    // syncUpdates disables the button in the same case.
    if (!updates.updatesItself)
        return tr("This is a local build — rebuild it to move it forward.");
    if (updates.isChecking)
        return tr("Checking for updates\u2026");
    if (updates.availableVersion)
        return tr("Version %1 is available").arg(*updates.availableVersion);
    if (!updates.lastCheckedAt)
        return tr("Not checked yet");
    return tr("Last checked %1").arg(relativeTime(*updates.lastCheckedAt, now));
}

SettingsForm* makeAboutSettingsPane(SettingsPaneContext& context)
{
    SettingsEnvironment& environment = context.environment;
    auto* form = new SettingsForm(context.navigation, T::about, environment.scheduler);
    const SettingsAnchor about = SettingsAnchor::of(T::about, "About");
    const SettingsAnchor links = SettingsAnchor::of(T::about, "Links");

    // Header: icon, name, version, description.
    auto* header = new QWidget;
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 10, 0, 10);
    column->setSpacing(12);
    auto* icon = new QLabel(header);
    const QIcon appIcon = QApplication::windowIcon();
    // Without an application icon the brand mark is drawn instead, in the palette's highlight
    // colour and for the header's pixel ratio.
    if (!appIcon.isNull())
        icon->setPixmap(appIcon.pixmap(88, 88));
    else
        icon->setPixmap(
            QPixmap::fromImage(kit::brandMarkImage(88, header->palette().color(QPalette::Highlight), header->devicePixelRatioF())));
    icon->setAlignment(Qt::AlignCenter);
    icon->setObjectName(QStringLiteral("aboutIcon"));
    // The icon sits on a soft shadow cast downwards.
    auto* shadow = new QGraphicsDropShadowEffect(icon);
    shadow->setColor(QColor(0, 0, 0, int(0.35 * 255)));
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 6);
    icon->setGraphicsEffect(shadow);
    column->addWidget(icon);
    // Name and version sit closer to each other than to the icon and the description.
    auto* nameAndVersion = new QVBoxLayout;
    nameAndVersion->setSpacing(6);
    column->addLayout(nameAndVersion);
    auto* name = new QLabel(QApplication::applicationName(), header);
    // The title and callout sizes stand to the body's as 22 and 12 to 13.
    const auto sized = [](QFont font, double factor) {
        // A font sized in pixels reports a point size of -1, so the pixel size is scaled instead,
        // rounded and kept at 1 or more. At 12/13, a 15-pixel font becomes 14 pixels.
        if (font.pointSizeF() > 0)
            font.setPointSizeF(font.pointSizeF() * factor);
        else
            font.setPixelSize(std::max(1, int(std::lround(font.pixelSize() * factor))));
        return font;
    };
    QFont title = sized(name->font(), 22.0 / 13.0);
    title.setBold(true);
    name->setFont(title);
    name->setAlignment(Qt::AlignCenter);
    nameAndVersion->addWidget(name);
    const QString dash = QStringLiteral("\u2014");
    // Either part may be absent and is then shown as a dash, so the line keeps its shape.
    auto* version = new QLabel(tr("Version %1 (%2)").arg(environment.shortVersion.value_or(dash), environment.buildNumber.value_or(dash)),
                               header);
    version->setObjectName(QStringLiteral("aboutVersion"));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    version->setAlignment(Qt::AlignCenter);
    version->setFont(sized(version->font(), 12.0 / 13.0));
    // Centring the label in the layout keeps it as wide as its text. Otherwise it would stretch
    // across the column, and so would the capsule drawn as its background.
    nameAndVersion->addWidget(version, 0, Qt::AlignHCenter);
    auto* description = new QLabel(tr("A keyboard launcher for your desktop: apps, commands, files and more, a few keys away."),
                                   header);
    description->setObjectName(QStringLiteral("aboutDescription"));
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignCenter);
    column->addWidget(description);
    // The version in a capsule lightly filled and outlined with the overlay colour, and both
    // texts in the secondary shade, of the appearance of the moment: again when light and dark
    // switch while the pane is open.
    const auto shadeHeader = [header, version, description] {
        // The colours come from the header, which gets no style sheet here, and not from the two
        // labels this closure restyles.
        const QPalette around = header->palette();
        // A window colour with lightness below 128, half of the 0 to 255 range, counts as dark.
        const bool dark = around.color(QPalette::Window).lightness() < 128;
        const QColor text = around.color(QPalette::WindowText);
        const QString secondary = QStringLiteral("rgba(%1,%2,%3,0.6)").arg(text.red()).arg(text.green()).arg(text.blue());
        const QString overlay = dark ? QStringLiteral("255,255,255") : QStringLiteral("0,0,0");
        // Text height plus 4 pixels of padding and a 1-pixel border, above and below. Half of it
        // is the corner radius that makes the ends round: a 16-pixel font gives 26, so the radius
        // is 13. A change to the padding or border below must be repeated here.
        const int capsule = QFontMetrics(version->font()).height() + 2 * 4 + 2;
        // The first arg() call fills %1 to %3 in one pass, with %2 used for both background and
        // border, and leaves %4 for the radius.
        version->setStyleSheet(QStringLiteral("QLabel { color: %1; background: rgba(%2,%3); border: 1px solid rgba(%2,0.1);"
                                              " border-radius: %4px; padding: 4px 10px; }")
                                   .arg(secondary, overlay, dark ? QStringLiteral("0.05") : QStringLiteral("0.04"))
                                   .arg(capsule / 2));
        description->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(secondary));
    };
    shadeHeader();
    onPaletteChange(header, shadeHeader);
    form->addWidget(header);
    // The header is added as a bare widget and not through addSection, so it is registered by hand
    // as the target for the About section.
    form->registerTarget(SettingsTarget::section(about), header);

    // Update row.
    const QColor blue(0x0A, 0x84, 0xFF);
    auto* check = new QPushButton(tr("Check Now"));
    check->setDefault(true);
    SettingsRow::Options update;
    update.title = tr("Check for Updates");
    // Left empty because syncUpdates writes the text before the form is returned.
    update.subtitle = QString();
    update.subtitleLineLimit = 4;
    update.anchor = about;
    update.icon = actionTile("arrow.down.circle.fill", blue);
    update.trailing = check;
    auto* updateRow = new SettingsRow(*form, update);
    // The section carries no anchor of its own; the row is identified by the anchor in its
    // options.
    form->addSection(std::optional<SettingsAnchor>())->addRow(updateRow);
    // Reads the status afresh on each run, so the first call, the status observer and the timer
    // can all share it without passing anything in.
    auto syncUpdates = [updateRow, check, &environment] {
        const MainAppStatus::Updates updates = settingsStatus(environment).updates;
        updateRow->subtitleLabel()->setText(aboutUpdateStatusText(updates, QDateTime::currentDateTimeUtc()));
        // The button works only when no check is running and the program can update itself.
        check->setEnabled(!updates.isChecking && updates.updatesItself);
    };
    syncUpdates();
    // The callback uses the row and the button, so the form that holds them also keeps the
    // observation.
    form->keep(observeSettingsStatus(environment, syncUpdates));
    // "Last checked 5 min ago" keeps counting while the pane stays open.
    auto* ageing = new QTimer(updateRow);
    // Minutes are the finest unit shown, so a refresh every half minute keeps the text close to
    // the true age.
    ageing->setInterval(30'000);
    QObject::connect(ageing, &QTimer::timeout, updateRow, syncUpdates);
    ageing->start();
    // The click only requests the check. The text and the button change when a new status arrives
    // through the observer.
    QObject::connect(check, &QPushButton::clicked, check,
                     [&environment] { settingsPerform(environment, SettingsActionKind::checkForUpdates); });

    // Links.
    SettingsFormSection* linkSection = form->addSection(links);
    for (const AboutLink& link : kLinks) {
        auto* row = new QPushButton;
        row->setObjectName(QStringLiteral("aboutLink-") + QLatin1String(link.id));
        row->setFlat(true);
        row->setCursor(Qt::PointingHandCursor);
        // Its words are child labels, so the button would be read without a name.
        row->setAccessibleName(tr(link.title));
        row->setAccessibleDescription(tr(link.detail));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(12, 4, 12, 4);
        auto* glyph = new QLabel(row);
        glyph->setObjectName(QStringLiteral("aboutLinkGlyph"));
        // Takes the symbol as its own QString copy, as the closure runs again long after the loop
        // has moved on.
        const auto drawGlyph = [glyph, row, symbol = QString::fromLatin1(link.symbol)] {
            const qreal ratio = glyph->devicePixelRatioF();
            QPixmap pixmap(QSize(16, 16) * ratio);
            // With the ratio set, painting uses logical units: at a ratio of 2 the pixmap has 32
            // by 32 pixels, yet the symbol still goes into a 14-unit square inside 16.
            pixmap.setDevicePixelRatio(ratio);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            kit::drawSymbol(painter, symbol, QRectF(1, 1, 14, 14), row->palette().color(QPalette::WindowText));
            // Painting must end before the pixmap is handed to the label, as a pixmap should not
            // be copied while a painter is active on it.
            painter.end();
            glyph->setPixmap(pixmap);
        };
        drawGlyph();
        line->addWidget(glyph);
        // The stretch of 1 gives the title all spare width, which pushes the detail and the arrow
        // to the right edge.
        line->addWidget(new QLabel(tr(link.title), row), 1);
        auto* detail = new QLabel(tr(link.detail), row);
        detail->setStyleSheet(QStringLiteral("color: rgba(128,128,128,0.75);"));
        auto* trailing = new QHBoxLayout;
        trailing->setSpacing(6);
        trailing->addWidget(detail);
        line->addLayout(trailing);
        // The arrow reads stronger while the pointer is over the row.
        auto* arrow = new QLabel(row);
        arrow->setObjectName(QStringLiteral("aboutLinkArrow"));
        // Shared because drawArrow is copied into both the hover and the palette handlers. With a
        // plain bool each copy would have its own value, and a palette change during hovering
        // would draw the wrong strength.
        auto hovered = std::make_shared<bool>(false);
        const auto drawArrow = [arrow, row, hovered] {
            QColor colour = row->palette().color(QPalette::WindowText);
            colour.setAlphaF(*hovered ? 0.55f : 0.3f);
            arrow->setPixmap(kit::symbolIcon(QStringLiteral("arrow.up.right"), colour, 10).pixmap(QSize(10, 10), arrow->devicePixelRatioF()));
        };
        drawArrow();
        row->installEventFilter(new HoverWatcher(row, [hovered, drawArrow](bool on) {
            *hovered = on;
            drawArrow();
        }));
        // The glyph and the arrow are drawn in the text colour of the moment.
        onPaletteChange(row, [drawGlyph, drawArrow] {
            drawGlyph();
            drawArrow();
        });
        trailing->addWidget(arrow);
        // A button computes its size from its own text and icon, and this one has neither, so room
        // for the child labels is set by hand.
        row->setMinimumHeight(32);
        QObject::connect(row, &QPushButton::clicked, row,
                         [row, url = QString::fromLatin1(link.url)] { openWebLinkFromSettings(QUrl(url), row); });
        linkSection->addRow(row);
    }

    // Support: the main program shows its support window, which comes up in front.
    const QColor violet = QColor::fromRgbF(0.525f, 0.231f, 1.0f);
    auto* support = new QPushButton(tr("Support\u2026"));
    support->setObjectName(QStringLiteral("aboutSupport"));
    // The colour's name has the form #rrggbb, which a style sheet accepts, so the button and the
    // tile below share one definition.
    support->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 6px; padding: 4px 12px; }")
                               .arg(violet.name()));
    QObject::connect(support, &QPushButton::clicked, support,
                     [&environment] { settingsPerform(environment, SettingsActionKind::showSupport); });
    SettingsRow::Options supportRow;
    supportRow.title = tr("Support");
    supportRow.subtitle = tr("If it earns a place on your desktop, consider supporting its development.");
    supportRow.subtitleLineLimit = 4;
    // The row sits in a section without an anchor but is filed under Links, and the target set
    // below must use the same anchor.
    supportRow.anchor = links;
    supportRow.icon = actionTile("heart.fill", violet);
    supportRow.trailing = support;
    form->addSection(std::optional<SettingsAnchor>())->addRow(new SettingsRow(*form, supportRow));
    // Reached from the search, the row's button takes the keyboard.
    form->setTargetControl(SettingsTarget::row(links, supportRow.title), support);
    // Rows are found by anchor and title together, so the title is taken from the options and not
    // typed again; a differing text would name another target.
    form->setTargetControl(SettingsTarget::row(about, update.title), check);
    // Takes up the spare height, so the rows stay together at the top of a tall window.
    form->addStretch();
    return form;
}

// Ties each tab to the function that builds its pane. Only the functions are handed over here; no
// pane is built by this code.
void registerSettingsWindowPanes(SettingsPaneRegistry& registry)
{
    registry.add(T::general, makeGeneralSettingsPane);
    registry.add(T::applications, makeApplicationsSettingsPane);
    registry.add(T::permissions, makePermissionsSettingsPane);
    registry.add(T::about, makeAboutSettingsPane);
    registry.add(T::fileSearch, files::makeFileSearchSettingsPane);
    registry.add(T::windowManagement, makeWindowManagementSettingsPane);
    registry.add(T::clipboard, makeClipboardSettingsPane);
    registry.add(T::systemActions, makeSystemActionsSettingsPane);
    registry.add(T::systemSettings, makeSystemSettingsSettingsPane);
    registry.add(T::emoji, makeEmojiSettingsPane);
    registry.add(T::navigation, makeNavigationSettingsPane);
    registry.add(T::quickActions, makeQuickActionsSettingsPane);
    registry.add(T::ai, makeAISettingsPane);
    registry.add(T::calendar, makeCalendarSettingsPane);
    registry.add(T::notes, makeNotesSettingsPane);
    registry.add(T::dictation, makeDictationSettingsPane);
    registry.add(T::iCloudSync, makeCloudSyncSettingsPane);
    // Wrapped in a lambda that states QWidget* as its return type, whatever pointer type the
    // factory itself declares.
    registry.add(T::backup, [](SettingsPaneContext& context) -> QWidget* { return makeBackupSettingsPane(context); });
}

} // namespace kv
