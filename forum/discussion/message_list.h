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
    // Threads cut at kMaxRepliesPerThread: the replies not read.
    std::unordered_map<int32_t, int32_t> notShown;
    void Link();
};

// ---- bounds of one list page ----
// An expanded thread shows at most this many replies, the first ones
// posted, each under its parent; a last row says how many more there are.
// A thread of any size thus costs a page the same bounded work.
inline constexpr int32_t kMaxRepliesPerThread = 1000;
// A search text is cut to this many characters (the subject's column holds
// 250), which also keeps a LIKE pattern within what every engine accepts.
inline constexpr size_t kMaxSearchChars = 250;
// A LISTEEXP longer than this many groups can be is cut to as many groups
// as the room holds threads: it can name no more than that.
inline constexpr size_t kFreeExpansionGroups = 100;

// ---- expansion text: groups of "A" + id + "A" ----
bool IsExpansionText(std::string_view text);
std::string Group(int32_t lngId);
// The ids that the text names: each run of digits between two "A" (a group
// may share its "A" with the next one, as "A12A40A" names 12 and 40).
class ExpansionGroups {
public:
    explicit ExpansionGroups(std::string_view text);
    bool Has(int32_t lngId) const;
private:
    std::unordered_map<std::string, int> m_ids;
};
// The text up to the end of its last whole group, lngMaxGroups at most: its
// valid prefix.
std::string FirstGroups(std::string_view text, size_t lngMaxGroups);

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
// "%" + text + "%" for LIKE ... ESCAPE '!': "%" and "_" keep their meaning
// (a "%" alone lists every thread), "!" is literal, and a run of "%" is one
// "%", which matches the same and costs the engine one wildcard.
std::string LikeContainsPattern(std::string_view text);
inline constexpr const char* kLikeEscape = " ESCAPE '!'";
// The wildcards of such a pattern ("%" and "_" that are not escaped), its
// two ends included. Each one multiplies what a match may try over a long
// body, so a search with more than kMaxSearchWildcards is not run.
size_t LikeWildcards(std::string_view pattern);
inline constexpr size_t kMaxSearchWildcards = 12;

// Null and Empty give "", anything else its text.
std::string TextOf(const Variant& value);
// The short date, a blank and the short time; "" for no date.
std::string DateTimeText(const Variant& value);

// ---- writers of the list document (thread_rows.cpp) ----
std::string ListStyleAndScript(const ListValues& v);
std::string ListBodyTag(const ListValues& v);
std::string ListForms(const ListValues& v);
// The page's expansion text, written once as the script value
// "strExpansion" that every expand and collapse link names, so the answer
// grows with the rows, never with the rows times the text.
std::string ListExpansionScript(const std::string& strExpansion);
// One thread row with its reply table; lngIndex counts the threads written
// from 0; expanded holds the groups of the page's expansion text.
void WriteThreadRow(std::string& out, const ListValues& v, const MessageRow& thread, int lngIndex,
                    const ExpansionGroups& expanded, const ReplyTree& replies);
// The rows of the replies to lngRoot at every depth, each followed by its
// own replies (depth first, walked with a work list of its own: a chain of
// any depth needs no deeper stack).
void ShowReplies(std::string& out, const ListValues& v, const ReplyTree& replies, int32_t lngRoot);
std::string ListPager(const ListValues& v, int32_t lngPageCount);

}  // namespace tolva::discussion
