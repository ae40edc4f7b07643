// Posts racing the deletes of their thread, room or forum, with real
// concurrent clients on both engines: each post is either stored in a place
// that still stands or refused, and the deletes leave no row, file or kept
// count of what they removed.
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/room_counts.h"
#include "tests/admin/admin_fixture.h"
#include "tests/posting/posting_fixture.h"

namespace tolva::posting {
namespace {

namespace stdfs = std::filesystem;

constexpr const char* kModeratorMask = "268435456";

class PostRace : public PostingTest {
protected:
    void SetUp() override {
        PostingTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        stdfs::create_directories(site->RoomFolder(1, 2));
        // Every poster has a row, as the entry page makes it on a first visit.
        site->AddUser(10, site->user.name, site->user.email);
    }

    // What every finished race must leave: no reply under a missing parent or
    // root, no association row of a gone message, entry or room, no LINK row
    // that nothing names, no stored file without its row, and each kept count
    // equal to a recount of the rows.
    void ExpectNothingOrphaned() {
        const std::vector<std::pair<const char*, std::string>> orphans = {
            {"replies without their parent",
             "SELECT COUNT(*) FROM MESSAGE M WHERE M.ID_MESSAGE_PARENT IS NOT NULL AND NOT EXISTS "
             "(SELECT 1 FROM MESSAGE P WHERE P.ID_MESSAGE = M.ID_MESSAGE_PARENT)"},
            {"messages without their root",
             "SELECT COUNT(*) FROM MESSAGE M WHERE NOT EXISTS (SELECT 1 FROM MESSAGE R WHERE R.ID_MESSAGE = M.ID_MESSAGE_ROOT)"},
            {"messages without a room row",
             "SELECT COUNT(*) FROM MESSAGE M WHERE NOT EXISTS (SELECT 1 FROM ROOM_MESSAGE RM WHERE RM.ID_MESSAGE = M.ID_MESSAGE)"},
            {"room rows of gone messages",
             "SELECT COUNT(*) FROM ROOM_MESSAGE RM WHERE NOT EXISTS (SELECT 1 FROM MESSAGE M WHERE M.ID_MESSAGE = RM.ID_MESSAGE)"},
            {"messages placed in gone rooms",
             "SELECT COUNT(*) FROM ROOM_MESSAGE RM WHERE NOT EXISTS (SELECT 1 FROM ROOM R WHERE R.ID_ROOM = RM.ID_ROOM)"},
            {"attachment rows of gone messages",
             "SELECT COUNT(*) FROM MESSAGE_LINK ML WHERE NOT EXISTS (SELECT 1 FROM MESSAGE M WHERE M.ID_MESSAGE = ML.ID_MESSAGE)"},
            {"entries placed in gone rooms",
             "SELECT COUNT(*) FROM ROOM_LINK RL WHERE NOT EXISTS (SELECT 1 FROM ROOM R WHERE R.ID_ROOM = RL.ID_ROOM)"},
            {"LINK rows that nothing names",
             "SELECT COUNT(*) FROM LINK L WHERE NOT EXISTS (SELECT 1 FROM MESSAGE_LINK ML WHERE ML.ID_LINK = L.ID_LINK)"
             " AND NOT EXISTS (SELECT 1 FROM ROOM_LINK RL WHERE RL.ID_LINK = L.ID_LINK)"},
            {"kept counts of gone rooms",
             "SELECT COUNT(*) FROM ROOM_COUNT C WHERE NOT EXISTS (SELECT 1 FROM ROOM R WHERE R.ID_ROOM = C.ID_ROOM)"},
        };
        for (const auto& [what, sql] : orphans) EXPECT_EQ(Count(sql), 0) << what;

        // A stored file is named by a row of its own room: an attachment or an entry.
        for (const int room : {1, 2}) {
            const stdfs::path folder = site->RoomFolder(1, room);
            if (!stdfs::exists(folder)) continue;
            for (const auto& entry : stdfs::directory_iterator(folder)) {
                const std::string name = entry.path().filename().string();
                const std::string r = std::to_string(room);
                EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK L WHERE L.FILENAME = '" + name + "' AND ("
                                "EXISTS (SELECT 1 FROM MESSAGE_LINK ML JOIN ROOM_MESSAGE RM ON RM.ID_MESSAGE = ML.ID_MESSAGE"
                                " WHERE ML.ID_LINK = L.ID_LINK AND RM.ID_ROOM = " + r + ") OR "
                                "EXISTS (SELECT 1 FROM ROOM_LINK RL WHERE RL.ID_LINK = L.ID_LINK AND RL.ID_ROOM = " + r + "))"),
                          1)
                    << "file without its row: " << entry.path();
            }
        }

