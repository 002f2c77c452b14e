// Running the built program as a web server runs it: a fixed CGI
// environment, the body on standard input, the whole standard output
// collected. The program runs in a throw-away directory of its own.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "cgi/cgi_fixture.h"
#include "cgi/fastcgi_run.h"
#include "test_config.h"

namespace cgitest {

struct Outcome {
    int status = -1;
    std::string output;
    // What the program wrote to standard error (the web server's error log).
    std::string errors;
};

// The program started in `dir` through its link there; it reads `body`
// from a file. Reading stops at `stopAt` (the program is then killed) or at
// the end of its output; a program still running after 30 s is killed. Its
// standard error is collected too, and passed on to the test's own, so that
// sanitizer reports stay visible. With the FastCGI runner a request without
// arguments goes to the test's responder process instead.
inline Outcome RunProgram(const std::string& dir, EnvList env, const std::string& body,
                          const std::vector<std::string>& args = {},
                          const std::string& stopAt = "") {
    if (FastCgiRunner() && args.empty()) {
        FastCgiAnswer answer = RunFastCgi(dir, env, body, stopAt);
        std::cerr << answer.errors;
        return {answer.status, answer.output, answer.errors};
    }
    for (const char* pass : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (getenv(pass) != nullptr) env.emplace_back(pass, getenv(pass));
    }
    WriteFile(dir + "/stdin.body", body);
    std::vector<std::string> argv = {dir + "/vendaro.cgi"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envp;
    for (const auto& [name, value] : env) envp.push_back(name + "=" + value);
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        int input = open((dir + "/stdin.body").c_str(), O_RDONLY);
        int errors = open((dir + "/stderr.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(input, 0);
        dup2(pipeFds[1], 1);
        dup2(errors, 2);
        close(pipeFds[0]);
        if (chdir(dir.c_str()) != 0) _exit(126);
        execve(argv[0].c_str(), Pointers(argv).data(), Pointers(envp).data());
        _exit(127);
    }
    close(pipeFds[1]);
    Outcome run;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    char buffer[65536];
    bool stopped = false;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready = {pipeFds[0], POLLIN, 0};
        if (poll(&ready, 1, 200) <= 0) continue;
        ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got <= 0) break;
        run.output.append(buffer, static_cast<size_t>(got));
        if (!stopAt.empty() && run.output.find(stopAt) != std::string::npos) {
            stopped = true;
            break;
        }
    }
    if (stopped || std::chrono::steady_clock::now() >= deadline) kill(pid, SIGKILL);
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.errors = ReadFile(dir + "/stderr.out");
    std::cerr << run.errors;
    return run;
}

// The program in a throw-away directory through a link to the built one, with
// its INI file and document root beside it.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_symlink(testcfg::kCgiProgram, dir_ / "vendaro.cgi");
        std::filesystem::create_directory(Docs());
        // Visitors take templates from the folder of their language (the
        // default "ger"): one set of templates serves it.
        std::filesystem::create_directory_symlink(".", Docs() + "/ger");
        Configure("");
    }
    void TearDown() override { StopFastCgi(); }

    // Requests other than the standard commands reach the database.
    void Configure(const std::string& extra) {
        WriteFile(dir_ / "vendaro.ini", "[DIRECTORIES]\nDOCUMENTROOT=" + Docs() +
                                            "\n[MYSQL]\nsocket=" + testcfg::kDbSocket +
                                            "\ndatabase=" + testcfg::kDbName +
                                            "\nuser=" + testcfg::kDbUser +
                                            "\npassword=" + testcfg::kDbPassword + "\n" + extra);
    }
    std::string Docs() const { return dir_ / "docs"; }

    // A GET request, or a form POST when body is not empty.
    Outcome Request(const std::string& query, const std::string& body = "", EnvList extra = {}) {
        EnvList env = {{"SCRIPT_NAME", "/vendaro.cgi"},
                       {"HTTP_HOST", "localhost"},
                       {"QUERY_STRING", query},
                       {"REQUEST_METHOD", body.empty() ? "GET" : "POST"}};
        if (!body.empty()) {
            env.emplace_back("CONTENT_TYPE", "application/x-www-form-urlencoded");
            env.emplace_back("CONTENT_LENGTH", std::to_string(body.size()));
        }
        env.insert(env.end(), extra.begin(), extra.end());
        return RunProgram(dir_.Path(), env, body);
    }
    Outcome Admin(const std::string& query, const std::string& body = "") {
        return Request(query, body, {{"REMOTE_USER", "admin"}});
    }

    TempDir dir_;
};

}  // namespace cgitest
