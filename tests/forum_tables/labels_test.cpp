/*
 * Checks the label texts of the forum in four languages: which ids exist, how they read, and what
 * happens when a page changes language. Most tests fill a Dictionary with LoadLabels, which stores
 * one language over whatever is there. The last test uses that plain way as the reference for
 * NewLabelDictionary and ChangeLabelLanguage, which work together through a LabelLanguages value
 * kept by the caller beside the dictionary.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "forum/shell/tables/labels.h"
#include "platform/scripting/dictionary.h"

namespace tolva {
namespace {

// Drops the order of the keys, so comparing two sets tells only whether the same ids are present.
std::set<std::string> KeySet(const Dictionary& labels) {
    std::vector<std::string> keys = labels.Keys();
    return {keys.begin(), keys.end()};
}

// Walks the text one character at a time: the lead byte tells how many bytes must follow, and
// those must have the form 10xxxxxx. For C3 A9 extra is 1, and A9 & C0 is 80, so the pair is
// accepted. Lead bytes 80 to C1 and F5 to FF are refused.
bool IsValidUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        if (lead >= 0xC2 && lead <= 0xDF) extra = 1;
        else if (lead >= 0xE0 && lead <= 0xEF) extra = 2;
        else if (lead >= 0xF0 && lead <= 0xF4) extra = 3;
        else if (lead >= 0x80) return false;
        // The last byte of the character must lie inside the text. A lone C3 at the end gives 0 +
        // 1 >= 1 and is refused before text[i + k] is read.
        if (i + extra >= text.size()) return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

TEST(ForumLabels, EachLanguageLoadsItsIds) {
    struct Case { const char* language; size_t count; bool has1140; };
    // German has one id more than the others, 1140, which accounts for 75 against 74.
    for (const Case& c : {Case{"EN", 74, false}, Case{"FR", 74, false}, Case{"SP", 74, false}, Case{"DE", 75, true}}) {
        SCOPED_TRACE(c.language);
        Dictionary labels;
        LoadLabels(labels, c.language);
        EXPECT_EQ(labels.Count(), c.count);
        EXPECT_EQ(labels.Exists("1140"), c.has1140);
        for (const char* id : {"1", "13", "1015", "9999"}) EXPECT_NE(labels.Text(id), "") << id;
    }
}

TEST(ForumLabels, EveryLanguageDefinesTheEnglishIds) {
    Dictionary english;
    LoadLabels(english, "EN");
    const std::set<std::string> ids = KeySet(english);
    for (const char* language : {"FR", "DE", "SP"}) {
        SCOPED_TRACE(language);
        Dictionary labels;
        LoadLabels(labels, language);
        std::set<std::string> got = KeySet(labels);
        // Takes out the German extra before comparing; for French and Spanish there is nothing to
        // erase.
        got.erase("1140");
        EXPECT_EQ(got, ids);
    }
}

TEST(ForumLabels, TextsStandAsTheSystemWritesThem) {
    struct Case { const char* language; const char* id; const char* text; };
    const Case cases[] = {
        {"EN", "1", "The DataBase is not available. Please, try later."},
        {"EN", "10", "Open Forum Error : ID Forum cannot be empty!"},
        {"EN", "15", "Are you sure you want to delete ?"},
        {"EN", "21", "The server could not warn "},
        {"EN", "22", "\nthat you answered his message."},
        {"EN", "23", "The file could not be uploaded because of the directory is invalid or doesn't exist."},
        {"EN", "102", "Download : right click 'Save Target As'"},
        {"EN", "309", "Search :"},
        {"EN", "404", "Size (Kb)"},
        {"EN", "418", "Message waiting for approval"},
        {"EN", "419", "File waiting for approval"},
        {"EN", "420", "Your post was sent to the moderator: it will be shown once approved."},
        {"EN", "1040", "File not found.\nIt has been moved or removed"},
        {"EN", "1135", "Directory's name is invalid or does not exist."},
        {"FR", "1", "La base de données n'est pas disponible. Veuillez réessayer plus tard."},
        {"FR", "21", "Le serveur n'a pas pu prévenir "},
        {"EN", "9999", "Information"},
        {"FR", "418", "Message en attente d'approbation"},
        {"FR", "419", "Fichier en attente d'approbation"},
        {"FR", "420", "Votre message a été envoyé au modérateur du forum : il sera affiché après approbation."},
        {"FR", "9999", "Information"},
        {"DE", "418", "Warten auf Billigung der Mitteilung"},
        {"DE", "419", "Warten auf Billigung der Datei"},
        {"DE", "420", "Ihr Beitrag wurde an den Moderator des Forums geschickt: er wird nach der Freigabe angezeigt."},
        {"DE", "1140", "Sie haben keine Zieldatei angegeben."},
        {"SP", "418", "Mensaje en espera de aprobación"},
        {"SP", "419", "Fichero en espera de aprobación"},
        {"SP", "415", "Moderador"},
        {"SP", "420", "Su mensaje ha sido enviado al moderador del foro: se mostrará cuando sea aprobado."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.id);
        // A fresh dictionary per case, so a text cannot be left over from another row's language.
        Dictionary labels;
        LoadLabels(labels, c.language);
        EXPECT_EQ(labels.Text(c.id), c.text);
    }
}

// Labels are stored as they read and encoded where they are written, so a
// text holds no escape of any place: no backslash, no markup, and line breaks
// only where the text is shown in two lines.
TEST(ForumLabels, TextsHoldNoEscapeOfAnyPlace) {
    const std::set<std::string> lineBreakIds = {"22", "1040"};
    for (const LabelRow& row : ForumLabelRows()) {
        for (const char* text : {row.en, row.fr, row.de, row.sp}) {
            // A null column means the language has no text for this id. It must be skipped before
            // the std::string below is built, which may not be done from a null pointer.
            if (!text) continue;
            const std::string s = text;
            SCOPED_TRACE(std::string(row.id) + ": " + s);
            EXPECT_TRUE(IsValidUtf8(s));
            for (const char c : {'\\', '"', '<', '>', '&'}) EXPECT_EQ(s.find(c), std::string::npos) << c;
            bool hasLineBreak = false;
            for (size_t i = 0; i < s.size(); ++i) {
                if (s[i] == '\n') {
                    hasLineBreak = true;
                    continue;
                }
                // The cast matters where char is signed: the bytes of an accented letter would be
                // negative and fail as control characters.
                EXPECT_GE(static_cast<unsigned char>(s[i]), 0x20u) << "control character at " << i;
            }
            // Works both ways: ids 22 and 1040 must have a line break in every language that
            // defines them, and no other id may have one.
            EXPECT_EQ(hasLineBreak, lineBreakIds.count(row.id) == 1);
        }
    }
}

TEST(ForumLabels, MissingIdGivesEmptyText) {
    Dictionary labels;
    LoadLabels(labels, "EN");
    // Ids are matched as text, so "09999" and " 1" miss although 9999 and 1 exist. 1140 misses
    // because English does not define it.
    for (const char* id : {"2", "16", "1140", "09999", " 1", "10000", ""}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(labels.Text(id), "");
    }
}

TEST(ForumLabels, UnknownCodeLoadsNothingAndKeepsWhatIsLoaded) {
    Dictionary empty;
    LoadLabels(empty, "XX");
    EXPECT_EQ(empty.Count(), 0u);

    // French is loaded first so that a wrongly accepted code shows: if "en" were taken for "EN",
    // 202 would read "Send" instead of "Envoyer".
    for (const char* code : {"en", "fr", "De", "sP", "XX", "", " FR", "FR ", "ENG", "E"}) {
        SCOPED_TRACE(code);
        Dictionary labels;
        LoadLabels(labels, "FR");
        LoadLabels(labels, code);
        EXPECT_EQ(labels.Count(), 74u);
        EXPECT_EQ(labels.Text("202"), "Envoyer");
    }
}

TEST(ForumLabels, AnotherLanguageReplacesTextsAndRemovesNothing) {
    Dictionary labels;
    // An id outside the label tables stands for an entry of the page itself, which loading a
    // language must leave alone.
    labels.Set("5000", Variant("the page's own"));
    LoadLabels(labels, "DE");
    EXPECT_EQ(labels.Text("202"), "Senden");
    LoadLabels(labels, "EN");
    EXPECT_EQ(labels.Text("202"), "Send");
    EXPECT_EQ(labels.Text("1140"), "Sie haben keine Zieldatei angegeben.") << "German only id stays";
    EXPECT_EQ(labels.Text("5000"), "the page's own");
    // 75 German ids plus the page's own 5000 make 76. The 74 English ids are all among the German
    // ones, so loading them replaces texts and adds no entry.
    EXPECT_EQ(labels.Count(), 76u);
    LoadLabels(labels, "SP");
    EXPECT_EQ(labels.Text("9999"), "Información");
    EXPECT_EQ(labels.Count(), 76u);
}

// A page's labels start from a table built once and follow the languages it
// sets: every sequence gives exactly the texts of storing them one by one,
// and a page that changes its labels never changes another page's.
TEST(ForumLabels, SharedTablesGiveTheTextsOfStoringOneByOne) {
    // The sequences cover the same language twice, a return to an earlier one, and unknown codes
    // at the start and in between. German first matters most, because its extra id must survive
    // the change.
    const std::vector<std::vector<std::string>> sequences = {
        {"EN"}, {"DE"}, {"XX"}, {"EN", "EN"}, {"EN", "FR"}, {"FR", "DE"}, {"DE", "EN"}, {"XX", "SP"},
        {"SP", "XX", "DE"}, {"EN", "FR", "FR"}, {"EN", "FR", "EN"}, {"DE", "EN", "SP", "FR"}, {"", "fr", "FR"}};
    for (const auto& sequence : sequences) {
        std::string trace;
        for (const std::string& code : sequence) trace += code + ">";
        SCOPED_TRACE(trace);
        // The reference result: each code loaded in turn into one plain dictionary.
        Dictionary expected;
        for (const std::string& code : sequence) LoadLabels(expected, code);
        LabelLanguages held;
        std::shared_ptr<Dictionary> labels = NewLabelDictionary(sequence.front(), held);
        // Starts at 1 because the first code already went into NewLabelDictionary. The same held
        // value goes along with each change to this dictionary.
        for (size_t i = 1; i < sequence.size(); ++i) ChangeLabelLanguage(*labels, held, sequence[i]);
        // Keys returns a vector, so the order of the ids must agree as well as their presence.
        ASSERT_EQ(labels->Keys(), expected.Keys());
        for (const std::string& id : expected.Keys()) EXPECT_EQ(labels->Text(id), expected.Text(id)) << id;
    }

    LabelLanguages firstHeld, secondHeld;
    auto first = NewLabelDictionary("DE", firstHeld);
    auto second = NewLabelDictionary("DE", secondHeld);
    // This change goes straight into the dictionary and past firstHeld. The switch to English must
    // still replace it, so 202 has to read "Send" afterwards.
    first->Set("202", Variant("changed by one page"));
    ChangeLabelLanguage(*first, firstHeld, "EN");
    EXPECT_EQ(first->Text("1140"), "Sie haben keine Zieldatei angegeben.");
    EXPECT_EQ(first->Text("202"), "Send");
    EXPECT_EQ(second->Text("202"), "Senden");
    // A dictionary made after the change shows that the German table behind it still holds its own
    // text.
    EXPECT_EQ(NewLabelDictionary("DE", secondHeld)->Text("202"), "Senden");
}

}  // namespace
}  // namespace tolva
