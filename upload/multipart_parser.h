#pragma once
// A streaming multipart/form-data parser (RFC 7578): the body is fed in
// pieces of any size, split anywhere (inside a boundary too), and each part's
// content is handed on as it arrives, so memory stays flat whatever the size.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "upload/part_headers.h"

namespace tolva {

// A body that is not well-formed multipart; what() says why.
class MalformedBody : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class MultipartParser {
public:
    class Handler {
    public:
        virtual ~Handler() = default;
        virtual void OnPartBegin(const PartHeaders& headers) = 0;
        virtual void OnPartData(std::string_view bytes) = 0;
        virtual void OnPartEnd() = 0;
    };
    struct Limits {
        size_t maxHeaderBytes = 16384;  // all header lines of one part together
        size_t maxParts = 1000;
    };

    MultipartParser(std::string boundary, Handler& handler, Limits limits);
    MultipartParser(std::string boundary, Handler& handler) : MultipartParser(std::move(boundary), handler, Limits{}) {}

    // Raises MalformedBody; exceptions of the handler pass through.
    void Feed(std::string_view bytes);
    // The end of the body: raises MalformedBody unless the final boundary came.
    void Finish();
    // True once the final boundary has been read (the rest is epilogue).
    bool Done() const { return m_state == State::Epilogue; }

private:
    enum class State { Preamble, AfterDelimiter, Headers, Body, Epilogue };
    std::string m_delimiter;  // CR LF "--" boundary
    Handler& m_handler;
    Limits m_limits;
    State m_state = State::Preamble;
    std::string m_pending;    // bytes not yet consumed
    PartHeaders m_headers;
    std::string m_lastHeaderLine;
    size_t m_headerBytes = 0;
    size_t m_parts = 0;
    size_t m_pos = 0;         // start of the unconsumed bytes in m_pending

    bool Step();  // false when more bytes are needed
    std::string_view Rest() const { return std::string_view(m_pending).substr(m_pos); }
    void EndHeaderLine();
};

}  // namespace tolva
