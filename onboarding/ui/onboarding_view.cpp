#include "onboarding/ui/onboarding_view.h"

#include "hotkeys/hot_key_action.h"
#include "hotkeys/hot_key_manager.h"
#include "hotkeys/ui/qt_key_translation.h"
#include "onboarding/onboarding_keys.h"
#include "onboarding/onboarding_layout.h"
#include "onboarding/onboarding_motion.h"
#include "onboarding/ui/onboarding_parts.h"
#include "palette/kit/brand_artwork.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/form_fields.h"
#include "platform/async.h"
#include "platform/desktop_shortcut_guidance.h"
#include "settings/kit/ui/settings_form.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QClipboard>
#include <QGuiApplication>
#include <QApplication>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>
#include <QWindow>

#include <bit>
#include <cmath>
#include <tuple>
#include <utility>

namespace kv {

using namespace onboarding;
using namespace onboarding_parts;
using Step = OnboardingModel::Step;
namespace Tokens = kit::DesignTokens;

namespace {

QString capsText(const HotKeyBinding& binding)
{
    QStringList caps;
    for (const QString& cap : binding.keyCaps())
        caps << cap;
    return caps.join(u' ');
}

QString bold(const QString& text)
{
    return QStringLiteral("<b>") + text.toHtmlEscaped() + QStringLiteral("</b>");
}

// The pages' spring as an easing curve over its settling time.
qreal pageSpringEasing(qreal progress)
{
    const auto& spring = Tokens::onboardingStepSpring();
    return spring.value(progress * spring.settlingDuration());
}

// A run of the pages' spring from one value to another, told each step.
QVariantAnimation* makeSpringMotion(QObject* parent, std::function<void(double)> step)
{
    auto* motion = new QVariantAnimation(parent);
    motion->setDuration(int(std::lround(1000 * Tokens::onboardingStepSpring().settlingDuration())));
    QEasingCurve curve;
    curve.setCustomType(&pageSpringEasing);
    motion->setEasingCurve(curve);
    QObject::connect(motion, &QVariantAnimation::valueChanged, parent,
                     [step = std::move(step)](const QVariant& value) { step(value.toDouble()); });
    return motion;
}

// A page taller than the page area (a small screen) scrolls there, as the import page's contents
// do, instead of running under the footer; a shorter one fills the area, and its own stretches
// centre it.
QScrollArea* scrollingPage(QWidget* page, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(page);
    // The page's atmosphere shows through, and the desktop at the window's rounded corners: the
    // scroll area has the page fill its background as it takes it.
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    page->setAutoFillBackground(false);
    // The scroll bar starts below the rounded top corner, which it would fill square.
    auto* cornerRoom = new QWidget(scroll);
    cornerRoom->setFixedHeight(int(std::ceil(kCornerRadius)));
    scroll->addScrollBarWidget(cornerRoom, Qt::AlignTop);
    return scroll;
}

// The width a scrolling page's column may take: the area less the page's padding and the room
// the scroll bar takes once the page scrolls.
int columnRoom(const QWidget* page, int areaWidth)
{
    return std::max(0, areaWidth - 2 * int(kHorizontalPadding) - page->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, page));
}

} // namespace

// ---- Pages
// In a namespace of their own, not an anonymous one: the view's parts, a class the program
// links, hold them.
namespace onboarding_pages {

class WelcomePage : public QWidget {
public:
    WelcomePage(kit::KitEnvironment& env, bool animates, QWidget* parent) : QWidget(parent)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(int(kHorizontalPadding), 28, int(kHorizontalPadding), 28);
        layout->setSpacing(28);
        layout->addStretch(1);
        mark = new kit::BrandArtwork::Mark(84, this);
        mark->setFixedSize(84, 84);
        layout->addWidget(mark, 0, Qt::AlignHCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(8);
        auto* title = new TokenLabel(env, tr("Welcome to Kestrova"), boldFont(env, 42), Tokens::textPrimary(), this);
        markAsHeading(title);
        texts->addWidget(title);
        texts->addWidget(new TokenLabel(env, tr("Everything on this computer, one keystroke away."), titleThreeFont(env),
                                        Tokens::textSecondary(), this));
        layout->addLayout(texts);
        carousel = new FeatureCarousel(env, animates, this);
        layout->addWidget(carousel, 0, Qt::AlignHCenter);
        layout->addStretch(1);
    }
    QWidget* mark;
    FeatureCarousel* carousel;
};

class PastingPage : public QWidget {
public:
    PastingPage(kit::KitEnvironment& env, QWidget* parent) : QWidget(parent), m_env(env)
    {
        auto* layout = new QVBoxLayout(this);
        m_layout = layout;
        m_column = new QWidget(this);
        auto* column = new QVBoxLayout(m_column);
        m_columnLayout = column;
        column->setContentsMargins(0, 0, 0, 0);
        m_icon = new CircledSymbol(env, QStringLiteral("accessibility"), 0.5, m_column);
        column->addWidget(m_icon, 0, Qt::AlignHCenter);
        auto* header = new QVBoxLayout;
        header->setSpacing(12);
        auto* title = new TokenLabel(env, tr("Paste in Active App"), boldFont(env, 34), Tokens::textPrimary(), m_column);
        markAsHeading(title);
        header->addWidget(title);
        header->addWidget(new TokenLabel(env, tr("Accessibility lets Kestrova paste clipboard items and insert snippets."),
                                         titleThreeFont(env), Tokens::textSecondary(), m_column));
        column->addLayout(header);
        auto* status = new QVBoxLayout;
        status->setSpacing(10);
        m_status = new StatusCapsule(env, m_column);
        status->addWidget(m_status, 0, Qt::AlignHCenter);
        m_hint = new TokenLabel(env, QString(), env.font(Tokens::calloutFont), Tokens::textSecondary(), m_column);
        status->addWidget(m_hint);
        column->addLayout(status);
        // Centred between stretches, so the wrapped texts are asked their height at the
        // column's own width.
        auto* centred = new QHBoxLayout;
        centred->addStretch(1);
        centred->addWidget(m_column);
        centred->addStretch(1);
        layout->addStretch(1);
        layout->addLayout(centred);
        layout->addStretch(1);
    }
    // `asked`: the desktop's own question comes at the first paste (GNOME), said in place of
    // "Granted"; empty elsewhere.
    void update(bool trusted, const QString& reason, const QString& asked, bool compact, int areaWidth)
    {
        m_columnLayout->setSpacing(compact ? 12 : 20);
        m_layout->setSpacing(0);
        m_layout->setContentsMargins(int(kHorizontalPadding), int(verticalPadding(compact)), int(kHorizontalPadding),
                                     int(verticalPadding(compact)));
        // At most 460 points wide: a long text wraps instead of running across the window.
        m_column->setFixedWidth(std::min(kPastingPageWidth, columnRoom(this, areaWidth)));
        m_icon->setCompact(compact);
        const bool waitsForQuestion = trusted && !asked.isEmpty();
        m_status->setTrusted(trusted, waitsForQuestion);
        m_hint->setVisible(!trusted || waitsForQuestion);
        // Nothing on this desktop grants the access later, so the hint says why it is missing,
        // or when the desktop asks for it.
        m_hint->setText(waitsForQuestion ? asked : reason);
    }

private:
    static constexpr int kPastingPageWidth = 460;
    kit::KitEnvironment& m_env;
    QVBoxLayout* m_layout;
    QWidget* m_column;
    QVBoxLayout* m_columnLayout;
    CircledSymbol* m_icon;
    StatusCapsule* m_status;
    TokenLabel* m_hint;
};

// One of the eleven things an import may take over: a tinted symbol and its label on a tile
// filled with the accent while ticked.
class ImportItemTile : public HoverButton {
public:
    ImportItemTile(kit::KitEnvironment& env, const RaycastImportSelection::Category& category, QWidget* parent)
        : HoverButton(parent), m_env(env)
    {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(category.label);
        auto* row = new QHBoxLayout(this);
        m_row = row;
        m_symbol = new SettingsSymbolTile(QString::fromLatin1(category.symbol), category.tint, SettingsSymbolTile::Scale::row, this);
        m_symbolOpacity = new QGraphicsOpacityEffect(m_symbol);
        m_symbol->setGraphicsEffect(m_symbolOpacity);
        m_label = new TokenLabel(env, category.label, env.font(Tokens::calloutFont), Tokens::textSecondary(), this);
        m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(m_symbol);
        row->addWidget(m_label, 1);
    }
    void update(bool ticked, bool compact)
    {
        setChecked(ticked);
        m_row->setSpacing(compact ? 4 : 8);
        m_row->setContentsMargins(compact ? 8 : 10, compact ? 3 : 5, compact ? 8 : 10, compact ? 3 : 5);
        m_symbolOpacity->setOpacity(ticked ? 1.0 : 0.6);
        QFont font = m_env.font(Tokens::calloutFont);
        font.setWeight(ticked ? QFont::DemiBold : QFont::Normal);
        m_label->setFont(font);
        m_label->setToken(ticked ? Tokens::textPrimary() : Tokens::textSecondary());
        QWidget::update();
    }

protected:
    // The rounded tile takes the press, not the corners of its box.
    bool hitButton(const QPoint& pos) const override
    {
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), 10, 10);
        return tile.contains(QPointF(pos) + QPointF(0.5, 0.5));
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor fill = isChecked() ? Tokens::brandViolet().dark : m_env.color(kit::dynamicOverlayColor(0.05, 0.04));
        if (isChecked())
            fill.setAlphaF(0.28f);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }

