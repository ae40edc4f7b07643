#include "admin/shell/tolva_forum_adm.h"

namespace tolva {

void TolvaForumAdm::SaveForumProperties() { ShowError(Label("1")); }

}  // namespace tolva
