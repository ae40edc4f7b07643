/*
 * Runs page scripts in one Lua state that is kept between requests, each under a memory limit and
 * an instruction budget. Run takes the compiled chunk from LoadChunk, gives it a fresh environment
 * from PushEnvironment, calls it under a counting hook and has ReadFailure turn an error into a
 * PageOutcome. The allocator and the hook work on the engine's own counters, and the bindings
 * share its current page, so runs on one engine must not overlap. A page that exhausts its memory
 * or budget costs the whole state, which is closed and opened anew.
 */
#include "server/page_engine.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <lua.hpp>

#include "platform/automation/error.h"
#include "server/lua_bindings.h"

namespace tolva::server {
namespace {

// The budget is checked once per this many instructions, so it is overrun by less than one step: a
// budget of 2500 fails at the third call, when m_steps reaches 3000.
constexpr int kHookStep = 1000;
// Registry key of the table that maps a script path to its compiled function; m_chunks holds the
// matching file time and size.
constexpr const char* kChunks = "tolva.chunks";

void* LimitedAlloc(void* ud, void* ptr, size_t osize, size_t nsize) {
    auto* memory = static_cast<PageEngine::Memory*>(ud);
    // For a new block Lua passes a type tag in osize, not a size, so it must not be counted.
    const size_t old = ptr ? osize : 0;
    if (nsize == 0) {
        std::free(ptr);
        memory->used -= old;
        return nullptr;
    }
    // Only growth can hit the limit. With 900 bytes used and a limit of 1000, growing a block from
    // 100 to 250 would make 1050 and is refused. On null Lua collects garbage and tries once more
    // before it raises LUA_ERRMEM.
    if (nsize > old && memory->used - old + nsize > memory->limit) return nullptr;
    void* grown = std::realloc(ptr, nsize);
    // A failed realloc leaves the old block valid, so the count stays as it was.
    if (!grown) return nullptr;
    memory->used = memory->used - old + nsize;
    return grown;
}

void CountHook(lua_State* L, lua_Debug*) { EngineOf(L).OnHook(L); }

// A finalizer would run during a later request's collection, outside its page.
int SafeSetMetatable(lua_State* L) {
    // Lua marks an object for finalization only if __gc is present when the metatable is set, so
    // this is the moment to test for it.
    if (lua_type(L, 2) == LUA_TTABLE && lua_getfield(L, 2, "__gc") != LUA_TNIL)
        return luaL_error(L, "__gc metamethods are not available to pages");
    // Drops the looked-up field and any extra arguments, so that exactly two go to the original
    // setmetatable, held in upvalue 1.
    lua_settop(L, 2);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 2, 1);
    return 1;
}

// Sized before it is filled: growing a table by rehashing cost more than the
// copy itself.
void CopyTable(lua_State* L, int source, const char* const* omit) {
    // source must be an absolute index, because the pushes below would shift a relative one. The
    // copy is left on top of the stack.
    int count = 0;
    lua_pushnil(L);
    while (lua_next(L, source) != 0) {
        ++count;
        lua_pop(L, 1);
    }
    lua_createtable(L, 0, count);
    lua_pushnil(L);
    while (lua_next(L, source) != 0) {
        bool skip = false;
        if (lua_type(L, -2) == LUA_TSTRING) {
            // Read only for string keys: lua_tostring would change a number key in place and
            // confuse lua_next.
            const char* key = lua_tostring(L, -2);
            for (const char* const* name = omit; name && *name; ++name) {
                if (std::strcmp(key, *name) == 0) skip = true;
            }
        }
        if (skip) {
            lua_pop(L, 1);
            continue;
        }
        // lua_settable consumes a key and a value, while lua_next needs the key to go on, so the
        // key is doubled first.
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_settable(L, -4);
    }
}

}  // namespace

PageEngine::PageEngine(const Config& config) : m_config(config) { Open(); }

PageEngine::~PageEngine() { Close(); }

void PageEngine::Open() {
    m_memory = Memory{};
    // Lua keeps the address of m_memory, and the extra space keeps this, so the engine must stay
    // at one address while the state lives.
    m_L = lua_newstate(LimitedAlloc, &m_memory);
    if (!m_L) throw std::runtime_error("cannot create a Lua state");
    *static_cast<PageEngine**>(lua_getextraspace(m_L)) = this;
    luaL_requiref(m_L, LUA_GNAME, luaopen_base, 0);
    luaL_requiref(m_L, LUA_STRLIBNAME, luaopen_string, 0);
    luaL_requiref(m_L, LUA_TABLIBNAME, luaopen_table, 0);
    luaL_requiref(m_L, LUA_MATHLIBNAME, luaopen_math, 0);
    luaL_requiref(m_L, LUA_UTF8LIBNAME, luaopen_utf8, 0);
    luaL_requiref(m_L, LUA_OSLIBNAME, luaopen_os, 0);
    lua_settop(m_L, 0);
    // The string metatable is shared by every request of this state.
    lua_pushliteral(m_L, "");
    lua_getmetatable(m_L, -1);
    // With this field set, getmetatable("") gives a page false instead of the shared table.
    lua_pushboolean(m_L, 0);
    lua_setfield(m_L, -2, "__metatable");
    lua_settop(m_L, 0);
    RegisterBindings(m_L);
    lua_newtable(m_L);
    lua_setfield(m_L, LUA_REGISTRYINDEX, kChunks);
    m_chunks.clear();
}

