#include "admin/shell/tolva_forum_adm.h"

namespace tolva {

void TolvaForumAdm::ShowForumProperties() { ShowError(Label("1")); }
std::string TolvaForumAdm::GetTemplatePathById(int32_t) { return {}; }

}  // namespace tolva
