/*
 * Runs the file-backed registry reader against a real file in a temporary folder, which the cases
 * fill, rewrite, replace or leave out before comparing what the reader returns. The file path and
 * the check interval are settings of the process, so the fixture sets both before a case and puts
 * them back after it. With the interval at zero a change shows at the next read; the last case
 * raises it to one second to test the kept copy. A file that is missing, has no header or is
 * really a folder reads as empty.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"

namespace tolva::registry {
namespace {

namespace stdfs = std::filesystem;

const std::string kKey = "SOFTWARE\\Norvane\\TolvaForum";

class RegistryFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the case name keep the folders of test processes that run side by
        // side apart.
        m_dir = stdfs::temp_directory_path() / ("tolva-registry-" + std::to_string(::getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a folder left by a run that broke off could still be here.
        stdfs::remove_all(m_dir);
        stdfs::create_directories(m_dir);
        m_file = (m_dir / "registry.reg").string();
        SetRegistryFile(m_file);
        // These cases look at each change at once; the kept copy has its own case.
        SetRegistryCheckInterval(std::chrono::milliseconds(0));
    }
    void TearDown() override {
        // The interval outlives the fixture object; left at zero, it would carry over to whatever
        // runs next in this process.
        SetRegistryCheckInterval(std::chrono::seconds(1));
        SetRegistryFile("");
        stdfs::remove_all(m_dir);
    }
    // Replaces the whole file: a value that the next call does not repeat is gone. The caller ends
    // its own value lines, and binary mode keeps the line ends exactly as given.
    void Write(const std::string& values, const std::string& path = {}) {
        std::ofstream out(path.empty() ? m_file : path, std::ios::binary | std::ios::trunc);
        out << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\" << kKey << "]\r\n" << values;
    }
    stdfs::path m_dir;
    std::string m_file;
};

TEST_F(RegistryFile, MissingFileIsAnEmptyRegistry) {
    // Absence is an ordinary state here: the reads come back empty, no problem is reported, and
    // the path in use is still the one that was set.
    EXPECT_EQ(Read(kKey, "Language"), Value{});
    EXPECT_FALSE(KeyExists(kKey));
    EXPECT_FALSE(ValueExists(kKey, "Language"));
    EXPECT_EQ(RegistryProblem(), "");
    EXPECT_EQ(RegistryFileInUse(), m_file);
}

TEST_F(RegistryFile, NamesIgnoreCaseAndKeysAboveExist) {
    Write("\"Language\"=\"FR\"\r\n\"Tile\"=dword:00000002\r\n\"Multi\"=hex(7):00,00\r\n");
    EXPECT_EQ(Read("software\\norvane\\TOLVAFORUM", "language"), Value(std::string("FR")));
    EXPECT_EQ(Read(kKey + "\\", "TILE"), Value(int32_t{2}));
    // The value is in the file but has a type that Read does not deliver, so an empty Read alone
    // does not prove that a value is missing.
    EXPECT_EQ(Read(kKey, "Multi"), Value{});
    EXPECT_TRUE(ValueExists(kKey, "Multi"));
    EXPECT_FALSE(ValueExists(kKey, "Missing"));
    // The file names only the full path. Its parents exist because of it, but only as whole path
    // parts: Norv is merely the start of a name, and the Adm key a longer one.
    EXPECT_TRUE(KeyExists("SOFTWARE\\Norvane"));
    EXPECT_FALSE(KeyExists("SOFTWARE\\Norv"));
    EXPECT_FALSE(KeyExists(kKey + "Adm"));
}

TEST_F(RegistryFile, ChangesAreSeenByLaterReads) {
    Write("\"Tile\"=\"\"\r\n");
    // An empty string is a value of its own and must not be confused with the empty Value of a
    // missing name.
    EXPECT_EQ(Read(kKey, "Tile"), Value(std::string()));
    EXPECT_EQ(Read(kKey, "Language"), Value{});

    // Same size, new content: only the modification time tells.
    Write("\"Tile\"=\"2\"\r\n\"Language\"=\"DE\"\r\n");
    EXPECT_EQ(Read(kKey, "Language"), Value(std::string("DE")));
    // This text is exactly as long as the one before it, since 2 becomes 3 and DE becomes SP.
    Write("\"Tile\"=\"3\"\r\n\"Language\"=\"SP\"\r\n");
    EXPECT_EQ(Read(kKey, "Tile"), Value(std::string("3")));
    EXPECT_EQ(Read(kKey, "Language"), Value(std::string("SP")));

    // Replaced by rename, as an editor saves.
    Write("\"Language\"=\"EN\"\r\n", m_file + ".new");
    stdfs::rename(m_file + ".new", m_file);
    EXPECT_EQ(Read(kKey, "Language"), Value(std::string("EN")));
    // The new file has no Tile, and the old one must not shine through: contents are replaced, not
    // merged.
    EXPECT_EQ(Read(kKey, "Tile"), Value{});

    stdfs::remove(m_file);
    EXPECT_EQ(Read(kKey, "Language"), Value{});
}

TEST_F(RegistryFile, FileWithoutHeaderGivesNothingAndSaysWhy) {
    // Written without the helper, which would put the header in. Unlike a missing file, this one
    // must also leave a problem text.
    std::ofstream(m_file) << "[HKEY_LOCAL_MACHINE\\" << kKey << "]\n\"Language\"=\"FR\"\n";
    EXPECT_EQ(Read(kKey, "Language"), Value{});
    EXPECT_NE(RegistryProblem(), "");
}

TEST_F(RegistryFile, FolderInPlaceOfFileIsEmpty) {
    stdfs::create_directory(m_file);
    EXPECT_EQ(Read(kKey, "Language"), Value{});
}

TEST_F(RegistryFile, EnvironmentNamesTheFileWhenNoneIsSet) {
    Write("\"Language\"=\"FR\"\r\n");
    // The fixture has set a path, which must be cleared before the environment variable counts.
    SetRegistryFile("");
    const char* old = std::getenv("TOLVA_REGISTRY");
    // A copy, because the pointer from getenv may no longer be valid once setenv has run.
    std::string saved = old ? old : "";
    ::setenv("TOLVA_REGISTRY", m_file.c_str(), 1);
    EXPECT_EQ(Read(kKey, "Language"), Value(std::string("FR")));
    ::unsetenv("TOLVA_REGISTRY");
    // The variable has to be looked up again; remembering the first answer would still give FR.
    EXPECT_EQ(Read(kKey, "Language"), Value{});
    if (old) ::setenv("TOLVA_REGISTRY", saved.c_str(), 1);
}

// Six readers race one writer that truncates the file in place, so a read may meet an empty or
// partial text. Only a string counts as bad, since N is always written as a dword.
TEST_F(RegistryFile, ReadsFromManyThreadsWhileTheFileChanges) {
    Write("\"N\"=dword:00000001\r\n");
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 6; ++t) {
        readers.emplace_back([&] {
            for (int i = 0; i < 2000 && !stop; ++i) {
                Value v = Read(kKey, "N");
                // A half-written file may give nothing, never a wrong type.
                if (std::holds_alternative<std::string>(v)) ++bad;
            }
        });
    }
    for (int i = 2; i < 60; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "\"N\"=dword:%08x\r\n", i);
        Write(line);
    }
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(bad.load(), 0);
    // The loop ends with i = 59, written as dword:0000003b, and the writer has finished by now, so
    // this read must be exact.
    EXPECT_EQ(Read(kKey, "N"), Value(int32_t{59}));
}

TEST_F(RegistryFile, KeptInMemoryAndAChangeWinsWithinASecond) {
    SetRegistryCheckInterval(std::chrono::seconds(1));
    Write("\"Language\"=\"FR\"\r\n");
    SetRegistryFile(m_file);
    ASSERT_EQ(Read(kKey, "Language"), Value(std::string("FR")));

    // Thousands of reads from several threads look at the file a few times
    // at most, not once a read.
    const uint64_t checks = RegistryFileChecks();
    std::vector<std::thread> readers;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                if (Read(kKey, "Language") != Value(std::string("FR"))) ++wrong;
            }
        });
    }
    for (auto& t : readers) t.join();
    EXPECT_EQ(wrong.load(), 0);
    // That is 4 × 5000 = 20000 reads for at most three looks at the file. The counter runs on from
    // earlier cases, hence the difference.
    EXPECT_LE(RegistryFileChecks() - checks, 3u);

    // An override changed in the file, in place or by rename.
    Write("\"Language\"=\"DE\"\r\n");
    // Just over the one-second interval; with a shorter wait the reader could still rightly answer
    // from its kept copy.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(Read(kKey, "Language"), Value(std::string("DE")));
    Write("\"Language\"=\"SP\"\r\n", m_file + ".new");
    stdfs::rename(m_file + ".new", m_file);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(Read(kKey, "Language"), Value(std::string("SP")));
}

}  // namespace
}  // namespace tolva::registry
