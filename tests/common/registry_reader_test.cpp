/*
 * Checks reading values from a registry file: which values count as empty, which status a query
 * returns, and whether changes to the file are noticed. The fixture points the shared registry at
 * a file in a temporary directory, the tests rewrite that file, and the reader functions are then
 * asked for the same value in several ways.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "common/registry_reader.h"
#include "platform/registry/registry.h"

namespace tolva {
namespace {

namespace stdfs = std::filesystem;

class RegistryReader : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep parallel runs apart. The directory is cleared first in
        // case an earlier run with the same id left files behind.
        m_dir = stdfs::temp_directory_path() / ("tolva-common-reg-" + std::to_string(::getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        stdfs::remove_all(m_dir);
        stdfs::create_directories(m_dir);
        m_file = (m_dir / "registry.reg").string();
        registry::SetRegistryFile(m_file);
        registry::SetRegistryCheckInterval(std::chrono::milliseconds(0));  // each case rewrites the file
    }
    // The registry settings outlive the test, so they are changed back before the directory goes;
    // otherwise the registry would still point at a deleted file.
    void TearDown() override {
        registry::SetRegistryCheckInterval(std::chrono::seconds(1));
        registry::SetRegistryFile("");
        stdfs::remove_all(m_dir);
    }
    // Binary mode keeps line ends and UTF-16 bytes as given. The temporary stream closes at the
    // end of the statement, so the content is in the file before the next read.
    void Write(const std::string& bytes) { std::ofstream(m_file, std::ios::binary | std::ios::trunc) << bytes; }
    stdfs::path m_dir;
    std::string m_file;
};

// Writes the byte order mark FF FE and then each character followed by a zero byte, which is
// correct UTF-16 for ASCII input only.
std::string Utf16Le(const std::string& ascii) {
    std::string out("\xFF\xFE", 2);
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// Ends inside the key section, so a test can append value lines directly.
const std::string kHead = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvane\\TolvaForum]\r\n";

// A value is empty when it is missing, has an unsupported type or is a string of length zero. A
// single blank and a dword of 0 are not empty.
TEST_F(RegistryReader, EmptinessRule) {
    struct Case {
        const char* what;
        std::optional<std::string> file;  // nullopt: no file at all
        Variant value;
        bool empty;
        int32_t status;
    };
    // Dword digits are hexadecimal, so 10000000 reads as 268435456. The file for the missing key
    // holds a longer key name with the same beginning, which must not match.
    const Case cases[] = {
        {"missing file", std::nullopt, Variant(), true, kRegistryInvalidHandle},
        {"missing key", std::string("REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvane\\TolvaForumAdm]\r\n\"Tile\"=\"2\"\r\n"),
         Variant(), true, kRegistryInvalidHandle},
        {"missing value", kHead + "\"Other\"=\"2\"\r\n", Variant(), true, kRegistryNotFound},
        {"empty string", kHead + "\"Tile\"=\"\"\r\n", Variant(""), true, kRegistrySuccess},
        {"string", kHead + "\"Tile\"=\"2\"\r\n", Variant("2"), false, kRegistrySuccess},
        {"blank string", kHead + "\"Tile\"=\" \"\r\n", Variant(" "), false, kRegistrySuccess},
        {"dword 0", kHead + "\"Tile\"=dword:00000000\r\n", Variant(int32_t{0}), false, kRegistrySuccess},
        {"dword", kHead + "\"Tile\"=dword:10000000\r\n", Variant(int32_t{268435456}), false, kRegistrySuccess},
        {"binary", kHead + "\"Tile\"=hex:02,00,00,00\r\n", Variant(), true, kRegistryOtherType},
        {"multi-string", kHead + "\"Tile\"=hex(7):46,00,52,00,00,00,00,00\r\n", Variant(), true, kRegistryOtherType},
        {"expandable string", kHead + "\"Tile\"=hex(2):46,00,00,00\r\n", Variant(), true, kRegistryOtherType},
        {"UTF-16 file", Utf16Le(kHead + "\"Tile\"=\"FR\"\r\n"), Variant("FR"), false, kRegistrySuccess},
        {"name in other case", kHead + "\"TILE\"=\"3\"\r\n", Variant("3"), false, kRegistrySuccess},
    };
    for (const auto& c : cases) {
        // Without this the row for the missing file would still read the file of an earlier row.
        stdfs::remove(m_file);
        if (c.file) Write(*c.file);
        Variant read = ReadRegistryValue(kForumRegistryKey, "Tile");
        EXPECT_EQ(read, c.value) << c.what;
        EXPECT_EQ(IsRegistryValueEmpty(read), c.empty) << c.what;
        EXPECT_EQ(IsRegistryValueEmpty(kForumRegistryKey, "Tile"), c.empty) << c.what;
        // Starts with a leftover value to show that the query overwrites it even when it reports a
        // failure.
        Variant out("stale");
        EXPECT_EQ(QueryRegistryValue(OpenRegistryKey(kForumRegistryKey), "Tile", out), c.status) << c.what;
        EXPECT_EQ(out, c.value) << c.what;
    }
}

// The value is first absent, then a dword, then an empty string, and each read must reflect the
// latest file. This relies on the check interval of 0 set by the fixture.
TEST_F(RegistryReader, ValueAddedAfterFirstReadIsSeen) {
    Write(kHead);
    EXPECT_TRUE(IsRegistryValueEmpty(kForumRegistryKey, "AccessMask"));
    Write(kHead + "\"AccessMask\"=dword:10000000\r\n");
    EXPECT_FALSE(IsRegistryValueEmpty(kForumRegistryKey, "AccessMask"));
    EXPECT_EQ(ReadRegistryValue(kForumRegistryKey, "AccessMask"), Variant(int32_t{268435456}));
    Write(kHead + "\"AccessMask\"=\"\"\r\n");
    EXPECT_TRUE(IsRegistryValueEmpty(kForumRegistryKey, "AccessMask"));
}

TEST_F(RegistryReader, ShippedSiteFileIsReadable) {
    // Replaces the temporary file for this test. The file in the source tree is only read, and
    // TearDown deletes nothing but the temporary directory.
    registry::SetRegistryFile(TOLVA_SOURCE_DIR "/site/registry.reg");
    EXPECT_EQ(registry::RegistryProblem(), "");
    EXPECT_TRUE(OpenRegistryKey(kForumRegistryKey).isOpen);
    EXPECT_TRUE(OpenRegistryKey(kAdminRegistryKey).isOpen);
}

}  // namespace
}  // namespace tolva
