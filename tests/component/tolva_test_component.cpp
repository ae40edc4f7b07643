// "TolvaTest.TolvaTest": a small component that walks the whole chain a real
// one does (creation through the registry, page hooks, typed properties,
// writing to the page's Response, an error crossing to the page).
#include <string>

#include "platform/automation/class_registry.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/error.h"

namespace {

using tolva::DispatchPtr;
using tolva::Variant;

// Each accepted change and page hook is added to a log that the page can read back, so the order
// of calls can be checked from outside.
class TolvaTest : public tolva::DispatchObject {
public:
    // The handlers capture this, so the object must stay where it was created; the factory below
    // makes it with make_shared.
    TolvaTest() {
        // Expects the page context as first argument and keeps its Response for Echo. The count is
        // checked first because args[0] on an empty list is undefined.
        DefineMethod("OnStartPage", [this](std::vector<Variant>& args) {
            if (args.empty()) throw tolva::ComError(tolva::kErrWrongArgCount, "Wrong number of arguments");
            const DispatchPtr context = args[0].ToObject();
            m_response = context->Get("Response").ToObject();
            Record("start");
            return Variant();
        });
        DefineMethod("OnEndPage", [this](std::vector<Variant>&) {
            // Gives up the page's Response, so an Echo after this raises the object-required error
            // until the next OnStartPage.
            m_response.reset();
            Record("end");
            return Variant();
        });
        DefineProperty("Small", [this] { return Variant(m_intSmall); },
                       [this](const Variant& v) {
                           // The conversion comes first: if it throws, the old value stays and
                           // nothing is logged. Big, Flag and Name follow the same order.
                           m_intSmall = v.ToInt16();
                           Record("Small=" + std::to_string(m_intSmall));
                       });
        DefineProperty("Big", [this] { return Variant(m_lngBig); },
                       [this](const Variant& v) {
                           m_lngBig = v.ToInt32();
                           Record("Big=" + std::to_string(m_lngBig));
                       });
        DefineProperty("Flag", [this] { return Variant(m_blnFlag); },
                       [this](const Variant& v) {
                           m_blnFlag = v.ToBool();
                           Record(std::string("Flag=") + (m_blnFlag ? "True" : "False"));
                       });
        DefineWriteOnly("Name", [this](const Variant& v) {
            m_strName = v.ToString();
            Record("Name=" + m_strName);
        });
        // Defined without a setter, unlike the properties above.
        DefineProperty("Log", [this] { return Variant(m_strLog); });
        DefineMethod("Echo", [this](std::vector<Variant>& args) {
            if (!m_response) throw tolva::ComError(tolva::kErrObjectRequired, "Object required: Response");
            // Without an argument Echo passes an Empty value to Write.
            std::vector<Variant> text{args.empty() ? Variant() : args[0]};
            m_response->Call("Write", text);
            return Variant();
        });
        // Raises an error with its own number, description and source, to be followed on its way
        // to the page.
        DefineMethod("Fail", [](std::vector<Variant>&) -> Variant {
            throw tolva::ComError(tolva::kErrObjectBase + 1005, "inner secret text", "TolvaTest");
        });
    }

private:
    int16_t m_intSmall = 0;
    int32_t m_lngBig = 0;
    bool m_blnFlag = false;
    std::string m_strName;
    std::string m_strLog;  // entries joined by ";"
    DispatchPtr m_response;

    // Puts the separator before each entry except the first, giving for example
    // "start;Small=5;end".
    void Record(const std::string& entry) {
        if (!m_strLog.empty()) m_strLog += ';';
        m_strLog += entry;
    }
};

}  // namespace

TOLVA_EXPORT_COMPONENTS(reg) {
    // The factory runs for each object created, so every instance starts with its own empty log.
    reg->Register("TolvaTest.TolvaTest", [] { return std::make_shared<TolvaTest>(); });
}
