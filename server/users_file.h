#pragma once
// HTTP Basic logins against a file of "user:crypt-hash" lines; passwords are kept as crypt hashes only.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tolva::server {

// The user and password an "Authorization: Basic ..." value carries. One
// login has many spellings (the scheme in any letter case, blanks, with or
// without "=" padding, spare bits in the last base64 character); all decode
// to this one pair, which is what a login is known by.
struct BasicLogin {
    std::string user;
    std::string password;
};
// nullopt for another scheme, text that is not base64, no ":", a user name
// that could not be stored or a password with a NUL byte inside.
std::optional<BasicLogin> ParseBasicLogin(std::string_view authorization);

class UsersFile {
public:
    // The file is looked at again at most once per recheck interval: a
    // changed password takes effect within it, and a busy server does not
    // stat the file for every request.
    explicit UsersFile(std::string path, std::chrono::milliseconds recheck = std::chrono::seconds(1));
    // The user of an "Authorization: Basic ..." value when the password
    // verifies; nullopt for any other value. Always runs one crypt check, for
    // an unknown user as for a known one, so the clock does not tell them apart.
    std::optional<std::string> Verify(std::string_view authorization);
    // The same check of a login already parsed: one crypt check always. On
    // success, checkedBytes (when given) is what PasswordBytesChecked says of
    // the user's hash.
    std::optional<std::string> Verify(const BasicLogin& login, size_t* checkedBytes = nullptr);
    // Re-reads the file when it changed (within the recheck interval).
    void Refresh();
    // Changes whenever the logins read from the file change.
    uint64_t Generation() const { return m_generation.load(std::memory_order_acquire); }
    // Crypt checks run so far: what a cache in front of Verify saves.
    uint64_t HashChecks() const { return m_hashChecks.load(std::memory_order_relaxed); }

private:
    std::string m_path;
    std::chrono::milliseconds m_recheck;
    std::mutex m_mutex;
    std::map<std::string, std::string> m_hashes;
    std::string m_dummyHash;  // a stored hash, so an unknown user costs what a known one does
    timespec m_mtime{};
    off_t m_size = -1;
    ino_t m_inode = 0;
    std::atomic<int64_t> m_nextCheck{0};
    std::atomic<uint64_t> m_generation{0};
    std::atomic<uint64_t> m_hashChecks{0};
    void ReloadLocked();
};

// A yescrypt hash of a password with a fresh salt; throws std::runtime_error.
std::string HashPassword(const std::string& password);
// Whether a password matches a stored crypt hash; the compare takes the same
// time whatever the texts hold.
bool CheckPassword(const std::string& password, const std::string& hash);
// Adds or replaces the user's line; the file is created with mode 0600 and
// replaced whole, so a reader never sees half of it.
void StoreUser(const std::string& path, const std::string& user, const std::string& hash);
bool IsValidUserName(std::string_view user);
// How many leading bytes of a password a stored hash depends on: bcrypt
// reads 72, the traditional DES form 8, so any tail after them verifies
// too; std::string::npos for a hash that reads the whole password.
size_t PasswordBytesChecked(std::string_view hash);
inline constexpr size_t kBcryptPasswordBytes = 72;
inline constexpr size_t kDesPasswordBytes = 8;
std::string DecodeBase64(std::string_view text, bool& ok);

}  // namespace tolva::server
