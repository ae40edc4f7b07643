#include "upload/file_type_lists.h"

namespace tolva {
namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsSeparator(char c) { return c == ';' || c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

FileTypeList::FileTypeList(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsSeparator(text[i])) ++i;
        const size_t start = i;
        while (i < text.size() && !IsSeparator(text[i])) ++i;
        std::string_view entry = text.substr(start, i - start);
        if (entry.empty()) continue;
        if (entry == "*" || entry == "*.*") {
            m_all = true;
            continue;
        }
        if (entry.substr(0, 2) == "*.") entry.remove_prefix(2);
        else if (entry.front() == '.') entry.remove_prefix(1);
        if (entry.empty()) continue;
        std::string lower;
        for (char c : entry) lower.push_back(LowerAscii(c));
        m_entries.push_back(std::move(lower));
    }
}

bool FileTypeList::Matches(std::string_view fileName) const {
    if (m_all) return true;
    for (const std::string& entry : m_entries) {
        if (fileName.size() < entry.size() + 1) continue;
        const std::string_view tail = fileName.substr(fileName.size() - entry.size() - 1);
        if (tail[0] != '.') continue;
        bool same = true;
        for (size_t k = 0; k < entry.size() && same; ++k) same = LowerAscii(tail[k + 1]) == entry[k];
        if (same) return true;
    }
    return false;
}

FileTypeVerdict JudgeFileType(std::string_view fileName, const FileTypeList& allowed, const FileTypeList& denied) {
    if (denied.Matches(fileName)) return FileTypeVerdict::Denied;
    if (!allowed.Empty() && !allowed.Matches(fileName)) return FileTypeVerdict::NotAllowed;
    return FileTypeVerdict::Allowed;
}

}  // namespace tolva
