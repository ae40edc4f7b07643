#pragma once
// The pieces of the discussion room's list frame: what ShowMessageList works
// out from its request, the rows it reads, and the writers of the thread rows
// and reply trees (thread_rows.cpp), which build the page as text.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "forum/shell/tables/images.h"
#include "platform/automation/variant.h"

namespace tolva::discussion {

// Everything the list document is written from. Texts that came from the
// request are kept as they came; the writers encode them for their place.
struct ListValues {
    int32_t lngIdForum = 0;
    int32_t lngIdRoom = 0;
    std::string strCriteria;          // trimmed; empty: no search
    std::string strListeExp;          // the request's LISTEEXP, "" unless made of "A" and digits
    std::string strTriReceived;       // TRI as the request sent it
    std::string strSortCode;          // "1", "2", "3" or the text of DefaultSortField
    std::string strSensTri;           // SENSTRI after its check
    bool blnAscending = false;
    int32_t lngPage = 1;
    bool blnRefreshFrames = false;
    bool blnPrePass = false;          // INIT "1", AllExpanded and an empty LISTEEXP
    std::optional<int32_t> lngMsgView;
    std::string strAccessMask;
    std::string strPopUp;
    std::string strScriptName;
    bool blnHTMLEncode = true;
    bool blnClientSide = false;
    std::function<std::string(const char*)> color;
    std::function<std::string(const char*)> label;
    const ForumImages* images = nullptr;

    bool Searching() const { return !strCriteria.empty(); }
};

// One message as the list shows it: a thread's root or a reply.
struct MessageRow {
    int32_t lngId = 0;
    int32_t lngParent = 0;            // 0 for a root
    Variant subject;
    Variant body;                     // read only while searching
    Variant email;
    Variant firstName;
    Variant lastName;
    Variant dateCreation;
    int32_t lngNbChild = 0;           // a root's replies in the whole thread
};

// The replies of the expanded threads of one page, read in one query and
// linked by parent in memory; each parent's replies stay in id order.
struct ReplyTree {
    std::vector<MessageRow> rows;
    std::unordered_map<int32_t, std::vector<size_t>> children;
    void Link();
};

// ---- expansion text: groups of "A" + id + "A" ----
bool IsExpansionText(std::string_view text);
bool HasGroup(std::string_view text, int32_t lngId);
std::string Group(int32_t lngId);
// The text with the first group of that id taken out, or the whole text.
std::string WithoutFirstGroup(const std::string& text, int32_t lngId);

// ---- encodings for the places the list and the pane write into ----
// A text safe in a script string in apostrophes or double quotes inside a
// script element or an event attribute: quotes, backslash, line breaks, "<"
// and "&" become escapes.
std::string ScriptText(std::string_view text);
// "mailto:" and the address, percent-encoded so it stays one address, then
// encoded for an attribute in apostrophes.
std::string MailtoAttribute(std::string_view address);
// Letter case ignored (ASCII and Latin-1 letters); an empty needle is found.
bool ContainsIgnoringCase(std::string_view text, std::string_view needle);
// "%" + text + "%" for LIKE ... ESCAPE '!', so "%", "_" and "!" are literal.
std::string LikeContainsPattern(std::string_view text);
inline constexpr const char* kLikeEscape = " ESCAPE '!'";

// Null and Empty give "", anything else its text.
std::string TextOf(const Variant& value);
// The short date, a blank and the short time; "" for no date.
std::string DateTimeText(const Variant& value);

// ---- writers of the list document (thread_rows.cpp) ----
std::string ListStyleAndScript(const ListValues& v);
std::string ListBodyTag(const ListValues& v);
std::string ListForms(const ListValues& v);
// One thread row with its reply table; lngIndex counts the threads written
// from 0. strExpansion is the request's expansion text, to which a search
// adds the thread's group.
void WriteThreadRow(std::string& out, const ListValues& v, const MessageRow& thread, int lngIndex,
                    std::string& strExpansion, const ReplyTree& replies);
// The rows of the replies to lngParent and, below each, its own replies.
void ShowReplies(std::string& out, const ListValues& v, const ReplyTree& replies, int32_t lngParent, int16_t intDepth,
                 std::vector<int32_t>& path);
std::string ListPager(const ListValues& v, int32_t lngPageCount);

}  // namespace tolva::discussion
