// The file room's controller script. The server writes it once per room
// opening; the list, the pane and the answers call it through parent.FPARAM.
#include "forum/rooms/link_controller_script.h"

#include "common/page_template.h"

namespace tolva {

namespace {

// The caller picks the image by member pointer, which is followed only when v.images is set;
// without images the src attribute stays empty.
std::string Image(const MessageControllerValues& v, const std::string ForumImages::*member) {
    return v.images ? AttributeInScript(v.images->*member) : std::string();
}
// v.color is tested before it is called, so values without a colour lookup give an empty
// attribute.
std::string ColorIn(const MessageControllerValues& v, const char* key) {
    return AttributeInScript(v.color ? v.color(key) : std::string());
}
// A label the script writes into a document, inside this script's string.
std::string LabelOf(const MessageControllerValues& v, const char* id) {
    return AttributeInScript(v.label ? v.label(id) : std::string());
}
// A label the script itself shows (alert, confirm).
std::string ScriptLabelOf(const MessageControllerValues& v, const char* id) {
    // alert and confirm show their text without parsing HTML, so this goes through
    // ScriptStringText and not AttributeInScript as in LabelOf.
    return ScriptStringText(v.label ? v.label(id) : std::string());
}

// NouveauFichier and Supprimer fill the NEW and DEL forms that Affiche_Barre in kScript writes, so
// form and field names must agree in both templates. Supprimer's test "!(value > 0)" also catches
// an empty or non-numeric ID_LINK. EnvoyerFichier sets the click lock first and releases it on
// both paths that send nothing: a pane without its form or VerifParam, and a failed VerifParam.
// SetParam runs before VerifParam so that the author is already in the form. A wait window that
// fails to open does not stop the submit.
const char* const kPostingScript = R"HTML(<SCRIPT LANGUAGE="JavaScript">
{{WAIT}}function NouveauFichier() {
document.Info.ID_LINK.value = 0;
var form = parent.FHEADER.document.NEW;
form.ID_FORUM.value = document.Info.FORUM.value;
form.ID_AUTHOR.value = document.Info.ID_AUTHOR.value;
form.submit();
}
function Supprimer() {
if (!(document.Info.ID_LINK.value > 0)) { alert('{{L18}}'); return; }
if (confirm('{{L15}}')) {
var form = parent.FHEADER.document.DEL;
form.ID_LINK.value = document.Info.ID_LINK.value;
form.ID_FORUM.value = document.Info.FORUM.value;
form.ID_ROOM.value = document.Info.ID_ROOM.value;
form.submit();
}
}
function EnvoyerFichier() {
if (noMultiClick('set')) return;
var bottom = parent.FBOTTOM;
if (!bottom || typeof bottom.VerifParam != 'function' || !bottom.document.Data) { noMultiClick('release'); Affiche_Barre('VISU'); return; }
SetParam();
if (bottom.VerifParam()) {
if (bottom.document.Data.HREF.value == '') { try { ShowWaitPost(); } catch (e) { top.waitWin = null; } }
bottom.document.Data.submit();
} else {
noMultiClick('release');
}
}
</SCRIPT>
)HTML";

// Affiche_Barre and Affiche_Entete share ftarget, so each must point it at its own frame before
// writing. Affiche_Entete closes the document before ShowTriIcon, since the icons must exist by
// then; a count that is no number becomes 0 and gives captions without links. actionTri compares
// with the old TRI before storing the new one: with TRI 2 and SENSTRI 0, a click on 2 gives
// SENSTRI 1, and a click on 3 then gives 0. Init fills Info before it submits FORMLIST. changeRoom
// clears ID_LINK because the selected file belongs to the room being left.
const char* const kScript = R"HTML(<SCRIPT LANGUAGE="JavaScript">
var ftarget;
function SetParam() {
var bottom = parent.FBOTTOM;
if (bottom && bottom.document.Data) bottom.document.Data.ID_AUTHOR.value = document.Info.ID_AUTHOR.value;
}
function Affiche_Barre(strTraitement) {
{{TOOLBARSTART}}ftarget.write('{{TABLE}} width="100%"><tr><td>');
ftarget.write('<form name="NEW" method="POST" enctype="multipart/form-data" action="{{NEWACTION}}" target="FBOTTOM" style="margin:0"><input type="hidden" name="ID_LINK" value=""><input type="hidden" name="ID_FORUM" value=""><input type="hidden" name="ID_AUTHOR" value=""></form>');
ftarget.write('<img src="{{LINEH}}" width="100%" height="3"></td></tr></table>');
ftarget.write('{{TABLE}}><tr>');
ftarget.write('<td width="3"><img src="{{LINEVOUT}}" width="3" height="30"></td>');
{{NEWFILE}}{{SEND}}ftarget.write('<td width="3"><img src="{{LINEVIN}}" width="3" height="30"></td>');
{{DELETE}}{{CLOSE}}ftarget.write('</tr></table>');
ftarget.write('{{TABLE}} width="100%"><tr><td><img src="{{LINEH}}" width="100%" height="3">');
ftarget.write('<form name="DEL" method="POST" action="{{DELACTION}}" target="FBOTTOM" style="margin:0"><input type="hidden" name="ID_LINK" value=""><input type="hidden" name="ID_FORUM" value=""><input type="hidden" name="ID_ROOM" value=""></form>');
ftarget.write('</td></tr></table></body></html>');
ftarget.close();
}
function Affiche_Entete(intNombre) {
var n = parseInt(intNombre, 10); if (isNaN(n)) n = 0;
ftarget = parent.FCOLUMNS.document;
ftarget.open();
ftarget.write('<html><head><style type="text/css">A {text-decoration: none}</style></head>');
ftarget.write('<body bgcolor="{{HEADBG}}" link="{{CAPTIONFONT}}" vlink="{{CAPTIONFONT}}" topmargin="0" leftmargin="0" marginheight="0" marginwidth="0">');
ftarget.write('<table width="100%" border="0" cellpadding="0" cellspacing="2" bgcolor="{{HEADBG}}"><tr>');
{{COLUMNS}}ftarget.write('<td width="15" bgcolor="{{CAPTIONBG}}"><img src="{{NULLIMG}}" width="15" height="1"></td>');
ftarget.write('</tr></table>');
ftarget.write('<form name="SHOW" method="POST" action="{{LISTACTION}}" target="FLIST" style="margin:0"><input type="hidden" name="TRI" value=""><input type="hidden" name="LISTEEXP" value=""><input type="hidden" name="SENSTRI" value=""><input type="hidden" name="ID_FORUM" value=""><input type="hidden" name="ID_ROOM" value=""><input type="hidden" name="ACTIONTRI" value=""></form>');
ftarget.write('</body></html>');
ftarget.close();
ShowTriIcon();
}
function actionTri(str) {
var form = parent.FCOLUMNS.document.SHOW;
form.ID_FORUM.value = document.Info.FORUM.value;
form.ID_ROOM.value = document.Info.ID_ROOM.value;
form.TRI.value = str;
form.ACTIONTRI.value = 1;
if (document.Info.TRI.value == str) {
if (document.Info.SENSTRI.value == 1) { form.SENSTRI.value = 0; document.Info.SENSTRI.value = 0; }
else { form.SENSTRI.value = 1; document.Info.SENSTRI.value = 1; }
} else {
form.SENSTRI.value = 0; document.Info.SENSTRI.value = 0;
}
document.Info.TRI.value = str;
ShowTriIcon();
form.submit();
}
{{SORTICON}}{{PANE}}function Init() {
document.Info.ID_ROOM.value = {{ROOM}};
document.Info.ID_LINK.value = 0;
document.Info.ID_AUTHOR.value = {{AUTHOR}};
document.Info.POPUP.value = '{{POPUP}}';
document.Info.ACCESSMASK.value = '{{MASK}}';
document.Info.STATE.value = 'NEW';
PaintFrame(parent.RBORDER, '{{BORDER}}');
PaintFrame(parent.LBORDER, '{{BORDER}}');
PaintFrame(parent.BBORDER, '{{BORDER}}');
PaintFrame(parent.MBORDER, '{{BORDER}}');
PaintFrame(parent.FBOTTOM, '{{FILEBG}}');
document.FORMLIST.submit();
}
function changeRoom() {
var rooms = document.FORMMENU.ID_ROOM;
document.Info.ID_ROOM.value = rooms.options[rooms.selectedIndex].value;
document.Info.ID_LINK.value = 0;
document.Info.submit();
}
function finder() {
var list = parent.FLIST.document.SHOW;
if (list && list.PAGE && list.PAGE.value != '') document.FORMMENU.PAGE.value = list.PAGE.value;
document.FORMMENU.submit();
}
</SCRIPT>
)HTML";

