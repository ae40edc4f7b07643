#include "common/registry_conversion.h"

#include "platform/automation/error.h"
#include "platform/automation/number_text.h"

namespace tolva {

namespace {

bool EqualsNoCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return i == a.size() && !b[i];
}

}  // namespace

std::string RegistryValueToText(const Variant& value) {
    switch (value.Type()) {
        case VarType::String:
            return value.ToString();
        case VarType::Int32:
            return std::to_string(value.ToInt32());
        case VarType::Empty:
            return std::string();
        default:
            RaiseTypeMismatch();
    }
}

int32_t RegistryValueToInt32(const Variant& value) {
    switch (value.Type()) {
        case VarType::Int32:
            return value.ToInt32();
        case VarType::String: {
            auto number = ParseInt32Text(value.ToString());
            if (!number) RaiseTypeMismatch();
            return *number;
        }
        default:
            RaiseTypeMismatch();
    }
}

int16_t RegistryValueToInt16(const Variant& value) {
    switch (value.Type()) {
        case VarType::Int32: {
            int32_t number = value.ToInt32();
            if (number < INT16_MIN || number > INT16_MAX) RaiseOverflow();
            return static_cast<int16_t>(number);
        }
        case VarType::String: {
            auto number = ParseInt16Text(value.ToString());
            if (!number) RaiseTypeMismatch();
            return *number;
        }
        default:
            RaiseTypeMismatch();
    }
}

bool RegistryValueToBool(const Variant& value) {
    switch (value.Type()) {
        case VarType::Int32:
            return value.ToInt32() != 0;
        case VarType::String: {
            std::string text = value.ToString();
            if (auto number = ParseNumberText(text)) return *number != 0;
            if (EqualsNoCase(text, "true")) return true;
            if (EqualsNoCase(text, "false")) return false;
            RaiseTypeMismatch();
        }
        default:
            RaiseTypeMismatch();
    }
}

}  // namespace tolva
