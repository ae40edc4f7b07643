#pragma once
// One posted file of the Files collection, as the forum reads it by name.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/automation/dispatch.h"
#include "upload/spool_file.h"

namespace tolva {

// The client's file name without its folder: what follows the last "/" or
// "\" ("C:\docs\a.txt" -> "a.txt", "../x" -> "x").
std::string ClientFileBaseName(std::string_view clientName);

class PostedFile : public DispatchObject {
public:
    PostedFile();  // a field that carried no file
    PostedFile(std::string fileName, std::string contentType, std::shared_ptr<SpoolFile> spool);

    const std::string& FileName() const { return m_strFileName; }
    int64_t Size() const { return m_spool ? m_spool->Size() : 0; }
    const std::string& ContentType() const { return m_strContentType; }
    std::string TypeMime() const;
    bool IsMissing() const { return !m_spool; }
    // Writes the file to a new file at a physical path ("\" read as "/"); never
    // replaces a file. Raises label 1140 (no path), 1135 (no such folder) or
    // 1120 (a name that is not plain, a name already taken, a failed write).
    void SaveAs(const std::string& path) const;

private:
    std::string m_strFileName;
    std::string m_strContentType;
    std::shared_ptr<SpoolFile> m_spool;
    void DefineMembers();
};

}  // namespace tolva
