/*
 * Holds one request body of unknown length, first in memory and, once it would pass the limit, in
 * a nameless temporary file that vanishes when its descriptor is closed. Append moves the earlier
 * bytes over before adding new ones, so the file starts at the body's first byte. Read keeps its
 * own position and may run between appends.
 */
#include "server/body_spool.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace tolva::server {
namespace {

int OpenSpoolFile() {
    const char* dir = getenv("TMPDIR");
    if (!dir || !*dir) dir = "/tmp";
    int fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // Fallback where O_TMPFILE fails: unlinking at once leaves the open file without a name.
    std::string name = std::string(dir) + "/tolva-body-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
    return fd;
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

BodySpool::BodySpool(size_t memoryLimit) : m_memoryLimit(memoryLimit) {}

BodySpool::~BodySpool() {
    if (m_fd >= 0) ::close(m_fd);
}

bool BodySpool::Append(const char* data, size_t size) {
    if (m_fd < 0 && m_memory.size() + size <= m_memoryLimit) {
        m_memory.append(data, size);
        m_size += static_cast<int64_t>(size);
        return true;
    }
    if (m_fd < 0) {
        m_fd = OpenSpoolFile();
        if (m_fd < 0 || !WriteAll(m_fd, m_memory.data(), m_memory.size())) return false;
        // Swapping frees the memory, where clear() could keep its capacity.
        std::string().swap(m_memory);
    }
    if (!WriteAll(m_fd, data, size)) return false;
    m_size += static_cast<int64_t>(size);
    return true;
}

size_t BodySpool::Read(char* buffer, size_t max) {
    if (max == 0 || m_readPos >= m_size) return 0;
    const size_t count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(max), m_size - m_readPos));
    if (m_fd < 0) {
        std::memcpy(buffer, m_memory.data() + m_readPos, count);
        m_readPos += static_cast<int64_t>(count);
        return count;
    }
    ssize_t n;
    do {
        // pread leaves the file offset alone, so Append goes on writing at the end.
        n = ::pread(m_fd, buffer, count, m_readPos);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return 0;
    m_readPos += n;
    return static_cast<size_t>(n);
}

}  // namespace tolva::server