private:
    kit::KitEnvironment& m_env;
    QHBoxLayout* m_row;
    SettingsSymbolTile* m_symbol;
    QGraphicsOpacityEffect* m_symbolOpacity;
    TokenLabel* m_label;
};

// A row whose symbol is painted in the room its spacer keeps (the symbol and the 6 to the text),
// so assistive technology meets the sentence alone. The mark is also the row's "statusMark".
class MarkedRow final : public QWidget {
public:
    using QWidget::QWidget;
    QSpacerItem* room = nullptr;
    void setMark(const QPixmap& mark)
    {
        m_mark = mark;
        setProperty("statusMark", mark);
        const int side = mark.isNull() ? 0 : int(std::lround(mark.deviceIndependentSize().width()));
        room->changeSize(mark.isNull() ? 0 : side + 6, side, QSizePolicy::Fixed, QSizePolicy::Fixed);
        if (layout())
            layout()->invalidate();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_mark.isNull() || !room)
            return;
        QPainter painter(this);
        painter.drawPixmap(room->geometry().topLeft(), m_mark);
    }

private:
    QPixmap m_mark;
};

// Assistive technology meets "Items to import" as a disclosure: expandable, expanded while the
// list shows, pressed to open or close it; the count it paints is its value.
class DisclosureAccessible final : public QAccessibleWidget {
public:
    explicit DisclosureAccessible(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::Button) {}
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = widget()->property("kvExpanded").toBool();
        state.collapsed = !state.expanded;
        return state;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return widget()->property("kvCount").toString();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override
    {
        if (action == pressAction())
            static_cast<QAbstractButton*>(widget())->click();
    }
};

QAccessibleInterface* disclosureFactory(const QString&, QObject* object)
{
    auto* button = qobject_cast<QAbstractButton*>(object);
    if (button && button->property("kvDisclosure").toBool())
        return new DisclosureAccessible(button);
    return nullptr;
}

// "Items to import": the chevron, the title and how many are ticked; a click opens or closes the list.
class ImportItemsDisclosure : public HoverButton {
public:
    explicit ImportItemsDisclosure(kit::KitEnvironment& env, QWidget* parent) : HoverButton(parent), m_env(env)
    {
        static const bool installed = [] {
            QAccessible::installFactory(disclosureFactory);
            return true;
        }();
        (void)installed;
        setProperty("kvDisclosure", true);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(tr("Items to import"));
        setFixedHeight(4 + 20 + 4);
        m_turn = makeSpringMotion(this, [this](double amount) {
            m_amount = amount;
            update();
        });
    }
    void setState(bool open, int count, bool animated)
    {
        setProperty("kvCount", QLocale().toString(count));
        if (open != m_open) {
            m_open = open;
            setProperty("kvExpanded", open);
            QAccessible::State changed;
            changed.expanded = true;
            changed.collapsed = true;
            QAccessibleStateChangeEvent event(this, changed);
            QAccessible::updateAccessibility(&event);
            m_turn->stop();
            if (animated) {
                m_turn->setStartValue(m_amount);
                m_turn->setEndValue(open ? 1.0 : 0.0);
                m_turn->start();
            } else {
                m_amount = open ? 1 : 0;
            }
        }
        m_count = count;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF chevron(0, (height() - 12) / 2.0, 12, 12);
        p.save();
        p.translate(chevron.center());
        const double angle = 90 * m_amount;
        if (layoutDirection() == Qt::RightToLeft)
            p.scale(-1, 1);
        p.rotate(angle);
        kit::drawSymbol(p, QStringLiteral("chevron.right"), QRectF(-6, -6, 12, 12), m_env.color(Tokens::textPrimary()),
                        QFont::DemiBold);
        p.restore();
        QFont title = m_env.font(Tokens::bodyFont);
        title.setWeight(QFont::Medium);
        p.setFont(title);
        p.setPen(m_env.color(Tokens::textPrimary()));
        p.drawText(QRectF(12 + 6, 0, width() - 18, height()), Qt::AlignLeft | Qt::AlignVCenter, tr("Items to import"));
        QFont digits = m_env.font(Tokens::bodyFont);
        p.setFont(digits);
        p.setPen(m_env.color(Tokens::textSecondary()));
        // Monospaced digits: each in a cell as wide as the widest digit, so the count keeps its
        // width as it changes.
        const QFontMetricsF metrics(digits);
        const QString count = QLocale().toString(m_count);
        double cell = 0;
        for (QChar digit = QLatin1Char('0'); digit <= QLatin1Char('9'); digit = QChar(digit.unicode() + 1))
            cell = std::max(cell, metrics.horizontalAdvance(digit));
        double x = width();
        for (qsizetype i = count.size() - 1; i >= 0; --i) {
            const QChar c = count.at(i);
            const double w = c.isDigit() ? std::max(cell, metrics.horizontalAdvance(c)) : metrics.horizontalAdvance(c);
            x -= w;
            p.drawText(QRectF(x, 0, w, height()), Qt::AlignHCenter | Qt::AlignVCenter, QString(c));
        }
    }

private:
    kit::KitEnvironment& m_env;
    bool m_open = false;
    // How far the chevron has turned toward open.
    double m_amount = 0;
    QVariantAnimation* m_turn;
    int m_count = 0;
};

// A wrapped label that asks for its text's width on one line. Between stretches Qt gives a
// wrapped label the width it guesses for it, a quarter of eighty characters for a short text,
// which broke the one-line hint under the card into three short lines.
class OneLineStatusLabel final : public TokenLabel {
public:
    using TokenLabel::TokenLabel;
    QSize sizeHint() const override
    {
        const QMargins margins = contentsMargins();
        const int line = fontMetrics().horizontalAdvance(text()) + margins.left() + margins.right() + 2 * margin() + 1;
        const int width = std::max(TokenLabel::sizeHint().width(), line);
        return QSize(width, heightForWidth(width));
    }
};

// The padding between the card and the items section outside the part that scrolls to the top.
constexpr double itemsOuterPadding(bool compact)
{
    return compact ? -6 : 2;
}

