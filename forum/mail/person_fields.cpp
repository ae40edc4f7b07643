/*
 * Turns a person's dictionary row into texts for a mail; PersonName leaves its null handling to
 * FieldText, while HasAddress tests the row itself.
 */
#include "forum/mail/person_fields.h"

namespace tolva {

std::string FieldText(const std::shared_ptr<Dictionary>& fields, const char* name) {
    if (!fields || !fields->Exists(name)) return {};
    const Variant value = fields->Item(name);
    return value.IsNull() || value.IsEmpty() ? std::string() : value.ToString();
}

std::string PersonName(const std::shared_ptr<Dictionary>& fields) {
    // With both names missing the result is one blank, not an empty text.
    return FieldText(fields, "FIRSTNAME") + " " + FieldText(fields, "LASTNAME");
}

bool HasAddress(const std::shared_ptr<Dictionary>& fields) {
    if (!fields || !fields->Exists("EMAIL")) return false;
    return !fields->Item("EMAIL").IsNull() && !fields->Item("EMAIL").IsEmpty();
}

}  // namespace tolva
