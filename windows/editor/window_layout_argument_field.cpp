/*
 * Lets the user choose what the selected entry opens and shows the present choice. A menu action
 * sets the URL editing flag, writes to the draft and calls refresh, which the draft's observer
 * runs as well. The label is worked out from the draft at each refresh, so no copy of the argument
 * has to be kept in step. The flag is the one piece of editing state outside the draft. Where an
 * action closes the URL field, it clears the flag before writing, so a refresh set off by that
 * write already sees the new value.
 */
#include "windows/editor/window_layout_argument_field.h"

#include "windows/editor/layout_field_chrome.h"

#include "palette/kit/menu_text.h"
#include "palette/kit/symbols.h"
#include "quicklinks/quicklink_destination.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

namespace {

// The lookup context is this literal, not the class name, so translations have to be filed under
// it.
QString argumentText(const char* english) { return QCoreApplication::translate("WindowLayoutEditor", english); }

// One line that gives up the middle of a long path or address rather than its ends.
class MiddleElidedLabel : public QLabel {
public:
    void setFullText(const QString& text)
    {
        // The text is kept here and QLabel's own stays empty, so text() on this label tells
        // nothing; the accessible name carries the whole string. QLabel does not know of the
        // change, hence the explicit update().
        m_full = text;
        setToolTip(text);
        setAccessibleName(text);
        update();
    }
    const QString& fullText() const { return m_full; }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(m_full), fontMetrics().height()}; }
    // Four ellipses wide whatever the text, so a long path does not keep the row from shrinking.
    QSize minimumSizeHint() const override { return {fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) * 4, fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        // Shortened at paint time against the present width, so a resize needs no new call to
        // setFullText().
        painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(m_full, Qt::ElideMiddle, width()));
    }

private:
    QString m_full;
};

// Lightness runs from 0 to 255: 127 counts as dark, 128 as light. The same threshold picks the
// frame's fill in appearanceOf().
bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

// White at 60 % on a dark appearance, black at 60 % on a light one.
QColor chevronColor(const QPalette& palette)
{
    QColor color = isDark(palette) ? QColor(Qt::white) : QColor(Qt::black);
    color.setAlphaF(0.6);
    return color;
}

// Expects `path` already cleaned, since it is compared as plain text.
QString abbreviatedPath(const QString& path, const QString& home)
{
    if (home.isEmpty())
        return path;
    const QString root = QDir::cleanPath(home);
    if (path == root)
        return QStringLiteral("~");
    // The slash is part of the match, so with home /home/ada the path /home/adam/notes stays
    // whole, while /home/ada/Code becomes ~/Code.
    if (path.startsWith(root + u'/'))
        return u'~' + path.mid(root.size());
    return path;
}

} // namespace

