#pragma once
// The discussion room's controller script: what the server decides once per
// room opening (which toolbar buttons can ever become active) and the two
// script blocks that run the room in the browser.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "forum/shell/access_mask.h"
#include "forum/shell/tables/images.h"
#include "forum/shell/text_helpers.h"

namespace tolva {

struct MessageToolbarRights {
    bool blnCanPost = false;     // New and Send may become active
    bool blnCanReply = false;    // Reply may become active
    bool blnHasDelete = false;   // the Delete button exists
    bool blnHasClose = false;    // the Close button exists
};

MessageToolbarRights DecideMessageToolbarRights(std::string_view strAccessMask, int32_t lngIdForumStatus,
                                                std::string_view strPopUp);

// Everything the script is built from: numbers in decimal, texts as they
// came (each is encoded here for the place it is written).
struct MessageControllerValues {
    int32_t lngIdForum = 0;
    int32_t lngIdRoom = 0;
    int32_t lngIdAuthor = 0;
    std::string strPopUp;
    std::string strAccessMask;
    std::string strScriptName;
    bool blnEnableAttachment = false;
    MessageToolbarRights rights;
    std::function<std::string(const char*)> label;   // stored texts, as they read
    std::function<std::string(const char*)> color;
    const ForumImages* images = nullptr;
};

// Pieces that the file room's controller writes the same way.
// A text for an attribute in double quotes that stands inside a script string.
std::string AttributeInScript(std::string_view text);
// ShowWaitPost and HideWaitPost (the wait window of a post).
std::string WaitWindowFunctions(const MessageControllerValues& values);
// The start of Affiche_Barre's document in FHEADER: open, style and body.
std::string ToolbarDocumentStart(const MessageControllerValues& values);
struct ToolbarButtonSpec {
    const char* label;
    const std::string ForumImages::*activeImage;
    const std::string ForumImages::*inactiveImage;   // null: the button has no inactive drawing
    const char* address;
};
// One button of the toolbar: only its inactive drawing when it may never
// become active, else decided in the browser by test (null: always active).
std::string ToolbarButtonScript(const MessageControllerValues& values, const ToolbarButtonSpec& button,
                                bool blnMayBeActive, const char* test);
// lasticonpos, ShowTriIcon and PaintFrame.
std::string SortIconFunctions(const MessageControllerValues& values);
// PostingFormOpen(): whether the pane holds the posting form. A list that
// reloads under it keeps it, with the toolbar in its posting state.
std::string PostingPaneFunctions();

// ShowWaitPost, HideWaitPost, SetParam, NouveauMessage, Supprimer, Repondre,
// EnvoyerMessage, in one script element.
std::string MessageControllerFirstScript(const MessageControllerValues& values);
// Affiche_Barre, Affiche_Entete, actionTri, lasticonpos, ShowTriIcon,
// PostingFormOpen, Init, changeRoom, finder, in one script element.
std::string MessageControllerSecondScript(const MessageControllerValues& values);

}  // namespace tolva
