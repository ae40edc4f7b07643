/*
 * Keeps one process-wide table from program id to factory, and creates objects from it. LoadFolder
 * hands each library file to LoadLibrary, which calls the library's entry function with this
 * registry; what that function registers on the same thread is noted in a list and returned.
 * m_mutex guards the two maps briefly, while g_loadMutex is held for a whole load, so an entry
 * function must not call LoadLibrary itself.
 */
#include "platform/automation/class_registry.h"

#include "platform/automation/ascii_text.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "platform/automation/error.h"

namespace tolva {
namespace {

std::string Upper(std::string_view text) { return ToUpperAscii(text); }

// Serialises loading, so the identifiers a library registers are told apart
// from those of a library loaded at the same moment.
std::mutex g_loadMutex;
// Set only while an entry function runs on this thread, so a Register call from another thread is
// not counted as the library's.
thread_local std::vector<std::string>* t_loading = nullptr;

}  // namespace

ClassRegistry& ClassRegistry::Instance() {
    static ClassRegistry registry;
    return registry;
}

void ClassRegistry::Register(const std::string& progId, ClassFactory factory) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Both maps are keyed by the upper-case id: "a.B" after "A.b" replaces the factory and the
        // spelling that Ids returns.
        m_factories[Upper(progId)] = std::move(factory);
        m_spellings[Upper(progId)] = progId;
    }
    if (t_loading != nullptr) t_loading->push_back(progId);
}

bool ClassRegistry::Has(const std::string& progId) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_factories.count(Upper(progId)) != 0;
}

DispatchPtr ClassRegistry::Create(const std::string& progId) const {
    // A copy, so it stays usable once the lock is released, even if Register replaces the entry.
    ClassFactory factory;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_factories.find(Upper(progId));
        if (it != m_factories.end()) factory = it->second;
    }
    // Called outside the lock: a constructor may create objects of its own.
    DispatchPtr object = factory ? factory() : nullptr;
    // An unknown id and a factory that returns null both end here.
    if (!object) throw ComError(kErrCannotCreate, "Cannot create object: '" + progId + "'");
    return object;
}

std::vector<std::string> ClassRegistry::Ids() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> ids;
    ids.reserve(m_spellings.size());
    for (const auto& [key, spelling] : m_spellings) ids.push_back(spelling);
    return ids;
}

std::vector<std::string> ClassRegistry::LoadLibrary(const std::string& path) {
    std::lock_guard<std::mutex> loadLock(g_loadMutex);
    // Never closed: the factories it registered point into it.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        throw std::runtime_error("cannot load component library " + path + ": " + (reason ? reason : "unknown error"));
    }
    auto entry = reinterpret_cast<TolvaComponentEntryFn>(dlsym(handle, TOLVA_COMPONENT_ENTRY));
    if (entry == nullptr) throw std::runtime_error(path + " exports no " TOLVA_COMPONENT_ENTRY);
    std::vector<std::string> registered;
    t_loading = &registered;
    int status = 0;
    try {
        status = entry(TOLVA_COMPONENT_ABI, this);
    } catch (...) {
        // The list is local to this call; a pointer left behind would make the next Register on
        // this thread write to a destroyed vector.
        t_loading = nullptr;
        throw;
    }
    t_loading = nullptr;
    if (status != 0)
        throw std::runtime_error(path + " refused to register (component interface version " +
                                 std::to_string(TOLVA_COMPONENT_ABI) + " expected)");
    return registered;
}

std::vector<std::string> ClassRegistry::LoadFolder(const std::string& folder) {
    std::error_code error;
    std::vector<std::filesystem::path> libraries;
    for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
        if (item.path().extension() == ".so" && item.is_regular_file(error)) libraries.push_back(item.path());
    }
    if (error) throw std::runtime_error("cannot read component folder " + folder + ": " + error.message());
    // Directory order is unspecified. Sorting fixes the load order, so when two libraries register
    // the same id, the later path wins.
    std::sort(libraries.begin(), libraries.end());
    std::vector<std::string> ids;
    for (const auto& library : libraries) {
        for (std::string& id : LoadLibrary(library.string())) ids.push_back(std::move(id));
    }
    return ids;
}

}  // namespace tolva
