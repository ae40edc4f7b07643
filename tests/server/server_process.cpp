/*
 * Runs the server binary with fork and exec, either once to its end with text fed to its standard
 * input or as a child that keeps listening while a test talks to it. The child's standard error
 * goes to a file, and Start polls that file through Log until the line with the bound port is
 * whole. Port means something only after Start has returned true. Stop, or the destructor in its
 * place, signals the child and reaps it.
 */
#include "server_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace tolva::test {
namespace {

std::string Binary() {
    const char* fromEnv = std::getenv("TOLVA_SERVER");
    return fromEnv && *fromEnv ? fromEnv : TOLVA_SERVER_BINARY;
}

// The pointers lead into the strings of args, so args must stay alive and unchanged until execv;
// the closing null ends the list for it.
std::vector<char*> Argv(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return argv;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

int RunServerCommand(const std::vector<std::string>& args, const std::string& stdinText, std::string* output) {
    int input[2];
    if (::pipe(input) != 0) return -1;
    char outName[] = "/tmp/tolva-cmd-XXXXXX";
    const int outFd = ::mkstemp(outName);
    std::vector<std::string> all{Binary()};
    all.insert(all.end(), args.begin(), args.end());
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(input[0], 0);
        ::dup2(outFd, 2);
        ::close(input[1]);
        std::vector<char*> argv = Argv(all);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(input[0]);
    ::write(input[1], stdinText.data(), stdinText.size());
    ::close(input[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Read after waitpid, when the child has written all it will. Only descriptor 2 was
    // redirected, so this is standard error alone.
    if (output) *output = ReadFile(outName);
    ::close(outFd);
    ::unlink(outName);
    // A child whose execv failed left with 127, so that value comes back too; death by a signal
    // gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ServerProcess::~ServerProcess() {
    if (m_pid > 0) Stop();
}

bool ServerProcess::Start(const std::string& confFile, const std::string& logFile) {
    m_logFile = logFile;
    std::vector<std::string> args{Binary(), "--config", confFile, "--listen", "127.0.0.1:0"};
    m_pid = ::fork();
    if (m_pid == 0) {
        const int fd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        std::vector<char*> argv = Argv(args);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        const std::string log = Log();
        const size_t at = log.find("listening on 127.0.0.1:");
        // The newline must be there as well: a line caught half written could end in 80 where the
        // port is 8080.
        if (at != std::string::npos && log.find('\n', at) != std::string::npos) {
            m_port = std::atoi(log.c_str() + at + std::string("listening on 127.0.0.1:").size());
            return m_port > 0;
        }
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // waitpid has reaped the child, so its pid is forgotten here; otherwise Stop could
            // signal an unrelated process that got the same number.
            m_pid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The child may still be running after the 30 seconds; m_pid stays set so that Stop or the
    // destructor ends it.
    return false;
}

std::string ServerProcess::Log() const { return ReadFile(m_logFile); }

int ServerProcess::Stop() {
    if (m_pid <= 0) return -1;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tolva::test
