#pragma once
// The objects a page sees: Request, Response, Server and Site, and the
// proxies over component objects (late-bound dispatch by member name).
#include <string>

#include "platform/automation/variant.h"

struct lua_State;

namespace tolva::server {

class PageEngine;

PageEngine& EngineOf(lua_State* L);
// Creates the metatables once per Lua state.
void RegisterBindings(lua_State* L);
// Sets Request, Response, Server and Site in the table on top of the stack.
void AddPageGlobals(lua_State* L);
void PushVariant(lua_State* L, const Variant& value);
// Converts the Lua value at index; false for a value no component takes.
bool ToVariant(lua_State* L, int index, Variant& out);
// Lets go of every component object the running page reached, so they are
// released when the page ends rather than at some later collection.
void ReleasePageObjects(lua_State* L);

inline constexpr const char* kObjectMeta = "tolva.object";
inline constexpr const char* kErrorMeta = "tolva.error";

}  // namespace tolva::server
