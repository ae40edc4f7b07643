/*
 * Pins down the default colours of a forum page: how many there are, their order, their values and
 * how keys are looked up. The first tests fill a text-compare dictionary through AddColorDefaults
 * or walk the raw table, while the last one takes ready dictionaries from NewColorDictionary and
 * checks that they share no state.
 */
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <set>
#include <string>

#include "forum/shell/tables/colors.h"
#include "platform/scripting/dictionary.h"

namespace tolva {
namespace {

// The component switches the dictionary to text compare before adding.
std::unique_ptr<Dictionary> MakeColors() {
    // The compare mode is set while the dictionary is still empty, so the defaults are stored
    // under case-blind keys from the start.
    auto colors = std::make_unique<Dictionary>();
    colors->SetCompareMode(Dictionary::TextCompare);
    AddColorDefaults(*colors);
    return colors;
}

TEST(ForumColors, AddsFiftySevenDefaultsInTheirFixedOrder) {
    auto colors = MakeColors();
    ASSERT_EQ(colors->Count(), 57u);
    const std::vector<std::string> keys = colors->Keys();
    struct Case { size_t position; const char* key; const char* color; };
    // Positions count from 1 and are a sample of the 57; the lookup below subtracts 1, so position
    // 57 reads keys.at(56).
    const Case cases[] = {
        {1, "FRAME_BORDER", "#FFCC66"},
        {3, "TOOLBAR_FONT", "black"},
        {5, "TOOLBAR_LINK_DISABLE", "#CE8E00"},
        {12, "COLHEADER_CAPTION_BG", "#128DB9"},
        {18, "MSGLIST_SUBJECT_FOUND_FONT", "#B22222"},
        {25, "FILELIST_BG", "white"},
        {32, "MESSAGE_BG", "#E6E6E6"},
        {42, "FILE_BG", "#E6E6E6"},
        {51, "ERR_BG", "white"},
        {52, "ERR_TITLE", "#CD3333"},
        {53, "ERR_TITLE_BG", "#FFCC99"},
        {54, "ERR_MSG", "#FF0000"},
        {55, "ERR_MSG_BG", "white"},
        {57, "POPUP_FONT", "black"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(keys.at(c.position - 1), c.key);
        EXPECT_EQ(colors->Text(c.key), c.color);
    }
}

TEST(ForumColors, KeysAreDistinctAndValuesAreHtmlColours) {
    std::set<std::string> seen;
    // regex_match must cover the whole value, so "#ffcc66" in small letters or a colour name such
    // as "red" would fail.
    const std::regex colour("#[0-9A-F]{6}|white|black");
    for (const ColorDefault& entry : ForumColorDefaults()) {
        SCOPED_TRACE(entry.key);
        // insert reports false in second when the key is already in the set, which is how a
        // repeated row is found.
        EXPECT_TRUE(seen.insert(entry.key).second) << "duplicate key";
        EXPECT_TRUE(std::regex_match(entry.color, colour)) << entry.color;
    }
    EXPECT_EQ(seen.size(), 57u);
}

TEST(ForumColors, KeysMatchWithoutRegardToCase) {
    auto colors = MakeColors();
    for (const char* key : {"TOOLBAR_BG", "toolbar_bg", "Toolbar_Bg", "tOOLBAR_bG"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(colors->Text(key), "#FFCC66");
    }
    // Setting under another spelling must overwrite the existing entry; a second entry would raise
    // the count to 58.
    colors->Set("err_msg", Variant("#123456"));
    EXPECT_EQ(colors->Text("ERR_MSG"), "#123456");
    EXPECT_EQ(colors->Count(), 57u) << "a key in other letters is the same entry";
}

TEST(ForumColors, KeysWithoutDefaultReadEmptyUntilThePageSetsThem) {
    auto colors = MakeColors();
    for (const char* key : {"FILE_DESC_BG", "FILE_NAME_BG", "FILE_SUBJECT_FONT", "MESSAGE_SUBJECT_BG", "NO_SUCH_KEY", ""}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(colors->Text(key), "");
        // The order matters: Exists is asked after Text has read the key, so an entry created by
        // the read would be caught.
        EXPECT_FALSE(colors->Exists(key)) << "reading a missing key must not add it";
    }
    colors->Set("file_desc_bg", Variant("#EEEEEE"));
    EXPECT_EQ(colors->Text("FILE_DESC_BG"), "#EEEEEE");
    // A key set later goes to the end and keeps the spelling it was set with, although it is found
    // under any case.
    EXPECT_EQ(colors->Keys().back(), "file_desc_bg");
    EXPECT_EQ(colors->Count(), 58u);
}

// Each page's Colors starts from the defaults built once; what one page
// changes, adds or removes stays on that page.
TEST(ForumColors, APagesChangesNeverReachAnotherPage) {
    auto first = NewColorDictionary();
    auto second = NewColorDictionary();
    first->Set("err_bg", Variant("black"));
    first->Add("MY_OWN", Variant("red"));
    first->Remove("POPUP_FONT");
    second->RemoveAll();
    // This one is created after the other two were changed, so a change that had leaked into the
    // shared defaults would show in it.
    const auto next = NewColorDictionary();
    EXPECT_EQ(next->Count(), 57u);
    EXPECT_EQ(next->Text("ERR_BG"), "white");
    EXPECT_EQ(next->Text("popup_font"), "black");
    EXPECT_FALSE(next->Exists("MY_OWN"));
    EXPECT_EQ(next->GetCompareMode(), Dictionary::TextCompare);
    EXPECT_EQ(first->Text("ERR_BG"), "black");
    // One key added and one removed leave 57; setting err_bg replaced ERR_BG and added nothing.
    EXPECT_EQ(first->Count(), 57u);
    EXPECT_EQ(second->Count(), 0u);
    EXPECT_EQ(second->GetCompareMode(), Dictionary::TextCompare);
}

}  // namespace
}  // namespace tolva
