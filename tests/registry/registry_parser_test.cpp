/*
 * Hands registry export text straight to the parser, with no file involved, and looks into the
 * data it returns. Values are looked up under one fixed key by two helpers: one gives the value,
 * the other tells whether the text stated it, because a value of an unsupported type is stated and
 * yet reads as empty. A table covers single value lines, and the remaining cases cover headers,
 * encodings, continued lines, sections and broken input. A bad line costs only itself, while a bad
 * header makes the whole text invalid.
 */
#include <gtest/gtest.h>

#include "platform/registry/registry_parser.h"

namespace tolva::registry {
namespace {

using namespace std::string_literals;

// In upper case because the parser stores key paths folded and the helpers search for this text as
// it stands; in mixed case it would never be found.
const char* kKey = "SOFTWARE\\NORVANE\\TOLVAFORUM";

// Gives the same empty Value for a missing key, a missing name and a stated value of an
// unsupported type. Where the difference matters, ask Has as well.
Value Get(const RegistryData& data, const std::string& name) {
    auto key = data.keys.find(kKey);
    if (key == data.keys.end()) return std::monostate{};
    auto it = key->second.find(FoldName(name));
    return it == key->second.end() ? Value{} : it->second;
}

bool Has(const RegistryData& data, const std::string& name) {
    auto key = data.keys.find(kKey);
    return key != data.keys.end() && key->second.count(FoldName(name));
}

// Widens each character to two bytes, low byte first, so A becomes 41 00. Right for ASCII only: a
// UTF-8 sequence would be torn into separate characters.
std::string Utf16Le(const std::string& ascii, bool bom = true) {
    std::string out = bom ? std::string("\xFF\xFE", 2) : std::string();
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

struct ValueCase {
    const char* line;
    Value expected;
    // Tells the two kinds of empty result apart: hex(7) gives true, a malformed line false.
    bool present;  // stated in the file (of any type)
};

class ValueLines : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueLines, ReadsOneValue) {
    const auto& c = GetParam();
    // The section is in mixed case while the lookup key is in upper case, so each row depends on
    // key folding too. The REGEDIT4 header makes hex(1) data single bytes: 41,42,00 is AB.
    std::string text = std::string("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvane\\TolvaForum]\r\n") + c.line + "\r\n";
    auto data = ParseRegistryText(text);
    ASSERT_TRUE(data.valid);
    EXPECT_EQ(Get(data, "V"), c.expected) << c.line;
    EXPECT_EQ(Has(data, "V"), c.present) << c.line;
}

// A dword is 32 bits read as signed, so ffffffff is -1 and 80000000 the smallest int32_t. In
// hex(4) the low byte comes first: 0a,00,00,00 is 10. A semicolon starts a comment only outside
// the quotes, which is why a;b stays whole.
INSTANTIATE_TEST_SUITE_P(
    Table, ValueLines,
    ::testing::Values(
        ValueCase{R"("V"="plain")", std::string("plain"), true},
        ValueCase{R"("V"="")", std::string(""), true},
        ValueCase{R"("V"="C:\\upload\\files")", std::string("C:\\upload\\files"), true},
        ValueCase{R"("V"="say \"hi\"")", std::string("say \"hi\""), true},
        ValueCase{R"("V"="a;b" ; comment)", std::string("a;b"), true},
        ValueCase{R"("V" = "spaced")", std::string("spaced"), true},
        ValueCase{R"("v"="lower-case name")", std::string("lower-case name"), true},
        ValueCase{R"("V"=dword:0000000a)", int32_t{10}, true},
        ValueCase{R"("V"=DWORD:0000000A)", int32_t{10}, true},
        ValueCase{R"("V"=dword:00000000)", int32_t{0}, true},
        ValueCase{R"("V"=dword:80000000)", int32_t{INT32_MIN}, true},
        ValueCase{R"("V"=dword:ffffffff)", int32_t{-1}, true},
        ValueCase{R"("V"=dword:10000000)", int32_t{268435456}, true},
        ValueCase{R"("V"=hex(4):0a,00,00,00)", int32_t{10}, true},
        ValueCase{R"("V"=hex(1):41,42,00)", std::string("AB"), true},
        ValueCase{R"("V"=hex:01,02,03)", std::monostate{}, true},
        ValueCase{R"("V"=hex(7):41,00,00,00)", std::monostate{}, true},
        ValueCase{R"("V"=hex(2):41,00)", std::monostate{}, true},
        ValueCase{R"("V"=hex(b):01,00,00,00,00,00,00,00)", std::monostate{}, true},
        // Malformed lines state nothing.
        ValueCase{R"("V"="unterminated)", std::monostate{}, false},
        ValueCase{R"("V"=dword:123456789)", std::monostate{}, false},
        ValueCase{R"("V"=dword:)", std::monostate{}, false},
        ValueCase{R"("V"=dword:12zz)", std::monostate{}, false},
        ValueCase{R"("V" "no equals")", std::monostate{}, false},
        ValueCase{R"(V="unquoted name")", std::monostate{}, false},
        ValueCase{R"(;"V"="commented out")", std::monostate{}, false}));

