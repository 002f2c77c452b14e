// The second runner of the program-level tests: the built program as a
// FastCGI responder, as a web server starts it (a listening unix socket on
// its standard input), and a small FastCGI client that sends each request to
// it. One process serves every request of a test, so each request after the
// first one meets what the ones before it left behind. The process is
// stopped at the end of the test, and must then end cleanly: a sanitizer
// build reports leaks at that exit.
// The runner is chosen by the environment: VENDARO_TEST_RUNNER=fastcgi.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cgi/cgi_fixture.h"
#include "test_config.h"

namespace cgitest {

inline std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

inline bool FastCgiRunner() {
    const char* runner = getenv("VENDARO_TEST_RUNNER");
    return runner != nullptr && std::string(runner) == "fastcgi";
}

struct FastCgiAnswer {
    // The application status of the end record; -1 when the connection
    // ended without one (the process died).
    int status = -1;
    std::string output;
    std::string errors;
};

namespace fastcgi {

enum RecordType : uint8_t {
    kBeginRequest = 1,
    kEndRequest = 3,
    kParams = 4,
    kStdin = 5,
    kStdout = 6,
    kStderr = 7,
};
constexpr size_t kMaxContent = 65535;

inline std::string Record(RecordType type, const std::string& content) {
    const char header[8] = {1,
                            static_cast<char>(type),
                            0,
                            1,
                            static_cast<char>(content.size() >> 8),
                            static_cast<char>(content.size() & 0xff),
                            0,
                            0};
    return std::string(header, 8) + content;
}

// Records of the type carrying data, split at the record size, then the
// empty record that ends the stream.
inline std::string Stream(RecordType type, const std::string& data) {
    std::string records;
    for (size_t at = 0; at < data.size(); at += kMaxContent)
        records += Record(type, data.substr(at, kMaxContent));
    return records + Record(type, "");
}

inline std::string Length(size_t length) {
    if (length < 128) return std::string(1, static_cast<char>(length));
    const char bytes[4] = {static_cast<char>((length >> 24) | 0x80),
                           static_cast<char>(length >> 16), static_cast<char>(length >> 8),
                           static_cast<char>(length)};
    return std::string(bytes, 4);
}

// A name given twice takes its last value, as in the environment that
// `env` builds for the CGI runner.
inline std::string Params(const EnvList& env) {
    std::string pairs;
    for (size_t i = 0; i < env.size(); ++i) {
        const auto& [name, value] = env[i];
        bool later = false;
        for (size_t j = i + 1; j < env.size(); ++j) later = later || env[j].first == name;
        if (!later) pairs += Length(name.size()) + Length(value.size()) + name + value;
    }
    return pairs;
}

// The request of a web server: a responder request that closes its
// connection, its parameters and its body.
inline std::string Request(const EnvList& env, const std::string& body) {
    const char begin[8] = {0, 1, 0, 0, 0, 0, 0, 0};
    return Record(kBeginRequest, std::string(begin, 8)) + Stream(kParams, Params(env)) +
           Stream(kStdin, body);
}

inline bool WriteAll(int fd, const std::string& data) {
    for (size_t done = 0; done < data.size();) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads exactly size bytes; false at the end of the connection or after
// the deadline.
inline bool ReadExactly(int fd, char* buffer, size_t size,
                        std::chrono::steady_clock::time_point deadline) {
    for (size_t done = 0; done < size;) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        pollfd ready = {fd, POLLIN, 0};
        if (poll(&ready, 1, 200) <= 0) continue;
        ssize_t n = read(fd, buffer + done, size - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace fastcgi

// The program serving requests on a unix socket in dir, started through its
// link there, with dir as its working directory; its standard error goes to
// dir/fastcgi.err.
class FastCgiProcess {
public:
    explicit FastCgiProcess(const std::string& dir) : dir_(dir), socket_(dir + "/fastcgi.sock") {
        const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = Address();
        unlink(socket_.c_str());
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener, 16) != 0) {
            close(listener);
            return;
        }
        std::vector<std::string> envp;
        for (const char* pass : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (getenv(pass) != nullptr) envp.push_back(std::string(pass) + "=" + getenv(pass));
        }
        std::vector<std::string> argv = {dir + "/vendaro.cgi"};
        pid_ = fork();
        if (pid_ == 0) {
            int errors = open((dir + "/fastcgi.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int nothing = open("/dev/null", O_RDWR);
            dup2(listener, 0);
            dup2(nothing, 1);
            dup2(errors, 2);
            if (chdir(dir.c_str()) != 0) _exit(126);
            execve(argv[0].c_str(), Pointers(argv).data(), Pointers(envp).data());
            _exit(127);
        }
        close(listener);
    }
    FastCgiProcess(const FastCgiProcess&) = delete;
    FastCgiProcess& operator=(const FastCgiProcess&) = delete;
    ~FastCgiProcess() { Stop(); }

    const std::string& Dir() const { return dir_; }
    // Whether the process still serves; one that ended by itself is noted.
    bool Running() {
        if (pid_ <= 0) return false;
        if (waitpid(pid_, nullptr, WNOHANG) == 0) return true;
        pid_ = -1;
        died_ = true;
        std::cerr << ReadFile(dir_ + "/fastcgi.err");
        return false;
    }
    bool Died() const { return died_; }
    // The process's resident memory (VmRSS) in KiB, 0 when unknown.
    long ResidentKiB() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
        }
        return 0;
    }

    // Sends one request and collects the answer. Reading stops at stopAt
    // (the process is then killed, as a web server ends a CGI program whose
    // visitor went away) or after 30 s.
    FastCgiAnswer Send(const EnvList& env, const std::string& body,
                       const std::string& stopAt = "") {
        FastCgiAnswer answer;
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = Address();
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            fastcgi::WriteAll(fd, fastcgi::Request(env, body)))
            Receive(fd, answer, stopAt);
        close(fd);
        return answer;
    }

    // Asks the process to end (SIGUSR1, the library's request to stop after
    // the current request) and waits for it; KILL after 30 s. The exit
    // status, -1 when it did not exit by itself.
    int Stop() {
        if (pid_ <= 0) return -1;
        kill(pid_, SIGUSR1);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            usleep(10000);
        }
        pid_ = -1;
        std::cerr << ReadFile(dir_ + "/fastcgi.err");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    sockaddr_un Address() const {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket_.c_str(), sizeof address.sun_path - 1);
        return address;
    }

