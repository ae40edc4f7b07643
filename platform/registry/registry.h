#pragma once
// A read-only registry: HKEY_LOCAL_MACHINE values from a file in the format of
// a registry export ("REGEDIT4" or "Windows Registry Editor Version 5.00").
// Only "Name"="text" and "Name"=dword:XXXXXXXX are values; any other type is
// absent. The file is named by SetRegistryFile, else by TOLVA_REGISTRY; a
// missing file is an empty registry. The file is kept in memory and looked
// at again at most once per check interval (a second unless set), and
// re-read when it changed, so a value created after an object was built is
// seen by reads after that. Reads take no lock. Every call may be made from
// any thread.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace tolva::registry {

using Value = std::variant<std::monostate, std::string, int32_t>;  // monostate: absent

// Both look at the file again at the next read.
void SetRegistryFile(const std::string& path);   // empty: fall back to TOLVA_REGISTRY
void SetRegistryCheckInterval(std::chrono::milliseconds interval);  // 0: at every read
// How many times the file was looked at (stat), for tests and the benchmarks.
uint64_t RegistryFileChecks();
// keyPath below HKEY_LOCAL_MACHINE, e.g. "SOFTWARE\\Norvane\\TolvaForum";
// key and value names compared without regard to case, as the registry does.
Value Read(const std::string& keyPath, const std::string& valueName);
bool KeyExists(const std::string& keyPath);   // a key stated in the file, or above one
// True for a value of any type, so a caller can tell "another type" (Read
// gives monostate) from "missing".
bool ValueExists(const std::string& keyPath, const std::string& valueName);
// The file in use and, when it exists but gives no values (no export header,
// unreadable), why; empty when all is well or the file is missing. For the
// host's start-up log only: reads never fail.
std::string RegistryFileInUse();
std::string RegistryProblem();

}  // namespace tolva::registry
