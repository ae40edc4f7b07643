// ShowLinkList (QUERY "FORUM_LINK_LIST"): the entries of a file room in FLIST,
// sorted by one of three columns and paged; a search marks the entries that
// match and hides none. The count comes from the room's kept counts, and only
// the rows of the page in effect are read.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/list_keys.h"
#include "common/page_template.h"
#include "common/room_counts.h"
#include "common/text_helpers.h"
#include "forum/discussion/message_list.h"
#include "forum/library/file_room.h"
#include "forum/shell/text_helpers.h"
#include "forum/shell/tolva_forum.h"
#include "platform/automation/number_text.h"

namespace tolva {

namespace {

using data::ConnectionPtr;
using data::CursorType;
using data::LockType;
using data::Recordset;

// The pager links every page of a short list; past that, the pages around
// the page in effect and the first and the last, so a room of any size
// keeps a pager a person can use (the discussion room's rule).
constexpr int32_t kPagerAll = 15;
constexpr int32_t kPagerReach = 5;

struct ListRequest {
    int32_t lngIdForum = 0;
    int32_t lngIdRoom = 0;
    std::string strCriteria;
    std::string strTriReceived;
    std::string strSortCode;     // "1", "2", "3", or anything else: no order
    bool blnAscending = false;
    int32_t lngPage = 1;
    bool blnCallback = false;
};

struct EntryRow {
    int32_t lngId = 0;
    std::string strDescription;
    std::string strFileName;
    Variant dateUpdate;
    std::string strFirstName;
    std::string strLastName;
    Variant email;
};

// The columns the request sorts by, empty when it names none. The author
// column keeps each author's entries together (by the author's id), so a
// room can be walked through the authors in the order of their names.
std::vector<std::string> SortKeys(const ListRequest& r) {
    if (r.strSortCode == "1") return {"LINK.DESCRIPTION"};
    if (r.strSortCode == "2") return {"USERS.LASTNAME", "USERS.ID_USER"};
    if (r.strSortCode == "3") return {"LINK.DATE_UPDATE"};
    return {};
}

// Both engines put an unknown value first in the ascending order, so a page
// holds the same rows on either; the id keeps pages apart where the sort
// columns repeat. Without sort columns the ids come in their own order.
std::string OrderBy(const ListRequest& r, const std::vector<std::string>& keys, const std::string& id) {
    if (keys.empty()) return " ORDER BY " + id;
    const char* dir = r.blnAscending ? " ASC" : " DESC";
    std::string order = " ORDER BY " + keys.front() + dir + (r.blnAscending ? " NULLS FIRST" : " NULLS LAST");
    for (size_t i = 1; i < keys.size(); ++i) order += ", " + keys[i] + dir;
    return order + ", " + id + dir;
}

// The same columns read from the entry's own copy of the room's keys, and
// the index that walks them (SQLite is told its name, as it may take
// another for a few rows and sort the room).
std::vector<std::string> KeyColumns(const ListRequest& r) {
    if (r.strSortCode == "1") return {"LINK.DESCRIPTION"};
    if (r.strSortCode == "2") return {"LINK.AUTHOR_LASTNAME", "LINK.ID_AUTHOR"};
    if (r.strSortCode == "3") return {"LINK.DATE_UPDATE"};
    return {};
}
std::string KeyIndex(const ConnectionPtr& connection, const ListRequest& r) {
    if (connection->GetEngine() != data::Engine::SQLite) return {};
    const char* index = r.strSortCode == "1"   ? kLinkRoomDescriptionIndex
                        : r.strSortCode == "2" ? kLinkRoomAuthorIndex
                        : r.strSortCode == "3" ? kLinkRoomDateIndex
                                               : kLinkRoomIndex;
    return std::string(" INDEXED BY ") + index;
}

const char* const kListScript = R"HTML(<SCRIPT LANGUAGE='JavaScript'>
var ImgSelected = new Image();
var ImgUnselected = new Image();
ImgSelected.src = "{{SELECTED}}";
ImgUnselected.src = "{{UNSELECTED}}";
var lastImgRed='';
function HighLightMSG(ID_LINK) {
if (!(ID_LINK > 0) || !document.images['img' + ID_LINK]) return;
if (lastImgRed != '') {
var lastImg = document.images['img' + lastImgRed];
if (lastImg) lastImg.src = ImgUnselected.src;
var lastSpan = document.getElementById('div' + lastImgRed);
if (lastSpan) lastSpan.className = 'mu';
}
lastImgRed = ID_LINK;
document.images['img' + ID_LINK].src = ImgSelected.src;
var span = document.getElementById('div' + ID_LINK);
if (span) span.className = 'ms';
}
function dispMsg(ID_LINK) {
var info = parent.FPARAM.document.Info;
HighLightMSG(ID_LINK);
if (!(info.ID_LINK.value > 0)) {
info.ID_LINK.value = ID_LINK;
parent.FPARAM.Affiche_Barre('VISU');
}
info.ID_LINK.value = ID_LINK;
document.DISP.ID_LINK.value = ID_LINK;
document.DISP.ID_ROOM.value = info.ID_ROOM.value;
document.DISP.ID_FORUM.value = info.FORUM.value;
document.DISP.submit();
}
function ShowPage(i) {
document.SHOW.PAGE.value = i;
document.SHOW.REFRESHFRAMES.value = 0;
document.SHOW.submit();
}
function Init(ID_LINK) {
var info = parent.FPARAM.document.Info;
document.SHOW.TRI.value = '{{TRI}}';
document.SHOW.SENSTRI.value = '{{SENSTRI}}';
document.SHOW.ID_ROOM.value = '{{ROOM}}';
if (parent.FPARAM.PostingFormOpen && parent.FPARAM.PostingFormOpen()) { parent.FPARAM.Affiche_Barre('NEW'); return; }
HighLightMSG(ID_LINK);
document.DISP.ID_LINK.value = ID_LINK;
info.ID_LINK.value = ID_LINK;
document.DISP.ID_ROOM.value = info.ID_ROOM.value;
document.DISP.ID_FORUM.value = info.FORUM.value;
document.DISP.submit();
}
</SCRIPT>
)HTML";

const char* const kListForms = R"HTML(<form method=POST name=SHOW action='{{ACTION}}' target='FLIST'>
<input type=hidden name=QUERY value='FORUM_LINK_LIST'>
<input type=hidden name=TRI value='{{TRI}}'>
<input type=hidden name=SENSTRI value='{{SENSTRI}}'>
<input type=hidden name=ID_FORUM value='{{FORUM}}'>
<input type=hidden name=ID_ROOM value=''>
<input type=hidden name=INIT value=''>
<input type=hidden name=REFRESHFRAMES value=''>
<input type=hidden name=CRITERIA value='{{CRITERIA}}'>
<input type=hidden name=PAGE value=''>
</form>
<form method=POST name=DISP action='{{ACTION}}' target='FBOTTOM'>
<input type=hidden name=QUERY value='FORUM_LINK_DISPLAY'>
<input type=hidden name=ID_LINK value='-1'>
<input type=hidden name=ID_FORUM value=''>
<input type=hidden name=ID_ROOM value=''>
</form>
)HTML";

}  // namespace