class ImportPage : public QWidget {
public:
    ImportPage(kit::KitEnvironment& env, OnboardingModel& model, std::function<std::optional<QUrl>()> chooseFile,
               std::function<bool()> motionAllowed, QWidget* parent)
        : QWidget(parent), m_env(env), m_model(model), m_motionAllowed(std::move(motionAllowed))
    {
        // The opened list of items can be taller than the window: the page scrolls then, and
        // stays centred while it is shorter.
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        m_scroll = new QScrollArea(this);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setWidgetResizable(true);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->setAutoFillBackground(false);
        m_scroll->viewport()->setAutoFillBackground(false);
        outer->addWidget(m_scroll);
        auto* content = new QWidget;
        m_scroll->setWidget(content);
        // The scroll area fills what it is given; the page's atmosphere shows through instead.
        content->setAutoFillBackground(false);
        auto* layout = new QVBoxLayout(content);
        m_layout = layout;
        layout->setSpacing(20);
        layout->addStretch(1);
        m_column = new QWidget(content);
        auto* column = new QVBoxLayout(m_column);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(20);
        auto* title = new TokenLabel(env, tr("Import from Raycast"), boldFont(env, 34), Tokens::textPrimary(), m_column);
        markAsHeading(title);
        column->addWidget(title);
        column->addWidget(new TokenLabel(env, tr("Bring your shortcuts, favorites, and clipboard history along."),
                                         titleThreeFont(env), Tokens::textSecondary(), m_column));
        auto* cardAndItems = new QVBoxLayout;
        cardAndItems->setSpacing(0);
        m_card = new FileCard(env, m_column);
        m_card->onChoose = [this, chooseFile] {
            if (!chooseFile)
                return;
            if (auto url = chooseFile())
                m_model.choose(*url);
        };
        m_card->onRemove = [this] { m_model.choose(std::nullopt); };
        m_card->onDrop = [this](const QList<QUrl>& urls) {
            if (urls.size() == 1)
                m_model.choose(urls.front());
        };
        m_card->setFooter(buildPassphraseRow());
        cardAndItems->addWidget(m_card);
        m_items = buildItemsSection();
        cardAndItems->addWidget(m_items);
        column->addLayout(cardAndItems);
        // The status line: the import's result with its symbol, or the hint.
        m_statusRow = new MarkedRow(m_column);
        auto* statusLayout = new QHBoxLayout(m_statusRow);
        statusLayout->setContentsMargins(0, 0, 0, 0);
        statusLayout->setSpacing(6);
        statusLayout->addStretch(1);
        m_statusRow->room = new QSpacerItem(0, 14, QSizePolicy::Fixed, QSizePolicy::Fixed);
        statusLayout->addItem(m_statusRow->room);
        m_status = new OneLineStatusLabel(env, QString(), env.font(Tokens::calloutFont), Tokens::textSecondary(), m_statusRow);
        m_status->setObjectName(QStringLiteral("importStatus"));
        statusLayout->addWidget(m_status);
        statusLayout->addStretch(1);
        column->addWidget(m_statusRow);
        // Centred between stretches, not by alignment: an aligned item is asked its height for
        // the whole row's width, where the wrapped subtitle takes a line less, and the card was
        // cut off by that line.
        auto* centred = new QHBoxLayout;
        centred->addStretch(1);
        centred->addWidget(m_column);
        centred->addStretch(1);
        layout->addLayout(centred);
        layout->addStretch(1);
    }
    void update(bool compact)
    {
        m_compact = compact;
        const auto& file = m_model.file();
        // Another file closes the list and forgets the field's own state (revealed, focus).
        if (file != m_shownFile) {
            m_shownFile = file;
            m_showsItems = false;
            m_closing->stop();
            m_list->setMaximumHeight(QWIDGETSIZE_MAX);
            m_passphrase->setRevealed(false);
            m_passphrase->field()->clearFocus();
        }
        // While the list is open the page is taller than the window and no longer centred: a
        // top padding of half what the closed page left free keeps the header where it stood.
        const int pad = int(verticalPadding(compact));
        const int contentHeight = std::max(0, m_scroll->viewport()->height() - 2 * pad);
        const int keepHeader = m_showsItems ? std::max(0, (contentHeight - m_collapsedHeight) / 2) : 0;
        m_layout->setContentsMargins(int(kHorizontalPadding), pad + keepHeader, int(kHorizontalPadding), pad);
        // Narrower where the window is: the card's buttons stay inside it.
        m_column->setFixedWidth(std::min(m_model.isRaycastExport() ? 552 : 460, columnRoom(this, width())));
        m_card->setState(file ? std::optional<QString>(QFileInfo(file->toLocalFile()).fileName()) : std::nullopt,
                         m_model.isRaycastExport(), compact);
        // Disabling the page takes the focus from the passphrase; a failed import gives it back
        // so the user can correct the passphrase at once.
        if (m_model.importing() && window()->focusWidget() == m_passphrase->field())
            m_refocusPassphrase = true;
        setEnabled(!m_model.importing());
        using Kind = OnboardingModel::ImportStatus::Kind;
        const auto& status = m_model.status();
        const bool offersImport = m_model.isRaycastExport() && m_model.canImportAtAll()
                               && (!status || status->kind == Kind::failure);
        m_card->setFooterVisible(offersImport);
        if (m_passphrase->text() != m_model.passphrase())
            m_passphrase->setText(m_model.passphrase());
        m_items->setVisible(offersImport);
        if (!m_model.importing() && m_refocusPassphrase) {
            m_refocusPassphrase = false;
            if (offersImport)
                m_passphrase->field()->setFocus();
        }
        updateItems(compact);
        std::optional<QString> symbol;
        if (status) {
            const kit::DynamicColor& tone = status->kind == Kind::success ? Tokens::statusSuccess() : Tokens::statusCaution();
            m_status->setToken(tone);
            m_status->setText(status->message);
            symbol = status->kind == Kind::success ? QStringLiteral("checkmark.circle.fill")
                                                   : QStringLiteral("exclamationmark.triangle.fill");
            const qreal ratio = devicePixelRatioF();
            QPixmap icon(QSize(14, 14) * ratio);
            icon.setDevicePixelRatio(ratio);
            icon.fill(Qt::transparent);
            QPainter painter(&icon);
            painter.setRenderHint(QPainter::Antialiasing);
            kit::drawSymbol(painter, *symbol, QRectF(0, 0, 14, 14), m_env.color(tone));
            painter.end();
            m_statusRow->setMark(icon);
        } else if (!file) {
            m_status->setToken(Tokens::textSecondary());
            m_status->setText(tr("Optional — you can import later in Settings › Backup."));
        } else if (m_model.isRaycastExport() && !m_model.canImportAtAll()) {
            m_status->setToken(Tokens::statusCaution());
            m_status->setText(tr("Importing a Raycast export isn't available in this version of Kestrova yet."));
        } else {
            m_status->setText(QString());
        }
        m_status->setAlignment(symbol ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
        // A wrapping label asks for less than a line; a result takes the line it needs.
        const int line = QFontMetrics(m_status->font()).horizontalAdvance(m_status->text()) + 2;
        m_status->setMinimumWidth(symbol ? std::min(line, m_column->maximumWidth() - 20) : 0);
        if (!symbol)
            m_statusRow->setMark(QPixmap());
        m_statusRow->setVisible(!m_status->text().isEmpty() && !m_model.importing());
    }

private:
    QWidget* buildPassphraseRow()
    {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->setSpacing(20);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto* title = new TokenLabel(m_env, tr("Passphrase"), m_env.font(Tokens::headlineFont), Tokens::textPrimary(), row);
        title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        auto* hint = new TokenLabel(m_env, tr("Set during export."), m_env.font(Tokens::calloutFont), Tokens::textSecondary(), row);
        hint->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        hint->setWordWrap(true);
        texts->addWidget(title);
        texts->addWidget(hint);
        layout->addLayout(texts, 1);
        m_passphrase = new kit::RevealableSecureField(tr("Passphrase"), m_env, row);
        m_passphrase->setObjectName(QStringLiteral("importPassphrase"));
        m_passphrase->setMaximumWidth(196);
        QObject::connect(m_passphrase, &kit::RevealableSecureField::textEdited, row,
                         [this](const QString& text) { m_model.setPassphrase(text); });
        layout->addWidget(m_passphrase);
        return row;
    }

    QWidget* buildItemsSection()
    {
        auto* section = new QWidget(m_column);
        auto* column = new QVBoxLayout(section);
        m_itemsColumn = column;
        column->setContentsMargins(0, 12, 0, 0);
        m_disclosure = new ImportItemsDisclosure(m_env, section);
        m_disclosure->setObjectName(QStringLiteral("importItemsDisclosure"));
        QObject::connect(m_disclosure, &QAbstractButton::clicked, section, [this] {
            // Closing slides the list shut on the spring; opening shows it at once, and the
            // scroll that follows moves on the spring.
            const bool closing = m_showsItems;
            if (!closing)
                m_collapsedHeight = m_column->height();
            m_showsItems = !m_showsItems;
            m_closing->stop();
            m_list->setMaximumHeight(QWIDGETSIZE_MAX);
            if (closing && motionAllowed()) {
                m_closing->setStartValue(double(m_list->height()));
                m_closing->setEndValue(0.0);
                m_closing->start();
            }
            m_turnsChevron = motionAllowed();
            update(m_compact);
            m_turnsChevron = false;
            if (m_showsItems) {
                // Once laid out, the items section comes to the top of the page.
                QTimer::singleShot(0, m_scroll, [this] { revealItems(); });
            }
        });
        column->addWidget(m_disclosure);
        m_list = new QWidget(section);
        m_closing = makeSpringMotion(m_list, [this](double height) { m_list->setMaximumHeight(int(std::lround(height))); });
        QObject::connect(m_closing, &QVariantAnimation::finished, m_list, [this] {
            m_list->setMaximumHeight(QWIDGETSIZE_MAX);
            update(m_compact);
        });
        m_scrolling = makeSpringMotion(m_list, [this](double value) {
            m_scroll->verticalScrollBar()->setValue(int(std::lround(value)));
        });
        auto* listColumn = new QVBoxLayout(m_list);
        m_listColumn = listColumn;
        listColumn->setContentsMargins(0, 0, 0, 0);
        m_grid = new QGridLayout;
        m_grid->setColumnStretch(0, 1);
        m_grid->setColumnStretch(1, 1);
        const auto categories = RaycastImportSelection::categories();
        for (std::size_t i = 0; i < categories.size(); ++i) {
            auto* tile = new ImportItemTile(m_env, categories[i], m_list);
            tile->setObjectName(QStringLiteral("importItem-") + QString::number(categories[i].option));
            const std::int64_t option = categories[i].option;
            QObject::connect(tile, &QAbstractButton::clicked, m_list,
                             [this, option] { m_model.setSelection(int(m_model.selection() ^ option)); });
            m_grid->addWidget(tile, int(i / 2), int(i % 2));
            m_tiles.emplace_back(option, tile);
        }
        listColumn->addLayout(m_grid);
        m_toggleAll = new QPushButton(m_list);
        m_toggleAll->setObjectName(QStringLiteral("importToggleAll"));
        m_toggleAll->setFlat(true);
        m_toggleAll->setCursor(Qt::PointingHandCursor);
        QObject::connect(m_toggleAll, &QPushButton::clicked, m_list, [this] {
            m_model.setSelection(m_model.selection() == int(RaycastImportOptions::all) ? 0 : int(RaycastImportOptions::all));
        });
        listColumn->addWidget(m_toggleAll, 0, Qt::AlignLeft);
        column->addWidget(m_list);
        // The space a page-tall section has beyond its list stays below it.
        column->addStretch(1);
        return section;
    }

    void updateItems(bool compact)
    {
        const int selection = m_model.selection();
        m_itemsColumn->setSpacing(compact ? 8 : 12);
        // The section's own top padding (28 compact, 12) and, above what scrolling aims at,
        // a further −6 or 2 from the card.
        m_itemsColumn->setContentsMargins(0, int(itemsOuterPadding(compact)) + (compact ? 28 : 12), 0, 0);
        m_listColumn->setSpacing(compact ? 12 : 18);
        m_grid->setHorizontalSpacing(compact ? 4 : 6);
        m_grid->setVerticalSpacing(compact ? 4 : 6);
        m_disclosure->setState(m_showsItems, std::popcount(static_cast<unsigned>(selection)), m_turnsChevron);
        m_list->setVisible(m_showsItems || m_closing->state() == QAbstractAnimation::Running);
        // While open, the section with the page's bottom padding is at least as tall as the
        // page, so it can always be scrolled to the top of the page however short the list is.
        const int reach = std::max(0, m_scroll->viewport()->height() - int(verticalPadding(compact)) + int(itemsOuterPadding(compact)));
        m_items->setMinimumHeight(m_showsItems ? reach : 0);
        for (auto& [option, tile] : m_tiles)
            tile->update((selection & option) == option, compact);
        const bool all = selection == int(RaycastImportOptions::all);
        m_toggleAll->setText(all ? tr("Deselect All") : tr("Select All"));
        QFont font = m_env.font(Tokens::bodyFont);
        font.setWeight(QFont::Medium);
        m_toggleAll->setFont(font);
        QPalette palette = m_toggleAll->palette();
        palette.setColor(QPalette::ButtonText, Tokens::brandViolet().dark);
        m_toggleAll->setPalette(palette);
    }

    bool motionAllowed() const { return m_motionAllowed && m_motionAllowed(); }

    void revealItems()
    {
        if (!m_showsItems)
            return;
        QScrollBar* bar = m_scroll->verticalScrollBar();
        const int target = std::min(m_items->mapTo(m_scroll->widget(), QPoint()).y() + int(itemsOuterPadding(m_compact)),
                                    bar->maximum());
        m_scrolling->stop();
        if (!motionAllowed()) {
            bar->setValue(target);
            return;
        }
        m_scrolling->setStartValue(double(bar->value()));
        m_scrolling->setEndValue(double(target));
        m_scrolling->start();
    }

    kit::KitEnvironment& m_env;
    OnboardingModel& m_model;
    std::function<bool()> m_motionAllowed;
    QVariantAnimation* m_closing = nullptr;
    QVariantAnimation* m_scrolling = nullptr;
    bool m_turnsChevron = false;
    // The page's own height the last time the list was opened from closed.
    int m_collapsedHeight = 0;
    QScrollArea* m_scroll;
    QVBoxLayout* m_layout;
    QWidget* m_column;
    FileCard* m_card;
    kit::RevealableSecureField* m_passphrase = nullptr;
    QWidget* m_items = nullptr;
    QVBoxLayout* m_itemsColumn = nullptr;
    ImportItemsDisclosure* m_disclosure = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listColumn = nullptr;
    QGridLayout* m_grid = nullptr;
    std::vector<std::pair<std::int64_t, ImportItemTile*>> m_tiles;
    QPushButton* m_toggleAll = nullptr;
    MarkedRow* m_statusRow;

    TokenLabel* m_status;
    std::optional<QUrl> m_shownFile;
    bool m_showsItems = false;
    bool m_compact = false;
    bool m_refocusPassphrase = false;
};

class ShortcutPage : public QWidget {
public:
    ShortcutPage(kit::KitEnvironment& env, OnboardingShortcutSession& session, std::function<bool()> launchAtLogin,
                 std::function<bool(bool)> setLaunchAtLogin, const QString& program, QWidget* parent)
        : QWidget(parent), m_env(env), m_session(session)
    {
        m_title = new TokenLabel(env, QString(), boldFont(env, 34), Tokens::textPrimary(), this);
        markAsHeading(m_title);
        m_subtitle = new TokenLabel(env, QString(), titleThreeFont(env), Tokens::textSecondary(), this);
        m_subtitle->setTextFormat(Qt::RichText);
        m_keys = new KeyRowView(env, this);
        m_card = new NoticeCard(env, this);
        m_launch = new QWidget(this);
        auto* row = new QHBoxLayout(m_launch);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addStretch(1);
        m_switch = new SettingsSwitch(m_launch);
        m_switch->setCheckable(true);
        m_switch->setChecked(launchAtLogin ? launchAtLogin() : false);
        // Its caption is a label of its own: a screen reader hears it on the switch.
        m_switch->setAccessibleName(tr("Launch at login"));
        // A change the desktop refused leaves the switch where the login item really is.
        QObject::connect(m_switch, &QAbstractButton::toggled, m_switch, [this, setLaunchAtLogin](bool on) {
            if (!setLaunchAtLogin)
                return;
            if (const bool real = setLaunchAtLogin(on); real != on) {
                const QSignalBlocker quiet(m_switch);
                m_switch->setChecked(real);
            }
        });
        row->addWidget(new TokenLabel(env, tr("Launch at login"), env.font(Tokens::bodyFont), Tokens::textPrimary(), m_launch));
        row->addWidget(m_switch);
        row->addStretch(1);
        if (shortcutDesktopFromEnvironment() == ShortcutDesktop::sway) {
            // sway runs no autostart entries itself, so the switch alone would start nothing there.
            m_launchNote = new TokenLabel(env, tr("sway starts no autostart entries on its own: add “exec %1 hide” to ~/.config/sway/config too.")
                                                   .arg(program),
                                          env.font(Tokens::calloutFont), Tokens::textSecondary(), this);
            m_launchNote->setObjectName(QStringLiteral("launchAtLoginNote"));
            m_launchNote->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            m_launchNote->setWordWrap(true);
        }
        m_card->onAction = [this] { act(); };
        // Its parts sit where readyPageGeometry puts them, so its height for a width is said here:
        // the scrolling around it gives it at least that much.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    // What the parts need at the smallest keys, with the padding below them.
    int heightForWidth(int width) const override
    {
        const KeyRow row = m_keys->row();
        const ReadyPageGeometry g = readyPageGeometry(QSizeF(width, kFooterHeight), [&row](double unit) { return rowWidth(row, unit); });
        return int(std::ceil(g.launchAtLogin.bottom() + verticalPadding(false) + noteBeyondPadding(width)));
    }

    void refresh()
    {
        const HotKeyBinding shown = m_session.shownBinding();
        const bool usable = m_session.isUsable();
        m_title->setText(usable ? tr("Try Your Shortcut") : tr("Set Up Your Launcher"));
        m_notice = m_session.notice();
        const bool inDesktop = m_notice && m_notice->kind == OnboardingShortcutSession::Notice::Kind::bindInDesktop;
        m_subtitle->setText(usable ? tr("Press %1 to open Kestrova, or type a new shortcut.").arg(bold(capsText(shown)))
                            : inDesktop ? tr("Kestrova can't register shortcuts in this session; your desktop can.").toHtmlEscaped()
                                        : tr("Type the shortcut you want to open Kestrova with.").toHtmlEscaped());
        // No key of this page reaches Kestrova then: the guidance takes the keys' place.
        m_keys->setVisible(!inDesktop);
        HotKeyManager& hotKeys = m_session.hotKeys();
        m_keys->setRow(keyRow(hotKeys.binding(HotKeyAction::togglePalette()), m_session.heldKeyCaps(), m_session.isConfirmed()));
        m_card->setNotice(describe(m_notice));
        m_card->setEnabled(!m_session.isConfirmed());
        m_switch->setEnabled(!m_session.isConfirmed());
        relayout();
    }

    NoticeCard::Content describe(const std::optional<OnboardingShortcutSession::Notice>& notice) const
    {
        using Kind = OnboardingShortcutSession::Notice::Kind;
        if (!notice)
            return {};
        const QString shortcut = bold(capsText(m_session.shownBinding()));
        NoticeCard::Content c;
        c.visible = true;
        switch (notice->kind) {
        case Kind::rejected:
            c.title = tr("%1 is used by %2").arg(bold(capsText(notice->conflict->binding)), notice->conflict->owner.toHtmlEscaped());
            c.detail = tr("Press a different shortcut.");
            c.warning = true;
            break;
        case Kind::taken:
            c.title = tr("%1 is already in use").arg(shortcut);
            c.detail = tr("Disable or change it where it’s assigned to use it in Kestrova.");
            c.warning = true;
            if (notice->alternative)
                c.button = tr("Use %1").arg(capsText(*notice->alternative));
            break;
        case Kind::heldBySpotlight:
            c.title = tr("The desktop's launcher also uses %1").arg(shortcut);
            c.detail = tr("Turn off its shortcut and use it for Kestrova.");
            c.button = tr("Replace");
            break;
        case Kind::suggestion:
            c.title = tr("Open Kestrova with %1?").arg(shortcut);
            c.detail = tr("It’s free on this computer, and you can change it anytime.");
            c.button = tr("Use %1").arg(capsText(m_session.shownBinding()));
            break;
        case Kind::needsAccessibility:
            c.title = tr("%1 needs Accessibility access").arg(shortcut);
            // This desktop has nowhere to grant it: only another shortcut helps.
            c.detail = tr("This desktop doesn't let Kestrova watch modifier keys. Type a different shortcut.");
            c.warning = true;
            break;
        case Kind::bindInDesktop:
            if (!notice->guidance->addableBinding.isEmpty() && m_desktopShortcut != DesktopShortcut::failed) {
                // GNOME: one press adds the shortcut to the desktop's own list, where the user
                // finds and changes it later.
                if (m_desktopShortcut == DesktopShortcut::added) {
                    c.title = tr("%1 now opens Kestrova").arg(shortcut);
                    c.detail = tr("It's in Settings → Keyboard → View and Customise Shortcuts → Custom Shortcuts, where you can change it.");
                } else {
                    c.title = tr("Open Kestrova with %1?").arg(shortcut);
                    c.detail = tr("Kestrova adds it to your desktop's custom shortcuts, running “%1”.").arg(notice->guidance->command);
                    c.button = m_desktopShortcut == DesktopShortcut::adding ? tr("Adding…") : tr("Add Shortcut");
                }
                break;
            }
            c.title = tr("Open Kestrova with a shortcut of your desktop").toHtmlEscaped();
            c.detail = notice->guidance->place + QLatin1Char('\n') + notice->guidance->command;
            if (m_desktopShortcut == DesktopShortcut::failed)
                c.detail = m_desktopShortcutError + QLatin1Char('\n') + c.detail;
            c.button = m_copied ? tr("Copied") : tr("Copy Command");
            break;
        case Kind::spotlightOff:
            c.title = tr("%1 now opens Kestrova").arg(shortcut);
            c.detail = tr("The desktop launcher’s shortcut is turned off.");
            c.button = tr("Undo");
            break;
        }
        return c;
    }

    void act()
    {
        using Kind = OnboardingShortcutSession::Notice::Kind;
        if (!m_notice || m_session.isConfirmed())
            return;
        switch (m_notice->kind) {
        case Kind::taken: m_session.useAlternative(); break;
        case Kind::heldBySpotlight: m_session.replaceSpotlight(); break;
        case Kind::suggestion: m_session.useSuggestion(); break;
        case Kind::spotlightOff: m_session.restoreSpotlight(); break;
        case Kind::bindInDesktop:
            if (!m_notice->guidance->addableBinding.isEmpty() && m_desktopShortcut == DesktopShortcut::offered) {
                m_desktopShortcut = DesktopShortcut::adding;
                refresh();
                runOffMain(this, [add = m_session.addToDesktop, guidance = *m_notice->guidance] { return add(guidance); },
                           [this](std::expected<void, QString> added) {
                               m_desktopShortcut = added ? DesktopShortcut::added : DesktopShortcut::failed;
                               if (added)
                                   m_session.setAddedToDesktop();
                               else
                                   m_desktopShortcutError = added.error();
                               refresh();
                           });
                break;
            }
            if (m_desktopShortcut == DesktopShortcut::adding || m_desktopShortcut == DesktopShortcut::added)
                break;
            QGuiApplication::clipboard()->setText(m_notice->guidance->command);
            m_copied = true;
            refresh();
            break;
        default: break;
        }
    }

    void relayout()
    {
        // The page fills the view's page area, whose origin is the view's, or is taller and
        // scrolls there. The stack is centred above what the note under the switch, where there
        // is one, needs beyond the bottom padding.
        const QSizeF size(width(), height() - noteBeyondPadding(width()) + kFooterHeight);
        const KeyRow row = m_keys->row();
        const ReadyPageGeometry g = readyPageGeometry(size, [&row](double unit) { return rowWidth(row, unit); });
        m_title->setGeometry(g.title.toRect());
        m_subtitle->setGeometry(g.subtitle.toRect());
        m_keys->setGeometry(g.keys.toRect());
        m_keys->setUnit(g.keyUnit);
        QRectF card = g.noticeCard;
        QRectF button = g.noticeButton;
        if (!m_keys->isVisibleTo(this)) {
            // The guidance runs to a few lines: the card takes the keys' place, its button under the text.
            card.setTop(g.keys.top());
            button.moveBottom(card.bottom() - 14);
        }
        m_card->setGeometry(card.toRect());
        m_card->placeButton(button.translated(-card.topLeft()).toRect());
        m_launch->setGeometry(g.launchAtLogin.toRect());
        if (m_launchNote) {
            const QRect under = g.launchAtLogin.toRect();
            m_launchNote->setGeometry(under.left(), under.bottom() + 5, under.width(), m_launchNote->heightForWidth(under.width()));
        }
    }

    KeyRowView* keys() const { return m_keys; }

    // The note under the switch hangs in the bottom padding, down to the compact padding below
    // it; this is what it needs beyond that, none without a note.
    int noteBeyondPadding(int width) const
    {
        if (!m_launchNote)
            return 0;
        const int room = 5 + m_launchNote->heightForWidth(std::max(0, width - 2 * int(kHorizontalPadding)));
        return std::max(0, room - int(verticalPadding(false) - verticalPadding(true)));
    }

    // The switch is bound to the setting: a change made in Settings shows here too.
    void followLaunchAtLogin(const std::function<Subscription(std::function<void()>)>& observe, std::function<bool()> read)
    {
        m_launchWatch = observe([this, read = std::move(read)] {
            if (!read)
                return;
            const QSignalBlocker quiet(m_switch);
            m_switch->setChecked(read());
        });
    }

protected:
    void resizeEvent(QResizeEvent*) override { relayout(); }

private:
    kit::KitEnvironment& m_env;
    OnboardingShortcutSession& m_session;
    std::optional<OnboardingShortcutSession::Notice> m_notice;
    bool m_copied = false;
    enum class DesktopShortcut { offered, adding, added, failed };
    DesktopShortcut m_desktopShortcut = DesktopShortcut::offered;
    QString m_desktopShortcutError;
    TokenLabel* m_title;
    TokenLabel* m_subtitle;
    KeyRowView* m_keys;
    NoticeCard* m_card;
    QWidget* m_launch;
    TokenLabel* m_launchNote = nullptr;
    SettingsSwitch* m_switch;
    Subscription m_launchWatch;
};

} // namespace onboarding_pages

struct OnboardingView::Parts {
    QWidget* pageHost = nullptr;
    onboarding_pages::WelcomePage* welcome = nullptr;
    onboarding_pages::PastingPage* pasting = nullptr;
    onboarding_pages::ImportPage* import = nullptr;
    onboarding_pages::ShortcutPage* shortcut = nullptr;
    // What scrolls each page but the import page, which scrolls its contents itself.
    QScrollArea* welcomeArea = nullptr;
    QScrollArea* pastingArea = nullptr;
    QScrollArea* shortcutArea = nullptr;
    // The page area's child that shows the current page.
    QWidget* current = nullptr;
    Footer* footer = nullptr;
    CloseDot* close = nullptr;
    OnboardingFooter footerState;
    bool trusted = false;
    QTimer accessibilityPoll;
    QTimer finishTimer;
    // The slide between pages.
    QPixmap leaving, entering;
    bool movesForward = true;
    QElapsedTimer slideClock;
    QTimer slideTimer;
    double slideDuration = 0;
    // The step whose page shows, and the one the slide left.
    Step shownStep = Step::welcome;
    Step slideFrom = Step::welcome;
    // The reveal.
    std::optional<double> reveal;
    QPixmap revealImage;
    // Keys of the program's own windows reach the shortcut capture while the launcher records.
    bool forwardingKeys = false;
    ModifierSideTracker sides;
    bool windowActive = false;
    Subscription modelSubscription, sessionSubscription, hotKeySubscription, captureSubscription;
    std::optional<HotKeyBinding> lastBinding;
    bool lastPressed = false;