// One column caption of the header, with its sort link when the room has entries.
const char* const kColumn = R"HTML(ftarget.write('<td width="{{WIDTH}}" bgcolor="{{CAPTIONBG}}" align="left">');
if (n != 0) ftarget.write('<a href="JavaScript:parent.FPARAM.actionTri({{NUMBER}});">');
ftarget.write('<img name="img{{NUMBER}}" src="{{NULLIMG}}" width="8" height="7" hspace="2" border="0">&nbsp;<font color="{{CAPTIONFONT}}" size="1" face="helv,helvetica">{{CAPTION}}</font>');
if (n != 0) ftarget.write('</a>');
{{COUNT}}ftarget.write('</td>');
)HTML";

}  // namespace

// The mask is read once and compared as a whole value, not bit by bit. A reader mask keeps the
// posting functions and the send button but loses the new-file button; a guest mask loses all
// three. Forum status 3 withdraws only the new-file button.
LinkToolbarRights DecideLinkToolbarRights(std::string_view strAccessMask, int32_t lngIdForumStatus,
                                          std::string_view strPopUp) {
    const int32_t mask = ReadAccessMask(strAccessMask);
    LinkToolbarRights rights;
    // Holds whenever blnCanCreate or blnCanSend does, which matters because those buttons call
    // functions that only LinkControllerPostingScript defines.
    rights.blnPostingFunctions = mask != kGuestMask;
    rights.blnCanCreate = mask != kGuestMask && mask != kReaderMask && lngIdForumStatus != 3;
    rights.blnCanSend = mask != kGuestMask;
    rights.blnHasDelete = mask == kDeleteMask;
    // The match is exact and case-sensitive: "yes" or an empty text gives no close button.
    rights.blnHasClose = strPopUp == "YES";
    return rights;
}