void TolvaForum::ShowLinkList() {
    ListRequest r;
    r.lngIdForum = Int32OrZero(RequestField("ID_FORUM"));
    r.lngIdRoom = Int32OrZero(RequestField("ID_ROOM"));
    r.strCriteria = RequestField("CRITERIA");
    r.strTriReceived = RequestField("TRI");
    r.strSortCode = ParseNumberText(r.strTriReceived) ? r.strTriReceived : std::to_string(m_intDefaultSortField);
    const std::optional<double> sensTri = ParseNumberText(RequestField("SENSTRI"));
    r.blnAscending = sensTri ? *sensTri != 0 : m_intDefaultSortOrder != 0;
    // The pages send only whole numbers of 1 or more; anything else is page 1.
    const std::optional<double> pageField = ParseNumberText(RequestField("PAGE"));
    r.lngPage = pageField && *pageField >= 1 && *pageField <= INT32_MAX ? static_cast<int32_t>(*pageField) : 1;
    r.blnCallback = !RequestFieldIfPresent("ACTIONTRI") && !RequestFieldIfPresent("REFRESHFRAMES");

    ConnectionPtr connection;
    if (!OpenConnectionOrShowError(connection)) return;

    // A room that is not a file room of this forum lists nothing.
    library::FileRoomPlace place;
    try {
        place = library::ReadFileRoom(connection, r.lngIdForum, r.lngIdRoom);
    } catch (const std::exception&) {
        place = {};
    }
    if (place.blnFound && !place.Active()) {
        connection->Close();
        ShowError(Label("12"));
        return;
    }

    const int32_t lngPageSize = m_intMaxFileDisp > 0 ? m_intMaxFileDisp : 0;   // 0: no paging
    int64_t lngCount = 0;
    int32_t lngPageCount = 1;
    std::vector<EntryRow> rows;
    if (place.blnFound) {
        try {
            const int32_t lngRequestedPage = r.lngPage;
            const std::string room = std::to_string(r.lngIdRoom);
            // The first read walks the room's own keys beside each entry;
            // entries placed more than once are few in any database, and a
            // room holding one reads its association rows instead.
            const Variant multiPlaced =
                EnsureListKeys(*connection, false)
                    ? connection->Scalar("SELECT COUNT(*) FROM LINK" + KeyIndex(connection, ListRequest{}) +
                                         " CROSS JOIN ROOM_LINK WHERE LINK.ID_ROOM = " + std::to_string(kMultiPlaced) +
                                         " AND ROOM_LINK.ID_LINK = LINK.ID_LINK AND ROOM_LINK.ID_ROOM = " + room)
                    : Variant::Null();
            const bool blnKeyWalk = !multiPlaced.IsNull() && !multiPlaced.IsEmpty() && multiPlaced.ToDouble() == 0;
            // A page that finds other rows than the kept count promises (rows
            // written past the handlers) counts the room again and is read
            // once more, so every entry stays within the pager; that second
            // read takes the association rows themselves.
            for (int pass = 0; pass < 2; ++pass) {
                const bool blnWalkKeys = blnKeyWalk && pass == 0;
                if (pass == 1) RecountRoom(*connection, r.lngIdRoom);
                rows.clear();
                r.lngPage = lngRequestedPage;
                lngPageCount = 1;
                lngCount = library::ListedEntryCount(connection, r.lngIdRoom, place.Moderated());
                if (lngPageSize > 0 && lngCount > 0) {
                    lngPageCount = static_cast<int32_t>((lngCount + lngPageSize - 1) / lngPageSize);
                    r.lngPage = std::min(r.lngPage, lngPageCount);
                } else {
                    r.lngPage = 1;
                }
                // Without the keys: walking all entries in date order, or
                // through the authors in the order of their names, finds a page
                // at once when the room holds half of the entries at least:
                // even when its entries lie together, the walk passes at most as
                // many others as the room holds. A smaller room's own rows are
                // read and sorted.
                const Variant maxId =
                    blnWalkKeys ? Variant::Null() : connection->Scalar("SELECT MAX(ID_LINK) FROM LINK");
                const double lngAllEntries = maxId.IsNull() || maxId.IsEmpty() ? 0 : maxId.ToDouble();
                const bool blnWalk = (r.strSortCode == "3" || r.strSortCode == "2") && lngCount * 2 >= lngAllEntries;
                // The page's ids are found first, so only they carry their sort
                // keys through the sort; the page then reads its rows by id.
                std::string where = " WHERE ROOM_LINK.ID_ROOM = " + std::to_string(r.lngIdRoom) +
                                    " AND ROOM_LINK.ID_LINK = LINK.ID_LINK AND USERS.ID_USER = LINK.ID_AUTHOR";
                if (place.Moderated()) where += " AND (LINK.APPROVED IS NULL OR LINK.APPROVED NOT LIKE 'N')";
                const std::vector<std::string> keys = SortKeys(r);
                // SQLite keeps the order of a CROSS JOIN; PostgreSQL plans its
                // own, so there a room that is not walked is fenced in a
                // subquery and its own rows are sorted.
                const bool blnFence = !blnWalk && connection->GetEngine() != data::Engine::SQLite;
                std::string ids;
                if (blnWalkKeys) {
                    std::string keyWhere = " WHERE LINK.ID_ROOM = " + room + " AND USERS.ID_USER = LINK.ID_AUTHOR";
                    if (place.Moderated()) keyWhere += " AND (LINK.APPROVED IS NULL OR LINK.APPROVED NOT LIKE 'N')";
                    ids = "SELECT LINK.ID_LINK AS ID_PAGE FROM LINK" + KeyIndex(connection, r) + " CROSS JOIN USERS" +
                          keyWhere + OrderBy(r, KeyColumns(r), "LINK.ID_LINK");
                } else if (!blnFence) {
                    const char* from = !blnWalk                ? " FROM ROOM_LINK CROSS JOIN LINK CROSS JOIN USERS"
                                       : r.strSortCode == "3" ? " FROM LINK CROSS JOIN ROOM_LINK CROSS JOIN USERS"
                                                              : " FROM USERS CROSS JOIN LINK CROSS JOIN ROOM_LINK";
                    ids = "SELECT LINK.ID_LINK AS ID_PAGE" + std::string(from) + where + OrderBy(r, keys, "LINK.ID_LINK");
                } else {
                    std::string projected;
                    std::vector<std::string> fenced;
                    for (size_t i = 0; i < keys.size(); ++i) {
                        projected += ", " + keys[i] + " AS SORT_KEY" + std::to_string(i);
                        fenced.push_back("SORT_KEY" + std::to_string(i));
                    }
                    ids = "SELECT ID_PAGE FROM (SELECT LINK.ID_LINK AS ID_PAGE" + projected +
                          " FROM ROOM_LINK CROSS JOIN LINK CROSS JOIN USERS" + where + " OFFSET 0) ROOM_ENTRIES" +
                          OrderBy(r, fenced, "ID_PAGE");
                }
                // The rows the count promises this page; its last page asks for
                // one more, which only a row the count missed can fill.
                const int64_t lngOffset = static_cast<int64_t>(r.lngPage - 1) * lngPageSize;
                const int64_t lngExpected =
                    lngPageSize > 0 ? std::clamp<int64_t>(lngCount - lngOffset, 0, lngPageSize) : lngCount;
                if (lngPageSize > 0) {
                    const bool blnLastPage = lngOffset + lngPageSize >= lngCount;
                    ids += " LIMIT " + std::to_string(blnLastPage ? lngExpected + 1 : lngExpected) + " OFFSET " +
                           std::to_string(lngOffset);
                }
                const std::string sql =
                    "SELECT LINK.ID_LINK, LINK.DESCRIPTION, LINK.FILENAME, LINK.DATE_UPDATE, USERS.FIRSTNAME, "
                    "USERS.LASTNAME, USERS.EMAIL FROM (" + ids + ") PAGE_IDS CROSS JOIN LINK CROSS JOIN USERS"
                    " WHERE LINK.ID_LINK = PAGE_IDS.ID_PAGE AND USERS.ID_USER = LINK.ID_AUTHOR" +
                    OrderBy(r, keys, "LINK.ID_LINK");
                Recordset rs;
                rs.Open(sql, connection, CursorType::ForwardOnly, LockType::ReadOnly);
                while (!rs.EOF_()) {
                    EntryRow row;
                    row.lngId = IntOrZeroNoThrow(rs["ID_LINK"]);
                    row.strDescription = TextOf(rs["DESCRIPTION"]);
                    row.strFileName = TextOf(rs["FILENAME"]);
                    row.dateUpdate = rs["DATE_UPDATE"];
                    row.strFirstName = TextOf(rs["FIRSTNAME"]);
                    row.strLastName = TextOf(rs["LASTNAME"]);
                    row.email = rs["EMAIL"];
                    rows.push_back(std::move(row));
                    rs.MoveNext();
                }
                rs.Close();
                if (static_cast<int64_t>(rows.size()) == lngExpected) break;
                // Rows that came meanwhile wait for the next page.
                if (pass == 1 && static_cast<int64_t>(rows.size()) > lngExpected)
                    rows.resize(static_cast<size_t>(lngExpected));
            }
        } catch (const std::exception&) {
            // The query that cannot run lists an empty room.
            rows.clear();
            lngCount = 0;
            lngPageCount = 1;
            r.lngPage = 1;
        }
    }
    connection->Close();

    const std::string strSensTri = r.blnAscending ? "1" : "0";
    std::string page;
    page += "<html>\r\n<head>\r\n";
    page += FillPage(R"HTML(<STYLE>
A {text-decoration:none}
.ms {text-decoration:none;color:{{SELECTED}};font-weight:bold}
.mu {text-decoration:none;color:{{UNSELECTED}};font-weight:normal}
</STYLE>
)HTML",
                     {{"SELECTED", Place::Markup, StyleColorText(Color("FILELIST_DESC_SELECTED_FONT"))},
                      {"UNSELECTED", Place::Markup, StyleColorText(Color("FILELIST_DESC_FONT"))}});
    page += FillPage(kListScript, {{"SELECTED", Place::Script, m_strIMAGE_SELECTED},
                                   {"UNSELECTED", Place::Script, m_strIMAGE_UNSELECTED},
                                   {"TRI", Place::Script, r.strTriReceived},
                                   {"SENSTRI", Place::Script, strSensTri},
                                   {"ROOM", Place::Script, std::to_string(r.lngIdRoom)}});
    page += "</head>\r\n";
    page += FillPage("<body bgcolor='{{BG}}' onload='Init(parent.FPARAM.document.Info.ID_LINK.value);'>\r\n",
                     {{"BG", Place::Attribute, Color("FILELIST_BG")}});
    page += "<table style='table-layout:fixed' border='0' cellpadding='0' cellspacing='0' width='100%'>\r\n";

    const std::string strCriteria = r.strCriteria;
    for (const EntryRow& row : rows) {
        const std::string strId = std::to_string(row.lngId);
        const std::string strShown =
            TruncateText(m_blnHTMLEncode ? Server::HTMLEncode(row.strDescription) : row.strDescription, 75);
        const bool blnFound = !strCriteria.empty() &&
                              (discussion::ContainsIgnoringCase(row.strDescription, strCriteria) ||
                               discussion::ContainsIgnoringCase(row.strFileName, strCriteria));
        const std::string strDescription =
            blnFound ? FillPage("<font color='{{FOUND}}' size='1' face='helv,helvetica'><strong>{{DESC}}</strong></font>",
                                {{"FOUND", Place::Attribute, Color("FILELIST_DESC_FOUND_FONT")},
                                 {"DESC", Place::Markup, strShown}})
                     : "<font size='1' face='helv,helvetica'>" + strShown + "</font>";
        const std::string strName = row.strFirstName + "  " + row.strLastName;
        const bool blnMail = !row.email.IsNull() && !row.email.IsEmpty();
        const std::string strAuthor =
            blnMail ? FillPage("<a href='{{MAILTO}}'><font size='1' face='helv,helvetica' color='{{LINK}}'>{{NAME}}</font></a>",
                               {{"MAILTO", Place::Markup, discussion::MailtoAttribute(TextOf(row.email))},
                                {"LINK", Place::Attribute, Color("FILELIST_LINK_FONT")},
                                {"NAME", Place::Text, strName}})
                    : FillPage("<font size='1' color='{{AUTHOR}}' face='helv,helvetica'>{{NAME}}</font>",
                               {{"AUTHOR", Place::Attribute, Color("FILELIST_AUTHOR_FONT")},
                                {"NAME", Place::Text, strName}});
        page += FillPage(R"HTML(<tr><td align=left width='55%'><img src='{{NULL}}' border=0 height=13 width=13><a href="javascript:dispMsg({{ID}})"><img NAME=img{{ID}} src='{{UNSELECTED}}'  WIDTH=6 HEIGHT=11 alt='Consulter' border=0> <SPAN ID=div{{ID}} CLASS=mu>{{DESCRIPTION}}</a></SPAN> </td> <td align=left width='25%'>{{AUTHOR}} </td> <td align=left width='20%'> <font color='{{DATEFONT}}' size='1' face='helv,helvetica'>&nbsp;&nbsp;{{DATE}}</font> </td> </tr>
)HTML",
                         {{"NULL", Place::Attribute, m_strIMAGE_NULL},
                          {"ID", Place::Markup, strId},
                          {"UNSELECTED", Place::Attribute, m_strIMAGE_UNSELECTED},
                          {"DESCRIPTION", Place::Markup, strDescription},
                          {"AUTHOR", Place::Markup, strAuthor},
                          {"DATEFONT", Place::Attribute, Color("FILELIST_DATE_FONT")},
                          {"DATE", Place::Text, discussion::DateTimeText(row.dateUpdate)}});
    }
    page += "</table>\r\n";

    if (lngPageSize > 0 && lngPageCount > 1) {
        const int32_t p = r.lngPage;
        const std::string strPrevious = ElementText(Label("413"));
        const std::string strNext = ElementText(Label("414"));
        const std::string font = "<font face='helv,helvetica' size=1>";
        auto link = [&](int32_t k, const std::string& text) {
            return "<a HREF='JavaScript:ShowPage(" + std::to_string(k) + ");'>" + text + "</a>";
        };
        page += "<table width='100%' border=0 cellpadding=4 cellspacing=0>\r\n<tr valign=bottom>\r\n";
        page += "<td align=left>" + font +
                (p > 1 ? link(p - 1, "&lt;&nbsp;" + strPrevious + "&nbsp;") : "&lt;&nbsp;" + strPrevious + "&nbsp;") +
                "</font>";
        int32_t lngLast = 0;
        for (int32_t k = 1; k <= lngPageCount; ++k) {
            const bool blnShown = lngPageCount <= kPagerAll || k == 1 || k == lngPageCount ||
                                  (k >= p - kPagerReach && k <= p + kPagerReach);
            if (!blnShown) {
                if (k < p) k = p - kPagerReach - 1;
                else k = lngPageCount - 1;
                continue;
            }
            if (lngLast != 0 && k != lngLast + 1) page += font + "&nbsp;...&nbsp;</font>";
            lngLast = k;
            if (k == p) page += font + "<b>" + std::to_string(k) + "</b></font>";
            else page += font + link(k, "&nbsp;" + std::to_string(k) + "&nbsp;") + "</FONT>";
        }
        page += font +
                (p == lngPageCount ? "&nbsp;" + strNext + "&nbsp;&gt;"
                                   : link(p + 1, "&nbsp;" + strNext + "&nbsp;&gt;")) +
                "</FONT></td></tr>\r\n</table>\r\n";
    }

    page += FillPage(kListForms, {{"ACTION", Place::Attribute, ScriptName()},
                                  {"TRI", Place::Attribute, r.strSortCode},
                                  {"SENSTRI", Place::Attribute, strSensTri},
                                  {"FORUM", Place::Attribute, std::to_string(r.lngIdForum)},
                                  {"CRITERIA", Place::Attribute, r.strCriteria}});
    if (r.blnCallback) {
        page += "<SCRIPT>\r\nparent.FPARAM.Affiche_Entete(" + std::to_string(lngCount) +
                " );\r\nparent.FPARAM.Affiche_Barre('VISU');\r\n</SCRIPT>\r\n";
    }
    page += "</BODY>\r\n</HTML>\r\n";
    Write(page);
}

}  // namespace tolva