TEST(RegistryParser, HeadersAndLineEnds) {
    struct Case { std::string text; bool valid; };
    // The valid texts differ in line ends (LF, CRLF and CR alone), a UTF-8 mark, blank lines
    // before the header, a last line without an end, and HKLM as the short hive name. An unknown
    // header counts as little as none.
    const Case cases[] = {
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvane\\TolvaForum]\n\"V\"=\"x\"\n", true},
        {"Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvane\\TolvaForum]\r\n\"V\"=\"x\"", true},
        {"\xEF\xBB\xBFREGEDIT4\r[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvane\\TolvaForum]\r\"V\"=\"x\"\r", true},
        {"\n\nREGEDIT4\n[HKLM\\SOFTWARE\\Norvane\\TolvaForum]\n\"V\"=\"x\"\n", true},
        {"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvane\\TolvaForum]\n\"V\"=\"x\"\n", false},
        {"REGEDIT5\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvane\\TolvaForum]\n\"V\"=\"x\"\n", false},
        {"", false},
    };
    for (const auto& c : cases) {
        auto data = ParseRegistryText(c.text);
        EXPECT_EQ(data.valid, c.valid) << c.text;
        // An invalid text gives no value even though its section and value line are well formed.
        EXPECT_EQ(Get(data, "V"), c.valid ? Value(std::string("x")) : Value{}) << c.text;
        if (!c.valid) {
            EXPECT_FALSE(data.problem.empty());
        }
    }
}

TEST(RegistryParser, Utf16FileWithAndWithoutBom) {
    // The bytes of Title are T, U+00E9 and the closing zero as UTF-16 units; the result is UTF-8,
    // where U+00E9 takes the two bytes C3 A9.
    std::string body = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvane\\TolvaForum]\r\n"
                       "\"Language\"=\"FR\"\r\n\"Tile\"=dword:00000002\r\n\"Title\"=hex(1):54,00,e9,00,00,00\r\n";
    // Without the mark the parser has to recognise UTF-16 from the content itself.
    for (bool bom : {true, false}) {
        auto data = ParseRegistryText(Utf16Le(body, bom));
        ASSERT_TRUE(data.valid) << bom;
        EXPECT_EQ(Get(data, "Language"), Value(std::string("FR")));
        EXPECT_EQ(Get(data, "Tile"), Value(int32_t{2}));
        EXPECT_EQ(Get(data, "Title"), Value(std::string("T\xC3\xA9")));  // hex(1) of a Unicode file is UTF-16
    }
}

