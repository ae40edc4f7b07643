// The discussion room's controller script. The server writes it once per
// room opening; the other frames call its functions through parent.FPARAM.
#include "forum/rooms/message_controller_script.h"

#include "platform/web/web.h"

namespace tolva {

namespace {

// Appends to the caller's string, so the order of the calls is the order of the lines in the
// browser's script.
void Line(std::string& out, std::string_view text) {
    out += text;
    out += "\r\n";
}

// A text placed in an attribute in double quotes that stands inside a script string.
std::string AttrInScript(std::string_view text) { return ScriptStringText(Server::HTMLEncode(text)); }

// The result has plain double quotes around its attributes and must therefore stand inside a
// script string in single quotes. The value is encoded for HTML first and for the script second,
// because the browser undoes the script string first and parses the written markup afterwards. The
// name is not encoded, so pass literals.
std::string HiddenInScript(const char* name, std::string_view value) {
    return std::string("<input type=\"hidden\" name=\"") + name + "\" value=\"" + AttrInScript(value) + "\">";
}

// The pictures are expected already escaped, as Image() returns them, while the label is an id
// that is looked up when the cell is built. The address goes into the script string unescaped, so
// it must be a literal without single quotes.
struct ToolbarButton {
    const char* label;
    std::string strActiveImage;
    std::string strInactiveImage;
    const char* address;
};

// Joins the escaping for each place with the drawing of a toolbar button. It keeps a reference to
// the values and must not outlive them; the functions here create one as a local and drop it on
// return.
class ControllerWriter {
public:
    explicit ControllerWriter(const MessageControllerValues& values) : v(values) {}

    // Calling an empty std::function would throw, so an unset callback gives an empty text. The
    // label methods below do the same.
    std::string Color(const char* key) const { return AttrInScript(v.color ? v.color(key) : std::string()); }
    // Style rules need their own conversion: inside a style element the browser does not decode
    // HTML entities as it does in an attribute.
    std::string StyleColor(const char* key) const { return StyleColorText(v.color ? v.color(key) : std::string()); }
    // A label that the script writes into a document: element text or an
    // attribute there, inside this script's string.
    std::string Label(const char* id) const { return AttrInScript(v.label ? v.label(id) : std::string()); }
    // A label that the script itself shows (confirm, alert).
    std::string ScriptLabel(const char* id) const { return ScriptStringText(v.label ? v.label(id) : std::string()); }
    // The member pointer names the picture, so one method serves every image field of ForumImages.
    // Without an image set the address is empty.
    std::string Image(const std::string ForumImages::*member) const {
        return v.images ? AttrInScript(v.images->*member) : std::string();
    }
    std::string Script() const { return AttrInScript(v.strScriptName); }

    // Returns one table cell meant for a single-quoted ftarget.write, hence the double quotes
    // throughout. The label appears twice, as alternative text and as caption.
    std::string ActiveCell(const ToolbarButton& b) const {
        return "<td align=\"center\" width=\"80\" bgcolor=\"" + Color("TOOLBAR_BG") + "\"><font color=\"" +
               Color("TOOLBAR_LINK_ENABLE") + "\" size=\"1\" face=\"helv,helvetica\"><a href=\"" + b.address +
               "\"><img src=\"" + b.strActiveImage + "\" width=\"32\" height=\"18\" border=\"0\" alt=\"" +
               Label(b.label) + "\"><br>" + Label(b.label) + "</a></font></td>";
    }
    std::string InactiveCell(const ToolbarButton& b) const {
        return "<td align=\"center\" width=\"80\" bgcolor=\"" + Color("TOOLBAR_BG") + "\"><img src=\"" +
               b.strInactiveImage + "\" width=\"32\" height=\"18\" alt=\"" + Label(b.label) +
               "\"><br><font color=\"" + Color("TOOLBAR_LINK_DISABLE") + "\" size=\"1\" face=\"helv,helvetica\">" +
               Label(b.label) + "</font></td>";
    }
    // A button that may become active is decided in the browser by the test.
    void Button(std::string& out, const ToolbarButton& b, bool blnMayBeActive, const char* test) const {
        // The server settles two of the three cases. Without the right, just the grey cell is sent
        // and no browser state can activate it; with the right and no test, just the active cell
        // is sent. Otherwise both cells are sent and the browser chooses each time the toolbar is
        // drawn.
        if (!blnMayBeActive) {
            Line(out, "ftarget.write('" + InactiveCell(b) + "');");
        } else if (test == nullptr) {
            Line(out, "ftarget.write('" + ActiveCell(b) + "');");
        } else {
            // The else on the next line belongs to this if, so the active cell must remain a
            // single write statement.
            Line(out, std::string("if (") + test + ") ftarget.write('" + ActiveCell(b) + "');");
            Line(out, "else ftarget.write('" + InactiveCell(b) + "');");
        }
    }

