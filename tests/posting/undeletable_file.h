#pragma once
// Makes a stored file impossible to delete for the length of a test, in one
// of two ways. Locked: the immutable flag for root (who ignores folder
// rights), else a folder without write right. ReadOnly: the file loses every
// write permission bit, which the components must honour without force even
// as root, whom unlink would obey. Undone when the guard goes.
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
    enum class How { Locked, ReadOnly };

    explicit UndeletableFile(const std::filesystem::path& file, How how = How::Locked) : m_file(file), m_how(how) {
        if (how == How::ReadOnly) {
            struct stat st {};
            m_held = ::stat(m_file.c_str(), &st) == 0 && ::chmod(m_file.c_str(), 0444) == 0;
            m_mode = st.st_mode & 07777;
        } else if (::geteuid() == 0) {
            m_held = SetImmutable(true);
        } else {
            m_folder = file.parent_path();
            m_held = ::chmod(m_folder.c_str(), 0555) == 0;
        }
    }
    ~UndeletableFile() {
        if (!m_held) return;
        if (m_how == How::ReadOnly) ::chmod(m_file.c_str(), m_mode);
        else if (m_folder.empty()) SetImmutable(false);
        else ::chmod(m_folder.c_str(), 0755);
    }
    UndeletableFile(const UndeletableFile&) = delete;
    UndeletableFile& operator=(const UndeletableFile&) = delete;
    bool Held() const { return m_held; }
    // Without root a locked file locks its whole folder, so its other files stay too.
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
    How m_how;
    std::filesystem::path m_folder;
    mode_t m_mode = 0644;
    bool m_held = false;
};

// The ways a test table runs through, each with a name for its trace.
struct UndeletableWay {
    const char* name;
    UndeletableFile::How how;
};
inline constexpr UndeletableWay kUndeletableWays[] = {
    {"locked", UndeletableFile::How::Locked},
    {"read-only", UndeletableFile::How::ReadOnly},
};

}  // namespace tolva::posting
