// Settings of the forum object: defaults, registry overrides and the rules
// of each setter, through the typed surface and by name as a page sets them.
#include "tests/forum_shell/forum_fixture.h"

#include "platform/automation/error.h"

namespace tolva {
namespace {

using test::MakeTempFolder;
using test::PageOptions;
using test::StartPage;
using test::UseForumRegistry;

// Checks how the forum's settings get their values: from built-in defaults, from registry values
// read when the object is created, and from later assignments through typed setters or by name.
// Registry prepares the values and has to run before the object is created for them to count at
// creation. Tests that need a request or a response go through StartPage; those that construct a
// bare TolvaForum also show which setters fail without a page.
class ForumSettings : public ::testing::Test {
protected:
    void SetUp() override { m_folder = MakeTempFolder("settings"); }
    // With withKey false the forum's key is left out altogether, which differs from a key that is
    // present but holds no values.
    void Registry(const std::vector<std::string>& lines, bool withKey = true) {
        UseForumRegistry(m_folder, lines, withKey);
    }
    std::filesystem::path m_folder;
};

TEST_F(ForumSettings, DefaultsWithoutKeyAndEveryAssignmentTakesEffect) {
    Registry({}, false);
    TolvaForum forum;
    // The mask is held as the decimal text of a signed 32-bit number, here the smallest one.
    EXPECT_EQ(forum.GetAccessMask(), "-2147483648");
    EXPECT_EQ(forum.GetPercentListSize(), 65);
    EXPECT_EQ(forum.GetDefaultSortField(), 3);
    EXPECT_EQ(forum.GetDefaultSortOrder(), 0);
    EXPECT_EQ(forum.GetLanguage(), "EN");
    EXPECT_EQ(forum.GetMaxMsgDisp(), -1);
    EXPECT_EQ(forum.GetMaxFileDisp(), -1);
    EXPECT_EQ(forum.GetMaxFileSize(), -1);
    EXPECT_EQ(forum.GetMaxMsgSize(), -1);
    EXPECT_EQ(forum.GetUploadPath(), "/TolvaForum/upload");
    EXPECT_EQ(forum.GetImagesPath(), "/TolvaForum/images");
    EXPECT_EQ(forum.GetTile(), 1);
    EXPECT_EQ(forum.GetIdForum(), -1);
    EXPECT_EQ(forum.GetMailServerTimeOut(), 10);
    EXPECT_EQ(forum.GetEnableAttachment(), "True");
    EXPECT_EQ(forum.GetModerateMailHtml(), "True");
    EXPECT_TRUE(forum.GetHTMLEncode());
    EXPECT_TRUE(forum.GetClientSideExpanded());
    EXPECT_FALSE(forum.GetAllExpanded());
    EXPECT_FALSE(forum.GetDefaultReplyNotification());
    EXPECT_FALSE(forum.GetEnableReplyNotification());
    EXPECT_EQ(forum.GetAllowedFilesList(), "");
    // The colours do not exist yet on a bare object; a started page has them, as the colour test
    // shows.
    EXPECT_EQ(forum.Colors(), nullptr);

    // Without a key nothing holds a setting fast, so each of these assignments must replace the
    // default.
    forum.AccessMask("0");
    forum.Tile(2);
    forum.UploadPath("/elsewhere");
    forum.MaxFileSize(1000);
    EXPECT_EQ(forum.GetAccessMask(), "0");
    EXPECT_EQ(forum.GetTile(), 2);
    EXPECT_EQ(forum.GetUploadPath(), "/elsewhere");
    EXPECT_EQ(forum.GetMaxFileSize(), 1000);
}

// What a registry value does to its setting: the value stored at creation,
// and whether a page's later assignment still takes effect.
struct OverrideCase {
    // A value line in the syntax of a .reg file, with that format's own quotes and doubled
    // backslashes.
    const char* line;
    const char* property;
    Variant assigned;
    std::string afterCreation;
    // Equal to afterCreation where the registry value holds the setting fast.
    std::string afterAssignment;
};

std::string SettingText(const TolvaForum& forum, const std::string& property) {
    if (property == "AccessMask") return forum.GetAccessMask();
    if (property == "Tile") return std::to_string(forum.GetTile());
    if (property == "DefaultSortOrder") return std::to_string(forum.GetDefaultSortOrder());
    if (property == "Language") return forum.GetLanguage();
    if (property == "ImagesPath") return forum.GetImagesPath();
    if (property == "PercentListSize") return std::to_string(forum.GetPercentListSize());
    if (property == "MaxMsgDisp") return std::to_string(forum.GetMaxMsgDisp());
    if (property == "UploadPath") return forum.GetUploadPath();
    if (property == "DeniedFilesList") return forum.GetDeniedFilesList();
    // No case expects this text, so a property missing from the list above fails its comparison
    // instead of passing unnoticed.
    return "?";
}

TEST_F(ForumSettings, RegistryValuesAndTheGuard) {
    // A dword is read as signed: 10000000 hex is 268435456, 80000000 hex is -2147483648. Empty
    // text and a multi-string count as no value, so the default stays and the page may assign; a
    // dword of 0 is a value and blocks. Blanks around a number are accepted, and a number serves
    // as text for DeniedFilesList.
    const OverrideCase cases[] = {
        {"\"AccessMask\"=dword:10000000", "AccessMask", Variant("0"), "268435456", "268435456"},
        {"\"AccessMask\"=dword:80000000", "AccessMask", Variant("0"), "-2147483648", "-2147483648"},
        {"\"Tile\"=\"\"", "Tile", Variant(int32_t(2)), "1", "2"},
        {"\"DefaultSortOrder\"=dword:00000000", "DefaultSortOrder", Variant(int32_t(1)), "0", "0"},
        {"\"Language\"=hex(7):46,00,52,00,00,00", "Language", Variant("FR"), "EN", "FR"},
        {"\"ImagesPath\"=\"/pictures/\"", "ImagesPath", Variant("/other"), "/pictures/", "/pictures/"},
        {"\"PercentListSize\"=\" 40 \"", "PercentListSize", Variant(int32_t(50)), "40", "40"},
        {"\"MaxMsgDisp\"=dword:0000000a", "MaxMsgDisp", Variant(int32_t(40000)), "10", "10"},
        {"\"UploadPath\"=\"D:\\\\files\"", "UploadPath", Variant("/x"), "D:\\files", "D:\\files"},
        {"\"DeniedFilesList\"=dword:00000007", "DeniedFilesList", Variant("exe"), "7", "7"},
    };
    for (const OverrideCase& c : cases) {
        SCOPED_TRACE(c.line);
        Registry({c.line});
        auto page = StartPage(PageOptions{});
        EXPECT_EQ(SettingText(*page.forum, c.property), c.afterCreation);
        // A blocked assignment is dropped silently. That holds even for 40000 to MaxMsgDisp, which
        // raises an overflow when no registry value is in the way.
        EXPECT_NO_THROW(page.forum->Put(c.property, c.assigned));
        EXPECT_EQ(SettingText(*page.forum, c.property), c.afterAssignment);
    }
}

TEST_F(ForumSettings, ValueThatDoesNotConvertFailsTheCreation) {
    // 00011170 hex is 70000, beyond the 32767 a 16-bit setting can hold. The other two are text
    // that is no decimal number, so they differ in the error number.
    const std::pair<const char*, int32_t> cases[] = {
        {"\"PercentListSize\"=\"abc\"", kErrTypeMismatch},
        {"\"MaxFileDisp\"=dword:00011170", kErrOverflow},
        {"\"Tile\"=\"0x10\"", kErrTypeMismatch},
    };
    for (const auto& [line, number] : cases) {
        SCOPED_TRACE(line);
        Registry({line});
        try {
            // The constructor itself must throw, with no page involved, so no half-configured
            // object is left to use.
            TolvaForum forum;
            ADD_FAILURE() << "the object was created";
        } catch (const ComError& e) {
            EXPECT_EQ(e.Number(), number);
        }
    }
}

TEST_F(ForumSettings, ValueAddedAfterCreationBlocksLaterAssignments) {
    Registry({});
    TolvaForum forum;
    forum.Tile(2);
    EXPECT_EQ(forum.GetTile(), 2);
    // The value arrives after the object has read its settings. The next assignment is refused,
    // yet 5 is not loaded either: Tile keeps the 2 it had. The setter therefore looks at the
    // registry when it is called, not just at creation.
    Registry({"\"Tile\"=dword:00000005"});
    forum.Tile(3);
    EXPECT_EQ(forum.GetTile(), 2);
}

TEST_F(ForumSettings, PercentListSizeRange) {
    Registry({});
    TolvaForum forum;
    // 101 and -1 lie outside the range and end at 65, while both ends, 0 and 100, are accepted as
    // they are.
    const std::pair<int16_t, int16_t> cases[] = {{101, 65}, {-1, 65}, {0, 0}, {100, 100}, {30, 30}};
    for (const auto& [assigned, expected] : cases) {
        forum.PercentListSize(assigned);
        EXPECT_EQ(forum.GetPercentListSize(), expected) << assigned;
    }
}

TEST_F(ForumSettings, PageSizesKeepSixteenBits) {
    Registry({});
    auto page = StartPage(PageOptions{});
    for (const char* property : {"MaxMsgDisp", "MaxFileDisp"}) {
        SCOPED_TRACE(property);
        // A valid 20 goes in first, so the check after the loop can show that the refused 40000
        // left it untouched.
        page.forum->Put(property, Variant(int32_t(20)));
        try {
            page.forum->Put(property, Variant(int32_t(40000)));
            ADD_FAILURE() << "40000 was taken";
        } catch (const ComError& e) {
            EXPECT_EQ(e.Number(), kErrOverflow);
        }
    }
    EXPECT_EQ(page.forum->GetMaxMsgDisp(), 20);
    EXPECT_EQ(page.forum->GetMaxFileDisp(), 20);
    // Text is converted too, and the smallest 16-bit value still fits; no lower limit beyond the
    // type's own applies.
    page.forum->Put("MaxMsgDisp", Variant("-32768"));
    EXPECT_EQ(page.forum->GetMaxMsgDisp(), -32768);
}

TEST_F(ForumSettings, ConversionErrorsOfThePageKeepTheSetting) {
    Registry({});
    auto page = StartPage(PageOptions{});
    page.forum->Put("IdForum", Variant("12"));
    // Empty text and Null raise an error just as letters do and are not taken as 0. 70000 is a
    // proper number but too large for Tile.
    const std::pair<const char*, Variant> cases[] = {
        {"IdForum", Variant("abc")},
        {"IdForum", Variant("")},
        {"IdForum", Variant::Null()},
        {"Tile", Variant(int32_t(70000))},
        {"HTMLEncode", Variant("maybe")},
    };
    for (const auto& [property, value] : cases) {
        SCOPED_TRACE(property);
        EXPECT_THROW(page.forum->Put(property, value), ComError);
    }
    // Each failed assignment leaves the earlier value: the 12 set above and the defaults of the
    // other two.
    EXPECT_EQ(page.forum->GetIdForum(), 12);
    EXPECT_EQ(page.forum->GetTile(), 1);
    EXPECT_TRUE(page.forum->GetHTMLEncode());
    // Write-only to a page.
    EXPECT_THROW(page.forum->Get("IdForum"), ComError);
}

TEST_F(ForumSettings, ImagesPathLosesOneTrailingSlash) {
    Registry({});
    auto page = StartPage(PageOptions{});
    EXPECT_EQ(page.forum->GetImageNull(), "/TolvaForum/images/null.gif");
    // One slash goes, not all: "/pics//" is stored as "/pics/", and as the image name is joined
    // with a slash of its own, the address gets a double one. "/" becomes empty and still gives
    // "/null.gif".
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"/pics/", "/pics", "/pics/null.gif"},
        {"/pics", "/pics", "/pics/null.gif"},
        {"/", "", "/null.gif"},
        {"/pics//", "/pics/", "/pics//null.gif"},
        {"", "", "/null.gif"},
    };
    for (const auto& [assigned, stored, blank] : cases) {
        page.forum->ImagesPath(assigned);
        EXPECT_EQ(page.forum->GetImagesPath(), stored) << assigned;
        EXPECT_EQ(page.forum->GetImageNull(), blank) << assigned;
    }
    // The last case left the path empty, so this address starts at the root as well.
    EXPECT_EQ(page.forum->GetImageOk(), "/Ok.gif");
}

