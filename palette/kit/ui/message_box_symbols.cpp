#include "palette/kit/ui/message_box_symbols.h"

#include "palette/kit/design_tokens.h"
#include "palette/kit/symbols.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

#include <utility>

namespace kv::kit {

namespace {

// A symbol drawn afresh for every size asked, so that it has as many device pixels as the screen
// shows: the toolkit's own message box pictures are 32 pixels a side, stretched and blurred at a
// scale of 2. Its colour follows the application's palette, light or dark, as it is drawn.
class MessageBoxSymbolEngine final : public QIconEngine {
public:
    MessageBoxSymbolEngine(QString symbol, const DynamicColor& color) : m_symbol(std::move(symbol)), m_color(color) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        drawSymbol(*painter, m_symbol, rect, colorFor(mode));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        return QPixmap::fromImage(renderSymbol(m_symbol, size, colorFor(mode)));
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // `size` is already in device pixels.
        QPixmap drawn = pixmap(size, mode, state);
        drawn.setDevicePixelRatio(scale);
        return drawn;
    }
    QIconEngine* clone() const override { return new MessageBoxSymbolEngine(m_symbol, m_color); }
    QString key() const override { return QStringLiteral("kestrova.messageBoxSymbol"); }

private:
    QColor colorFor(QIcon::Mode mode) const
    {
        const bool dark = QApplication::palette().color(QPalette::Window).lightness() < 128;
        QColor color = m_color.resolve(dark ? Appearance::dark : Appearance::light);
        if (mode == QIcon::Disabled)
            color.setAlphaF(0.4f);
        return color;
    }

    QString m_symbol;
    // The design tokens' colours live as long as the program.
    const DynamicColor& m_color;
};

QIcon symbolIcon(const char* name, const DynamicColor& color)
{
    return QIcon(new MessageBoxSymbolEngine(QString::fromLatin1(name), color));
}

} // namespace

QIcon messageBoxSymbol(QStyle::StandardPixmap kind)
{
    switch (kind) {
    case QStyle::SP_MessageBoxInformation: return symbolIcon("info.circle.fill", DesignTokens::systemBlue());
    case QStyle::SP_MessageBoxQuestion: return symbolIcon("questionmark.circle.fill", DesignTokens::systemBlue());
    case QStyle::SP_MessageBoxWarning: return symbolIcon("exclamationmark.triangle.fill", DesignTokens::systemOrange());
    case QStyle::SP_MessageBoxCritical: return symbolIcon("xmark.circle.fill", DesignTokens::systemRed());
    default: return {};
    }
}

} // namespace kv::kit
