// The reference of bench/library/post_rate.sh:
//
//   tolva-link-post-bare CONNECT ROOM CLIENTS [SECONDS]
//       CLIENTS threads, each on its own connection, store web links in the
//       file room ROOM as bare write transactions of the rows a link post
//       stores (the id under the database's lock, the LINK row, its room
//       row, the room's counts) and prints the commits per second.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/room_counts.h"
#include "platform/data/data.h"

namespace {

using namespace tolva;
using Clock = std::chrono::steady_clock;

int Post(const std::string& connect, int32_t room, int clients, double seconds) {
    std::atomic<int64_t> commits{0};
    std::atomic<bool> failed{false};
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            try {
                auto connection = data::Connection::Create();
                connection->Open(connect);
                const Variant description("A link of the bench"), href("https://example.org/bench?a=1");
                while (Clock::now() < end) {
                    const int32_t id = connection->LockAndNextId("LINK", "ID_LINK");
                    const Variant now(DateTime::Now());
                    connection->Execute(
                        "INSERT INTO LINK (ID_LINK, ID_AUTHOR, DATE_CREATION, DATE_UPDATE, DESCRIPTION, HREF)"
                        " VALUES (?, ?, ?, ?, ?, ?)",
                        {Variant(id), Variant(int32_t{1}), now, now, description, href});
                    connection->Execute("INSERT INTO ROOM_LINK (ID_ROOM, ID_LINK) VALUES (?, ?)",
                                        {Variant(room), Variant(id)});
                    ApplyRoomCountChange(*connection, room, CountChangeOf(false, false));
                    connection->CommitTrans();
                    ++commits;
                }
                connection->Close();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "tolva-link-post-bare: %s\n", e.what());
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
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: tolva-link-post-bare CONNECT ROOM CLIENTS [SECONDS]\n");
        return 2;
    }
    try {
        return Post(args[0], std::atoi(args[1].c_str()), std::atoi(args[2].c_str()),
                    args.size() > 3 ? std::atof(args[3].c_str()) : 5.0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tolva-link-post-bare: %s\n", e.what());
        return 1;
    }
}
