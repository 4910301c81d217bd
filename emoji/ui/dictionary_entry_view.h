#pragma once
// Draws a dictionary entry with the program's own typography: headwords, parts of speech,
// numbered senses, subsenses, notes, sections, phrases and examples, as selectable text in a
// scrolling view under the palette's thin scroll bar, fading at its edges; or the palette's
// empty-results message (the magnifying glass over the sentence) with an optional detail line.

#include "emoji/dictionary_entry.h"

#include <QTextBlock>
#include <QTextBrowser>

#include <vector>

class QTextTable;

namespace kv {
class Scheduler;
namespace kit {
class KitEnvironment;
}

class DictionaryEntryView final : public QTextBrowser {
    Q_OBJECT
public:
    // `scheduler` moves the thin scroll bar; without it the view has none.
    explicit DictionaryEntryView(kit::KitEnvironment& kit, QWidget* parent = nullptr, Scheduler* scheduler = nullptr);

    void setEntry(const DictionaryEntry& entry);
    void setMessage(const QString& text, const QString& detail);
    // The rich text the entry is drawn from.
    static QString entryHTML(const DictionaryEntry& entry, kit::KitEnvironment& kit);
    QString shownText() const;

    // Where each note's rounded box lies, in document coordinates.
    std::vector<QRectF> noteBoxes() const;
    // Where the hairline under each section's title lies, in document coordinates.
    std::vector<QRectF> sectionRules() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void takeNoteTables();

    kit::KitEnvironment& m_kit;
    QString m_html;
    QString m_message;
    QString m_detail;
    std::vector<QTextTable*> m_notes;
    std::vector<QTextBlock> m_sectionTitles;
};

} // namespace kv