    // The page area's child that shows the step's page.
    QWidget* pageFor(Step step) const
    {
        switch (step) {
        case Step::welcome: return welcomeArea;
        case Step::accessibility: return pastingArea;
        case Step::importData: return import;
        case Step::ready: return shortcutArea;
        }
        return welcomeArea;
    }
    // The atmosphere, drawn once per size and appearance.
    QImage atmosphere;
    bool atmosphereDark = false;
    // The one painted ahead while the window is built and mapped, for the size, scale and
    // appearance it is expected at.
    WorkAhead<QImage, std::tuple<QSize, qreal, bool>> atmosphereAhead;
};

OnboardingView::OnboardingView(OnboardingModel& model, OnboardingViewServices services, QWidget* parent)
    : QWidget(parent), m_model(model), m_services(std::move(services)), m_parts(std::make_unique<Parts>())
{
    kit::KitEnvironment& env = *m_services.kit;
    Parts& p = *m_parts;
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TranslucentBackground, m_services.translucent);
    p.trusted = m_services.accessibilityTrusted ? m_services.accessibilityTrusted() : true;
    if (m_services.expectedSize.isValid()) {
        // Painted while the pages below are built and the window manager maps the window.
        p.atmosphereAhead.start({m_services.expectedSize, m_services.expectedPixelRatio, env.isDark()},
                                [size = m_services.expectedSize, ratio = m_services.expectedPixelRatio,
                                 rounded = m_services.translucent, look = kit::BrandArtwork::atmosphereLook(env)] {
                                    return kit::BrandArtwork::atmosphereImage(size, ratio, rounded ? kCornerRadius : 0, look);
                                });
    }
    p.pageHost = new QWidget(this);
    const bool carouselMoves = motionAllowed();
    p.welcome = new onboarding_pages::WelcomePage(env, carouselMoves, nullptr);
    p.welcomeArea = scrollingPage(p.welcome, p.pageHost);
    p.welcome->carousel->setMotionAllowed([this] { return motionAllowed(); });
    p.welcome->carousel->setCoverageWatch(m_services.watchCovered);
    p.welcomeArea->hide();
    // The other pages are built when their steps are first reached: the first frame, which
    // shows the welcome page, neither builds nor lays them out.
    p.footer = new Footer(env, this);
    p.footer->setObjectName(QStringLiteral("onboardingFooter"));
    p.footer->onBack = [this] { goBack(); };
    p.footer->onSkip = [this] { skip(); };
    p.footer->onPrimary = [this] { performPrimary(); };
    p.close = new CloseDot(env, this);
    p.close->setToolTip(tr("Close"));
    QObject::connect(p.close, &QAbstractButton::clicked, this, [this] {
        if (m_services.finish)
            m_services.finish();
    });

