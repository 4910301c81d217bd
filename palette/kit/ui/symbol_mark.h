#pragma once
// A symbol drawn beside a row's words in the colour `ink` gives at paint time, so that it follows
// a switch between light and dark. It is no picture of its own for a screen reader, which meets
// the row's words only. The symbol shown is also its "symbol" property, for whoever reads the row.

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

namespace kv::kit {

class SymbolMark : public QWidget {
    Q_OBJECT
public:
    using Ink = std::function<QColor(const QWidget&)>;
    SymbolMark(QString symbol, int side, Ink ink, QWidget* parent = nullptr);

    // Another symbol, or none (nothing drawn), and another colour rule, for a row whose state changes.
    void setSymbol(const QString& symbol);
    void setInk(Ink ink);
    const QString& symbol() const { return m_symbol; }

    // The colour of the widget's palette role at each paint (PlaceholderText is the secondary text).
    static Ink role(QPalette::ColorRole role);
    // A fixed colour, whatever the appearance.
    static Ink fixed(QColor colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    Ink m_ink;
};

} // namespace kv::kit
