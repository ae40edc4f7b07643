#include "upload/file_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/scripting/filesystem.h"
#include "upload/file_descriptor.h"
#include "upload/upload_errors.h"

namespace tolva {
namespace {

bool IsAttrChar(unsigned char c) {
    // RFC 5987 attr-char: ALPHA / DIGIT / "!#$&+-.^_`|~"
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '!': case '#': case '$': case '&': case '+': case '-': case '.': case '^': case '_': case '`': case '|': case '~':
        return true;
    default:
        return false;
    }
}

[[noreturn]] void RaiseNotFound(const char* why) { RaiseUpload(kLabelFileNotFound, why); }

}  // namespace

std::string AttachmentDisposition(std::string_view fileName) {
    std::string fallback;
    bool extended = false;
    for (size_t i = 0; i < fileName.size(); ++i) {
        const auto c = static_cast<unsigned char>(fileName[i]);
        if (c >= 0x80) {
            // One stand-in per character, not per byte of its UTF-8 form.
            if ((c & 0xC0) != 0x80) fallback.push_back('_');
            extended = true;
        } else if (c == '"' || c == '\\' || c == '%' || c < 0x20 || c == 0x7F) {
            // Browsers read "%" in filename="..." in different ways; the
            // extended form says exactly which name is meant.
            fallback.push_back('_');
            extended = true;
        } else {
            fallback.push_back(static_cast<char>(c));
        }
    }
    std::string value = "attachment; filename=\"" + fallback + "\"";
    if (extended) {
        static const char kHex[] = "0123456789ABCDEF";
        value += "; filename*=UTF-8''";
        for (char ch : fileName) {
            const auto c = static_cast<unsigned char>(ch);
            if (IsAttrChar(c)) {
                value.push_back(ch);
            } else {
                value.push_back('%');
                value.push_back(kHex[c >> 4]);
                value.push_back(kHex[c & 0x0F]);
            }
        }
    }
    return value;
}

void SendFileDownload(Response& response, const std::string& path, const std::string& contentType) {
    const std::string physical = fs::ToPhysical(path);
    if (physical.empty() || physical.find('\0') != std::string::npos) RaiseNotFound("No file given");
    size_t start = 0;
    std::string name;
    while (start <= physical.size()) {
        const size_t slash = physical.find('/', start);
        const std::string segment = physical.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (segment == "." || segment == "..") RaiseNotFound("The path steps through a relative folder");
        name = segment;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    if (!fs::IsPlainFileName(name)) RaiseNotFound("The file name is not a plain file name");
    FileDescriptor file(::open(physical.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (file.Get() < 0) RaiseNotFound("File not found");
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) RaiseNotFound("File not found");

    // Whatever the page buffered before would corrupt the file.
    response.Clear();
    response.SetContentType(contentType.empty() ? std::string("application/octet-stream") : contentType);
    response.AddHeader("Content-Disposition", AttachmentDisposition(name));
    response.AddHeader("Content-Length", std::to_string(info.st_size));
    response.AddHeader("X-Content-Type-Options", "nosniff");
    response.BeginStream();

    // Exactly the announced length goes out, even if the file changes meanwhile.
    int64_t left = info.st_size;
    char buffer[65536];
    while (left > 0 && response.IsClientConnected()) {
        const ssize_t got = ::read(file.Get(), buffer, static_cast<size_t>(std::min<int64_t>(left, sizeof buffer)));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        response.BinaryWrite(std::string_view(buffer, static_cast<size_t>(got)));
        left -= got;
    }
}

}  // namespace tolva