    p.accessibilityPoll.setInterval(1000);
    QObject::connect(&p.accessibilityPoll, &QTimer::timeout, this, [this] { pollAccessibility(); });
    p.finishTimer.setSingleShot(true);
    QObject::connect(&p.finishTimer, &QTimer::timeout, this, [this] {
        if (m_model.shortcut().isConfirmed() && m_services.finish)
            m_services.finish();
    });
    p.slideTimer.setInterval(16);
    QObject::connect(&p.slideTimer, &QTimer::timeout, this, [this] {
        Parts& parts = *m_parts;
        if (parts.slideClock.elapsed() / 1000.0 >= parts.slideDuration) {
            parts.slideTimer.stop();
            parts.leaving = parts.entering = QPixmap();
            parts.pageHost->show();
            parts.footer->setDotMotion(int(parts.shownStep), 1);
        } else {
            parts.footer->setDotMotion(int(parts.slideFrom),
                                       Tokens::onboardingStepSpring().value(parts.slideClock.elapsed() / 1000.0));
        }
        update();
    });

    p.modelSubscription = model.observe([this] { modelChanged(); });
    p.sessionSubscription = model.shortcut().observe([this] { confirmationChanged(); });
    HotKeyManager& hotKeys = model.shortcut().hotKeys();
    p.lastBinding = hotKeys.binding(HotKeyAction::togglePalette());
    p.hotKeySubscription = hotKeys.observe([this] {
        Parts& parts = *m_parts;
        const auto bound = m_model.shortcut().hotKeys().binding(HotKeyAction::togglePalette());
        if (bound != parts.lastBinding) {
            parts.lastBinding = bound;
            m_model.shortcut().refreshAvailability();
        }
        updateKeyForwarding();
        if (m_model.step() == Step::ready && parts.shortcut)
            parts.shortcut->refresh();
    });
    p.captureSubscription = hotKeys.capture().observe([this] {
        Parts& parts = *m_parts;
        const bool pressed = m_model.shortcut().hotKeys().capture().pressedCurrentBinding().value();
        if (pressed != parts.lastPressed) {
            parts.lastPressed = pressed;
            if (pressed)
                m_model.shortcut().confirm();
        }
        if (m_model.step() == Step::ready && parts.shortcut)
            parts.shortcut->refresh();
    });
    QObject::connect(&env, &kit::KitEnvironment::changed, this, [this] { update(); });
    settle();
}

