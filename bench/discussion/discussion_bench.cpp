// The discussion room's list page and reading pane, on rooms of 1,000,
// 10,000 and 100,000 messages in one SQLite file made once per run. Each
// list figure stands beside the bare SQL that fetches the same rows (count,
// page of threads, reply trees) in the same run: the counter "ratio" is the
// page's time over that SQL's. Prints figures only.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/list_keys.h"
#include "common/room_counts.h"
#include "forum/shell/tolva_forum.h"
#include "bench/bench_database.h"
#include "platform/data/data.h"
#include "platform/registry/registry.h"
#include "platform/web/web.h"

namespace {

using namespace tolva;
using Clock = std::chrono::steady_clock;

constexpr int kPageSize = 20;
constexpr int kRepliesPerThread = 4;   // every fifth message starts a thread
const int kRoomSizes[] = {1000, 10000, 100000};

struct Rooms {
    std::filesystem::path folder;
    std::string connect;
    int firstMessageOfLargest = 0;
};

// Rooms 1, 2, 3 of forum 1 hold 1,000, 10,000 and 100,000 messages. One
// thread in a hundred carries the search word in its body, one reply in a
// hundred in its subject. With TOLVA_BENCH_PG (a libpq URL of a throw-away
// database) the rooms are made there instead of in an SQLite file.
const Rooms& TheRooms() {
    static Rooms rooms = [] {
        Rooms r;
        bench::BenchDatabase db = bench::MakeBenchDatabase("discussion", TOLVA_SOURCE_DIR);
        r.folder = db.folder;
        r.connect = db.connect;
        const bool postgres = db.postgres;
        auto c = db.connection;
        int id = 0;
        const DateTime start = *DateTime::FromIso("2020-01-01 08:00:00");
        for (int room = 1; room <= 3; ++room) {
            c->Execute("INSERT INTO ROOM (ID_ROOM, TITLE, ID_TYPE_ROOM) VALUES (?, 'Room', 1)", {Variant(room)});
            c->Execute("INSERT INTO FORUM_ROOM (ID_FORUM, ID_ROOM) VALUES (1, ?)", {Variant(room)});
            const int size = kRoomSizes[room - 1];
            if (room == 3) r.firstMessageOfLargest = id + 1;
            int root = 0;
            for (int n = 0; n < size; ++n) {
                ++id;
                const bool isRoot = n % (kRepliesPerThread + 1) == 0;
                if (isRoot) root = id;
                const int parent = isRoot ? 0 : (n % (kRepliesPerThread + 1) == 1 ? root : id - 1);
                const std::string subject =
                    (isRoot ? "Thread " : "Re: ") + std::to_string(id) + (!isRoot && id % 100 == 7 ? " needle" : "");
                const std::string body = std::string(300, 'b') + (isRoot && (id / 5) % 100 == 3 ? " needle" : "");
                c->Execute("INSERT INTO MESSAGE (ID_MESSAGE, ID_MESSAGE_PARENT, ID_MESSAGE_ROOT, ID_AUTHOR, SUBJECT,"
                           " BODY, DATE_CREATION, NOTIFICATION, APPROVED) VALUES (?, ?, ?, ?, ?, ?, ?, 'N', NULL)",
                           {Variant(id), parent ? Variant(parent) : Variant::Null(), Variant(root),
                            Variant(id % 50 + 1), Variant(subject), Variant(body),
                            Variant(DateTime{start.seconds + id * 37})});
                c->Execute("INSERT INTO ROOM_MESSAGE (ID_ROOM, ID_MESSAGE) VALUES (?, ?)", {Variant(room), Variant(id)});
            }
        }
        c->CommitTrans();
        // The rows went in by hand: the rooms' kept counts are made from them.
        RecountAll(*c);
        EnsureListKeys(*c);
        c->Execute(postgres ? "VACUUM ANALYZE" : "ANALYZE");
        // Right after the load a vacuum may leave pages unmarked (autovacuum's
        // own analyze of the new rows can hold them back), so it is repeated
        // until every page of the two big tables is all-visible, as on a live
        // site that autovacuum keeps: index-only scans then read no table pages.
        for (int pass = 0; postgres && pass < 50; ++pass) {
            const int32_t unmarked =
                c->Scalar("SELECT COUNT(*) FROM pg_class WHERE relname IN ('message', 'room_message')"
                          " AND relallvisible < relpages")
                    .ToInt32();
            if (unmarked == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            c->Execute("VACUUM MESSAGE");
            c->Execute("VACUUM ROOM_MESSAGE");
        }
        // A site's file at rest: its pages in the database, not the log.
        if (!postgres) c->Execute("PRAGMA wal_checkpoint(TRUNCATE)");
        c->Close();
        return r;
    }();
    return rooms;
}

struct Page {
    std::shared_ptr<Request> request;
    std::shared_ptr<Response> response;
    std::shared_ptr<Server> server;
    std::shared_ptr<ScriptingContext> context;
    std::shared_ptr<TolvaForum> forum;
};

Page StartPage(const std::string& query, const Rooms& rooms) {
    Page p;
    Request::Init init;
    init.queryString = query;
    init.serverVariables["SCRIPT_NAME"] = "/forum";
    init.serverVariables["HTTP_USER_AGENT"] = "Mozilla/5.0 Chrome/120";
    p.request = std::make_shared<Request>(std::move(init));
    p.response = std::make_shared<Response>();
    Server::Init serverInit;
    serverInit.webRoot = rooms.folder.string();
    p.server = std::make_shared<Server>(std::move(serverInit));
    p.context = std::make_shared<ScriptingContext>(p.request, p.response, p.server);
    p.forum = std::make_shared<TolvaForum>();
    p.forum->OnStartPage(p.context);
    p.forum->ConnectString(rooms.connect);
    p.forum->MaxMsgDisp(kPageSize);
    return p;
}

size_t ServePage(const std::string& query, bool allExpanded) {
    Page p = StartPage(query, TheRooms());
    p.forum->AllExpanded(allExpanded);
    p.forum->ShowForum();
    const size_t size = p.response->Body().size();
    p.forum->OnEndPage();
    return size;
}

// The same rows by hand, the way the list reads them: the counts (the kept
// row, or a search's own), the page of threads in list order (by the index
// led by the room, the ids of a search in one pass) and the replies of the
// threads that the page opens.
size_t BareSql(int room, int page, bool search, bool expandAll, const std::string& pattern = "%needle%",
               const std::string& sortCode = "3") {
    auto c = data::Connection::Create();
    c->Open(TheRooms().connect);
    const std::string r = std::to_string(room);
    const std::string like = " AND (MESSAGE.SUBJECT LIKE ? ESCAPE '!' OR MESSAGE.BODY LIKE ? ESCAPE '!')";
    std::vector<Variant> two{Variant(pattern), Variant(pattern)};
    std::string threadWhere =
        " WHERE USERS.ID_USER = MESSAGE.ID_AUTHOR AND ROOM_MESSAGE.ID_ROOM = " + r +
        " AND MESSAGE.ID_MESSAGE = ROOM_MESSAGE.ID_MESSAGE AND MESSAGE.ID_MESSAGE_PARENT IS NULL";
    const std::string roomFirst = " FROM ROOM_MESSAGE CROSS JOIN MESSAGE CROSS JOIN USERS";
    std::vector<Variant> params;
    if (search) {
        threadWhere += " AND ((MESSAGE.SUBJECT LIKE ? ESCAPE '!' OR MESSAGE.BODY LIKE ? ESCAPE '!') OR EXISTS (SELECT 1"
                       " FROM MESSAGE M3 WHERE M3.ID_MESSAGE_ROOT = MESSAGE.ID_MESSAGE AND M3.ID_MESSAGE_PARENT IS NOT NULL"
                       " AND (M3.SUBJECT LIKE ? ESCAPE '!' OR M3.BODY LIKE ? ESCAPE '!')))";
        params = {two[0], two[0], two[0], two[0]};
    }
    // By date newest first, or by subject or author's name in ascending order.
    const std::string order = sortCode == "1"   ? " ORDER BY MESSAGE.SUBJECT ASC, MESSAGE.ID_MESSAGE ASC"
                              : sortCode == "2" ? " ORDER BY USERS.LASTNAME ASC, MESSAGE.ID_MESSAGE ASC"
                                                : " ORDER BY MESSAGE.DATE_CREATION DESC, MESSAGE.ID_MESSAGE DESC";
    const std::string columns =
        "SELECT MESSAGE.ID_MESSAGE, MESSAGE.SUBJECT, MESSAGE.DATE_CREATION, USERS.LASTNAME, USERS.FIRSTNAME,"
        " USERS.EMAIL," + std::string(search ? " MESSAGE.BODY," : "") +
        " (SELECT COUNT(*) FROM MESSAGE M2 WHERE M2.ID_MESSAGE_ROOT = MESSAGE.ID_MESSAGE AND"
        " M2.ID_MESSAGE_PARENT IS NOT NULL) AS NBCHILD";
    size_t rows = 0;
    // A plain list reads its counts from the kept row; a search counts its hits.
    const int32_t replies =
        search ? c->Scalar("SELECT COUNT(*) FROM ROOM_MESSAGE CROSS JOIN MESSAGE WHERE ROOM_MESSAGE.ID_MESSAGE ="
                           " MESSAGE.ID_MESSAGE AND ROOM_MESSAGE.ID_ROOM = " + r +
                               " AND MESSAGE.ID_MESSAGE_PARENT IS NOT NULL" + like,
                           two)
                     .ToInt32()
               : c->Scalar("SELECT REPLIES FROM ROOM_COUNT WHERE ID_ROOM = " + r).ToInt32();
    (void)replies;
    std::vector<int32_t> roots;
    const auto readPage = [&](data::Recordset& rs) {
        for (; !rs.EOF_(); rs.MoveNext(), ++rows) {
            if ((search || expandAll) && rs["NBCHILD"].ToInt32() > 0) roots.push_back(rs["ID_MESSAGE"].ToInt32());
        }
        rs.Close();
    };
    if (search) {
        std::vector<int32_t> ids;
        data::Recordset all;
        all.Open("SELECT MESSAGE.ID_MESSAGE" + roomFirst + threadWhere + order, c, data::CursorType::ForwardOnly,
                 data::LockType::ReadOnly, params);
        for (; !all.EOF_(); all.MoveNext()) ids.push_back(all["ID_MESSAGE"].ToInt32());
        all.Close();
        std::string list;
        for (size_t i = static_cast<size_t>((page - 1) * kPageSize);
             i < ids.size() && i < static_cast<size_t>(page * kPageSize); ++i)
            list += (list.empty() ? "" : ",") + std::to_string(ids[i]);
        if (!list.empty()) {
            data::Recordset rs;
            rs.Open(columns + " FROM MESSAGE CROSS JOIN USERS WHERE MESSAGE.ID_MESSAGE IN (" + list +
                        ") AND USERS.ID_USER = MESSAGE.ID_AUTHOR",
                    c);
            readPage(rs);
        }
    } else {
        // The page's ids from the index led by the room and the sort key.
        const std::string keyOrder = sortCode == "2" ? " ORDER BY MESSAGE.AUTHOR_LASTNAME ASC, MESSAGE.ID_MESSAGE ASC"
                                                     : order;
        data::Recordset rs;
        const std::string index =
            c->GetEngine() != data::Engine::SQLite ? ""
            : sortCode == "1"                      ? std::string(" INDEXED BY ") + kRoomSubjectIndex
            : sortCode == "2"                      ? std::string(" INDEXED BY ") + kRoomAuthorIndex
                                                   : std::string(" INDEXED BY ") + kRoomDateIndex;
        rs.Open(columns + " FROM (SELECT MESSAGE.ID_MESSAGE AS ID_PAGE FROM MESSAGE" + index + " CROSS JOIN USERS"
                          " WHERE MESSAGE.ID_ROOM = " + r +
                    " AND MESSAGE.ID_MESSAGE_PARENT IS NULL AND USERS.ID_USER = MESSAGE.ID_AUTHOR" + keyOrder +
                    " LIMIT " + std::to_string(kPageSize) + " OFFSET " + std::to_string((page - 1) * kPageSize) +
                    ") PAGE_IDS CROSS JOIN MESSAGE CROSS JOIN USERS WHERE MESSAGE.ID_MESSAGE = PAGE_IDS.ID_PAGE"
                    " AND USERS.ID_USER = MESSAGE.ID_AUTHOR" + order,
                c, data::CursorType::Static);
        readPage(rs);
    }
    if (!roots.empty()) {
        std::string ids;
        for (int32_t id : roots) ids += (ids.empty() ? "" : ",") + std::to_string(id);
        data::Recordset rs;
        rs.Open("SELECT MESSAGE.ID_MESSAGE, MESSAGE.ID_MESSAGE_PARENT, MESSAGE.SUBJECT, MESSAGE.DATE_CREATION,"
                " USERS.LASTNAME, USERS.FIRSTNAME, USERS.EMAIL" + std::string(search ? ", MESSAGE.BODY" : "") +
                    " FROM MESSAGE, USERS WHERE MESSAGE.ID_MESSAGE_ROOT IN (" + ids +
                    ") AND MESSAGE.ID_MESSAGE_PARENT IS NOT NULL AND USERS.ID_USER = MESSAGE.ID_AUTHOR"
                    " ORDER BY MESSAGE.ID_MESSAGE",
                c);
        for (; !rs.EOF_(); rs.MoveNext()) ++rows;
        rs.Close();
    }
    c->Close();
    return rows;
}

enum class Kind { Plain, Search, AllExpanded, ManyPercent, BySubject, ByAuthor };

// The sort code a kind lists by: "1" subject, "2" author, "3" date.
std::string SortCodeOf(Kind kind) {
    return kind == Kind::BySubject ? "1" : kind == Kind::ByAuthor ? "2" : "3";
}

// A search made of many "%" between letters that never complete a match:
// the pattern that costs a LIKE engine the most backtracking. The list does
// not run a pattern of that many wildcards: the page answers at once as a
// search that found nothing, and the bare SQL beside it is what running the
// folded pattern would cost.
std::string ManyPercentCriteria() {
    std::string text(40, '%');
    for (int i = 0; i < 40; ++i) text += "e%";
    return text + "%%%%q";
}

// The LIKE pattern the list makes of it.
std::string FoldedManyPercent() {
    std::string pattern = "%";
    for (int i = 0; i < 40; ++i) pattern += "e%";
    return pattern + "q%";
}

void ListPage(benchmark::State& state, Kind kind) {
    const int room = static_cast<int>(state.range(0));
    const int page = 3;
    std::string query = "QUERY=FORUM_MSG_LIST&ID_FORUM=1&ID_ROOM=" + std::to_string(room) + "&PAGE=" +
                        std::to_string(page) + "&REFRESHFRAMES=YES";
    if (kind == Kind::Search) query += "&CRITERIA=needle";
    if (kind == Kind::ManyPercent) query += "&CRITERIA=" + Server::URLEncode(ManyPercentCriteria());
    if (kind == Kind::AllExpanded) query += "&INIT=1";
    if (kind == Kind::BySubject || kind == Kind::ByAuthor) query += "&TRI=" + SortCodeOf(kind) + "&SENSTRI=1";
    TheRooms();

    // The bare SQL first, timed over a fixed number of runs of this same room.
    constexpr int kBareRuns = 5;
    const auto bareStart = Clock::now();
    for (int i = 0; i < kBareRuns; ++i)
        benchmark::DoNotOptimize(kind == Kind::ManyPercent
                                     ? BareSql(room, page, true, false, FoldedManyPercent())
                                     : BareSql(room, page, kind == Kind::Search, kind == Kind::AllExpanded,
                                               "%needle%", SortCodeOf(kind)));
    const double bareSeconds = std::chrono::duration<double>(Clock::now() - bareStart).count() / kBareRuns;

    size_t bytes = 0;
    double pageSeconds = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        bytes = ServePage(query, kind == Kind::AllExpanded);
        pageSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        ++runs;
    }
    state.counters["messages"] = kRoomSizes[room - 1];
    state.counters["page_bytes"] = static_cast<double>(bytes);
    state.counters["bare_sql_ms"] = bareSeconds * 1e3;
    state.counters["ratio"] = runs ? (pageSeconds / runs) / bareSeconds : 0;
}

void ReadingPane(benchmark::State& state) {
    const Rooms& rooms = TheRooms();
    int id = rooms.firstMessageOfLargest;
    size_t bytes = 0;
    for (auto _ : state) {
        Page p = StartPage("QUERY=FORUM_MSG_DISPLAY&ID_FORUM=1&ID_ROOM=3&ID_MESSAGE=" + std::to_string(id), rooms);
        p.forum->ShowForum();
        bytes = p.response->Body().size();
        p.forum->OnEndPage();
        id = id + 97 >= rooms.firstMessageOfLargest + 100000 ? rooms.firstMessageOfLargest : id + 97;
    }
    state.counters["page_bytes"] = static_cast<double>(bytes);
}

BENCHMARK_CAPTURE(ListPage, no_search, Kind::Plain)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ListPage, by_subject, Kind::BySubject)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ListPage, by_author, Kind::ByAuthor)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ListPage, search, Kind::Search)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ListPage, all_expanded, Kind::AllExpanded)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ListPage, many_percent, Kind::ManyPercent)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadingPane)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    if (!std::getenv("TOLVA_BENCH_KEEP")) std::filesystem::remove_all(TheRooms().folder, ignored);
    return 0;
}