void PageEngine::Close() {
    if (m_L) lua_close(m_L);
    // Cleared so that the destructor does not close the state twice if a later Open throws.
    m_L = nullptr;
}

void PageEngine::SetPendingError(int32_t number, std::string description) {
    m_pendingNumber = number;
    m_pendingDescription = std::move(description);
}

// lua_error may leave by longjmp, which skips destructors; the text sits in a member, so no local
// string is alive here. ReadFailure reads the same two fields back.
void PageEngine::RaisePendingError(lua_State* L) {
    lua_createtable(L, 0, 2);
    lua_pushinteger(L, m_pendingNumber);
    lua_setfield(L, -2, "number");
    lua_pushlstring(L, m_pendingDescription.data(), m_pendingDescription.size());
    lua_setfield(L, -2, "description");
    luaL_setmetatable(L, kErrorMeta);
    lua_error(L);
    std::abort();  // lua_error does not return
}

void PageEngine::OnHook(lua_State* L) {
    m_steps += kHookStep;
    if (!m_budgetExceeded && m_steps <= m_config.pageInstructionBudget) return;
    if (!m_budgetExceeded) {
        m_budgetExceeded = true;
        // From now on every instruction fails, so no pcall can run on past it.
        lua_sethook(L, CountHook, LUA_MASKCOUNT, 1);
    }
    luaL_error(L, "instruction budget exceeded");
}

// On success exactly the function is left on the stack; on failure the stack is as it was before.
// Run calls this before it sets the page's limit, so compiling is not charged to the page.
bool PageEngine::LoadChunk(const std::string& path, const std::string& scriptName, std::string& error) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
        error = "cannot read the page";
        return false;
    }
    const int64_t mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    lua_getfield(m_L, LUA_REGISTRYINDEX, kChunks);
    auto known = m_chunks.find(path);
    // Time and size must both match, or the file is read and compiled again.
    if (known != m_chunks.end() && known->second.mtimeNs == mtime && known->second.size == st.st_size) {
        lua_getfield(m_L, -1, path.c_str());
        lua_remove(m_L, -2);
        if (lua_isfunction(m_L, -1)) return true;
        lua_pop(m_L, 1);
        lua_getfield(m_L, LUA_REGISTRYINDEX, kChunks);
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    // The leading "=" makes Lua show the name as it stands, as in "index.lua:3:", instead of as a
    // source excerpt.
    const std::string chunkName = "=" + scriptName;
    // Mode "t" accepts source text only; Lua does not verify precompiled chunks, and a malformed
    // one can crash it.
    if (luaL_loadbufferx(m_L, source.data(), source.size(), chunkName.c_str(), "t") != LUA_OK) {
        error = lua_tostring(m_L, -1) ? lua_tostring(m_L, -1) : "the page does not compile";
        lua_pop(m_L, 2);
        return false;
    }
    lua_pushvalue(m_L, -1);
    lua_setfield(m_L, -3, path.c_str());
    lua_remove(m_L, -2);
    m_chunks[path] = Chunk{mtime, st.st_size};
    return true;
}

