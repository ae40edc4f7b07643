#include "platform/automation/class_registry.h"
#include "upload/tolva_upload.h"

TOLVA_EXPORT_COMPONENTS(reg) {
    reg->Register("TolvaUpload.TolvaUpload", [] { return std::make_shared<tolva::TolvaUpload>(); });
}
