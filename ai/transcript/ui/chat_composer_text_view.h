#pragma once
// The composer's text: plain text that grows with its lines up to a height and scrolls beyond
// it; Return submits, Shift+Return breaks the line; only local files are taken from drops (a
// dragged link or text is ignored by the drop, never pasted as a path). Main thread.

#include <QPlainTextEdit>

namespace kv {

class ChatComposerTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ChatComposerTextView(QWidget* parent = nullptr);

    // Body lines are this tall (ascent, descent and leading, rounded up).
    int lineHeight() const;
    void setMaximumTextHeight(int height);
    bool isFileDragTargeted() const { return m_dragTargeted; }

    // The local files of a drag's data; none when it carries anything else only.
    static QStringList localFiles(const QMimeData* data);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void submitted();
    void filesDropped(const QStringList& paths);
    void fileDragTargetedChanged(bool targeted);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void setDragTargeted(bool targeted);
    void fitHeight();

    int m_maximumTextHeight = 200;
    bool m_dragTargeted = false;
};

} // namespace kv
