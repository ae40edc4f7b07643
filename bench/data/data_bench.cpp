// The two costs every page pays: taking a pooled connection and reading one
// row by key, and reading a 1,000-row page through a record set (in key
// order, so that the figure is the layer's and not the engine's sort).
// Runs on a temporary SQLite file and, when TOLVA_TEST_PG is set, on
// PostgreSQL. Prints figures only.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/data/data.h"

namespace {

using namespace tolva;
using namespace tolva::data;

// ReadPageOf1000 skips at most 3,000 rows, so it needs at least 4,000 here. With fewer, its last
// page would come up short while still being counted as 1,000 items.
constexpr int kRows = 5000;

std::string MakeTable(const std::string& cs) {
    // The process id keeps two runs on the same PostgreSQL database apart; the DROP below clears a
    // table left under a reused id.
    std::string table = "BENCH_MESSAGE_" + std::to_string(getpid());
    CreateDatabase(cs);
    ConnectionPtr c = Connection::Create();
    c->Open(cs);
    const bool pg = c->GetEngine() == Engine::PostgreSQL;
    c->Execute("DROP TABLE IF EXISTS " + table);
    c->Execute("CREATE TABLE " + table + " (ID_MESSAGE INTEGER NOT NULL PRIMARY KEY, SUBJECT VARCHAR(250), BODY TEXT, "
               "ID_AUTHOR INTEGER, DATE_CREATION " + std::string(pg ? "TIMESTAMP" : "DATETIME") + ", APPROVED CHAR(1))");
    // One transaction spans all the inserts, so the set-up doesn't pay for a commit per row.
    c->BeginTrans();
    // Row i is dated i minutes after this start, so dates rise with the key: row 60 gets 09:00 the
    // same day.
    DateTime at = *DateTime::FromIso("2024-01-01 08:00:00");
    for (int i = 1; i <= kRows; ++i)
        c->Execute("INSERT INTO " + table + " VALUES (?, ?, ?, ?, ?, NULL)",
                   {Variant(i), Variant("Subject " + std::to_string(i)), Variant(std::string(200, 'b')),
                    Variant(i % 50), Variant(DateTime{at.seconds + i * 60})});
    c->CommitTrans();
    c->Close();
    return table;
}

void DropTable(const std::string& cs, const std::string& table) {
    ConnectionPtr c = Connection::Create();
    c->Open(cs);
    c->Execute("DROP TABLE " + table);
}

void PooledOpenAndSelectByKey(benchmark::State& state, std::string cs, std::string table) {
    int id = 0;
    for (auto _ : state) {
        // Open and Close stay inside the timed loop because taking the connection is part of the
        // measured cost.
        ConnectionPtr c = Connection::Create();
        c->Open(cs);
        // The key runs from 1 to kRows and wraps, so the row is always found: id 4999 reads key
        // 5000, id 5000 reads key 1 again.
        Variant subject = c->Scalar("SELECT SUBJECT FROM " + table + " WHERE ID_MESSAGE = ?", {Variant(id % kRows + 1)});
        benchmark::DoNotOptimize(subject);
        c->Close();
        ++id;
    }
}

void ReadPageOf1000(benchmark::State& state, std::string cs, std::string table) {
    // Opened once, outside the loop, so that only the query and the row reads are timed.
    ConnectionPtr c = Connection::Create();
    c->Open(cs);
    int page = 0;
    for (auto _ : state) {
        Recordset rs;
        rs.SetCursorLocation(CursorLocation::Client);
        // The offset cycles through 0, 1000, 2000 and 3000. Keys descend, so the first page holds
        // 5000 to 4001 and the fourth 2000 to 1001.
        rs.Open("SELECT * FROM " + table + " ORDER BY ID_MESSAGE DESC LIMIT 1000 OFFSET ?", c, CursorType::Static,
                LockType::ReadOnly, {Variant((page++ % 4) * 1000)});
        int64_t sum = 0;
        for (; !rs.EOF_(); rs.MoveNext()) {
            sum += rs["ID_MESSAGE"].ToInt32();
            benchmark::DoNotOptimize(rs["SUBJECT"]);
            benchmark::DoNotOptimize(rs["DATE_CREATION"]);
        }
        benchmark::DoNotOptimize(sum);
        rs.Close();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tolva-data-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::vector<std::pair<std::string, std::string>> engines = {{"SQLite", "sqlite:" + (dir / "bench.db").string()}};
    // A variable that is set but empty counts as unset.
    if (const char* pg = std::getenv("TOLVA_TEST_PG"); pg && *pg) engines.emplace_back("PostgreSQL", pg);

    std::vector<std::pair<std::string, std::string>> made;
    for (auto& [name, cs] : engines) {
        std::string table = MakeTable(cs);
        made.emplace_back(cs, table);
        benchmark::RegisterBenchmark(("PooledOpenAndSelectByKey/" + name).c_str(), PooledOpenAndSelectByKey, cs, table);
        benchmark::RegisterBenchmark(("ReadPageOf1000/" + name).c_str(), ReadPageOf1000, cs, table)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The PostgreSQL table lies outside the temporary folder, so removing the folder alone would
    // leave it behind.
    for (auto& [cs, table] : made) DropTable(cs, table);
    std::filesystem::remove_all(dir);
}
