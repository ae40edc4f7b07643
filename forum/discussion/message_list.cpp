// ShowMessageList: the list frame of a discussion room. A plain list shows
// the room's kept counts (counted again when a page finds other rows than
// they promise) and a search counts its own hits; a plain page walks the
// index led by the room and its sort key (each message keeps its room and
// its author's name beside it), so it reads its own threads alone whatever
// the size of the room or of the others, and counts replies for the page's
// threads alone. The message id is the last sort key, so pages
// never overlap and a walk from either end of the list meets the same order.
// Bodies are read only while a search needs them for its mark; the reply
// trees of the page's expanded threads come in one query (a thread of many
// replies in one of its own, cut at the page's bound) and are linked in
// memory.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "common/registry_conversion.h"
#include "common/registry_reader.h"
#include "common/list_keys.h"
#include "common/room_counts.h"
#include "common/utf8_text.h"
#include "forum/discussion/message_list.h"
#include "forum/shell/tolva_forum.h"
#include "platform/automation/error.h"
#include "platform/automation/number_text.h"

namespace tolva {

namespace {

using data::ConnectionPtr;
using data::CursorLocation;
using data::CursorType;
using data::Recordset;
using discussion::ListValues;
using discussion::MessageRow;
using discussion::ReplyTree;

// The list's ids must read as numbers: anything else fails the request
// before a line is written. An id the request leaves out names no room, so
// the list answers as for a room that does not exist.
std::optional<int32_t> RequiredInt32(const std::optional<std::string>& text, const char* name) {
    if (!text) return std::nullopt;
    const std::optional<int32_t> value = ParseInt32Text(*text);
    if (!value) RaiseTypeMismatch(std::string("Type mismatch: ") + name);
    return *value;
}

std::string TrimBlanks(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A page number from the request: a text that is no number is page 1; a
// number is rounded and kept within the 32-bit range.
int32_t PageNumber(const std::string& text) {
    const std::optional<double> value = ParseNumberText(text.empty() ? std::string("1") : text);
    if (!value || std::isnan(*value)) return 1;
    const double rounded = std::nearbyint(*value);
    if (rounded < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    if (rounded > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(rounded);
}

std::optional<int32_t> WholeNumber(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    const std::optional<double> value = ParseNumberText(*text);
    if (!value || std::floor(*value) != *value) return std::nullopt;
    if (*value < std::numeric_limits<int32_t>::min() || *value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(*value);
}

int32_t CountOf(const Variant& value) {
    if (value.IsNull() || value.IsEmpty()) return 0;
    return value.ToInt32();
}

const char* const kApprovedOnly = " AND (MESSAGE.APPROVED NOT LIKE 'N' OR MESSAGE.APPROVED IS NULL)";

// ---- the bounds of a search ----
// A search reads every body of the room, and a body may hold megabytes: it
// is bounded in its pattern, in the time each of its statements may run and
// in how many run at once, so that the lists and panes of every room keep
// their workers. A search past a bound answers as one that found nothing.

// A registry value of the forum's key, or the default when it is unset or
// does not read as a number.
int32_t SearchSetting(const char* valueName, int32_t lngDefault) {
    try {
        const Variant value = ReadRegistryValue(kForumRegistryKey, valueName);
        return IsRegistryValueEmpty(value) ? lngDefault : RegistryValueToInt32(value);
    } catch (const std::exception&) {
        return lngDefault;
    }
}

// Milliseconds a search statement may run ("SearchTimeLimit"; below 1: no bound).
std::chrono::milliseconds SearchTimeLimit() { return std::chrono::milliseconds(SearchSetting("SearchTimeLimit", 3000)); }
// Searches one process runs at once ("MaxSearches"; below 1: no bound).
int32_t MaxSearches() { return SearchSetting("MaxSearches", 4); }

// Holds one of the process's search places while it lives, when one is free.
class SearchPlace {
public:
    explicit SearchPlace(int32_t lngMax) {
        if (lngMax < 1) return;
        if (Running().fetch_add(1) < lngMax) {
            m_blnHeld = true;
            return;
        }
        Running().fetch_sub(1);
        m_blnRefused = true;
    }
    ~SearchPlace() {
        if (m_blnHeld) Running().fetch_sub(1);
    }
    SearchPlace(const SearchPlace&) = delete;
    SearchPlace& operator=(const SearchPlace&) = delete;
    bool Refused() const { return m_blnRefused; }

private:
    static std::atomic<int32_t>& Running() {
        static std::atomic<int32_t> running{0};
        return running;
    }
    bool m_blnHeld = false;
    bool m_blnRefused = false;
};

// The search as SQL with bound patterns: a thread is listed when its root's
// subject or body holds the text, or one of its replies' (visible ones only
// in a moderated forum) does. The root's columns are read from `root`.
std::string ThreadSearchCondition(const std::string& root, const std::string& strPattern, bool blnModerated,
                                  std::vector<Variant>& params) {
    std::string sql = " AND ((" + root + ".SUBJECT LIKE ?" + discussion::kLikeEscape + " OR " + root + ".BODY LIKE ?" +
                      discussion::kLikeEscape + ")" +
                      " OR EXISTS (SELECT 1 FROM MESSAGE M3 WHERE M3.ID_MESSAGE_ROOT=" + root + ".ID_MESSAGE"
                      " AND M3.ID_MESSAGE_PARENT IS NOT NULL AND (M3.SUBJECT LIKE ?" + discussion::kLikeEscape +
                      " OR M3.BODY LIKE ?" + discussion::kLikeEscape + ")";
    if (blnModerated) sql += " AND (M3.APPROVED NOT LIKE 'N' OR M3.APPROVED IS NULL)";
    sql += "))";
    for (int i = 0; i < 4; ++i) params.emplace_back(strPattern);
    return sql;
}

std::string SortColumn(const std::string& strSortCode) {
    if (strSortCode == "1") return "MESSAGE.SUBJECT";
    if (strSortCode == "2") return "USERS.LASTNAME";
    // "3", and a DefaultSortField outside 1-3, which falls back to the
    // default order: by date.
    return "MESSAGE.DATE_CREATION";
}

// The same order read from the message's own copy of its author's name.
std::string KeyColumn(const std::string& strSortCode) {
    return strSortCode == "2" ? "MESSAGE.AUTHOR_LASTNAME" : SortColumn(strSortCode);
}

// SQLite takes the index on parent for a handful of rows a parent and
// would sort the whole database's threads: the walk names its index there.
std::string KeyIndex(const ConnectionPtr& connection, const std::string& strSortCode) {
    if (connection->GetEngine() != data::Engine::SQLite) return {};
    const char* index = strSortCode == "1" ? kRoomSubjectIndex : strSortCode == "2" ? kRoomAuthorIndex : kRoomDateIndex;
    return std::string(" INDEXED BY ") + index;
}

std::string SortClause(const std::string& strSortCode, bool blnAscending) {
    const char* dir = blnAscending ? " ASC" : " DESC";
    return " ORDER BY " + SortColumn(strSortCode) + dir + ", MESSAGE.ID_MESSAGE" + dir;
}

MessageRow ReadRow(Recordset& rs, bool blnWithBody, bool blnReply) {
    MessageRow row;
    row.lngId = rs["ID_MESSAGE"].ToInt32();
    if (blnReply) {
        const Variant parent = rs["ID_MESSAGE_PARENT"];
        row.lngParent = parent.IsNull() ? 0 : parent.ToInt32();
    } else {
        row.lngNbChild = CountOf(rs["NBCHILD"]);
    }
    row.subject = rs["SUBJECT"];
    if (blnWithBody) row.body = rs["BODY"];
    row.email = rs["EMAIL"];
    row.firstName = rs["FIRSTNAME"];
    row.lastName = rs["LASTNAME"];
    row.dateCreation = rs["DATE_CREATION"];
    return row;
}

std::string ReplyColumns(bool blnWithBody) {
    std::string sql = "SELECT MESSAGE.ID_MESSAGE, MESSAGE.ID_MESSAGE_PARENT, MESSAGE.SUBJECT, MESSAGE.DATE_CREATION,"
                      " USERS.LASTNAME, USERS.FIRSTNAME, USERS.EMAIL";
    if (blnWithBody) sql += ", MESSAGE.BODY";
    return sql + " FROM MESSAGE, USERS WHERE MESSAGE.ID_MESSAGE_PARENT IS NOT NULL AND USERS.ID_USER = MESSAGE.ID_AUTHOR";
}

void ReadReplies(ReplyTree& tree, const ConnectionPtr& connection, const std::string& sql, bool blnWithBody,
                 int32_t& lngRead) {
    Recordset rs;
    rs.Open(sql, connection);
    while (!rs.EOF_()) {
        tree.rows.push_back(ReadRow(rs, blnWithBody, true));
        ++lngRead;
        rs.MoveNext();
    }
    rs.Close();
}

// The replies of the given threads, in batches so that no statement grows
// without bound when paging is off. A thread with more replies than a page
// shows is read alone, its first replies only (a reply comes after its
// parent in id order, so the replies read are a whole upper part of the tree).
ReplyTree ReadReplyTrees(const ConnectionPtr& connection, const std::vector<const MessageRow*>& roots,
                         bool blnModerated, bool blnWithBody) {
    ReplyTree tree;
    const std::string columns = ReplyColumns(blnWithBody);
    const char* const approved = blnModerated ? kApprovedOnly : "";
    std::vector<int32_t> small;
    for (const MessageRow* root : roots) {
        if (root->lngNbChild <= discussion::kMaxRepliesPerThread) {
            small.push_back(root->lngId);
            continue;
        }
        int32_t lngRead = 0;
        ReadReplies(tree, connection,
                    columns + " AND MESSAGE.ID_MESSAGE_ROOT = " + std::to_string(root->lngId) + approved +
                        " ORDER BY MESSAGE.ID_MESSAGE LIMIT " + std::to_string(discussion::kMaxRepliesPerThread),
                    blnWithBody, lngRead);
        if (lngRead >= discussion::kMaxRepliesPerThread) tree.notShown[root->lngId] = root->lngNbChild - lngRead;
    }
    constexpr size_t kBatch = 500;
    for (size_t start = 0; start < small.size(); start += kBatch) {
        std::string ids;
        for (size_t i = start; i < std::min(small.size(), start + kBatch); ++i) {
            if (!ids.empty()) ids += ",";
            ids += std::to_string(small[i]);
        }
        int32_t lngRead = 0;
        ReadReplies(tree, connection,
                    columns + " AND MESSAGE.ID_MESSAGE_ROOT IN (" + ids + ")" + approved +
                        " ORDER BY MESSAGE.ID_MESSAGE",
                    blnWithBody, lngRead);
    }
    tree.Link();
    return tree;
}

// The conditions that pick a room's listed threads, shared by the count,
// the ids and the page, so that all three agree on the same set.
struct ThreadQueries {
    std::string where;                // from " WHERE", over MESSAGE, ROOM_MESSAGE and USERS
    std::string keyWhere;             // the same from MESSAGE's own room key, over MESSAGE and USERS
    std::vector<Variant> params;
    bool blnModerated = false;
    bool blnSearch = false;
};

// Below this many replies a room is read room first whatever the sort: its
// rows cost less than finding out whether another plan would pay.
constexpr int64_t kSmallRoom = 2000;

// What the choice of plan needs to know: the room's replies and, for a
// room that is not small, the threads of the whole database.
struct RoomShape {
    int64_t lngReplies = 0;
    int64_t lngAllThreads = -1;       // -1: not measured
    bool Small() const { return lngAllThreads < 0; }
};

// The database's threads from the kept counts, one row a room: what the
// plan weighs never grows with the messages.
RoomShape MeasureRoom(const ConnectionPtr& connection, int64_t lngReplies) {
    RoomShape shape;
    shape.lngReplies = lngReplies;
    if (lngReplies < kSmallRoom) return shape;
    const Variant all = connection->Scalar("SELECT SUM(THREADS + WAITING_THREADS) FROM ROOM_COUNT");
    shape.lngAllThreads = all.IsNull() || all.IsEmpty() ? 0 : static_cast<int64_t>(all.ToDouble());
    return shape;
}

// Room first reads every message of the room; thread first reads the
// database's threads by the index on parent (and date) and probes the room.
const char* const kRoomFirst = " FROM ROOM_MESSAGE CROSS JOIN MESSAGE CROSS JOIN USERS";
const char* const kThreadFirst = " FROM MESSAGE CROSS JOIN ROOM_MESSAGE CROSS JOIN USERS";

int32_t Clamp32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, 0, std::numeric_limits<int32_t>::max()));
}

std::string ChildCount(bool blnModerated) {
    std::string sql = " (SELECT COUNT(*) FROM MESSAGE M2 WHERE M2.ID_MESSAGE_ROOT=MESSAGE.ID_MESSAGE"
                      " AND M2.ID_MESSAGE_PARENT IS NOT NULL";
    if (blnModerated) sql += " AND (M2.APPROVED NOT LIKE 'N' OR M2.APPROVED IS NULL)";
    return sql + ") AS NBCHILD";
}

std::string ThreadColumns(const ThreadQueries& q) {
    std::string sql = "SELECT MESSAGE.ID_MESSAGE, MESSAGE.SUBJECT, MESSAGE.DATE_CREATION,"
                      " USERS.LASTNAME, USERS.FIRSTNAME, USERS.EMAIL,";
    if (q.blnSearch) sql += " MESSAGE.BODY,";
    return sql + ChildCount(q.blnModerated);
}

bool SortsByDate(const std::string& strSortCode) { return strSortCode != "1" && strSortCode != "2"; }

// One page of threads in list order. The page's ids are picked in a
// subquery, so the replies are counted for the page's threads only. With the
// list keys (blnKeyWalk) the room's threads are walked in list order from
// the nearer end of the list and the walk stops at the page. Without them:
// by date, in a room that holds a good share of the database's threads, the
// threads of all rooms are walked in date order; otherwise the room's
// threads are sorted.
// The last page of the kept count asks for one row more, walking from the
// near end: a row found there is one the count missed.
std::vector<MessageRow> ReadThreadPage(const ConnectionPtr& connection, const ThreadQueries& q, const ListValues& v,
                                       const RoomShape& shape, int64_t lngThreads, int64_t lngOffset,
                                       int64_t lngLength, bool blnKeyWalk) {
    const bool blnLastPage = lngOffset + lngLength >= lngThreads;
    bool blnThreadFirst = false;
    bool blnFromFarEnd = false;
    if (blnKeyWalk) {
        blnFromFarEnd = !blnLastPage && lngThreads - lngOffset - lngLength < lngOffset;
    } else if (!shape.Small() && SortsByDate(v.strSortCode)) {
        blnFromFarEnd = !blnLastPage && lngThreads - lngOffset - lngLength < lngOffset;
        const int64_t lngWalked = blnFromFarEnd ? lngThreads - lngOffset : lngOffset + lngLength;
        // Rows the walk passes (threads of other rooms included) against
        // the room's rows that the sort would read. The room must hold half
        // the threads at least: then even a room whose threads all lie at
        // the far end of the dates costs the walk no more than the sort.
        const double walk = static_cast<double>(lngWalked) * static_cast<double>(shape.lngAllThreads) /
                            static_cast<double>(std::max<int64_t>(lngThreads, 1));
        blnThreadFirst = 2 * lngThreads >= shape.lngAllThreads &&
                         walk < static_cast<double>(shape.lngReplies + lngThreads);
    }
    const bool blnWalk = blnThreadFirst || blnKeyWalk;
    const bool blnInnerAscending = blnWalk && blnFromFarEnd ? !v.blnAscending : v.blnAscending;
    const int64_t lngInnerOffset = blnWalk && blnFromFarEnd ? lngThreads - lngOffset - lngLength : lngOffset;
    const std::string limit = " LIMIT " + std::to_string(blnLastPage ? lngLength + 1 : lngLength) + " OFFSET " +
                              std::to_string(lngInnerOffset);
    std::string inner;
    // PostgreSQL joins a room's rows to the threads of the whole database by
    // hash, reading every thread's index entry, even when the room is a small
    // part of them; probing the room's own rows by their key costs the room's
    // size alone. Known from the kept counts, so nothing is counted here.
    const bool blnProbeRoom = !blnWalk && connection->GetEngine() == data::Engine::PostgreSQL &&
                              (shape.Small() || 4 * (shape.lngReplies + lngThreads) < shape.lngAllThreads);
    if (blnKeyWalk) {
        // The room's threads in list order, from the index led by the room:
        // the walk passes the page's rows and the offset, whatever the
        // room's size and the other rooms'.
        const char* dir = blnInnerAscending ? " ASC" : " DESC";
        inner = "SELECT MESSAGE.ID_MESSAGE AS ID_PAGE FROM MESSAGE" + KeyIndex(connection, v.strSortCode) +
                " CROSS JOIN USERS" + q.keyWhere + " ORDER BY " +
                KeyColumn(v.strSortCode) + dir + ", MESSAGE.ID_MESSAGE" + dir + limit;
    } else if (!blnThreadFirst && connection->GetEngine() == data::Engine::PostgreSQL) {
        // PostgreSQL would walk a date index for a small room too, taking
        // the room's threads to be spread evenly over all dates; the
        // subquery with OFFSET 0 keeps the room's own rows first.
        const char* dir = v.blnAscending ? " ASC" : " DESC";
        inner = "SELECT ID_PAGE FROM (SELECT MESSAGE.ID_MESSAGE AS ID_PAGE, " + SortColumn(v.strSortCode) +
                " AS SORT_KEY" + kRoomFirst + q.where + " OFFSET 0) ROOM_THREADS ORDER BY SORT_KEY" + dir +
                ", ID_PAGE" + dir + limit;
    } else {
        inner = "SELECT MESSAGE.ID_MESSAGE AS ID_PAGE" + std::string(blnThreadFirst ? kThreadFirst : kRoomFirst) +
                q.where + SortClause(v.strSortCode, blnInnerAscending) + limit;
    }
    std::string sql = ThreadColumns(q) + " FROM (" + inner +
                      ") PAGE_IDS CROSS JOIN MESSAGE CROSS JOIN USERS"
                      " WHERE MESSAGE.ID_MESSAGE = PAGE_IDS.ID_PAGE AND USERS.ID_USER = MESSAGE.ID_AUTHOR" +
                      SortClause(v.strSortCode, v.blnAscending);
    std::vector<MessageRow> rows;
    Recordset rs;
    rs.SetCursorLocation(CursorLocation::Client);
    if (blnProbeRoom) {
        // The settings last until the end of this transaction only.
        connection->BeginTrans();
        connection->Execute("SET LOCAL enable_hashjoin = off");
        connection->Execute("SET LOCAL enable_mergejoin = off");
    }
    rs.Open(sql, connection, CursorType::Static, data::LockType::ReadOnly, q.params);
    while (!rs.EOF_()) {
        rows.push_back(ReadRow(rs, q.blnSearch, false));
        rs.MoveNext();
    }
    rs.Close();
    if (blnProbeRoom) connection->CommitTrans();
    return rows;
}

// Every thread the search lists, by id in list order. SQLite keeps the
// order of a CROSS JOIN and matches the pattern against the room's rows
// only; PostgreSQL would match every body of the database before it joins,
// so a room that is a small part of it (blnFence) gets its own rows fenced
// in a subquery, and the pattern never reaches another room's bodies.
std::vector<int32_t> ReadThreadIds(const ConnectionPtr& connection, const ThreadQueries& q, const ListValues& v,
                                   const std::string& strPattern, bool blnFence) {
    std::vector<Variant> params;
    std::string sql;
    if (!blnFence) {
        sql = "SELECT MESSAGE.ID_MESSAGE" + std::string(kRoomFirst) + q.where +
              ThreadSearchCondition("MESSAGE", strPattern, q.blnModerated, params) +
              SortClause(v.strSortCode, v.blnAscending);
    } else {
        const char* dir = v.blnAscending ? " ASC" : " DESC";
        sql = "SELECT ROOM_ROW.ID_MESSAGE FROM (SELECT MESSAGE.ID_MESSAGE, MESSAGE.SUBJECT, MESSAGE.BODY, " +
              SortColumn(v.strSortCode) + " AS SORT_KEY" + kRoomFirst + q.where + " OFFSET 0) ROOM_ROW WHERE 1=1" +
              ThreadSearchCondition("ROOM_ROW", strPattern, q.blnModerated, params) + " ORDER BY ROOM_ROW.SORT_KEY" +
              dir + ", ROOM_ROW.ID_MESSAGE" + dir;
    }
    std::vector<int32_t> ids;
    Recordset rs;
    rs.Open(sql, connection, CursorType::ForwardOnly, data::LockType::ReadOnly, params);
    while (!rs.EOF_()) {
        ids.push_back(rs["ID_MESSAGE"].ToInt32());
        rs.MoveNext();
    }
    rs.Close();
    return ids;
}

// The rows of the given threads, in the order of the ids (an id that stands
// twice, a thread placed twice in the room, gives its row twice).
std::vector<MessageRow> ReadThreadsById(const ConnectionPtr& connection, const ThreadQueries& q,
                                        const std::vector<int32_t>& ids) {
    std::unordered_map<int32_t, MessageRow> byId;
    constexpr size_t kBatch = 500;
    for (size_t start = 0; start < ids.size(); start += kBatch) {
        std::string list;
        for (size_t i = start; i < std::min(ids.size(), start + kBatch); ++i) {
            if (!list.empty()) list += ",";
            list += std::to_string(ids[i]);
        }
        Recordset rs;
        rs.Open(ThreadColumns(q) + " FROM MESSAGE CROSS JOIN USERS WHERE MESSAGE.ID_MESSAGE IN (" + list +
                    ") AND USERS.ID_USER = MESSAGE.ID_AUTHOR",
                connection, CursorType::ForwardOnly);
        while (!rs.EOF_()) {
            MessageRow row = ReadRow(rs, q.blnSearch, false);
            const int32_t id = row.lngId;
            byId.emplace(id, std::move(row));
            rs.MoveNext();
        }
        rs.Close();
    }
    std::vector<MessageRow> rows;
    rows.reserve(ids.size());
    for (int32_t id : ids) {
        const auto found = byId.find(id);
        if (found != byId.end()) rows.push_back(found->second);
    }
    return rows;
}

}  // namespace

void TolvaForum::ShowMessageList() {
    ListValues v;
    const std::optional<int32_t> forumId = RequiredInt32(RequestFieldIfPresent("ID_FORUM"), "ID_FORUM");
    const std::optional<int32_t> roomId = RequiredInt32(RequestFieldIfPresent("ID_ROOM"), "ID_ROOM");
    const bool blnIdsGiven = forumId && roomId;
    v.lngIdForum = forumId.value_or(0);
    v.lngIdRoom = roomId.value_or(0);
    v.strCriteria = Utf8Prefix(TrimBlanks(RequestField("CRITERIA")), discussion::kMaxSearchChars);
    const std::string strListeExp = RequestField("LISTEEXP");
    v.strListeExp = discussion::IsExpansionText(strListeExp) ? strListeExp : std::string();
    v.strTriReceived = RequestField("TRI");
    v.lngPage = PageNumber(RequestField("PAGE"));
    const bool blnInit = RequestField("INIT") == "1";
    v.blnRefreshFrames = RequestField("REFRESHFRAMES") == "YES";
    v.lngMsgView = WholeNumber(RequestFieldIfPresent("ID_MSG_VIEW"));
    v.strAccessMask = RequestField("ACCESSMASK");
    v.strPopUp = RequestField("POPUP");
    v.strScriptName = ScriptName();
    v.blnHTMLEncode = m_blnHTMLEncode;
    v.blnClientSide = m_blnClientSideExpanded && m_Request &&
                      m_Request->ServerVariables("HTTP_USER_AGENT").find("MSIE") != std::string::npos;
    v.blnPrePass = blnInit && m_blnAllExpanded && v.strListeExp.empty();
    v.color = [this](const char* key) { return Color(key); };
    v.label = [this](const char* id) { return Label(id); };
    v.images = static_cast<const ForumImages*>(this);

    const std::string& tri = v.strTriReceived;
    v.strSortCode = (tri == "1" || tri == "2" || tri == "3") ? tri : std::to_string(m_intDefaultSortField);
    const std::string strSensTri = RequestField("SENSTRI");
    std::optional<double> direction = ParseNumberText(strSensTri);
    if (direction) {
        v.strSensTri = strSensTri;
    } else {
        v.strSensTri = std::to_string(m_intDefaultSortOrder);
        direction = m_intDefaultSortOrder;
    }
    v.blnAscending = *direction != 0;

    ConnectionPtr connection;
    try {
        OpenConnection(connection);
    } catch (const std::exception&) {
        ShowError(Label("1"));
        return;
    }

    std::string out;
    const auto flush = [this, &out] {
        if (!out.empty()) Write(out);
        out.clear();
    };
    try {
        // The room counts only inside the request's forum, and moderation
        // and status are that forum's own: a room of another forum lists
        // nothing, like a room that does not exist.
        bool blnRoomKnown = false;
        if (blnIdsGiven) {
            Recordset rs;
            rs.Open("SELECT FORUM_ROOM.ID_FORUM, FORUM.ID_FORUM_STATUS FROM FORUM_ROOM, FORUM"
                    " WHERE FORUM_ROOM.ID_ROOM = " + std::to_string(v.lngIdRoom) +
                        " AND FORUM.ID_FORUM = FORUM_ROOM.ID_FORUM AND FORUM.ID_FORUM = " +
                        std::to_string(v.lngIdForum),
                    connection, CursorType::Static);
            if (!rs.EOF_()) {
                blnRoomKnown = true;
                const Variant status = rs["ID_FORUM_STATUS"];
                if (!status.IsNull() && status.ToInt32() == 1) {
                    rs.Close();
                    connection->Close();
                    ShowError(Label("12"));
                    return;
                }
            }
            rs.Close();
        }
        // A LISTEEXP can name no more threads than the room holds; a longer
        // one reads as its valid prefix (whole groups, each at most
        // "A2147483647A"), so nothing written from it grows beyond what the
        // room can list.
        constexpr size_t kLongestGroup = 12;
        if (v.strListeExp.size() > discussion::kFreeExpansionGroups * kLongestGroup) {
            size_t lngThreads = 0;
            if (blnRoomKnown) {
                lngThreads = static_cast<size_t>(CountOf(connection->Scalar(
                    "SELECT COUNT(*) FROM ROOM_MESSAGE CROSS JOIN MESSAGE WHERE ROOM_MESSAGE.ID_ROOM = " +
                    std::to_string(v.lngIdRoom) +
                    " AND MESSAGE.ID_MESSAGE = ROOM_MESSAGE.ID_MESSAGE AND MESSAGE.ID_MESSAGE_PARENT IS NULL")));
            }
            const size_t lngGroups = std::max(discussion::kFreeExpansionGroups, lngThreads);
            v.strListeExp = discussion::FirstGroups(
                std::string_view(v.strListeExp).substr(0, lngGroups * kLongestGroup), lngGroups);
        }
        const bool blnModerated = blnRoomKnown && !GetForumModerator(connection, v.lngIdForum).empty();
        const bool blnSearch = v.Searching();
        const std::string strPattern = discussion::LikeContainsPattern(v.strCriteria);

        out += "<html>\r\n<head>\r\n";
        out += discussion::ListStyleAndScript(v);
        out += "</head>\r\n";
        out += discussion::ListBodyTag(v);
        flush();

        int32_t lngReplyCount = 0;
        int32_t lngThreadCount = 0;
        std::vector<MessageRow> threads;
        bool blnPaging = false;
        int32_t lngPageCount = 0;
        if (blnRoomKnown) {
            const std::string room = std::to_string(v.lngIdRoom);
            // Without a search the counts are the room's kept ones: no
            // count grows with the room (a thread counts only with its
            // author, as it is listed).
            int32_t lngRoomThreads = 0;
            // A search holds one of the process's places and bounds its
            // statements' time for as long as it runs.
            std::optional<SearchPlace> searchPlace;
            std::optional<data::StatementTimeBound> searchTime;
            bool blnSearchRefused = false;
            if (blnSearch) {
                searchPlace.emplace(MaxSearches());
                blnSearchRefused =
                    searchPlace->Refused() || discussion::LikeWildcards(strPattern) > discussion::kMaxSearchWildcards;
            }
            // A room that is a small part of a PostgreSQL database (the plain
            // list's rule, from the kept counts) has its search fenced to its
            // own rows, which PostgreSQL would join to every message by hash:
            // probing them by their key costs the room's size alone. The
            // settings last until the end of this transaction only.
            bool blnSearchProbe = false;
            if (blnSearch && !blnSearchRefused && connection->GetEngine() == data::Engine::PostgreSQL) {
                const RoomCounts kept = ReadRoomCounts(*connection, v.lngIdRoom);
                const int64_t lngRoomRows = kept.ShownReplies(false) + kept.ShownThreads(false);
                const RoomShape shape = MeasureRoom(connection, kept.ShownReplies(false));
                blnSearchProbe = shape.Small() || 4 * lngRoomRows < shape.lngAllThreads;
            }
            if (blnSearch && !blnSearchRefused) {
                const std::chrono::milliseconds limit = SearchTimeLimit();
                if (limit.count() > 0) searchTime.emplace(*connection, limit);
            }
            if (blnSearchProbe) {
                connection->BeginTrans();
                connection->Execute("SET LOCAL enable_hashjoin = off");
                connection->Execute("SET LOCAL enable_mergejoin = off");
            }
            // A statement stopped at its time limit ends the search, and the
            // transaction it ran in, which can then run nothing more.
            const auto searchTimedOut = [&] {
                blnSearchRefused = true;
                lngReplyCount = 0;
                if (blnSearchProbe) connection->RollbackTrans();
                blnSearchProbe = false;
            };
            if (!blnSearch) {
                const RoomCounts kept = ReadRoomCounts(*connection, v.lngIdRoom);
                lngReplyCount = Clamp32(kept.ShownReplies(blnModerated));
                lngRoomThreads = Clamp32(kept.ShownThreads(blnModerated));
            } else if (!blnSearchRefused) {
                // The room's replies whose own subject or body holds the
                // text, the room's rows fenced as in ReadThreadIds.
                const std::vector<Variant> params{Variant(strPattern), Variant(strPattern)};
                std::string sql =
                    " FROM ROOM_MESSAGE CROSS JOIN MESSAGE"
                    " WHERE ROOM_MESSAGE.ID_MESSAGE = MESSAGE.ID_MESSAGE AND ROOM_MESSAGE.ID_ROOM = " + room +
                    " AND MESSAGE.ID_MESSAGE_PARENT IS NOT NULL";
                if (blnModerated) sql += kApprovedOnly;
                const auto matches = [](const std::string& row) {
                    return " AND (" + row + ".SUBJECT LIKE ?" + discussion::kLikeEscape + " OR " + row +
                           ".BODY LIKE ?" + discussion::kLikeEscape + ")";
                };
                if (!blnSearchProbe) {
                    sql = "SELECT COUNT(*) AS NBRESP" + sql + matches("MESSAGE");
                } else {
                    sql = "SELECT COUNT(*) AS NBRESP FROM (SELECT MESSAGE.SUBJECT, MESSAGE.BODY" + sql +
                          " OFFSET 0) ROOM_ROW WHERE 1=1" + matches("ROOM_ROW");
                }
                try {
                    Recordset rs;
                    rs.Open(sql, connection, CursorType::Static, data::LockType::ReadOnly, params);
                    if (!rs.EOF_()) lngReplyCount = CountOf(rs["NBRESP"]);
                    rs.Close();
                } catch (const data::StatementTimeLimitError&) {
                    searchTimedOut();
                }
            }

            std::vector<Variant> params;
            std::string where =
                " WHERE USERS.ID_USER = MESSAGE.ID_AUTHOR AND ROOM_MESSAGE.ID_ROOM = " + room +
                " AND MESSAGE.ID_MESSAGE=ROOM_MESSAGE.ID_MESSAGE AND MESSAGE.ID_MESSAGE_PARENT IS NULL";
            if (blnModerated) where += kApprovedOnly;
            std::string keyWhere = " WHERE MESSAGE.ID_ROOM = " + room +
                                   " AND MESSAGE.ID_MESSAGE_PARENT IS NULL AND USERS.ID_USER = MESSAGE.ID_AUTHOR";
            if (blnModerated) keyWhere += kApprovedOnly;

            // A page size of 0 or below -1 cannot cut pages: all threads show.
            const int32_t lngPageSize = m_intMaxMsgDisp;
            blnPaging = lngPageSize > 0;
            const auto settlePage = [&] {
                if (!blnPaging || lngThreadCount <= 0) return;
                lngPageCount =
                    static_cast<int32_t>((static_cast<int64_t>(lngThreadCount) + lngPageSize - 1) / lngPageSize);
                v.lngPage = std::clamp(v.lngPage, 1, lngPageCount);
            };
            const ThreadQueries q{where, keyWhere, params, blnModerated, blnSearch};
            if (blnSearch) {
                // The search is the costly part: it runs once, for the ids
                // in list order, which give the count and the page.
                std::vector<int32_t> ids;
                if (!blnSearchRefused) {
                    try {
                        ids = ReadThreadIds(connection, q, v, strPattern, blnSearchProbe);
                    } catch (const data::StatementTimeLimitError&) {
                        searchTimedOut();
                    }
                }
                if (blnSearchProbe) connection->CommitTrans();
                searchTime.reset();
                searchPlace.reset();
                lngThreadCount = static_cast<int32_t>(ids.size());
                settlePage();
                size_t first = 0;
                size_t count = ids.size();
                if (blnPaging && lngThreadCount > 0) {
                    first = static_cast<size_t>(v.lngPage - 1) * static_cast<size_t>(lngPageSize);
                    count = std::min(ids.size() - first, static_cast<size_t>(lngPageSize));
                }
                threads = ReadThreadsById(connection, q,
                                          std::vector<int32_t>(ids.begin() + static_cast<std::ptrdiff_t>(first),
                                                               ids.begin() + static_cast<std::ptrdiff_t>(first + count)));
            } else {
                // A page that finds other rows than its kept count promises
                // (rows written past the handlers) counts the room again and
                // is read once more, so every row stays within the pager.
                // The first read walks the room's own list keys; the second,
                // after a recount, and a room holding a thread placed more
                // than once read the association rows themselves.
                const int32_t lngRequestedPage = v.lngPage;
                // Threads placed more than once are few in any database: the
                // probe for them costs their number, not the room's.
                const bool blnKeyWalk =
                    EnsureListKeys(*connection, false) &&
                    CountOf(connection->Scalar(
                        "SELECT COUNT(*) FROM MESSAGE" + KeyIndex(connection, "3") +
                        " CROSS JOIN ROOM_MESSAGE WHERE MESSAGE.ID_ROOM = " +
                        std::to_string(kMultiPlaced) +
                        " AND MESSAGE.ID_MESSAGE_PARENT IS NULL"
                        " AND ROOM_MESSAGE.ID_MESSAGE = MESSAGE.ID_MESSAGE AND ROOM_MESSAGE.ID_ROOM = " + room)) == 0;
                for (int pass = 0; pass < 2; ++pass) {
                    const bool blnWalkKeys = blnKeyWalk && pass == 0;
                    // Only the reads without the keys weigh the room against the others.
                    const RoomShape shape = blnWalkKeys ? RoomShape{} : MeasureRoom(connection, lngReplyCount);
                    lngThreadCount = lngRoomThreads;
                    v.lngPage = lngRequestedPage;
                    lngPageCount = 0;
                    settlePage();
                    int64_t offset = 0;
                    int64_t length = lngThreadCount;
                    if (blnPaging && lngThreadCount > 0) {
                        offset = static_cast<int64_t>(v.lngPage - 1) * lngPageSize;
                        length = std::min<int64_t>(lngPageSize, lngThreadCount - offset);
                    }
                    threads = ReadThreadPage(connection, q, v, shape, lngThreadCount, offset, length, blnWalkKeys);
                    if (static_cast<int64_t>(threads.size()) == length) break;
                    if (pass == 0) {
                        RecountRoom(*connection, v.lngIdRoom);
                        const RoomCounts kept = ReadRoomCounts(*connection, v.lngIdRoom);
                        lngReplyCount = Clamp32(kept.ShownReplies(blnModerated));
                        lngRoomThreads = Clamp32(kept.ShownThreads(blnModerated));
                    } else if (static_cast<int64_t>(threads.size()) > length) {
                        // Rows that came meanwhile wait for the next page.
                        threads.resize(static_cast<size_t>(length));
                    }
                }
            }
        }

        out += discussion::ListForms(v);

        // The page's expansion text: the request's, the groups of the
        // first load's pre-pass and, while searching, of every listed thread.
        std::string strExpansion = v.strListeExp;
        for (const MessageRow& row : threads) {
            if (blnSearch || (v.blnPrePass && row.lngNbChild > 0)) strExpansion += discussion::Group(row.lngId);
        }
        out += discussion::ListExpansionScript(strExpansion);
        const discussion::ExpansionGroups groups(strExpansion);
        std::vector<const MessageRow*> expanded;
        for (const MessageRow& row : threads) {
            if (row.lngNbChild > 0 && (v.blnClientSide || groups.Has(row.lngId))) expanded.push_back(&row);
        }
        const ReplyTree replies = expanded.empty() ? ReplyTree{}
                                                   : ReadReplyTrees(connection, expanded, blnModerated, blnSearch);

        for (size_t i = 0; i < threads.size(); ++i) {
            discussion::WriteThreadRow(out, v, threads[i], static_cast<int>(i), groups, replies);
            flush();
        }
        if (blnPaging && lngPageCount > 1) out += discussion::ListPager(v, lngPageCount);
        connection->Close();

        if (v.blnRefreshFrames) {
            out += "<SCRIPT>\r\n";
            out += "parent.FPARAM.Affiche_Entete(" + std::to_string(lngThreadCount) + " , " +
                   std::to_string(lngReplyCount) + ");\r\n";
            out += "parent.FPARAM.Affiche_Barre('VISU');\r\n";
            out += "</SCRIPT>\r\n";
        }
        out += "</BODY>\r\n</HTML>\r\n";
        flush();
    } catch (...) {
        // What was written stays in the answer; the error goes to the page.
        try {
            flush();
        } catch (...) {
        }
        try {
            connection->Close();
        } catch (...) {
        }
        throw;
    }
}

}  // namespace tolva
