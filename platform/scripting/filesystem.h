#pragma once
// The file-system calls of the scripting runtime, over std::filesystem.
// Paths given with "\" are read with "/" (D1).
#include <string>

namespace tolva::fs {

std::string ToPhysical(const std::string& path);          // "\" -> "/"
std::string BuildPath(const std::string& path, const std::string& name);  // one "\" between
bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);
void CreateFolder(const std::string& path);               // raises ComError when it exists or fails
void DeleteFolder(const std::string& path);               // with everything in it; raises ComError on failure
void DeleteFile(const std::string& path);                 // raises ComError on failure
// D15: a plain stored file name (not empty, not "." or "..", no "/", "\", ":",
// NUL or control characters).
bool IsPlainFileName(const std::string& name);
// Creates a new file exclusively (O_EXCL); false when the name is taken.
bool CreateExclusive(const std::string& path, int& fdOut);

}  // namespace tolva::fs
