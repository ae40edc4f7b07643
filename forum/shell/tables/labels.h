#pragma once
// The forum component's visible texts in its four languages.
#include <span>
#include <string>

namespace tolva {

class Dictionary;

// One label id and its text per language; nullptr where a language has no
// text for the id. Texts are stored as they read, with plain apostrophes and
// line breaks: every page encodes a label for the place it writes it (element
// text, attribute, script string), so one text serves an alert, a caption and
// a mail alike in every language.
struct LabelRow {
    const char* id;
    const char* en;
    const char* fr;
    const char* de;
    const char* sp;
};

std::span<const LabelRow> ForumLabelRows();

// Stores the texts of "EN", "FR", "DE" or "SP" (exact letter case) into the
// label dictionary, replacing the text of an id already there and removing
// nothing; any other code stores nothing, so earlier labels stay in force.
void LoadLabels(Dictionary& labels, const std::string& language);

}  // namespace tolva