TEST(RegistryParser, NonAsciiTextInEachEncoding) {
    // "Forum été" with a euro sign: UTF-16 (the exporter), UTF-8, and an ANSI file.
    const std::string expected = "Forum \xC3\xA9t\xC3\xA9 \xE2\x82\xAC";
    std::string utf16 = std::string("\xFF\xFE", 2);
    // Low byte first, so the euro sign 0x20AC is stored as AC 20.
    auto add16 = [&](uint16_t u) { utf16 += static_cast<char>(u & 0xFF); utf16 += static_cast<char>(u >> 8); };
    for (char c : std::string("Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvane\\TolvaForum]\r\n\"V\"=\"Forum "))
        add16(static_cast<unsigned char>(c));
    for (uint16_t u : std::initializer_list<uint16_t>{0x00E9, 't', 0x00E9, ' ', 0x20AC, '"', '\r', '\n'}) add16(u);
    const std::string head = "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvane\\TolvaForum]\r\n\"V\"=\"";
    // The last two files share a header, so only the bytes tell their encodings apart: E9 followed
    // by t is not valid UTF-8, which leaves the ANSI reading, where 80 is the euro sign.
    const std::string files[] = {utf16, head + expected + "\"\r\n", head + "Forum \xE9t\xE9 \x80\"\r\n"};
    for (const auto& file : files) EXPECT_EQ(Get(ParseRegistryText(file), "V"), Value(expected));
}

TEST(RegistryParser, HexValueOverContinuationLines) {
    // A backslash at the end joins the next line, whose indent does not count: 48 and then 69,00
    // make Hi. The After line shows that reading goes on at the right place.
    auto data = ParseRegistryText(
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvane\\TolvaForum]\n"
        "\"Multi\"=hex(7):41,00,42,00,\\\n  43,00,00,00\n"
        "\"Text\"=hex(1):48,\\\n  69,00\n"
        "\"After\"=\"still read\"\n");
    EXPECT_TRUE(Has(data, "Multi"));
    EXPECT_EQ(Get(data, "Multi"), Value{});
    EXPECT_EQ(Get(data, "Text"), Value(std::string("Hi")));
    EXPECT_EQ(Get(data, "After"), Value(std::string("still read")));
}

TEST(RegistryParser, SectionsMergeDeleteAndIgnoreOtherHives) {
    // Sections take effect in file order. When the key comes again, in lower case and with a
    // closing backslash, it adds to the first: B is overwritten, A is deleted by the minus sign,
    // and the default value stays under the empty name.
    auto data = ParseRegistryText(
        "REGEDIT4\n"
        "[HKEY_CURRENT_USER\\SOFTWARE\\Norvane\\TolvaForum]\n\"Other\"=\"hive\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvane\\TolvaForum]\n\"A\"=\"1\"\n\"B\"=\"old\"\n@=\"default\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvane\\TolvaForumAdm]\n\"Language\"=\"DE\"\n"
        "[hkey_local_machine\\software\\norvane\\tolvaforum\\]\n\"B\"=\"new\"\n\"A\"=-\n"
        "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvane\\TolvaForumAdm]\n");
    EXPECT_FALSE(Has(data, "Other"));
    EXPECT_FALSE(Has(data, "A"));
    EXPECT_EQ(Get(data, "B"), Value(std::string("new")));
    EXPECT_EQ(Get(data, ""), Value(std::string("default")));
    // A minus before the path removes the key with its values. TolvaForum, whose name is the start
    // of the deleted one, keeps its own.
    EXPECT_EQ(data.keys.count("SOFTWARE\\NORVANE\\TOLVAFORUMADM"), 0u);
}

TEST(RegistryParser, GarbageNeverCrashes) {
    // Texts that contain a zero byte are built with a length or the s suffix; as plain literals
    // they would end at that byte.
    const std::string inputs[] = {
        std::string("\xFF\xFE\x00", 3), std::string("\xFE\xFF", 2), "REGEDIT4\n[", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n\"",
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n\"V\"=hex(", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n\"V\"=hex:1,\\",
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n\"V\"=hex(zz):00", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n\"V\"=hex:123",
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n\"V\"=\"a\0b\"\n"s, "REGEDIT4\n\"V\"=\"before any key\"\n"};
    for (const auto& input : inputs) {
        auto data = ParseRegistryText(input);
        // No input states more than one value, so a second one under a key would be the parser's
        // invention.
        for (const auto& [key, values] : data.keys) EXPECT_LE(values.size(), 1u) << key;
    }
}

}  // namespace
}  // namespace tolva::registry
