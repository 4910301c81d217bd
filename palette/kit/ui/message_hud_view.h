#pragma once

#include "palette/kit/message_hud.h"

#include <QVariantAnimation>
#include <QWidget>

namespace kv::kit {

class MessageHUDView : public QWidget {
    Q_OBJECT
public:
    MessageHUDView(QString message, MessageHUDAccessory accessory, std::function<void()> onCancel,
                   KitEnvironment& environment, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // The lines the message takes at the pill's widest: 1 while it fits on one.
    int lineCount() const;
    bool isHovered() const { return m_hovered; }
    // How far the look has turned to the hovered one (0 to 1): the glyph to an "xmark", the fill
    // and the border, over 0.12 s eased out, at once while motion is off.
    double hoverAmount() const { return m_hoverAmount; }
    static constexpr int hoverMilliseconds = 120;
    bool isCancellable() const { return static_cast<bool>(m_onCancel); }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    // The text's box at the pill's widest, and its lines.
    struct TextLayout {
        double width = 0, height = 0;
        int lines = 1;
    };
    TextLayout textLayout() const;

    QString m_message;
    MessageHUDAccessory m_accessory;
    std::function<void()> m_onCancel;
    KitEnvironment& m_environment;
    void setHovered(bool hovered);
    bool m_hovered = false;
    double m_hoverAmount = 0;
    QVariantAnimation m_hover;
    QVariantAnimation m_spin; // the progress glyph turns while motion is on
    double m_phase = 0;
};

} // namespace kv::kit
