/*
 * Converts a registry Variant by switching on its type: numbers are used directly, texts are
 * parsed, and other types raise a type mismatch. Only RegistryValueToText accepts Empty, so
 * callers of the other three must deal with a missing value first.
 */
#include "common/registry_conversion.h"

#include "platform/automation/ascii_text.h"

#include "platform/automation/error.h"
#include "platform/automation/number_text.h"

namespace tolva {

namespace {


}  // namespace

std::string RegistryValueToText(const Variant& value) {
    switch (value.Type()) {
        case VarType::String:
            return value.ToString();
        case VarType::Int32:
            return std::to_string(value.ToInt32());
        // A missing value and a stored empty text give the same result here.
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
            // Checked before the cast, which would otherwise wrap: 40000 would come out as -25536.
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
            // The number reading comes first, so "0" is false and "-1" is true; the words are
            // compared only when the text is not a number. Anything else, such as "yes" or an
            // empty text, ends in the mismatch.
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
