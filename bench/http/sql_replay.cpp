// The references of the HTTP benchmark, on the data layer the server uses:
//
//   tolva-sql-replay replay CONNECT TRACE [SECONDS]
//       runs the statements of one page, as captured from the server in
//       TRACE (TOLVA_SQL_TRACE), again and again on one connection and
//       prints the milliseconds one pass takes;
//   tolva-sql-replay post CONNECT ROOM CLIENTS [SECONDS]
//       CLIENTS threads, each on its own connection, store new threads in
//       ROOM as bare write transactions of the rows a post stores (the id
//       under the database's lock, the message, its room row, the room's
//       counts) and prints the commits per second;
//   tolva-sql-replay post-link CONNECT ROOM CLIENTS [SECONDS]
//       the same for web links posted into the file room ROOM (the id, the
//       LINK row, its room row, the room's counts).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/room_counts.h"
#include "platform/automation/error.h"
#include "platform/data/backend.h"
#include "platform/data/data.h"
#include "platform/data/statement_trace.h"

namespace {

using namespace tolva;
using Clock = std::chrono::steady_clock;

int Usage() {
    std::fprintf(stderr,
                 "usage: tolva-sql-replay replay CONNECT TRACE [SECONDS]\n"
                 "       tolva-sql-replay post CONNECT ROOM CLIENTS [SECONDS]\n"
                 "       tolva-sql-replay post-link CONNECT ROOM CLIENTS [SECONDS]\n");
    return 2;
}

void RunLine(data::Backend& session, const data::TraceLine& line) {
    switch (line.kind) {
        case 'Q': session.Run(line.text, line.params); break;
        case 'B': session.Begin(); break;
        case 'C': session.Commit(); break;
        case 'R': session.Rollback(); break;
        case 'L': session.LockTableForIds(line.text); break;
        default: break;
    }
}

int Replay(const std::string& connect, const std::string& trace, double seconds) {
    std::vector<data::TraceLine> lines;
    std::ifstream in(trace);
    for (std::string text; std::getline(in, text);) {
        data::TraceLine line;
        if (text.empty()) continue;
        if (!data::ParseTraceLine(text, line)) {
            std::fprintf(stderr, "tolva-sql-replay: not a trace line: %s\n", text.c_str());
            return 1;
        }
        lines.push_back(std::move(line));
    }
    if (lines.empty()) {
        std::fprintf(stderr, "tolva-sql-replay: %s holds no statement\n", trace.c_str());
        return 1;
    }
    auto connection = data::Connection::Create();
    connection->Open(connect);
    data::Backend& session = connection->GetBackend();
    for (int warm = 0; warm < 20; ++warm)
        for (const auto& line : lines) RunLine(session, line);
    int64_t passes = 0;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        for (const auto& line : lines) RunLine(session, line);
        ++passes;
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / static_cast<double>(passes);
    connection->Close();
    std::printf("%.4f ms per pass, %zu statements, %lld passes\n", ms, lines.size(), static_cast<long long>(passes));
    return 0;
}

// The rows of one post in its transaction: a new thread, or a web link.
void StoreThread(data::Connection& connection, int32_t room) {
    const int32_t id = connection.LockAndNextId("MESSAGE", "ID_MESSAGE");
    connection.Execute(
        "INSERT INTO MESSAGE (ID_MESSAGE, ID_MESSAGE_PARENT, ID_MESSAGE_ROOT, ID_AUTHOR, SUBJECT, BODY,"
        " DATE_CREATION, NOTIFICATION, APPROVED) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {Variant(id), Variant::Null(), Variant(id), Variant(int32_t{1}), Variant("Bare post"),
         Variant("A body of the length a post has, more or less."), Variant(DateTime::Now()), Variant("N"),
         Variant::Null()});
    connection.Execute("INSERT INTO ROOM_MESSAGE (ID_ROOM, ID_MESSAGE) VALUES (?, ?)", {Variant(room), Variant(id)});
}

void StoreLink(data::Connection& connection, int32_t room) {
    const int32_t id = connection.LockAndNextId("LINK", "ID_LINK");
    const Variant now(DateTime::Now());
    connection.Execute("INSERT INTO LINK (ID_LINK, ID_AUTHOR, DATE_CREATION, DATE_UPDATE, DESCRIPTION, HREF)"
                       " VALUES (?, ?, ?, ?, ?, ?)",
                       {Variant(id), Variant(int32_t{1}), now, now, Variant("A link of the bench"),
                        Variant("https://example.org/bench?a=1")});
    connection.Execute("INSERT INTO ROOM_LINK (ID_ROOM, ID_LINK) VALUES (?, ?)", {Variant(room), Variant(id)});
}

int Post(const std::string& connect, int32_t room, int clients, double seconds, bool blnLink) {
    std::atomic<int64_t> commits{0};
    std::atomic<bool> failed{false};
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            try {
                auto connection = data::Connection::Create();
                connection->Open(connect);
                while (Clock::now() < end) {
                    if (blnLink) StoreLink(*connection, room);
                    else StoreThread(*connection, room);
                    ApplyRoomCountChange(*connection, room, CountChangeOf(false, false));
                    connection->CommitTrans();
                    ++commits;
                }
                connection->Close();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "tolva-sql-replay: %s\n", e.what());
                failed = true;
            }
        });
    }
    for (auto& t : threads) t.join();
    if (failed) return 1;
    std::printf("%.1f commits/s, %d clients\n", static_cast<double>(commits) / seconds, clients);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() >= 3 && args[0] == "replay")
            return Replay(args[1], args[2], args.size() > 3 ? std::atof(args[3].c_str()) : 3.0);
        if (args.size() >= 4 && (args[0] == "post" || args[0] == "post-link"))
            return Post(args[1], std::atoi(args[2].c_str()), std::atoi(args[3].c_str()),
                        args.size() > 4 ? std::atof(args[4].c_str()) : 3.0, args[0] == "post-link");
    } catch (const ComError& e) {
        std::fprintf(stderr, "tolva-sql-replay: %s\n", e.Description().c_str());
        return 1;
    }
    return Usage();
}