OnboardingView::~OnboardingView()
{
    // Leaving the page ends the launcher's recording, so the shortcut works again elsewhere.
    m_model.shortcut().stopLauncherRecording();
    if (m_parts->forwardingKeys)
        qApp->removeEventFilter(this);
}

bool OnboardingView::motionAllowed() const
{
    const bool animations = m_services.animationsEnabled ? m_services.animationsEnabled() : true;
    const bool reduce = m_services.reducesMotion ? m_services.reducesMotion() : false;
    return animations && !reduce;
}

std::optional<QPointF> OnboardingView::markPoint() const
{
    Parts& p = *m_parts;
    if (m_model.step() != Step::welcome || !p.welcome->isVisible() || p.welcome->mark->rect().isEmpty())
        return std::nullopt;
    if (QLayout* layout = p.welcome->layout())
        layout->activate();
    return QPointF(p.welcome->mark->mapTo(this, p.welcome->mark->rect().center()));
}

void OnboardingView::settle()
{
    Parts& p = *m_parts;
    p.slideTimer.stop();
    p.leaving = p.entering = QPixmap();
    p.pageHost->show();
    stepChanged();
    p.footer->setDotMotion(int(p.shownStep), 1);
    layoutParts();
}

void OnboardingView::layoutParts()
{
    Parts& p = *m_parts;
    const int pageHeight = std::max(0, height() - int(kFooterHeight));
    p.pageHost->setGeometry(0, 0, width(), pageHeight);
    for (QWidget* page : {static_cast<QWidget*>(p.welcomeArea), static_cast<QWidget*>(p.pastingArea),
                          static_cast<QWidget*>(p.import), static_cast<QWidget*>(p.shortcutArea)})
        if (page)
            page->setGeometry(0, 0, width(), pageHeight);
    p.footer->setGeometry(0, pageHeight, width(), int(kFooterHeight));
    p.close->setGeometry(closeButtonRect().toRect());
    p.close->raise();
    const bool compact = isCompact(m_model.step(), pageHeight);
    if (p.pasting)
        p.pasting->update(p.trusted, m_services.untrustedReason ? m_services.untrustedReason() : QString(),
                          m_services.askedAtFirstUse ? m_services.askedAtFirstUse() : QString(), compact, width());
    if (p.import)
        p.import->update(compact);
}

