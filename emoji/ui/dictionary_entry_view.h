#pragma once
// Draws a dictionary entry with the program's own typography: headwords, parts of speech,
// numbered senses, subsenses, notes, sections, phrases and examples, as selectable text in a
// scrolling view; or a centred message with an optional detail line.

#include "emoji/dictionary_entry.h"

#include <QScrollArea>

class QLabel;

namespace kv {
namespace kit {
class KitEnvironment;
}

class DictionaryEntryView final : public QScrollArea {
public:
    explicit DictionaryEntryView(kit::KitEnvironment& kit, QWidget* parent = nullptr);

    void setEntry(const DictionaryEntry& entry);
    void setMessage(const QString& text, const QString& detail);
    // The rich text the entry is drawn from.
    static QString entryHTML(const DictionaryEntry& entry, kit::KitEnvironment& kit);
    QString shownText() const;

private:
    kit::KitEnvironment& m_kit;
    QLabel* m_label;
};

} // namespace kv
