// Pieces of page that every administration handler shares: writing, labels,
// colours, request fields and dates.
#include "admin/shell/tolva_forum_adm.h"
#include "common/page_template.h"
#include "platform/automation/error.h"
#include "platform/automation/number_text.h"
#include "platform/automation/regional.h"

namespace tolva {

// The page's output goes through here, so a handler that writes before the page start raises an
// error instead of losing its text.
void TolvaForumAdm::Write(std::string_view text) {
    if (!m_Response) throw ComError(kErrObjectRequired, "No response object: the page has not started");
    m_Response->Write(text);
}

void TolvaForumAdm::WriteLine(std::string_view text) {
    Write(text);
    Write("\r\n");
}

// Gives an empty text while no dictionary exists, so a page can still be filled.
std::string TolvaForumAdm::Label(const char* id) const { return m_dicLABELS ? m_dicLABELS->Text(id) : std::string(); }

std::string TolvaForumAdm::Color(const char* key) const { return m_dicCOLORS ? m_dicCOLORS->Text(key) : std::string(); }

std::string TolvaForumAdm::ScriptName() const {
    return m_Request ? m_Request->ServerVariables("SCRIPT_NAME") : std::string();
}

std::string TolvaForumAdm::UserAgent() const {
    return m_Request ? m_Request->ServerVariables("HTTP_USER_AGENT") : std::string();
}

// Keeps an absent field (nullopt) apart from one sent empty, a difference that Int32Field relies
// on.
std::optional<std::string> TolvaForumAdm::RequestFieldIfPresent(std::string_view name) const {
    if (!m_Request) return std::nullopt;
    return m_Request->Item(name);
}

// For callers to whom absent and empty mean the same.
std::string TolvaForumAdm::RequestField(std::string_view name) const {
    return RequestFieldIfPresent(name).value_or(std::string());
}

bool TolvaForumAdm::IsPost() const { return m_Request && m_Request->Method() == "POST"; }

// A handler that calls this must stop on false: the 405 status and an empty coloured page are
// already the whole reply.
bool TolvaForumAdm::RequirePost() {
    if (IsPost()) return true;
    if (m_Response) m_Response->SetStatus("405 Method Not Allowed");
    Write(FillPage("<HTML><BODY bgcolor='{{BG}}'></BODY></HTML>\r\n", {{"BG", Place::Attribute, Color("PROP_BG")}}));
    return false;
}

int32_t TolvaForumAdm::Int32Field(FailureState& state, std::string_view name, int32_t lngAbsent,
                                  bool blnEmptyIsAbsent) {
    // An absent field gives lngAbsent; an empty one does so only with blnEmptyIsAbsent, and
    // otherwise goes to the parser like other text.
    const std::optional<std::string> text = RequestFieldIfPresent(name);
    if (!text || (blnEmptyIsAbsent && text->empty())) return lngAbsent;
    // Stays 0 when the parse fails inside the step, so a caller has to look at state to tell a
    // failure from a sent 0.
    int32_t lngValue = 0;
    state.Step([&] {
        const std::optional<int32_t> parsed = ParseInt32Text(*text);
        if (!parsed) RaiseTypeMismatch("Type mismatch: " + std::string(name));
        lngValue = *parsed;
    });
    return lngValue;
}

// Has three outcomes: -1 for a field that is absent or only blanks and tabs, the number for
// readable text, and nullopt for text that is no number.
std::optional<int32_t> TolvaForumAdm::StatusFilterField(std::string_view name) const {
    const std::optional<std::string> text = RequestFieldIfPresent(name);
    if (!text || text->find_first_not_of(" \t") == std::string::npos) return -1;
    try {
        return ParseInt32Text(*text);
    } catch (const std::exception&) {
        // A parser that throws and one that returns nothing look alike to the caller.
        return std::nullopt;
    }
}

Variant TolvaForumAdm::TextOrNullIfEmpty(const std::string& text) {
    return text.empty() ? Variant::Null() : Variant(text);
}

// Swaps the script's file name for blank.html: /forum/adm.asp gives /forum/blank.html. Without a
// slash, or without a request, the result is /blank.html.
std::string TolvaForumAdm::BlankPageAddress() const {
    const std::string strScript = ScriptName();
    const size_t slash = strScript.rfind('/');
    const std::string strFolder = slash == std::string::npos ? std::string("/") : strScript.substr(0, slash + 1);
    return strFolder + "blank.html";
}

// A date of the day: both engines store the columns as dates.
Variant TolvaForumAdm::Today() {
    const DateTime now = DateTime::Now();
    // Cuts the time of day off: 90000 seconds leave a remainder of 3600 and give 86400.
    int64_t seconds = now.seconds - now.seconds % 86400;
    // The remainder of a negative number is negative in C++, so the line above rounds up towards
    // zero. For -1 it gives 0, and this step moves it back to -86400, the start of that day.
    if (now.seconds < 0 && now.seconds % 86400 != 0) seconds -= 86400;
    return Variant(DateTime{seconds});
}

std::string TolvaForumAdm::ShortDateText(const Variant& value) {
    if (value.Type() == VarType::Date) return FormatShortDate(value.ToDate());
    if (value.Type() == VarType::String) {
        if (auto date = DateTime::FromIso(value.ToString())) return FormatShortDate(*date);
    }
    // Null, other types and text that is no ISO date show as an empty cell.
    return {};
}

}  // namespace tolva
