#pragma once
// HTTP Basic logins against a file of "user:crypt-hash" lines (D22, D28).
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tolva::server {

class UsersFile {
public:
    explicit UsersFile(std::string path);
    // The user of an "Authorization: Basic ..." value when the password
    // verifies; nullopt for any other value. Re-reads the file when it changed.
    std::optional<std::string> Verify(std::string_view authorization);

private:
    std::string m_path;
    std::mutex m_mutex;
    std::map<std::string, std::string> m_hashes;
    timespec m_mtime{};
    off_t m_size = -1;
    void Reload();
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
std::string DecodeBase64(std::string_view text, bool& ok);

}  // namespace tolva::server
