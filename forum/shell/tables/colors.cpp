/*
 * Holds the default page colours and hands out colour dictionaries filled with them. The first
 * call of NewColorDictionary builds one table for the whole process, and each dictionary it
 * returns starts by sharing that table's contents instead of copying 57 entries. The shared table
 * is const and must stay unchanged after it is built, since pages on several threads read it.
 */
#include "forum/shell/tables/colors.h"

#include <array>

#include "platform/scripting/dictionary.h"

namespace tolva {

namespace {

// The size must equal the number of rows. With fewer rows the rest would hold null pointers, which
// AddColorDefaults would pass on as keys.
constexpr std::array<ColorDefault, 57> kColors{{
    {"FRAME_BORDER", "#FFCC66"},
    {"TOOLBAR_BG", "#FFCC66"},
    {"TOOLBAR_FONT", "black"},
    {"TOOLBAR_LINK_ENABLE", "#0000FF"},
    {"TOOLBAR_LINK_DISABLE", "#CE8E00"},
    {"TOOLBAR_LINK_VISITED", "black"},
    {"TOOLBAR_LINK_HOVER", "#0000FF"},
    {"TOOLBAR_LINK_ACTIVE", "#0000FF"},
    {"SEARCH_BG", "#FFCC66"},
    {"SEARCH_FONT", "black"},
    {"COLHEADER_BG", "white"},
    {"COLHEADER_CAPTION_BG", "#128DB9"},
    {"COLHEADER_CAPTION_FONT", "white"},
    {"MSGLIST_BG", "white"},
    {"MSGLIST_LINK_FONT", "#0000FF"},
    {"MSGLIST_SUBJECT_FONT", "black"},
    {"MSGLIST_SUBJECT_SELECTED_FONT", "#FF0000"},
    {"MSGLIST_SUBJECT_FOUND_FONT", "#B22222"},
    {"MSGLIST_AUTHOR_FONT", "black"},
    {"MSGLIST_DATE_FONT", "black"},
    {"MSGLIST_SUBJECT_BGCOLOR", "white"},
    {"MSGLIST_SUBJECT_ALTERNATE_BGCOLOR", "white"},
    {"MSGLIST_THREAD_BGCOLOR", "white"},
    {"MSGLIST_THREAD_ALTERNATE_BGCOLOR", "white"},
    {"FILELIST_BG", "white"},
    {"FILELIST_LINK_FONT", "#0000FF"},
    {"FILELIST_DESC_FONT", "black"},
    {"FILELIST_DESC_SELECTED_FONT", "#FF0000"},
    {"FILELIST_DESC_FOUND_FONT", "#B22222"},
    {"FILELIST_AUTHOR_FONT", "black"},
    {"FILELIST_DATE_FONT", "black"},
    {"MESSAGE_BG", "#E6E6E6"},
    {"MESSAGE_CAPTION_BG", "#128DB9"},
    {"MESSAGE_CAPTION_FONT", "white"},
    {"MESSAGE_AUTHOR_FONT", "black"},
    {"MESSAGE_DATE_FONT", "black"},
    {"MESSAGE_ATTACH_FONT", "black"},
    {"MESSAGE_SUBJECT_FONT", "black"},
    {"MESSAGE_BODY_FONT", "black"},
    {"MESSAGE_BODY_BG", "#E6E6E6"},
    {"MESSAGE_LINK_FONT", "#0000FF"},
    {"FILE_BG", "#E6E6E6"},
    {"FILE_CAPTION_BG", "#128DB9"},
    {"FILE_CAPTION_FONT", "white"},
    {"FILE_AUTHOR_FONT", "black"},
    {"FILE_DATE_FONT", "black"},
    {"FILE_DESC_FONT", "black"},
    {"FILE_NAME_FONT", "#0000FF"},
    {"FILE_SIZE_FONT", "black"},
    {"FILE_LINK_FONT", "#0000FF"},
    {"ERR_BG", "white"},
    {"ERR_TITLE", "#CD3333"},
    {"ERR_TITLE_BG", "#FFCC99"},
    {"ERR_MSG", "#FF0000"},
    {"ERR_MSG_BG", "white"},
    {"POPUP_BG", "white"},
    {"POPUP_FONT", "black"},
}};

}  // namespace

std::span<const ColorDefault> ForumColorDefaults() { return kColors; }

// Adds in array order, which gives the dictionary its enumeration order. The keys differ even
// without regard to case, so no entry meets an earlier one.
void AddColorDefaults(Dictionary& colors) {
    for (const ColorDefault& entry : kColors) colors.Add(entry.key, Variant(entry.color));
}

std::shared_ptr<Dictionary> NewColorDictionary() {
    // Never destroyed: pages of any thread may share it up to the process's end.
    static const Dictionary* const defaults = [] {
        auto* table = new Dictionary();
        // Set while the table is still empty, so that all keys go in under text compare.
        table->SetCompareMode(Dictionary::TextCompare);
        AddColorDefaults(*table);
        return table;
    }();
    // A new object for each call, so a page that changes a colour does not change it for the
    // others.
    auto colors = std::make_shared<Dictionary>();
    colors->ShareContentsOf(*defaults);
    return colors;
}

}  // namespace tolva