void PageEngine::PushEnvironment() {
    lua_createtable(m_L, 0, 32);
    const int env = lua_gettop(m_L);
    lua_pushglobaltable(m_L);
    const int globals = lua_gettop(m_L);
    // An allow list: base functions not named here, such as load, dofile and collectgarbage, are
    // not put in the environment.
    for (const char* name : {"assert", "error", "ipairs", "next", "pairs", "pcall", "rawequal", "rawget", "rawlen",
                             "rawset", "select", "getmetatable", "tonumber", "tostring", "type", "xpcall",
                             "_VERSION"}) {
        lua_getfield(m_L, globals, name);
        lua_setfield(m_L, env, name);
    }
    lua_getfield(m_L, globals, "setmetatable");
    lua_pushcclosure(m_L, SafeSetMetatable, 1);
    lua_setfield(m_L, env, "setmetatable");
    lua_pop(m_L, 1);

    // Each page gets its own copies, so nothing it changes reaches the next.
    static const char* const noDump[] = {"dump", nullptr};
    for (const char* lib : {LUA_STRLIBNAME, LUA_TABLIBNAME, LUA_MATHLIBNAME, LUA_UTF8LIBNAME}) {
        luaL_getsubtable(m_L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
        lua_getfield(m_L, -1, lib);
        CopyTable(m_L, lua_gettop(m_L), noDump);
        lua_setfield(m_L, env, lib);
        lua_pop(m_L, 2);
    }
    luaL_getsubtable(m_L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    lua_getfield(m_L, -1, LUA_OSLIBNAME);
    lua_newtable(m_L);
    // Only the clock functions are copied; os.execute, os.exit and os.remove stay out of the
    // page's os table.
    for (const char* name : {"time", "date", "clock"}) {
        lua_getfield(m_L, -2, name);
        lua_setfield(m_L, -2, name);
    }
    lua_setfield(m_L, env, LUA_OSLIBNAME);
    lua_pop(m_L, 2);

    // _G is the page's own table, not the state's real globals. It must be on top of the stack for
    // AddPageGlobals.
    lua_pushvalue(m_L, env);
    lua_setfield(m_L, env, "_G");
    AddPageGlobals(m_L);
}

PageOutcome PageEngine::ReadFailure(int status) {
    PageOutcome outcome;
    outcome.ok = false;
    outcome.number = kErrFail;
    // Tested first because Run also comes here with LUA_OK when the flag is set, and then there is
    // no error value to read.
    if (m_budgetExceeded) {
        outcome.description = "instruction budget exceeded";
    } else if (status == LUA_ERRMEM) {
        outcome.description = "page memory exhausted";
    } else if (lua_istable(m_L, -1)) {
        // Such a table comes from RaisePendingError or from the page itself: error({number=5})
        // gives number 5 and the description "error". A number that is no integer leaves kErrFail.
        lua_getfield(m_L, -1, "number");
        lua_getfield(m_L, -2, "description");
        if (lua_isinteger(m_L, -2)) outcome.number = static_cast<int32_t>(lua_tointeger(m_L, -2));
        outcome.description = lua_tostring(m_L, -1) ? lua_tostring(m_L, -1) : "error";
        lua_pop(m_L, 2);
    } else if (const char* message = lua_tostring(m_L, -1)) {
        outcome.description = message;
    } else {
        outcome.description = "page error";
    }
    return outcome;
}

PageOutcome PageEngine::Run(PageRequest& page) {
    m_current = &page;
    m_steps = 0;
    m_budgetExceeded = false;
    PageOutcome outcome;

    auto context = std::make_shared<ScriptingContext>(page.request, page.response, page.server);
    page.server->AttachContext(context);

    std::string compileError;
    if (!LoadChunk(page.scriptPath, page.scriptName, compileError)) {
        outcome = PageOutcome{false, kErrFail, compileError};
    } else {
        const int chunk = lua_gettop(m_L);
        const size_t pageMemory = static_cast<size_t>(m_config.pageMemoryMb) << 20;
        // The limit is relative to what the state already holds: with 3 MiB in use and
        // pageMemoryMb at 8 it becomes 11 MiB, so cached chunks are not charged to this page.
        m_memory.limit = m_memory.used + pageMemory;
        PushEnvironment();
        // The first upvalue of a main chunk is _ENV, through which all its global names are looked
        // up. The call also pops the environment.
        lua_setupvalue(m_L, chunk, 1);
        lua_sethook(m_L, CountHook, LUA_MASKCOUNT, kHookStep);
        const int status = lua_pcall(m_L, 0, 0, 0);
        lua_sethook(m_L, nullptr, 0, 0);
        // Lifted before the cleanup, which runs outside lua_pcall, where a memory error would have
        // no handler.
        m_memory.limit = SIZE_MAX;
        // Must come before lua_settop, which drops the error value.
        if (status != LUA_OK || m_budgetExceeded) outcome = ReadFailure(status);
        lua_settop(m_L, 0);
        // The cached chunk must not keep this request's environment alive.
        lua_getfield(m_L, LUA_REGISTRYINDEX, kChunks);
        if (lua_getfield(m_L, -1, page.scriptPath.c_str()) == LUA_TFUNCTION) {
            lua_pushnil(m_L);
            lua_setupvalue(m_L, -2, 1);
        }
        lua_settop(m_L, 0);
    }

    page.server->EndPage();
    // The text must stay equal to the one ReadFailure sets for LUA_ERRMEM. Renewal also empties
    // the chunk cache, so later pages compile again.
    const bool renew = !outcome.ok && (m_budgetExceeded || outcome.description == "page memory exhausted");
    if (renew) {
        Close();
        Open();
    } else {
        // The page's objects are let go here; what is left is plain Lua
        // garbage, which the incremental collector takes at its own pace
        // (a full collection a request cost a third of a small page).
        ReleasePageObjects(m_L);
    }
    m_current = nullptr;
    return outcome;
}

}  // namespace tolva::server
