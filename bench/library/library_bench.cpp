// The file room's list page, on file rooms of 1,000, 10,000 and 100,000
// entries in one database made once per run: page 3 by date, by author, by
// description and with a search, each beside the bare SQL that fetches the
// same rows (the room's count and the page's rows, walking the entries' own
// room keys) in the same run; the counter "ratio" is
// the page's time over that SQL's. With TOLVA_BENCH_PG (a libpq URL of a
// throw-away database) the rooms are made there. Prints figures only.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
const int kRoomSizes[] = {1000, 10000, 100000};

struct Rooms {
    std::filesystem::path folder;
    std::string connect;
    bool postgres = false;
};

// Rooms 1, 2, 3 of forum 1 are file rooms of 1,000, 10,000 and 100,000
// entries by 50 authors of 17 last names; one entry in a hundred carries the
// search word in its description, one in a hundred more in its file name.
const Rooms& TheRooms() {
    static Rooms rooms = [] {
        Rooms r;
        bench::BenchDatabase db = bench::MakeBenchDatabase("library", TOLVA_SOURCE_DIR);
        r.folder = db.folder;
        r.connect = db.connect;
        r.postgres = db.postgres;
        auto c = db.connection;
        int id = 0;
        const DateTime start = *DateTime::FromIso("2020-01-01 08:00:00");
        for (int room = 1; room <= 3; ++room) {
            c->Execute("INSERT INTO ROOM (ID_ROOM, TITLE, ID_TYPE_ROOM) VALUES (?, 'Files', 2)", {Variant(room)});
            c->Execute("INSERT INTO FORUM_ROOM (ID_FORUM, ID_ROOM) VALUES (1, ?)", {Variant(room)});
            for (int n = 0; n < kRoomSizes[room - 1]; ++n) {
                ++id;
                const bool file = id % 3 != 0;
                const Variant when(DateTime{start.seconds + id * 37});
                c->Execute("INSERT INTO LINK (ID_LINK, ID_AUTHOR, FILENAME, FILESIZE, HREF, DESCRIPTION, DATE_CREATION,"
                           " DATE_UPDATE) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                           {Variant(id), Variant(id % 50 + 1),
                            file ? Variant("file-" + std::to_string(id) + (id % 100 == 51 ? "-needle" : "") + ".pdf")
                                 : Variant::Null(),
                            file ? Variant(int32_t(1000 + id)) : Variant::Null(),
                            file ? Variant::Null() : Variant("https://example.org/" + std::to_string(id)),
                            Variant("Entry " + std::to_string(id) + " " + std::string(60, 'd') +
                                    (id % 100 == 7 ? " needle" : "")),
                            when, when});
                c->Execute("INSERT INTO ROOM_LINK (ID_ROOM, ID_LINK) VALUES (?, ?)", {Variant(room), Variant(id)});
            }
        }
        c->CommitTrans();
        // The rows went in by hand: the rooms' kept counts are made from them.
        RecountAll(*c);
        EnsureListKeys(*c);
        c->Execute(r.postgres ? "VACUUM ANALYZE" : "ANALYZE");
        if (!r.postgres) c->Execute("PRAGMA wal_checkpoint(TRUNCATE)");
        c->Close();
        return r;
    }();
    return rooms;
}

size_t ServePage(const std::string& query) {
    const Rooms& rooms = TheRooms();
    Request::Init init;
    init.queryString = query;
    init.serverVariables["SCRIPT_NAME"] = "/forum";
    init.serverVariables["HTTP_USER_AGENT"] = "Mozilla/5.0 Chrome/120";
    auto request = std::make_shared<Request>(std::move(init));
    auto response = std::make_shared<Response>();
    Server::Init serverInit;
    serverInit.webRoot = rooms.folder.string();
    auto server = std::make_shared<Server>(std::move(serverInit));
    auto context = std::make_shared<ScriptingContext>(request, response, server);
    auto forum = std::make_shared<TolvaForum>();
    forum->OnStartPage(context);
    forum->ConnectString(rooms.connect);
    forum->MaxFileDisp(kPageSize);
    forum->ShowForum();
    const size_t size = response->Body().size();
    forum->OnEndPage();
    return size;
}

