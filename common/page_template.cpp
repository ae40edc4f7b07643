/*
 * Fills a block in one pass from left to right: FillPage copies the literal text, looks up each
 * name and has EncodeFor encode its value. Output is not scanned again, so a value that itself
 * contains "{{X}}" stays as written.
 */
#include "common/page_template.h"

#include "common/output_encoding.h"
#include "platform/web/web.h"

namespace tolva {

std::string EncodeFor(Place place, std::string_view value) {
    switch (place) {
        case Place::Markup: return std::string(value);
        case Place::Text: return ElementText(value);
        case Place::Attribute: return AttributeText(value);
        case Place::Script: return ScriptStringText(value);
        case Place::Url: return Server::URLEncode(value);
    }
    return std::string();
}

std::string FillPage(std::string_view block, std::initializer_list<Hole> holes) {
    std::string out;
    out.reserve(block.size() + 64);
    size_t pos = 0;
    while (pos < block.size()) {
        const size_t open = block.find("{{", pos);
        if (open == std::string_view::npos) break;
        const size_t close = block.find("}}", open + 2);
        if (close == std::string_view::npos) break;
        const std::string_view name = block.substr(open + 2, close - open - 2);
        const Hole* found = nullptr;
        // Names must match exactly, spaces and case included; of two holes with the same name the
        // first wins.
        for (const Hole& hole : holes) {
            if (hole.name == name) {
                found = &hole;
                break;
            }
        }
        out.append(block.substr(pos, open - pos));
        if (found) {
            out += EncodeFor(found->place, found->value);
        } else {
            out.append(block.substr(open, close + 2 - open));
        }
        // For "a{{X}}b", open is 1, close is 4 and the scan resumes at 6, on the "b".
        pos = close + 2;
    }
    out.append(block.substr(pos));
    return out;
}

}  // namespace tolva
