/*
 * Gives scripts access by name to the posted fields and files. Item and the default member both go
 * through ItemVariant, which takes the name from the first argument and calls the typed Item;
 * further arguments are ignored.
 */
#include "upload/upload_collections.h"

#include "platform/automation/ascii_text.h"

namespace tolva {
namespace {

std::string NameArg(const std::vector<Variant>& args) {
    if (args.empty()) throw ComError(kErrWrongArgCount, "Wrong number of arguments");
    return args[0].ToString();
}

}  // namespace

FormCollection::FormCollection() {
    DefineMethod("Item", [this](std::vector<Variant>& args) { return ItemVariant(args); });
    DefineProperty("Count", [this] { return Variant(static_cast<int32_t>(m_fields.Items().size())); });
}

Variant FormCollection::ItemVariant(std::vector<Variant>& args) const {
    const std::optional<std::string> value = Item(NameArg(args));
    // A field that was not posted becomes a default Variant, so a script gets a value and not an
    // error.
    return value ? Variant(*value) : Variant();
}

Variant FormCollection::CallDefault(std::vector<Variant>& args) { return ItemVariant(args); }

FilesCollection::FilesCollection() {
    DefineMethod("Item", [this](std::vector<Variant>& args) { return ItemVariant(args); });
    DefineProperty("Count", [this] { return Variant(static_cast<int32_t>(m_files.size())); });
}

std::shared_ptr<PostedFile> FilesCollection::Item(std::string_view name) const {
    // With several files under one field name, the first is returned, though Count includes them
    // all.
    for (const auto& [field, file] : m_files)
        if (EqualsNoCase(field, name)) return file;
    // One shared placeholder serves every unknown name.
    return m_missing;
}

Variant FilesCollection::ItemVariant(std::vector<Variant>& args) const {
    return Variant(DispatchPtr(Item(NameArg(args))));
}

Variant FilesCollection::CallDefault(std::vector<Variant>& args) { return ItemVariant(args); }

}  // namespace tolva
