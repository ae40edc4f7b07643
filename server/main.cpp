// tolva-server: serves the site; "passwd" stores a login, "initdb" loads a
// new database, "recount" rebuilds the kept room counts.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/automation/class_registry.h"
#include "platform/registry/registry.h"
#include "server/config.h"
#include "server/http_server.h"
#include "server/init_database.h"
#include "server/users_file.h"

namespace {

using namespace tolva::server;
namespace stdfs = std::filesystem;

// Returns 2 so that main can hand the result straight back as exit status; --help takes the same
// path, so it too prints to standard error and ends with 2.
int Usage() {
    std::fprintf(stderr,
                 "usage: tolva-server [--config FILE] [--listen ADDR:PORT]\n"
                 "       tolva-server passwd [--config FILE] USER   (password on standard input)\n"
                 "       tolva-server initdb [--config FILE]\n"
                 "       tolva-server recount [--config FILE]\n");
    return 2;
}

// Tries the configured folder, then a "components" folder one level above the program's own, then
// the compiled-in path. A program at /opt/site/bin/tolva-server looks for /opt/site/components. An
// empty result makes Serve start without loading components.
std::string ComponentFolder(const Config& config) {
    if (!config.components.empty()) return config.components;
    std::error_code ec;
    const stdfs::path exe = stdfs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const stdfs::path beside = exe.parent_path().parent_path() / "components";
        if (stdfs::is_directory(beside, ec)) return beside.string();
    }
#ifdef TOLVA_COMPONENT_DIR
    return TOLVA_COMPONENT_DIR;
#else
    return {};
#endif
}

std::string ReadPassword() {
    termios saved{};
    // Prompt and echo change apply only to a terminal whose settings could be read; a piped
    // password is read silently.
    const bool tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) {
        std::fprintf(stderr, "Password: ");
        termios quiet = saved;
        // Only echo is turned off. Line editing stays on, so getline still receives one finished
        // line.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string password;
    std::getline(std::cin, password);
    if (tty) {
        // Without this the shell would stay without echo. The newline stands in for the Enter key
        // that was not shown.
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fprintf(stderr, "\n");
    }
    // getline strips only the line feed, so "abc" piped with a CR LF ending would otherwise be
    // hashed with the CR in it.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return password;
}

int Passwd(const Config& config, const std::string& user) {
    if (config.usersFile.empty()) {
        std::fprintf(stderr, "tolva-server: no users_file is configured\n");
        return 1;
    }
    if (!IsValidUserName(user)) {
        std::fprintf(stderr, "tolva-server: a user name may not be empty or hold \":\" or control characters\n");
        return 2;
    }
    const std::string password = ReadPassword();
    if (password.empty()) {
        std::fprintf(stderr, "tolva-server: an empty password is not stored\n");
        return 1;
    }
    std::error_code ec;
    const stdfs::path file(config.usersFile);
    // A bare file name has no parent path, and so no folder to create.
    if (file.has_parent_path()) stdfs::create_directories(file.parent_path(), ec);
    StoreUser(config.usersFile, user, HashPassword(password));
    std::fprintf(stderr, "tolva-server: password of %s stored in %s\n", user.c_str(), config.usersFile.c_str());
    return 0;
}

int Serve(const Config& config) {
    // The order matters: the registry file is set before any component is loaded, and a component
    // folder that fails to load ends the run before the server starts.
    tolva::registry::SetRegistryFile(config.registry);
    const std::string components = ComponentFolder(config);
    if (!components.empty()) {
        try {
            for (const std::string& id : tolva::ClassRegistry::Instance().LoadFolder(components))
                std::fprintf(stderr, "tolva-server: component %s\n", id.c_str());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tolva-server: %s\n", e.what());
            return 1;
        }
    }

    // The signals are taken by this thread alone; every other thread starts with them blocked.
    sigset_t signals;
    // A thread inherits the mask of the one that creates it, so the block must come before
    // server.Start(). A SIGTERM that arrives during startup stays pending until sigwait takes it.
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Writing to a connection the client has closed then fails with EPIPE instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);

    UsersFile users(config.usersFile);
    HttpServer server(config, users);
    try {
        server.Start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tolva-server: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "tolva-server: listening on %s:%u\n", config.listenAddress.c_str(), server.Port());
    int received = 0;
    // Holds the main thread here until SIGTERM or SIGINT arrives; both lead to the same orderly
    // stop.
    sigwait(&signals, &received);
    std::fprintf(stderr, "tolva-server: stopping\n");
    server.Stop();
    std::fprintf(stderr, "tolva-server: stopped\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string command;
    // A command counts only as the first argument. In "--config x passwd bob" the word passwd
    // lands in rest, and the run ends in Usage.
    if (!args.empty() && (args[0] == "passwd" || args[0] == "initdb" || args[0] == "recount")) {
        command = args[0];
        args.erase(args.begin());
    }
    std::string confFile;
    std::string listen;
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        // An option that lacks its value fails the size test and falls through to the '-' test, so
        // it ends in Usage. So does --listen beside a command.
        if (args[i] == "--config" && i + 1 < args.size()) confFile = args[++i];
        else if (args[i] == "--listen" && i + 1 < args.size() && command.empty()) listen = args[++i];
        else if (args[i] == "--help" || args[i] == "-h") return Usage();
        else if (!args[i].empty() && args[i][0] == '-') return Usage();
        else rest.push_back(args[i]);
    }
    if ((command == "passwd" && rest.size() != 1) || (command != "passwd" && !rest.empty())) return Usage();

    Config config;
    try {
        // A --config path wins over the default lookup, and --listen is applied last so that it
        // overrides the address and port of either configuration. Failures here exit with 2,
        // failures while running with 1.
        if (confFile.empty()) confFile = FindDefaultConfig();
        config = confFile.empty() ? DefaultConfig(stdfs::current_path().string()) : LoadConfig(confFile);
        if (!listen.empty()) ParseListen(listen, config.listenAddress, config.listenPort);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tolva-server: %s\n", e.what());
        return 2;
    }
    try {
        if (command == "passwd") return Passwd(config, rest[0]);
        if (command == "initdb") return InitDatabase(config);
        if (command == "recount") return RecountDatabase(config);
        return Serve(config);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tolva-server: %s\n", e.what());
        return 1;
    }
}
