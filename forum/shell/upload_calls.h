#pragma once
// What the posting handlers ask of the upload component, which they reach by
// name only: an item of its Form or Files collection, and the label that a
// refusal of it names (its error number less the object base).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/automation/dispatch.h"
#include "platform/automation/error.h"
#include "platform/scripting/filesystem.h"

namespace tolva {

inline Variant CallItem(const DispatchPtr& collection, const char* name) {
    std::vector<Variant> args{Variant(name)};
    return collection->Call("Item", args);
}

// The label number an error number of the upload component names.
inline int32_t UploadLabelNumber(int32_t lngNumber) {
    return static_cast<int32_t>(static_cast<int64_t>(lngNumber) - static_cast<int64_t>(kErrObjectBase));
}

// Takes back a file that a post saved and then could not store with its
// rows. It is the post's own file, so its mode is no reason to keep it; a
// failure leaves it, as nothing more can be done for the poster.
inline void RemoveSavedFile(bool& blnFileSaved, const std::string& strFilePath) {
    if (!blnFileSaved) return;
    blnFileSaved = false;
    try {
        fs::DeleteFile(strFilePath, true);
    } catch (const std::exception&) {
    }
}

}  // namespace tolva
