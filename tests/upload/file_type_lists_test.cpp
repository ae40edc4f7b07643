// The allowed and denied lists (their syntax is documented in
// file_type_lists.h) and the MIME table.
#include <gtest/gtest.h>

#include "upload/file_type_lists.h"
#include "upload/mime_types.h"

namespace tolva {
namespace {

// Covers the path from a list as an administrator types it to a verdict on a file name:
// FileTypeList splits the text into lower-case extensions, and JudgeFileType matches a name
// against an allowed and a denied list. The MIME lookup is separate and shares no state with the
// lists, but it too goes by the extension without regard to case.
TEST(FileTypeLists, EntriesAcceptEverySpelling) {
    const FileTypeList list("pdf; *.DOC, .txt  zip\t*.tar.gz;;,");
    EXPECT_EQ(list.Entries(), (std::vector<std::string>{"pdf", "doc", "txt", "zip", "tar.gz"}));
    EXPECT_TRUE(FileTypeList("").Empty());
    EXPECT_TRUE(FileTypeList(" ; , ").Empty());
    // Entries that come down to nothing once the star and dot are stripped are dropped, whereas a
    // star alone is kept as an entry that matches every name.
    EXPECT_TRUE(FileTypeList("*. .").Empty());
    EXPECT_FALSE(FileTypeList("*").Empty());
}

struct VerdictCase {
    const char* allowed;
    const char* denied;
    const char* name;
    FileTypeVerdict verdict;
};

TEST(FileTypeLists, VerdictTable) {
    using V = FileTypeVerdict;
    // An empty allowed list admits everything, while the denied list wins when both match. An
    // entry has to follow a dot in the name and run to its end: "tar.gz" fits a.tar.gz but not
    // a.gz, and "exe" fits neither setup.exe.txt nor a file called just exe. The last row makes
    // sure that a letter outside ASCII before "txt" is not skipped over to find a match.
    const VerdictCase cases[] = {
        {"", "", "anything.exe", V::Allowed},
        {"", "", "noextension", V::Allowed},
        {"pdf;doc", "", "a.PDF", V::Allowed},
        {"pdf;doc", "", "a.docx", V::NotAllowed},
        {"pdf;doc", "", "pdf", V::NotAllowed},
        {"pdf;doc", "", "noextension", V::NotAllowed},
        {"pdf;doc", "", "a.pdf.exe", V::NotAllowed},
        {"", "exe;bat", "setup.EXE", V::Denied},
        {"", "exe;bat", "setup.exe.txt", V::Allowed},
        {"", "exe", "exe", V::Allowed},
        {"exe", "exe", "a.exe", V::Denied},
        {"*", "exe", "a.exe", V::Denied},
        {"*.*", "", "a.bin", V::Allowed},
        {"", "*", "a.txt", V::Denied},
        {"gz", "", "a.tar.gz", V::Allowed},
        {"tar.gz", "", "a.tar.gz", V::Allowed},
        {"tar.gz", "", "a.gz", V::NotAllowed},
        {"", "gz", "atar.gz", V::Denied},
        {"txt", "", "a.\xC3\xA9txt", V::NotAllowed},
    };
    for (const VerdictCase& c : cases) {
        EXPECT_EQ(JudgeFileType(c.name, FileTypeList(c.allowed), FileTypeList(c.denied)), c.verdict)
            << "allowed '" << c.allowed << "' denied '" << c.denied << "' name '" << c.name << "'";
    }
}

TEST(MimeTypes, ByExtension) {
    // The last extension decides, so a.tar.zip is a zip. An unknown or absent extension gives an
    // empty string, leaving the choice of a default type to the caller.
    const std::pair<const char*, const char*> cases[] = {
        {"a.txt", "text/plain"},          {"A.HTML", "text/html"},  {"x.pdf", "application/pdf"},
        {"r.doc", "application/msword"},  {"s.XLS", "application/vnd.ms-excel"},
        {"a.tar.zip", "application/zip"}, {"p.Jpg", "image/jpeg"}, {"i.gif", "image/gif"},
        {"i.png", "image/png"},           {"noext", ""},            {"trailing.", ""},
        {"a.unknownext", ""},             {"", ""},
        {"d.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    };
    for (const auto& [name, type] : cases) EXPECT_EQ(MimeTypeOf(name), type) << name;
}

}  // namespace
}  // namespace tolva
