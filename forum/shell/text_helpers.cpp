#include "forum/shell/text_helpers.h"

#include "forum/shell/tolva_forum.h"

namespace tolva {

std::string ReplaceCarriageReturns(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        if (c == '\r') {
            result += "<br>";
        } else {
            result += c;
        }
    }
    return result;
}

std::string ReplaceApostrophes(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c == '\'') c = '"';
    }
    return result;
}

std::string SqlTextLiteral(std::string_view text) {
    std::string result = "'";
    for (char c : text) {
        if (c == '\'') result += '\'';
        result += c;
    }
    result += '\'';
    return result;
}

std::string TolvaForum::HelperReplaceSQL(const std::string& strIn) const {
    return ReplaceApostrophes(strIn);
}

}  // namespace tolva
