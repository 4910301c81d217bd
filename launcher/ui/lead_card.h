#pragma once
// The lead card's shared pieces: a column (one large line that shrinks to 60 % before it is
// cut, with an optional badge under it) and the chrome (card fill over the selection or hover
// fill). The calculator and colour cards are drawn by their feature through LeadCardViews,
// which the application hands the launcher; the list only places them.

#include "calculator/calc_types.h"
#include "calculator/colours.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <utility>

#include <optional>
#include <vector>

class QPainter;

namespace kv::kit {
class KitEnvironment;
}

namespace kv::launcher_ui {

// A stretch of a column's text; muted stretches take the muted colour.
struct LeadCardRun {
    QString text;
    bool muted = false;
    friend bool operator==(const LeadCardRun&, const LeadCardRun&) = default;
};

struct LeadCardColumn {
    std::vector<LeadCardRun> text;
    std::optional<QString> badge;
    QFont::Weight weight = QFont::Medium;
};

// A rounded rectangle filled with `color`; nothing for a clear colour.
void fillRounded(QPainter& painter, const QRectF& rect, double radius, const QColor& color);
// Paints a column centred in `area`; `mutedColor` colours the muted runs.
void paintLeadCardColumn(QPainter& painter, const kit::KitEnvironment& environment, const QRectF& area,
                         const LeadCardColumn& column, const QColor& mutedColor);
// The card's rounded background: the state fill behind, the card fill nearer the content.
void paintLeadCardChrome(QPainter& painter, const kit::KitEnvironment& environment, const QRectF& rect, bool selected,
                         bool hovered);

class LeadCardViews {
public:
    virtual ~LeadCardViews() = default;
    // `rect` is the card's whole rectangle; the view pads its content and applies the chrome.
    virtual void paintCalculator(QPainter& painter, const QRectF& rect, const calc::CalcResult& result, bool selected,
                                 bool hovered) = 0;
    virtual void paintColor(QPainter& painter, const QRectF& rect, const calc::ColorValue& color, bool selected,
                            bool hovered) = 0;
    // A left press inside the calculator card at `position`; true when a control of the card
    // took it (the card is then not activated).
    virtual bool pressCalculator(const QRectF& rect, QPointF position, const calc::CalcResult& result)
    {
        (void)rect;
        (void)position;
        (void)result;
        return false;
    }
    // The pointer moved to `position` inside the calculator card; true when the card looks
    // different now (a control under the pointer lit up or went dark) and is painted again.
    virtual bool hoverCalculator(const QRectF& rect, QPointF position, const calc::CalcResult& result)
    {
        (void)rect;
        (void)position;
        (void)result;
        return false;
    }
    // The pointer left the calculator card; true when the card is painted again.
    virtual bool leaveCalculator() { return false; }
    // The tooltip of the card's control at `position`; none over the rest of the card.
    virtual std::optional<QString> calculatorToolTip(const QRectF& rect, QPointF position,
                                                     const calc::CalcResult& result) const
    {
        (void)rect;
        (void)position;
        (void)result;
        return std::nullopt;
    }
    // What assistive technology reads for the calculator card: the question as the card shows
    // it, then the answer (or the engine's message) as its description; none leaves the card
    // to its section's title.
    virtual std::optional<std::pair<QString, QString>> calculatorAccessibleText(const calc::CalcResult& result) const
    {
        (void)result;
        return std::nullopt;
    }
    // The name of the calculator card's own button (the rates' refresh), offered to assistive
    // technology as an action of the card's row; none while the card shows no button.
    virtual std::optional<QString> calculatorActionName(const calc::CalcResult& result) const
    {
        (void)result;
        return std::nullopt;
    }
    // The card's button pressed by assistive technology, as a click on it would.
    virtual void doCalculatorAction(const calc::CalcResult& result) { (void)result; }
    // Whether the calculator card draws a motion now (the rates' arrow turning while a refresh
    // runs), so that a view that shows it outside the launcher's list draws it again meanwhile.
    virtual bool calculatorIsAnimating(const calc::CalcResult& result) const
    {
        (void)result;
        return false;
    }
    // The same for the colour card: the colour's text in its default format, then the format.
    virtual std::optional<std::pair<QString, QString>> colorAccessibleText(const calc::ColorValue& color) const
    {
        (void)color;
        return std::nullopt;
    }
};

} // namespace kv::launcher_ui
