/*
 * Pulls the request body in chunks through a MultipartParser, whose callbacks let an
 * UploadCollector build form fields and spooled files. Checks that need only the server variables
 * and the total length run before any reading. For each part, the kind chosen at its beginning
 * decides what its data and its end do. Refusals are thrown from inside the callbacks and unwind
 * through the parser, so the result is taken only after the whole post has passed.
 */
#include "upload/upload_reader.h"

#include <filesystem>

#include "platform/automation/error.h"
#include "platform/scripting/filesystem.h"
#include "upload/upload_errors.h"

namespace tolva {
namespace {

class UploadCollector : public MultipartParser::Handler {
public:
    UploadCollector(const UploadOptions& options, std::string spoolFolder)
        : m_options(options), m_spoolFolder(std::move(spoolFolder)) {}

    // Moves the result out, so call it once, after parsing has finished.
    UploadResult Take() { return std::move(m_result); }

    void OnPartBegin(const PartHeaders& headers) override {
        // Ignored until proven otherwise, so the early return below also drops the part's data.
        m_kind = Kind::Ignored;
        m_value.clear();
        m_spool.reset();
        m_size = 0;
        // A part without a form-data disposition and a name cannot be read by name.
        if (!headers.hasDisposition || headers.disposition != "form-data" || !headers.name) return;
        m_name = *headers.name;
        if (!headers.filename) {
            m_kind = Kind::Text;
            // Names count too, so a post of many empty fields still reaches the text bound.
            CountText(m_name.size());
            return;
        }
        m_contentType = headers.contentType;
        if (headers.filename->empty()) {
            // A file field left empty: the browser sends no name (and no bytes).
            m_kind = Kind::Ignored;
            // The placeholder records that the field was posted. It is skipped when the field
            // already has an entry, so it cannot displace a real file.
            if (!HasFile(m_name)) m_result.files.emplace_back(m_name, std::make_shared<PostedFile>());
            return;
        }
        m_fileName = ClientFileBaseName(*headers.filename);
        // Name and type are judged before a spool is created, so a refused file never gets one.
        if (!fs::IsPlainFileName(m_fileName))
            RaiseUpload(kLabelCannotSave, "The posted file name is not a plain file name");
        switch (JudgeFileType(m_fileName, m_options.allowed, m_options.denied)) {
        case FileTypeVerdict::Denied: RaiseUpload(kLabelFileRefused, "This type of file is refused");
        case FileTypeVerdict::NotAllowed: RaiseUpload(kLabelFileNotAllowed, "This type of file is not allowed");
        case FileTypeVerdict::Allowed: break;
        }
        // The first file of a field is the one kept; a repeat is only measured.
        m_kind = Kind::File;
        // For a repeat m_spool stays null: OnPartData still applies the size limit but stores
        // nothing, and OnPartEnd adds no entry.
        if (FindFile(m_name) == nullptr || FindFile(m_name)->IsMissing())
            m_spool = std::make_shared<SpoolFile>(m_spoolFolder);
    }

    void OnPartData(std::string_view bytes) override {
        switch (m_kind) {
        case Kind::Ignored: return;
        case Kind::Text:
            CountText(bytes.size());
            m_value.append(bytes);
            return;
        case Kind::File:
            m_size += static_cast<int64_t>(bytes.size());
            // Tested before the append. With a limit of 10, two pieces of 6 bytes give 12, and the
            // second is refused unwritten; exactly 10 passes.
            if (m_options.maxFileSize >= 0 && m_size > m_options.maxFileSize)
                RaiseUpload(kLabelFileTooLarge, "The posted file is larger than the limit");
            if (m_spool) m_spool->Append(bytes);
            return;
        }
    }

