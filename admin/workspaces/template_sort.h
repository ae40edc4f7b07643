#pragma once
// The template list's sort: column "1" the name, "2" the path; direction 0
// descending, any other number ascending. The controller's first arrow and
// the list's first order come from the same rule, so they always agree.
#include <cstdint>
#include <string>

namespace tolva {

// The column that a sort setting names: 2 names the path, every other
// value (3 and above, 0, negatives) the name.
std::string TemplateSortColumn(int32_t lngSetting);

// "1" for any direction but 0, which is "0".
std::string TemplateSortDirection(int32_t lngSetting);

// The list's ORDER BY clause for the request's codes (after the fallbacks):
// empty when the column code is a number that names no column. A Null path
// sorts as an empty one and equal keys by id, where the two engines would
// otherwise differ (Null first or last, ties in any order).
std::string TemplateOrderClause(const std::string& strTri, const std::string& strSensTri);

}  // namespace tolva
