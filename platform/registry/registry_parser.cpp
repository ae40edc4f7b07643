/*
 * Turns the raw bytes of a registry export into a map from folded key path to named values. The
 * bytes are first brought to UTF-8, whatever their encoding, then cut into line views, and one
 * pass over the lines fills the map. A section line selects the key that the value lines after it
 * write to, so the order of lines matters and a later line overrides an earlier one. Malformed
 * lines are skipped without an error; only an empty text or a wrong header sets a problem.
 */
#include "platform/registry/registry_parser.h"

#include <cctype>
#include <optional>
#include <vector>

namespace tolva::registry {

namespace {

// Writes cp in the shortest UTF-8 form: U+20AC takes the three-byte branch and becomes E2 82 AC.
// Surrogates and values above 0x10FFFF are not checked here, so callers must not pass them.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// An odd last byte is dropped, since the loop needs two bytes for each unit.
std::string DecodeUtf16(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size() / 2);
    auto unit = [&](size_t i) -> uint32_t {
        auto b0 = static_cast<unsigned char>(bytes[i]);
        auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0);
    };
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        uint32_t u = unit(i);
        // The test on i + 3 makes sure the second unit is complete before it is read; a high
        // surrogate at the very end falls through to the replacement below.
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
            uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
                // The extra step of two then skips the low half, which would otherwise be decoded
                // again as unpaired.
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        // An unpaired surrogate has no UTF-8 form.
        AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
    }
    return out;
}

// Strict check: overlong forms, surrogates, values above U+10FFFF and cut-off sequences all fail.
// One bad sequence makes the whole text count as not UTF-8.
bool IsValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        size_t len;
        uint32_t cp;
        if (c < 0x80) { ++i; continue; }
        if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
        else return false;
        if (i + len > s.size()) return false;
        for (size_t k = 1; k < len; ++k) {
            auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = cp << 6 | (d & 0x3F);
        }
        // Two-byte forms need no range test, because a lead byte of C2 or more already gives at
        // least 0x80. For the longer forms the lead byte alone does not exclude overlong or
        // out-of-range values.
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += len;
    }
    return true;
}

// The ANSI code page of the exporter's Western systems, for files that are
// not UTF-8; 0x80-0x9F differ from Latin-1.
std::string DecodeWindows1252(std::string_view bytes) {
    static const uint16_t kHigh[32] = {
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
        0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        // From 0xA0 up the byte equals its code point, so 0xE9 becomes U+00E9 without the table.
        AppendUtf8(out, (c >= 0x80 && c < 0xA0) ? kHigh[c - 0x80] : c);
    }
    return out;
}

// UTF-8 has to be tried first: the Windows-1252 decoder accepts every byte and so could never
// signal a wrong guess.
std::string DecodeBytesAsText(std::string_view bytes) {
    return IsValidUtf8(bytes) ? std::string(bytes) : DecodeWindows1252(bytes);
}

std::string DecodeFile(std::string_view bytes) {
    // substr clamps to the length of the input, so a file shorter than the mark compares unequal
    // instead of reading past the end.
    auto starts = [&](std::string_view p) { return bytes.substr(0, p.size()) == p; };
    if (starts("\xFF\xFE")) return DecodeUtf16(bytes.substr(2), false);
    if (starts("\xFE\xFF")) return DecodeUtf16(bytes.substr(2), true);
    if (starts("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    // A UTF-16 export whose BOM was lost still starts with "W\0" or "R\0".
    if (bytes.size() >= 2 && bytes[0] != '\0' && bytes[1] == '\0') return DecodeUtf16(bytes, false);
    return DecodeBytesAsText(bytes);
}

// The views point into text, which must outlive them. CR LF, a lone CR and a lone LF each end one
// line, and a final line without an ending is kept.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.push_back(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(s[i])) != std::toupper(static_cast<unsigned char>(prefix[i]))) return false;
    return true;
}

// Reads a quoted text starting at s[pos] == '"'; pos ends after the closing
// quote. Only \\ and \" are escapes; any other backslash stands for itself.
std::optional<std::string> ReadQuoted(std::string_view s, size_t& pos) {
    // Without a closing quote the result is empty and pos stays as it was. The text C:\\x between
    // quotes reads as C:\x, while \n stays two characters.
    std::string out;
    for (size_t i = pos + 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
            out += s[++i];
        } else if (c == '"') {
            pos = i + 1;
            return out;
        } else {
            out += c;
        }
    }
    return std::nullopt;
}

