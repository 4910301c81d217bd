#pragma once
// The Emoji tab's column count: five options, 6 to 10 columns, each a small square picture of
// its grid drawn in dots above its number. The chosen option is the setting; a change of the
// setting made elsewhere moves the highlight.

#include "settings/values/emoji_types.h"

#include <QAbstractButton>
#include <QPointF>
#include <QRectF>

#include <vector>

namespace kv {

class AppSettings;
class SettingsForm;
struct SettingsAnchor;

// The dots that draw `columns` columns in `rect`: the lines between the cells, each reaching
// both edges, one dot at every quarter of a cell; a crossing has one dot. Empty when there is
// nothing to divide.
std::vector<QPointF> emojiGridDotCenters(const QRectF& rect, int columns);

// One option: the picture and the number under it.
class EmojiColumnCountOption : public QAbstractButton {
    Q_OBJECT
public:
    EmojiColumnCountOption(int columns, QWidget* parent = nullptr);
    int columns() const { return m_columns; }
    // The square the picture fills: the option's width, at most 72, at the top.
    QRectF pictureRect() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int m_columns;
};

// The title "Column Count" and the row of the five options, bound to the setting.
QWidget* makeEmojiColumnCountPicker(SettingsForm& form, AppSettings& settings, const SettingsAnchor& anchor);

} // namespace kv