// Both labels are already escaped by ScriptLabelOf for the quoted alert and confirm texts, hence
// Place::Markup.
std::string LinkControllerPostingScript(const MessageControllerValues& v) {
    return FillPage(kPostingScript, {{"WAIT", Place::Markup, WaitWindowFunctions(v)},
                                     {"L18", Place::Markup, ScriptLabelOf(v, "18")},
                                     {"L15", Place::Markup, ScriptLabelOf(v, "15")}});
}

// Builds the buttons and columns as finished script fragments first, then sets them into kScript.
// It does not read blnPostingFunctions, so including the posting script is left to the caller.
std::string LinkControllerScript(const MessageControllerValues& v, const LinkToolbarRights& rights) {
    const std::string strForum = std::to_string(v.lngIdForum);
    const std::string strRoom = std::to_string(v.lngIdRoom);
    // The tag is left open on purpose: kScript follows it with either ">" or a width attribute and
    // ">".
    const std::string strTable =
        "<table border=\"0\" cellpadding=\"0\" cellspacing=\"1\" bgcolor=\"" + ColorIn(v, "TOOLBAR_BG") + "\"";
    // This is JavaScript for the browser: strTraitement is Affiche_Barre's parameter. The ID_LINK
    // part matches the check Supprimer makes before it deletes.
    const char* const kVisuSelected = "strTraitement == 'VISU' && document.Info.ID_LINK.value > 0";
    // The right goes in as an argument here and for the send button, whereas delete and close are
    // left out altogether without theirs. New file belongs to the 'VISU' state and send to 'NEW',
    // so their conditions are never true together.
    const std::string strNewFile =
        ToolbarButtonScript(v, {"200", &ForumImages::m_strIMAGE_NEWFILEA, &ForumImages::m_strIMAGE_NEWFILED,
                                "javascript:parent.FPARAM.NouveauFichier();"},
                            rights.blnCanCreate, "strTraitement == 'VISU'");
    const std::string strSend =
        ToolbarButtonScript(v, {"202", &ForumImages::m_strIMAGE_SENDFILA, &ForumImages::m_strIMAGE_SENDFILD,
                                "javascript:parent.FPARAM.EnvoyerFichier()"},
                            rights.blnCanSend, "strTraitement == 'NEW'");
    // An empty text makes {{DELETE}} vanish from the toolbar; once the right is settled here, true
    // is passed on and only the selection test remains.
    const std::string strDelete =
        rights.blnHasDelete
            ? ToolbarButtonScript(v, {"204", &ForumImages::m_strIMAGE_DELETEA, &ForumImages::m_strIMAGE_DELETED,
                                      "javascript:parent.FPARAM.Supprimer()"},
                                  true, kVisuSelected)
            : std::string();
    // Closing depends on no toolbar state, so there is neither a second image nor a condition.
    const std::string strClose =
        rights.blnHasClose
            ? ToolbarButtonScript(v, {"206", &ForumImages::m_strIMAGE_CLOSE, nullptr, "javascript: parent.close();"},
                                  true, nullptr)
            : std::string();

    std::string strColumns;
    struct Column { const char* width; const char* number; const char* caption; };
    // The widths add up to 100%. The number serves both as the argument of actionTri and in the
    // image name, so column 2 sorts with TRI 2 and holds "img2".
    for (const Column& c : {Column{"55%", "1", "300"}, Column{"25%", "2", "302"}, Column{"20%", "3", "303"}}) {
        // Only the first column shows the count. n is Affiche_Entete's variable, so the browser
        // picks the label: 2 takes label 308, while 0 and 1 take 307.
        const std::string strCount =
            c.number[0] == '1'
                ? "ftarget.write('<font color=\"" + ColorIn(v, "COLHEADER_CAPTION_FONT") +
                      "\" size=\"1\" face=\"helv,helvetica\">&nbsp;&nbsp;&nbsp;&nbsp;[ ' + n + ' ' + (n > 1 ? '" +
                      LabelOf(v, "308") + "' : '" + LabelOf(v, "307") + "') + ' ]</font>');\r\n"
                : std::string();
        // WIDTH, NUMBER, CAPTION and COUNT must be filled here for each column, because the final
        // FillPage call supplies no values for them.
        strColumns += FillPage(kColumn, {{"WIDTH", Place::Markup, c.width},
                                         {"NUMBER", Place::Markup, c.number},
                                         {"CAPTIONBG", Place::Markup, ColorIn(v, "COLHEADER_CAPTION_BG")},
                                         {"NULLIMG", Place::Markup, Image(v, &ForumImages::m_strIMAGE_NULL)},
                                         {"CAPTIONFONT", Place::Markup, ColorIn(v, "COLHEADER_CAPTION_FONT")},
                                         {"CAPTION", Place::Markup, LabelOf(v, c.caption)},
                                         {"COUNT", Place::Markup, strCount}});
    }

    // Place::Markup goes with values that are already escaped, plain numbers or finished script.
    // strPopUp and strAccessMask come in raw and stand between quotes in Init, so they need
    // Place::Script. The new-file address carries room and forum in its query, while the delete
    // address relies on the hidden fields Supprimer fills.
    return FillPage(
        kScript,
        {{"TOOLBARSTART", Place::Markup, ToolbarDocumentStart(v)},
         {"TABLE", Place::Markup, strTable},
         {"NEWACTION", Place::Markup,
          AttributeInScript(v.strScriptName + "?QUERY=FORUM_LINK_NEW&ID_ROOM=" + strRoom + "&ID_FORUM=" + strForum)},
         {"LINEH", Place::Markup, Image(v, &ForumImages::m_strIMAGE_LINEH)},
         {"LINEVOUT", Place::Markup, Image(v, &ForumImages::m_strIMAGE_LINEVOUT)},
         {"LINEVIN", Place::Markup, Image(v, &ForumImages::m_strIMAGE_LINEVIN)},
         {"NEWFILE", Place::Markup, strNewFile},
         {"SEND", Place::Markup, strSend},
         {"DELETE", Place::Markup, strDelete},
         {"CLOSE", Place::Markup, strClose},
         {"DELACTION", Place::Markup, AttributeInScript(v.strScriptName + "?QUERY=FORUM_LINK_DEL")},
         {"HEADBG", Place::Markup, ColorIn(v, "COLHEADER_BG")},
         {"CAPTIONFONT", Place::Markup, ColorIn(v, "COLHEADER_CAPTION_FONT")},
         {"CAPTIONBG", Place::Markup, ColorIn(v, "COLHEADER_CAPTION_BG")},
         {"NULLIMG", Place::Markup, Image(v, &ForumImages::m_strIMAGE_NULL)},
         {"COLUMNS", Place::Markup, strColumns},
         {"LISTACTION", Place::Markup, AttributeInScript(v.strScriptName + "?QUERY=FORUM_LINK_LIST")},
         {"SORTICON", Place::Markup, SortIconFunctions(v)},
         {"PANE", Place::Markup, PostingPaneFunctions()},
         {"ROOM", Place::Markup, strRoom},
         {"AUTHOR", Place::Markup, std::to_string(v.lngIdAuthor)},
         {"POPUP", Place::Script, v.strPopUp},
         {"MASK", Place::Script, v.strAccessMask},
         {"BORDER", Place::Markup, ColorIn(v, "FRAME_BORDER")},
         {"FILEBG", Place::Markup, ColorIn(v, "FILE_BG")}});
}

}  // namespace tolva