    // A reference and not a copy; see the lifetime rule on the class.
    const MessageControllerValues& v;
};

}  // namespace

// Offers the escaping of AttrInScript, which is local to this file, to other callers.
std::string AttributeInScript(std::string_view text) { return AttrInScript(text); }

// Returns bare functions without a script element, so the caller must place them inside one.
// ShowWaitPost and HideWaitPost share the window through top.waitWin, which frames of the same
// window can all reach.
std::string WaitWindowFunctions(const MessageControllerValues& v) {
    const ControllerWriter w(v);
    std::string out;
    Line(out, "function ShowWaitPost() {");
    // Cleared first, so that a failure further down leaves no reference to an earlier window.
    Line(out, "top.waitWin = null;");
    Line(out, "var features = 'directories=no,menubar=no,scrollbars=no,resizable=no,location=no,status=no,toolbar=no,width=300,height=60';");
    Line(out, "var agent = navigator.userAgent;");
    // Agents that name Mozilla/3 or MSIE 3 get the window without a position.
    Line(out, "if (agent.indexOf('Mozilla/3') == -1 && agent.indexOf('MSIE 3') == -1) {");
    // Half the window's 300 by 60 pixels is taken off the middle of the screen: on 1024 by 768
    // this gives left 362 and top 354.
    Line(out, "features += ',left=' + (screen.width / 2 - 150) + ',top=' + (screen.height / 2 - 30);");
    Line(out, "}");
    Line(out, "var win = null;");
    Line(out, "try { win = window.open('', 'waitWin', features); } catch (e) { win = null; }");
    // A blocked pop-up leaves null: the post goes on without the wait window.
    Line(out, "top.waitWin = win;");
    Line(out, "if (!win) return;");
    // The window is a courtesy to the user: an error while filling it is swallowed, so that the
    // send that called ShowWaitPost can continue.
    Line(out, "try {");
    Line(out, "var d = win.document;");
    Line(out, "d.open();");
    Line(out, "d.write('<html><body bgcolor=\"" + w.Color("POPUP_BG") + "\"><center>');");
    Line(out, "d.write('<table cellpadding=\"10\" cellspacing=\"0\" border=\"0\"><tr><td><img src=\"" +
                  w.Image(&ForumImages::m_strIMAGE_WAIT) + "\"></td>');");
    Line(out, "d.write('<td><font color=\"" + w.Color("POPUP_FONT") + "\" size=\"2\" face=\"helv,helvetica\">" +
                  w.Label("101") + "</font></td></tr></table>');");
    Line(out, "d.write('</center></body></html>');");
    Line(out, "d.close();");
    Line(out, "} catch (e) {}");
    Line(out, "}");

    Line(out, "function HideWaitPost() {");
    // The shared reference is taken and cleared before the window is closed, so a second call
    // finds nothing to do. A window the user has already closed is left alone.
    Line(out, "var win = top.waitWin;");
    Line(out, "top.waitWin = null;");
    Line(out, "if (win && !win.closed) { try { win.close(); } catch (e) {} }");
    Line(out, "}");

    return out;
}

// Writes the head and the body tag of the toolbar page and leaves the document open. The caller's
// script must declare ftarget, write the rest and call ftarget.close().
std::string ToolbarDocumentStart(const MessageControllerValues& v) {
    const ControllerWriter w(v);
    std::string out;
    Line(out, "ftarget = parent.FHEADER.document;");
    // Opening the document discards the previous toolbar with its forms, so whoever draws the
    // toolbar must write those forms again.
    Line(out, "ftarget.open();");
    Line(out, "ftarget.write('<html><head><style type=\"text/css\">');");
    Line(out, "ftarget.write('A:link {color: " + w.StyleColor("TOOLBAR_LINK_ENABLE") + "; text-decoration: none}');");
    Line(out, "ftarget.write('A:visited {color: " + w.StyleColor("TOOLBAR_LINK_VISITED") + "; text-decoration: none}');");
    Line(out, "ftarget.write('A:hover {color: " + w.StyleColor("TOOLBAR_LINK_HOVER") + "; text-decoration: underline}');");
    Line(out, "ftarget.write('A:active {color: " + w.StyleColor("TOOLBAR_LINK_ACTIVE") + "; text-decoration: underline}');");
    Line(out, "ftarget.write('</style></head>');");
    Line(out, "ftarget.write('<body bgcolor=\"" + w.Color("TOOLBAR_BG") + "\" link=\"" + w.Color("TOOLBAR_LINK_ENABLE") +
                  "\" vlink=\"" + w.Color("TOOLBAR_LINK_ENABLE") +
                  "\" topmargin=\"0\" leftmargin=\"0\" marginheight=\"0\" marginwidth=\"0\">');");
    return out;
}

// Gives other controllers the button drawing of ControllerWriter. A button without an inactive
// picture gets an empty address for it, so pass such a button with blnMayBeActive true and no
// test; then the inactive cell is not written.
std::string ToolbarButtonScript(const MessageControllerValues& v, const ToolbarButtonSpec& button, bool blnMayBeActive,
                                const char* test) {
    const ControllerWriter w(v);
    std::string out;
    w.Button(out, {button.label, w.Image(button.activeImage),
                   button.inactiveImage ? w.Image(button.inactiveImage) : std::string(), button.address},
             blnMayBeActive, test);
    return out;
}

// The functions read TRI and SENSTRI from the page's Info form and look for pictures in FCOLUMNS
// named img plus the column number. A page that includes them must provide both.
std::string SortIconFunctions(const MessageControllerValues& v) {
    const ControllerWriter w(v);
    std::string out;
    // Remembers which column carries the arrow; the empty text means that none has been drawn yet.
    Line(out, "var lasticonpos = '';");
    Line(out, "function ShowTriIcon() {");
    Line(out, "var images = parent.FCOLUMNS.document.images;");
    // The old arrow is replaced by the blank picture before the new one is set, otherwise two
    // columns could show one. The test on last covers a column number without a picture.
    Line(out, "if (lasticonpos != '') { var last = images['img' + lasticonpos]; if (last) last.src = '" +
                  w.Image(&ForumImages::m_strIMAGE_NULL) + "'; }");
    Line(out, "lasticonpos = document.Info.TRI.value;");
    // Only img1 to img3 exist: a sort column outside them shows no arrow.
    Line(out, "var icon = images['img' + lasticonpos];");
    // The field holds text and the loose comparison converts it: 1 shows the up picture, anything
    // else the down picture.
    Line(out, "if (icon) icon.src = (document.Info.SENSTRI.value == 1) ? '" +
                  w.Image(&ForumImages::m_strIMAGE_SORT_UP) + "' : '" + w.Image(&ForumImages::m_strIMAGE_SORT_DOWN) +
                  "';");
    Line(out, "}");

    // ---- opening the room ----
    Line(out, "function PaintFrame(frame, color) {");
    Line(out, "if (!frame) return;");
    // Reaching into a frame that shows a page of another origin throws. The catch leaves that
    // frame as it is, and the caller goes on with the next one.
    Line(out, "try { var d = frame.document; d.open(); d.write('<html><body bgcolor=\"' + color + '\"></body></html>'); d.close(); } catch (e) {}");
    Line(out, "}");
    return out;
}

// Like the other function blocks, this is returned without a script element. In this file finder()
// relies on it.
std::string PostingPaneFunctions() {
    std::string out;
    // Both signs are required, the form Data and the function VerifParam, since a pane that is
    // still loading may have one without the other. The double negation turns the result into a
    // plain true or false.
    Line(out, "function PostingFormOpen() {");
    // A pane between two documents, or of another origin, holds no form.
    Line(out, "try { var bottom = parent.FBOTTOM; return !!(bottom && bottom.document.Data && typeof bottom.VerifParam == 'function'); }");
    Line(out, "catch (e) { return false; }");
    Line(out, "}");
    return out;
}

// Turns the mask, the forum status and the pop-up flag into fixed rights before any script is
// written. The mask is compared for equality and not bit by bit, so Delete exists for exactly one
// mask value. Close needs the exact text YES; yes in small letters gives no button.
MessageToolbarRights DecideMessageToolbarRights(std::string_view strAccessMask, int32_t lngIdForumStatus,
                                                std::string_view strPopUp) {
    const int32_t mask = ReadAccessMask(strAccessMask);
    MessageToolbarRights rights;
    rights.blnCanPost = mask != kGuestMask && mask != kReaderMask && lngIdForumStatus != 3;
    rights.blnCanReply = mask != kGuestMask;
    rights.blnHasDelete = mask == kDeleteMask;
    rights.blnHasClose = strPopUp == "YES";
    return rights;
}

// Returns a complete script element with the functions behind the toolbar buttons. Several of them
// fill and submit forms in FHEADER, which exist only after Affiche_Barre from the second script
// has drawn the toolbar.
std::string MessageControllerFirstScript(const MessageControllerValues& v) {
    const ControllerWriter w(v);
    std::string out;
    Line(out, "<SCRIPT LANGUAGE=\"JavaScript\">");

    out += WaitWindowFunctions(v);

    Line(out, "function SetParam() {");
    // Expects the form Data in the reading pane and would throw without it; EnvoyerMessage tests
    // for it before calling.
    Line(out, "var data = parent.FBOTTOM.document.Data;");
    Line(out, "data.ID_MSG_PARENT.value = document.Info.ID_MSG_PARENT.value;");
    Line(out, "data.ID_AUTHOR.value = document.Info.ID_AUTHOR.value;");
    Line(out, "}");

    Line(out, "function NouveauMessage() {");
    // ID_MSG_PARENT in Info doubles as the current selection, and 0 means none. A new message
    // therefore clears it here and in the form that is sent.
    Line(out, "document.Info.ID_MSG_PARENT.value = 0;");
    Line(out, "var form = parent.FHEADER.document.NEW_MESSAGE;");
    Line(out, "form.ID_MSG_PARENT.value = 0;");
    Line(out, "form.submit();");
    Line(out, "}");

    Line(out, "function Supprimer() {");
    // A confirm box shows its text as it is, so the label is escaped for the script string alone;
    // HTML entities would appear literally.
    Line(out, "if (confirm('" + w.ScriptLabel("15") + "')) {");
    Line(out, "var form = parent.FHEADER.document.DEL_MESSAGE;");
    // The message to delete is the selected one. The id is copied at the click, because the form
    // was written with an empty value.
    Line(out, "form.ID_MESSAGE.value = document.Info.ID_MSG_PARENT.value;");
    Line(out, "form.submit();");
    Line(out, "}");
    Line(out, "}");

    Line(out, "function Repondre() {");
    Line(out, "document.Info.STATE.value = 'REPLY';");
    Line(out, "var form = parent.FHEADER.document.NEW_MESSAGE;");
    // A reply uses the same form as a new message; the difference is the parent, here the selected
    // message instead of 0.
    Line(out, "form.ID_MSG_PARENT.value = document.Info.ID_MSG_PARENT.value;");
    // The search text travels along with the reply request.
    Line(out, "form.CRITERIA.value = document.FORMMENU.CRITERIA.value;");
    Line(out, "form.submit();");
    Line(out, "}");

    Line(out, "function EnvoyerMessage() {");
    // The guard is set before anything else. Both branches below that end without submitting call
    // release, otherwise the user could not press Send again after correcting the form.
    Line(out, "if (noMultiClick('set')) return;");
    // Send before the posting form has loaded finds nothing to send.
    Line(out, "var bottom = parent.FBOTTOM;");
    // Send without a form in the pane draws the toolbar again to match it.
    Line(out, "if (!bottom || typeof bottom.VerifParam != 'function' || !bottom.document.Data) { noMultiClick('release'); Affiche_Barre('VISU'); return; }");
    // The parent and the author are copied before VerifParam runs, so that the form is checked and
    // submitted with its final values.
    Line(out, "SetParam();");
    Line(out, "if (bottom.VerifParam()) {");
    // Decided on the server: without attachments these lines are not sent at all. With them, the
    // wait window opens only when a file has been chosen, and an error in opening it does not stop
    // the submit.
    if (v.blnEnableAttachment) {
        Line(out, "var file = bottom.document.Data.FILENAME;");
        Line(out, "if (file && file.value != '') { try { ShowWaitPost(); } catch (e) { top.waitWin = null; } }");
    }
    Line(out, "bottom.document.Data.submit();");
    Line(out, "} else {");
    Line(out, "noMultiClick('release');");
    Line(out, "}");
    Line(out, "}");

    Line(out, "</SCRIPT>");
    return out;
}

// Returns the second script element: drawing the toolbar and the column headers, sorting, and
// opening, changing and searching the room. The Info form is the shared state; the functions write
// the user's choice there and copy it into the form that is submitted.
std::string MessageControllerSecondScript(const MessageControllerValues& v) {
    const ControllerWriter w(v);
    const std::string strForum = std::to_string(v.lngIdForum);
    const std::string strRoom = std::to_string(v.lngIdRoom);
    std::string out;
    Line(out, "<SCRIPT LANGUAGE=\"JavaScript\">");
    // Shared by Affiche_Barre and Affiche_Entete. Both point it at their own frame before writing,
    // so its value must not be relied on between calls.
    Line(out, "var ftarget;");

    // ---- the toolbar ----
    Line(out, "function Affiche_Barre(strTraitement) {");
    // The state is stored as well as passed on, so that it remains readable in Info after the
    // toolbar has been drawn.
    Line(out, "document.Info.STATE.value = strTraitement;");
    out += ToolbarDocumentStart(v);
    // The table tag is deliberately left without its closing bracket: one use adds a width and the
    // bracket, another the bracket alone.
    const std::string strTableStart = "<table border=\"0\" cellpadding=\"0\" cellspacing=\"1\" bgcolor=\"" +
                                      w.Color("TOOLBAR_BG") + "\"";
    Line(out, "ftarget.write('" + strTableStart + " width=\"100%\"><tr><td>');");
    // This form has no visible part. NouveauMessage and Repondre find it by name, fill in the
    // parent and submit it into FBOTTOM.
    Line(out, "ftarget.write('<form name=\"NEW_MESSAGE\" method=\"POST\" action=\"" + w.Script() +
                  "\" target=\"FBOTTOM\" style=\"margin:0\">" + HiddenInScript("QUERY", "FORUM_MSG_NEW") +
                  HiddenInScript("ID_MSG_PARENT", "") + HiddenInScript("ID_FORUM", strForum) +
                  HiddenInScript("ID_ROOM", strRoom) + HiddenInScript("ACCESSMASK", v.strAccessMask) +
                  HiddenInScript("POPUP", v.strPopUp) + HiddenInScript("CRITERIA", "") + "</form>');");
    Line(out, "ftarget.write('<img src=\"" + w.Image(&ForumImages::m_strIMAGE_LINEH) +
                  "\" width=\"100%\" height=\"3\"></td></tr></table>');");
    Line(out, "ftarget.write('" + strTableStart + "><tr>');");
    Line(out, "ftarget.write('<td width=\"3\"><img src=\"" + w.Image(&ForumImages::m_strIMAGE_LINEVOUT) +
                  "\" width=\"3\" height=\"30\"></td>');");

    // The state must be VISU and a message must be selected. The field's text is compared as a
    // number, so 12 passes while 0 and an empty value do not.
    const char* const kSelectedTest = "strTraitement == 'VISU' && document.Info.ID_MSG_PARENT.value > 0";
    w.Button(out, {"201", w.Image(&ForumImages::m_strIMAGE_NEWMSGA), w.Image(&ForumImages::m_strIMAGE_NEWMSGD),
                   "javascript:parent.FPARAM.NouveauMessage();"},
             v.rights.blnCanPost, nullptr);
    // Send is active in the state NEW alone, whereas New above has no browser test and depends on
    // the right only.
    w.Button(out, {"202", w.Image(&ForumImages::m_strIMAGE_SENDMSGA), w.Image(&ForumImages::m_strIMAGE_SENDMSGD),
                   "javascript:parent.FPARAM.EnvoyerMessage()"},
             v.rights.blnCanPost, "strTraitement == 'NEW'");
    w.Button(out, {"203", w.Image(&ForumImages::m_strIMAGE_REPMSGA), w.Image(&ForumImages::m_strIMAGE_REPMSGD),
                   "javascript:parent.FPARAM.Repondre();"},
             v.rights.blnCanReply, kSelectedTest);
    Line(out, "ftarget.write('<td width=\"3\"><img src=\"" + w.Image(&ForumImages::m_strIMAGE_LINEVIN) +
                  "\" width=\"3\" height=\"30\"></td>');");
    // Without the right the button is left out altogether instead of being drawn grey.
    if (v.rights.blnHasDelete) {
        w.Button(out, {"204", w.Image(&ForumImages::m_strIMAGE_DELETEA), w.Image(&ForumImages::m_strIMAGE_DELETED),
                       "javascript:parent.FPARAM.Supprimer()"},
                 true, kSelectedTest);
    }
    // Close has no inactive picture. With true and no test its inactive cell is not written, so
    // the empty picture address stays unused.
    if (v.rights.blnHasClose) {
        w.Button(out, {"206", w.Image(&ForumImages::m_strIMAGE_CLOSE), std::string(), "javascript: parent.close();"},
                 true, nullptr);
    }
    Line(out, "ftarget.write('</tr></table>');");
    Line(out, "ftarget.write('" + strTableStart + " width=\"100%\"><tr><td><img src=\"" +
                  w.Image(&ForumImages::m_strIMAGE_LINEH) + "\" width=\"100%\" height=\"3\">');");
    // Supprimer fills ID_MESSAGE in this form before submitting it; until then the field is empty.
    Line(out, "ftarget.write('<form name=\"DEL_MESSAGE\" method=\"POST\" action=\"" + w.Script() +
                  "\" target=\"FBOTTOM\" style=\"margin:0\">" + HiddenInScript("QUERY", "FORUM_MSG_DEL") +
                  HiddenInScript("ID_FORUM", strForum) + HiddenInScript("ID_ROOM", strRoom) +
                  HiddenInScript("ID_MESSAGE", "") + HiddenInScript("ACCESSMASK", v.strAccessMask) +
                  HiddenInScript("POPUP", v.strPopUp) + "</form>');");
    Line(out, "ftarget.write('</td></tr></table></body></html>');");
    // Ends the document that ToolbarDocumentStart opened; without it the browser would keep
    // treating the frame as loading.
    Line(out, "ftarget.close();");
    Line(out, "}");

    // ---- the column headers ----
    Line(out, "function Affiche_Entete(intNombreSujet,intNombreMessage) {");
    // The counts are written into the document: only numbers get there.
    Line(out, "var nSujet = parseInt(intNombreSujet, 10); if (isNaN(nSujet)) nSujet = 0;");
    // Base 10 is stated so that a prefix cannot change the reading. The text 12abc gives 12, while
    // abc gives NaN and so 0.
    Line(out, "var nMessage = parseInt(intNombreMessage, 10); if (isNaN(nMessage)) nMessage = 0;");
    Line(out, "ftarget = parent.FCOLUMNS.document;");
    Line(out, "ftarget.open();");
    Line(out, "ftarget.write('<html><head><style type=\"text/css\">A {text-decoration: none}</style></head>');");
    Line(out, "ftarget.write('<body bgcolor=\"" + w.Color("COLHEADER_BG") + "\" link=\"" +
                  w.Color("COLHEADER_CAPTION_FONT") + "\" vlink=\"" + w.Color("COLHEADER_CAPTION_FONT") +
                  "\" topmargin=\"0\" leftmargin=\"0\" marginheight=\"0\" marginwidth=\"0\">');");
    Line(out, "ftarget.write('<table width=\"100%\" border=\"0\" cellpadding=\"0\" cellspacing=\"2\" bgcolor=\"" +
                  w.Color("COLHEADER_BG") + "\"><tr>');");
    struct Column { const char* width; const char* number; const char* label; };
    // The number serves twice, as the argument of actionTri and as the ending of the picture name
    // that ShowTriIcon looks up, so the two must stay in step. The widths add up to 100 percent,
    // beside a fixed cell of 15 pixels at the end.
    const Column columns[] = {{"55%", "1", "301"}, {"25%", "2", "302"}, {"20%", "3", "303"}};
    for (const Column& c : columns) {
        Line(out, std::string("ftarget.write('<td width=\"") + c.width + "\" bgcolor=\"" +
                      w.Color("COLHEADER_CAPTION_BG") + "\" align=\"left\">');");
        // The sort form is written once, in the first column. Written in every column, the name
        // SHOW_MESSAGES would stand for a collection, and actionTri could not address its fields.
        if (c.number[0] == '1') {
            Line(out, "ftarget.write('<form name=\"SHOW_MESSAGES\" method=\"POST\" action=\"" + w.Script() +
                          "\" target=\"FLIST\" style=\"margin:0;display:inline\">" +
                          HiddenInScript("QUERY", "FORUM_MSG_LIST") + HiddenInScript("TRI", "") +
                          HiddenInScript("LISTEEXP", "") + HiddenInScript("SENSTRI", "") +
                          HiddenInScript("ID_FORUM", "") + HiddenInScript("ID_ROOM", "") +
                          HiddenInScript("ACTIONTRI", "") + HiddenInScript("CRITERIA", "") + "</form>');");
        }
        // Without subjects there is nothing to sort, so the heading has no link. The closing tag
        // below depends on the same test.
        Line(out, std::string("if (nSujet != 0) ftarget.write('<a href=\"JavaScript:parent.FPARAM.actionTri(") +
                      c.number + ");\">');");
        Line(out, std::string("ftarget.write('<img name=\"img") + c.number + "\" src=\"" +
                      w.Image(&ForumImages::m_strIMAGE_NULL) +
                      "\" width=\"8\" height=\"7\" hspace=\"2\" border=\"0\">&nbsp;<font color=\"" +
                      w.Color("COLHEADER_CAPTION_FONT") + "\" size=\"1\" face=\"helv,helvetica\">" + w.Label(c.label) +
                      "</font>');");
        Line(out, "if (nSujet != 0) ftarget.write('</a>');");
        // The counts follow the first heading alone. With 1 subject and 5 messages the browser
        // picks label 301 for the first and label 306 for the second; 0 takes the same label as 1.
        if (c.number[0] == '1') {
            Line(out, "ftarget.write('<font color=\"" + w.Color("COLHEADER_CAPTION_FONT") +
                          "\" size=\"1\" face=\"helv,helvetica\">&nbsp;&nbsp;&nbsp;&nbsp;[ ' + nSujet + ' ' + (nSujet > 1 ? '" +
                          w.Label("304") + "' : '" + w.Label("301") + "') + ', ' + nMessage + ' ' + (nMessage > 1 ? '" +
                          w.Label("306") + "' : '" + w.Label("305") + "') + ' ]</font>');");
        }
        Line(out, "ftarget.write('</td>');");
    }
    Line(out, "ftarget.write('<td width=\"15\" bgcolor=\"" + w.Color("COLHEADER_CAPTION_BG") + "\"><img src=\"" +
                  w.Image(&ForumImages::m_strIMAGE_NULL) + "\" width=\"15\" height=\"1\"></td>');");
    Line(out, "ftarget.write('</tr></table></body></html>');");
    Line(out, "ftarget.close();");
    // All pictures were just written as the blank one, so the arrow has to be set again, and only
    // after the document is complete.
    Line(out, "ShowTriIcon();");
    Line(out, "}");

    // ---- sorting ----
    Line(out, "function actionTri(str) {");
    Line(out, "var form = parent.FCOLUMNS.document.SHOW_MESSAGES;");
    Line(out, "form.ID_FORUM.value = document.Info.FORUM.value;");
    Line(out, "form.ID_ROOM.value = document.Info.ID_ROOM.value;");
    // The form gets the clicked column at once, while Info keeps the old one until the comparison
    // below is done.
    Line(out, "form.TRI.value = str;");
    Line(out, "form.ACTIONTRI.value = 1;");
    Line(out, "form.CRITERIA.value = document.FORMMENU.CRITERIA.value;");
    // A click on the current column reverses the direction, and another column starts at 0. With
    // TRI 2 and SENSTRI 0, clicking 2 gives SENSTRI 1; clicking 3 then gives TRI 3 and SENSTRI 0.
    Line(out, "if (document.Info.TRI.value == str) {");
    Line(out, "if (document.Info.SENSTRI.value == 1) { form.SENSTRI.value = 0; document.Info.SENSTRI.value = 0; }");
    Line(out, "else { form.SENSTRI.value = 1; document.Info.SENSTRI.value = 1; }");
    Line(out, "} else {");
    Line(out, "form.SENSTRI.value = 0; document.Info.SENSTRI.value = 0;");
    Line(out, "}");
    // Must come after the comparison; set earlier, the columns would always be equal and a new
    // column would reverse the direction instead of starting at 0.
    Line(out, "document.Info.TRI.value = str;");
    // The arrow follows the click at once, without waiting for the list that the submit requests.
    Line(out, "ShowTriIcon();");
    Line(out, "form.submit();");
    Line(out, "}");

    // Both blocks belong in this element: Init below calls PaintFrame from the first, and finder
    // calls PostingFormOpen from the second.
    out += SortIconFunctions(v);
    out += PostingPaneFunctions();
    Line(out, "function Init() {");
    // A browser may keep earlier field values when a page is reloaded. Init therefore sets the
    // server's values again before the list is requested.
    Line(out, "document.Info.ID_ROOM.value = " + strRoom + ";");
    Line(out, "document.Info.ID_MSG_PARENT.value = 0;");
    Line(out, "document.Info.ID_AUTHOR.value = " + std::to_string(v.lngIdAuthor) + ";");
    // The value is assigned by the script and not written as markup, so escaping for the script
    // string is enough.
    Line(out, "document.Info.POPUP.value = '" + ScriptStringText(v.strPopUp) + "';");
    Line(out, "document.Info.ACCESSMASK.value = '" + ScriptStringText(v.strAccessMask) + "';");
    Line(out, "document.Info.STATE.value = 'NEW';");
    // The frameset loads these frames with a blank page, so their colour has to be painted from
    // here. PaintFrame skips a frame that does not exist.
    for (const char* frame : {"RBORDER", "LBORDER", "BBORDER", "MBORDER"}) {
        Line(out, std::string("PaintFrame(parent.") + frame + ", '" + w.Color("FRAME_BORDER") + "');");
    }
    // The reading pane is cleared too, so that no message of a room left behind remains on view.
    Line(out, "PaintFrame(parent.FBOTTOM, '" + w.Color("MESSAGE_BG") + "');");
    Line(out, "document.FORMLIST.REFRESHFRAMES.value = 'YES';");
    // Submitted last, once Info holds the room's starting values.
    Line(out, "document.FORMLIST.submit();");
    Line(out, "}");

    Line(out, "function changeRoom() {");
    Line(out, "var rooms = document.FORMMENU.ID_ROOM;");
    Line(out, "document.Info.ID_ROOM.value = rooms.options[rooms.selectedIndex].value;");
    // The selected message belongs to the room being left, so the selection is cleared before the
    // new room is requested.
    Line(out, "document.Info.ID_MSG_PARENT.value = 0;");
    Line(out, "document.Info.submit();");
    Line(out, "}");

    Line(out, "function finder() {");
    // An open reply keeps the message it answers.
    Line(out, "if (!PostingFormOpen()) document.Info.ID_MSG_PARENT.value = '0';");
    // Set before the submit, so the search request carries the flag together with the search text
    // of the same form.
    Line(out, "document.FORMMENU.REFRESHFRAMES.value = 'YES';");
    Line(out, "document.FORMMENU.submit();");
    Line(out, "}");

    Line(out, "</SCRIPT>");
    return out;
}

}  // namespace tolva
