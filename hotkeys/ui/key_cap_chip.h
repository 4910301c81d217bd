#pragma once
// One key cap: a small rounded chip with the cap's text, used wherever a shortcut is shown.

#include <QWidget>

#include <optional>

class QPainter;

namespace kv {

struct KeyCapChipMetrics {
    int minimumSide = 18;
    int cornerRadius = 6;
    int horizontalInset = 4;
    int prefixSpacing = 2;
};

class KeyCapChip : public QWidget {
    Q_OBJECT
public:
    enum class Style { outline, filled };
    enum class Scale { compact, standard, hero };

    // Lengths at interface scale `s`: x when s is 1, else x·s rounded half away from zero.
    static KeyCapChipMetrics metrics(Scale scale, double s);
    static int scaled(double x, double s);
    // For rows that paint their caps instead of holding chip widgets: the same size and drawing,
    // with `base` as the font the cap's text size is set on.
    static QSize sizeFor(const QString& text, const std::optional<QString>& prefix, Scale scale, double s, const QFont& base);
    static void paint(QPainter& painter, const QRectF& rect, const QString& text, const std::optional<QString>& prefix,
                      Style style, Scale scale, double s, bool dark, const QFont& base);

    explicit KeyCapChip(const QString& text, Style style = Style::outline, Scale scale = Scale::standard,
                        std::optional<QString> prefix = std::nullopt, QWidget* parent = nullptr);

    void setText(const QString& text);
    void setPrefix(std::optional<QString> prefix);
    void setInterfaceScale(double s);
    void setDark(bool dark);
    const QString& text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The font of a cap's side prefix: the cap's own at the secondary text scale.
    static QFont prefixFont(const QFont& base, Scale scale, double s);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static QFont chipFont(const QFont& base, Scale scale, double s);

    QString m_text;
    Style m_style;
    Scale m_scale;
    std::optional<QString> m_prefix;
    double m_interfaceScale = 1.0;
    bool m_dark = false;
};

} // namespace kv
