#pragma once
// The capsule button of dialogs and modal editor panels.

#include "palette/kit/dialog_request.h"
#include "palette/kit/kit_environment.h"

#include <QAbstractButton>
#include <QVariantAnimation>

namespace kv::kit {

class ModalActionButton : public QAbstractButton {
    Q_OBJECT
public:
    ModalActionButton(const QString& title, ModalButtonRole role, KitEnvironment& environment, QWidget* parent = nullptr);
    void setSingleLine(bool singleLine);
    // A button whose look tells a state (on: primary, off: cancel) changes its role.
    void setRole(ModalButtonRole role);
    ModalButtonRole role() const { return m_role; }
    // Stretch to the width offered (dialog buttons) or keep the label's width.
    void setFillsWidth(bool fills);
    bool isHovered() const { return m_hovered; }
    // Fill colour in the current state (pressed over hovered over resting).
    QColor currentFill() const;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    void animateHover();
    ModalButtonRole m_role;
    KitEnvironment& m_environment;
    bool m_hovered = false;
    bool m_singleLine = true;
    QVariantAnimation m_hover; // 0 at rest, 1 hovered; eases over 0.12 s
    double m_hoverAmount = 0;
};

} // namespace kv::kit
