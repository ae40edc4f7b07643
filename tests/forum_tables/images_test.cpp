/*
 * Checks the forum's picture table against the address members of ForumImages and against the GIF
 * files on disk. kMembers is the expected list; the address and order tests compare the code with
 * it, while the file tests walk kForumImageFiles and decode the pictures with ReadGif. The last
 * test runs the drawing script in a temporary folder and compares its output byte by byte with the
 * files in the source tree.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "forum/shell/tables/images.h"
#include "gif_reader.h"

namespace tolva {
namespace {

namespace fs = std::filesystem;

// Built from the source tree's path, so the tests find the pictures whatever the working directory
// is; the build has to define TOLVA_SOURCE_DIR.
const fs::path kImageFolder = fs::path(TOLVA_SOURCE_DIR) / "site" / "images";

// A file that cannot be opened gives an empty vector rather than an error; ReadGif then refuses it
// as truncated at byte 0.
std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Pairs a pointer to a data member with its file name, so a loop can read images.*member instead
// of naming 26 fields.
struct MemberCase { std::string ForumImages::*member; const char* file; };
// The order counts: TableKeepsTheFixedOrder compares this list with kForumImageFiles index by
// index.
const MemberCase kMembers[] = {
    {&ForumImages::m_strIMAGE_NULL, "null.gif"},
    {&ForumImages::m_strIMAGE_WAIT, "wait.gif"},
    {&ForumImages::m_strIMAGE_SORT_UP, "sort_up.gif"},
    {&ForumImages::m_strIMAGE_SORT_DOWN, "sort_down.gif"},
    {&ForumImages::m_strIMAGE_NEWFILEA, "newfilea.gif"},
    {&ForumImages::m_strIMAGE_NEWFILED, "newfiled.gif"},
    {&ForumImages::m_strIMAGE_SENDFILA, "sendfila.gif"},
    {&ForumImages::m_strIMAGE_SENDFILD, "sendfild.gif"},
    {&ForumImages::m_strIMAGE_NEWMSGA, "newmsga.gif"},
    {&ForumImages::m_strIMAGE_NEWMSGD, "newmsgd.gif"},
    {&ForumImages::m_strIMAGE_SENDMSGA, "sendmsga.gif"},
    {&ForumImages::m_strIMAGE_SENDMSGD, "sendmsgd.gif"},
    {&ForumImages::m_strIMAGE_REPMSGA, "repmsga.gif"},
    {&ForumImages::m_strIMAGE_REPMSGD, "repmsgd.gif"},
    {&ForumImages::m_strIMAGE_DELETEA, "deletea.gif"},
    {&ForumImages::m_strIMAGE_DELETED, "deleted.gif"},
    {&ForumImages::m_strIMAGE_CLOSE, "close.gif"},
    {&ForumImages::m_strIMAGE_LINEH, "lineh.gif"},
    {&ForumImages::m_strIMAGE_LINEVIN, "linevin.gif"},
    {&ForumImages::m_strIMAGE_LINEVOUT, "linevout.gif"},
    {&ForumImages::m_strIMAGE_LINEVSHORT, "linevshort.gif"},
    {&ForumImages::m_strIMAGE_PLUS, "plus.gif"},
    {&ForumImages::m_strIMAGE_MINUS, "minus.gif"},
    {&ForumImages::m_strIMAGE_UNSELECTED, "unselected.gif"},
    {&ForumImages::m_strIMAGE_SELECTED, "selected.gif"},
    {&ForumImages::m_strIMAGE_OK, "Ok.gif"},
};

TEST(ForumImages, AddressesAreTheBaseJoinedWithEachFile) {
    // The slash is added for an empty base as well, which makes "/null.gif", an address from the
    // site root.
    for (const std::string base : {"", "/TolvaForum/images", "/site/pics", "http://127.0.0.1:8080/img"}) {
        SCOPED_TRACE("base '" + base + "'");
        ForumImages images;
        images.SetImagePaths(base);
        for (const MemberCase& c : kMembers) EXPECT_EQ(images.*c.member, base + "/" + c.file);
    }
}

TEST(ForumImages, TableKeepsTheFixedOrder) {
    // The loop below uses one index for both arrays, so the test must stop here if their lengths
    // differ.
    ASSERT_EQ(std::size(kMembers), kForumImageFiles.size());
    std::set<std::string> files;
    for (size_t i = 0; i < kForumImageFiles.size(); ++i) {
        SCOPED_TRACE(kMembers[i].file);
        EXPECT_STREQ(kForumImageFiles[i].file, kMembers[i].file);
        EXPECT_EQ(kForumImageFiles[i].member, kMembers[i].member);
        files.insert(kForumImageFiles[i].file);
    }
    // A set drops repeats, so 26 means that no file name occurs twice.
    EXPECT_EQ(files.size(), 26u);
}

TEST(ForumImages, RebuildingReplacesEveryAddress) {
    ForumImages images;
    images.SetImagePaths("/old");
    // An empty base after a filled one shows that addresses are assigned afresh: nothing of "/old"
    // may remain.
    images.SetImagePaths("");
    EXPECT_EQ(images.m_strIMAGE_NULL, "/null.gif");
    EXPECT_EQ(images.m_strIMAGE_WAIT, "/wait.gif");
    EXPECT_EQ(images.m_strIMAGE_OK, "/Ok.gif");
}

// The sizes the pages write into their img tags; a picture of another size
// would be stretched there.
TEST(ForumImages, EveryFileIsAGifOfTheSizeThePagesUse) {
    struct Size { int width, height; };
    // Gives the size the pages rely on, or nullopt for a file without a fixed size here. That
    // leaves wait.gif and lineh.gif, which must still decode but may have any size.
    auto expected = [](const std::string& file) -> std::optional<Size> {
        static const std::set<std::string> buttons = {
            "newfilea.gif", "newfiled.gif", "sendfila.gif", "sendfild.gif", "newmsga.gif", "newmsgd.gif",
            "sendmsga.gif", "sendmsgd.gif", "repmsga.gif", "repmsgd.gif", "deletea.gif", "deleted.gif", "close.gif"};
        if (buttons.count(file)) return Size{32, 18};
        if (file == "null.gif") return Size{1, 1};
        if (file == "sort_up.gif" || file == "sort_down.gif") return Size{8, 7};
        if (file == "linevin.gif" || file == "linevout.gif") return Size{3, 30};
        if (file == "linevshort.gif") return Size{3, 22};
        if (file == "plus.gif" || file == "minus.gif") return Size{13, 13};
        if (file == "selected.gif" || file == "unselected.gif") return Size{6, 11};
        if (file == "Ok.gif") return Size{32, 15};
        return std::nullopt;
    };
    for (const ForumImageEntry& entry : kForumImageFiles) {
        SCOPED_TRACE(entry.file);
        const fs::path path = kImageFolder / entry.file;
        ASSERT_TRUE(fs::is_regular_file(path)) << path;
        const std::vector<uint8_t> bytes = ReadFile(path);
        // Guards the next check, which takes the first six bytes by iterator.
        ASSERT_GE(bytes.size(), 6u);
        // Stricter than ReadGif, which also accepts GIF87a.
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");
        std::string error;
        const std::optional<test::GifImage> gif = test::ReadGif(bytes, error);
        // Has to be an ASSERT, since gif is dereferenced below; the reader's error text becomes
        // the failure message.
        ASSERT_TRUE(gif) << error;
        if (const std::optional<Size> size = expected(entry.file)) {
            EXPECT_EQ(gif->width, size->width);
            EXPECT_EQ(gif->height, size->height);
        }
    }
}

TEST(ForumImages, BlankPictureIsOneTransparentPixel) {
    std::string error;
    const std::optional<test::GifImage> gif = test::ReadGif(ReadFile(kImageFolder / "null.gif"), error);
    ASSERT_TRUE(gif) << error;
    ASSERT_EQ(gif->firstFrame.size(), 1u);
    ASSERT_TRUE(gif->transparentIndex);
    // The sole pixel must use the very index marked transparent; a transparent index alone would
    // not make the picture invisible.
    EXPECT_EQ(gif->firstFrame[0], *gif->transparentIndex);
}

TEST(ForumImages, ReaderRefusesDamagedFiles) {
    std::vector<uint8_t> good = ReadFile(kImageFolder / "wait.gif");
    // Makes the edits below valid: index 3 must exist and ten bytes must be there to cut off.
    ASSERT_GT(good.size(), 40u);
    struct Case { const char* what; std::vector<uint8_t> bytes; };
    std::vector<uint8_t> badHeader = good;
    badHeader[3] = 'X';
    std::vector<uint8_t> truncated(good.begin(), good.end() - 10);
    // ReadGif accepts a file only if it ends with the trailer, so dropping one byte removes just
    // that and the reader runs out while looking for the next block.
    std::vector<uint8_t> noTrailer(good.begin(), good.end() - 1);
    for (const Case& c : {Case{"header", badHeader}, Case{"truncated", truncated}, Case{"no trailer", noTrailer},
                          Case{"empty", {}}}) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(test::ReadGif(c.bytes, error));
        EXPECT_NE(error, "");
    }
}

// The committed pictures are what the generator draws, so a change to one
// without the other shows here.
TEST(ForumImages, GeneratorRedrawsTheCommittedFiles) {
    // A machine without python3 skips this test instead of failing it.
    if (std::system("python3 --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    // The process id keeps test runs going on at the same time out of each other's folder.
    const fs::path out = fs::temp_directory_path() / ("forum_images_" + std::to_string(::getpid()));
    fs::create_directories(out);
    // The single quotes keep a path with spaces together as one shell argument.
    const std::string command = "python3 '" + (kImageFolder / "draw_images.py").string() + "' '" + out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const ForumImageEntry& entry : kForumImageFiles) {
        SCOPED_TRACE(entry.file);
        // EXPECT rather than ASSERT lets the loop go on, so one run names all the pictures that
        // differ.
        EXPECT_EQ(ReadFile(out / entry.file), ReadFile(kImageFolder / entry.file));
    }
    fs::remove_all(out);
}

}  // namespace
}  // namespace tolva