        auto connection = site->Db().Open();
        for (const int room : {1, 2, 3}) {
            EXPECT_EQ(ReadRoomCounts(*connection, room), CountRoomRows(*connection, room)) << "room " << room;
        }
        connection->Close();
    }

    // The moderator's delete of a message with its replies, as the toolbar posts it.
    Answer DeleteMessage(int32_t id) {
        Call call;
        call.multipart = false;
        call.fields = {{"QUERY", "FORUM_MSG_DEL"}, {"ID_FORUM", "1"},       {"ID_ROOM", "1"},
                       {"ID_MESSAGE", std::to_string(id)}, {"ACCESSMASK", kModeratorMask}, {"POPUP", ""}};
        return site->Serve(call, [](TolvaForum& forum) {
            forum.USERNAME("mod");
            forum.AccessMask(kModeratorMask);
        });
    }

    Answer PostLink(const std::string& description, const std::string& href, std::optional<FilePart> file) {
        Call call;
        call.query = "QUERY=FORUM_LINK_NEW&TRAITEMENT=YES&ID_ROOM=2";
        call.fields = {{"DESCRIPTION", description}, {"HREF", href}, {"ID_AUTHOR", "77"}, {"ID_FORUM", "1"}};
        call.file = std::move(file);
        return site->Serve(call);
    }

    // An administrator's post to the administration component.
    std::string Administer(const std::string& query, const std::vector<std::pair<std::string, std::string>>& fields) {
        test::AdminPageOptions options;
        options.method = "POST";
        options.query = query;
        options.form = test::FormOf(fields);
        options.aliases = {{"/TolvaForum/upload", site->UploadFolder().string()}};
        test::AdminPage page = test::StartAdminPage(options);
        page.adm->ConnectString(site->Db().ConnectString());
        page.adm->UploadPath("/TolvaForum/upload");
        page.adm->ShowForumAdm();
        return page.Body();
    }

    // Real concurrent clients around one delete: client c sends post(c, n)
    // for n = 0, 1, ... until the delete is over, and twice more after it;
    // the delete starts once `postsBefore` posts were answered. Gives each
    // client's answers in order.
    static std::vector<std::vector<Answer>> PostAroundDelete(int clients, int postsBefore,
                                                             const std::function<Answer(int, int)>& post,
                                                             const std::function<void()>& remove) {
        std::atomic<int> posted{0};
        std::atomic<bool> deleted{false};
        std::vector<std::vector<Answer>> answers(static_cast<size_t>(clients));
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&, c] {
                for (int n = 0, after = 0; after < 2; ++n) {
                    if (deleted) ++after;
                    answers[static_cast<size_t>(c)].push_back(post(c, n));
                    ++posted;
                }
            });
        }
        while (posted < postsBefore) std::this_thread::yield();
        remove();
        deleted = true;
        for (auto& thread : threads) thread.join();
        return answers;
    }
};

bool IsStoredAnswer(const Answer& a) { return a.body.find("onload=\"Init(") != std::string::npos; }
bool IsRefusal(const Answer& a) { return a.body.find("parent.FPARAM.Affiche_Barre('VISU');") != std::string::npos; }

// Each post of a race was either stored whole or refused.
void ExpectStoredOrRefused(const std::vector<std::vector<Answer>>& answers) {
    for (const auto& client : answers) {
        for (const Answer& a : client) EXPECT_TRUE(IsStoredAnswer(a) || IsRefusal(a)) << a.body;
    }
}

