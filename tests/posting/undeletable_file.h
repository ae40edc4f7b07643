#pragma once
// Makes a stored file impossible to delete for the length of a test: the
// immutable flag for root (who ignores folder rights), else a folder
// without write right. Undone when the guard goes.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace tolva::posting {

class UndeletableFile {
public:
    explicit UndeletableFile(const std::filesystem::path& file) : m_file(file) {
        if (::geteuid() == 0) {
            m_held = SetImmutable(true);
        } else {
            m_folder = file.parent_path();
            m_held = ::chmod(m_folder.c_str(), 0555) == 0;
        }
    }
    ~UndeletableFile() {
        if (!m_held) return;
        if (m_folder.empty()) SetImmutable(false);
        else ::chmod(m_folder.c_str(), 0755);
    }
    UndeletableFile(const UndeletableFile&) = delete;
    UndeletableFile& operator=(const UndeletableFile&) = delete;
    bool Held() const { return m_held; }
    // Without root the whole folder is made read-only, so its other files stay too.
    bool WholeFolder() const { return !m_folder.empty(); }

private:
    bool SetImmutable(bool on) {
        const int fd = ::open(m_file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }
    std::filesystem::path m_file;
    std::filesystem::path m_folder;
    bool m_held = false;
};

}  // namespace tolva::posting
