// The list frame's own pieces: its style and script, body tag, hidden forms,
// the thread rows with their reply trees, and the pager.
#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "common/output_encoding.h"
#include "common/text_helpers.h"
#include "forum/discussion/message_list.h"
#include "platform/web/web.h"

namespace tolva::discussion {

namespace {

// Turns a ListValues and the rows already read into the HTML and JavaScript of the list frame, as
// text that is returned or appended to the caller's string. Markup and script are tied together by
// names built from message ids: the script finds a12, img12, IMG12, div12 and REP12 in what the
// row writers produced. The links of the rows and the pager call dm, expand, collapse and page,
// which fill the two hidden forms and submit them. Thread links also name the global strExpansion,
// so ListExpansionScript must be part of the same page. WriteThreadRow calls ShowReplies when a
// thread's reply table belongs in the page.
constexpr const char* kCrLf = "\r\n";

std::string Attr(std::string_view text) { return Server::HTMLEncode(text); }

std::string Num(int64_t value) { return std::to_string(value); }

// The name is written without quotes or encoding, so it has to be a plain word, as the constants
// passed by ListForms are; only the value is encoded.
std::string Hidden(const std::string& name, const std::string& value) {
    return "<input type=hidden name=" + name + " value='" + Attr(value) + "'>" + kCrLf;
}

// The subject as the list shows it: encoded when the setting asks for it,
// then cut to 75 characters (the cut counts the encoded characters).
std::string ListSubject(const ListValues& v, const MessageRow& row) {
    const std::string subject = TextOf(row.subject);
    return TruncateText(v.blnHTMLEncode ? Server::HTMLEncode(subject) : subject, 75);
}

// The early return matters because an empty search text is contained in every text and would mark
// each row. The comparison is literal: a "%" that works as a wildcard in the LIKE search marks
// only rows that really contain that character.
bool IsFound(const ListValues& v, const MessageRow& row) {
    if (!v.Searching()) return false;
    return ContainsIgnoringCase(TextOf(row.subject), v.strCriteria) ||
           ContainsIgnoringCase(TextOf(row.body), v.strCriteria);
}

// Finishes a row that the caller began: it writes the second and third cell and the closing
// "</tr>". The widths of 25% and 20% complete the 55% of the subject cell.
std::string AuthorAndDateCells(const ListValues& v, const MessageRow& row) {
    const std::string name = Attr(TextOf(row.firstName) + " " + TextOf(row.lastName));
    std::string out;
    if (!row.email.IsNull() && !row.email.IsEmpty()) {
        out += "<td width='25%'><a href='" + MailtoAttribute(TextOf(row.email)) + "' class='Lkau'>" + name +
               "</A></td>";
    } else {
        out += "<td width='25%' class='au'><font color=" + Attr(v.color("MSGLIST_AUTHOR_FONT")) + ">" + name +
               "</font></td>";
    }
    out += kCrLf;
    out += "<td width='20%' class='dat'>" + Attr(DateTimeText(row.dateCreation)) + "</td>";
    out += kCrLf;
    out += "</tr>";
    out += kCrLf;
    return out;
}

// Leaves the SPAN open; the caller writes the subject into it and then closes the SPAN and the
// link around it. HighLightMSG finds the picture as "img" + id and the span as "div" + id.
std::string MarkerAndSpan(const ListValues& v, int32_t lngId) {
    return "<img NAME='img" + Num(lngId) + "' src='" + Attr(v.images->m_strIMAGE_UNSELECTED) +
           "' WIDTH=6 HEIGHT=11 alt='" + Attr(v.label("412")) + "' border=0>" + "<SPAN ID=div" + Num(lngId) +
           " CLASS=mu>";
}

// Ends with "</A>", closing the link the caller opened, so the subject after it needs a link of
// its own. "IMG" + id differs from the marker's "img" + id by letter case alone, and the script
// looks up both, so the case must be kept.
std::string ExpandIcon(const ListValues& v, int32_t lngId, bool blnExpanded) {
    return "<img NAME='IMG" + Num(lngId) + "' src='" +
           Attr(blnExpanded ? v.images->m_strIMAGE_MINUS : v.images->m_strIMAGE_PLUS) +
           "' WIDTH=13 HEIGHT=13 alt='" + Attr(v.label(blnExpanded ? "411" : "410")) + "' border=0></A>";
}

}  // namespace

// Each value is encoded for the place it lands in: StyleColorText inside the style element,
// ScriptText inside script strings, and numbers bare. v.images is dereferenced straight away, so
// it must be set. The flags in v decide which lines the functions contain.
std::string ListStyleAndScript(const ListValues& v) {
    const std::string forum = Num(v.lngIdForum);
    const auto& img = *v.images;
    std::string s;
    auto line = [&s](const std::string& text) { s += text; s += kCrLf; };
    // A rule ends at its "}" alone: a ";" after it makes the browser drop
    // the next rule as well.
    line("<STYLE>");
    line("A {font-family:helv,helvetica;font-size:9pt;text-decoration:none}");
    line("TD {font-family:helv,helvetica;font-size:9pt}");
    line(".au {color:" + StyleColorText(v.color("MSGLIST_AUTHOR_FONT")) + "}");
    line(".Lkau {color:" + StyleColorText(v.color("MSGLIST_LINK_FONT")) + "}");
    line(".dat {color:" + StyleColorText(v.color("MSGLIST_DATE_FONT")) + "}");
    line(".ms {font-family:helv,helvetica;font-size:9pt;text-decoration:none;color:" +
         StyleColorText(v.color("MSGLIST_SUBJECT_SELECTED_FONT")) + ";font-weight:bold}");
    line(".mu {font-family:helv,helvetica;font-size:9pt;text-decoration:none;color:" +
         StyleColorText(v.color("MSGLIST_SUBJECT_FONT")) + ";font-weight:normal}");
    line("</STYLE>");

    line("<SCRIPT LANGUAGE='JavaScript'>");
    line("var ImgSelected = new Image();");
    line("var ImgUnselected = new Image();");
    line("ImgSelected.src = \"" + ScriptText(img.m_strIMAGE_SELECTED) + "\";");
    line("ImgUnselected.src = \"" + ScriptText(img.m_strIMAGE_UNSELECTED) + "\";");
    // The id of the highlighted message, or '' while none is; HighLightMSG is what changes it.
    line("var lastImgRed=''");

    line("function HighLightMSG(ID_MESSAGE) {");
    // An id with no marker on this page is ignored and the earlier highlight stays.
    line("  if (ID_MESSAGE > 0 && document.images['img'+ID_MESSAGE]) {");
    line("    if (lastImgRed != '') {");
    line("      if (document.images['img'+lastImgRed]) document.images['img'+lastImgRed].src = ImgUnselected.src;");
    line("      var lastDiv = document.getElementById('div'+lastImgRed);");
    line("      if (lastDiv) lastDiv.className = 'mu';");
    line("    }");
    line("    lastImgRed = ID_MESSAGE;");
    line("    document.images['img'+ID_MESSAGE].src = ImgSelected.src;");
    line("    var div = document.getElementById('div'+ID_MESSAGE);");
    line("    if (div) div.className = 'ms';");
    line("  }");
    line("}");

    // Highlights a message and may select it in the parameter frame. Without refresh, the
    // selection is filled only if it was empty or not positive; with refresh, it is replaced and
    // the message is loaded into the lower frame.
    line("function dm(ID_MESSAGE,refresh) {");
    line("  HighLightMSG(ID_MESSAGE);");
    line("  if (parent.FPARAM.document.Info.STATE.value=='NEW') parent.FPARAM.Affiche_Barre('VISU');");
    line("  var selected = parent.FPARAM.document.Info.ID_MSG_PARENT.value;");
    line("  if (selected == '' || selected <= 0) {");
    line("    parent.FPARAM.document.Info.ID_MSG_PARENT.value = ID_MESSAGE;");
    line("    parent.FPARAM.Affiche_Barre('VISU');");
    line("  }");
    line("  if (refresh) {");
    line("    parent.FPARAM.document.Info.ID_MSG_PARENT.value = ID_MESSAGE;");
    line("    document.DISP_MESSAGE.ID_FORUM.value = " + forum + ";");
    line("    document.DISP_MESSAGE.ID_MESSAGE.value = ID_MESSAGE;");
    line("    document.DISP_MESSAGE.submit();");
    line("  }");
    line("}");

    line("function init(ID_MESSAGE,ID_MSG_VIEW) {");
    // The selection comes from a form field of the parameter frame: only its
    // number reaches the eval.
    line("  ID_MESSAGE = parseInt(ID_MESSAGE,10) || 0;");
    // Scrolls to the anchor "a" + id that each thread and reply row writes; 0 means no selection
    // and no jump.
    line("  if (ID_MESSAGE != 0) eval('document.location.href=\\'#a'+ID_MESSAGE+'\\'');");
    line("  HighLightMSG(ID_MESSAGE);");
    // Only a list loaded with this flag reloads the message pane as well; otherwise the pane is
    // left alone.
    if (v.blnRefreshFrames) {
        // An open posting form stays in the pane, with the toolbar that sends it.
        line("  var keepForm = parent.FPARAM.PostingFormOpen && parent.FPARAM.PostingFormOpen();");
        line("  if (keepForm) parent.FPARAM.Affiche_Barre('NEW');");
        line("  document.DISP_MESSAGE.ID_FORUM.value = " + forum + ";");
        line("  document.DISP_MESSAGE.ID_MESSAGE.value = ID_MESSAGE;");
        line("  if (!keepForm) document.DISP_MESSAGE.submit();");
    }
    // In the pre-pass the received text is empty, and writing it here would wipe whatever the
    // field holds by then.
    if (!v.blnPrePass) line("  document.SHOW_MESSAGES.LISTEEXP.value = '" + ScriptText(v.strListeExp) + "';");
    line("  document.SHOW_MESSAGES.TRI.value = '" + ScriptText(v.strTriReceived) + "';");
    line("  document.SHOW_MESSAGES.SENSTRI.value = '" + ScriptText(v.strSensTri) + "';");
    line("  document.SHOW_MESSAGES.ID_ROOM.value = " + Num(v.lngIdRoom) + ";");
    line("}");

    line("function page(i) {");
    // The pane keeps its message, or the reply open to it, so the selection
    // that Reply and Delete act on stays that message too.
    line("  document.SHOW_MESSAGES.PAGE.value = i;");
    // The form's other fields travel with it, so search, sort order and open threads survive the
    // change of page.
    line("  document.SHOW_MESSAGES.submit();");
    line("}");

    line("function collapse(page,strors,strListeExp2) {");
    // Without client-side mode the list is requested again with the expansion text that the link
    // has already reduced. In client-side mode the replies are in the page, so the function
    // toggles the table itself, opening as well as closing, and edits LISTEEXP so that a later
    // submit still knows which threads are open.
    if (!v.blnClientSide) {
        line("  parent.FPARAM.document.Info.ID_MSG_PARENT.value = strors;");
        line("  parent.FPARAM.Affiche_Barre('VISU');");
        line("  document.SHOW_MESSAGES.ID_MSG_VIEW.value = strors;");
        line("  document.SHOW_MESSAGES.REFRESHFRAMES.value = 'NO';");
        line("  document.SHOW_MESSAGES.PAGE.value = page;");
        line("  document.SHOW_MESSAGES.LISTEEXP.value=strListeExp2;");
        line("  document.SHOW_MESSAGES.submit();");
    } else {
        // A reply open to this very thread stays in the pane, and so does the toolbar that sends it.
        line("  var keep = parent.FPARAM.document.Info.ID_MSG_PARENT.value == strors && parent.FPARAM.PostingFormOpen && parent.FPARAM.PostingFormOpen();");
        // keep has to be worked out before this point, because dm and the line after it change the
        // selection that keep compares. The message is loaded only if another one was selected.
        line("  if (parent.FPARAM.document.Info.ID_MSG_PARENT.value != strors) dm(strors,true);");
        line("  parent.FPARAM.document.Info.ID_MSG_PARENT.value = strors;");
        line("  parent.FPARAM.Affiche_Barre(keep ? 'NEW' : 'VISU');");
        line("  document.SHOW_MESSAGES.ID_MSG_VIEW.value = strors;");
        line("  document.SHOW_MESSAGES.REFRESHFRAMES.value = 'NO';");
        line("  document.SHOW_MESSAGES.PAGE.value = page;");
        line("  var table = document.getElementById('REP'+strors);");
        line("  var icon = document.images['IMG'+strors];");
        line("  var group = 'A'+strors+'A';");
        line("  if (!table || !icon) return;");
        // WriteThreadRow gives the table either no display style or 'none', so an empty inline
        // value means the replies are visible.
        line("  if (table.style.display == '') {");
        line("    icon.src = \"" + ScriptText(img.m_strIMAGE_PLUS) + "\";");
        line("    icon.alt = '" + ScriptText(v.label("410")) + "';");
        line("    table.style.display = 'none';");
        line("    var text = document.SHOW_MESSAGES.LISTEEXP.value;");
        line("    var at = text.indexOf(group);");
        line("    if (at >= 0) document.SHOW_MESSAGES.LISTEEXP.value = text.substring(0,at)+text.substring(at+group.length);");
        line("  } else {");
        line("    icon.src = \"" + ScriptText(img.m_strIMAGE_MINUS) + "\";");
        line("    icon.alt = '" + ScriptText(v.label("411")) + "';");
        line("    table.style.display = '';");
        line("    document.SHOW_MESSAGES.LISTEEXP.value = document.SHOW_MESSAGES.LISTEEXP.value+group;");
        line("  }");
    }
    line("}");

    // The links name the page's expansion text, written once; a collapse
    // link hands on that text without the thread's first group.
    line("function WithoutGroup(text,id) {");
    line("  var group = 'A'+id+'A';");
    // With text "A12AA40A" and id 12 the group "A12A" is found at 0 and its four characters are
    // cut, leaving "A40A". The letters on both sides keep id 2 from matching inside "A12A".
    line("  var at = text.indexOf(group);");
    line("  return at < 0 ? text : text.substring(0,at)+text.substring(at+group.length);");
    line("}");
    line("function expand(page, strors, strListeExp) {");
    line("  parent.FPARAM.Affiche_Barre('VISU');");
    // Opening thread 40 while 12 is open sends "A12A" + "A40A". The list is requested again
    // because the replies of a thread reached through this link are not in the page yet.
    line("  document.SHOW_MESSAGES.LISTEEXP.value=strListeExp+'A'+strors+'A';");
    line("  document.SHOW_MESSAGES.PAGE.value = page;");
    line("  document.SHOW_MESSAGES.ID_MSG_VIEW.value = strors;");
    line("  document.SHOW_MESSAGES.REFRESHFRAMES.value = 'NO';");
    line("  document.SHOW_MESSAGES.submit();");
    line("}");
    line("</SCRIPT>");
    return s;
}

std::string ListBodyTag(const ListValues& v) {
    std::string tag = "<body bgcolor=" + Attr(v.color("MSGLIST_BG"));
    // With a message to view, init runs first on the stored selection and dm then replaces it: for
    // 42 the calls are init(...,42) and dm(42,true). The order keeps 42 as the final highlight and
    // selection.
    if (v.lngMsgView) {
        const std::string id = Num(*v.lngMsgView);
        tag += " onload=\"init(parent.FPARAM.document.Info.ID_MSG_PARENT.value," + id + ");dm(" + id + ",true);\">";
    } else {
        tag += " onload='init(parent.FPARAM.document.Info.ID_MSG_PARENT.value,0);'>";
    }
    return tag + kCrLf;
}

// SHOW_MESSAGES reloads the list frame and DISP_MESSAGE fills the lower one. The script reaches
// the fields by these names, so a renamed field has to be renamed there too.
std::string ListForms(const ListValues& v) {
    const std::string action = Attr(v.strScriptName);
    std::string s = "<table  border='0' cellpadding='0' cellspacing='0'>";
    s += kCrLf;
    s += "<tr><td>";
    s += kCrLf;
    s += "<form name=SHOW_MESSAGES method=POST action='" + action + "?QUERY=FORUM_MSG_LIST' target='FLIST'>";
    s += kCrLf;
    s += Hidden("ID_FORUM", Num(v.lngIdForum));
    s += Hidden("ID_ROOM", Num(v.lngIdRoom));
    s += Hidden("CRITERIA", v.strCriteria);
    s += Hidden("LISTEEXP", v.strListeExp);
    // Sent empty on a change of page; expand and collapse fill it before they submit.
    s += Hidden("ID_MSG_VIEW", "");
    s += Hidden("TRI", v.strTriReceived);
    s += Hidden("SENSTRI", v.strSensTri);
    s += Hidden("INIT", "");
    s += Hidden("REFRESHFRAMES", "");
    s += Hidden("ACCESSMASK", v.strAccessMask);
    s += Hidden("PAGE", Num(v.lngPage));
    s += "</form>";
    s += kCrLf;
    s += "<form name=DISP_MESSAGE method=POST action='" + action + "?QUERY=FORUM_MSG_DISPLAY' target='FBOTTOM'>";
    s += kCrLf;
    s += Hidden("ID_FORUM", Num(v.lngIdForum));
    s += Hidden("ID_ROOM", Num(v.lngIdRoom));
    // A placeholder until init or dm writes an id, which both do before submitting.
    s += Hidden("ID_MESSAGE", "-1");
    s += Hidden("ACCESSMASK", v.strAccessMask);
    s += Hidden("POPUP", v.strPopUp);
    s += "</form>";
    s += kCrLf;
    s += "</td></tr>";
    s += kCrLf;
    s += "</table>";
    s += kCrLf;
    return s;
}

std::string ListExpansionScript(const std::string& strExpansion) {
    // Declared at the top level, the variable is global, which is what lets the javascript: links
    // of the rows name it.
    return "<SCRIPT>var strExpansion = '" + ScriptText(strExpansion) + "';</SCRIPT>" + kCrLf;
}

// A thread takes one of three shapes: no replies, a reply table in the page (open, or hidden in
// client-side mode), or replies the server has to send first. The last two write two links, one on
// the icon to open or close and one on the subject to read the message.
void WriteThreadRow(std::string& out, const ListValues& v, const MessageRow& thread, int lngIndex,
                    const ExpansionGroups& expanded, const ReplyTree& replies) {
    const int32_t id = thread.lngId;
    const std::string sid = Num(id);

    // Index 0 takes the alternate colours. Row and reply colour hang on the same flag, so an open
    // thread keeps a matching pair.
    const bool blnAlternate = lngIndex % 2 == 0;
    const std::string rowColor =
        v.color(blnAlternate ? "MSGLIST_SUBJECT_ALTERNATE_BGCOLOR" : "MSGLIST_SUBJECT_BGCOLOR");
    const std::string replyColor =
        v.color(blnAlternate ? "MSGLIST_THREAD_ALTERNATE_BGCOLOR" : "MSGLIST_THREAD_BGCOLOR");

    out += "<table border='0' cellpadding='1' cellspacing='1' width='100%'>";
    out += kCrLf;
    out += "<tr bgcolor='" + Attr(rowColor) + "'>";
    out += "<td width='55%'>";

    const bool blnFound = IsFound(v, thread);
    const bool blnHasReplies = thread.lngNbChild > 0;
    // A group naming a thread without replies has no effect.
    const bool blnExpanded = blnHasReplies && expanded.Has(id);
    // In client-side mode a closed thread gets its table too: with 3 replies and no group,
    // blnExpanded is false and blnReplyTable true, and the table is written hidden.
    const bool blnReplyTable = blnHasReplies && (blnExpanded || v.blnClientSide);
    const std::string page = Num(v.lngPage);

    if (!blnHasReplies) {
        out += "<a NAME=a" + sid + "></A><a href=\"javascript:dm(" + sid + ",true)\">";
        // The blank picture has the 13 by 13 size of the plus and minus icons, so subjects line up
        // whether or not a thread has replies.
        out += "<img src='" + Attr(v.images->m_strIMAGE_NULL) + "' border='0' height=13 width=13>";
    } else if (blnReplyTable) {
        out += "<a NAME=a" + sid + "></A><a href=\"javascript:collapse(" + page + "," + sid +
               ",WithoutGroup(strExpansion," + sid + "))\">";
        out += ExpandIcon(v, id, blnExpanded);
        out += "<a href=\"javascript:dm(" + sid + ",true);\">";
    } else {
        out += "<a NAME=a" + sid + "></A><a href=\"javascript:expand(" + page + "," + sid + ",strExpansion);\">";
        // This branch is reached only by closed threads, so the icon is the plus.
        out += ExpandIcon(v, id, false);
        out += "<a href=\"javascript:dm(" + sid + ",true)\">";
    }

    out += MarkerAndSpan(v, id);
    if (blnFound) out += "<font color='" + Attr(v.color("MSGLIST_SUBJECT_FOUND_FONT")) + "'><b>";
    out += ListSubject(v, thread);
    // The bold ends before the reply count while the colour runs on over it: a hit shows its
    // subject in bold followed by " (3)" in the same colour.
    if (blnFound) out += "</b>";
    if (blnHasReplies) out += " (" + Num(thread.lngNbChild) + ")";
    if (blnFound) out += "</font>";
    out += "</SPAN></A></td>";
    out += kCrLf;
    out += AuthorAndDateCells(v, thread);

    if (blnReplyTable) {
        // The thread's own table ends here so the replies form a separate one that the script can
        // hide as a whole through its REP id.
        out += "</table>";
        out += kCrLf;
        out += "<table bgcolor=" + Attr(replyColor) + " ID='REP" + sid + "'";
        if (v.blnClientSide && !blnExpanded) out += " style='display:none;'";
        out += " border='0' cellpadding='1' cellspacing='1' width='100%'>";
        out += kCrLf;
        ShowReplies(out, v, replies, id);
    }
    // Closes whichever table is open: the reply table if one was written, otherwise the thread's
    // own.
    out += "</table>";
    out += kCrLf;
}

namespace {

// The indent is the width of a blank picture, 13 pixels per level plus 13: a direct reply (depth
// 1) gets 26 and a reply to it 39.
void WriteReplyRow(std::string& out, const ListValues& v, const MessageRow& row, size_t lngDepth) {
    const std::string sid = Num(row.lngId);
    out += "<tr>";
    out += kCrLf;
    out += "<td width='55%'><A NAME=a" + sid + "></A><img src='" + Attr(v.images->m_strIMAGE_NULL) +
           "' border=0 height=13 width=" + Num(static_cast<int64_t>(lngDepth + 1) * 13) + ">";
    out += "<A href=\"javascript:dm(" + sid + ",true)\">";
    out += MarkerAndSpan(v, row.lngId);
    if (IsFound(v, row)) {
        out += "<font color='" + Attr(v.color("MSGLIST_SUBJECT_FOUND_FONT")) + "'><b>" + ListSubject(v, row) +
               "</b></font>";
    } else {
        out += ListSubject(v, row);
    }
    out += "</SPAN></A></td>";
    out += kCrLf;
    out += AuthorAndDateCells(v, row);
}

}  // namespace

// Each entry of work is a list of siblings and the position of the next one, so work.size() is the
// depth of the reply being written. If thread 1 has replies 2 and 4, and 3 answers 2, the rows
// come out as 2 at depth 1, 3 at depth 2 and 4 at depth 1.
void ShowReplies(std::string& out, const ListValues& v, const ReplyTree& replies, int32_t lngRoot) {
    struct Frame {
        // Points into the tree, which must stay unchanged during the walk; the const reference
        // keeps this function from altering it.
        const std::vector<size_t>* children;
        size_t next;
    };
    const auto childrenOf = [&replies](int32_t lngId) -> const std::vector<size_t>* {
        const auto found = replies.children.find(lngId);
        return found == replies.children.end() ? nullptr : &found->second;
    };
    // The ids from the thread down to the reply being written: a reply that
    // stands on its own path (a loop of stored parents) is not entered again.
    std::unordered_set<int32_t> onPath{lngRoot};
    std::vector<int32_t> path{lngRoot};
    std::vector<Frame> work;
    if (const auto* first = childrenOf(lngRoot)) work.push_back({first, 0});
    while (!work.empty()) {
        // The reference holds only until the push_back below, which may move the entries. The
        // position is therefore advanced before that, and top is not touched afterwards.
        Frame& top = work.back();
        if (top.next == top.children->size()) {
            // path grows and shrinks together with work, so its last id is the one whose replies
            // have just run out. Dropping it from onPath limits the loop check to the current
            // path.
            work.pop_back();
            onPath.erase(path.back());
            path.pop_back();
            continue;
        }
        const MessageRow& row = replies.rows[(*top.children)[top.next++]];
        WriteReplyRow(out, v, row, work.size());
        const auto* below = childrenOf(row.lngId);
        // For stored parents where 5 and 6 name each other, a walk from 5 writes 6, then 5 as a
        // row, and stops because 5 is already on the path. Testing below first keeps replies
        // without children out of onPath, which would otherwise fall out of step with work.
        if (below && onPath.insert(row.lngId).second) {
            path.push_back(row.lngId);
            work.push_back({below, 0});
        }
    }
    const auto cut = replies.notShown.find(lngRoot);
    if (cut != replies.notShown.end() && cut->second > 0) {
        // Beyond the bound the reader learns how many replies the page
        // leaves out; each of them can still be read by its id.
        out += "<tr><td width='55%'><img src='" + Attr(v.images->m_strIMAGE_NULL) +
               "' border=0 height=13 width=26>... (+" + Num(cut->second) + ")</td><td></td><td></td></tr>";
        out += kCrLf;
    }
}

// Writes the previous link, the page numbers and the next link in one row; at either end of the
// list the word stays but carries no link.
std::string ListPager(const ListValues& v, int32_t lngPageCount) {
    const int32_t page = v.lngPage;
    std::string s = "<table width='100%' border=0 cellpadding=4 cellspacing=0>";
    s += kCrLf;
    s += "<tr valign=bottom>";
    s += kCrLf;
    if (page <= 1) {
        s += "<td>&lt;&nbsp;" + Attr(v.label("413")) + "&nbsp;";
    } else {
        s += "<td><a HREF='JavaScript:page(" + Num(page - 1) + ");'>&lt;&nbsp;" + Attr(v.label("413")) + "&nbsp;</A>";
    }
    // Up to kAllPageLinks pages every page has its link; a longer list links
    // the first and the last page and kPageWindow pages either side of the
    // current one, with "..." for the pages left out, so the pager of a
    // room of any size stays one line a person can use.
    constexpr int32_t kAllPageLinks = 15;
    constexpr int32_t kPageWindow = 5;
    const bool blnWindow = lngPageCount > kAllPageLinks;
    // The first and last page are written separately, so the middle range stays within 2 and count
    // - 1. With 40 pages, page 20 gives 15 to 25, and page 3 gives 2 to 8 because max lifts -2 to
    // 2.
    const int32_t lngFrom = blnWindow ? std::max(2, page - kPageWindow) : 2;
    const int32_t lngTo = blnWindow ? std::min(lngPageCount - 1, page + kPageWindow) : lngPageCount - 1;
    const auto pageLink = [&](int32_t i) {
        if (i == page) {
            s += "<b>" + Num(i) + "</b>";
        } else {
            s += "<a HREF='JavaScript:page(" + Num(i) + ");'>&nbsp;" + Num(i) + "&nbsp;</A>";
        }
    };
    pageLink(1);
    // The dots appear only when a page is left out: in a long list, page 7 starts the range at 2
    // and needs none, while page 8 starts it at 3 and the dots stand for page 2.
    if (lngFrom > 2) s += "&nbsp;...&nbsp;";
    for (int32_t i = lngFrom; i <= lngTo; ++i) pageLink(i);
    if (lngTo < lngPageCount - 1) s += "&nbsp;...&nbsp;";
    // With a single page, 1 has been written already and the loop had nothing to do; this test
    // keeps it from appearing twice.
    if (lngPageCount > 1) pageLink(lngPageCount);
    // The comparison also covers a page beyond the count, such as page 1 of an empty list, so no
    // next link is offered there.
    if (page >= lngPageCount) {
        s += "&nbsp;" + Attr(v.label("414")) + "&nbsp;&gt;</td></tr>";
    } else {
        s += "<a HREF='JavaScript:page(" + Num(page + 1) + ");'>&nbsp;" + Attr(v.label("414")) + "&nbsp;&gt;</A></td></tr>";
    }
    s += kCrLf;
    s += "</table>";
    s += kCrLf;
    return s;
}

}  // namespace tolva::discussion