TEST_F(ForumSettings, ClientSideExpandedOnlyForMsie) {
    Registry({});
    // The agent text is searched for MSIE in capitals; the lower-case spelling in the second case
    // does not count, and the setting turns false although true was assigned.
    const std::pair<const char*, bool> cases[] = {
        {"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)", true},
        {"Mozilla/4.0 (compatible; msie 6.0)", false},
        {"Mozilla/5.0 (X11; Linux x86_64) Chrome/120", false},
    };
    for (const auto& [agent, expected] : cases) {
        PageOptions options;
        options.userAgent = agent;
        auto page = StartPage(options);
        page.forum->ClientSideExpanded(true);
        EXPECT_EQ(page.forum->GetClientSideExpanded(), expected) << agent;
    }
    // Without a page there is no user agent to look at, so the setter throws.
    TolvaForum unstarted;
    EXPECT_THROW(unstarted.ClientSideExpanded(true), ComError);
}

TEST_F(ForumSettings, LanguageLoadsLabelsAndAnUnknownCodeKeepsThem) {
    Registry({});
    auto page = StartPage(PageOptions{});
    // The reference is taken once and read after each change of language, so Language has to
    // refill this same dictionary; a new one in its place would leave the checks below reading old
    // labels.
    const auto& labels = *page.forum->GetLabels();
    EXPECT_EQ(labels.Text("9999"), "Information");
    const std::string english10 = labels.Text("10");
    page.forum->Language("DE");
    const std::string german10 = labels.Text("10");
    EXPECT_NE(german10, english10);
    EXPECT_NE(labels.Text("1140"), "");
    // Codes are matched by case, so "en" is as unknown as "XX". The German labels stay, but the
    // code is stored all the same, and GetLanguage then no longer tells which labels are loaded.
    for (const char* code : {"XX", "en", ""}) {
        page.forum->Language(code);
        EXPECT_EQ(labels.Text("10"), german10) << code;
        EXPECT_EQ(page.forum->GetLanguage(), code);
    }
    page.forum->Language("EN");
    EXPECT_EQ(labels.Text("10"), english10);
    EXPECT_NE(labels.Text("1140"), "");

    TolvaForum unstarted;
    EXPECT_THROW(unstarted.Language("FR"), ComError);
    // The code is stored before the labels are loaded, so it remains after the throw.
    EXPECT_EQ(unstarted.GetLanguage(), "FR");
}

