#include "upload/multipart_parser.h"

#include <cstring>

namespace tolva {

MultipartParser::MultipartParser(std::string boundary, Handler& handler, Limits limits)
    : m_delimiter("\r\n--" + boundary), m_handler(handler), m_limits(limits) {
    // The first boundary may open the body without a line break before it;
    // a line break in front makes it look like every other delimiter.
    m_pending = "\r\n";
}

void MultipartParser::Feed(std::string_view bytes) {
    if (m_state == State::Epilogue) return;
    m_pending.append(bytes.data(), bytes.size());
    while (m_state != State::Epilogue && Step()) {
    }
    // Consumed bytes go once per feed, not once per part.
    m_pending.erase(0, m_pos);
    m_pos = 0;
    if (m_state == State::Epilogue) m_pending.clear();
}

void MultipartParser::Finish() {
    if (m_state != State::Epilogue) throw MalformedBody("the body ends before its final boundary");
}

void MultipartParser::EndHeaderLine() {
    if (!m_lastHeaderLine.empty()) m_headers.AddLine(m_lastHeaderLine);
    m_lastHeaderLine.clear();
}

bool MultipartParser::Step() {
    switch (m_state) {
    case State::Preamble: {
        const size_t at = Rest().find(m_delimiter);
        if (at == std::string_view::npos) {
            // Keep what could still be the start of the first delimiter.
            if (Rest().size() >= m_delimiter.size()) m_pos += Rest().size() - (m_delimiter.size() - 1);
            return false;
        }
        m_pos += at + m_delimiter.size();
        m_state = State::AfterDelimiter;
        return true;
    }
    case State::AfterDelimiter: {
        if (Rest().size() < 2) return false;
        if (Rest().substr(0, 2) == "--") {
            m_state = State::Epilogue;
            return false;
        }
        // Transport padding (blanks) may stand between a boundary and its line end.
        size_t i = 0;
        while (i < Rest().size() && (Rest()[i] == ' ' || Rest()[i] == '\t')) ++i;
        if (i > m_limits.maxHeaderBytes) throw MalformedBody("a boundary line is too long");
        if (i + 2 > Rest().size()) return false;
        if (Rest()[i] != '\r' || Rest()[i + 1] != '\n') throw MalformedBody("a boundary is not followed by a line end");
        m_pos += i + 2;
        if (++m_parts > m_limits.maxParts) throw MalformedBody("the body has too many parts");
        m_headers = PartHeaders{};
        m_lastHeaderLine.clear();
        m_headerBytes = 0;
        m_state = State::Headers;
        return true;
    }
    case State::Headers: {
        const size_t end = Rest().find("\r\n");
        if (end == std::string_view::npos) {
            if (m_headerBytes + Rest().size() > m_limits.maxHeaderBytes)
                throw MalformedBody("the headers of a part are too long");
            return false;
        }
        m_headerBytes += end + 2;
        if (m_headerBytes > m_limits.maxHeaderBytes) throw MalformedBody("the headers of a part are too long");
        const std::string_view line = Rest().substr(0, end);
        if (line.empty()) {
            EndHeaderLine();
            m_pos += 2;
            m_handler.OnPartBegin(m_headers);
            m_state = State::Body;
            return true;
        }
        if (line.front() == ' ' || line.front() == '\t') {
            // An obsolete folded line continues the one before it.
            m_lastHeaderLine.push_back(' ');
            m_lastHeaderLine.append(line.substr(1));
        } else {
            EndHeaderLine();
            m_lastHeaderLine.assign(line);
        }
        m_pos += end + 2;
        return true;
    }
    case State::Body: {
        const size_t at = Rest().find(m_delimiter);
        if (at == std::string_view::npos) {
            // Hand on everything but a tail that may be a delimiter's start.
            const size_t keep = m_delimiter.size() - 1;
            if (Rest().size() > keep) {
                const size_t give = Rest().size() - keep;
                m_handler.OnPartData(Rest().substr(0, give));
                m_pos += give;
            }
            return false;
        }
        if (at > 0) m_handler.OnPartData(Rest().substr(0, at));
        m_pos += at + m_delimiter.size();
        m_handler.OnPartEnd();
        m_state = State::AfterDelimiter;
        return true;
    }
    case State::Epilogue:
        return false;
    }
    return false;
}

}  // namespace tolva
