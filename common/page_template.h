#pragma once
// A generated page is written as raw-string blocks with named holes,
// "{{NAME}}", and each hole names the place it stands in, so the encoder of
// that place fills it:
//
//   WriteBlock(FillPage(R"(<a href='{{HREF}}'>{{TITLE}}</a>)",
//                       {{"HREF", Place::Attribute, strHref},
//                        {"TITLE", Place::Text, strTitle}}));
//
// Place::Markup is for text the code made itself (a row already built from
// encoded parts, a colour, a number): it is written as it is.
#include <initializer_list>
#include <string>
#include <string_view>

namespace tolva {

enum class Place {
    Markup,     // as it is: markup the code built, numbers
    Text,       // element text
    Attribute,  // attribute value, in apostrophes or double quotes
    Script,     // inside a script string in apostrophes or double quotes
    Url,        // a query-string value, form-encoded
};

struct Hole {
    std::string_view name;
    Place place;
    std::string_view value;
};

// The block with every "{{NAME}}" replaced by its hole's value encoded for
// its place. A hole the block does not name is ignored; a "{{NAME}}" with no
// hole is a fault of the caller and is left in the text so that tests see it.
std::string FillPage(std::string_view block, std::initializer_list<Hole> holes);

// The value of a hole encoded for its place.
std::string EncodeFor(Place place, std::string_view value);

}  // namespace tolva
