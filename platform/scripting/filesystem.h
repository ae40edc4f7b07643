#pragma once
// The file-system calls of the scripting runtime, over std::filesystem.
// Paths given with "\" are read with "/". Names are taken literally:
// no wildcard is expanded, so a stored name with "*" deletes only itself.
#include <string>

namespace tolva::fs {

std::string ToPhysical(const std::string& path);          // "\" -> "/"
std::string BuildPath(const std::string& path, const std::string& name);  // one "\" between
bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);
void CreateFolder(const std::string& path);               // raises ComError when it exists or fails
// A file without any write permission bit is read-only. Without force such
// a file is never deleted, even by a user whom the system would let unlink it:
// DeleteFile raises "Permission denied" and leaves it, and DeleteFolder
// raises before it removes anything when the tree holds one. With force
// both delete it. Other failures raise ComError as well.
bool IsReadOnlyFile(const std::string& path);
bool HoldsReadOnlyFile(const std::string& folder);        // anywhere below; links are not followed
void DeleteFolder(const std::string& path, bool force = false);  // with everything in it
void DeleteFile(const std::string& path, bool force = false);
// A plain stored file name (not empty, not "." or "..", no "/", "\", ":",
// NUL or control characters). The text must be valid UTF-8; controls are
// U+0000..U+001F, U+007F and U+0080..U+009F.
bool IsPlainFileName(const std::string& name);
// Creates a new file exclusively (O_EXCL); false when the name is taken (by
// a file, a folder or a link). Any other failure (no such folder, no right)
// raises ComError. On success the caller owns fdOut and closes it.
bool CreateExclusive(const std::string& path, int& fdOut);

}  // namespace tolva::fs
