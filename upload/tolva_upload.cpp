/*
 * Ties an upload to a page and offers it to scripts by member name. OnStartPage takes the request
 * and response from the page context, Upload reads the request into the Form and Files
 * collections, DownloadFile writes to the response, and OnEndPage lets both go. The size limit and
 * file type lists must be set before Upload, which reads them at that moment.
 */
#include "upload/tolva_upload.h"

#include "platform/automation/error.h"
#include "upload/file_download.h"
#include "upload/upload_errors.h"

namespace tolva {
namespace {

const Variant& Arg(const std::vector<Variant>& args, size_t index) {
    if (index >= args.size()) throw ComError(kErrWrongArgCount, "Wrong number of arguments");
    return args[index];
}

}  // namespace

TolvaUpload::TolvaUpload() { DefineMembers(); }

void TolvaUpload::DefineMembers() {
    DefineMethod("OnStartPage", [this](std::vector<Variant>& args) {
        OnStartPage(Arg(args, 0).ToObject());
        return Variant();
    });
    DefineMethod("OnEndPage", [this](std::vector<Variant>&) {
        OnEndPage();
        return Variant();
    });
    DefineProperty("MaxFileSize", [this] { return Variant(m_lngMaxFileSize); },
                   [this](const Variant& v) { m_lngMaxFileSize = v.ToInt32(); });
    // Null from a script clears the list, and so does not reach ToString.
    DefineProperty("DeniedFilesList", [this] { return Variant(m_strDeniedFilesList); },
                   [this](const Variant& v) { m_strDeniedFilesList = v.IsNull() ? std::string() : v.ToString(); });
    DefineProperty("AllowedFilesList", [this] { return Variant(m_strAllowedFilesList); },
                   [this](const Variant& v) { m_strAllowedFilesList = v.IsNull() ? std::string() : v.ToString(); });
    DefineMethod("upload", [this](std::vector<Variant>&) {
        Upload();
        return Variant();
    });
    // Scripts get the same collection object that Upload later fills, so a reference taken before
    // the upload sees its fields afterwards.
    DefineProperty("Form", [this] { return Variant(DispatchPtr(m_form)); });
    DefineProperty("Files", [this] { return Variant(DispatchPtr(m_files)); });
    DefineMethod("DownloadFile", [this](std::vector<Variant>& args) {
        const Variant& path = Arg(args, 0);
        // The type is optional; left out or Null, it is passed on as an empty string.
        const std::string type = args.size() > 1 && !args[1].IsNull() ? args[1].ToString() : std::string();
        DownloadFile(path.IsNull() ? std::string() : path.ToString(), type);
        return Variant();
    });
}

void TolvaUpload::OnStartPage(const DispatchPtr& context) {
    if (const auto scripting = std::dynamic_pointer_cast<ScriptingContext>(context)) {
        m_request = scripting->GetRequest();
        m_response = scripting->GetResponse();
        return;
    }
    // Any other context object: take its Request and Response by name.
    m_request = std::dynamic_pointer_cast<Request>(context->Get("Request").ToObject());
    // The cast gives null for an object of another type; Upload or DownloadFile then raises
    // "Object required" when it is used.
    m_response = std::dynamic_pointer_cast<Response>(context->Get("Response").ToObject());
}

void TolvaUpload::OnEndPage() {
    m_request.reset();
    m_response.reset();
}

void TolvaUpload::Upload() {
    if (m_blnUploaded) return;
    if (!m_request) throw ComError(kErrObjectRequired, "Object required: Request", "TolvaUpload");
    // Only these three options are overwritten on a call; the spool folder, chunk size and part
    // limits stay as the host set them.
    m_options.maxFileSize = m_lngMaxFileSize;
    m_options.allowed = FileTypeList(m_strAllowedFilesList);
    m_options.denied = FileTypeList(m_strDeniedFilesList);
    // If this raises, the collections are untouched and m_blnUploaded stays false, so the lines
    // below run only for a post accepted as a whole.
    UploadResult result = ReadUpload(*m_request, m_options);
    m_form->SetFields(std::move(result.form));
    m_files->SetFiles(std::move(result.files));
    m_blnUploaded = true;
}

void TolvaUpload::DownloadFile(const std::string& path, const std::string& contentType) {
    if (!m_response) throw ComError(kErrObjectRequired, "Object required: Response", "TolvaUpload");
    SendFileDownload(*m_response, path, contentType);
}

}  // namespace tolva
