// The Emoji tab: the feature's commands, and its appearance: how many columns the emoji grid
// has (6 to 10, each option a dotted picture of its grid) and the skin tone emoji are sent with (six chips showing a waving hand in each
// tone). Both are settings, carried to the main application by the defaults mirror; the emoji
// screen reads them the next time it is built.

#include "settings_window/panes/settings_panes.h"

#include "emoji/emoji_catalog.h"
#include "settings/app_settings.h"
#include "settings_window/panes/emoji_column_picker.h"
#include "settings_window/panes/feature_commands_section.h"
#include "palette/kit/ui/kit_widget.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace kv {

namespace {

QString emojiPaneText(const char* english) { return QCoreApplication::translate("EmojiSettings", english); }

SettingsAnchor emojiPaneAnchor(const char* section) { return SettingsAnchor::of(SettingsTab::emoji, section); }

// A chip: the tone's waving hand at 13 points in a 28-point square, the square filled in the
// selected-chip overlay at radius 8 while it is the current tone; its whole square takes clicks.
class SkinToneChip final : public QToolButton {
public:
    SkinToneChip()
    {
        setCheckable(true);
        setFixedSize(28, 28);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF square(rect());
        if (isChecked())
            painter.fillPath(kit::roundedRectPath(square, 8), settingsOverlayColor(this, 0.10, 0.08));
        QFont glyph = font();
        glyph.setPointSizeF(13);
        painter.setFont(glyph);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(square, Qt::AlignCenter, text());
        if (hasFocus()) {
            painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(square.adjusted(1, 1, -1, -1), 7, 7);
        }
    }
};

// Six chips, one per tone, the current one filled; a click sets the tone.
QWidget* skinToneChips(SettingsForm& form, AppSettings& settings)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("emojiSkinTone"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* group = new QButtonGroup(row);
    group->setExclusive(true);
    for (const EmojiSkinTone tone : allCases<EmojiSkinTone>()) {
        auto* chip = new SkinToneChip;
        chip->setObjectName(QStringLiteral("emojiSkinTone-") + QString::fromLatin1(rawValue(tone).data(), qsizetype(rawValue(tone).size())));
        chip->setText(skinTonePreviewGlyph(tone));
        chip->setToolTip(skinToneTitle(tone));
        chip->setAccessibleName(skinToneTitle(tone));
        chip->setChecked(settings.emojiSkinTone.value() == tone);
        group->addButton(chip);
        QObject::connect(chip, &QToolButton::clicked, chip, [&settings, tone] {
            if (settings.emojiSkinTone.value() != tone)
                settings.emojiSkinTone.set(tone);
        });
        form.keep(settings.emojiSkinTone.observe([chip, tone](const EmojiSkinTone& current) { chip->setChecked(current == tone); }));
        layout->addWidget(chip);
    }
    return row;
}

} // namespace

SettingsForm* makeEmojiSettingsPane(SettingsPaneContext& context)
{
    SettingsEnvironment& environment = context.environment;
    AppSettings& settings = environment.settings;
    auto* form = new SettingsForm(context.navigation, SettingsTab::emoji, environment.scheduler);
    form->setObjectName(QStringLiteral("emojiPane"));

    addFeatureCommandsSection(*form, environment, SettingsTab::emoji, emojiPaneAnchor("Commands"));

    const SettingsAnchor appearance = emojiPaneAnchor("Appearance");
    SettingsFormSection* section = form->addSection(appearance);
    section->addRow(makeEmojiColumnCountPicker(*form, settings, appearance));

    SettingsRow::Options toneRow;
    toneRow.title = emojiPaneText("Emoji Skin Tone");
    toneRow.anchor = appearance;
    toneRow.trailing = skinToneChips(*form, settings);
    section->addRow(new SettingsRow(*form, std::move(toneRow)));

    form->addStretch();
    return form;
}

} // namespace kv
