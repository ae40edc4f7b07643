/*
 * Exercises the record set against real tables: paging, cursor kinds, moves, field lookup, and
 * writing changes back. A test usually fills a table through the fixture's connection, opens a
 * record set on the same connection, acts on it, and then reads the table with Scalar to see what
 * was really stored. The record set's own view and the database are thus checked separately.
 * Refused operations are expected to throw ComError, often followed by a check that nothing
 * changed.
 */
#include <gtest/gtest.h>

#include "platform/automation/error.h"
#include "tests/data/data_fixture.h"

namespace tolva::data::testing {
namespace {

// The two openers split the tests: OpenStatic gives a client-side cursor, read-only unless a lock
// is passed, while OpenKeyset leaves the cursor location at its default and takes an optimistic
// lock, so its rows can be changed.
class RecordsetTest : public EngineTest {
protected:
    // A table ID 1..count with NAME "n<id>".
    std::string Numbered(int count) {
        // NOTE is never filled, so it reads as null until a test sets it. A count of 0 leaves the
        // table empty.
        std::string t = MakeTable("NUMBERED", "ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(50), NOTE VARCHAR(50)");
        // One transaction around the loop spares a commit for each row.
        m_conn->BeginTrans();
        for (int i = 1; i <= count; ++i)
            m_conn->Execute("INSERT INTO " + t + " (ID, NAME) VALUES (?, ?)", {Variant(i), Variant("n" + std::to_string(i))});
        m_conn->CommitTrans();
        return t;
    }

    std::unique_ptr<Recordset> OpenStatic(const std::string& sql, LockType lock = LockType::ReadOnly) {
        auto rs = std::make_unique<Recordset>();
        rs->SetCursorLocation(CursorLocation::Client);
        rs->Open(sql, m_conn, CursorType::Static, lock);
        return rs;
    }

