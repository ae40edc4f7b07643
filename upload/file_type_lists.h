#pragma once
// The allowed and denied file lists of an upload.
//
// Syntax of both lists: file extensions separated by ";", "," or blanks
// (spaces, tabs, line ends), each written with or without a leading "*." or
// ".": "pdf; *.DOC, .txt zip". Letters compare without regard to case (ASCII).
// An entry matches a file whose name ends in "." and the entry, so "gz" and
// "tar.gz" both match "a.tar.gz"; "*" or "*.*" matches every file. An empty
// allowed list allows every file; a file that the denied list matches is
// refused even when the allowed list names it too.
#include <string>
#include <string_view>
#include <vector>

namespace tolva {

class FileTypeList {
public:
    FileTypeList() = default;
    explicit FileTypeList(std::string_view text);
    bool Empty() const { return m_entries.empty() && !m_all; }
    bool Matches(std::string_view fileName) const;
    const std::vector<std::string>& Entries() const { return m_entries; }  // lower case, without "*." or "."

private:
    std::vector<std::string> m_entries;
    bool m_all = false;
};

enum class FileTypeVerdict { Allowed, NotAllowed, Denied };

FileTypeVerdict JudgeFileType(std::string_view fileName, const FileTypeList& allowed, const FileTypeList& denied);

}  // namespace tolva