enum class Kind { ByDate, ByAuthor, ByDescription, Search };

// The same rows by hand: the room's kept count and the page's rows in the
// order asked for, the planner left to itself.
size_t BareSql(int room, int page, Kind kind) {
    auto c = data::Connection::Create();
    c->Open(TheRooms().connect);
    const std::string r = std::to_string(room);
    benchmark::DoNotOptimize(c->Scalar("SELECT THREADS FROM ROOM_COUNT WHERE ID_ROOM = " + r));
    const std::string order =
        kind == Kind::ByAuthor        ? " ORDER BY LINK.AUTHOR_LASTNAME ASC NULLS FIRST, LINK.ID_AUTHOR ASC, LINK.ID_LINK ASC"
        : kind == Kind::ByDescription ? " ORDER BY LINK.DESCRIPTION ASC NULLS FIRST, LINK.ID_LINK ASC"
                                      : " ORDER BY LINK.DATE_UPDATE DESC NULLS LAST, LINK.ID_LINK DESC";
    data::Recordset rs;
    rs.Open("SELECT LINK.ID_LINK, LINK.DESCRIPTION, LINK.FILENAME, LINK.DATE_UPDATE, USERS.FIRSTNAME,"
            " USERS.LASTNAME, USERS.EMAIL FROM LINK, USERS WHERE LINK.ID_ROOM = " + r +
                " AND USERS.ID_USER = LINK.ID_AUTHOR" + order + " LIMIT " +
                std::to_string(kPageSize) + " OFFSET " + std::to_string((page - 1) * kPageSize),
            c, data::CursorType::ForwardOnly, data::LockType::ReadOnly);
    size_t rows = 0;
    for (; !rs.EOF_(); rs.MoveNext()) ++rows;
    rs.Close();
    c->Close();
    return rows;
}

void ListPage(benchmark::State& state, Kind kind) {
    const int room = static_cast<int>(state.range(0));
    const int page = 3;
    std::string query = "QUERY=FORUM_LINK_LIST&ID_FORUM=1&ID_ROOM=" + std::to_string(room) + "&PAGE=" +
                        std::to_string(page) + "&REFRESHFRAMES=0";
    query += kind == Kind::ByAuthor ? "&TRI=2&SENSTRI=1" : kind == Kind::ByDescription ? "&TRI=1&SENSTRI=1" : "&TRI=3&SENSTRI=0";
    if (kind == Kind::Search) query += "&CRITERIA=needle";
    TheRooms();

    // The bare SQL first, timed over a fixed number of runs of this same room.
    constexpr int kBareRuns = 5;
    const auto bareStart = Clock::now();
    for (int i = 0; i < kBareRuns; ++i) benchmark::DoNotOptimize(BareSql(room, page, kind));
    const double bareSeconds = std::chrono::duration<double>(Clock::now() - bareStart).count() / kBareRuns;

    size_t bytes = 0;
    double pageSeconds = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        bytes = ServePage(query);
        pageSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        ++runs;
    }
    state.counters["entries"] = kRoomSizes[room - 1];
    state.counters["page_bytes"] = static_cast<double>(bytes);
    state.counters["bare_sql_ms"] = bareSeconds * 1e3;
    state.counters["ratio"] = runs ? (pageSeconds / runs) / bareSeconds : 0;
}

BENCHMARK_CAPTURE(ListPage, by_date, Kind::ByDate)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ListPage, by_author, Kind::ByAuthor)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ListPage, by_description, Kind::ByDescription)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ListPage, search, Kind::Search)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    if (!std::getenv("TOLVA_BENCH_KEEP")) std::filesystem::remove_all(TheRooms().folder, ignored);
    return 0;
}
