#pragma once
// The formatting bar under the note editor and the heading menu that opens above its heading
// button. Collapsed, the bar is a paintbrush toggle; expanded, it adds the heading button and the
// inline, block and list buttons, lit by the formatting at the editor's selection. Every button
// runs the same command as its key through the coordinator; whether the bar is expanded and
// whether the menu shows live in the coordinator.

#include "palette/kit/ui/painted_list_accessibility.h"
#include "notes/notes_coordinator.h"
#include "platform/scheduler.h"

#include <QAbstractButton>
#include <QVariantAnimation>

#include <optional>
#include <QWidget>

namespace kv {

// One control of the bar, in display order within its group.
struct NoteFormattingControl {
    QString symbol;
    QString title;
    QString shortcut;
    NoteEditAction action;
    bool (*isLit)(const NoteFormatting&);
};
// The inline, block and list groups.
const std::vector<std::vector<NoteFormattingControl>>& noteFormattingGroups();

// A round, custom-painted button of the bar: a symbol, lit when its formatting applies.
class NoteBarButton final : public QAbstractButton {
public:
    NoteBarButton(QString symbol, QWidget* parent);
    void setLit(bool lit);
    bool isLit() const { return m_lit; }
    // Whether assistive technology hears the button as selected (pressed): the lit formatting
    // buttons, the heading button on a heading. The state follows the editor, never the press.
    void setSelectedForAssistiveTechnology(bool selected);
    // The heading button's chevron, turned while its menu is open; the turn takes 0.34 s on a
    // curve that starts fast and settles (none while motion is off).
    // Turns over 0.34 s unless `animate` is false (the desktop asks for less motion) or motion is off.
    void setChevron(bool shown, bool open, bool animate = true);
    static constexpr double chevronTurnSeconds = 0.34;
    // The chevron's angle as drawn now, in degrees (0 closed, 180 open).
    double chevronAngle() const { return m_angle; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void nextCheckState() override {}

private:
    QString m_symbol;
    bool m_lit = false;
    bool m_hovered = false;
    bool m_chevron = false;
    bool m_open = false;
    double m_angle = 0;
    QVariantAnimation m_turn;
};

class NoteFormattingBar final : public QWidget {
public:
    NoteFormattingBar(NotesCoordinator& coordinator, QWidget* parent);
    ~NoteFormattingBar() override;

    NoteBarButton& toggle() { return *m_toggle; }
    NoteBarButton& headingButton() { return *m_heading; }
    // The control buttons in display order.
    const std::vector<NoteBarButton*>& controls() const { return m_controls; }
    // How far the expanded buttons have come in (1) or gone out (0): they fade and grow from 0.6
    // of their size at their trailing edge over 0.34 s.
    double expandProgress() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void followExpansion(bool expanded);

    NotesCoordinator& m_coordinator;
    QWidget* m_expanded = nullptr;
    NoteBarButton* m_heading = nullptr;
    NoteBarButton* m_toggle = nullptr;
    class EntranceEffect;
    EntranceEffect* m_entrance = nullptr;
    // The kit's hover tooltips (0.4 s) above the buttons.
    QtScheduler m_tooltipClock;
    bool m_headingTipShown = false;
    QVariantAnimation m_entranceMotion;
    std::optional<bool> m_shownExpanded;
    std::vector<NoteBarButton*> m_controls;
    std::vector<Subscription> m_subscriptions;
};

// The list of heading levels; a row closes the menu and sets the level of the caret's lines.
class NoteHeadingMenu final : public QWidget, public kit::PaintedListRows {
public:
    struct Row {
        int level;
        QString title;
        QString shortcut;
    };
    static const std::vector<Row>& rows();
    static constexpr int kWidth = 220;
    static constexpr int kRowHeight = 36;
    static constexpr int kHeight = 6 + 4 * kRowHeight + 3 * 1 + 6;

    NoteHeadingMenu(NotesCoordinator& coordinator, QWidget* parent);
    // Shows the menu with its bottom-left corner 4 pixels above the button's top-left corner.
    void showAbove(const QWidget& button);
    QRect rowRect(int row) const;

    // Each row as assistive technology reads it: its title, selected while it is the level under
    // the caret.
    int accessibleRowCount() const override { return int(rows().size()); }
    kit::PaintedListRow accessibleRow(int index) const override;
    // A row is a button to assistive technology: pressing it chooses its level, as a click does.
    QStringList accessibleRowActions(int index) const override;
    void performAccessibleRowAction(int index, const QString& name) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int rowAt(QPoint point) const;
    void choose(int row);

    NotesCoordinator& m_coordinator;
    int m_hovered = -1;
    std::vector<QWidget*> m_keyCaps;
    std::vector<Subscription> m_subscriptions;
};

} // namespace kv
