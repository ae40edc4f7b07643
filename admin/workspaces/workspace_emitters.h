#pragma once
// Pieces that the forum and the template workspaces draw the same way: the
// controller's toolbar and column-header writers, its sort and start-up
// scripts, the list's selection script, title cell and empty line, and the
// answer pages' list reload. Each returns page text; the caller writes it.
// Texts from the database or the request are encoded here for their place;
// label texts are the component's own and go as they are stored.
#include <optional>
#include <string>
#include <vector>

#include "admin/shell/tables/images.h"
#include "platform/data/data.h"
#include "platform/scripting/dictionary.h"

namespace tolva {

// One toolbar button. The server draws both faces; the browser picks one
// when Affiche_Barre runs, by the condition (a script expression; empty
// means always enabled, which needs no disabled image).
struct ToolbarButton {
    std::string strCaption;        // label text shown under the image
    std::string strTooltip;        // label text, the image's alternative text
    std::string strEnabledImage;
    std::string strDisabledImage;
    std::string strFunction;       // controller function the button calls: "NewForum"
    std::string strCondition;      // script expression, true when enabled
};

// A toolbar is buttons and separators, left to right.
struct ToolbarItem {
    enum Kind { Button, InnerSeparator, EdgeSeparator } kind = Button;
    ToolbarButton button;
};

// The controller's "function Affiche_Barre(strTraitement)", which rewrites
// FTOOLBAR: link styles, the rule, the row of buttons, the rule, then the
// hidden forms (markup the caller built).
std::string ToolbarScript(const Dictionary& colors, const AdminImages& images, const std::vector<ToolbarItem>& items,
                          const std::string& strFormsHtml);

// The options of a select from the rows of a query: value the id column,
// text the text column (encoded), the one equal to lngSelected marked.
// Raises when the query fails.
std::string SelectOptions(const data::ConnectionPtr& connection, const std::string& strSql, const char* idColumn,
                          const char* textColumn, std::optional<int32_t> lngSelected);

// One sortable column of the header row.
struct ColumnHeader {
    std::string strWidth;      // "70%" or "15"
    std::string strCaption;    // label text
    bool blnCount = false;     // this column also shows "[ n Forums ]"
};

// The controller's "function Affiche_Entete(intNb)", which rewrites FCOLUMNS:
// one cell per column with its sort image img1, img2... and, when intNb is
// not 0, its sort link; the count with strOne or strMany; a blank last cell.
// It ends by calling ShowTriIcon().
std::string ColumnHeaderScript(const Dictionary& colors, const AdminImages& images,
                               const std::vector<ColumnHeader>& columns, const std::string& strOne,
                               const std::string& strMany);

// ShowTriIcon() and actionTri(str): the arrow on the sorted column, and a
// sort click that flips or resets the direction in Info and in the form
// strSortForm (a script expression, e.g. "parent.FSEARCH.document.FILTRE"),
// sets its REFRESH to 'no' and submits it.
std::string SortScript(const AdminImages& images, const std::string& strSortForm);

// waitforload(): marks the tab strActif in the tab bar; retried every
// 500 ms, at most five times in all, and never fatal.
std::string TabMarkScript(const std::string& strActif);

// Script that writes a blank page of one colour into a sibling frame that
// has loaded; a border frame (blnBorder) still loading is painted when its
// first page has come.
std::string BlankFrameScript(const std::string& strFrame, const std::string& strColor, bool blnBorder = false);

// How a workspace controller starts: Init() paints the border frames in
// FRAME_BORDER, blanks FTOOLBAR (and the extra frames) in FRAME_BORDER and
// FPROP in PROP_BG, and submits the first-load form, which carries Info's
// sort; then the tab is marked. The body holds that form and Info.
struct ControllerStart {
    std::string strScript;                  // the page's SCRIPT_NAME
    std::string strActif;                   // "FORUMS" or "TEMPLATES"
    std::string strFirstForm;               // "FORMSEARCH"
    std::string strFirstQuery;              // "FORUMADM_SEARCH"
    std::string strFirstTarget;             // "FSEARCH"
    std::vector<std::string> extraFrames;   // blanked in FRAME_BORDER too
    std::string strIdField;                 // Info's selection: "ID_FORUM"
    std::string strTri;
    std::string strSensTri;
};

// Init(), the tab mark, "</SCRIPT></HEAD>" and the body of the controller.
std::string ControllerStartup(const Dictionary& colors, const ControllerStart& start);

// A list page up to its body tag: the row styles, HighLight, and
// dispFiche(id) and Init(id) for the selection field strIdField of the
// controller's Info and of the list's form FICHE. Init, the body's onload,
// reopens the selected item in FPROP, or blanks FPROP when none is.
std::string ListPageHead(const Dictionary& colors, const AdminImages& images, const std::string& strIdField,
                         const std::string& strBodyAttributes);

// propForm(), the property form FORM1 open in FPROP or null, and
// listSort(f), which copies the list's sort (its form SHOW, else Info's)
// into a form that a save or a delete posts.
std::string PropertyFormScript();

// HighLight(ID): the list's row marker and title class for one row; with
// the script variables ImgSelected, ImgUnselected and lastImgRed.
std::string ListSelectionScript(const AdminImages& images);

// The list's style block: classes msgselected and msgunselected.
std::string ListStyle(const Dictionary& colors);

// The title cell of a list row: a link to dispFiche(id) around the marker
// image "img<id>" and the span "div<id>" with the title cut to 50
// characters, then encoded.
std::string ListTitleCell(const Dictionary& colors, const AdminImages& images, int32_t lngId,
                          const std::string& strTitle, const std::string& strWidth);

// A list cell of small text (date, status, path), the text encoded.
std::string ListTextCell(const Dictionary& colors, const std::string& strText, const std::string& strWidth);

// The single line of an empty list (labels 509 and 541) in its own table row.
std::string EmptyListRow(const Dictionary& colors, const std::string& strText);

// The answer pages' form that reloads the list into FLIST: hidden QUERY,
// TRI and SENSTRI as received, and REFRESH when not empty.
std::string ListReloadForm(const std::string& strScript, const std::string& strQuery, const std::string& strTri,
                           const std::string& strSensTri, const std::string& strRefresh);

// The room window's answer: reloads the forum form of that forum in the
// workspace that opened the window, then closes the window.
std::string ReloadOpenerFormPage(const Dictionary& colors, const std::string& strIdForum);

}  // namespace tolva
