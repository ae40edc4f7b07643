/*
 * Checks Basic logins against a map of crypt hashes kept in step with a file, and writes that
 * file. A login is decoded to user and password, the map is refreshed if a look is due, the user's
 * hash is copied out under the mutex, and crypt runs after the mutex is released. A generation
 * number moves when the loaded map changes, so whoever keeps results can tell they are stale.
 * Storing a user works on the file alone; a running UsersFile sees the change at a later look.
 */
#include "server/users_file.h"

#include <crypt.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace tolva::server {

// The colon ends the name in a stored line and a line break ends the line, so neither may occur in
// a name.
bool IsValidUserName(std::string_view user) {
    if (user.empty() || user.size() > 256) return false;
    for (char c : user) {
        if (c == ':' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    }
    return true;
}

// Collects six bits per character and emits a byte once eight are there. "QQ==" gives 16 twice:
// the buffer holds 1040 with 12 bits, 1040 >> 4 is 65, "A", and the 4 spare bits are dropped.
// Empty text is valid and gives an empty string; ok tells it from a failure.
std::string DecodeBase64(std::string_view text, bool& ok) {
    ok = false;
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    size_t padding = 0;
    for (char c : text) {
        int value;
        if (c >= 'A' && c <= 'Z') value = c - 'A';
        else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
        else if (c >= '0' && c <= '9') value = c - '0' + 52;
        else if (c == '+') value = 62;
        else if (c == '/') value = 63;
        else if (c == '=') { ++padding; continue; }
        else return {};
        // Padding may only stand at the end: a data character after "=" spoils the text.
        if (padding) return {};
        buffer = (buffer << 6) | static_cast<unsigned>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    if (padding > 2) return {};
    ok = true;
    return out;
}

std::string HashPassword(const std::string& password) {
    // A null random source makes the library draw the salt bytes itself, and a count of 0 takes
    // its default cost. The result is allocated with malloc, hence free as the deleter.
    std::unique_ptr<char, decltype(&free)> salt(crypt_gensalt_ra("$y$", 0, nullptr, 0), &free);
    if (!salt) throw std::runtime_error("cannot make a password salt");
    crypt_data data{};
    const char* hash = crypt_r(password.c_str(), salt.get(), &data);
    // crypt can report failure with a string that begins with "*" instead of a null pointer;
    // storing that would leave the user without a usable hash.
    if (!hash || hash[0] == '*') throw std::runtime_error("cannot hash the password");
    return hash;
}

bool CheckPassword(const std::string& password, const std::string& hash) {
    // An entry with an empty hash, or one starting with "*" or "!", matches no password.
    if (hash.empty() || hash[0] == '*' || hash[0] == '!') return false;
    auto data = std::make_unique<crypt_data>();
    const char* computed = crypt_r(password.c_str(), hash.c_str(), data.get());
    if (!computed || computed[0] == '*') return false;
    const size_t length = std::strlen(computed);
    // Differences are gathered and judged only at the end, so the loop does not stop at the first
    // wrong byte. A length mismatch starts it at 1 and can't be cancelled by OR.
    unsigned char difference = length == hash.size() ? 0 : 1;
    for (size_t i = 0; i < length; ++i)
        difference |= static_cast<unsigned char>(computed[i] ^ (i < hash.size() ? hash[i] : 0));
    return difference == 0;
}

UsersFile::UsersFile(std::string path, std::chrono::milliseconds recheck)
    : m_path(std::move(path)), m_recheck(recheck) {}

namespace {
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

void UsersFile::Refresh() {
    const int64_t now = NowMs();
    int64_t due = m_nextCheck.load(std::memory_order_relaxed);
    if (now < due) return;
    // One thread looks at the file; the others go on with what is loaded.
    if (!m_nextCheck.compare_exchange_strong(due, now + m_recheck.count())) return;
    std::lock_guard lock(m_mutex);
    ReloadLocked();
}

void UsersFile::ReloadLocked() {
    struct stat st{};
    if (m_path.empty() || ::stat(m_path.c_str(), &st) != 0) {
        // Only the first look that finds the file gone counts as a change; later ones leave the
        // generation alone. The size -1 matches no real file, so one that comes back is read.
        if (m_size != -1 || !m_hashes.empty()) {
            m_hashes.clear();
            m_generation.fetch_add(1, std::memory_order_acq_rel);
        }
        m_size = -1;
        return;
    }
    // A time stamp is coarse: a file rewritten within one tick keeps it, so a
    // file that young is read again at the next look.
    const bool young = std::time(nullptr) - st.st_mtim.tv_sec < 2;
    // The inode catches a file swapped in by rename even when size and time agree.
    if (!young && st.st_size == m_size && st.st_ino == m_inode && st.st_mtim.tv_sec == m_mtime.tv_sec &&
        st.st_mtim.tv_nsec == m_mtime.tv_nsec)
        return;
    std::map<std::string, std::string> hashes;
    std::ifstream in(m_path);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t colon = line.find(':');
        if (line.empty() || line[0] == '#' || colon == std::string::npos) continue;
        // For a name listed twice the later line wins. The hash is all that follows the first
        // colon.
        hashes[line.substr(0, colon)] = line.substr(colon + 1);
    }
    m_mtime = st.st_mtim;
    m_size = st.st_size;
    m_inode = st.st_ino;
    // Rereading the same logins keeps the generation, so results kept under it stay valid.
    if (hashes == m_hashes) return;
    m_hashes = std::move(hashes);
    m_dummyHash.clear();
    for (const auto& [user, hash] : m_hashes) {
        if (!hash.empty() && hash[0] == '$') {
            m_dummyHash = hash;
            break;
        }
    }
    m_generation.fetch_add(1, std::memory_order_acq_rel);
}

std::optional<BasicLogin> ParseBasicLogin(std::string_view authorization) {
    while (!authorization.empty() && authorization.front() == ' ') authorization.remove_prefix(1);
    if (authorization.size() < 6 || strncasecmp(authorization.data(), "Basic ", 6) != 0) return std::nullopt;
    std::string_view encoded = authorization.substr(6);
    while (!encoded.empty() && encoded.front() == ' ') encoded.remove_prefix(1);
    while (!encoded.empty() && encoded.back() == ' ') encoded.remove_suffix(1);
    bool ok = false;
    const std::string decoded = DecodeBase64(encoded, ok);
    // Split at the first colon: "a:b:c" is user "a" with password "b:c".
    const size_t colon = decoded.find(':');
    if (!ok || colon == std::string::npos) return std::nullopt;
    BasicLogin login{decoded.substr(0, colon), decoded.substr(colon + 1)};
    if (!IsValidUserName(login.user)) return std::nullopt;
    // crypt reads a password up to its first NUL: with one inside, any tail
    // would pass for the password, so no such password is taken.
    if (login.password.find('\0') != std::string::npos) return std::nullopt;
    return login;
}

std::optional<std::string> UsersFile::Verify(std::string_view authorization) {
    const std::optional<BasicLogin> login = ParseBasicLogin(authorization);
    if (!login) return std::nullopt;
    return Verify(*login);
}

size_t PasswordBytesChecked(std::string_view hash) {
    if (hash.starts_with("$2")) return kBcryptPasswordBytes;
    if (hash.size() == 13 && hash[0] != '$' && hash[0] != '_') return kDesPasswordBytes;
    return std::string::npos;
}

std::optional<std::string> UsersFile::Verify(const BasicLogin& login, size_t* checkedBytes) {
    const std::string& user = login.user;
    const std::string& password = login.password;
    Refresh();
    std::string hash;
    std::string dummy;
    {
        std::lock_guard lock(m_mutex);
        // While no file has been loaded, each login looks again without waiting for the interval,
        // so a newly created file works at once.
        if (m_size == -1 && m_hashes.empty()) ReloadLocked();
        auto it = m_hashes.find(user);
        if (it != m_hashes.end()) hash = it->second;
        else dummy = m_dummyHash;
    }
    m_hashChecks.fetch_add(1, std::memory_order_relaxed);
    if (hash.empty()) {
        // Spend the time of a real check, with the cost settings of a stored
        // hash, so an unknown name is not told apart by the clock.
        static const std::string fallback = HashPassword("unknown user");
        CheckPassword(password, dummy.empty() ? fallback : dummy);
        return std::nullopt;
    }
    if (!CheckPassword(password, hash)) return std::nullopt;
    // Written on success only; after a failed check the caller's value is untouched.
    if (checkedBytes) *checkedBytes = PasswordBytesChecked(hash);
    return user;
}

// Rewrites the file with one line changed or added and the other lines kept, comments included. A
// file that can't be opened reads as having no lines.
void StoreUser(const std::string& path, const std::string& user, const std::string& hash) {
    if (!IsValidUserName(user)) throw std::runtime_error("a user name may not be empty or hold \":\" or control characters");
    std::vector<std::string> lines;
    {
        std::ifstream in(path);
        bool replaced = false;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(user + ":", 0) == 0) {
                // Further lines of the same user are dropped; the reader takes the last one, so an
                // old hash left there would override the new.
                if (replaced) continue;
                line = user + ":" + hash;
                replaced = true;
            }
            lines.push_back(line);
        }
        if (!replaced) lines.push_back(user + ":" + hash);
    }
    // The temporary file sits beside the target because rename replaces a file in one step only
    // within one file system.
    const std::string temp = path + ".new";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write " + temp + ": " + std::strerror(errno));
    ::fchmod(fd, 0600);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    size_t written = 0;
    // write may take only part of the text, so the loop goes on from where it stopped.
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n <= 0) {
            ::close(fd);
            ::unlink(temp.c_str());
            throw std::runtime_error("cannot write " + temp);
        }
        written += static_cast<size_t>(n);
    }
    // The data is flushed before the rename, so the final name does not point at contents that
    // never reached the disk.
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        throw std::runtime_error("cannot replace " + path + ": " + std::strerror(errno));
    }
}

}  // namespace tolva::server
