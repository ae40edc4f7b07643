/*
 * Sends a stored file to a browser with headers that keep it from acting as a page of this site.
 * The type, the image test and the attachment choice all come from the lower-case extension, not
 * from the content. SendInertFile opens and checks the file, sets the headers, answers 304 if the
 * browser's copy is current, and otherwise streams the bytes. HttpDate writes the Last-Modified
 * date, and ParseHttpDate reads the same form back from the request.
 */
#include "platform/web/stored_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <map>

namespace tolva {
namespace {

// Closes the descriptor on every way out.
struct OpenFile {
    int fd;
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::string HttpDate(time_t when) {
    char text[64];
    tm parts{};
    gmtime_r(&when, &parts);
    // The day and month names follow the process's time locale, and HTTP wants the English ones of
    // the C locale.
    strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return text;
}

std::optional<time_t> ParseHttpDate(const std::string& text) {
    tm parts{};
    const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parts);
    if (!end) return std::nullopt;
    // timegm reads the parts as UTC, as gmtime_r wrote them; mktime would shift them by the local
    // zone.
    return timegm(&parts);
}

std::string LowerExtension(std::string_view fileName) {
    const size_t slash = fileName.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // "a.d/b" has no extension because the folder part was cut off, ".profile" has none because
    // its dot comes first, and "x.TAR.GZ" gives "gz".
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string ext(name.substr(dot + 1));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

std::string ContentTypeFor(std::string_view fileName) {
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

bool IsRenderedDocument(std::string_view fileName) {
    const std::string ext = LowerExtension(fileName);
    // Some of these, such as shtml and mht, have no entry in ContentTypeFor and go out as octet
    // streams, but still as attachments.
    return ext == "html" || ext == "htm" || ext == "svg" || ext == "xml" || ext == "xhtml" || ext == "xht" ||
           ext == "shtml" || ext == "mht" || ext == "mhtml";
}

std::vector<std::pair<std::string, std::string>> InertFileHeaders(std::string_view fileName) {
    std::vector<std::pair<std::string, std::string>> headers = {
        {"X-Content-Type-Options", "nosniff"},
        {"Content-Security-Policy", "sandbox"},
    };
    if (IsRenderedDocument(fileName)) headers.emplace_back("Content-Disposition", "attachment");
    return headers;
}

int SendInertFile(Response& response, const std::string& physicalPath, const std::string& ifModifiedSince) {
    OpenFile file{::open(physicalPath.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat info {};
    // fstat asks the open descriptor, not the path, so the file checked is the one read even if
    // the name passes to another meanwhile. A folder can be opened for reading too, hence the
    // S_ISREG test.
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return 404;

    response.Clear();
    for (auto& [name, value] : InertFileHeaders(physicalPath)) response.AddHeader(name, value);
    // Who may have the file is decided per request: no shared cache keeps it,
    // and the browser asks again each time (a 304 when it is unchanged).
    response.AddHeader("Cache-Control", "private, no-cache");
    response.AddHeader("Last-Modified", HttpDate(info.st_mtime));
    std::optional<time_t> since;
    // A date that cannot be parsed leaves since empty, and the whole file goes out. Both times are
    // whole seconds: a file changed at 1000 gives 304 for 1000 and 200 for 999.
    if (!ifModifiedSince.empty() && (since = ParseHttpDate(ifModifiedSince)) && info.st_mtime <= *since) {
        response.SetStatus("304 Not Modified");
        return 304;
    }
    response.SetContentType(ContentTypeFor(physicalPath));
    response.BeginStream();
    // Exactly the length found goes out, even if the file grows meanwhile.
    int64_t left = info.st_size;
    char buffer[65536];
    while (left > 0 && response.IsClientConnected()) {
        // With full reads, 150000 bytes go out as 65536, 65536 and 18928.
        const ssize_t got = ::read(file.fd, buffer, static_cast<size_t>(std::min<int64_t>(left, sizeof buffer)));
        if (got < 0 && errno == EINTR) continue;
        // A read of 0 means the file became shorter than the length found; without this exit left
        // would stop falling and the loop could run on.
        if (got <= 0) break;
        response.BinaryWrite(std::string_view(buffer, static_cast<size_t>(got)));
        left -= got;
    }
    return 200;
}

}  // namespace tolva
