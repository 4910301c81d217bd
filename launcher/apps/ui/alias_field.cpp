#include "launcher/apps/ui/alias_field.h"

#include "launcher/alias_store.h"
#include "palette/kit/symbols.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace kv {

namespace {

QString aliasText(const char* source)
{
    return QCoreApplication::translate("kv::AliasField", source);
}

bool isDarkPalette(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

// White at one opacity on a dark background, black at another on a light one.
QColor overlay(const QPalette& palette, double dark, double light)
{
    return isDarkPalette(palette) ? QColor::fromRgbF(1, 1, 1, float(dark)) : QColor::fromRgbF(0, 0, 0, float(light));
}

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0085: case 0x2028: case 0x2029: return true;
    default: return false;
    }
}

} // namespace

AliasField::AliasField(AliasStore& aliases, QString key, QString name, QWidget* parent)
    : QLineEdit(parent), m_aliases(aliases), m_key(std::move(key))
{
    setPlaceholderText(aliasText("Add Alias"));
    // A small 120 × 24 field on a faint rounded fill, its text 7 points in.
    setFixedSize(120, 24);
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setTextMargins(7, 0, 7, 0);
    QFont small = font();
    if (small.pointSizeF() > 0)
        small.setPointSizeF(small.pointSizeF() * 11.0 / 13.0);
    setFont(small);
    m_clear = addAction(QIcon(), QLineEdit::TrailingPosition);
    applyLook();
    m_clear->setObjectName(QStringLiteral("aliasClear"));
    connect(m_clear, &QAction::triggered, this, [this] {
        setText(QString());
        commit();
    });
    connect(this, &QLineEdit::textChanged, this, [this](const QString& draft) { m_clear->setVisible(!draft.isEmpty()); });
    connect(this, &QLineEdit::textEdited, this, [this] { flattenLineBreaks(); });
    // Return, Tab and focus moving elsewhere all end editing here.
    connect(this, &QLineEdit::editingFinished, this, [this] { commit(); });
    m_revision = m_aliases.observeRevision([this](const std::int64_t&) {
        if (!hasFocus())
            reload();
    });
    setName(std::move(name));
    reload();
}

void AliasField::setKey(QString key, QString name)
{
    if (key == m_key) {
        setName(std::move(name));
        return;
    }
    if (hasFocus()) {
        commit();
        clearFocus();
    }
    m_key = std::move(key);
    setName(std::move(name));
    reload();
}

void AliasField::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Back to what is stored; the commit that follows the focus loss then changes nothing.
        reload();
        clearFocus();
        event->accept();
        return;
    }
    const bool ends = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !(event->modifiers() & ~Qt::KeypadModifier);
    QLineEdit::keyPressEvent(event);
    // Return ends editing: the field lets go of the keyboard, so the stored form shows and later
    // changes made elsewhere show too.
    if (ends)
        clearFocus();
}

void AliasField::applyLook()
{
    if (m_applyingLook)
        return;
    m_applyingLook = true;
    QPalette look = palette();
    look.setColor(QPalette::PlaceholderText, overlay(look, 0.6, 0.6));
    look.setColor(QPalette::Base, Qt::transparent);
    setPalette(look);
    // The clear mark is the circled cross at 11 points in the text's third shade, drawn again
    // when light and dark change.
    if (m_clear) {
        QColor tertiary = look.color(QPalette::WindowText);
        tertiary.setAlphaF(0.4f);
        const qreal ratio = devicePixelRatioF();
        QPixmap mark = QPixmap::fromImage(kit::renderSymbol(QStringLiteral("xmark.circle.fill"), QSize(11, 11) * ratio, tertiary));
        mark.setDevicePixelRatio(ratio);
        m_clear->setIcon(QIcon(mark));
    }
    m_applyingLook = false;
}

void AliasField::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyLook();
}

void AliasField::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(overlay(palette(), 0.1, 0.1), 1));
        painter.setBrush(overlay(palette(), 0.05, 0.04));
        painter.drawRoundedRect(frame, 6, 6);
    }
    QLineEdit::paintEvent(event);
}

void AliasField::commit()
{
    // The store trims, removes a blank alias and writes nothing when unchanged.
    m_aliases.setAlias(text(), m_key);
    reload();
}

void AliasField::reload()
{
    const QString stored = m_aliases.alias(m_key).value_or(QString());
    if (text() != stored)
        setText(stored);
    m_clear->setVisible(!stored.isEmpty());
}

void AliasField::flattenLineBreaks()
{
    const QString draft = text();
    if (std::none_of(draft.begin(), draft.end(), isLineBreak))
        return;
    QString flat;
    flat.reserve(draft.size());
    int cursor = cursorPosition();
    const int oldCursor = cursor;
    for (qsizetype i = 0; i < draft.size(); ++i) {
        if (draft[i] == u'\r' && i + 1 < draft.size() && draft[i + 1] == u'\n') {
            // A CR LF pair is one break.
            flat += u' ';
            if (i + 1 < oldCursor)
                --cursor;
            ++i;
            continue;
        }
        flat += isLineBreak(draft[i]) ? QChar(u' ') : draft[i];
    }
    setText(flat);
    setCursorPosition(qBound(0, cursor, int(flat.size())));
}

void AliasField::setName(QString name)
{
    m_name = std::move(name);
    setAccessibleName(aliasText("Alias for %1").arg(m_name));
    m_clear->setText(aliasText("Clear alias for %1").arg(m_name));
    m_clear->setToolTip(m_clear->text());
}

} // namespace kv
