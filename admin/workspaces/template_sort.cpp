/*
 * Builds the sort codes and the ORDER BY clause from fixed text: the request's codes are compared
 * or parsed, and never copied into the SQL.
 */
#include "admin/workspaces/template_sort.h"

#include "platform/automation/number_text.h"

namespace tolva {

std::string TemplateSortColumn(int32_t lngSetting) { return lngSetting == 2 ? "2" : "1"; }

std::string TemplateSortDirection(int32_t lngSetting) { return lngSetting != 0 ? "1" : "0"; }

std::string TemplateOrderClause(const std::string& strTri, const std::string& strSensTri) {
    const std::optional<double> direction = ParseNumberText(strSensTri);
    // A code that does not parse as a number also sorts ascending.
    const char* strDirection = direction && *direction == 0 ? " DESC" : " ASC";
    if (strTri == "1") return std::string(" ORDER BY TITLE") + strDirection + ", ID_TEMPLATE";
    if (strTri == "2") return std::string(" ORDER BY COALESCE(PATH, '')") + strDirection + ", ID_TEMPLATE";
    return {};
}

}  // namespace tolva
