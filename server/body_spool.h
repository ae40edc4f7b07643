#pragma once
// A request body as it arrives: small ones in memory, larger ones in an
// unlinked temporary file, so a large upload never sits in memory whole.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tolva::server {

// The bytes that request bodies hold at once, in memory and on disk, across
// every connection: stalled uploads cannot fill the disk between them.
class SpoolBudget {
public:
    explicit SpoolBudget(int64_t limit) : m_limit(limit) {}
    // False, taking nothing, when size more would pass the limit.
    bool Take(int64_t size) {
        if (m_held.fetch_add(size) + size <= m_limit) return true;
        m_held.fetch_sub(size);
        return false;
    }
    void Give(int64_t size) { m_held.fetch_sub(size); }
    int64_t Held() const { return m_held.load(); }

private:
    const int64_t m_limit;
    std::atomic<int64_t> m_held{0};
};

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