TEST_P(PostRace, RepliesRacingTheirThreadsDeleteAreStoredWholeOrRefused) {
    constexpr int kRounds = 6;
    constexpr int kClients = 8;
    constexpr int kSeededReplies = 40;
    // One thread a round, each of a root and replies below one another and
    // side by side, every fourth with an attachment; all written before the
    // first post, so every id a post takes is above them.
    std::vector<std::vector<int32_t>> threads;
    for (int round = 0; round < kRounds; ++round) {
        const int32_t root = 1 + round * (kSeededReplies + 1);
        std::vector<int32_t> thread{root};
        site->Db().Run("INSERT INTO MESSAGE (ID_MESSAGE, ID_MESSAGE_PARENT, ID_MESSAGE_ROOT, ID_AUTHOR, SUBJECT, BODY)"
                       " VALUES (" + std::to_string(root) + ", NULL, " + std::to_string(root) + ", 10, 'Seed', 'seed')");
        site->Db().Run("INSERT INTO ROOM_MESSAGE (ID_ROOM, ID_MESSAGE) VALUES (1, " + std::to_string(root) + ")");
        for (int i = 1; i <= kSeededReplies; ++i) {
            const int32_t id = root + i;
            const int32_t parent = thread[static_cast<size_t>(i / 2)];
            site->Db().Run("INSERT INTO MESSAGE (ID_MESSAGE, ID_MESSAGE_PARENT, ID_MESSAGE_ROOT, ID_AUTHOR, SUBJECT, BODY)"
                           " VALUES (" + std::to_string(id) + ", " + std::to_string(parent) + ", " +
                           std::to_string(root) + ", 10, 'Seed', 'seed')");
            site->Db().Run("INSERT INTO ROOM_MESSAGE (ID_ROOM, ID_MESSAGE) VALUES (1, " + std::to_string(id) + ")");
            if (i % 4 == 0) site->AddAttachment(id, id, 1, 1, "seed" + std::to_string(id) + ".txt");
            thread.push_back(id);
        }
        threads.push_back(std::move(thread));
    }
    {
        auto connection = site->Db().Open();
        RecountRoom(*connection, 1);
        connection->Close();
    }

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::vector<int32_t>& thread = threads[static_cast<size_t>(round)];
        const int32_t root = thread.front();
        const auto answers = PostAroundDelete(
            kClients, kClients,
            [&](int c, int n) {
                const int32_t parent = thread[static_cast<size_t>((c * 7 + n * 5) % thread.size())];
                std::optional<FilePart> file;
                if (c % 2 == 0) {
                    file = FilePart{"r" + std::to_string(round) + "c" + std::to_string(c) + "n" + std::to_string(n) + ".txt",
                                    "reply bytes"};
                }
                return site->PostMessage(1, 1, parent, "Re", "reply " + std::to_string(n), file);
            },
            [&] {
                // The thread goes by the toolbar's delete, or every other round by
                // the moderator's rejection, which takes the replies with it too.
                if (round % 2 == 0) {
                    const Answer deletion = DeleteMessage(root);
                    EXPECT_EQ(deletion.body.find("alert("), std::string::npos) << deletion.body;
                } else {
                    int32_t error = -1;
                    site->Moderate("MSG", root, false, error);
                    EXPECT_EQ(error, 0);
                }
            });

        // The whole thread went, with every reply that was stored in it.
        EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE WHERE ID_MESSAGE_ROOT = " + std::to_string(root)), 0);
        ExpectStoredOrRefused(answers);
    }
    // Every reply was stored in one of the threads, so none is left.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGE"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM LINK"), 0);
    ExpectNothingOrphaned();
}

// Posts into the rooms of forum 1 while an administrator deletes one of
// them or the whole forum.
struct DeleteCase {
    const char* name;
    const char* query;
    std::vector<std::pair<std::string, std::string>> fields;
    std::vector<int> gone;   // the rooms that must be gone afterwards
};

TEST_P(PostRace, PostsRacingARoomOrForumDeleteLeaveNothingOfIt) {
    const std::vector<DeleteCase> cases = {
        {"file room", "QUERY=FORUMADM_DELROOM", {{"ID_ROOM", "2"}, {"ID_FORUM", "1"}}, {2}},
        {"discussion room", "QUERY=FORUMADM_DELROOM", {{"ID_ROOM", "1"}, {"ID_FORUM", "1"}}, {1}},
        {"forum", "QUERY=FORUMADM_DELFORUM", {{"ID_FORUM", "1"}}, {1, 2}},
    };
    for (const DeleteCase& deleteCase : cases) {
        SCOPED_TRACE(deleteCase.name);
        site = std::make_unique<Site>(GetParam());
        ASSERT_TRUE(site->Ready());
        stdfs::create_directories(site->RoomFolder(1, 2));
        site->AddUser(10, site->user.name, site->user.email);
        test::UseAdminRegistry(site->UploadFolder().parent_path(), {}, false);

        constexpr int kClients = 6;
        std::string deletion;
        const auto answers = PostAroundDelete(
            kClients, 2 * kClients,
            [&](int c, int n) {
                const std::string tag = "c" + std::to_string(c) + "n" + std::to_string(n);
                if (c % 3 == 0) return site->PostMessage(1, 1, 0, "Thread " + tag, "body");
                if (c % 3 == 1) return PostLink("Link " + tag, "https://example.test/" + tag, std::nullopt);
                return PostLink("File " + tag, "", FilePart{tag + ".txt", "entry bytes"});
            },
            [&] { deletion = Administer(deleteCase.query, deleteCase.fields); });

        for (const int room : deleteCase.gone) {
            ASSERT_EQ(Count("SELECT COUNT(*) FROM ROOM WHERE ID_ROOM = " + std::to_string(room)), 0) << deletion;
            EXPECT_FALSE(stdfs::exists(site->RoomFolder(1, room))) << room;
        }
        ExpectStoredOrRefused(answers);
        ExpectNothingOrphaned();
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, PostRace, ::testing::ValuesIn(Engines()));

}  // namespace
}  // namespace tolva::posting