    void OnPartEnd() override {
        if (m_kind == Kind::Text) m_result.form.Add(m_name, std::move(m_value));
        if (m_kind == Kind::File && m_spool) {
            m_spool->FinishWriting();
            auto file = std::make_shared<PostedFile>(m_fileName, m_contentType, std::move(m_spool));
            // An earlier empty placeholder is filled in place, which keeps one entry per field
            // name.
            for (auto& [field, kept] : m_result.files) {
                if (field == m_name && kept->IsMissing()) {
                    kept = std::move(file);
                    break;
                }
            }
            // Null here if the loop moved the file into a placeholder.
            if (file) m_result.files.emplace_back(m_name, std::move(file));
        }
        m_spool.reset();
        m_value.clear();
        m_kind = Kind::Ignored;
    }

private:
    enum class Kind { Ignored, Text, File };
    // Held by reference, so the options must outlive the collector.
    const UploadOptions& m_options;
    std::string m_spoolFolder;
    UploadResult m_result;
    Kind m_kind = Kind::Ignored;
    std::string m_name;
    std::string m_value;
    std::string m_fileName;
    std::string m_contentType;
    std::shared_ptr<SpoolFile> m_spool;
    int64_t m_size = 0;
    // Runs over the whole post and is not reset between parts, unlike m_size.
    size_t m_textBytes = 0;

    void CountText(size_t bytes) {
        m_textBytes += bytes;
        if (m_textBytes > m_options.maxTextBytes) RaiseUpload(kLabelFileTooLarge, "The posted text is larger than the limit");
    }
    // Null means no entry at all; a placeholder is returned as a non-null missing file.
    const PostedFile* FindFile(const std::string& name) const {
        for (const auto& [field, file] : m_result.files)
            if (field == name) return file.get();
        return nullptr;
    }
    bool HasFile(const std::string& name) const { return FindFile(name) != nullptr; }
};

}  // namespace

UploadResult ReadUpload(Request& request, const UploadOptions& options) {
    // The server did not keep a post past its own body limit: refused as a
    // file over the limit is, which the forms answer with their size alert.
    if (request.ServerVariables("BODY_OVER_LIMIT") == "1")
        RaiseUpload(kLabelFileTooLarge, "The post is larger than the server accepts");
    const std::optional<std::string> boundary = MultipartBoundary(request.ServerVariables("CONTENT_TYPE"));
    if (!boundary) RaiseUpload(kLabelUploadFailed, "The request is not a multipart/form-data post");
    // With maxFileSize at 1 MiB and the default text bound, the cut-off is 1048576 + 4194304 +
    // 65536 = 5308416 bytes.
    const int64_t total = request.TotalBytes();
    // A body this long cannot be one file within the limit and the fields
    // beside it: refused before a byte of it is read.
    if (options.maxFileSize >= 0 &&
        total > options.maxFileSize + static_cast<int64_t>(options.maxTextBytes) + kFramingAllowance)
        RaiseUpload(kLabelFileTooLarge, "The post is larger than the file limit allows");
    std::string spoolFolder = options.spoolFolder;
    if (spoolFolder.empty()) {
        std::error_code ec;
        spoolFolder = std::filesystem::temp_directory_path(ec).string();
        if (ec || spoolFolder.empty()) spoolFolder = "/tmp";
    }
    UploadCollector collector(options, spoolFolder);
    MultipartParser parser(*boundary, collector, options.limits);
    // A size of 0 would request no bytes and end the loop at the first empty read.
    const size_t chunk = options.chunkSize == 0 ? 65536 : options.chunkSize;
    try {
        int64_t remaining = total;
        while (remaining > 0 && !parser.Done()) {
            // The last request is cut to what remains: 150000 bytes in chunks of 65536 end with a
            // request for 18928 if earlier reads come back full.
            std::string bytes = request.BinaryRead(static_cast<size_t>(std::min<int64_t>(remaining, static_cast<int64_t>(chunk))));
            // Without this stop, an empty read would leave remaining unchanged and the loop would
            // not end.
            if (bytes.empty()) break;
            remaining -= static_cast<int64_t>(bytes.size());
            parser.Feed(bytes);
        }
        parser.Finish();
    } catch (const MalformedBody& e) {
        RaiseUpload(kLabelUploadFailed, std::string("The post is not well-formed: ") + e.what());
    } catch (const ComError& e) {
        // Both tests matter: an error from another source may carry a number in the label range,
        // and it must become 1005 instead of passing as a refusal.
        if (UploadLabelOf(e.Number()) != 0 && e.Source() == "TolvaUpload") throw;
        RaiseUpload(kLabelUploadFailed, "The post could not be read");
    }
    return collector.Take();
}

}  // namespace tolva
