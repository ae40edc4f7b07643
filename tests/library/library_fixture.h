#pragma once
// The file room of the sample forum (forum 1, room 2) on a real database of
// either engine, with its room folder, served through the real upload
// component; entries are posted as the browser posts them or written as rows.
#include <optional>
#include <string>

#include "tests/posting/posting_fixture.h"

namespace tolva::library_test {

using posting::Answer;
using posting::Call;
using posting::FilePart;

class FileRoomTest : public posting::PostingTest {
public:
    void SetUp() override;
    // The processing phase of the posting form.
    Answer PostEntry(const std::string& description, const std::string& href, std::optional<FilePart> file = std::nullopt,
                     int forum = 1, int room = 2, const std::function<void(TolvaForum&)>& setup = {});
    // A url-encoded POST of the handler with these fields.
    Answer Request(const std::string& query, const std::vector<std::pair<std::string, std::string>>& fields,
                   const std::function<void(TolvaForum&)>& setup = {}, const std::string& method = "POST");
    // An entry written as rows: author, description, file name or link.
    void AddEntry(int32_t id, int32_t author, const std::string& description, const std::string& fileName,
                  const std::string& href = "", int32_t room = 2, const std::string& approved = "",
                  const std::string& date = "2024-05-01 10:00:00");
    void Moderate(const std::string& address);
    int32_t LastLinkId() const;
    std::filesystem::path FileRoom() const { return site->RoomFolder(1, 2); }
};

}  // namespace tolva::library_test
