#pragma once
// A read-only registry: HKEY_LOCAL_MACHINE values from a file in the format of
// a registry export ("REGEDIT4" or "Windows Registry Editor Version 5.00").
// Only "Name"="text" and "Name"=dword:XXXXXXXX are values; any other type is
// absent. The file is named by SetRegistryFile, else by TOLVA_REGISTRY; a
// missing file is an empty registry. The file is re-read when it changes,
// so a value created after an object was built is seen by later reads.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace tolva::registry {

using Value = std::variant<std::monostate, std::string, int32_t>;  // monostate: absent

void SetRegistryFile(const std::string& path);   // empty: fall back to TOLVA_REGISTRY
// keyPath below HKEY_LOCAL_MACHINE, e.g. "SOFTWARE\\Norvane\\TolvaForum";
// key and value names compared without regard to case, as the registry does.
Value Read(const std::string& keyPath, const std::string& valueName);
bool KeyExists(const std::string& keyPath);

}  // namespace tolva::registry
