// The kept counts after a random mix of the forum's own writes (posts,
// approvals, rejections, deletes, file entries approved and rejected, the
// forum's moderation switched on and off) equal fresh counts of the rows.
#include <random>

#include "common/room_counts.h"
#include "tests/counts/room_counts_print.h"
#include "tests/posting/posting_fixture.h"

namespace tolva::posting {
namespace {

class KeptCountsMix : public PostingTest {
protected:
    // Runs a query and returns its first column as integers, in the order the query gives. The
    // recordset is closed before the connection it reads from.
    std::vector<int32_t> Ids(const std::string& sql) const {
        std::vector<int32_t> ids;
        auto c = site->Db().Open();
        data::Recordset rs;
        rs.Open(sql, c);
        for (; !rs.EOF_(); rs.MoveNext()) ids.push_back(rs.Fields(0).Value().ToInt32());
        rs.Close();
        c->Close();
        return ids;
    }
    // Compares the stored counts of each room with counts made from its rows over the same
    // connection; the text in when tells at which point of the mix they parted.
    void ExpectKeptEqualsRows(const std::string& when) const {
        auto c = site->Db().Open();
        for (const int32_t room : {1, 2, 3}) {
            EXPECT_EQ(ReadRoomCounts(*c, room), CountRoomRows(*c, room)) << when << ", room " << room;
        }
        c->Close();
    }
};

TEST_P(KeptCountsMix, RandomWritesKeepTheCountsOfTheRows) {
    site->AddUser(50, "bob", "");
    std::filesystem::create_directories(site->RoomFolder(1, 2));
    // Entries of the file room 2, waiting and shown.
    for (int id = 1; id <= 8; ++id) {
        // Ids 3 and 6 get NULL and are shown, the other six get 'N' and wait for approval.
        site->Db().Run("INSERT INTO LINK (ID_LINK, ID_AUTHOR, HREF, APPROVED) VALUES (" + std::to_string(id) +
                       ", 50, 'http://example.test/" + std::to_string(id) + "', " + (id % 3 ? "'N'" : "NULL") + ")");
        site->Db().Run("INSERT INTO ROOM_LINK (ID_ROOM, ID_LINK) VALUES (2, " + std::to_string(id) + ")");
    }
    {
        auto c = site->Db().Open();
        // The inserts above go straight into the tables, so the kept counts are rebuilt from the
        // rows to give the mix a correct start.
        RecountAll(*c);
        c->Close();
    }

    // The seed is fixed and the standard defines this generator's sequence, so a failing step can
    // be repeated.
    std::mt19937 random(20261227);
    // The list must not be empty, since the index is taken modulo its size.
    const auto pick = [&](const std::vector<int32_t>& ids) { return ids[random() % ids.size()]; };
    bool moderated = false;
    for (int step = 0; step < 160; ++step) {
        // About one step in four goes to room 3 of forum 2, the others to room 1 of forum 1. Room
        // 2 changes only through its file entries.
        const int room = random() % 4 == 0 ? 3 : 1;
        const int forum = room == 3 ? 2 : 1;
        const std::string roomText = std::to_string(room);
        // Read again at each step because earlier steps add and delete messages. The fixed order
        // makes the same random number pick the same position on every engine.
        const std::vector<int32_t> messages =
            Ids("SELECT ID_MESSAGE FROM ROOM_MESSAGE WHERE ID_ROOM = " + roomText + " ORDER BY ID_MESSAGE");
        // Of ten values, 0 to 2 start a thread, 3 to 5 reply, 6 approves, 7 rejects, 8 deletes,
        // and 9 switches moderation or handles a file entry.
        const int what = static_cast<int>(random() % 10);
        std::string done;
        int32_t error = 0;
        // A room without messages always gets a thread, so the branches below have something to
        // pick from.
        if (what <= 2 || messages.empty()) {
            site->PostMessage(forum, room, 0, "Thread " + std::to_string(step), "body", std::nullopt, "OFF");
            done = "thread";
        } else if (what <= 5) {
            site->PostMessage(forum, room, pick(messages), "Reply " + std::to_string(step), "body", std::nullopt, "OFF");
            done = "reply";
        } else if (what == 6) {
            site->Moderate("MSG", pick(messages), true, error);
            done = "approval";
        } else if (what == 7) {
            site->Moderate("MSG", pick(messages), false, error);
            done = "rejection";
        } else if (what == 8) {
            const int32_t id = pick(messages);
            // The user holds this mask for the delete request only; it goes back to "0" afterwards
            // so that the next posts are made without it.
            site->user.mask = "268435456";
            Call call;
            call.multipart = false;
            call.fields = {{"QUERY", "FORUM_MSG_DEL"}, {"ID_FORUM", std::to_string(forum)}, {"ID_ROOM", roomText},
                           {"ID_MESSAGE", std::to_string(id)}, {"ACCESSMASK", "268435456"}, {"POPUP", ""}};
            site->Serve(call);
            site->user.mask = "0";
            done = "delete";
        } else {
            const std::vector<int32_t> entries = Ids("SELECT ID_LINK FROM ROOM_LINK ORDER BY ID_LINK");
            // One time in three the moderation of forum 1 is switched, which sets or clears its
            // moderator; otherwise a random file entry is approved or rejected.
            if (random() % 3 == 0) {
                moderated = !moderated;
                site->Db().Run(std::string("UPDATE FORUM SET MODERATOR = ") +
                               (moderated ? "'moderator@example.test'" : "NULL") + " WHERE ID_FORUM = 1");
                done = "moderation switched";
            } else if (!entries.empty()) {
                site->Moderate("LINK", pick(entries), random() % 2 == 0, error);
                done = "file entry moderated";
            }
        }
        // Runs after steps 19, 39 and so on up to 159, which narrows a mismatch to the last 20
        // writes.
        if (step % 20 == 19) ExpectKeptEqualsRows("step " + std::to_string(step) + " after " + done);
    }
    ExpectKeptEqualsRows("the end");
    // The mix did what it is for: rows of every kind are there, and some were removed.
    EXPECT_GT(site->Db().Count("SELECT COUNT(*) FROM MESSAGE WHERE ID_MESSAGE_PARENT IS NOT NULL"), 0);
    // Waiting messages must remain at the end, otherwise the comparison would never have covered
    // them in the final state.
    EXPECT_GT(site->Db().Count("SELECT COUNT(*) FROM MESSAGE WHERE APPROVED = 'N'"), 0);
    EXPECT_LT(site->Db().Count("SELECT COUNT(*) FROM MESSAGE"), site->LastMessageId());
}

// Runs the whole mix once for each database engine that Engines() returns.
INSTANTIATE_TEST_SUITE_P(Engines, KeptCountsMix, ::testing::ValuesIn(Engines()));

}  // namespace
}  // namespace tolva::posting