// After a value only blanks and a comment may follow.
bool OnlyTrailer(std::string_view rest) {
    rest = Trim(rest);
    return rest.empty() || rest.front() == ';';
}

// Takes one to eight hex digits directly after the colon; a ninth digit, or no digit at all,
// refuses the value.
std::optional<int32_t> ParseDword(std::string_view data) {
    size_t n = 0;
    uint32_t v = 0;
    while (n < data.size() && std::isxdigit(static_cast<unsigned char>(data[n]))) {
        if (n == 8) return std::nullopt;
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(data[n])));
        v = v << 4 | static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        ++n;
    }
    if (n == 0 || !OnlyTrailer(data.substr(n))) return std::nullopt;
    // The bit pattern is kept, so ffffffff reads as -1.
    return static_cast<int32_t>(v);
}

// Reads one or two hex digits per byte up to the end or a comment: "01,0a ; x" gives the bytes 01
// 0A. An empty list and a trailing comma are accepted, but two commas in a row or a three-digit
// item refuse the whole list.
std::optional<std::string> ParseHexBytes(std::string_view list) {
    std::string bytes;
    size_t i = 0;
    while (true) {
        while (i < list.size() && IsBlank(list[i])) ++i;
        if (i >= list.size() || list[i] == ';') break;
        size_t start = i;
        while (i < list.size() && std::isxdigit(static_cast<unsigned char>(list[i]))) ++i;
        if (i - start == 0 || i - start > 2) return std::nullopt;
        bytes += static_cast<char>(std::stoi(std::string(list.substr(start, i - start)), nullptr, 16));
        while (i < list.size() && IsBlank(list[i])) ++i;
        if (i < list.size() && list[i] == ',') ++i;
    }
    return bytes;
}

// hex(1) is a text and hex(4) a little-endian 32-bit number written in the
// byte form; they are the same two types as "..." and dword:, so they count.
Value HexValue(std::optional<unsigned> type, const std::string& bytes, bool unicodeFile) {
    if (type == 1u) {
        // The header's version, not the encoding of the file, decides how the bytes of a text are
        // read.
        std::string text = unicodeFile ? DecodeUtf16(bytes, false) : DecodeBytesAsText(bytes);
        // The text ends at its first NUL, so a stored terminator does not become part of the
        // value.
        if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
        return text;
    }
    if (type == 4u && bytes.size() == 4) {
        uint32_t v = 0;
        // Starts with the highest byte, which is stored last: 10,00,00,00 gives 0x10, that is 16.
        for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(bytes[static_cast<size_t>(k)]);
        return static_cast<int32_t>(v);
    }
    return std::monostate{};
}

// State of one pass over the lines. The views in lines borrow from the decoded text, so that text
// must live until Run has returned.
struct Parser {
    RegistryData data;
    std::vector<std::string_view> lines;
    // A member and not a local of Run, because JoinContinued moves it past the lines it takes in.
    size_t index = 0;
    bool unicodeFile = false;
    // The key that value lines write to, or null while they are to be dropped. It points into
    // data.keys; map nodes do not move when other keys are added.
    std::map<std::string, Value>* current = nullptr;

    void Section(std::string_view line) {
        // Cleared first, so that values below a malformed header, another root or a deleted key do
        // not land in the previous key.
        current = nullptr;
        // The last bracket closes the header, as a key name may itself contain one.
        size_t close = line.rfind(']');
        if (close == std::string_view::npos) return;
        std::string_view path = line.substr(1, close - 1);
        bool remove = !path.empty() && path.front() == '-';
        if (remove) path.remove_prefix(1);
        size_t sep = path.find('\\');
        std::string_view root = path.substr(0, sep);
        if (FoldName(root) != "HKEY_LOCAL_MACHINE" && FoldName(root) != "HKLM") return;
        std::string_view rest = sep == std::string_view::npos ? std::string_view() : path.substr(sep + 1);
        while (!rest.empty() && rest.back() == '\\') rest.remove_suffix(1);
        std::string key = FoldName(rest);
        if (remove) {
            // The added backslash keeps siblings apart: deleting SOFTWARE\A removes SOFTWARE\A\B
            // but not SOFTWARE\AB.
            std::string below = key + "\\";
            for (auto it = data.keys.begin(); it != data.keys.end();) {
                if (it->first == key || it->first.compare(0, below.size(), below) == 0) it = data.keys.erase(it);
                else ++it;
            }
            return;
        }
        // Creates the key even if no value follows, and reuses it if it was stated before, so
        // repeated sections merge.
        current = &data.keys[key];
    }

