#pragma once
// A small HTTP/1.1 client over loopback sockets, raw enough to send what a
// browser never would (slow headers, half bodies, bad escapes).
#include <map>
#include <string>

namespace tolva::test {

struct HttpReply {
    int status = 0;                               // 0: no answer (connection closed)
    std::map<std::string, std::string> headers;   // names in lower case
    std::string body;
    std::string Header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

int Connect(int port);                         // a blocking socket, -1 on failure
// The same from a loopback source address of its own ("127.0.0.7").
int ConnectFrom(const std::string& source, int port);
bool SendAll(int fd, const std::string& bytes);
// Reads until the peer closes (or the time-out in seconds passes).
std::string ReadToEnd(int fd, double timeoutSeconds = 20);
HttpReply ParseReply(const std::string& raw);
// Sends a whole request (the caller writes "Connection: close") and reads the answer.
HttpReply Exchange(int port, const std::string& request, double timeoutSeconds = 20);
HttpReply Get(int port, const std::string& target, const std::string& extraHeaders = {});
HttpReply Post(int port, const std::string& target, const std::string& body, const std::string& extraHeaders = {});
std::string Base64(const std::string& text);

}  // namespace tolva::test
