// libFuzzer target for the multipart reader. Input: two bytes that choose
// two chunkings, one byte of options (file limit, lists), then the body,
// whose boundary is "XyZ". Checks that no body crashes or leaks, that the
// parser reports the same parts however the body is split, and that a
// refused or finished upload leaves no spooled file behind.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/automation/error.h"
#include "platform/web/web.h"
#include "upload/multipart_parser.h"
#include "upload/tolva_upload.h"

namespace {

using namespace tolva;

class Transcript : public MultipartParser::Handler {
public:
    std::string text;
    void OnPartBegin(const PartHeaders& h) override {
        text += "[" + h.name.value_or("-") + "|" + h.filename.value_or("-") + "|" + h.contentType + "]";
    }
    void OnPartData(std::string_view bytes) override { text.append(bytes); }
    void OnPartEnd() override { text += ";"; }
};

// The transcript, or "!" and the point of failure when the body is refused.
std::string Parse(std::string_view body, size_t chunk) {
    Transcript transcript;
    MultipartParser::Limits limits;
    limits.maxHeaderBytes = 512;
    limits.maxParts = 64;
    MultipartParser parser("XyZ", transcript, limits);
    try {
        for (size_t at = 0; at < body.size(); at += chunk) parser.Feed(body.substr(at, chunk));
        parser.Finish();
    } catch (const MalformedBody&) {
        return "!";
    }
    return transcript.text;
}

const std::string& SpoolFolder() {
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "tolva-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        return pattern;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const size_t chunkA = 1 + data[0] % 97;
    const size_t chunkB = 1 + (static_cast<size_t>(data[1]) * 131) % 5000;
    const uint8_t options = data[2];
    const std::string body(reinterpret_cast<const char*>(data + 3), size - 3);

    // Parts of a refused body may differ in how far they got; a body that
    // is accepted must give the same parts whatever the chunking.
    const std::string a = Parse(body, chunkA);
    const std::string b = Parse(body, chunkB);
    if (a != "!" && b != "!" && a != b) std::abort();
    if ((a == "!") != (b == "!")) {
        // Refusals come from the same bytes only once they are all seen; an
        // accepted body is never refused under another split.
        std::abort();
    }

    {
        auto source = std::make_shared<std::string>(body);
        auto offset = std::make_shared<size_t>(0);
        Request::Init init;
        init.method = "POST";
        init.contentType = "multipart/form-data; boundary=XyZ";
        init.contentLength = static_cast<int64_t>(body.size());
        init.body = [source, offset, chunkB](char* buffer, size_t max) {
            const size_t n = std::min({max, chunkB, source->size() - *offset});
            std::copy_n(source->data() + *offset, n, buffer);
            *offset += n;
            return n;
        };
        auto request = std::make_shared<Request>(std::move(init));
        auto context = std::make_shared<ScriptingContext>(request, std::make_shared<Response>(),
                                                          std::make_shared<Server>(Server::Init{"/nonexistent", {}}));
        auto upload = std::make_shared<TolvaUpload>();
        upload->OnStartPage(context);
        upload->SetSpoolFolder(SpoolFolder());
        upload->SetMaxTextBytes(4096);
        upload->SetChunkSize(chunkA * 7);
        if (options & 1) upload->SetMaxFileSize(options >> 2);
        if (options & 2) upload->SetDeniedFilesList("exe;*.bat");
        try {
            upload->Upload();
            for (const char* name : {"FILENAME", "f", "a"}) {
                const auto file = upload->File(name);
                if (file->IsMissing() != (file->Size() == 0 && file->FileName().empty())) std::abort();
                (void)file->TypeMime();
                (void)upload->FormItem(name);
            }
        } catch (const ComError&) {
        }
    }
    if (!std::filesystem::is_empty(SpoolFolder())) std::abort();
    return 0;
}
