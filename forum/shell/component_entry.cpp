// The library's entry point: the host asks it which identifiers it serves.
#include "forum/shell/tolva_forum.h"
#include "platform/automation/class_registry.h"

namespace tolva {

// A class with no members; the library keeps one instance from its start.
class clsEmpty {};

namespace {
clsEmpty* g_objEMPTY = nullptr;
}

// The library's start routine, run once before its first object is created.
void Main() {
    if (!g_objEMPTY) g_objEMPTY = new clsEmpty();
}

}  // namespace tolva

TOLVA_EXPORT_COMPONENTS(reg) {
    tolva::Main();
    reg->Register("TolvaForum.TolvaForum", [] { return tolva::DispatchPtr(std::make_shared<tolva::TolvaForum>()); });
}