WindowLayoutArgumentField::WindowLayoutArgumentField(WindowLayoutDraft& draft, Environment environment, QWidget* parent)
    : QWidget(parent), m_draft(draft), m_environment(std::move(environment))
{
    setObjectName(QStringLiteral("windowLayoutArgumentField"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* heading = new QLabel(argumentText("Argument"));
    QFont headingFont = heading->font();
    // A 13 point base font gives 12.
    headingFont.setPointSizeF(headingFont.pointSizeF() * 12 / 13); // the callout size
    headingFont.setWeight(QFont::Medium);
    heading->setFont(headingFont);
    column->addWidget(heading);

    // The menu opens under the whole label row, without the style's own arrow: the chevron at
    // the end of the row is the indicator.
    m_button = new QToolButton;
    m_button->setObjectName(QStringLiteral("windowLayoutArgumentMenu"));
    m_button->setAccessibleName(argumentText("Argument"));
    // The tool button's own size hint does not count the row laid out inside it, so it has to
    // expand to fill the frame.
    m_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    LayoutFieldChrome::makeBare(m_button);
    auto* row = new QHBoxLayout(m_button);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("windowLayoutArgumentIcon"));
    icon->setFixedSize(16, 16);
    auto* text = new MiddleElidedLabel;
    text->setObjectName(QStringLiteral("windowLayoutArgumentLabel"));
    auto* chevron = new QLabel;
    chevron->setObjectName(QStringLiteral("windowLayoutArgumentChevron"));
    chevron->setFixedSize(12, 12);
    // The labels cover the button. Without this they would be the targets of clicks meant for it.
    for (QWidget* part : std::initializer_list<QWidget*>{icon, text, chevron})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon);
    row->addWidget(text, 1);
    row->addSpacing(6);
    row->addWidget(chevron);
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("windowLayoutArgumentChoices"));
    // Filled before it is shown, so the quicklinks are read afresh. popup() returns at once, and
    // the choice arrives later through the action.
    connect(m_button, &QToolButton::clicked, this, [this] {
        fillMenu();
        m_menu->popup(m_button->mapToGlobal(QPoint(0, m_button->height())));
    });
    // The menu's frame never shows focus: the menu is not a place to type.
    column->addWidget(new LayoutFieldChrome(m_button));

    m_url = new QLineEdit;
    m_url->setObjectName(QStringLiteral("windowLayoutArgumentURL"));
    m_url->setPlaceholderText(QStringLiteral("https://example.com"));
    // The field has no caption of its own: its example address is what a screen reader names it by.
    m_url->setAccessibleName(m_url->placeholderText());
    LayoutFieldChrome::makeBare(m_url);
    // Written as typed, on every change: an emptied field stores nothing.
    connect(m_url, &QLineEdit::textEdited, this, [this](const QString& typed) { m_draft.setSelectedArgument(typed); });
    // Given twice: as the content and as the widget whose focus lights the stroke.
    m_urlChrome = new LayoutFieldChrome(m_url, m_url);
    m_urlChrome->hide();
    column->addWidget(m_urlChrome);

    // The callback captures this. m_draftChanged is the last member declared, so it is the first
    // destroyed. The direct call below sets up the first label.
    m_draftChanged = m_draft.observe([this] { refresh(); });
    refresh();
}

WindowLayoutArgumentField::~WindowLayoutArgumentField() = default;

QString WindowLayoutArgumentField::homeDirectory() const
{
    // Used both to shorten a chosen path and to expand a stored one, so a tilde written here is
    // read back against the same folder.
    return m_environment.homeDirectory.isEmpty() ? QDir::homePath() : m_environment.homeDirectory;
}

QString WindowLayoutArgumentField::urlText() const { return m_url->text(); }

QMenu* WindowLayoutArgumentField::menu()
{
    // Refilling deletes the menu's earlier actions, so a QAction pointer from one call must not be
    // kept past the next.
    fillMenu();
    return m_menu;
}

void WindowLayoutArgumentField::fillMenu()
{
    m_menu->clear();
    m_menu->addAction(argumentText("None"), this, [this] { clear(); });
    m_menu->addAction(argumentText("Choose File\u2026"), this, [this] { choosePath(false); });
    m_menu->addAction(argumentText("Choose Folder\u2026"), this, [this] { choosePath(true); });
    m_menu->addAction(argumentText("Enter URL\u2026"), this, [this] { beginURLEntry(); });
    const auto quicklinks = m_environment.quicklinks ? m_environment.quicklinks()
                                                     : std::vector<std::pair<QString, QString>>{};
    // Without quicklinks the section heading is left out too.
    if (quicklinks.empty())
        return;
    m_menu->addSection(argumentText("Quicklinks"));
    // Each action copies its link, as the list is gone by the time the user chooses.
    for (const auto& [name, link] : quicklinks) {
        // The name is the user's own text: shown as it is, never as a mnemonic.
        m_menu->addAction(kit::literalMenuText(name), this, [this, link] { useQuicklink(link); });
    }
}

void WindowLayoutArgumentField::clear()
{
    m_isEditingURL = false;
    {
        const QSignalBlocker block(m_url);
        m_url->clear();
    }
    m_draft.setSelectedArgument(std::nullopt);
    refresh();
}

