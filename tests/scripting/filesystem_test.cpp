/*
 * Runs the fs helpers on names, path strings and a real directory tree, and checks what they
 * return, throw and leave on disk. The two table tests make no files; the fixture tests work in a
 * scratch directory that exists only for the length of one test. There the calls under test get
 * backslash paths, while set-up and checks mostly use std::filesystem, so the disk is judged
 * independently of the helpers. Refusals are expected as a ComError, which ErrorOf turns into a
 * number.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/automation/error.h"
#include "platform/scripting/filesystem.h"

namespace tolva {
namespace {

namespace stdfs = std::filesystem;

class FileSystem : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test runs going on at the same time apart, and the test name does
        // so for tests within one process.
        m_root = stdfs::temp_directory_path() / ("tolva-fs-" + std::to_string(::getpid()) + "-" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids come round again, so a run that died may have left this very directory;
        // remove_all accepts a path that is not there.
        stdfs::remove_all(m_root);
        stdfs::create_directories(m_root);
    }
    void TearDown() override { stdfs::remove_all(m_root); }
    // The components' way of writing a path: "\" between parts.
    std::string Win(const std::string& rel) const {
        // Only the join and what the caller writes use backslashes; a root of /tmp/r and
        // "Forum1\\Room2" give /tmp/r\Forum1\Room2, so the helpers must cope with both separators
        // in one path.
        std::string p = m_root.string() + "\\" + rel;
        return p;
    }
    static std::string Contents(const stdfs::path& p) {
        // A file that cannot be opened reads as an empty string, just like an empty file, so the
        // file must be readable before its contents are compared.
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    stdfs::path m_root;
};

// Returns 0 when f throws nothing. Exceptions other than ComError pass through and fail the
// running test, so a refusal of the wrong kind is not mistaken for an error number.
int32_t ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ComError& e) {
        return e.Number();
    }
    return 0;
}

TEST(PlainFileName, Table) {
    // The name is a std::string and not a char pointer because one case holds a NUL, which would
    // otherwise cut "a\0b" down to the plain name "a".
    struct Case { std::string name; bool plain; };
    const Case cases[] = {
        {"report.pdf", true},
        {"r\xC3\xA9sum\xC3\xA9 final.docx", true},
        {"\xE6\x97\xA5\xE6\x9C\xAC.txt", true},
        {"\xF0\x9F\x98\x80.png", true},
        {".hidden", true},
        {"a..b", true},
        {"star*and?.txt", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"a\\b", false},
        {"c:evil", false},
        {std::string("a\0b", 3), false},
        {"line\nbreak", false},
        {"tab\there", false},
        {"del\x7F", false},
        {"c1\xC2\x85name", false},     // U+0085, a C1 control
        {"c1\xC2\x9F", false},
        {"nbsp\xC2\xA0ok", true},      // U+00A0 is no control
        {"bad\xFFutf8", false},
        {"cut\xC3", false},
        {"overlong\xC0\xAF", false},   // an overlong "/"
        {"surrogate\xED\xA0\x80", false},
    };
    // The quotes make an empty name visible in a failure message.
    for (const auto& c : cases) EXPECT_EQ(fs::IsPlainFileName(c.name), c.plain) << '"' << c.name << '"';
}

TEST(PathText, ToPhysicalAndBuildPath) {
    EXPECT_EQ(fs::ToPhysical("\\srv\\upload\\Forum1\\Room2\\a.txt"), "/srv/upload/Forum1/Room2/a.txt");
    struct Case { const char* path; const char* name; const char* joined; };
    // Exactly one separator ends up between the parts, whether neither, one or both bring their
    // own; a path ending in "/" keeps it and gets no backslash. An empty part adds no separator,
    // so the other comes back unchanged.
    const Case cases[] = {
        {"C:\\up", "Forum1", "C:\\up\\Forum1"},
        {"C:\\up\\", "Forum1", "C:\\up\\Forum1"},
        {"C:\\up", "\\Forum1", "C:\\up\\Forum1"},
        {"C:\\up\\", "\\Forum1", "C:\\up\\Forum1"},
        {"/srv/up/", "Forum1", "/srv/up/Forum1"},
        {"", "Forum1", "Forum1"},
        {"/srv/up", "", "/srv/up"},
    };
    for (const auto& c : cases) EXPECT_EQ(fs::BuildPath(c.path, c.name), c.joined) << c.path << " + " << c.name;
}

TEST_F(FileSystem, FoldersCreatedOneLevelAndDeletedWithContents) {
    std::string forum = Win("Forum1");
    EXPECT_FALSE(fs::FolderExists(forum));
    fs::CreateFolder(forum);
    EXPECT_TRUE(fs::FolderExists(forum));
    EXPECT_TRUE(stdfs::is_directory(m_root / "Forum1"));
    EXPECT_NE(ErrorOf([&] { fs::CreateFolder(forum); }), 0);               // exists
    EXPECT_NE(ErrorOf([&] { fs::CreateFolder(Win("No\\Room1")); }), 0);    // parent missing
    // The failed call must not have made the missing parent on its way.
    EXPECT_FALSE(stdfs::exists(m_root / "No"));

    fs::CreateFolder(Win("Forum1\\Room2"));
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // next check.
    std::ofstream(m_root / "Forum1" / "Room2" / "a.txt") << "x";
    EXPECT_TRUE(fs::FileExists(Win("Forum1\\Room2\\a.txt")));
    // Each predicate answers for its own kind only: a folder is no file, and a file is no folder,
    // though both paths exist.
    EXPECT_FALSE(fs::FileExists(Win("Forum1\\Room2")));
    EXPECT_FALSE(fs::FolderExists(Win("Forum1\\Room2\\a.txt")));

    fs::DeleteFolder(forum);
    EXPECT_FALSE(stdfs::exists(m_root / "Forum1"));
    EXPECT_NE(ErrorOf([&] { fs::DeleteFolder(forum); }), 0);
}

TEST_F(FileSystem, DeleteFolderDoesNotFollowALink) {
    stdfs::create_directory(m_root / "keep");
    std::ofstream(m_root / "keep" / "precious.txt") << "x";
    stdfs::create_directory_symlink(m_root / "keep", m_root / "link");
    // The call must refuse the link itself. Following it would empty "keep", which lies outside
    // the folder that was named.
    EXPECT_NE(ErrorOf([&] { fs::DeleteFolder(Win("link")); }), 0);
    EXPECT_TRUE(stdfs::exists(m_root / "keep" / "precious.txt"));
}

TEST_F(FileSystem, DeleteFileTakesNamesLiterally) {
    std::ofstream(m_root / "a.txt") << "a";
    std::ofstream(m_root / "b.txt") << "b";
    // An asterisk is an ordinary character in a POSIX file name, so this file can stand beside two
    // others that the same text would match as a pattern.
    std::ofstream(m_root / "*.txt") << "star";
    fs::DeleteFile(Win("*.txt"));
    EXPECT_TRUE(stdfs::exists(m_root / "a.txt"));
    EXPECT_TRUE(stdfs::exists(m_root / "b.txt"));
    EXPECT_FALSE(stdfs::exists(m_root / "*.txt"));
    // With the literal file gone the name matches nothing, and that is an error even though a.txt
    // and b.txt are still there.
    EXPECT_NE(ErrorOf([&] { fs::DeleteFile(Win("*.txt")); }), 0);
    stdfs::create_directory(m_root / "dir");
    EXPECT_NE(ErrorOf([&] { fs::DeleteFile(Win("dir")); }), 0);
    EXPECT_TRUE(stdfs::is_directory(m_root / "dir"));
}

// Only a file without any write bit is read-only; without force it stays and
// the delete says "Permission denied", also for root, whom unlink would obey.
TEST_F(FileSystem, DeleteFileRefusesAReadOnlyFileUnlessForced) {
    // The constant is above the int32_t maximum, so the cast makes it negative (-2146828218), the
    // form in which Number() is compared.
    constexpr int32_t kPermissionDenied = static_cast<int32_t>(0x800A0046);
    struct Case {
        const char* name;
        stdfs::perms mode;
        bool force;
        bool stays;
    };
    const Case cases[] = {
        {"read-only", stdfs::perms::owner_read | stdfs::perms::group_read | stdfs::perms::others_read, false, true},
        {"no bits at all", stdfs::perms::none, false, true},
        {"read-only, forced", stdfs::perms::owner_read, true, false},
        {"owner may write", stdfs::perms::owner_read | stdfs::perms::owner_write, false, false},
        {"only the group may write", stdfs::perms::owner_read | stdfs::perms::group_write, false, false},
        {"only others may write", stdfs::perms::others_write, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const stdfs::path file = m_root / "stored.txt";
        std::ofstream(file) << "kept";
        // The mode is set after writing, since an ordinary user could not open a read-only file
        // for output.
        stdfs::permissions(file, c.mode);
        const stdfs::perms write = stdfs::perms::owner_write | stdfs::perms::group_write | stdfs::perms::others_write;
        // Any one write bit is enough: for owner_read | group_write the mask leaves group_write,
        // so the file is not read-only, although its owner may not write to it.
        EXPECT_EQ(fs::IsReadOnlyFile(Win("stored.txt")), (c.mode & write) == stdfs::perms::none);
        EXPECT_EQ(ErrorOf([&] { fs::DeleteFile(Win("stored.txt"), c.force); }), c.stays ? kPermissionDenied : 0);
        EXPECT_EQ(stdfs::exists(file), c.stays);
        if (c.stays) {
            // An ordinary user cannot read a file with no mode bits, so access is restored before
            // the contents are compared. The file then goes, because the next case creates the
            // same name afresh.
            stdfs::permissions(file, stdfs::perms::owner_all);
            EXPECT_EQ(Contents(file), "kept");
            stdfs::remove(file);
        }
    }
    // A link carries no mark of its own: it goes, its read-only target stays.
    std::ofstream(m_root / "target.txt") << "t";
    stdfs::permissions(m_root / "target.txt", stdfs::perms::owner_read);
    stdfs::create_symlink(m_root / "target.txt", m_root / "link.txt");
    EXPECT_EQ(ErrorOf([&] { fs::DeleteFile(Win("link.txt")); }), 0);
    // symlink_status looks at the link itself; a plain exists would follow it and miss a link left
    // dangling by a deleted target.
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(m_root / "link.txt")));
    EXPECT_TRUE(stdfs::exists(m_root / "target.txt"));
    stdfs::permissions(m_root / "target.txt", stdfs::perms::owner_all);
}

// A folder that holds a read-only file anywhere below is left whole without
// force, so nothing of it is half gone; with force it goes.
TEST_F(FileSystem, DeleteFolderRefusesATreeWithAReadOnlyFileUnlessForced) {
    constexpr int32_t kPermissionDenied = static_cast<int32_t>(0x800A0046);
    stdfs::create_directories(m_root / "Forum1" / "Room2");
    std::ofstream(m_root / "Forum1" / "first.txt") << "1";
    std::ofstream(m_root / "Forum1" / "Room2" / "locked.txt") << "2";
    stdfs::permissions(m_root / "Forum1" / "Room2" / "locked.txt", stdfs::perms::owner_read);
    EXPECT_TRUE(fs::HoldsReadOnlyFile(Win("Forum1")));
    EXPECT_TRUE(fs::HoldsReadOnlyFile(Win("Forum1\\")));
    // The locked file sits one level down beside a writable first.txt higher up. A delete that
    // checked files only as it reached them could already have removed first.txt, so the refusal
    // has to come before anything is removed.
    EXPECT_EQ(ErrorOf([&] { fs::DeleteFolder(Win("Forum1")); }), kPermissionDenied);
    EXPECT_TRUE(stdfs::exists(m_root / "Forum1" / "first.txt"));
    EXPECT_TRUE(stdfs::exists(m_root / "Forum1" / "Room2" / "locked.txt"));

    // A read-only file reached only through a link is not in the tree.
    stdfs::create_directories(m_root / "Other");
    std::ofstream(m_root / "Other" / "outside.txt") << "o";
    stdfs::permissions(m_root / "Other" / "outside.txt", stdfs::perms::owner_read);
    stdfs::create_directories(m_root / "Forum2");
    stdfs::create_directory_symlink(m_root / "Other", m_root / "Forum2" / "link");
    EXPECT_FALSE(fs::HoldsReadOnlyFile(Win("Forum2")));
    // A missing folder answers false here and does not throw, unlike DeleteFolder on a missing
    // path.
    EXPECT_FALSE(fs::HoldsReadOnlyFile(Win("Missing")));
    // No force is needed, as the link is removed as an entry of Forum2 and the read-only file
    // behind it is left alone.
    EXPECT_EQ(ErrorOf([&] { fs::DeleteFolder(Win("Forum2")); }), 0);
    EXPECT_TRUE(stdfs::exists(m_root / "Other" / "outside.txt"));

    EXPECT_EQ(ErrorOf([&] { fs::DeleteFolder(Win("Forum1"), true); }), 0);
    EXPECT_FALSE(stdfs::exists(m_root / "Forum1"));
    stdfs::permissions(m_root / "Other" / "outside.txt", stdfs::perms::owner_all);
}

TEST_F(FileSystem, CreateExclusiveNeverOverwrites) {
    std::ofstream(m_root / "taken.txt") << "original";
    stdfs::create_directory(m_root / "folder");
    // target.txt is never created, so the link dangles: its name is taken although a check that
    // follows links would call it free.
    stdfs::create_symlink(m_root / "target.txt", m_root / "dangling");
    int fd = -1;
    for (const char* name : {"taken.txt", "folder", "dangling"}) {
        // A taken name is reported by false, not by an exception, and the descriptor variable
        // keeps its -1.
        EXPECT_FALSE(fs::CreateExclusive(Win(name), fd)) << name;
        EXPECT_EQ(fd, -1);
    }
    EXPECT_EQ(Contents(m_root / "taken.txt"), "original");
    EXPECT_FALSE(stdfs::exists(m_root / "target.txt"));  // the link was not followed

    // These are ASSERTs because the write and close below need a valid descriptor.
    ASSERT_TRUE(fs::CreateExclusive(Win("new.txt"), fd));
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "fresh", 5), 5);
    ::close(fd);
    EXPECT_EQ(Contents(m_root / "new.txt"), "fresh");
    // The file this test has just made now counts as taken too, and its five bytes must survive
    // the second attempt.
    EXPECT_FALSE(fs::CreateExclusive(Win("new.txt"), fd));
    EXPECT_EQ(Contents(m_root / "new.txt"), "fresh");

    // A missing folder is a failure of its own, not "name taken".
    EXPECT_NE(ErrorOf([&] { fs::CreateExclusive(Win("NoRoom\\x.txt"), fd); }), 0);
}

}  // namespace
}  // namespace tolva
