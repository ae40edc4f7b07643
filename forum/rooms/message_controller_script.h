#pragma once
// The discussion room's controller script: what the server decides once per
// room opening (which toolbar buttons can ever become active) and the two
// script blocks that run the room in the browser.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "forum/shell/tables/images.h"

namespace tolva {

// The text made safe inside a script string in apostrophes or double quotes,
// and inside a script element: backslash, both quotes, line breaks, "<" (so
// no "</script>" can end the element) and the other control characters are
// escaped. The quotes themselves are the caller's.
std::string ScriptStringText(std::string_view text);

// The access mask as the request sends it: a signed 32-bit decimal integer,
// compared as a whole. Anything else is the guest mask.
int32_t ReadAccessMask(std::string_view strAccessMask);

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
    std::function<std::string(const char*)> label;   // stored texts, ready for a script string
    std::function<std::string(const char*)> color;
    const ForumImages* images = nullptr;
};

// ShowWaitPost, HideWaitPost, SetParam, NouveauMessage, Supprimer, Repondre,
// EnvoyerMessage, in one script element.
std::string MessageControllerFirstScript(const MessageControllerValues& values);
// Affiche_Barre, Affiche_Entete, actionTri, lasticonpos, ShowTriIcon, Init,
// changeRoom, finder, in one script element.
std::string MessageControllerSecondScript(const MessageControllerValues& values);

}  // namespace tolva
