#pragma once
// The forum component's visible texts in its four languages.
#include <span>
#include <string>

namespace tolva {

class Dictionary;

// One label id and its text per language; nullptr where a language has no
// text for the id. Texts are stored ready for the place the id is written:
// those that go into apostrophe-delimited script strings carry "\'" and "\n"
// as two characters each.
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
