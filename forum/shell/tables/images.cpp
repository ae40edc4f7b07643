/*
 * Builds the address of each forum picture from one base path, driven by a table that pairs a file
 * name with the string member receiving its address. A new picture needs a member in the struct, a
 * row here and a larger array size in both files.
 */
#include "forum/shell/tables/images.h"

namespace tolva {

// A row left out while the size stays 26 would leave a null file name and a null member pointer,
// which SetImagePaths would then use.
const std::array<ForumImageEntry, 26> kForumImageFiles{{
    {"null.gif", &ForumImages::m_strIMAGE_NULL},
    {"wait.gif", &ForumImages::m_strIMAGE_WAIT},
    {"sort_up.gif", &ForumImages::m_strIMAGE_SORT_UP},
    {"sort_down.gif", &ForumImages::m_strIMAGE_SORT_DOWN},
    {"newfilea.gif", &ForumImages::m_strIMAGE_NEWFILEA},
    {"newfiled.gif", &ForumImages::m_strIMAGE_NEWFILED},
    {"sendfila.gif", &ForumImages::m_strIMAGE_SENDFILA},
    {"sendfild.gif", &ForumImages::m_strIMAGE_SENDFILD},
    {"newmsga.gif", &ForumImages::m_strIMAGE_NEWMSGA},
    {"newmsgd.gif", &ForumImages::m_strIMAGE_NEWMSGD},
    {"sendmsga.gif", &ForumImages::m_strIMAGE_SENDMSGA},
    {"sendmsgd.gif", &ForumImages::m_strIMAGE_SENDMSGD},
    {"repmsga.gif", &ForumImages::m_strIMAGE_REPMSGA},
    {"repmsgd.gif", &ForumImages::m_strIMAGE_REPMSGD},
    {"deletea.gif", &ForumImages::m_strIMAGE_DELETEA},
    {"deleted.gif", &ForumImages::m_strIMAGE_DELETED},
    {"close.gif", &ForumImages::m_strIMAGE_CLOSE},
    {"lineh.gif", &ForumImages::m_strIMAGE_LINEH},
    {"linevin.gif", &ForumImages::m_strIMAGE_LINEVIN},
    {"linevout.gif", &ForumImages::m_strIMAGE_LINEVOUT},
    {"linevshort.gif", &ForumImages::m_strIMAGE_LINEVSHORT},
    {"plus.gif", &ForumImages::m_strIMAGE_PLUS},
    {"minus.gif", &ForumImages::m_strIMAGE_MINUS},
    {"unselected.gif", &ForumImages::m_strIMAGE_UNSELECTED},
    {"selected.gif", &ForumImages::m_strIMAGE_SELECTED},
    {"Ok.gif", &ForumImages::m_strIMAGE_OK},
}};

// With the base "/TolvaForum/images" the first row gives "/TolvaForum/images/null.gif"; an empty
// base gives "/null.gif".
void ForumImages::SetImagePaths(const std::string& strBasePath) {
    for (const ForumImageEntry& entry : kForumImageFiles) this->*entry.member = strBasePath + "/" + entry.file;
}

}  // namespace tolva
