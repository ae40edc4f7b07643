#pragma once
// The administrator's overrides of the components' settings, read from the
// registry below HKEY_LOCAL_MACHINE. Values are text or 32-bit numbers; the
// reader never writes and never raises.
#include <cstdint>
#include <string>

#include "platform/automation/variant.h"

namespace tolva {

inline constexpr const char* kForumRegistryKey = "SOFTWARE\\Norvane\\TolvaForum";
inline constexpr const char* kAdminRegistryKey = "SOFTWARE\\Norvane\\TolvaForumAdm";

// Statuses of QueryRegistryValue: the system's, and -1 for a value of a type
// other than text or 32-bit number.
inline constexpr int32_t kRegistrySuccess = 0;
inline constexpr int32_t kRegistryNotFound = 2;
inline constexpr int32_t kRegistryInvalidHandle = 6;
inline constexpr int32_t kRegistryOtherType = -1;

// An opened key: isOpen is false when the key does not exist.
struct RegistryKey {
    std::string path;
    bool isOpen = false;
};
RegistryKey OpenRegistryKey(const std::string& keyPath);

// Sets value to the text or 32-bit number stored under valueName and returns
// kRegistrySuccess; on any other outcome value is left Empty.
int32_t QueryRegistryValue(const RegistryKey& key, const std::string& valueName, Variant& value);

// Empty, a String or an Int32; Empty for a missing key or value or a value of
// another type.
Variant ReadRegistryValue(const std::string& keyPath, const std::string& valueName);

// The emptiness rule: Empty, or a text of no characters. A number, 0
// included, is never empty. A non-empty value wins over the page.
bool IsRegistryValueEmpty(const Variant& value);
bool IsRegistryValueEmpty(const std::string& keyPath, const std::string& valueName);

}  // namespace tolva
