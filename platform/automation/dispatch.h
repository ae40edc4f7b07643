#pragma once
// Late-bound access to an object by member name (letter case ignored), the way
// a page reaches a component.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/error.h"
#include "platform/automation/variant.h"

namespace tolva {

class IDispatch : public std::enable_shared_from_this<IDispatch> {
public:
    virtual ~IDispatch();
    virtual bool HasMember(std::string_view name) const = 0;
    // True when the member is a method rather than a property, so a binding
    // can tell "obj.Name" that is a value from one that is to be called.
    virtual bool IsMethod(std::string_view name) const;
    virtual Variant Get(std::string_view name) = 0;                          // property get
    virtual void Put(std::string_view name, const Variant& value) = 0;        // property let
    virtual void PutRef(std::string_view name, const Variant& value) = 0;     // property set (object)
    // A method call; arguments are passed by reference: a method may write
    // back into args, and the caller sees the new values.
    virtual Variant Call(std::string_view name, std::vector<Variant>& args) = 0;
    // An object used as a function ("Request("ID")"): its default member.
    virtual Variant CallDefault(std::vector<Variant>& args);
};

// A base that keeps a table of members; a component registers its surface in
// its constructor. Unknown names raise kErrMemberNotFound; a get of a
// write-only property or a put of a read-only one raises the same.
class DispatchObject : public IDispatch {
public:
    using Getter = std::function<Variant()>;
    using Putter = std::function<void(const Variant&)>;
    using Method = std::function<Variant(std::vector<Variant>&)>;

    // The member table's functions are bound to this object, so a copy would
    // call into the original: objects live behind a DispatchPtr instead.
    DispatchObject() = default;
    DispatchObject(const DispatchObject&) = delete;
    DispatchObject& operator=(const DispatchObject&) = delete;

    bool HasMember(std::string_view name) const override;
    bool IsMethod(std::string_view name) const override;
    Variant Get(std::string_view name) override;
    void Put(std::string_view name, const Variant& value) override;
    void PutRef(std::string_view name, const Variant& value) override;
    Variant Call(std::string_view name, std::vector<Variant>& args) override;

protected:
    void DefineProperty(std::string name, Getter get, Putter put = nullptr, Putter putRef = nullptr);
    void DefineMethod(std::string name, Method method);
    // Helpers for the common shapes; the setter receives the converted value.
    void DefineWriteOnly(std::string name, Putter put) { DefineProperty(std::move(name), nullptr, std::move(put)); }

private:
    struct Member { Getter get; Putter put; Putter putRef; Method method; };
    struct LessNoCase { using is_transparent = void; bool operator()(std::string_view a, std::string_view b) const; };
    std::map<std::string, Member, LessNoCase> m_members;
    Member& Find(std::string_view name);
    const Member* Lookup(std::string_view name) const;
};

}  // namespace tolva
