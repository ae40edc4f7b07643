/*
 * Reads registry values into Variants: ReadRegistryValue opens the key, queries it and drops the
 * status, so a caller that must know why a value is Empty calls QueryRegistryValue itself.
 * RegistryKey holds a path and a flag, not a system handle, so there is nothing to close.
 */
#include "common/registry_reader.h"

#include "platform/registry/registry.h"

namespace tolva {

RegistryKey OpenRegistryKey(const std::string& keyPath) {
    return RegistryKey{keyPath, registry::KeyExists(keyPath)};
}

int32_t QueryRegistryValue(const RegistryKey& key, const std::string& valueName, Variant& value) {
    // Cleared first, so a Variant reused from an earlier query cannot keep its old value on
    // failure.
    value = Variant();
    if (!key.isOpen) return kRegistryInvalidHandle;
    registry::Value stored = registry::Read(key.path, valueName);
    if (const auto* text = std::get_if<std::string>(&stored)) {
        value = Variant(*text);
        return kRegistrySuccess;
    }
    if (const auto* number = std::get_if<int32_t>(&stored)) {
        value = Variant(*number);
        return kRegistrySuccess;
    }
    // The read gave neither text nor number; a second lookup tells a value of another type from a
    // missing one.
    return registry::ValueExists(key.path, valueName) ? kRegistryOtherType : kRegistryNotFound;
}

Variant ReadRegistryValue(const std::string& keyPath, const std::string& valueName) {
    RegistryKey key = OpenRegistryKey(keyPath);
    Variant value;
    QueryRegistryValue(key, valueName, value);
    return value;
}

bool IsRegistryValueEmpty(const Variant& value) {
    switch (value.Type()) {
        case VarType::Int32:
            return false;
        case VarType::String:
            return value.ToString().empty();
        default:
            return true;
    }
}

bool IsRegistryValueEmpty(const std::string& keyPath, const std::string& valueName) {
    return IsRegistryValueEmpty(ReadRegistryValue(keyPath, valueName));
}

}  // namespace tolva
