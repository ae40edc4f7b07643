/*
 * Keeps posted bytes in a uniquely named temporary file. The constructor creates it, Append adds
 * to it and counts its size, and FinishWriting closes the descriptor but leaves the file for
 * readers to open by path, until the destructor unlinks it.
 */
#include "upload/spool_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "upload/upload_errors.h"

namespace tolva {

SpoolFile::SpoolFile(const std::string& folder) {
    std::string pattern = folder.empty() ? std::string("/tmp") : folder;
    if (pattern.back() != '/') pattern += '/';
    pattern += "tolva-upload-XXXXXX";
    // mkostemp replaces the X characters in place, so it needs a writable, null-terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    m_fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (m_fd < 0) RaiseUpload(kLabelCannotSave, "The posted file cannot be kept for the request");
    m_path.assign(name.data());
}

SpoolFile::~SpoolFile() {
    if (m_fd >= 0) ::close(m_fd);
    if (!m_path.empty()) ::unlink(m_path.c_str());
}

void SpoolFile::Append(std::string_view bytes) {
    if (m_fd < 0) RaiseUpload(kLabelCannotSave, "The posted file is already complete");
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(m_fd, bytes.data(), bytes.size());
        if (wrote < 0) {
            if (errno == EINTR) continue;
            RaiseUpload(kLabelCannotSave, "The posted file cannot be kept for the request");
        }
        bytes.remove_prefix(static_cast<size_t>(wrote));
        m_size += wrote;
    }
}

void SpoolFile::FinishWriting() {
    if (m_fd >= 0) ::close(m_fd);
    // Marks the file as complete: later appends raise, and the destructor does not close the
    // descriptor twice.
    m_fd = -1;
}

}  // namespace tolva
