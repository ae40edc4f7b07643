/*
 * Prepares a file room with its folder and a signed-in user, and turns short calls of the tests
 * into requests to the site. PostEntry and Request go through the handlers, while AddEntry and
 * Moderate write to the tables directly, past the handlers' checks. Both sides work on the one
 * site that SetUp has to find ready, so a test can plant rows, send a request and then read what
 * changed.
 */
#include "tests/library/library_fixture.h"

#include "common/room_counts.h"

namespace tolva::library_test {

void FileRoomTest::SetUp() {
    posting::PostingTest::SetUp();
    // The base may leave no usable site, and the steps below would then work on a null or unready
    // one.
    if (!site || !site->Ready()) return;
    std::filesystem::create_directories(FileRoom());
    // The signed-in user has a row, as the entry page makes it on the first visit.
    site->AddUser(10, site->user.name, site->user.email);
}

Answer FileRoomTest::PostEntry(const std::string& description, const std::string& href, std::optional<FilePart> file,
                               int forum, int room, const std::function<void(TolvaForum&)>& setup) {
    Call call;
    call.query = "QUERY=FORUM_LINK_NEW&TRAITEMENT=YES&ID_ROOM=" + std::to_string(room);
    // 77 is not the signed-in user's id, which is 10, so a handler that took the author from this
    // field would store a visibly wrong one.
    call.fields = {{"DESCRIPTION", description}, {"HREF", href}, {"ID_AUTHOR", "77"}, {"ID_FORUM", std::to_string(forum)}};
    call.file = std::move(file);
    return site->Serve(call, setup);
}

Answer FileRoomTest::Request(const std::string& query, const std::vector<std::pair<std::string, std::string>>& fields,
                             const std::function<void(TolvaForum&)>& setup, const std::string& method) {
    Call call;
    call.method = method;
    call.multipart = false;
    call.fields = {{"QUERY", query}};
    call.fields.insert(call.fields.end(), fields.begin(), fields.end());
    // A GET carries its fields in the query string.
    if (method != "POST") {
        for (const auto& [name, value] : call.fields) {
            call.query += (call.query.empty() ? "" : "&") + Server::URLEncode(name) + "=" + Server::URLEncode(value);
        }
        // The fields are in the query by now; left here they would be passed a second time.
        call.fields.clear();
    }
    return site->Serve(call, setup);
}

// Empty texts for file name, link and approval become null. A file name brings a fixed size of
// 3000 but no file; a test that needs one on disk writes it itself. The one date fills both date
// columns.
void FileRoomTest::AddEntry(int32_t id, int32_t author, const std::string& description, const std::string& fileName,
                            const std::string& href, int32_t room, const std::string& approved, const std::string& date) {
    auto c = site->Db().Open();
    c->Execute("INSERT INTO LINK (ID_LINK, ID_AUTHOR, FILENAME, FILESIZE, HREF, DESCRIPTION, DATE_CREATION, DATE_UPDATE, "
               "APPROVED) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
               {Variant(id), Variant(author), fileName.empty() ? Variant::Null() : Variant(fileName),
                fileName.empty() ? Variant::Null() : Variant(int32_t(3000)), href.empty() ? Variant::Null() : Variant(href),
                Variant(description), Variant(date), Variant(date), approved.empty() ? Variant::Null() : Variant(approved)});
    c->Execute("INSERT INTO ROOM_LINK (ID_ROOM, ID_LINK) VALUES (" + std::to_string(room) + ", " + std::to_string(id) + ")");
    // Rows written past the handlers: the room's kept counts are made again.
    RecountRoom(*c, room);
    c->Close();
}

void FileRoomTest::Moderate(const std::string& address) {
    site->Db().Run("UPDATE FORUM SET MODERATOR = '" + address + "' WHERE ID_FORUM = 1");
}

int32_t FileRoomTest::LastLinkId() const {
    // MAX over an empty table gives one row holding null, which becomes 0.
    const Variant id = site->Db().Scalar("SELECT MAX(ID_LINK) FROM LINK");
    return id.IsNull() || id.IsEmpty() ? 0 : id.ToInt32();
}

}  // namespace tolva::library_test
