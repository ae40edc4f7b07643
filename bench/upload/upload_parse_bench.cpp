// Throughput of the multipart reader: the parser alone over a large file
// part, and a whole upload (parse, spool to a temporary file) through a Request.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "upload/multipart_parser.h"
#include "upload/tolva_upload.h"

namespace {

using namespace tolva;

// The boundary as the Content-Type header gives it. In the body each delimiter puts two more
// dashes before it, and the closing one two more after it.
const std::string kBoundary = "----BenchBoundary0123456789";

// Builds a small SUBJECT field followed by a file part of fileBytes bytes. The body is therefore
// somewhat longer than fileBytes, and the throughput figures count that whole length.
std::string LargeBody(size_t fileBytes) {
    std::string content(fileBytes, '\0');
    // A fixed pattern, so each run parses the same bytes. With a 64-bit size_t, i = 0, 1, 2 gives
    // the byte values 0, 187, 119.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 2654435761u) >> 13);
    return "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"SUBJECT\"\r\n\r\nbench\r\n--" + kBoundary +
           "\r\nContent-Disposition: form-data; name=\"FILENAME\"; filename=\"big.bin\"\r\nContent-Type: "
           "application/octet-stream\r\n\r\n" +
           content + "\r\n--" + kBoundary + "--\r\n";
}

// Counts the part data and keeps none of it, so that storing costs nothing in the parser's figure.
// The count covers both parts: the five bytes of "bench" as well as the file.
class Sink : public MultipartParser::Handler {
public:
    size_t bytes = 0;
    void OnPartBegin(const PartHeaders&) override {}
    void OnPartData(std::string_view data) override { bytes += data.size(); }
    void OnPartEnd() override {}
};

void BM_ParseOnly(benchmark::State& state) {
    const std::string body = LargeBody(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        Sink sink;
        MultipartParser parser(kBoundary, sink);
        // Feeds the body in pieces of 64 KiB; substr shortens the last one. A file of 1 << 20
        // bytes makes sixteen full pieces and a short one holding the remainder.
        for (size_t at = 0; at < body.size(); at += 65536) parser.Feed(std::string_view(body).substr(at, 65536));
        parser.Finish();
        benchmark::DoNotOptimize(sink.bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_ParseOnly)->Arg(1 << 20)->Arg(32 << 20);

void BM_UploadToSpool(benchmark::State& state) {
    // Shared, so the reader below copies a pointer and not the 32 MiB body in every iteration.
    const auto body = std::make_shared<std::string>(LargeBody(static_cast<size_t>(state.range(0))));
    for (auto _ : state) {
        // Starts at 0 for each request. It sits behind a shared pointer so that copies of the
        // reader advance one common position.
        auto offset = std::make_shared<size_t>(0);
        Request::Init init;
        init.method = "POST";
        init.contentType = "multipart/form-data; boundary=" + kBoundary;
        init.contentLength = static_cast<int64_t>(body->size());
        init.body = [body, offset](char* buffer, size_t max) {
            // Never more than the caller's buffer or the rest of the body; once all is read, n is
            // 0.
            const size_t n = std::min(max, body->size() - *offset);
            std::copy_n(body->data() + *offset, n, buffer);
            *offset += n;
            return n;
        };
        auto context = std::make_shared<ScriptingContext>(std::make_shared<Request>(std::move(init)),
                                                          std::make_shared<Response>(),
                                                          std::make_shared<Server>(Server::Init{"/nonexistent", {}}));
        TolvaUpload upload;
        // Upload() needs the context for its request, so this call comes first.
        upload.OnStartPage(context);
        upload.Upload();
        // The name must match the file field LargeBody writes.
        benchmark::DoNotOptimize(upload.File("FILENAME")->Size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body->size()));
}
BENCHMARK(BM_UploadToSpool)->Arg(32 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
