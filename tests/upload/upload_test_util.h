/*
 * Builds the raw input of an upload and gives it a place to land. Parts are joined into one
 * multipart string, which goes into a BodySource, and the request made from that source pulls its
 * body out piece by piece. Source and request share one object, so a test can see after each step
 * how much was consumed.
 */
#pragma once
// Bodies, requests and folders for the upload tests: a multipart body built
// from parts, a Request whose body arrives in chosen chunk sizes (counting
// what was pulled), and a throw-away folder.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/web/web.h"

namespace tolva::testing_upload {

inline const std::string kBoundary = "----TolvaBoundary7MA4YWxk";

struct Part {
    std::string headers;  // header lines, each ended by CR LF
    std::string content;
};

inline Part Field(const std::string& name, const std::string& value) {
    return {"Content-Disposition: form-data; name=\"" + name + "\"\r\n", value};
}

inline Part FilePart(const std::string& name, const std::string& fileName, const std::string& content,
                     const std::string& type = "application/octet-stream") {
    return {"Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + fileName + "\"\r\nContent-Type: " +
                type + "\r\n",
            content};
}

inline std::string Body(const std::vector<Part>& parts, const std::string& boundary = kBoundary) {
    std::string body;
    // The headers already end in CR LF, so the extra one makes the blank line before the content;
    // the CR LF after the content belongs to the next delimiter. An empty list gives just the
    // closing delimiter.
    for (const Part& part : parts) body += "--" + boundary + "\r\n" + part.headers + "\r\n" + part.content + "\r\n";
    body += "--" + boundary + "--\r\n";
    return body;
}

struct BodySource {
    std::string body;
    size_t chunk = 65536;  // most bytes handed out per pull
    size_t pulled = 0;
};

inline std::shared_ptr<Request> MakeRequest(const std::shared_ptr<BodySource>& source,
                                            const std::string& contentType = "multipart/form-data; boundary=" + kBoundary) {
    Request::Init init;
    init.method = "POST";
    init.queryString = "QUERY=FORUM_MSG_NEW&TRAITEMENT=YES";
    init.contentType = contentType;
    init.contentLength = static_cast<int64_t>(source->body.size());
    init.body = [source](char* buffer, size_t max) {
        // With 10 bytes and chunk 4 the pulls return 4, 4, 2 and then 0. Since n is at most what
        // is left, pulled can't pass the size and the subtraction doesn't wrap.
        const size_t n = std::min({max, source->chunk, source->body.size() - source->pulled});
        std::copy_n(source->body.data() + source->pulled, n, buffer);
        source->pulled += n;
        return n;
    };
    return std::make_shared<Request>(std::move(init));
}

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tolva-upload-test-XXXXXX").string();
        // mkdtemp writes the final name over the X's, so it needs a writable, terminated buffer.
        // On failure m_path stays empty, which the destructor checks.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) != nullptr) m_path = name.data();
    }
    ~TempFolder() {
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    // Counts direct entries only; a subfolder is one, whatever it holds.
    size_t Count() const {
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(m_path), {}));
    }

private:
    std::string m_path;
};

inline std::string ReadFile(const std::string& path) {
    // A file that can't be opened reads as an empty string, like an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// Every byte value, so a file that passes through is checked bit for bit.
inline std::string BinaryContent(size_t size) {
    std::string content(size, '\0');
    // The fixed, non-zero start makes the bytes the same on each run; the shift steps never turn a
    // non-zero x into 0.
    uint32_t x = 2463534242u;
    for (char& c : content) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xFF);
    }
    return content;
}

}  // namespace tolva::testing_upload
