#include "admin/shell/tables/colors.h"

#include <array>

#include "platform/scripting/dictionary.h"

namespace tolva {

namespace {

// The 34 defaults in their fixed order; a few entries no page reads are kept
// because a hosting page may read them through Colors. The keys the lists
// and forms read beyond these (CAPTION_FONT, LIST_HEADER_*, FILELIST_DESC_*)
// get defaults last, so that a page without its own colours reads well.
constexpr std::array<AdminColorDefault, 39> kColors{{
    {"BACKGROUND", "#FFFFFF"},
    {"FRAME_BORDER", "#FFCC66"},
    {"DOC_BG_COLOR", "#FFFFFF"},
    {"TAB_INACTIVE_BG", "#808080"},
    {"TAB_INACTIVE", "#000000"},
    {"TOOLBAR_BG", "#FFCC66"},
    {"TOOLBAR_FONT", "#000000"},
    {"TOOLBAR_LINK_ENABLE", "#0000FF"},
    {"TOOLBAR_LINK_DISABLE", "#CE8E00"},
    {"TOOLBAR_LINK_VISITED", "#000000"},
    {"TOOLBAR_LINK_HOVER", "#0000FF"},
    {"TOOLBAR_LINK_ACTIVE", "#0000FF"},
    {"SEARCH_BG", "#FFCC66"},
    {"SEARCH_FONT", "#000000"},
    {"COLHEADER_BG", "#FFFFFF"},
    {"COLHEADER_CAPTION_BG", "#128DB9"},
    {"COLHEADER_CAPTION_FONT", "#FFFFFF"},
    {"LIST_BG", "#FFFFFF"},
    {"LIST_FONT", "#000000"},
    {"LIST_LINK_FONT", "#0000FF"},
    {"LIST_SUBJECT_FONT", "#000000"},
    {"LIST_SUBJECT_SELECTED_FONT", "#FF0000"},
    {"PROP_BG", "#E6E6E6"},
    {"PROP_FONT", "#000000"},
    {"PROP_CAPTION_BG", "#128DB9"},
    {"PROP_CAPTION", "#FFFFFF"},
    {"PROP_TABLE_BG", "#808080"},
    {"PROP_TABLE", "#FFFFFF"},
    {"PROP_LINK_FONT", "#0000FF"},
    {"ERR_BG", "#FFFFFF"},
    {"ERR_TITLE", "#CD3333"},
    {"ERR_TITLE_BG", "#FFCC99"},
    {"ERR_MSG", "#FF0000"},
    {"ERR_MSG_BG", "#FFFFFF"},
    {"CAPTION_FONT", "#000000"},
    {"FILELIST_DESC_FONT", "#0000FF"},
    {"FILELIST_DESC_SELECTED_FONT", "#FF0000"},
    {"LIST_HEADER_BG_COLOR", "#FFFFFF"},
    {"LIST_HEADER_FONT_COLOR", "#000000"},
}};

}  // namespace

std::span<const AdminColorDefault> AdminColorDefaults() { return kColors; }

void AddAdminColorDefaults(Dictionary& colors) {
    for (const AdminColorDefault& entry : kColors) colors.Add(entry.key, Variant(entry.color));
}

}  // namespace tolva
