/*
 * Classifies files by the extension of their name alone; nothing here opens or reads a file. The
 * media type lookup and both yes/no tests first reduce the name to a lower-case extension, so
 * "A.PNG" and "a.png" get the same answers. The table and the two lists are kept separately, so a
 * new extension has to be considered for each.
 */
#include "server/content_type.h"

#include <cctype>
#include <map>

namespace tolva::server {

std::string LowerExtension(std::string_view fileName) {
    const size_t slash = fileName.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
    // Searching only after the last slash keeps a dot in a folder name out: "v1.2/readme" has no
    // extension, while "a/b.tar.gz" gives "gz".
    const size_t dot = name.rfind('.');
    // A leading dot marks a hidden file, not an extension, so ".png" gives an empty result.
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string ext(name.substr(dot + 1));
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which
    // bytes above 127 can be in a plain char.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

std::string ContentTypeFor(std::string_view fileName) {
    // Built once on the first call and only read afterwards, so concurrent calls can share it.
    static const std::map<std::string, std::string, std::less<>> types = {
        {"html", "text/html; charset=utf-8"}, {"htm", "text/html; charset=utf-8"},
        {"xhtml", "application/xhtml+xml"},   {"css", "text/css; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"}, {"mjs", "text/javascript; charset=utf-8"},
        {"json", "application/json"},          {"xml", "application/xml"},
        {"txt", "text/plain; charset=utf-8"},  {"csv", "text/csv; charset=utf-8"},
        {"gif", "image/gif"},                  {"png", "image/png"},
        {"jpg", "image/jpeg"},                 {"jpeg", "image/jpeg"},
        {"svg", "image/svg+xml"},              {"ico", "image/x-icon"},
        {"webp", "image/webp"},                {"bmp", "image/bmp"},
        {"pdf", "application/pdf"},            {"zip", "application/zip"},
        {"gz", "application/gzip"},            {"doc", "application/msword"},
        {"xls", "application/vnd.ms-excel"},   {"ppt", "application/vnd.ms-powerpoint"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"mp3", "audio/mpeg"},                 {"mp4", "video/mp4"},
        {"woff", "font/woff"},                 {"woff2", "font/woff2"},
    };
    auto it = types.find(LowerExtension(fileName));
    return it == types.end() ? std::string("application/octet-stream") : it->second;
}

bool IsImageFile(std::string_view fileName) {
    const std::string ext = LowerExtension(fileName);
    return ext == "gif" || ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "svg" || ext == "ico" ||
           ext == "webp" || ext == "bmp";
}

// "svg" is true here and in IsImageFile, so the two tests do not exclude each other. "xht",
// "shtml", "mht" and "mhtml" count here although the type table lacks them.
bool IsRenderedDocument(std::string_view fileName) {
    const std::string ext = LowerExtension(fileName);
    return ext == "html" || ext == "htm" || ext == "svg" || ext == "xml" || ext == "xhtml" || ext == "xht" ||
           ext == "shtml" || ext == "mht" || ext == "mhtml";
}

}  // namespace tolva::server
