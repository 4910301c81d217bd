#pragma once
// The layout editor's small whole-number input: a caption, a plain text field, a thin divider
// and a unit, inside the editor's rounded field frame. Every keystroke that reads as a number in
// range is handed to the owner at once, so what the preview shows and what Save stores never
// lag behind the digits on screen; Return or leaving the field clamps, Escape puts the owner's
// value back. The owner keeps the value. Main thread only.

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace kv {

class WindowLayoutNumberField : public QWidget {
public:
    WindowLayoutNumberField(const QString& label, const QString& name, const QString& suffix, int low, int high,
                            std::function<void(int)> onCommit, QWidget* parent = nullptr);

    // An optional sign and ASCII digits, spaces and tabs around them allowed; nothing for
    // anything else or for a number beyond 64 bits. The user's locale plays no part.
    static std::optional<qint64> parse(const QString& text);

    // The owner's value changed: the text follows unless it already reads as that number.
    void setValue(int value);
    int value() const { return m_value; }
    QString text() const;
    QLineEdit* lineEdit() const { return m_edit; }
    bool isFocused() const;
    // The owner is going away: losing the keyboard while it is torn down commits nothing.
    void detach() { m_onCommit = {}; }
    // An owner whose dimension changes unit draws the field again with the unit's suffix and
    // range; the owner then hands the field its value in that range.
    void setSuffix(const QString& suffix);
    void setRange(int low, int high);
    // In a panel whose Escape cancels, the field claims Escape only while its text differs from
    // the owner's value, so the Escape that puts the text back is not also the one that closes
    // the panel, and the next one does.
    void setClaimsEscapeOnlyWhileEdited(bool onlyWhileEdited) { m_escapeOnlyWhileEdited = onlyWhileEdited; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void commit();
    void showValue();
    void updateAccessibleValue();
    void inkLabels();
    bool claimsEscape() const;

    int m_low;
    int m_high;
    int m_value;
    QString m_suffix;
    std::function<void(int)> m_onCommit;
    QLineEdit* m_edit = nullptr;
    QLabel* m_caption = nullptr;
    QLabel* m_unit = nullptr;
    bool m_escapeOnlyWhileEdited = false;
};

} // namespace kv
