#pragma once
// One suite, run on a temporary SQLite file and on the PostgreSQL server
// named by TOLVA_TEST_PG. Each test makes its own tables with unique names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/data/data.h"

namespace tolva::data::testing {

class EngineTest : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh table: "CREATE TABLE <name> (<columns>)"; the name is returned.
    // "$DATE" and "$DAY" in the columns become the engine's moment and day types.
    std::string MakeTable(const std::string& base, const std::string& columns);
    ConnectionPtr Open() const;   // another connection on the same database
    bool IsPostgres() const { return GetParam() == Engine::PostgreSQL; }

    std::string m_cs;
    ConnectionPtr m_conn;
    std::filesystem::path m_dir;
    std::vector<std::string> m_tables;
};

std::string EngineName(const ::testing::TestParamInfo<Engine>& info);

#define TOLVA_ENGINES() ::testing::Values(::tolva::data::Engine::SQLite, ::tolva::data::Engine::PostgreSQL)

}  // namespace tolva::data::testing
