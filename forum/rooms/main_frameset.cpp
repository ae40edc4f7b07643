// The forum's main frameset: the named frames that every other answer of the
// component fills. Only FPARAM loads a handler at once (the room selection).
#include <string>

#include "forum/shell/access_mask.h"
#include "forum/shell/tolva_forum.h"

namespace tolva {

namespace {

// The source is encoded here as a whole, so callers pass a plain address: the ampersands between
// its parameters become entities in the attribute. The name is written as it comes, which suits
// the fixed names used below.
std::string FrameTag(const std::string& name, const std::string& source, bool blnScrolls, bool blnNoBorder) {
    std::string tag = "<FRAME NAME=" + name + " SRC='" + Server::HTMLEncode(source) + "'";
    if (!blnScrolls) tag += " SCROLLING=NO";
    tag += " MARGINHEIGHT=0 MARGINWIDTH=0 NORESIZE";
    if (blnNoBorder) tag += " FRAMEBORDER=NO";
    return tag + ">";
}

// Ends with the closing bracket of the tag, so nothing can be appended after it.
const char* const kFramesetStyle = " FRAMESPACING=0 FRAMEBORDER=NO BORDER=0>";

// The list's share p and the rest; 100 leaves no reading frame, 0 no list.
std::string ListAndReadingSizes(int16_t p) {
    // The two ends need their own texts: the formula would give 100%,3,0% and leave the
    // three-pixel border frame visible.
    if (p == 100) return "*,0,0";
    if (p == 0) return "0,0,*";
    // A share of 40 gives 40%,3,60%.
    return std::to_string(p) + "%,3," + std::to_string(100 - p) + "%";
}

}  // namespace

// No onresize handler: reloading the room on a resize would throw away a
// half-typed message.
void TolvaForum::ShowMainFrameset(int32_t lngIdUser, const std::optional<std::string>& strKnownTitle) {
    // The browser decides the height of the FPARAM row: 25 pixels when the agent names MSIE,
    // otherwise 35, also when there is no request.
    const bool blnMsie = m_Request && m_Request->ServerVariables("HTTP_USER_AGENT").find("MSIE") != std::string::npos;
    const std::string h = blnMsie ? "25" : "35";
    const std::string strBlank = BlankPageAddress();

    // Read before anything is written, so a title that cannot be read leaves
    // the frameset whole with an empty title.
    bool blnTitleFailed = false;
    const std::string strTitle = strKnownTitle ? *strKnownTitle : ReadForumTitle(m_lngIdForum, blnTitleFailed);

    // User -1 gets the guest mask whatever m_strAccessMask holds.
    const std::string strAccessMask = lngIdUser == -1 ? std::string(kGuestAccessMask) : m_strAccessMask;
    // Free text is URL-encoded value by value, so an ampersand in the title becomes %26 and cannot
    // start a new parameter. FrameTag adds the HTML encoding afterwards.
    const std::string strParamAddress = ScriptName() + "?QUERY=SET_ROOM&FORUM=" + std::to_string(m_lngIdForum) +
                                        "&ID_MSG_PARENT=0&ID_AUTHOR=" + std::to_string(lngIdUser) +
                                        "&POPUP=" + Server::URLEncode(m_strPopUp) +
                                        "&ACCESSMASK=" + Server::URLEncode(strAccessMask) +
                                        "&TITRE=" + Server::URLEncode(strTitle);

    const std::string strHeader = FrameTag("FHEADER", strBlank, false, false);
    const std::string strParam = FrameTag("FPARAM", strParamAddress, false, false);
    const std::string strColumns = FrameTag("FCOLUMNS", strBlank, false, false);
    const std::string strList = FrameTag("FLIST", strBlank, true, false);
    const std::string strMiddle = FrameTag("MBORDER", strBlank, false, false);
    const std::string strBottom = FrameTag("FBOTTOM", strBlank, true, false);

    WriteLine("<HTML><HEAD><title>");
    WriteLine(Server::HTMLEncode(strTitle) + "</title>");
    WriteLine("</HEAD>");
    // Frames fill the sizes in the order they are written. The outer set takes the inner set and
    // then BBORDER; the inner one takes RBORDER on the left, the room in the middle and LBORDER on
    // the right.
    WriteLine(std::string("<FRAMESET ROWS='*,3'") + kFramesetStyle);
    WriteLine(std::string("<FRAMESET COLS='3,*,3'") + kFramesetStyle);
    WriteLine(FrameTag("RBORDER", strBlank, false, false));

    const int16_t p = m_intPercentListSize;
    // Tile 1 stacks six frames, so all six sizes stand in one list. With a share of 40 and a
    // height of 35 it reads 45,35,26,40%,3,60%.
    if (m_intTile == 1) {
        std::string strRows;
        if (p == 100) {
            strRows = "45," + h + ",26,*,0,0";
        } else if (p == 0) {
            strRows = "45," + h + ",26,0,0,*";
        } else {
            strRows = "45," + h + ",26," + std::to_string(p) + "%,3," + std::to_string(100 - p) + "%";
        }
        WriteLine("<FRAMESET ROWS='" + strRows + "'" + kFramesetStyle);
        WriteLine(strHeader);
        WriteLine(strParam);
        WriteLine(strColumns);
        WriteLine(strList);
        WriteLine(strMiddle);
        WriteLine(strBottom);
        WriteLine("</FRAMESET>");
    } else {
        // Here the list and the reading pane stand side by side below the header and FPARAM. The
        // column headers move into a nested set above the list, so that they share its width, and
        // the sizes need only three entries.
        WriteLine("<FRAMESET ROWS='45," + h + ",*'" + kFramesetStyle);
        WriteLine(strHeader);
        WriteLine(strParam);
        WriteLine("<FRAMESET COLS='" + ListAndReadingSizes(p) + "'" + kFramesetStyle);
        WriteLine(std::string("<FRAMESET ROWS='35,*'") + kFramesetStyle);
        WriteLine(strColumns);
        WriteLine(strList);
        WriteLine("</FRAMESET>");
        WriteLine(strMiddle);
        WriteLine(strBottom);
        WriteLine("</FRAMESET>");
        WriteLine("</FRAMESET>");
    }

    WriteLine(FrameTag("LBORDER", strBlank, false, true));
    WriteLine("</FRAMESET>");
    WriteLine(FrameTag("BBORDER", strBlank, false, true));
    WriteLine("</FRAMESET>");
    WriteLine("</HTML>");
}

}  // namespace tolva
