#pragma once
// A temporary file that holds one posted file while the request runs, so a
// large upload never sits in memory. Removed when the last holder lets go.
#include <cstdint>
#include <string>
#include <string_view>

namespace tolva {

class SpoolFile {
public:
    explicit SpoolFile(const std::string& folder);  // raises label 1120 when it cannot be made
    ~SpoolFile();
    SpoolFile(const SpoolFile&) = delete;
    SpoolFile& operator=(const SpoolFile&) = delete;

    void Append(std::string_view bytes);  // raises label 1120 on a write failure (disk full)
    void FinishWriting();                  // closes the writing handle
    int64_t Size() const { return m_size; }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    int m_fd = -1;
    int64_t m_size = 0;
};

}  // namespace tolva
