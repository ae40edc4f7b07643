/*
 * Represents one posted file to scripts and to C++ callers, and copies it from its spool file to a
 * lasting place. The object shares ownership of the spool file, so the temporary data stays on
 * disk as long as the object lives; a null spool marks a field without a file. SaveAs checks the
 * target, opens the source, creates the target exclusively and then copies, removing its own file
 * if the copy fails.
 */
#include "upload/posted_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/automation/error.h"
#include "platform/scripting/filesystem.h"
#include "upload/file_descriptor.h"
#include "upload/mime_types.h"
#include "upload/upload_errors.h"

namespace tolva {
namespace {

// Returns true only once the source is read to its end. A write may take fewer bytes than asked,
// so the inner loop goes on from where it stopped; an interrupted call is repeated.
bool CopyAll(int from, int to) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        for (ssize_t done = 0; done < got;) {
            const ssize_t wrote = ::write(to, buffer + done, static_cast<size_t>(got - done));
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) return false;
            done += wrote;
        }
    }
}

}  // namespace

std::string ClientFileBaseName(std::string_view clientName) {
    const size_t cut = clientName.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? clientName : clientName.substr(cut + 1));
}

PostedFile::PostedFile() { DefineMembers(); }

PostedFile::PostedFile(std::string fileName, std::string contentType, std::shared_ptr<SpoolFile> spool)
    : m_strFileName(std::move(fileName)), m_strContentType(std::move(contentType)), m_spool(std::move(spool)) {
    DefineMembers();
}

void PostedFile::DefineMembers() {
    DefineProperty("filename", [this] { return Variant(m_strFileName); });
    DefineProperty("Size", [this] {
        const int64_t size = Size();
        // A size beyond the 32-bit range, such as 3000000000, is given as a double instead of
        // being cut off.
        return size <= INT32_MAX ? Variant(static_cast<int32_t>(size)) : Variant(static_cast<double>(size));
    });
    DefineProperty("ContentType", [this] { return Variant(m_strContentType); });
    DefineProperty("typeMIME", [this] { return Variant(TypeMime()); });
    DefineProperty("IsMissing", [this] { return Variant(IsMissing()); });
    DefineMethod("saveas", [this](std::vector<Variant>& args) {
        if (args.empty() || args[0].IsEmpty() || args[0].IsNull()) RaiseUpload(kLabelNoTargetFile, "No target file given");
        SaveAs(args[0].ToString());
        return Variant();
    });
}

std::string PostedFile::TypeMime() const { return IsMissing() ? std::string() : MimeTypeOf(m_strFileName); }

void PostedFile::SaveAs(const std::string& path) const {
    if (path.empty()) RaiseUpload(kLabelNoTargetFile, "No target file given");
    if (IsMissing()) RaiseUpload(kLabelCannotSave, "No file was posted in this field");
    const std::string physical = fs::ToPhysical(path);
    const size_t slash = physical.rfind('/');
    // "/srv/a.txt" gives the folder "/srv", "/a.txt" keeps the slash and gives "/", and a bare
    // "a.txt" gives ".".
    const std::string folder = slash == std::string::npos ? std::string(".") : physical.substr(0, slash == 0 ? 1 : slash);
    const std::string name = slash == std::string::npos ? physical : physical.substr(slash + 1);
    if (!fs::IsPlainFileName(name)) RaiseUpload(kLabelCannotSave, "The file name is not a plain name");
    if (!fs::FolderExists(folder)) RaiseUpload(kLabelFolderInvalid, "The folder does not exist");
    // Opened before the target is created, so a vanished spool file leaves no empty target behind.
    // O_NOFOLLOW makes the open fail if the path has become a symbolic link.
    FileDescriptor source(::open(m_spool->Path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (source.Get() < 0) RaiseUpload(kLabelCannotSave, "The posted file is no longer available");
    int fd = -1;
    try {
        if (!fs::CreateExclusive(physical, fd)) RaiseUpload(kLabelCannotSave, "A file of that name already exists");
    } catch (const ComError& e) {
        // The error raised just above for a taken name also lands here and passes on unchanged; a
        // ComError with another label is turned into the save error.
        if (UploadLabelOf(e.Number()) == kLabelCannotSave) throw;
        RaiseUpload(kLabelCannotSave, "The file cannot be created");
    }
    bool copied;
    {
        FileDescriptor target(fd);
        copied = CopyAll(source.Get(), target.Get());
        // fsync brings late write errors to light before success is reported. EINVAL means that
        // the target does not support syncing, so it does not count as a failure.
        if (copied && ::fsync(target.Get()) != 0 && errno != EINVAL) copied = false;
    }
    if (!copied) {
        // The file is ours (created above): a half-written copy is not left behind.
        ::unlink(physical.c_str());
        RaiseUpload(kLabelCannotSave, "The file could not be written whole");
    }
}

}  // namespace tolva
