/*
 * Throws upload refusals as ComError and recovers their labels.
 */
#include "upload/upload_errors.h"

#include "platform/automation/error.h"

namespace tolva {

void RaiseUpload(int32_t label, const std::string& description) {
    throw ComError(kErrObjectBase + label, description, "TolvaUpload");
}

int32_t UploadLabelOf(int32_t errorNumber) {
    // Widened first, because subtracting the negative base in 32 bits could overflow.
    const int64_t label = static_cast<int64_t>(errorNumber) - kErrObjectBase;
    return label > 0 && label < 0x10000 ? static_cast<int32_t>(label) : 0;
}

}  // namespace tolva
