#pragma once
// One line of plain text cut in its middle to the width it is given, and cut again whenever that
// width or the text changes. The whole text stays its tooltip and what a screen reader reads, so
// the part the cut hides (usually the end of a path or an address) is never lost.

#include <QLabel>
#include <QString>

namespace kv::kit {

class MiddleCutLabel : public QLabel {
public:
    explicit MiddleCutLabel(QString text = {}, QWidget* parent = nullptr);

    // A new whole text, shown cut to the present width; it becomes the tooltip and the accessible
    // name (a caller wanting another tooltip sets it after).
    void setFullText(const QString& text);
    const QString& fullText() const { return m_full; }

    // The narrowest it lets a layout make it, and cuts to, as wide as `sample` in its font of the
    // moment (as "ab…yz" keeps both ends in sight); with no sample a layout may shrink it to nothing.
    void setShortestText(QString sample);

    // A selection copied with Ctrl+C, and the context menu's copy action titled `copyTitle`, put the
    // whole text on the clipboard rather than what the cut left showing.
    void copyFullText(QString copyTitle);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    int shortestWidth() const;
    void cut();

    QString m_full;
    QString m_shortest;
    QString m_copyTitle;
};

} // namespace kv::kit
