#pragma once
// The file room's controller script: which toolbar buttons can ever become
// active for this request, and the script blocks that run the room in the
// browser. It shares the wait window, the toolbar's drawing and the sort
// arrow with the discussion room's controller.
#include <cstdint>
#include <string>
#include <string_view>

#include "forum/rooms/message_controller_script.h"

namespace tolva {

struct LinkToolbarRights {
    bool blnPostingFunctions = false;   // the posting script exists (every mask but the guest's)
    bool blnCanCreate = false;          // New File may become active
    bool blnCanSend = false;            // Send may become active
    bool blnHasDelete = false;          // the Delete button exists
    bool blnHasClose = false;           // the Close button exists
};

LinkToolbarRights DecideLinkToolbarRights(std::string_view strAccessMask, int32_t lngIdForumStatus,
                                          std::string_view strPopUp);

// ShowWaitPost, HideWaitPost, NouveauFichier, Supprimer, EnvoyerFichier, in
// one script element; written only with the posting functions.
std::string LinkControllerPostingScript(const MessageControllerValues& values);
// SetParam, Affiche_Barre, Affiche_Entete, actionTri, lasticonpos,
// ShowTriIcon, Init, changeRoom, finder, in one script element.
std::string LinkControllerScript(const MessageControllerValues& values, const LinkToolbarRights& rights);

}  // namespace tolva
