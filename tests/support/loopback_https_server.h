#pragma once
// The loopback HTTPS server of loopback_https_server.py as a child process
// on 127.0.0.1, with certificates made for the test in a temporary folder.
// Tests of HTTP requests talk to it only, never to the network; the proxy
// variables of the environment are cleared so that nothing routes the
// requests elsewhere.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace loopback {

inline const char* const kPython = "/usr/bin/python3";
inline const std::string kScript = SONABELLE_SOURCE_DIR "/tests/support/loopback_https_server.py";

inline void ClearProxyEnvironment() {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                             "NO_PROXY"}) {
        unsetenv(name);
    }
}

inline std::vector<char*> ArgumentPointers(std::vector<std::string>& args) {
    std::vector<char*> pointers;
    for (std::string& arg : args) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    return pointers;
}

// One request as the server logged it.
struct LoggedRequest {
    std::string method, path, contentType, contentLength, body;
};

// A temporary folder with both authorities' certificates (made once per
// folder object: each test process makes its own).
class Certificates {
public:
    Certificates() {
        std::string pattern = (std::filesystem::temp_directory_path() / "sonabelle-https-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return;
        folder_ = pattern;
        std::vector<std::string> args = {kPython, kScript, "make-certs", folder_.string()};
        pid_t pid = -1;
        if (posix_spawn(&pid, kPython, nullptr, nullptr, ArgumentPointers(args).data(), environ) != 0) return;
        int status = 0;
        waitpid(pid, &status, 0);
        made_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    ~Certificates() {
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    Certificates(const Certificates&) = delete;
    Certificates& operator=(const Certificates&) = delete;

    bool Made() const { return made_; }
    const std::filesystem::path& Folder() const { return folder_; }
    // The authority that clients trust.
    std::string TrustedAuthority() const { return (folder_ / "ca.pem").string(); }

private:
    std::filesystem::path folder_;
    bool made_ = false;
};

struct ServerOptions {
    std::string mode = "reply";
    int status = 200;
    std::string replyBytes;         // the answer of the modes "reply" and "redirect-https"
    bool otherAuthority = false;    // a certificate that the trusted authority did not sign
    size_t largeSize = 2 * 1024 * 1024;
};

inline ServerOptions Mode(const std::string& mode) {
    ServerOptions options;
    options.mode = mode;
    return options;
}

class Server {
public:
    Server(const Certificates& certificates, const ServerOptions& options) : log_(certificates.Folder() / "requests.log") {
        ClearProxyEnvironment();
        const std::filesystem::path& folder = certificates.Folder();
        const std::string prefix = options.otherAuthority ? "other-" : "";
        const std::filesystem::path replyFile = folder / "reply.bin";
        std::ofstream(replyFile, std::ios::binary) << options.replyBytes;
        std::filesystem::remove(log_);
        std::vector<std::string> args = {kPython,
                                         kScript,
                                         "serve",
                                         "--cert",
                                         (folder / (prefix + "server.pem")).string(),
                                         "--key",
                                         (folder / (prefix + "server.key")).string(),
                                         "--log",
                                         log_.string(),
                                         "--mode",
                                         options.mode,
                                         "--status",
                                         std::to_string(options.status),
                                         "--reply-file",
                                         replyFile.string(),
                                         "--size",
                                         std::to_string(options.largeSize)};
        int output[2];
        if (pipe(output) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, output[0]);
        if (posix_spawn(&pid_, kPython, &actions, nullptr, ArgumentPointers(args).data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(output[1]);
        port_ = ReadPort(output[0]);
        close(output[0]);
    }
    ~Server() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // 0 when the server did not start.
    int Port() const { return port_; }
    std::string Url(const std::string& path = "/korvweb/UpdateCheckReceive.aspx") const {
        return "https://127.0.0.1:" + std::to_string(port_) + path;
    }

    std::vector<LoggedRequest> Requests() const {
        std::vector<LoggedRequest> requests;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            LoggedRequest request;
            std::getline(fields, request.method, '\t');
            std::getline(fields, request.path, '\t');
            std::getline(fields, request.contentType, '\t');
            std::getline(fields, request.contentLength, '\t');
            std::getline(fields, request.body);
            requests.push_back(request);
        }
        return requests;
    }

    // Waits until the server logged at least `count` requests; false when
    // that did not happen within a generous guard.
    bool WaitForRequests(size_t count) const {
        for (int i = 0; i < 1000; ++i) {
            if (Requests().size() >= count) return true;
            usleep(10000);
        }
        return false;
    }

private:
    // The port is the first line of the server's output; end of output
    // before it (the server did not start) gives 0.
    static int ReadPort(int fd) {
        std::string line;
        char c;
        while (read(fd, &c, 1) == 1 && c != '\n') line += c;
        return std::atoi(line.c_str());
    }

    std::filesystem::path log_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace loopback
