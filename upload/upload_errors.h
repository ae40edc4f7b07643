#pragma once
// The refusals of the upload component. A refusal's number is 0x80040000 plus
// the number of the label that the forum shows for it.
#include <cstdint>
#include <string>

namespace tolva {

inline constexpr int32_t kLabelUploadFailed = 1005;      // malformed or unreadable post
inline constexpr int32_t kLabelFileNotAllowed = 1010;    // not in the allowed list
inline constexpr int32_t kLabelFileRefused = 1015;       // in the denied list
inline constexpr int32_t kLabelFileNotFound = 1040;      // download of a missing or refused file
inline constexpr int32_t kLabelFileTooLarge = 1105;      // beyond MaxFileSize (or the text bound)
inline constexpr int32_t kLabelCannotSave = 1120;        // save refused or failed
inline constexpr int32_t kLabelFolderInvalid = 1135;     // the target folder does not exist
inline constexpr int32_t kLabelNoTargetFile = 1140;      // saveas without a path

[[noreturn]] void RaiseUpload(int32_t label, const std::string& description);

// The label number of an error raised by RaiseUpload (0 for any other number).
int32_t UploadLabelOf(int32_t errorNumber);

}  // namespace tolva
