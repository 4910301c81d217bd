#pragma once
// The multi-line text field of forms: grows with its content from a minimum height, moves focus
// on Tab and Shift-Tab through a callback, can refuse line breaks, has a code mode, and keeps an
// undo history of its own in which a text set from outside is one step.

#include "palette/kit/kit_environment.h"

#include <QTextEdit>

#include <functional>

namespace kv::kit {

class FormTextArea : public QTextEdit {
    Q_OBJECT
public:
    explicit FormTextArea(KitEnvironment& environment, QWidget* parent = nullptr);

    // Replaces the shown text when it differs, as one undo step; selects `selection` (start,
    // length in UTF-16 units) when given and inside the text, else puts the caret at the end.
    void setBoundText(const QString& text, std::optional<std::pair<int, int>> selection = std::nullopt);
    QString boundText() const { return toPlainText(); }
    void setCodeMode(bool code);
    bool isCodeMode() const { return m_code; }
    void setAllowsLineBreaks(bool allows) { m_allowsLineBreaks = allows; }
    void setFieldEnabled(bool enabled);
    void setMinimumFieldHeight(int height);

    std::function<void(bool backward)> moveFocus;

    QSize sizeHint() const override;
    // Gives up width to its neighbours rather than pushing them (and its scroll view) wider.
    QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    void textEdited(const QString& text);
    void selectionEdited(int start, int length);
    void focusChanged(bool focused);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; }

private:
    void applyLook();
    KitEnvironment& m_environment;
    bool m_composing = false; // an input method has marked text here
    bool m_updating = false;
    bool m_code = false;
    bool m_allowsLineBreaks = true;
    int m_minimumHeight = 0;
};

} // namespace kv::kit