    // The byte list of a hex value may go on over lines ending in "\".
    std::string JoinContinued(std::string_view first) {
        std::string joined;
        std::string_view part = Trim(first);
        while (true) {
            // A backslash on the last line of the file has nothing to join and stays in the text,
            // which makes ParseHexBytes refuse the list.
            if (!part.empty() && part.back() == '\\' && index + 1 < lines.size()) {
                joined.append(part.substr(0, part.size() - 1));
                part = Trim(lines[++index]);
                continue;
            }
            joined.append(part);
            return joined;
        }
    }

    // Expects a trimmed, non-empty line starting with a quote or @, as Run passes it. The key's
    // default value, written @, is stored under the empty name.
    void ValueLine(std::string_view line) {
        std::string name;
        size_t pos = 0;
        if (line.front() == '@') {
            pos = 1;
        } else {
            auto quoted = ReadQuoted(line, pos);
            if (!quoted) return;
            name = std::move(*quoted);
        }
        while (pos < line.size() && IsBlank(line[pos])) ++pos;
        if (pos >= line.size() || line[pos] != '=') return;
        ++pos;
        while (pos < line.size() && IsBlank(line[pos])) ++pos;
        std::string_view data = line.substr(pos);
        if (data.empty()) return;
        std::string folded = FoldName(name);

        if (data.front() == '"') {
            size_t end = 0;
            auto text = ReadQuoted(data, end);
            // A text that is unterminated or followed by other characters is ignored, and an
            // earlier value of that name stays.
            if (text && OnlyTrailer(data.substr(end)) && current) (*current)[folded] = std::move(*text);
        } else if (data.front() == '-' && OnlyTrailer(data.substr(1))) {
            if (current) current->erase(folded);
        } else if (StartsWithNoCase(data, "dword:")) {
            if (auto v = ParseDword(data.substr(6)); v && current) (*current)[folded] = *v;
        } else if (StartsWithNoCase(data, "hex")) {
            std::string all = JoinContinued(data);
            // Cutting three characters cannot fail, since the joined text still begins with "hex".
            // The view borrows from all, which must stay alive until the bytes are parsed.
            std::string_view rest = std::string_view(all).substr(3);
            std::optional<unsigned> type;
            if (!rest.empty() && rest.front() == '(') {
                size_t close = rest.find(')');
                if (close == std::string_view::npos) return;
                std::string digits(rest.substr(1, close - 1));
                // Checked beforehand so that stoul cannot throw; eight hex digits at most also fit
                // the 32 bits of the type.
                if (digits.empty() || digits.size() > 8 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return;
                type = static_cast<unsigned>(std::stoul(digits, nullptr, 16));
                rest.remove_prefix(close + 1);
            }
            if (rest.empty() || rest.front() != ':') return;
            auto bytes = ParseHexBytes(rest.substr(1));
            // Unlike a malformed text or dword, a bad list or another type is stored as monostate
            // and replaces an earlier value. The name then exists although reading it gives
            // nothing.
            if (current) (*current)[folded] = bytes ? HexValue(type, *bytes, unicodeFile) : Value{};
        } else if (current) {
            (*current)[folded] = std::monostate{};
        }
    }

    void Run() {
        while (index < lines.size() && Trim(lines[index]).empty()) ++index;
        if (index >= lines.size()) {
            data.problem = "the file is empty";
            return;
        }
        // Compared exactly, letter case included, once outer blanks are gone.
        std::string_view header = Trim(lines[index]);
        if (header == "Windows Registry Editor Version 5.00") {
            unicodeFile = true;
        } else if (header != "REGEDIT4") {
            data.problem = "the first line is not a registry export header";
            return;
        }
        data.valid = true;
        for (++index; index < lines.size(); ++index) {
            std::string_view line = Trim(lines[index]);
            if (line.empty() || line.front() == ';') continue;
            if (line.front() == '[') Section(line);
            else if (line.front() == '"' || line.front() == '@') ValueLine(line);
        }
    }
};

}  // namespace

// Folds ASCII letters only and ignores the locale; the bytes of other UTF-8 characters pass
// unchanged, so é and É remain different names. Look-ups must fold their names with this same
// function to match the stored ones.
std::string FoldName(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

RegistryData ParseRegistryText(std::string_view bytes) {
    // Held in a local until the end because the parser's lines are views into it; the names and
    // values in the result are copies.
    std::string text = DecodeFile(bytes);
    Parser parser;
    parser.lines = SplitLines(text);
    parser.Run();
    // The explicit move is needed because a member of a local object is not moved on return by
    // itself.
    return std::move(parser.data);
}

}  // namespace tolva::registry