void OnboardingView::buildPageWhenReached()
{
    Parts& p = *m_parts;
    kit::KitEnvironment& env = *m_services.kit;
    QWidget* page = nullptr;
    switch (m_model.step()) {
    case Step::welcome: return;
    case Step::accessibility:
        if (p.pasting)
            return;
        p.pasting = new onboarding_pages::PastingPage(env, nullptr);
        page = p.pastingArea = scrollingPage(p.pasting, p.pageHost);
        break;
    case Step::importData:
        if (p.import)
            return;
        page = p.import = new onboarding_pages::ImportPage(env, m_model, m_services.chooseFile,
                                                           [this] { return motionAllowed(); }, p.pageHost);
        break;
    case Step::ready:
        if (p.shortcut)
            return;
        p.shortcut = new onboarding_pages::ShortcutPage(env, m_model.shortcut(), m_services.launchAtLogin,
                                                        m_services.setLaunchAtLogin, m_services.program, nullptr);
        page = p.shortcutArea = scrollingPage(p.shortcut, p.pageHost);
        if (m_services.observeLaunchAtLogin)
            p.shortcut->followLaunchAtLogin(m_services.observeLaunchAtLogin, m_services.launchAtLogin);
        p.shortcut->keys()->setMotionAllowed([this] { return !(m_services.reducesMotion && m_services.reducesMotion()); });
        break;
    }
    page->hide();
    const int pageHeight = std::max(0, height() - int(kFooterHeight));
    page->setGeometry(0, 0, width(), pageHeight);
    const bool compact = isCompact(m_model.step(), pageHeight);
    if (p.pastingArea == page)
        p.pasting->update(p.trusted, m_services.untrustedReason ? m_services.untrustedReason() : QString(),
                          m_services.askedAtFirstUse ? m_services.askedAtFirstUse() : QString(), compact, width());
    if (p.import == page)
        p.import->update(compact);
}

void OnboardingView::resizeEvent(QResizeEvent*)
{
    layoutParts();
    if (m_services.translucent && window() != this) {
        // The window manager's frame keeps what lies outside the rounded shape opaque: the
        // window's own shape cuts it away.
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
        window()->setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }
}

void OnboardingView::modelChanged()
{
    Parts& p = *m_parts;
    buildPageWhenReached();
    QWidget* wanted = p.pageFor(m_model.step());
    if (wanted != p.current && p.current && motionAllowed() && isVisible()) {
        p.leaving = p.pageHost->grab();
        p.slideFrom = p.shownStep;
        p.footer->prepareSlide();
        stepChanged();
        p.footer->setDotMotion(int(p.slideFrom), 0);
        layoutParts();
        p.entering = p.pageHost->grab();
        p.movesForward = m_model.movesForward();
        p.pageHost->hide();
        p.slideDuration = Tokens::onboardingStepSpring().settlingDuration();
        p.slideClock.start();
        p.slideTimer.start();
        update();
        keepKeyboard();
        return;
    }
    stepChanged();
    layoutParts();
    keepKeyboard();
}

void OnboardingView::keepKeyboard()
{
    // A page that is disabled while it imports, or hidden while it slides, takes the focus with
    // it; without a focus widget the keys would go to the window's frame and Return would do
    // nothing.
    if (!isActiveWindow())
        return;
    QWidget* focus = QApplication::focusWidget();
    if (!focus || (focus != this && !isAncestorOf(focus)))
        setFocus(Qt::OtherFocusReason);
}

void OnboardingView::stepChanged()
{
    Parts& p = *m_parts;
    buildPageWhenReached();
    QWidget* wanted = p.pageFor(m_model.step());
    if (wanted != p.current) {
        if (p.current && p.current == p.shortcutArea)
            m_model.shortcut().stopLauncherRecording();
        if (p.current)
            p.current->hide();
        p.current = wanted;
        p.shownStep = m_model.step();
        wanted->show();
        if (m_model.step() == Step::ready) {
            m_model.shortcut().refreshAvailability();
            if (isActiveWindow()) {
                p.sides.reset();
                m_model.shortcut().startRecording();
            }
        }
    }
    if (m_model.step() == Step::accessibility) {
        pollAccessibility();
        p.accessibilityPoll.start();
    } else {
        p.accessibilityPoll.stop();
    }
    if (m_model.step() == Step::ready)
        p.shortcut->refresh();
    updateKeyForwarding();
    refreshFooter();
}

void OnboardingView::refreshFooter()
{
    Parts& p = *m_parts;
    FooterInput in;
    in.step = m_model.step();
    in.accessibilityTrusted = p.trusted;
    in.importing = m_model.importing();
    if (const auto& status = m_model.status())
        in.status = status->kind;
    in.isRaycastExport = m_model.isRaycastExport();
    in.canImport = m_model.canImport();
    in.canImportAtAll = m_model.canImportAtAll();
    in.confirmed = m_model.shortcut().isConfirmed();
    p.footerState = OnboardingFooter::make(in);
    p.footer->setState(p.footerState, static_cast<int>(m_model.step()));
}

void OnboardingView::pollAccessibility()
{
    Parts& p = *m_parts;
    const bool trusted = m_services.accessibilityTrusted ? m_services.accessibilityTrusted() : true;
    if (trusted == p.trusted)
        return;
    p.trusted = trusted;
    layoutParts();
    refreshFooter();
}

