#pragma once
// tolva-server as a child process, its standard error kept in a file.
#include <filesystem>
#include <string>
#include <vector>

namespace tolva::test {

// Writes one file of a test site, making the folders it stands in.
void WriteFile(const std::filesystem::path& path, const std::string& text);

// Runs the server binary with args to its end, feeding stdinText; returns
// the exit status (or -1).
int RunServerCommand(const std::vector<std::string>& args, const std::string& stdinText, std::string* output = nullptr);

class ServerProcess {
public:
    ~ServerProcess();
    // Starts "tolva-server --config conf --listen 127.0.0.1:0" and waits for
    // its "listening" line; false when it did not come up.
    bool Start(const std::string& confFile, const std::string& logFile);
    int Port() const { return m_port; }
    std::string Log() const;
    // SIGTERM, then the exit status (-1 when it did not end normally).
    int Stop();

private:
    int m_pid = -1;
    int m_port = 0;
    std::string m_logFile;
};

}  // namespace tolva::test
