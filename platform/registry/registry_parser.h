#pragma once
// Turns the bytes of a registry export file into the values it states.
// Kept apart from the file watching so it can be driven from memory.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/registry/registry.h"

namespace tolva::registry {

// Key paths below HKEY_LOCAL_MACHINE and value names are stored folded to
// upper case (ASCII letters), the way the registry ignores their case. A value
// of a type other than text or 32-bit number is kept as monostate, so that
// "present but of another type" stays distinct from "missing".
struct RegistryData {
    std::map<std::string, std::map<std::string, Value>> keys;
    bool valid = false;          // false: no export header, nothing was read
    std::string problem;         // why the file gave nothing, for the host's log
};

std::string FoldName(std::string_view name);

// Accepts UTF-8 (with or without BOM) and UTF-16 with BOM, as the exporter
// writes it; an ANSI file that is not valid UTF-8 is read as Windows-1252.
RegistryData ParseRegistryText(std::string_view bytes);

}  // namespace tolva::registry
