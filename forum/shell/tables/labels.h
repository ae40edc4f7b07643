#pragma once
// The forum component's visible texts in its four languages.
#include <memory>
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

// Which languages a page's label dictionary holds, first one and then the
// other over it, while it is still a shared table; empty texts for none.
struct LabelLanguages {
    std::string first, second;
    bool known = true;   // false once its texts were stored one by one
};

// A page's label dictionary with the texts of language (none for a code
// that is not one of the four). The tables of one language, and of one
// language over another, are built once per process and shared until
// something changes them.
std::shared_ptr<Dictionary> NewLabelDictionary(const std::string& language, LabelLanguages& held);
// LoadLabels for such a dictionary: it takes a shared table where one holds
// the result, and stores the texts one by one otherwise.
void ChangeLabelLanguage(Dictionary& labels, LabelLanguages& held, const std::string& language);

}  // namespace tolva
