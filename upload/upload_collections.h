#pragma once
// The Form and Files collections of an upload: Item(name), also as the
// default member ("Form("SUBJECT")"); names compare without regard to case.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/automation/dispatch.h"
#include "platform/web/web.h"
#include "upload/posted_file.h"

namespace tolva {

class FormCollection : public DispatchObject {
public:
    FormCollection();
    void SetFields(FieldList fields) { m_fields = std::move(fields); }
    // Repeated fields joined with ", "; nullopt when not posted.
    std::optional<std::string> Item(std::string_view name) const { return m_fields.Get(name); }
    const FieldList& Fields() const { return m_fields; }
    Variant CallDefault(std::vector<Variant>& args) override;

private:
    FieldList m_fields;
    Variant ItemVariant(std::vector<Variant>& args) const;
};

class FilesCollection : public DispatchObject {
public:
    FilesCollection();
    void SetFiles(std::vector<std::pair<std::string, std::shared_ptr<PostedFile>>> files) { m_files = std::move(files); }
    // A field that was not posted gives a file that is missing, never nothing.
    std::shared_ptr<PostedFile> Item(std::string_view name) const;
    size_t Count() const { return m_files.size(); }
    Variant CallDefault(std::vector<Variant>& args) override;

private:
    std::vector<std::pair<std::string, std::shared_ptr<PostedFile>>> m_files;
    std::shared_ptr<PostedFile> m_missing = std::make_shared<PostedFile>();
    Variant ItemVariant(std::vector<Variant>& args) const;
};

}  // namespace tolva