    void Receive(int fd, FastCgiAnswer& answer, const std::string& stopAt) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        unsigned char header[8];
        while (fastcgi::ReadExactly(fd, reinterpret_cast<char*>(header), 8, deadline)) {
            std::string content(static_cast<size_t>(header[4] << 8 | header[5]) + header[6], '\0');
            if (!fastcgi::ReadExactly(fd, content.data(), content.size(), deadline)) return;
            content.resize(content.size() - header[6]);
            if (header[1] == fastcgi::kStderr) answer.errors += content;
            if (header[1] == fastcgi::kEndRequest) {
                const auto* bytes = reinterpret_cast<const unsigned char*>(content.data());
                answer.status = bytes[0] << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
                return;
            }
            if (header[1] != fastcgi::kStdout) continue;
            answer.output += content;
            if (!stopAt.empty() && answer.output.find(stopAt) != std::string::npos) {
                Kill();
                return;
            }
        }
    }

    std::string dir_;
    std::string socket_;
    pid_t pid_ = -1;
    bool died_ = false;
};

// The one responder process of the running test: started for the test's
// directory on its first request, and again after it died.
inline std::unique_ptr<FastCgiProcess>& CurrentFastCgiProcess() {
    static std::unique_ptr<FastCgiProcess> process;
    return process;
}

inline FastCgiAnswer RunFastCgi(const std::string& dir, const EnvList& env, const std::string& body,
                                const std::string& stopAt = "") {
    std::unique_ptr<FastCgiProcess>& process = CurrentFastCgiProcess();
    if (process != nullptr && process->Dir() == dir && !process->Running()) {
        EXPECT_FALSE(process->Died()) << "the FastCGI process ended by itself";
        process.reset();
    }
    if (process == nullptr || process->Dir() != dir) {
        process.reset();
        process = std::make_unique<FastCgiProcess>(dir);
    }
    return process->Send(env, body, stopAt);
}

// Ends the test's responder process; it must end by itself with status 0
// (a sanitizer report ends it otherwise).
inline void StopFastCgi() {
    std::unique_ptr<FastCgiProcess>& process = CurrentFastCgiProcess();
    if (process == nullptr) return;
    if (process->Running()) {
        EXPECT_EQ(process->Stop(), 0) << "the FastCGI process did not end cleanly";
    } else {
        EXPECT_FALSE(process->Died()) << "the FastCGI process ended by itself";
    }
    process.reset();
}

}  // namespace cgitest