TEST_F(ForumSettings, BooleansHeldAsText) {
    Registry({});
    auto page = StartPage(PageOptions{});
    page.forum->Put("EnableAttachment", Variant(false));
    // A Boolean and the text "false" both end as "False", the spelling the getters return.
    page.forum->Put("ModerateMailHtml", Variant("false"));
    EXPECT_EQ(page.forum->GetEnableAttachment(), "False");
    EXPECT_EQ(page.forum->GetModerateMailHtml(), "False");
    page.forum->Put("EnableAttachment", Variant(true));
    EXPECT_EQ(page.forum->GetEnableAttachment(), "True");
}

TEST_F(ForumSettings, ColorsAreSharedAndOutliveThePageEnd) {
    Registry({});
    auto page = StartPage(PageOptions{});
    Variant colors = page.forum->Get("Colors");
    // The cast gives null for an object of another kind, and the assertion then stops the test
    // before the pointer is used.
    auto dictionary = std::dynamic_pointer_cast<Dictionary>(colors.ToObject());
    ASSERT_TRUE(dictionary);
    EXPECT_EQ(dictionary->Count(), 57u);
    EXPECT_EQ(dictionary->Text("toolbar_bg"), "#FFCC66");
    // Set through the page's copy of the pointer and read back through the forum, this shows that
    // both hold one dictionary. The change of case shows that keys ignore it.
    dictionary->Set("FILE_DESC_BG", Variant("#123456"));
    EXPECT_EQ(page.forum->Colors()->Text("file_desc_bg"), "#123456");
    std::vector<Variant> none;
    // The end of the page releases the response, as the last check shows, but the colours must
    // remain readable.
    EXPECT_TRUE(page.forum->Call("OnEndPage", none).IsEmpty());
    EXPECT_EQ(page.forum->Colors()->Text("ERR_BG"), "white");
    EXPECT_EQ(page.forum->GetResponse(), nullptr);
}

TEST_F(ForumSettings, ResponseCanBeReplacedByReference) {
    Registry({});
    auto page = StartPage(PageOptions{});
    auto other = std::make_shared<Response>();
    page.forum->PutRef("m_Response", Variant(DispatchPtr(other)));
    EXPECT_EQ(page.forum->Get("m_Response").ToObject(), other);
    // The property accepts a Response and no other object. The refused Dictionary leaves the
    // earlier replacement in place.
    EXPECT_THROW(page.forum->PutRef("m_Response", Variant(DispatchPtr(std::make_shared<Dictionary>()))), ComError);
    EXPECT_EQ(page.forum->GetResponse(), other);
}

}  // namespace
}  // namespace tolva
