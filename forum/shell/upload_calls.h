#pragma once
// What the posting handlers ask of the upload component, which they reach by
// name only: an item of its Form or Files collection, and the label that a
// refusal of it names (its error number less the object base).
#include <cstdint>
#include <vector>

#include "platform/automation/dispatch.h"
#include "platform/automation/error.h"

namespace tolva {

inline Variant CallItem(const DispatchPtr& collection, const char* name) {
    std::vector<Variant> args{Variant(name)};
    return collection->Call("Item", args);
}

// The label number an error number of the upload component names.
inline int32_t UploadLabelNumber(int32_t lngNumber) {
    return static_cast<int32_t>(static_cast<int64_t>(lngNumber) - static_cast<int64_t>(kErrObjectBase));
}

}  // namespace tolva
