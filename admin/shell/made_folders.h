#pragma once
// The folders one save has made, so that a save that fails leaves none of
// them behind; folders that were there before are never touched.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/scripting/filesystem.h"

namespace tolva {

class MadeFolders {
public:
    // Creates the folder when it is missing (one level); raises on failure.
    void Make(const std::string& path) {
        if (fs::FolderExists(path)) return;
        fs::CreateFolder(path);
        m_paths.push_back(path);
    }
    // Removes what Make created, the last first.
    void Undo() {
        for (auto it = m_paths.rbegin(); it != m_paths.rend(); ++it) {
            std::error_code ignored;
            std::filesystem::remove_all(*it, ignored);
        }
        m_paths.clear();
    }

private:
    std::vector<std::string> m_paths;
};

}  // namespace tolva
