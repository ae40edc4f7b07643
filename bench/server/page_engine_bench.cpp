// What one page costs the engine apart from HTTP: the compiled chunk comes
// from the cache, each run gets a fresh environment and its own Request,
// Response and Server, as a worker does for every request.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/automation/class_registry.h"
#include "platform/data/data.h"
#include "platform/registry/registry.h"
#include "platform/web/web.h"
#include "server/config.h"
#include "server/page_engine.h"

namespace {

using namespace tolva;
using namespace tolva::server;
namespace stdfs = std::filesystem;

// Builds the site once in a temporary folder: pages, database, configuration, registry file and
// component libraries. The order matters, since Write needs the web folder and the configuration
// needs the path mkdtemp made.
struct Site {
    stdfs::path dir;
    Config config;
    Site() {
        char name[] = "/tmp/tolva-page-bench-XXXXXX";
        // mkdtemp writes the final name over the X characters, so the name must be a writable
        // array and is read only afterwards.
        if (!::mkdtemp(name)) throw std::runtime_error("no temporary folder");
        dir = name;
        // An ofstream makes no folders and Write does not check its stream, so the web folder must
        // exist before the first page is written.
        stdfs::create_directories(dir / "web");
        Write("hello.lua", "Response.Write('<p>hello</p>')\n");
        Write("component.lua",
              "local t = Server.CreateObject('TolvaTest.TolvaTest')\n"
              "t.Small = 7\nt.Big = 70000\nt.Name = Request('name')\nt.Flag = true\n"
              "t:Echo(t.Log)\n");
        Write("variables.lua",
              "local v = Request.ServerVariables\n"
              "Response.Write(v('SCRIPT_NAME') .. v('SERVER_NAME') .. v('REMOTE_USER') .. tostring(Request('ID_FORUM')))\n");
        // The forum component's fixed cost: the object alone, then the
        // object with the settings the site's forum page gives it, answering
        // the frameset of the sample forum from a SQLite file.
        Write("forum_object.lua", "local forum = Server.CreateObject('TolvaForum.TolvaForum')\n");
        // ForumDatabase() runs while this text is put together, so the database is filled before
        // the page naming it exists. Its connection string lands between single quotes in Lua, so
        // the path must hold no quote or backslash.
        Write("forum_frameset.lua",
              "local forum = Server.CreateObject('TolvaForum.TolvaForum')\n"
              "forum.ConnectString = '" + ForumDatabase() + "'\n"
              "forum.IdForum = Request('ID_FORUM')\nforum.USERNAME = ''\nforum.Language = 'EN'\n"
              "forum.ImagesPath = '/TolvaForum/images'\nforum.UploadPath = '/TolvaForum/upload'\n"
              "forum:ShowForum()\n");
        config = DefaultConfig(dir.string());
        config.webRoot = (dir / "web").string();
        // Nothing here writes none.reg; the path only keeps the registry file inside the temporary
        // folder.
        registry::SetRegistryFile((dir / "none.reg").string());
        for (const char* component : {"TolvaTest.so", "TolvaForum.so"}) {
            const std::string path = std::string(TOLVA_COMPONENT_DIR) + "/" + component;
            // A library that was not built is passed over, so the pages that use no component can
            // still be measured.
            if (stdfs::exists(path)) ClassRegistry::Instance().LoadLibrary(path);
        }
    }
    // Makes the database inside the temporary folder, runs both scripts in the listed order over
    // one connection and returns the connection string for the page to use. The destructor removes
    // the file with the rest of the folder.
    std::string ForumDatabase() {
        const std::string connect = "sqlite:" + (dir / "forum.db").string();
        data::CreateDatabase(connect);
        auto connection = data::Connection::Create();
        connection->Open(connect);
        for (const char* script : {"site/schema/sqlite.sql", "site/schema/demo.sql"}) {
            std::ifstream in(std::string(TOLVA_SOURCE_DIR) + "/" + script, std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            data::ExecuteScript(*connection, text.str());
        }
        connection->Close();
        return connect;
    }
    ~Site() {
        // The overload with an error code reports a failed removal there instead of throwing out
        // of a destructor.
        std::error_code ec;
        stdfs::remove_all(dir, ec);
    }
    void Write(const std::string& name, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the page is complete on disk
        // when Write returns.
        std::ofstream(dir / "web" / name, std::ios::binary) << text;
    }
};

// The site is made at the first call and shared by all benchmarks of the process. Callers fetch it
// before their timed loop, which keeps the setup out of the figures.
Site& TheSite() {
    static Site site;
    return site;
}

// The request objects a worker builds for a GET with the usual variables.
PageRequest MakePage(const Site& site, const std::string& page) {
    PageRequest request;
    // The file path carries the extension and the script name does not: "hello" gives
    // web/hello.lua on disk and /hello as SCRIPT_NAME.
    request.scriptPath = (site.dir / "web" / (page + ".lua")).string();
    request.scriptName = "/" + page;
    request.hostHeader = "127.0.0.1:8080";
    Request::Init init;
    // One query serves all the pages: the variables and frameset pages read ID_FORUM, the
    // component page reads name.
    init.queryString = "ID_FORUM=1&name=abc";
    init.serverVariables = {{"SCRIPT_NAME", request.scriptName}, {"SERVER_NAME", "127.0.0.1"},
                            {"SERVER_PORT", "8080"},           {"HTTPS", "off"},
                            {"REMOTE_USER", ""},                {"REMOTE_ADDR", "127.0.0.1"},
                            {"REQUEST_METHOD", "GET"},          {"QUERY_STRING", init.queryString},
                            {"HTTP_HOST", "127.0.0.1:8080"},    {"HTTP_USER_AGENT", "bench"}};
    // The names must be collected before the next line moves init away.
    for (const auto& [name, value] : init.serverVariables) request.serverVariableNames.insert(name);
    request.request = std::make_shared<Request>(std::move(init));
    request.response = std::make_shared<Response>();
    Server::Init serverInit;
    serverInit.webRoot = site.config.webRoot;
    request.server = std::make_shared<Server>(serverInit);
    return request;
}

// Times building the request objects together with the engine's run; take BM_RequestObjectsOnly
// off to get the engine's share.
void RunPage(benchmark::State& state, const std::string& page) {
    Site& site = TheSite();
    // One engine lasts for the whole loop, so what it caches for one iteration can serve the next.
    // An engine made inside the loop would start without it each time.
    PageEngine engine(site.config);
    for (auto _ : state) {
        PageRequest request = MakePage(site, page);
        const PageOutcome outcome = engine.Run(request);
        if (!outcome.ok) {
            // SkipWithError only marks the run as failed and does not leave the loop, hence the
            // break.
            state.SkipWithError(("page failed: " + outcome.description).c_str());
            break;
        }
        request.response->End();
        benchmark::DoNotOptimize(request.response->Body().size());
    }
}

// The baseline for the page benchmarks: the same MakePage call they time, with no page run.
void BM_RequestObjectsOnly(benchmark::State& state) {
    Site& site = TheSite();
    for (auto _ : state) {
        PageRequest request = MakePage(site, "hello");
        benchmark::DoNotOptimize(request.request.get());
    }
}
BENCHMARK(BM_RequestObjectsOnly);

void BM_PageOneWrite(benchmark::State& state) { RunPage(state, "hello"); }
BENCHMARK(BM_PageOneWrite);

void BM_PageServerVariablesAndFields(benchmark::State& state) { RunPage(state, "variables"); }
BENCHMARK(BM_PageServerVariablesAndFields);

// Creates one object, sets four properties, reads one back and passes it to a method call.
void BM_PageComponentWithProperties(benchmark::State& state) { RunPage(state, "component"); }
BENCHMARK(BM_PageComponentWithProperties);

// Beside the one-write page above: what the forum object costs a page.
void BM_PageForumObjectOnly(benchmark::State& state) { RunPage(state, "forum_object"); }
BENCHMARK(BM_PageForumObjectOnly);

// Less the object-only page, this gives the cost of the settings, the database work and the
// frameset's output.
void BM_PageForumFrameset(benchmark::State& state) { RunPage(state, "forum_frameset"); }
BENCHMARK(BM_PageForumFrameset);

}  // namespace

BENCHMARK_MAIN();
