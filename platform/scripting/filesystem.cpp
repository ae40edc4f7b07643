#include "platform/scripting/filesystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/automation/error.h"

namespace tolva::fs {

namespace {

namespace stdfs = std::filesystem;

// The run-time errors the file-system object of the scripting runtime raises.
constexpr int32_t kErrFileNotFound = static_cast<int32_t>(0x800A0035);       // 53
constexpr int32_t kErrFileExists = static_cast<int32_t>(0x800A003A);         // 58
constexpr int32_t kErrPermissionDenied = static_cast<int32_t>(0x800A0046);   // 70
constexpr int32_t kErrPathNotFound = static_cast<int32_t>(0x800A004C);       // 76

[[noreturn]] void Raise(int32_t number, const std::string& what, const std::string& path) {
    throw ComError(number, what + ": " + path, "Scripting.FileSystemObject");
}

[[noreturn]] void RaiseFromErrno(int err, const std::string& path) {
    if (err == EACCES || err == EPERM || err == EROFS) Raise(kErrPermissionDenied, "Permission denied", path);
    if (err == EEXIST) Raise(kErrFileExists, "File already exists", path);
    if (err == ENOENT || err == ENOTDIR) Raise(kErrPathNotFound, "Path not found", path);
    Raise(kErrFail, std::strerror(err), path);
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The link itself, never its target: a link carries no read-only mark.
bool IsReadOnlyPhysical(const std::string& physical) {
    struct stat st {};
    if (::lstat(physical.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) return false;
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

std::string FolderPhysical(const std::string& path) {
    std::string physical = ToPhysical(path);
    while (physical.size() > 1 && physical.back() == '/') physical.pop_back();
    return physical;
}

// The first read-only file below a real folder, or empty; a folder that
// cannot be read raises, so a refusal is never missed.
std::string FirstReadOnlyBelow(const std::string& physical, const std::string& path) {
    std::error_code ec;
    stdfs::recursive_directory_iterator it(physical, ec), end;
    if (ec) RaiseFromErrno(ec.value(), path);
    for (; it != end; it.increment(ec)) {
        if (ec) RaiseFromErrno(ec.value(), path);
        if (IsReadOnlyPhysical(it->path().string())) return it->path().string();
    }
    if (ec) RaiseFromErrno(ec.value(), path);
    return {};
}

}  // namespace

std::string ToPhysical(const std::string& path) {
    std::string out = path;
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

std::string BuildPath(const std::string& path, const std::string& name) {
    if (path.empty()) return name;
    if (name.empty()) return path;
    bool pathEnds = IsSeparator(path.back());
    bool nameStarts = IsSeparator(name.front());
    if (pathEnds && nameStarts) return path + name.substr(1);
    if (pathEnds || nameStarts) return path + name;
    return path + "\\" + name;
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && stdfs::is_regular_file(ToPhysical(path), ec);
}

bool FolderExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && stdfs::is_directory(ToPhysical(path), ec);
}

void CreateFolder(const std::string& path) {
    std::string physical = ToPhysical(path);
    if (physical.empty()) Raise(kErrPathNotFound, "Path not found", path);
    // One level only, as the runtime does: a missing parent is an error, so a
    // mistyped root never grows a new tree.
    if (::mkdir(physical.c_str(), 0775) != 0) RaiseFromErrno(errno, path);
}

bool IsReadOnlyFile(const std::string& path) { return !path.empty() && IsReadOnlyPhysical(ToPhysical(path)); }

bool HoldsReadOnlyFile(const std::string& folder) {
    const std::string physical = FolderPhysical(folder);
    std::error_code ec;
    if (physical.empty() || !stdfs::is_directory(stdfs::symlink_status(physical, ec))) return false;
    return !FirstReadOnlyBelow(physical, folder).empty();
}

void DeleteFolder(const std::string& path, bool force) {
    const std::string physical = FolderPhysical(path);
    std::error_code ec;
    // A link is not followed: the folder named must be a real folder.
    auto status = stdfs::symlink_status(physical, ec);
    if (physical.empty() || ec || !stdfs::is_directory(status)) Raise(kErrPathNotFound, "Path not found", path);
    // Looked at before anything goes, so a refused delete leaves the whole tree.
    if (!force) {
        const std::string readOnly = FirstReadOnlyBelow(physical, path);
        if (!readOnly.empty()) Raise(kErrPermissionDenied, "Permission denied", readOnly);
    }
    stdfs::remove_all(physical, ec);
    if (ec) RaiseFromErrno(ec.value(), path);
}

void DeleteFile(const std::string& path, bool force) {
    std::string physical = ToPhysical(path);
    std::error_code ec;
    auto status = stdfs::symlink_status(physical, ec);
    if (physical.empty() || ec || !stdfs::exists(status) || stdfs::is_directory(status))
        Raise(kErrFileNotFound, "File not found", path);
    // The mark is read from the permission bits, not left to unlink: a
    // privileged server would otherwise delete what its owner protected.
    if (!force && IsReadOnlyPhysical(physical)) Raise(kErrPermissionDenied, "Permission denied", path);
    if (::unlink(physical.c_str()) != 0) RaiseFromErrno(errno, path);
}

bool IsPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    size_t i = 0;
    while (i < name.size()) {
        auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
            ++i;
            continue;
        }
        // Decode one UTF-8 character: a malformed sequence is refused, and so
        // are the C1 controls U+0080..U+009F.
        size_t len;
        uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
        else return false;
        if (i + len > name.size()) return false;
        for (size_t k = 1; k < len; ++k) {
            auto d = static_cast<unsigned char>(name[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = cp << 6 | (d & 0x3F);
        }
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        if (cp >= 0x80 && cp <= 0x9F) return false;
        i += len;
    }
    return true;
}

bool CreateExclusive(const std::string& path, int& fdOut) {
    fdOut = -1;
    std::string physical = ToPhysical(path);
    // O_EXCL also refuses a link in the name's place, dangling or not.
    int fd = ::open(physical.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        RaiseFromErrno(errno, path);
    }
    fdOut = fd;
    return true;
}

}  // namespace tolva::fs
