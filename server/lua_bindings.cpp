/*
 * Gives Lua page scripts the Request, Response and Server objects and the component objects they
 * create, and carries calls and values between Lua and C++. RegisterBindings prepares the
 * metatables of a state and has to run before AddPageGlobals, which fills a page's environment. A
 * script's call lands in a small C function that mostly works inside Protected, finds the running
 * page through the engine pointer kept in the state's extra space, and converts values with
 * RequireText, ToVariant and PushVariant. Component objects live in userdata that own a
 * DispatchPtr and are listed in the registry, so that ReleasePageObjects can let go of them
 * without waiting for the collector.
 */
#include "server/lua_bindings.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include <lua.hpp>

#include "platform/automation/error.h"
#include "server/page_engine.h"
#include "server/site_address.h"

namespace tolva::server {
namespace {

// Registry names of the built-in objects' metatables. luaL_testudata compares against them, so the
// metatable alone tells which object a userdata stands for.
constexpr const char* kRequestMeta = "tolva.request";
constexpr const char* kResponseMeta = "tolva.response";
constexpr const char* kServerMeta = "tolva.server";

// Runs the C++ part of a binding; its exceptions become Lua errors raised
// only after every C++ object of the body is gone (Lua unwinds by longjmp).
template <class Body>
int Protected(lua_State* L, Body&& body) {
    // Body returns the number of Lua results it pushed. Anything with a destructor belongs inside
    // the lambda, not in the function around it, because the raise at the end jumps over that
    // outer frame.
    PageEngine& engine = EngineOf(L);
    bool failed = false;
    int results = 0;
    try {
        results = body();
    } catch (const ComError& e) {
        engine.SetPendingError(e.Number(), e.Description());
        failed = true;
    } catch (const std::bad_alloc&) {
        // bad_alloc has to be caught ahead of std::exception, its base class, to get this fixed
        // text.
        engine.SetPendingError(kErrFail, "Out of memory");
        failed = true;
    } catch (const std::exception& e) {
        engine.SetPendingError(kErrFail, e.what());
        failed = true;
    }
    // Raised outside the handlers: a jump out of a catch block would skip the release of the
    // caught exception. The number and text have been handed to the engine by then.
    if (failed) engine.RaisePendingError(L);
    return results;
}

// Throws when the engine has no current page, so call it only inside a Protected body. The page is
// looked up on every call rather than kept, since the same Lua objects serve one page after
// another.
PageRequest& Page(lua_State* L) {
    PageRequest* page = EngineOf(L).Current();
    if (!page) throw ComError(kErrFail, "No page is running");
    return *page;
}

// The built-in objects take their arguments after "." or ":" alike.
int FirstArgument(lua_State* L, const char* meta) {
    // Request:Form("a") puts the object at index 1 and the name at 2; Request.Form("a") puts the
    // name at 1. The metatable test tells the two apart, and a call through __call looks like the
    // first.
    return luaL_testudata(L, 1, meta) ? 2 : 1;
}

// Takes strings, numbers and booleans; for anything else, nil and a missing argument included, it
// returns false and leaves out untouched. The length is passed along, so zero bytes survive.
// lua_tolstring turns a number on the stack into a string in place, so the slot holds text
// afterwards.
bool ArgumentText(lua_State* L, int index, std::string& out) {
    const int type = lua_type(L, index);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        out.assign(text, length);
        return true;
    }
    if (type == LUA_TBOOLEAN) {
        // Spelled with a capital, unlike Lua's own "true" and "false".
        out = lua_toboolean(L, index) ? "True" : "False";
        return true;
    }
    return false;
}

// For arguments that must be there: a missing one and nil raise the same type mismatch as a table.
// Bindings with an optional argument test lua_isnoneornil first.
std::string RequireText(lua_State* L, int index, const char* what) {
    std::string text;
    if (!ArgumentText(L, index, text)) throw ComError(kErrTypeMismatch, std::string("Type mismatch: ") + what);
    return text;
}

// A missing value becomes nil and an empty one stays an empty string. Lua treats the empty string
// as true, so a script can tell the two apart.
void PushOptional(lua_State* L, const std::optional<std::string>& value) {
    if (value) lua_pushlstring(L, value->data(), value->size());
    else lua_pushnil(L);
}

// Registry keys: the first holds the set of component userdata given to scripts, the second the
// table of built-in objects and Site values that AddPageGlobals builds once.
constexpr const char* kLiveObjects = "tolva.live";
constexpr const char* kPageGlobals = "tolva.pageglobals";

// Leaves one new userdata on the stack, which now owns the pointer. The same component pushed
// twice gives two userdata, each with a pointer of its own.
void PushObject(lua_State* L, DispatchPtr object) {
    void* memory = lua_newuserdatauv(L, sizeof(DispatchPtr), 0);
    // The pointer is constructed before the metatable is set: from then on the collector may run
    // ObjectGc, which destroys whatever lies in this memory.
    new (memory) DispatchPtr(std::move(object));
    luaL_setmetatable(L, kObjectMeta);
    if (lua_getfield(L, LUA_REGISTRYINDEX, kLiveObjects) == LUA_TTABLE) {
        // The stack is userdata, list; the userdata is copied as the key and true is its value. If
        // the registry holds no list, the object is still pushed but ReleasePageObjects will not
        // find it.
        lua_pushvalue(L, -2);
        lua_pushboolean(L, 1);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}

// Weak keys: an object the page dropped is still collected during the page.
void NewLiveObjects(lua_State* L) {
    // Replaces the list in the registry with an empty one, so it serves both the first setup and
    // the start over after a release.
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_setfield(L, LUA_REGISTRYINDEX, kLiveObjects);
}

// Null when the value is not a component userdata. A non-null result may still hold an empty
// pointer, after ReleasePageObjects has reset it, so callers test both.
DispatchPtr* ObjectAt(lua_State* L, int index) {
    return static_cast<DispatchPtr*>(luaL_testudata(L, index, kObjectMeta));
}

// ---- Request ----

int RequestItem(lua_State* L) {
    return Protected(L, [&] {
        const std::string name = RequireText(L, FirstArgument(L, kRequestMeta), "field name");
        PushOptional(L, Page(L).request->Item(name));
        return 1;
    });
}

// Without an argument it gives the whole raw query string, with one the value of that field, or
// nil if there is none.
int RequestQueryString(lua_State* L) {
    return Protected(L, [&] {
        const int first = FirstArgument(L, kRequestMeta);
        if (lua_isnoneornil(L, first)) {
            const std::string& raw = Page(L).request->RawQueryString();
            lua_pushlstring(L, raw.data(), raw.size());
            return 1;
        }
        PushOptional(L, Page(L).request->QueryString(RequireText(L, first, "field name")));
        return 1;
    });
}

int RequestForm(lua_State* L) {
    return Protected(L, [&] {
        PushOptional(L, Page(L).request->Form(RequireText(L, FirstArgument(L, kRequestMeta), "field name")));
        return 1;
    });
}

int RequestServerVariables(lua_State* L) {
    return Protected(L, [&] {
        std::string name = RequireText(L, FirstArgument(L, kRequestMeta), "variable name");
        // Names are compared in capitals, so "remote_addr" is looked up as "REMOTE_ADDR". The cast
        // to unsigned char is needed because toupper is undefined for negative values, which bytes
        // from 0x80 up can be as char.
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        PageRequest& page = Page(L);
        // A name outside the page's set gives nil, so a script can tell an unknown variable from
        // one that is merely empty.
        if (!page.serverVariableNames.count(name)) {
            lua_pushnil(L);
            return 1;
        }
        const std::string value = page.request->ServerVariables(name);
        lua_pushlstring(L, value.data(), value.size());
        return 1;
    });
}

int RequestBinaryRead(lua_State* L) {
    return Protected(L, [&] {
        const int first = FirstArgument(L, kRequestMeta);
        // lua_isinteger accepts only Lua integers: 10 passes, while "10" and 10.0 become -1 and
        // are refused. The sign is tested before the cast to size_t, where -1 would turn into a
        // huge count.
        lua_Integer count = lua_isinteger(L, first) ? lua_tointeger(L, first) : -1;
        if (count < 0) throw ComError(kErrInvalidCall, "BinaryRead needs a byte count");
        const std::string bytes = Page(L).request->BinaryRead(static_cast<size_t>(count));
        lua_pushlstring(L, bytes.data(), bytes.size());
        return 1;
    });
}

// Serves reads such as Request.Form. TotalBytes is computed from the page; other keys are looked
// up in the method table held as upvalue 1, where an unknown name gives nil rather than an error.
int RequestIndex(lua_State* L) {
    const char* key = lua_tostring(L, 2);
    if (!key) return 0;
    if (std::strcmp(key, "TotalBytes") == 0) {
        return Protected(L, [&] {
            lua_pushinteger(L, static_cast<lua_Integer>(Page(L).request->TotalBytes()));
            return 1;
        });
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_getfield(L, -1, key);
    return 1;
}

// ---- Response ----

int ResponseWrite(lua_State* L) {
    return Protected(L, [&] {
        const int first = FirstArgument(L, kResponseMeta);
        // Writing nil or nothing is accepted and does nothing.
        if (lua_isnoneornil(L, first)) return 0;
        Page(L).response->Write(RequireText(L, first, "Response.Write takes text"));
        return 0;
    });
}

int ResponseBinaryWrite(lua_State* L) {
    return Protected(L, [&] {
        const int first = FirstArgument(L, kResponseMeta);
        if (lua_isnoneornil(L, first)) return 0;
        Page(L).response->BinaryWrite(RequireText(L, first, "Response.BinaryWrite takes bytes"));
        return 0;
    });
}

// True for bytes below 0x20 except tab, so a carriage return or line feed cannot end a header line
// early. The unsigned cast keeps bytes from 0x80 up, as in UTF-8 text, from counting as negative
// and being refused.
bool HasControl(const std::string& text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return true;
    }
    return false;
}

int ResponseAddHeader(lua_State* L) {
    return Protected(L, [&] {
        const int first = FirstArgument(L, kResponseMeta);
        std::string name = RequireText(L, first, "header name");
        std::string value = RequireText(L, first + 1, "header value");
        // A colon would end the name early, as in "X-A: 1"; it is allowed in the value, which may
        // also be empty.
        if (name.empty() || HasControl(name) || HasControl(value) || name.find(':') != std::string::npos)
            throw ComError(kErrInvalidCall, "Invalid header");
        Page(L).response->AddHeader(std::move(name), std::move(value));
        return 0;
    });
}

int ResponseRedirect(lua_State* L) {
    return Protected(L, [&] {
        const std::string url = RequireText(L, FirstArgument(L, kResponseMeta), "redirect address");
        PageRequest& page = Page(L);
        // Checked before anything is changed, so a refused redirect leaves the text, status and
        // headers written so far as they were.
        if (!RedirectAllowed(EngineOf(L).GetConfig(), url))
            throw ComError(kErrInvalidCall, "Redirect refused: not a path of this site");
        // Cleared first, then given status and Location. The call returns to the script like any
        // other and does not stop the page by itself.
        page.response->Clear();
        page.response->SetStatus("302 Found");
        page.response->AddHeader("Location", url);
        return 0;
    });
}

int ResponseClear(lua_State* L) {
    return Protected(L, [&] {
        Page(L).response->Clear();
        return 0;
    });
}

int ResponseIndex(lua_State* L) {
    const char* key = lua_tostring(L, 2);
    if (!key) return 0;
    if (std::strcmp(key, "Status") == 0 || std::strcmp(key, "ContentType") == 0) {
        // Both names were matched in full above, so the first letter is enough to tell Status from
        // ContentType.
        const bool status = key[0] == 'S';
        return Protected(L, [&] {
            const std::string& value = status ? Page(L).response->Status() : Page(L).response->ContentType();
            lua_pushlstring(L, value.data(), value.size());
            return 1;
        });
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_getfield(L, -1, key);
    return 1;
}

// The value is checked before the name, so a wrong type or a control character is reported even
// for a property that does not exist. Reading an unknown property gives nil, but setting one
// raises an error.
int ResponseNewIndex(lua_State* L) {
    return Protected(L, [&] {
        const char* key = lua_tostring(L, 2);
        const std::string name = key ? key : "";
        const std::string value = RequireText(L, 3, "Response property takes text");
        if (HasControl(value)) throw ComError(kErrInvalidCall, "Invalid value for Response." + name);
        if (name == "Status") Page(L).response->SetStatus(value);
        else if (name == "ContentType") Page(L).response->SetContentType(value);
        else throw ComError(kErrMemberNotFound, "Response has no property " + name);
        return 0;
    });
}

// ---- Server ----

int ServerCreateObject(lua_State* L) {
    return Protected(L, [&] {
        const std::string progId = RequireText(L, FirstArgument(L, kServerMeta), "programmatic identifier");
        PushObject(L, Page(L).server->CreateObject(progId));
        return 1;
    });
}

int ServerMapPath(lua_State* L) {
    return Protected(L, [&] {
        const std::string path = Page(L).server->MapPath(RequireText(L, FirstArgument(L, kServerMeta), "site path"));
        lua_pushlstring(L, path.data(), path.size());
        return 1;
    });
}

// The encoder is a template argument, so each one gets a plain C function that fits a luaL_Reg
// entry without upvalues. nil or a missing argument is encoded as empty text.
template <std::string (*Encode)(std::string_view)>
int ServerEncode(lua_State* L) {
    return Protected(L, [&] {
        const int first = FirstArgument(L, kServerMeta);
        std::string text;
        if (!lua_isnoneornil(L, first)) text = RequireText(L, first, "text");
        const std::string encoded = Encode(text);
        lua_pushlstring(L, encoded.data(), encoded.size());
        return 1;
    });
}

int ServerIndex(lua_State* L) {
    const char* key = lua_tostring(L, 2);
    if (!key) return 0;
    if (std::strcmp(key, "ScriptTimeout") == 0) {
        return Protected(L, [&] {
            lua_pushinteger(L, Page(L).server->ScriptTimeout());
            return 1;
        });
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_getfield(L, -1, key);
    return 1;
}

int ServerNewIndex(lua_State* L) {
    return Protected(L, [&] {
        const char* key = lua_tostring(L, 2);
        // ScriptTimeout is the one property that can be set. The key may be null here when it is
        // neither a string nor a number, hence the test before strcmp.
        if (!key || std::strcmp(key, "ScriptTimeout") != 0)
            throw ComError(kErrMemberNotFound, std::string("Server has no property ") + (key ? key : ""));
        Variant value;
        if (!ToVariant(L, 3, value)) throw ComError(kErrTypeMismatch, "Type mismatch: ScriptTimeout");
        Page(L).server->SetScriptTimeout(value.ToInt32());
        return 0;
    });
}

// ---- component objects ----

int BoundMethod(lua_State* L) {
    // The function ObjectIndex returns for a method, with the object as upvalue 1 and the method
    // name as upvalue 2. It can be stored and called later; once the object has been released it
    // raises "Object required".
    return Protected(L, [&] {
        DispatchPtr* self = ObjectAt(L, lua_upvalueindex(1));
        const char* name = lua_tostring(L, lua_upvalueindex(2));
        if (!self || !*self || !name) throw ComError(kErrObjectRequired, "Object required");
        int first = 1;
        // obj:Add(5) arrives as obj, 5 and starts at 2; obj.Add(5) arrives as 5 and starts at 1.
        // The address is compared, not the type, so a different component passed as the first
        // argument is kept.
        if (lua_gettop(L) >= 1 && lua_touserdata(L, 1) == static_cast<void*>(self)) first = 2;
        std::vector<Variant> args;
        for (int i = first; i <= lua_gettop(L); ++i) {
            Variant value;
            if (!ToVariant(L, i, value)) throw ComError(kErrTypeMismatch, std::string("Type mismatch: argument of ") + name);
            args.push_back(std::move(value));
        }
        // The call goes through a copy of the pointer, so it does not depend on the userdata's own
        // pointer staying set while the component runs.
        const DispatchPtr object = *self;
        const Variant result = object->Call(name, args);
        PushVariant(L, result);
        return 1;
    });
}

int ObjectIndex(lua_State* L) {
    return Protected(L, [&] {
        DispatchPtr* self = ObjectAt(L, 1);
        if (!self || !*self) throw ComError(kErrObjectRequired, "Object required");
        // Strictly strings: obj[1] gives nil and never reaches the component. Indexed access goes
        // through a call, obj(1), to the default member.
        if (lua_type(L, 2) != LUA_TSTRING) return 0;
        const std::string name = lua_tostring(L, 2);
        const DispatchPtr object = *self;
        // "obj:Method(a)" reads the member first; a method must not run on that read.
        const bool method = object->IsMethod(name);
        Variant value;
        if (!method) value = object->Get(name);
        if (method) {
            // The userdata itself is captured, which keeps it from being collected while the
            // script holds the function. A new function is made on each read, so two reads of one
            // method do not compare equal.
            lua_pushvalue(L, 1);
            lua_pushlstring(L, name.data(), name.size());
            lua_pushcclosure(L, BoundMethod, 2);
        } else {
            PushVariant(L, value);
        }
        return 1;
    });
}

int ObjectNewIndex(lua_State* L) {
    return Protected(L, [&] {
        DispatchPtr* self = ObjectAt(L, 1);
        if (!self || !*self) throw ComError(kErrObjectRequired, "Object required");
        if (lua_type(L, 2) != LUA_TSTRING) throw ComError(kErrMemberNotFound, "Member names are text");
        const std::string name = lua_tostring(L, 2);
        Variant value;
        if (!ToVariant(L, 3, value)) throw ComError(kErrTypeMismatch, "Type mismatch: " + name);
        const DispatchPtr object = *self;
        // An object is assigned by reference and other values by Put. nil arrives as an Empty
        // variant and is put like a plain value; it does not remove the member.
        if (value.IsObject()) object->PutRef(name, value);
        else object->Put(name, value);
        return 0;
    });
}

// obj(a, b) calls the component's default member. __call passes the object itself at index 1, so
// the arguments start at 2.
int ObjectCall(lua_State* L) {
    return Protected(L, [&] {
        DispatchPtr* self = ObjectAt(L, 1);
        if (!self || !*self) throw ComError(kErrObjectRequired, "Object required");
        std::vector<Variant> args;
        for (int i = 2; i <= lua_gettop(L); ++i) {
            Variant value;
            if (!ToVariant(L, i, value)) throw ComError(kErrTypeMismatch, "Type mismatch: argument");
            args.push_back(std::move(value));
        }
        const DispatchPtr object = *self;
        const Variant result = object->CallDefault(args);
        PushVariant(L, result);
        return 1;
    });
}

// Lua frees the memory but knows nothing of the pointer in it, so the destructor is run by hand,
// matching the placement new in PushObject. The pointer may already be empty.
int ObjectGc(lua_State* L) {
    if (DispatchPtr* self = ObjectAt(L, 1)) self->~DispatchPtr();
    return 0;
}

int ObjectToString(lua_State* L) {
    lua_pushstring(L, "object");
    return 1;
}

int ErrorToString(lua_State* L) {
    lua_getfield(L, 1, "description");
    lua_getfield(L, 1, "number");
    const lua_Integer number = lua_tointeger(L, -1);
    lua_pushfstring(L, "%s (0x%08X)", lua_tostring(L, -2) ? lua_tostring(L, -2) : "error",
                    static_cast<unsigned>(static_cast<uint32_t>(number)));
    return 1;
}

// Leaves the metatable on the stack for the caller to fill and pop. With __metatable set,
// getmetatable returns false to a script and setmetatable raises an error.
void NewMeta(lua_State* L, const char* name) {
    luaL_newmetatable(L, name);
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");  // scripts may not see or change what all requests share
}

// The method table becomes upvalue 1 of the index function, which is where RequestIndex,
// ResponseIndex and ServerIndex look names up. A null newIndex or call leaves that metamethod out,
// and Lua then raises its own error for the operation.
void BuiltinMeta(lua_State* L, const char* name, const luaL_Reg* methods, lua_CFunction index,
                 lua_CFunction newIndex, lua_CFunction call) {
    NewMeta(L, name);
    lua_newtable(L);
    luaL_setfuncs(L, methods, 0);
    lua_pushcclosure(L, index, 1);
    lua_setfield(L, -2, "__index");
    if (newIndex) {
        lua_pushcfunction(L, newIndex);
        lua_setfield(L, -2, "__newindex");
    }
    if (call) {
        lua_pushcfunction(L, call);
        lua_setfield(L, -2, "__call");
    }
    lua_pop(L, 1);
}

// May raise directly, without Protected, because it holds no C++ objects.
int RefuseNewIndex(lua_State* L) { return luaL_error(L, "Request fields cannot be set"); }

}  // namespace

// The extra space holds a pointer to the engine, which must be stored there before a binding runs.
// Lua copies the main thread's extra space into new coroutines, so this works inside them too.
PageEngine& EngineOf(lua_State* L) { return **static_cast<PageEngine**>(lua_getextraspace(L)); }

// Empty and Null both become nil, and nil comes back through ToVariant as Empty, so a Null does
// not survive the round trip. Dates reach the script as text.
void PushVariant(lua_State* L, const Variant& value) {
    switch (value.Type()) {
        case VarType::Empty:
        case VarType::Null: lua_pushnil(L); break;
        case VarType::Boolean: lua_pushboolean(L, value.ToBool()); break;
        case VarType::Int16:
        case VarType::Int32: lua_pushinteger(L, value.ToInt32()); break;
        case VarType::Double: lua_pushnumber(L, value.ToDouble()); break;
        case VarType::Date:
        case VarType::String: {
            const std::string text = value.ToString();
            lua_pushlstring(L, text.data(), text.size());
            break;
        }
        case VarType::Object:
            // An object variant that holds no object becomes nil, so scripts can test for it and
            // no userdata with an empty pointer is made.
            if (DispatchPtr object = value.ToObject()) PushObject(L, std::move(object));
            else lua_pushnil(L);
            break;
    }
}

// Returns false, leaving out untouched, for what has no counterpart: tables, functions, coroutines
// and userdata of other kinds. The caller words the error, since it knows which argument or member
// was meant.
bool ToVariant(lua_State* L, int index, Variant& out) {
    switch (lua_type(L, index)) {
        case LUA_TNONE:
        case LUA_TNIL: out = Variant(); return true;
        case LUA_TBOOLEAN: out = Variant(static_cast<bool>(lua_toboolean(L, index))); return true;
        case LUA_TNUMBER: {
            if (lua_isinteger(L, index)) {
                const lua_Integer i = lua_tointeger(L, index);
                // Whole numbers that fit become Int32, larger ones Double: 2147483647 stays an
                // integer, 2147483648 does not.
                if (i >= INT32_MIN && i <= INT32_MAX) out = Variant(static_cast<int32_t>(i));
                else out = Variant(static_cast<double>(i));
                return true;
            }
            const double d = lua_tonumber(L, index);
            // Floats with a whole value are narrowed as well, so 6/2, which is 3.0 in Lua, reaches
            // the component as the integer 3. 2.5 stays a Double; isfinite sends infinities and
            // NaN there too. The range test must come before the cast, which is undefined for
            // values that do not fit.
            if (std::isfinite(d) && d == std::floor(d) && d >= INT32_MIN && d <= INT32_MAX)
                out = Variant(static_cast<int32_t>(d));
            else
                out = Variant(d);
            return true;
        }
        case LUA_TSTRING: {
            size_t length = 0;
            const char* text = lua_tolstring(L, index, &length);
            out = Variant(std::string(text, length));
            return true;
        }
        case LUA_TUSERDATA: {
            // Component objects are tried first and need no running page. The built-in ones are
            // empty markers in Lua, so they are replaced by the current page's real objects, and
            // without a page they cannot be converted.
            if (DispatchPtr* object = ObjectAt(L, index)) {
                out = Variant(*object);
                return true;
            }
            PageRequest* page = EngineOf(L).Current();
            if (!page) return false;
            if (luaL_testudata(L, index, kRequestMeta)) out = Variant(DispatchPtr(page->request));
            else if (luaL_testudata(L, index, kResponseMeta)) out = Variant(DispatchPtr(page->response));
            else if (luaL_testudata(L, index, kServerMeta)) out = Variant(DispatchPtr(page->server));
            else return false;
            return true;
        }
        default: return false;
    }
}

// Drops the page's component references at once. A userdata the script left somewhere lasting
// stays valid Lua memory, but its pointer is empty and using it raises "Object required".
void ReleasePageObjects(lua_State* L) {
    if (lua_getfield(L, LUA_REGISTRYINDEX, kLiveObjects) == LUA_TTABLE) {
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            // Popping the value leaves the key on top, where ObjectAt reads it and lua_next needs
            // it for the next step. The pointer inside the key is reset, not the table entry, so
            // the walk is not disturbed.
            lua_pop(L, 1);
            if (DispatchPtr* object = ObjectAt(L, -1)) object->reset();
        }
    }
    lua_pop(L, 1);
    // Starts the next page with an empty list, so released userdata are not visited again.
    NewLiveObjects(L);
}

// Builds everything the scripts of a state share. The arrays end in a null entry, where
// luaL_setfuncs stops.
void RegisterBindings(lua_State* L) {
    NewLiveObjects(L);
    static const luaL_Reg requestMethods[] = {{"QueryString", RequestQueryString},
                                              {"Form", RequestForm},
                                              {"ServerVariables", RequestServerVariables},
                                              {"BinaryRead", RequestBinaryRead},
                                              {"Item", RequestItem},
                                              {nullptr, nullptr}};
    static const luaL_Reg responseMethods[] = {{"Write", ResponseWrite},         {"BinaryWrite", ResponseBinaryWrite},
                                               {"AddHeader", ResponseAddHeader}, {"Redirect", ResponseRedirect},
                                               {"Clear", ResponseClear},         {nullptr, nullptr}};
    static const luaL_Reg serverMethods[] = {{"CreateObject", ServerCreateObject},
                                             {"MapPath", ServerMapPath},
                                             {"URLEncode", ServerEncode<&Server::URLEncode>},
                                             {"URLPathEncode", ServerEncode<&Server::URLPathEncode>},
                                             {"HTMLEncode", ServerEncode<&Server::HTMLEncode>},
                                             {nullptr, nullptr}};
    // Only Request can be called, so Request("name") means Request.Item("name"). It is also the
    // one whose properties are all read-only.
    BuiltinMeta(L, kRequestMeta, requestMethods, RequestIndex, RefuseNewIndex, RequestItem);
    BuiltinMeta(L, kResponseMeta, responseMethods, ResponseIndex, ResponseNewIndex, nullptr);
    BuiltinMeta(L, kServerMeta, serverMethods, ServerIndex, ServerNewIndex, nullptr);

    NewMeta(L, kObjectMeta);
    // These go straight into the metatable, without a method table: a component's members are not
    // known here and are asked for by name at run time.
    const luaL_Reg objectMeta[] = {{"__index", ObjectIndex}, {"__newindex", ObjectNewIndex},
                                   {"__call", ObjectCall},   {"__gc", ObjectGc},
                                   {"__tostring", ObjectToString}, {nullptr, nullptr}};
    luaL_setfuncs(L, objectMeta, 0);
    lua_pop(L, 1);

    NewMeta(L, kErrorMeta);
    lua_pushcfunction(L, ErrorToString);
    lua_setfield(L, -2, "__tostring");
    lua_pop(L, 1);
}

// Request, Response and Server carry no state of their own (each call finds
// the running page), so one of each serves every request of a state; the
// Site table is copied from a prototype made once, so a page that changes
// its copy changes nothing for the next.
void AddPageGlobals(lua_State* L) {
    // Expects the page's environment table on top of the stack and leaves it there.
    const int env = lua_gettop(L);
    if (lua_getfield(L, LUA_REGISTRYINDEX, kPageGlobals) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_createtable(L, 0, 4);
        for (const auto& [name, meta] : {std::pair{"Request", kRequestMeta}, std::pair{"Response", kResponseMeta},
                                         std::pair{"Server", kServerMeta}}) {
            // No bytes and no user values: the metatable is all that marks it as Request, Response
            // or Server.
            lua_newuserdatauv(L, 0, 0);
            luaL_setmetatable(L, meta);
            lua_setfield(L, -2, name);
        }
        // The configuration is read once per state, when the prototype is made; values changed
        // later do not show up in this state.
        const auto& values = EngineOf(L).GetConfig().values;
        lua_createtable(L, 0, static_cast<int>(values.size()));
        for (const auto& [key, value] : values) {
            lua_pushlstring(L, value.data(), value.size());
            lua_setfield(L, -2, key.c_str());
        }
        lua_setfield(L, -2, "Site");
        // lua_setfield pops what it stores, so a copy is stored and the table stays on the stack,
        // just as when lua_getfield found it.
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, kPageGlobals);
    }
    const int globals = lua_gettop(L);
    for (const char* name : {"Request", "Response", "Server"}) {
        lua_getfield(L, globals, name);
        lua_setfield(L, env, name);
    }
    lua_getfield(L, globals, "Site");
    const int site = lua_gettop(L);
    // Counted first so that the copy is created at its full size and does not grow while it is
    // filled.
    int count = 0;
    lua_pushnil(L);
    while (lua_next(L, site) != 0) {
        ++count;
        lua_pop(L, 1);
    }
    lua_createtable(L, 0, count);
    lua_pushnil(L);
    while (lua_next(L, site) != 0) {
        // The stack goes from copy, key, value to copy, key, key, value. lua_rawset takes the
        // upper key and the value, with the copy at -4, and leaves the lower key for lua_next.
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, -4);
    }
    lua_setfield(L, env, "Site");
    lua_settop(L, env);
}

}  // namespace tolva::server
