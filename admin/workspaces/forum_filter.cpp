#include "admin/shell/tolva_forum_adm.h"

namespace tolva {

void TolvaForumAdm::ShowForumFilter() { ShowError(Label("1")); }

}  // namespace tolva
