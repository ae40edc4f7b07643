#include "platform/registry/registry.h"

#include <sys/stat.h>
#include <time.h>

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

class RegistryCache {
public:
    void SetFile(const std::string& path) {
        std::lock_guard lock(m_mutex);
        m_configured = path;
    }

    std::shared_ptr<const RegistryData> Snapshot() {
        std::lock_guard lock(m_mutex);
        std::string path = m_configured;
        if (path.empty()) {
            const char* env = std::getenv("TOLVA_REGISTRY");
            if (env) path = env;
        }
        FileStamp stamp = StampOf(path);
        if (m_data && path == m_path && stamp == m_stamp && !m_racy) return m_data;
        m_path = path;
        m_stamp = stamp;
        m_data = std::make_shared<const RegistryData>(Load(path, stamp));
        // Time stamps are coarse (a clock tick, a second on some file
        // systems): a file changed again within that grain keeps its stamp
        // when its size stays. While the file is that young, read it anew.
        m_racy = stamp.exists && stamp.mtimeNs + kStampGrainNs > NowNs();
        return m_data;
    }

    std::string PathInUse() {
        Snapshot();
        std::lock_guard lock(m_mutex);
        return m_path;
    }

private:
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

    std::mutex m_mutex;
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

Value Read(const std::string& keyPath, const std::string& valueName) {
    auto data = Cache().Snapshot();
    const auto* values = FindKey(*data, keyPath);
    if (!values) return std::monostate{};
    auto it = values->find(FoldName(valueName));
    return it == values->end() ? Value{} : it->second;
}

bool ValueExists(const std::string& keyPath, const std::string& valueName) {
    auto data = Cache().Snapshot();
    const auto* values = FindKey(*data, keyPath);
    return values && values->count(FoldName(valueName)) > 0;
}

bool KeyExists(const std::string& keyPath) {
    auto data = Cache().Snapshot();
    std::string key = FoldName(keyPath);
    while (!key.empty() && key.back() == '\\') key.pop_back();
    if (data->keys.count(key)) return true;
    // A stated key implies every key above it, as in the registry itself.
    if (key.empty()) return !data->keys.empty();
    std::string below = key + "\\";
    auto it = data->keys.lower_bound(below);
    return it != data->keys.end() && it->first.compare(0, below.size(), below) == 0;
}

std::string RegistryFileInUse() { return Cache().PathInUse(); }

std::string RegistryProblem() { return Cache().Snapshot()->problem; }

}  // namespace tolva::registry
