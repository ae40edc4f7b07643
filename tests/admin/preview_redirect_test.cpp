// Preview and Manage send the window only where every redirect may go: a
// path of this site, or its public scheme, host and port, with no control
// character or blank anywhere, whatever the template's stored path holds.
#include "tests/admin/admin_fixture.h"

namespace tolva {
namespace {

using test::AdminPage;

class PreviewRedirect : public ::testing::TestWithParam<data::Engine> {
protected:
    void SetUp() override {
        m_folder = test::MakeTempFolder("preview-redirect");
        test::UseAdminRegistry(m_folder, {}, false);
        m_db = GetParam() == data::Engine::SQLite ? test::TestDatabase::Sqlite(m_folder) : test::TestDatabase::Postgres();
        TOLVA_REQUIRE_PG(m_db);
        test::LoadForumRows(*m_db);
    }
    // The refresh page's address, or "" when the preview was refused.
    std::string Target(const std::string& kind, const std::string& manage = {}) {
        AdminPage page = test::StartAdminGet("QUERY=FORUMADM_PREVIEW&ID_FORUM=1&KIND=" + kind);
        page.adm->ConnectString(m_db->ConnectString());
        page.adm->AdminTemplatePath(manage);
        page.adm->ShowForumAdm();
        const std::string body = page.Body();
        const std::string lead = "<HTML><META HTTP-EQUIV='REFRESH' CONTENT='0;URL=";
        if (body.rfind(lead, 0) != 0) {
            EXPECT_NE(body.find("There is no template associated with this forum."), std::string::npos) << body;
            return {};
        }
        return body.substr(lead.size(), body.find('\'', lead.size()) - lead.size());
    }
    std::filesystem::path m_folder;
    std::unique_ptr<test::TestDatabase> m_db;
};

TEST_P(PreviewRedirect, TemplatePathsThatWouldLeaveTheSiteAreRefused) {
    // The site of the page is http://127.0.0.1:8080.
    struct Case { std::string path; std::string expected; };
    const Case cases[] = {
        {"/\t/evil.example/x", ""},
        {"/\n/evil.example/x", ""},
        {"/\r/evil.example/x", ""},
        {"\t//evil.example/x", ""},
        {"forum\npage", ""},
        {"forum page", ""},
        {"/forum\\..\\x", ""},
        {"https://127.0.0.1/forum", ""},
        {"http://127.0.0.1/forum", ""},
        {"http://127.0.0.1:80/forum", ""},
        {"https://127.0.0.1:8080/forum", ""},
        {"http://127.0.0.1:8081/forum", ""},
        {"http://127.0.0.1:8080@evil.example/forum", ""},
        {"http:/\t/evil.example/forum", ""},
        {"http://127.0.0.1:8080/forum", "http://127.0.0.1:8080/forum?ID_FORUM=1"},
        {"forum", "/forum?ID_FORUM=1"},
        {"/forum%20page", "/forum%20page?ID_FORUM=1"},
    };
    auto connection = m_db->Open();
    for (const Case& c : cases) {
        connection->Execute("UPDATE TEMPLATE SET PATH = ? WHERE ID_TEMPLATE = 1", {Variant(c.path)});
        EXPECT_EQ(Target("PREVIEW"), c.expected) << c.path;
    }
    connection->Close();
}

TEST_P(PreviewRedirect, TheManagePageFollowsTheSameRule) {
    EXPECT_EQ(Target("MANAGE", "manage/one"), "/manage/one?ID_FORUM=1");
    EXPECT_EQ(Target("MANAGE", "/\t/evil.example/x"), "");
    EXPECT_EQ(Target("MANAGE", "https://127.0.0.1/manage"), "");
}

INSTANTIATE_TEST_SUITE_P(Engines, PreviewRedirect, ::testing::Values(data::Engine::SQLite, data::Engine::PostgreSQL),
                         [](const auto& info) { return info.param == data::Engine::SQLite ? "sqlite" : "postgresql"; });

}  // namespace
}  // namespace tolva
