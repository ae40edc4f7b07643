// The page-block filler and the failure state that every handler builds on.
#include <gtest/gtest.h>

#include <stdexcept>

#include "common/failure_state.h"
#include "common/page_template.h"

namespace tolva {
namespace {

// The Place of a value picks its encoding. Url turns "a b&c" into a+b%26c, while Markup is
// inserted as it stands, so its caller must pass finished markup.
TEST(FillPage, EachHoleIsEncodedForItsPlace) {
    const std::string hostile = "a'b\"<c>&</script>";
    const std::string page = FillPage(
        "<a title='{{T}}' onclick=\"f('{{S}}')\" href='x?q={{U}}'>{{E}}</a>{{M}}",
        {{"T", Place::Attribute, hostile}, {"S", Place::Script, hostile}, {"U", Place::Url, "a b&c"},
         {"E", Place::Text, hostile}, {"M", Place::Markup, "<br>"}});
    EXPECT_EQ(page,
              "<a title='a&#39;b&quot;&lt;c&gt;&amp;&lt;/script&gt;' "
              "onclick=\"f('a\\'b\\\"\\x3Cc\\x3E&\\x3C/script\\x3E')\" href='x?q=a+b%26c'>"
              "a&#39;b&quot;&lt;c&gt;&amp;&lt;/script&gt;</a><br>");
}

TEST(FillPage, UnknownHolesStayAndValuesAreNotRescanned) {
    // B has no value, so both the {{B}} brought in by A and the one in the template come out as
    // written, as do the unclosed braces.
    EXPECT_EQ(FillPage("{{A}}{{B}}{{", {{"A", Place::Markup, "{{B}}"}}), "{{B}}{{B}}{{");
}

// Step catches what its callable throws and returns whether it went through. The second failure
// also returns false but leaves the number and description of the first in place until Clear.
TEST(FailureState, MarksTheFirstFailureAndRunsLaterSteps) {
    FailureState state;
    int ran = 0;
    EXPECT_TRUE(state.Step([&] { ++ran; }));
    EXPECT_FALSE(state.Failed());
    EXPECT_FALSE(state.Step([&] { throw ComError(kErrOverflow, "first"); }));
    EXPECT_FALSE(state.Step([&] { throw std::runtime_error("second"); }));
    EXPECT_TRUE(state.Step([&] { ++ran; }));
    EXPECT_EQ(ran, 2);
    ASSERT_TRUE(state.Failed());
    EXPECT_EQ(state.Number(), kErrOverflow);
    EXPECT_EQ(state.Description(), "first");
    state.Clear();
    EXPECT_FALSE(state.Failed());
}

}  // namespace
}  // namespace tolva
