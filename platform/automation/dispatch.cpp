/*
 * Implements late-bound member access over a table of callables keyed by name, ignoring ASCII
 * letter case. Get, Put, PutRef and Call find the entry and run the slot that fits, trying a
 * second slot before they raise kErrMemberNotFound. The Define functions fill the table, so they
 * must run before a name can be reached.
 */
#include "platform/automation/dispatch.h"

#include <string>

namespace tolva {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

[[noreturn]] void RaiseMemberNotFound(std::string_view name) {
    throw ComError(kErrMemberNotFound, "Object doesn't support this property or method: '" + std::string(name) + "'");
}

}  // namespace

IDispatch::~IDispatch() = default;

bool IDispatch::IsMethod(std::string_view) const { return false; }

Variant IDispatch::CallDefault(std::vector<Variant>&) {
    throw ComError(kErrMemberNotFound, "Object doesn't support this property or method");
}

bool DispatchObject::LessNoCase::operator()(std::string_view a, std::string_view b) const {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const char x = Lower(a[i]), y = Lower(b[i]);
        if (x != y) return x < y;
    }
    // With equal prefixes the shorter name sorts first. "ID" and "id" are neither less than the
    // other, so the map holds them as one key.
    return a.size() < b.size();
}

const DispatchObject::Member* DispatchObject::Lookup(std::string_view name) const {
    const auto it = m_members.find(name);
    return it == m_members.end() ? nullptr : &it->second;
}

DispatchObject::Member& DispatchObject::Find(std::string_view name) {
    const auto it = m_members.find(name);
    if (it == m_members.end()) RaiseMemberNotFound(name);
    return it->second;
}

bool DispatchObject::HasMember(std::string_view name) const { return Lookup(name) != nullptr; }

bool DispatchObject::IsMethod(std::string_view name) const {
    const Member* member = Lookup(name);
    return member != nullptr && member->method != nullptr;
}

// A method read as a property runs with no arguments, as the page engine
// does for "x = obj.Method".
Variant DispatchObject::Get(std::string_view name) {
    Member& member = Find(name);
    if (member.get) return member.get();
    if (member.method) {
        // Whatever the method writes back into its arguments is dropped here.
        std::vector<Variant> none;
        return member.method(none);
    }
    RaiseMemberNotFound(name);
}

// A script cannot say whether it assigns a value or an object reference, so
// each form falls back on the other when the property has only one.
void DispatchObject::Put(std::string_view name, const Variant& value) {
    Member& member = Find(name);
    if (member.put) return member.put(value);
    // Only an object may fall back on putRef; a plain value put to a property with no put raises.
    if (member.putRef && value.IsObject()) return member.putRef(value);
    RaiseMemberNotFound(name);
}

void DispatchObject::PutRef(std::string_view name, const Variant& value) {
    Member& member = Find(name);
    if (member.putRef) return member.putRef(value);
    if (member.put) return member.put(value);
    RaiseMemberNotFound(name);
}

Variant DispatchObject::Call(std::string_view name, std::vector<Variant>& args) {
    Member& member = Find(name);
    if (member.method) return member.method(args);
    // Call syntax reads a property only when there are no arguments; with arguments it raises
    // instead of ignoring them.
    if (member.get && args.empty()) return member.get();
    RaiseMemberNotFound(name);
}

void DispatchObject::DefineProperty(std::string name, Getter get, Putter put, Putter putRef) {
    // Assigning a whole Member drops every slot of an earlier definition, even one spelled in
    // another case. The empty method slot is what makes IsMethod false.
    m_members[std::move(name)] = Member{std::move(get), std::move(put), std::move(putRef), nullptr};
}

void DispatchObject::DefineMethod(std::string name, Method method) {
    m_members[std::move(name)] = Member{nullptr, nullptr, nullptr, std::move(method)};
}

}  // namespace tolva
