#pragma once
// The box in which the user writes the system prompt. A written prompt opens hidden, blurred
// and read-only, until the eye button reveals it; an empty one opens straight into the editor.
// The editor neither trims nor stores: every keystroke goes unchanged to `changed`, and the
// pane binds it to the setting. Disabling the widget shows the text read-only. Main thread.

#include <QFrame>

#include <functional>

class QGraphicsBlurEffect;
class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QStackedLayout;
class QToolButton;

namespace kv {

class SystemPromptEditor : public QWidget {
    Q_OBJECT
public:
    SystemPromptEditor(const QString& text, std::function<void(const QString&)> changed, QWidget* parent = nullptr);

    // The bound setting changed elsewhere.
    void setText(const QString& text);
    QString text() const { return m_text; }
    bool isRevealed() const { return m_revealed; }
    // What shows now: the editor, or the read-only text.
    bool showsEditor() const;
    bool isBlurred() const;
    void toggleRevealed();

    QLabel* statusLabel() const { return m_status; }
    QToolButton* eyeButton() const { return m_eye; }
    QPlainTextEdit* editor() const { return m_editor; }
    QLabel* readOnlyText() const { return m_readOnly; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    QString m_text;
    std::function<void(const QString&)> m_changed;
    bool m_revealed;
    QLabel* m_status;
    QToolButton* m_eye;
    QStackedLayout* m_stack;
    QPlainTextEdit* m_editor;
    QScrollArea* m_scroll;
    QLabel* m_readOnly;
    QGraphicsBlurEffect* m_blur;
};

} // namespace kv
