// The members a page reaches by name, in the order of the public interface.
// The page engine's conversions (Variant) run before each typed setter, so a
// value that does not convert or fit is refused and the setting is unchanged.
#include "admin/shell/tolva_forum_adm.h"
#include "platform/automation/error.h"

namespace tolva {

void TolvaForumAdm::DefineAutomationSurface() {
    DefineMethod("OnStartPage", [this](std::vector<Variant>& args) {
        if (args.empty()) throw ComError(kErrInvalidCall, "Wrong number of arguments: OnStartPage");
        auto context = std::dynamic_pointer_cast<ScriptingContext>(args[0].ToObject());
        if (!context) RaiseTypeMismatch("OnStartPage takes a scripting context");
        OnStartPage(context);
        return Variant();
    });
    DefineMethod("OnEndPage", [this](std::vector<Variant>&) {
        OnEndPage();
        return Variant();
    });
    DefineWriteOnly("ForceAuthentication", [this](const Variant& v) { ForceAuthentication(v.ToBool()); });
    DefineWriteOnly("ConnectString", [this](const Variant& v) { ConnectString(v.ToString()); });
    DefineWriteOnly("UploadPath", [this](const Variant& v) { UploadPath(v.ToString()); });
    DefineWriteOnly("Language", [this](const Variant& v) { Language(v.ToString()); });
    DefineWriteOnly("ImagesPath", [this](const Variant& v) { ImagesPath(v.ToString()); });
    DefineWriteOnly("DefaultForumStatus", [this](const Variant& v) { DefaultForumStatus(v.ToInt16()); });
    DefineWriteOnly("DefaultSortField", [this](const Variant& v) { DefaultSortField(v.ToInt16()); });
    DefineWriteOnly("DefaultSortOrder", [this](const Variant& v) { DefaultSortOrder(v.ToInt16()); });
    DefineProperty("Colors", [this] { return Variant(DispatchPtr(m_dicCOLORS)); });
    DefineWriteOnly("AdminTemplatePath", [this](const Variant& v) { AdminTemplatePath(v.ToString()); });
    DefineMethod("ShowForumAdm", [this](std::vector<Variant>&) {
        ShowForumAdm();
        return Variant();
    });
}

}  // namespace tolva
