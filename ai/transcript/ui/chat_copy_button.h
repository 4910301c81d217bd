#pragma once
// The footer's copy button: a click writes its text to the clipboard and the face turns into a
// green checkmark for 1.2 seconds. A write that did not take is told (`copyFailed`) and leaves
// the face as it was: a checkmark over an unchanged clipboard would lie. Main thread.

#include "ai/rendering/ui/chat_selectable_text_view.h"

#include <QAbstractButton>
#include <QTimer>

namespace kv {

namespace kit {
class KitEnvironment;
}

class ChatCopyButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kCopiedMs = 1200;

    ChatCopyButton(QString text, QString label, ChatTextWriter writer, kit::KitEnvironment& environment,
                   QWidget* parent = nullptr);
    bool isCopied() const { return m_copied; }
    void setText(const QString& text) { m_text = text; }
    const QString& text() const { return m_text; }
    // The symbol the face shows now.
    QString symbol() const;
    // Copies the text; true when the write took.
    bool copy();
    QSize sizeHint() const override;

Q_SIGNALS:
    void copyFailed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setCopied(bool copied);

    QString m_text;
    QString m_label;
    ChatTextWriter m_writer;
    kit::KitEnvironment* m_environment;
    bool m_copied = false;
    QTimer m_reset;
};

} // namespace kv
