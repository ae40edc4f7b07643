#pragma once
// "TolvaUpload.TolvaUpload": reads the multipart posts of the forum's posting
// forms and sends stored files. Reached by name from the forum; the typed
// surface below serves tests and the host alike.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/automation/dispatch.h"
#include "platform/web/web.h"
#include "upload/upload_collections.h"
#include "upload/upload_reader.h"

namespace tolva {

class TolvaUpload : public DispatchObject {
public:
    TolvaUpload();

    void OnStartPage(const DispatchPtr& context);
    void OnEndPage();

    int32_t MaxFileSize() const { return m_lngMaxFileSize; }
    void SetMaxFileSize(int32_t bytes) { m_lngMaxFileSize = bytes; }  // below 0: no limit
    const std::string& DeniedFilesList() const { return m_strDeniedFilesList; }
    void SetDeniedFilesList(std::string list) { m_strDeniedFilesList = std::move(list); }
    const std::string& AllowedFilesList() const { return m_strAllowedFilesList; }
    void SetAllowedFilesList(std::string list) { m_strAllowedFilesList = std::move(list); }
    // Not part of the page's surface: bounds and folders a host or a test may tune.
    void SetMaxTextBytes(size_t bytes) { m_options.maxTextBytes = bytes; }
    void SetSpoolFolder(std::string folder) { m_options.spoolFolder = std::move(folder); }
    void SetChunkSize(size_t bytes) { m_options.chunkSize = bytes; }
    void SetPartLimits(MultipartParser::Limits limits) { m_options.limits = limits; }

    // Reads the whole post once; a refusal keeps nothing and raises the
    // upload error (label in the number). A second call keeps the first result.
    void Upload();
    std::optional<std::string> FormItem(std::string_view name) const { return m_form->Item(name); }
    std::shared_ptr<PostedFile> File(std::string_view name) const { return m_files->Item(name); }
    const std::shared_ptr<FormCollection>& Form() const { return m_form; }
    const std::shared_ptr<FilesCollection>& Files() const { return m_files; }

    void DownloadFile(const std::string& path, const std::string& contentType);

private:
    std::shared_ptr<Request> m_request;
    std::shared_ptr<Response> m_response;
    int32_t m_lngMaxFileSize = -1;
    std::string m_strDeniedFilesList;
    std::string m_strAllowedFilesList;
    UploadOptions m_options;
    bool m_blnUploaded = false;
    std::shared_ptr<FormCollection> m_form = std::make_shared<FormCollection>();
    std::shared_ptr<FilesCollection> m_files = std::make_shared<FilesCollection>();
    void DefineMembers();
};

}  // namespace tolva
