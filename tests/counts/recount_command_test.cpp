// "tolva-server recount" on a site's database: wrong kept counts and a
// database that predates them both end with the counts of the rows.
#include <gtest/gtest.h>

#include "common/room_counts.h"
#include "server/config.h"
#include "server/init_database.h"
#include "tests/forum_shell/forum_fixture.h"

namespace tolva {
namespace {

using test::TestDatabase;

class RecountCommandTest : public ::testing::TestWithParam<std::string> {};

TEST_P(RecountCommandTest, RebuildsWrongAndMissingCounts) {
    const auto folder = test::MakeTempFolder("recount");
    std::unique_ptr<TestDatabase> db =
        GetParam() == "sqlite" ? TestDatabase::Sqlite(folder) : TestDatabase::Postgres();
    TOLVA_REQUIRE_PG(db);
    data::ExecuteScript(*db->Open(), test::ReadFile(test::SourcePath("site/schema/demo.sql")));
    db->Run("INSERT INTO MESSAGE (ID_MESSAGE, ID_MESSAGE_PARENT, ID_MESSAGE_ROOT, ID_AUTHOR, APPROVED) "
            "VALUES (3, NULL, 3, 1, 'N')");
    db->Run("INSERT INTO ROOM_MESSAGE (ID_ROOM, ID_MESSAGE) VALUES (1, 3)");
    db->Run("UPDATE ROOM_COUNT SET THREADS = 99");
    test::WriteFile((folder / "tolva.conf").string(), "ConnectString = " + db->ConnectString() + "\n");
    const server::Config config = server::LoadConfig((folder / "tolva.conf").string());

    const RoomCounts expected{1, 1, 1, 0};
    for (const bool dropped : {false, true}) {
        if (dropped) db->Run("DROP TABLE ROOM_COUNT");
        ASSERT_EQ(server::RecountDatabase(config), 0) << dropped;
        auto c = db->Open();
        EXPECT_EQ(ReadRoomCounts(*c, 1), expected) << dropped;
        EXPECT_EQ(ReadRoomCounts(*c, 2), RoomCounts{}) << dropped;
        c->Close();
    }
    db.reset();
    std::filesystem::remove_all(folder);
}

TEST(RecountCommand, ADatabaseThatCannotBeOpenedFails) {
    const auto folder = test::MakeTempFolder("recount-bad");
    test::WriteFile((folder / "tolva.conf").string(), "ConnectString = nosuch:thing\n");
    EXPECT_NE(server::RecountDatabase(server::LoadConfig((folder / "tolva.conf").string())), 0);
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Engines, RecountCommandTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace tolva
