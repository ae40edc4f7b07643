#include "platform/registry/registry.h"

#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "platform/registry/registry_parser.h"

namespace tolva::registry {

namespace {

// What identifies one version of the file: a rewrite in place changes the
// size or the modification time, a replacing rename changes the inode.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t mtimeNs = 0;
    int64_t ctimeNs = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

FileStamp StampOf(const std::string& path) {
    FileStamp stamp;
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return stamp;
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.ctimeNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return stamp;
}

// Reads take a snapshot without a lock: each thread keeps the snapshot it
// last took and the generation it belongs to, and takes the new one only
// when the generation has moved. The file itself is looked at (one stat) at
// most once per check interval, by whichever reader comes first.
class RegistryCache {
public:
    void SetFile(const std::string& path) {
        std::lock_guard lock(m_mutex);
        m_configured = path;
        m_nextCheckNs.store(0, std::memory_order_release);
    }

    void SetInterval(std::chrono::milliseconds interval) {
        m_intervalNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(interval).count(),
                           std::memory_order_relaxed);
        m_nextCheckNs.store(0, std::memory_order_release);
    }

    // The calling thread's snapshot, valid until its next call: handing out
    // a reference, not a copy of the shared pointer, keeps the readers of all
    // threads off one shared reference count.
    const RegistryData& Snapshot() {
        const int64_t now = SteadyNs();
        int64_t due = m_nextCheckNs.load(std::memory_order_acquire);
        if (now >= due &&
            m_nextCheckNs.compare_exchange_strong(due, now + m_intervalNs.load(std::memory_order_relaxed))) {
            std::lock_guard lock(m_mutex);
            CheckLocked();
        }
        struct Held {
            uint64_t generation = 0;
            std::shared_ptr<const RegistryData> data;
        };
        thread_local Held held;
        const uint64_t generation = m_generation.load(std::memory_order_acquire);
        if (held.data && held.generation == generation) return *held.data;
        std::lock_guard lock(m_mutex);
        // Another reader won the first check and is still reading the file.
        if (!m_data) CheckLocked();
        held.data = m_data;
        held.generation = m_generation.load(std::memory_order_acquire);
        return *held.data;
    }

    std::string PathInUse() {
        Snapshot();
        std::lock_guard lock(m_mutex);
        return m_path;
    }

    uint64_t Checks() const { return m_checks.load(std::memory_order_relaxed); }

private:
    void CheckLocked() {
        m_checks.fetch_add(1, std::memory_order_relaxed);
        std::string path = m_configured;
        if (path.empty()) {
            const char* env = std::getenv("TOLVA_REGISTRY");
            if (env) path = env;
        }
        FileStamp stamp = StampOf(path);
        if (m_data && path == m_path && stamp == m_stamp && !m_racy) return;
        m_path = path;
        m_stamp = stamp;
        m_data = std::make_shared<const RegistryData>(Load(path, stamp));
        // Time stamps are coarse (a clock tick, a second on some file
        // systems): a file changed again within that grain keeps its stamp
        // when its size stays. While the file is that young, read it anew.
        m_racy = stamp.exists && stamp.mtimeNs + kStampGrainNs > NowNs();
        m_generation.fetch_add(1, std::memory_order_acq_rel);
    }

    static RegistryData Load(const std::string& path, const FileStamp& stamp) {
        if (!stamp.exists) return {};
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            RegistryData data;
            data.problem = "the file cannot be read";
            return data;
        }
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return ParseRegistryText(bytes.str());
    }

    static constexpr int64_t kStampGrainNs = 2'000'000'000;
    static int64_t NowNs() {
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    }
    static int64_t SteadyNs() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    std::atomic<int64_t> m_intervalNs{1'000'000'000};
    std::atomic<int64_t> m_nextCheckNs{0};
    std::atomic<uint64_t> m_generation{0};
    std::atomic<uint64_t> m_checks{0};
    std::mutex m_mutex;  // the file check and the fields below
    bool m_racy = false;
    std::string m_configured;
    std::string m_path;
    FileStamp m_stamp;
    std::shared_ptr<const RegistryData> m_data;
};

RegistryCache& Cache() {
    static RegistryCache cache;
    return cache;
}

const std::map<std::string, Value>* FindKey(const RegistryData& data, const std::string& keyPath) {
    std::string key = FoldName(keyPath);
    while (!key.empty() && key.back() == '\\') key.pop_back();
    auto it = data.keys.find(key);
    return it == data.keys.end() ? nullptr : &it->second;
}

}  // namespace

void SetRegistryFile(const std::string& path) { Cache().SetFile(path); }

void SetRegistryCheckInterval(std::chrono::milliseconds interval) { Cache().SetInterval(interval); }

uint64_t RegistryFileChecks() { return Cache().Checks(); }

Value Read(const std::string& keyPath, const std::string& valueName) {
    const RegistryData& data = Cache().Snapshot();
    const auto* values = FindKey(data, keyPath);
    if (!values) return std::monostate{};
    auto it = values->find(FoldName(valueName));
    return it == values->end() ? Value{} : it->second;
}

bool ValueExists(const std::string& keyPath, const std::string& valueName) {
    const RegistryData& data = Cache().Snapshot();
    const auto* values = FindKey(data, keyPath);
    return values && values->count(FoldName(valueName)) > 0;
}

bool KeyExists(const std::string& keyPath) {
    const RegistryData& data = Cache().Snapshot();
    std::string key = FoldName(keyPath);
    while (!key.empty() && key.back() == '\\') key.pop_back();
    if (data.keys.count(key)) return true;
    // A stated key implies every key above it, as in the registry itself.
    if (key.empty()) return !data.keys.empty();
    std::string below = key + "\\";
    auto it = data.keys.lower_bound(below);
    return it != data.keys.end() && it->first.compare(0, below.size(), below) == 0;
}

std::string RegistryFileInUse() { return Cache().PathInUse(); }

std::string RegistryProblem() { return Cache().Snapshot().problem; }

}  // namespace tolva::registry