    std::unique_ptr<Recordset> OpenKeyset(const std::string& sql) {
        auto rs = std::make_unique<Recordset>();
        rs->Open(sql, m_conn, CursorType::Keyset, LockType::Optimistic);
        return rs;
    }
};

// The page count is rows divided by page size, rounded up: 23 rows at 10 give 3 pages, 10 rows
// give exactly 1, and an empty result gives 0 rather than 1.
TEST_P(RecordsetTest, PageCountFollowsRowsAndPageSize) {
    struct Case { int rows; int32_t pageSize; int32_t pages; };
    const Case cases[] = {{0, 10, 0}, {1, 10, 1}, {10, 10, 1}, {11, 10, 2}, {23, 10, 3}, {23, 1, 23}, {5, 100, 1}};
    for (const Case& c : cases) {
        std::string t = Numbered(c.rows);
        auto rs = OpenStatic("SELECT * FROM " + t + " ORDER BY ID");
        rs->SetPageSize(c.pageSize);
        EXPECT_EQ(rs->PageSize(), c.pageSize);
        EXPECT_EQ(rs->RecordCount(), c.rows);
        EXPECT_EQ(rs->PageCount(), c.pages) << c.rows << " rows, page size " << c.pageSize;
    }
}

TEST_P(RecordsetTest, AbsolutePageMovesToFirstRowOfPageAndPastTheEndToEOF) {
    std::string t = Numbered(23);
    auto rs = OpenStatic("SELECT ID, NAME FROM " + t + " ORDER BY ID");
    rs->SetPageSize(10);
    struct Case { int32_t page; int32_t firstId; int rowsOnPage; };
    // The pages are taken out of order, so the last jump goes backwards. With 23 rows at 10 a
    // page, page 3 starts at row (3 - 1) * 10 + 1 = 21 and holds the remaining 3.
    for (Case c : {Case{1, 1, 10}, Case{3, 21, 3}, Case{2, 11, 10}}) {
        rs->SetAbsolutePage(c.page);
        ASSERT_FALSE(rs->EOF_());
        EXPECT_EQ(rs->AbsolutePage(), c.page);
        EXPECT_EQ(rs->Fields("ID").Value().ToInt32(), c.firstId);
        // Positions count from 1 and the IDs run from 1 without gaps, so the first ID of a page is
        // also its position.
        EXPECT_EQ(rs->AbsolutePosition(), c.firstId);
        int seen = 0;
        // A full page ends when MoveNext reaches the next page's first row; the short last page
        // ends at EOF, which is why both conditions are needed.
        while (!rs->EOF_() && rs->AbsolutePage() == c.page) {
            ++seen;
            rs->MoveNext();
        }
        EXPECT_EQ(seen, c.rowsOnPage) << "page " << c.page;
    }
    // 23 rows make 3 pages, so page 4 is past the end: the move itself succeeds, and AbsolutePage
    // then reports -3 instead of a page. Page 0, by contrast, is refused outright.
    rs->SetAbsolutePage(4);
    EXPECT_TRUE(rs->EOF_());
    EXPECT_EQ(rs->AbsolutePage(), -3);
    EXPECT_THROW(rs->Fields("ID"), ComError);
    EXPECT_THROW(rs->SetAbsolutePage(0), ComError);
    EXPECT_THROW(rs->SetPageSize(0), ComError);
    // The refused size of 0 left the earlier one in force.
    EXPECT_EQ(rs->PageSize(), 10);
}

TEST_P(RecordsetTest, CursorKindDecidesCountAndApproximatePosition) {
    std::string t = Numbered(3);
    struct Case { CursorType cursor; CursorLocation location; int64_t count; bool approx; };
    // On the server side, forward-only and dynamic cursors do not know their row count and report
    // -1. A client-side location gives the count even to a forward-only cursor, and approximate
    // positioning is supported exactly where the count is known.
    const Case cases[] = {
        {CursorType::ForwardOnly, CursorLocation::Server, -1, false},
        {CursorType::Dynamic, CursorLocation::Server, -1, false},
        {CursorType::Static, CursorLocation::Server, 3, true},
        {CursorType::Keyset, CursorLocation::Server, 3, true},
        {CursorType::ForwardOnly, CursorLocation::Client, 3, true},
        {CursorType::Static, CursorLocation::Client, 3, true},
    };
    for (const Case& c : cases) {
        Recordset rs;
        // Here the source, connection and cursor are set as properties before an Open without
        // arguments, the other way of opening besides passing them all to Open.
        rs.SetActiveConnection(m_conn);
        rs.SetSource("SELECT * FROM " + t);
        rs.SetCursorType(c.cursor);
        rs.SetCursorLocation(c.location);
        rs.Open();
        EXPECT_EQ(rs.RecordCount(), c.count) << static_cast<int>(c.cursor) << "/" << static_cast<int>(c.location);
        EXPECT_EQ(rs.Supports(CursorOption::ApproxPosition), c.approx);
    }
}

TEST_P(RecordsetTest, MovesAndBoundaries) {
    std::string t = Numbered(3);
    auto rs = OpenStatic("SELECT ID FROM " + t + " ORDER BY ID");
    EXPECT_TRUE(!rs->BOF() && !rs->EOF_());
    rs->MoveLast();
    EXPECT_EQ(rs->Fields(0).Value().ToInt32(), 3);
    // One step past the last row is allowed and lands on EOF; a second step from there throws.
    // Stepping back from EOF returns to the last row, and the BOF side mirrors this.
    rs->MoveNext();
    EXPECT_TRUE(rs->EOF_());
    EXPECT_THROW(rs->MoveNext(), ComError);
    rs->MovePrevious();
    EXPECT_EQ(rs->Fields(0).Value().ToInt32(), 3);
    rs->MoveFirst();
    rs->MovePrevious();
    EXPECT_TRUE(rs->BOF());
    EXPECT_THROW(rs->MovePrevious(), ComError);
    rs->MoveNext();
    EXPECT_EQ(rs->Fields(0).Value().ToInt32(), 1);

    // An empty result is at BOF and EOF at the same time, and has no current row to take fields
    // from.
    auto empty = OpenStatic("SELECT ID FROM " + t + " WHERE ID > 100");
    EXPECT_TRUE(empty->BOF() && empty->EOF_());
    EXPECT_EQ(empty->RecordCount(), 0);
    EXPECT_THROW(empty->Fields("ID"), ComError);
    rs->Close();
    EXPECT_FALSE(rs->IsOpen());
    // Once closed, even asking for EOF throws, so a loop on EOF_ cannot run on a closed record
    // set.
    EXPECT_THROW(rs->EOF_(), ComError);
}

TEST_P(RecordsetTest, FieldsByNameIgnoreCaseByIndexAndFirstOfSameName) {
    // The self-join yields two columns named ID. A lookup by name takes the first, a.ID = 1, and
    // the second, b.ID = 2, is reached by index. "Name" finds b.NAME, since a.NAME goes by its
    // alias.
    std::string t = Numbered(2);
    auto rs = OpenStatic("SELECT a.ID, b.ID, a.NAME AS MixedCase, b.NAME FROM " + t + " a, " + t +
                         " b WHERE a.ID = 1 AND b.ID = 2");
    ASSERT_EQ(rs->FieldCount(), 4);
    EXPECT_EQ(rs->Fields(0).Name(), "ID");
    EXPECT_EQ(rs->Fields(1).Name(), "ID");
    EXPECT_EQ(rs->Fields(2).Name(), "MIXEDCASE");
    EXPECT_EQ(rs->Fields("id").Value().ToInt32(), 1);
    EXPECT_EQ(rs->Fields(1).Value().ToInt32(), 2);
    for (const char* name : {"mixedcase", "MIXEDCASE", "MixedCase"}) EXPECT_EQ((*rs)[name].ToString(), "n1") << name;
    EXPECT_EQ(rs->Fields("Name").Value().ToString(), "n2");
    EXPECT_TRUE(rs->HasField("name"));
    EXPECT_FALSE(rs->HasField("missing"));
    try {
        rs->Fields("missing");
        FAIL() << "a missing column was found";
    } catch (const ComError& e) {
        EXPECT_EQ(e.Number(), kErrFail);
    }
    // Four fields have indexes 0 to 3, so 4 is the first one out of range.
    EXPECT_THROW(rs->Fields(4), ComError);
    EXPECT_THROW(rs->Fields(-1), ComError);
}

TEST_P(RecordsetTest, ColumnNamesAreUpperCase) {
    std::string t = Numbered(4);
    // Engines name an unaliased aggregate differently, so the names checked here are those of the
    // two aliased columns.
    auto rs = OpenStatic("select count(*) as cpt, max(id) as Biggest, min(name) from " + t);
    EXPECT_EQ(rs->Fields(0).Name(), "CPT");
    EXPECT_EQ(rs->Fields(1).Name(), "BIGGEST");
    EXPECT_EQ(rs->Fields("cpt").Value().ToInt32(), 4);
    EXPECT_EQ(rs->Fields("BIGGEST").Value().ToInt32(), 4);
    auto star = OpenStatic("select * from " + t);
    std::vector<std::string> names;
    for (int i = 0; i < star->FieldCount(); ++i) names.push_back(star->Fields(i).Name());
    EXPECT_EQ(names, (std::vector<std::string>{"ID", "NAME", "NOTE"}));
}

TEST_P(RecordsetTest, AddNewThenUpdateStoresTheRowAndKeepsItCurrent) {
    std::string t = MakeTable("ADDED", "ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(50), EMAIL VARCHAR(50), "
                                       "COUNTER INTEGER DEFAULT 7");
    // The query matches nothing at first, so the record set opens at EOF and AddNew supplies its
    // first row. The doubled quote in the SQL stands for the single one in the value set below.
    auto rs = OpenKeyset("SELECT ID, NAME, EMAIL, COUNTER FROM " + t + " WHERE NAME = 'o''neil'");
    EXPECT_TRUE(rs->EOF_());
    rs->AddNew();
    rs->Fields("ID").SetValue(Variant(5));
    rs->Fields("name").SetValue(Variant("o'neil"));
    rs->Fields("EMAIL").SetValue(Variant::Null());
    rs->Update();
    EXPECT_EQ(rs->Fields("ID").Value().ToInt32(), 5);
    // COUNTER was never set on the new row, so 7 can only have come back from the database after
    // the insert.
    EXPECT_EQ(rs->Fields("COUNTER").Value().ToInt32(), 7) << "the default the database filled in";
    EXPECT_EQ(rs->RecordCount(), 1);
    EXPECT_EQ(m_conn->Scalar("SELECT NAME FROM " + t + " WHERE ID = 5").ToString(), "o'neil");
    EXPECT_TRUE(m_conn->Scalar("SELECT EMAIL FROM " + t + " WHERE ID = 5").IsNull());

    // The new row is current: a change to it goes to the same row.
    rs->Fields("EMAIL").SetValue(Variant("a@b.example"));
    rs->Update();
    EXPECT_EQ(m_conn->Scalar("SELECT EMAIL FROM " + t + " WHERE ID = 5").ToString(), "a@b.example");
    // Still one row: the second Update changed the stored row instead of inserting another.
    EXPECT_EQ(m_conn->Scalar("SELECT COUNT(*) FROM " + t).ToInt32(), 1);
}

TEST_P(RecordsetTest, UpdateWritesOnlyChangedFieldsOfTheRowItRead) {
    std::string t = Numbered(3);
    auto rs = OpenKeyset("SELECT * FROM " + t + " WHERE ID = 2");
    // Another session changes a column the record set does not touch.
    auto other = Open();
    // The record set has already read NOTE as null. Were Update to write back all the columns it
    // read, it would overwrite this value.
    other->Execute("UPDATE " + t + " SET NOTE = 'theirs' WHERE ID = 2");
    rs->Fields("NAME").SetValue(Variant("mine"));
    rs->Update();
    EXPECT_EQ(m_conn->Scalar("SELECT NAME FROM " + t + " WHERE ID = 2").ToString(), "mine");
    EXPECT_EQ(m_conn->Scalar("SELECT NOTE FROM " + t + " WHERE ID = 2").ToString(), "theirs");
    EXPECT_EQ(m_conn->Scalar("SELECT COUNT(*) FROM " + t + " WHERE NAME = 'mine'").ToInt32(), 1);
    other->Close();
}

TEST_P(RecordsetTest, UpdateAndDeleteThroughASelectWithoutTheKey) {
    std::string t = MakeTable("NOKEYSEL", "ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(50)");
    for (int i = 1; i <= 3; ++i) m_conn->Execute("INSERT INTO " + t + " VALUES (?, 'same')", {Variant(i)});
    // All three names are equal, so NAME cannot tell the rows apart; the write has to find its row
    // by the key, which the select does not list.
    auto rs = OpenKeyset("SELECT NAME FROM " + t + " ORDER BY ID");
    EXPECT_EQ(rs->FieldCount(), 1) << "the key rides along hidden";
    rs->MoveNext();
    rs->Fields("NAME").SetValue(Variant("second"));
    rs->Update();
    EXPECT_EQ(m_conn->Scalar("SELECT ID FROM " + t + " WHERE NAME = 'second'").ToInt32(), 2);
    // Two rows still named 'same' show that the update reached just the current one.
    EXPECT_EQ(m_conn->Scalar("SELECT COUNT(*) FROM " + t + " WHERE NAME = 'same'").ToInt32(), 2);
    rs->MoveNext();
    rs->Delete();
    // Scalar gives Empty when no row comes back, which differs from the Null it gives for a stored
    // null.
    EXPECT_TRUE(m_conn->Scalar("SELECT ID FROM " + t + " WHERE ID = 3").IsEmpty());
    EXPECT_EQ(m_conn->Scalar("SELECT COUNT(*) FROM " + t).ToInt32(), 2);
}

TEST_P(RecordsetTest, TableWithoutKeyIsWrittenByRowAddress) {
    std::string t = MakeTable("NOKEY", "ID_ROOM INTEGER, ID_MESSAGE INTEGER");
    // Two identical rows and no key: no column value can single one out. ID_MESSAGE goes from 9, 9
    // to 10, 9 and then 11, 9, and deleting the second row leaves 11.
    for (int i = 0; i < 2; ++i) m_conn->Execute("INSERT INTO " + t + " VALUES (7, 9)");
    auto rs = OpenKeyset("SELECT ID_MESSAGE FROM " + t + " WHERE ID_ROOM = 7");
    ASSERT_EQ(rs->RecordCount(), 2);
    rs->Fields(0).SetValue(Variant(10));
    rs->Update();
    rs->Fields(0).SetValue(Variant(11));  // again on the same row: its address may have moved
    rs->Update();
    EXPECT_EQ(m_conn->Scalar("SELECT COUNT(*) FROM " + t + " WHERE ID_MESSAGE = 11").ToInt32(), 1);
    EXPECT_EQ(m_conn->Scalar("SELECT COUNT(*) FROM " + t + " WHERE ID_MESSAGE = 9").ToInt32(), 1);
    rs->MoveNext();
    rs->Delete();
    EXPECT_EQ(m_conn->Scalar("SELECT COUNT(*) FROM " + t).ToInt32(), 1);
    EXPECT_EQ(m_conn->Scalar("SELECT ID_MESSAGE FROM " + t).ToInt32(), 11);
}

TEST_P(RecordsetTest, DeleteWhileWalkingVisitsEveryRow) {
    std::string t = Numbered(5);
    auto rs = OpenKeyset("SELECT ID FROM " + t + " ORDER BY ID");
    std::vector<int> visited;
    while (!rs->EOF_()) {
        int id = rs->Fields("ID").Value().ToInt32();
        visited.push_back(id);
        if (id % 2 == 1) {
            // Delete leaves the position on the deleted row, so the MoveNext below goes to its
            // neighbour and skips none. IDs 1, 3 and 5 go, leaving 2 rows.
            rs->Delete();
            EXPECT_THROW(rs->Fields("ID"), ComError) << "a deleted row has no fields";
        }
        rs->MoveNext();
    }
    EXPECT_EQ(visited, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(m_conn->Scalar("SELECT COUNT(*) FROM " + t).ToInt32(), 2);
    EXPECT_EQ(rs->RecordCount(), 2);
}

TEST_P(RecordsetTest, UpdateOfARowDeletedMeanwhileFails) {
    std::string t = Numbered(2);
    auto rs = OpenKeyset("SELECT * FROM " + t + " WHERE ID = 1");
    m_conn->Execute("DELETE FROM " + t + " WHERE ID = 1");
    rs->Fields("NAME").SetValue(Variant("ghost"));
    // An update that finds no row to change is an error and does not turn into an insert: the one
    // row left is ID 2.
    EXPECT_THROW(rs->Update(), ComError);
    EXPECT_EQ(m_conn->Scalar("SELECT COUNT(*) FROM " + t).ToInt32(), 1);
    // Drops the pending change to NAME, so the Delete that follows is tried with no edit
    // outstanding; it fails as well, because the row is gone.
    rs->CancelUpdate();
    EXPECT_THROW(rs->Delete(), ComError);
}

TEST_P(RecordsetTest, ReadOnlyRefusesEveryChange) {
    std::string t = Numbered(1);
    auto rs = OpenStatic("SELECT * FROM " + t);
    EXPECT_THROW(rs->AddNew(), ComError);
    // On a read-only record set the assignment itself throws, before any Update.
    EXPECT_THROW(rs->Fields("NAME").SetValue(Variant("x")), ComError);
    EXPECT_THROW(rs->Update(), ComError);
    EXPECT_THROW(rs->Delete(), ComError);
    EXPECT_EQ(m_conn->Scalar("SELECT NAME FROM " + t).ToString(), "n1");
}

TEST_P(RecordsetTest, AJoinCannotBeWrittenBack) {
    std::string t = Numbered(1);
    auto rs = OpenKeyset("SELECT a.NAME FROM " + t + " a, " + t + " b WHERE a.ID = b.ID");
    // The assignment is accepted here, as the lock allows changes; it is Update that refuses,
    // since the row comes from two table references.
    rs->Fields("NAME").SetValue(Variant("x"));
    EXPECT_THROW(rs->Update(), ComError);
    EXPECT_EQ(m_conn->Scalar("SELECT NAME FROM " + t).ToString(), "n1");
}

TEST_P(RecordsetTest, CloseDropsAPendingAddNew) {
    std::string t = Numbered(0);
    auto rs = OpenKeyset(t);   // a bare table name
    rs->AddNew();
    rs->Fields("ID").SetValue(Variant(1));
    // Close discards the unsaved row, unlike a move, which stores pending changes first.
    rs->Close();
    EXPECT_EQ(m_conn->Scalar("SELECT COUNT(*) FROM " + t).ToInt32(), 0);
}

TEST_P(RecordsetTest, MovingOffAChangedRowStoresIt) {
    std::string t = Numbered(2);
    auto rs = OpenKeyset("SELECT * FROM " + t + " ORDER BY ID");
    rs->Fields("NAME").SetValue(Variant("moved"));
    // No Update is called: MoveNext writes the pending change before leaving the row, so code that
    // wants to abandon an edit must call CancelUpdate before moving.
    rs->MoveNext();
    EXPECT_EQ(m_conn->Scalar("SELECT NAME FROM " + t + " WHERE ID = 1").ToString(), "moved");
    rs->MovePrevious();
    EXPECT_EQ(rs->Fields("NAME").Value().ToString(), "moved");
}

TEST_P(RecordsetTest, ParametersBindTextsThatLookLikeSql) {
    std::string t = Numbered(2);
    // Two placeholders (the quoted one is text), no values: refused, not run with Nulls.
    EXPECT_THROW(OpenStatic("SELECT ID, '?' AS Q FROM " + t + " WHERE NAME = ? OR NAME = ?"), ComError);
    Recordset bound;
    // The quoted question mark takes no value, so two values match the two placeholders. The
    // second is compared as plain text and equals no name, leaving just the "n2" row; pasted into
    // the SQL, its OR would have matched both rows.
    bound.Open("SELECT ID, '?' AS Q FROM " + t + " WHERE NAME = ? OR NAME = ? ORDER BY ID", m_conn,
               CursorType::Static, LockType::ReadOnly, {Variant("n2"), Variant("x' OR '1'='1")});
    ASSERT_EQ(bound.RecordCount(), 1);
    EXPECT_EQ(bound.Fields("ID").Value().ToInt32(), 2);
    EXPECT_EQ(bound.Fields("Q").Value().ToString(), "?");
}

// Runs each test above once per engine, with EngineName supplying the suffix that tells the two
// runs apart.
INSTANTIATE_TEST_SUITE_P(Engines, RecordsetTest, TOLVA_ENGINES(), EngineName);

}  // namespace
}  // namespace tolva::data::testing
