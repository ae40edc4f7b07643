// What a registry read costs a page: a forum page reads some sixty values.
// The kept snapshot (the server's way) beside a look at the file for every
// read, each from one thread and from eight at once.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/registry/registry.h"

namespace {

namespace stdfs = std::filesystem;
using namespace tolva;

const std::string kKey = "SOFTWARE\\Norvane\\TolvaForum";

struct RegistryFixture {
    stdfs::path dir;
    RegistryFixture() {
        char name[] = "/tmp/tolva-registry-bench-XXXXXX";
        if (!::mkdtemp(name)) throw std::runtime_error("no temporary folder");
        dir = name;
        std::ofstream out(dir / "registry.reg", std::ios::binary);
        out << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\" << kKey << "]\r\n";
        for (int i = 0; i < 40; ++i) out << "\"Value" << i << "\"=\"text " << i << "\"\r\n";
        out << "\"Tile\"=dword:00000002\r\n";
        out.close();
        registry::SetRegistryFile((dir / "registry.reg").string());
    }
    ~RegistryFixture() {
        registry::SetRegistryFile("");
        std::error_code ec;
        stdfs::remove_all(dir, ec);
    }
};

RegistryFixture& Fixture() {
    static RegistryFixture fixture;
    return fixture;
}

void ReadValues(benchmark::State& state) {
    Fixture();
    if (state.thread_index() == 0)
        registry::SetRegistryCheckInterval(std::chrono::milliseconds(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(registry::Read(kKey, "Tile"));
        benchmark::DoNotOptimize(registry::Read(kKey, "Value17"));
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

// range(0): the check interval in milliseconds; 0 looks at the file every read.
void BM_RegistryRead(benchmark::State& state) { ReadValues(state); }
BENCHMARK(BM_RegistryRead)->ArgName("check_ms")->Arg(1000)->Arg(0)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
