#pragma once
// Reads a multipart post from the request in chunks and keeps its fields and
// files, or refuses it whole (nothing kept) with an upload error.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/web/web.h"
#include "upload/file_type_lists.h"
#include "upload/multipart_parser.h"
#include "upload/posted_file.h"

namespace tolva {

// Room for the boundaries and part headers around the fields of a post.
inline constexpr int64_t kFramingAllowance = 64 * 1024;

struct UploadOptions {
    int64_t maxFileSize = -1;                // bytes of one file; below 0: no limit
    size_t maxTextBytes = 4 * 1024 * 1024;   // all text fields together, names included
    FileTypeList allowed;
    FileTypeList denied;
    std::string spoolFolder;                 // where posted files wait; empty: the system's temporary folder
    size_t chunkSize = 64 * 1024;
    MultipartParser::Limits limits;
};

struct UploadResult {
    FieldList form;
    std::vector<std::pair<std::string, std::shared_ptr<PostedFile>>> files;
};

// Refusals (label in the error number): 1005 not a well-formed multipart
// post, 1105 a file beyond maxFileSize or text beyond maxTextBytes (at once,
// before reading, when the body's length already says so), 1010 and 1015 the
// file lists, 1120 a file name that is not plain after its folder is dropped
// or a file that cannot be kept.
UploadResult ReadUpload(Request& request, const UploadOptions& options);

}  // namespace tolva