void WindowLayoutArgumentField::choosePath(bool folder)
{
    std::optional<QString> chosen;
    // A supplied function replaces the dialog entirely.
    if (m_environment.choosePath) {
        chosen = m_environment.choosePath(folder, this);
    } else {
        QFileDialog dialog(window());
        dialog.setFileMode(folder ? QFileDialog::Directory : QFileDialog::ExistingFile);
        dialog.setOption(QFileDialog::ShowDirsOnly, folder);
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.activateWindow();
        dialog.raise();
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().front();
    }
    // A cancel leaves before anything is touched, so an open URL field stays open with its text.
    if (!chosen || chosen->isEmpty())
        return;
    m_isEditingURL = false;
    // Cleaning comes first because it drops a trailing slash: /home/ada/Code/ becomes
    // /home/ada/Code, then ~/Code.
    m_draft.setSelectedArgument(abbreviatedPath(QDir::cleanPath(*chosen), homeDirectory()));
    refresh();
}

void WindowLayoutArgumentField::beginURLEntry()
{
    const WindowLayoutEntry* selected = m_draft.selectedEntry();
    {
        const QSignalBlocker block(m_url);
        // Starts from the stored text, not the label's expanded form, so ~/Projects is offered
        // with its tilde. Nothing is written until the user types.
        m_url->setText(selected ? selected->argument.value_or(QString()) : QString());
    }
    m_isEditingURL = true;
    // With no entry selected, this call resets the flag just set and the field does not open.
    refresh();
}

void WindowLayoutArgumentField::useQuicklink(const QString& link)
{
    m_isEditingURL = false;
    // Stored exactly as given. Unlike a chosen path, it is neither cleaned nor shortened.
    m_draft.setSelectedArgument(link);
    refresh();
}

WindowLayoutArgumentField::Destination WindowLayoutArgumentField::destinationLabel() const
{
    const WindowLayoutEntry* selected = m_draft.selectedEntry();
    // An argument that cannot be classified stays in the draft while the label reads "None", so
    // the label alone does not tell whether one is stored.
    if (selected && selected->argument)
        if (const auto destination = QuicklinkDestination::classify(*selected->argument, homeDirectory()))
            return {destination->symbolName(), destination->kind() == QuicklinkDestination::Kind::path
                                                   ? destination->filePath()
                                                   : destination->url().toString(QUrl::FullyEncoded)};
    return {std::nullopt, argumentText("None")};
}

void WindowLayoutArgumentField::refresh()
{
    // Another entry chosen while the URL field is open: the field stays open with its text, and
    // only its next change is written, to the entry selected then. With no entry left selected
    // typing would have nowhere to go, so the field closes.
    if (!m_draft.selectedEntry() && m_isEditingURL) {
        m_isEditingURL = false;
        const QSignalBlocker block(m_url);
        m_url->clear();
    }
    // Hides the whole frame; hiding the line edit alone would leave an empty box.
    m_urlChrome->setVisible(m_isEditingURL);

    const Destination shown = destinationLabel();
    auto* icon = m_button->findChild<QLabel*>(QStringLiteral("windowLayoutArgumentIcon"));
    // The cast rests on the constructor giving this name to a MiddleElidedLabel. That class has no
    // Q_OBJECT, so qobject_cast could not check it; name and type must change together.
    auto* text = static_cast<MiddleElidedLabel*>(m_button->findChild<QLabel*>(QStringLiteral("windowLayoutArgumentLabel")));
    auto* chevron = m_button->findChild<QLabel*>(QStringLiteral("windowLayoutArgumentChevron"));
    const QPalette& colors = palette();
    icon->setVisible(shown.symbol.has_value());
    if (shown.symbol)
        icon->setPixmap(kit::symbolIcon(*shown.symbol, colors.color(QPalette::ButtonText), 16).pixmap(16, 16));
    // The label's paint handler takes its pen from this role, so "None" is drawn in the
    // placeholder colour.
    text->setForegroundRole(shown.symbol ? QPalette::ButtonText : QPalette::PlaceholderText);
    text->setFullText(shown.text);
    // The button is what takes the keyboard: it carries what the argument is now, which its
    // child label only draws.
    m_button->setAccessibleDescription(shown.text);
    chevron->setPixmap(kit::symbolIcon(QStringLiteral("chevron.down"), chevronColor(colors), 12).pixmap(12, 12));
}

bool WindowLayoutArgumentField::event(QEvent* event)
{
    // The base class goes first. The icons are pixmaps with the colour already drawn in, so a new
    // palette reaches them only through another refresh.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::PaletteChange)
        refresh();
    return handled;
}

} // namespace kv
