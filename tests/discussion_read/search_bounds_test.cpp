// The bounds of a search on both engines: a pattern with too many
// wildcards, a statement past its time limit and a search past the number
// that may run at once all answer as a search that found nothing, at once,
// and the lists of other rooms answer while searches run.
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include "tests/discussion_read/read_fixture.h"

namespace tolva::test {
namespace {

using namespace std::chrono_literals;
using Ids = std::vector<int>;

class SearchBounds : public ReadRoom {
protected:
    void SetUp() override {
        ReadRoom::SetUp();
        User(1, "Ann", "Lee", Variant::Null());
    }
    void Registry(const std::vector<std::string>& lines) { UseForumRegistry(m_folder, lines, true); }
    static std::string Dword(const char* name, int value) {
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08x", value);
        return "\"" + std::string(name) + "\"=dword:" + hex;
    }
    // Long bodies that a literal pattern of many letters matches only at
    // their end: each place of the body starts a comparison of the whole
    // pattern, so an unbound search of them runs for many seconds.
    void LoadLongBodies(int count) {
        const std::string body = std::string(1024 * 1024, 'a') + kNeedle;
        for (int i = 0; i < count; ++i)
            Thread(100 + i, 1, "long " + std::to_string(i), "2024-02-01 10:00:00", body);
    }
    std::string Search(const std::string& criteria, int room = 1) {
        return Request("QUERY=FORUM_MSG_LIST&ID_FORUM=1&ID_ROOM=" + std::to_string(room) +
                           "&REFRESHFRAMES=YES&CRITERIA=" + Enc(criteria),
                       Settings())
            .Body();
    }
    // The answer of a search that found nothing, with the search kept in its forms.
    static bool FoundNothing(const std::string& body, const std::string& criteria) {
        return RowIds(body).empty() && Has(body, "Affiche_Entete(0 , 0);") &&
               Has(body, Hidden("CRITERIA", criteria)) && Has(body, "</BODY>\r\n</HTML>\r\n");
    }

    inline static const std::string kNeedle = std::string(240, 'a') + "needle";
};

TEST_P(SearchBounds, APatternWithTooManyWildcardsIsNotRun) {
    std::string many;   // "a_a_..._b": 124 wildcards, as a guest may send
    for (int i = 0; i < 124; ++i) many += "a_";
    many += "b";
    std::string ten;    // ten wildcards and the two ends: still run
    for (int i = 0; i < 10; ++i) ten += "a_";
    ten += "b";
    Thread(1, 1, many, "2024-01-01 10:00:00", "plain");
    Thread(2, 1, ten, "2024-01-02 10:00:00", "plain");
    struct Case { std::string criteria; Ids rows; };
    const Case cases[] = {{many, {}}, {many.substr(0, 30) + "%", {}}, {ten, {2, 1}}, {"a_a_", {2, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.criteria);
        const std::string body = Search(c.criteria);
        EXPECT_EQ(RowIds(body), c.rows);
        if (c.rows.empty()) {
            EXPECT_TRUE(FoundNothing(body, c.criteria));
        }
    }
}

TEST_P(SearchBounds, ASearchPastItsTimeAnswersAsFoundNothing) {
    Registry({Dword("SearchTimeLimit", 500)});
    LoadLongBodies(8);
    // The same pattern over a short body in room 2 is found under the same bound.
    Thread(2, 1, "short", "2024-01-01 10:00:00", kNeedle, Variant::Null(), 2);
    const std::string body = Search(kNeedle);
    EXPECT_TRUE(FoundNothing(body, kNeedle));
    EXPECT_EQ(body.rfind("<html>\r\n<head>\r\n<STYLE>", 0), 0u);
    EXPECT_EQ(RowIds(Search(kNeedle, 2)), (Ids{2}));
    // The connection that timed out serves the next request unbound.
    EXPECT_EQ(RowIds(List("")).size(), 8u);
    EXPECT_EQ(m_db->Count("SELECT COUNT(*) FROM MESSAGE"), 9);
}

// With one search place, a search that holds it makes the next one answer
// at once, and the list of another room answers while it still runs.
TEST_P(SearchBounds, SearchesPastTheirNumberAnswerAtOnceAndOtherRoomsList) {
    // The slow search's limit leaves a loaded machine time for both other answers.
    Registry({Dword("SearchTimeLimit", 6000), Dword("MaxSearches", 1)});
    LoadLongBodies(16);
    Thread(2, 1, "in room 2", "2024-01-01 10:00:00", "short needle", Variant::Null(), 2);
    RecountAll(*m_connection);
    m_blnRecountFirst = false;   // the fixture's connection stays on this thread

    // The slow search is started until it holds the place (a probe that
    // holds it for a moment may turn it away): a search of room 2 is then
    // turned away, before that it finds its thread.
    std::future<std::string> slow;
    std::string refused;
    for (int attempt = 0; attempt < 20 && !FoundNothing(refused, "needle"); ++attempt) {
        slow = std::async(std::launch::async, [this] { return Search(kNeedle); });
        while (slow.wait_for(0s) != std::future_status::ready) {
            refused = Search("needle", 2);
            if (RowIds(refused).empty()) break;
            std::this_thread::sleep_for(5ms);
        }
        if (!FoundNothing(refused, "needle")) slow.get();
    }
    ASSERT_TRUE(FoundNothing(refused, "needle"));
    const std::string other = Request("QUERY=FORUM_MSG_LIST&ID_FORUM=1&ID_ROOM=2&REFRESHFRAMES=YES", Settings()).Body();
    EXPECT_EQ(RowIds(other), (Ids{2}));
    EXPECT_TRUE(Has(other, "Affiche_Entete(1 , 0);"));
    // Both answers came while the slow search still ran.
    EXPECT_EQ(slow.wait_for(0s), std::future_status::timeout);

    EXPECT_TRUE(FoundNothing(slow.get(), kNeedle));   // stopped at its time limit
    // The place is free again.
    EXPECT_EQ(RowIds(Search("needle", 2)), (Ids{2}));
}

INSTANTIATE_TEST_SUITE_P(Engines, SearchBounds, ::testing::Values("sqlite", "postgresql"));

}  // namespace
}  // namespace tolva::test