void OnboardingView::confirmationChanged()
{
    Parts& p = *m_parts;
    refreshFooter();
    if (m_model.step() == Step::ready && p.shortcut)
        p.shortcut->refresh();
    updateKeyForwarding();
    if (m_model.shortcut().isConfirmed() && !p.finishTimer.isActive())
        p.finishTimer.start(int(std::lround(1000 * finishDelay(m_services.animationsEnabled ? m_services.animationsEnabled() : true,
                                                               m_services.reducesMotion ? m_services.reducesMotion() : false))));
    else if (!m_model.shortcut().isConfirmed())
        p.finishTimer.stop();
}

void OnboardingView::performPrimary()
{
    const OnboardingFooter& f = m_parts->footerState;
    if (!f.enabled || !f.hasPrimary || !f.primaryEnabled)
        return;
    switch (f.primaryAction) {
    case PrimaryAction::next:
        if (const auto next = OnboardingModel::next(m_model.step()))
            m_model.setStep(*next);
        break;
    case PrimaryAction::runImport:
        if (m_services.runImport)
            m_services.runImport();
        break;
    case PrimaryAction::finish:
        if (m_services.finish)
            m_services.finish();
        break;
    }
}

void OnboardingView::skip()
{
    moveTo(OnboardingModel::next(m_model.step()));
}

void OnboardingView::goBack()
{
    moveTo(OnboardingModel::previous(m_model.step()));
}

void OnboardingView::moveTo(std::optional<OnboardingModel::Step> step)
{
    if (m_parts->footerState.enabled && step)
        m_model.setStep(*step);
}

void OnboardingView::keyPressEvent(QKeyEvent* event)
{
    // The shortcut that usually quits closes this window instead, which ends onboarding. While
    // the launcher's shortcut is recorded the capture takes the chord first, as any other.
    if (event->key() == Qt::Key_Q && event->modifiers() == Qt::ControlModifier && !event->isAutoRepeat()) {
        event->accept();
        if (m_services.finish)
            m_services.finish();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        switch (m_parts->footerState.returnTarget) {
        case ReturnTarget::primary: performPrimary(); break;
        case ReturnTarget::skip: skip(); break;
        case ReturnTarget::none: break;
        }
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void OnboardingView::mousePressEvent(QMouseEvent* event)
{
    // The background moves the window.
    if (event->button() == Qt::LeftButton && window()->windowHandle()) {
        window()->windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void OnboardingView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ParentChange && window() != this)
        window()->installEventFilter(this);
    QWidget::changeEvent(event);
}

void OnboardingView::windowActivityChanged(bool active)
{
    Parts& p = *m_parts;
    p.windowActive = active;
    // An active window on the last page refreshes and records; a window that only loses
    // activity keeps its recording.
    if (active && m_model.step() == Step::ready) {
        m_model.shortcut().refreshAvailability();
        p.sides.reset();
        m_model.shortcut().startRecording();
        if (p.shortcut)
            p.shortcut->refresh();
    }
    updateKeyForwarding();
}

void OnboardingView::updateKeyForwarding()
{
    Parts& p = *m_parts;
    HotKeyManager& hotKeys = m_model.shortcut().hotKeys();
    const auto& recording = hotKeys.recording();
    const bool wanted = recording && recording->action == HotKeyAction::togglePalette()
                        && recording->mode == ShortcutCaptureSession::Mode::live;
    if (wanted == p.forwardingKeys)
        return;
    p.forwardingKeys = wanted;
    if (wanted) {
        hotKeys.capture().currentFlags = [this] { return m_parts->sides.flags(QApplication::queryKeyboardModifiers()); };
        qApp->installEventFilter(this);
    } else {
        qApp->removeEventFilter(this);
    }
}

bool OnboardingView::eventFilter(QObject* watched, QEvent* event)
{
    Parts& p = *m_parts;
    if (watched == window() && (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)) {
        windowActivityChanged(event->type() == QEvent::WindowActivate);
        return false;
    }
    if (!p.forwardingKeys || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
        return QWidget::eventFilter(watched, event);
    // Each key event reaches the filter once per receiver on its way up; take the first, and
    // only the keys of this window.
    if (!watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() != window())
        return false;
    QWidget* focus = QApplication::focusWidget();
    if (focus ? watched != focus : watched != window())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    ShortcutCaptureSession& capture = m_model.shortcut().hotKeys().capture();
    if (auto modifierCode = p.sides.feed(*key)) {
        if (!key->isAutoRepeat())
            capture.flagsChanged(p.sides.flagsOfKeysDown(), *modifierCode, key->timestamp() / 1000.0);
        return true;
    }
    const auto code = storedKeyCode(*key);
    if (!code)
        return false;
    const std::uint64_t flags = p.sides.flags(key->modifiers());
    if (event->type() == QEvent::KeyPress) {
        if (key->isAutoRepeat())
            return true;
        return capture.keyDown(*code, flags);
    }
    capture.keyUp(*code, flags);
    return false;
}

void OnboardingView::setReveal(std::optional<double> elapsed)
{
    Parts& p = *m_parts;
    if (elapsed && !p.reveal) {
        p.revealImage = grab();
        for (QWidget* child : {p.pageHost, static_cast<QWidget*>(p.footer), static_cast<QWidget*>(p.close)})
            child->hide();
    } else if (!elapsed && p.reveal) {
        p.revealImage = QPixmap();
        if (!p.slideTimer.isActive())
            p.pageHost->show();
        p.footer->show();
        p.close->show();
    }
    p.reveal = elapsed;
    update();
}

void OnboardingView::paintEvent(QPaintEvent*)
{
    Parts& p = *m_parts;
    kit::KitEnvironment& env = *m_services.kit;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    if (p.reveal) {
        // The finished picture through a radial mask growing from the mark.
        const QPointF anchor = markPoint().value_or(bounds.center());
        const RevealMask mask = revealMask(anchor, bounds.size(), *p.reveal);
        QImage layer(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(devicePixelRatioF());
        layer.fill(Qt::transparent);
        {
            QPainter lp(&layer);
            lp.drawPixmap(0, 0, p.revealImage);
            lp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            QRadialGradient gradient(anchor, mask.radius);
            for (const auto& [location, alpha] : mask.stops)
                gradient.setColorAt(std::clamp(location, 0.0, 1.0), QColor(0, 0, 0, int(std::lround(255 * alpha))));
            lp.fillRect(layer.rect(), gradient);
        }
        painter.drawImage(0, 0, layer);
        return;
    }
    if (m_services.translucent) {
        // Outside the rounded shape the desktop shows through.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillRect(bounds, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    const qreal dpr = devicePixelRatioF();
    // At another size, scale or appearance than expected the window's atmosphere is painted anew.
    if (auto ahead = p.atmosphereAhead.take({size(), dpr, env.isDark()})) {
        p.atmosphere = std::move(*ahead);
        p.atmosphereDark = env.isDark();
    }
    if (p.atmosphere.size() != (QSizeF(size()) * dpr).toSize() || p.atmosphereDark != env.isDark()) {
        p.atmosphere = kit::BrandArtwork::atmosphereImage(size(), dpr, m_services.translucent ? kCornerRadius : 0,
                                                          kit::BrandArtwork::atmosphereLook(env));
        p.atmosphereDark = env.isDark();
    }
    painter.drawImage(QPointF(0, 0), p.atmosphere);
    if (!p.leaving.isNull() || !p.entering.isNull()) {
        // Both pages slide: the new one comes in from the side the step moved toward.
        const double progress = Tokens::onboardingStepSpring().value(p.slideClock.elapsed() / 1000.0);
        const double leavingPhase = progress, enteringPhase = progress - 1;
        painter.setClipRect(QRectF(0, 0, width(), height() - kFooterHeight));
        painter.setOpacity(1 - progress);
        painter.drawPixmap(QPointF(pageOffset(leavingPhase, p.movesForward), 0), p.leaving);
        painter.setOpacity(progress);
        painter.drawPixmap(QPointF(pageOffset(enteringPhase, p.movesForward), 0), p.entering);
    }
}

} // namespace kv
