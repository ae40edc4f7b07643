#pragma once
// Runs server pages: one Lua state per worker, each page compiled once and
// run in a fresh environment, under an instruction budget that a script
// cannot catch and a memory cap.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/web/web.h"
#include "server/config.h"

struct lua_State;

namespace tolva::server {

struct PageRequest {
    std::string scriptPath;   // the physical .lua file
    std::string scriptName;   // its route
    std::string hostHeader;   // as the client sent it; never taken for this site's address
    std::set<std::string> serverVariableNames;  // upper case; a name not here reads as nil
    std::shared_ptr<Request> request;
    std::shared_ptr<Response> response;
    std::shared_ptr<Server> server;
};

struct PageOutcome {
    bool ok = true;
    int32_t number = 0;
    std::string description;  // for the log only, never the answer
};

class PageEngine {
public:
    explicit PageEngine(const Config& config);
    ~PageEngine();
    PageEngine(const PageEngine&) = delete;
    PageEngine& operator=(const PageEngine&) = delete;

    PageOutcome Run(PageRequest& page);

    // Used by the Lua bindings of this engine.
    struct Memory {
        size_t used = 0;
        size_t limit = SIZE_MAX;
    };
    PageRequest* Current() const { return m_current; }
    const Config& GetConfig() const { return m_config; }
    void SetPendingError(int32_t number, std::string description);
    [[noreturn]] void RaisePendingError(lua_State* L);
    void OnHook(lua_State* L);

private:
    const Config& m_config;
    lua_State* m_L = nullptr;
    Memory m_memory;
    PageRequest* m_current = nullptr;
    int64_t m_steps = 0;
    bool m_budgetExceeded = false;
    int32_t m_pendingNumber = 0;
    std::string m_pendingDescription;
    struct Chunk { int64_t mtimeNs = 0; int64_t size = -1; };
    std::map<std::string, Chunk> m_chunks;

    void Open();
    void Close();
    bool LoadChunk(const std::string& path, const std::string& scriptName, std::string& error);
    void PushEnvironment();
    PageOutcome ReadFailure(int status);
};

}  // namespace tolva::server
