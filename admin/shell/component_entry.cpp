// The library's entry point: the host asks it which identifiers it serves.
#include "admin/shell/tolva_forum_adm.h"
#include "platform/automation/class_registry.h"

TOLVA_EXPORT_COMPONENTS(reg) {
    reg->Register("TolvaForumAdm.TolvaForumAdm",
                  [] { return tolva::DispatchPtr(std::make_shared<tolva::TolvaForumAdm>()); });
}
