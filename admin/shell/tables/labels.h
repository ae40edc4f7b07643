#pragma once
// The administration's visible texts in its four languages.
#include <span>
#include <string>

namespace tolva {

class Dictionary;

// One label id and its text per language. Texts written into apostrophe
// script strings carry "\'" as two characters; texts shown only as page text
// carry plain apostrophes.
struct AdminLabelRow {
    const char* id;
    const char* en;
    const char* fr;
    const char* de;
    const char* sp;
};

std::span<const AdminLabelRow> AdminLabelRows();

// Stores the texts of "EN", "FR", "DE" or "SP" (exact letter case), replacing
// the text of an id already there; any other code stores nothing, so the
// labels loaded before stay in force.
void LoadAdminLabels(Dictionary& labels, const std::string& language);

}  // namespace tolva
