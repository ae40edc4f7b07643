#pragma once
// A request body as it arrives: small ones in memory, larger ones in an
// unlinked temporary file, so a large upload never sits in memory whole.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tolva::server {

class BodySpool {
public:
    explicit BodySpool(size_t memoryLimit = 1 << 20);
    ~BodySpool();
    BodySpool(const BodySpool&) = delete;
    BodySpool& operator=(const BodySpool&) = delete;

    bool Append(const char* data, size_t size);  // false when the spool file cannot be written
    int64_t Size() const { return m_size; }
    // Sequential reads from the start; 0 at the end.
    size_t Read(char* buffer, size_t max);
    // Hands over the spool file (-1 while the body is in memory).
    int ReleaseFile() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    size_t m_memoryLimit;
    std::string m_memory;
    int m_fd = -1;
    int64_t m_size = 0;
    int64_t m_readPos = 0;
};

}  // namespace tolva::server
