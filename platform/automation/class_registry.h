#pragma once
// Programmatic identifier -> factory, filled by the component libraries that
// the host loads (class factory and self-registration in one).
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/automation/dispatch.h"

namespace tolva {

using ClassFactory = std::function<DispatchPtr()>;

class ClassRegistry {
public:
    static ClassRegistry& Instance();
    void Register(const std::string& progId, ClassFactory factory);  // identifiers compared without case
    bool Has(const std::string& progId) const;
    // Raises kErrCannotCreate for an unknown identifier; a factory's own
    // ComError (a construction that fails) passes through unchanged.
    DispatchPtr Create(const std::string& progId) const;
    std::vector<std::string> Ids() const;
    // dlopen a component library and call its entry point; returns the
    // identifiers it registered. Throws std::runtime_error on failure.
    std::vector<std::string> LoadLibrary(const std::string& path);
    // Every *.so of a folder, in name order.
    std::vector<std::string> LoadFolder(const std::string& folder);

private:
    mutable std::mutex m_mutex;
    std::map<std::string, ClassFactory> m_factories;  // key in upper case
    std::map<std::string, std::string> m_spellings;   // key in upper case -> as registered
};

}  // namespace tolva

// The one C entry point every component library exports.
extern "C" {
#define TOLVA_COMPONENT_ENTRY "TolvaComponentEntry"
// Implemented by each component library; abiVersion must equal TOLVA_COMPONENT_ABI.
typedef int (*TolvaComponentEntryFn)(int abiVersion, tolva::ClassRegistry* registry);
}
#define TOLVA_COMPONENT_ABI 1
// In a component library:  TOLVA_EXPORT_COMPONENTS(reg) { reg->Register("X.Y", []{ return ...; }); }
#define TOLVA_EXPORT_COMPONENTS(reg)                                                   \
    static void TolvaRegisterAll(tolva::ClassRegistry* reg);                          \
    extern "C" __attribute__((visibility("default"))) int TolvaComponentEntry(        \
        int abiVersion, tolva::ClassRegistry* registry) {                              \
        if (abiVersion != TOLVA_COMPONENT_ABI) return -1;                              \
        TolvaRegisterAll(registry);                                                    \
        return 0;                                                                      \
    }                                                                                  \
    static void TolvaRegisterAll(tolva::ClassRegistry* reg)
