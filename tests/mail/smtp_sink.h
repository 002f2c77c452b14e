// SmtpSink: a real SMTP server (smtp_sink.py on python3-aiosmtpd) on
// 127.0.0.1 and a free port, storing what it receives in a throw-away
// directory of its own. Started by the constructor, stopped by its PID when
// the object goes.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "base/temp_dir.h"
#include "test_config.h"

class SmtpSink {
public:
    SmtpSink() {
        const std::string script = std::string(testcfg::kSourceDir) + "/scripts/lib/smtp_sink.py";
        m_pid = fork();
        if (m_pid == 0) {
            execl("/usr/bin/python3", "python3", script.c_str(), m_dir.Path().c_str(), nullptr);
            _exit(127);
        }
        if (WaitForFile(m_dir.Path("port"))) m_port = std::stoi(TempDir::Read(m_dir.Path("port")));
    }
    ~SmtpSink() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        int status;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) kill(m_pid, SIGKILL);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    SmtpSink(const SmtpSink&) = delete;
    SmtpSink& operator=(const SmtpSink&) = delete;

    // 0 when the server did not start.
    int Port() const { return m_port; }
    // "127.0.0.1:port".
    std::string Server() const { return "127.0.0.1:" + std::to_string(m_port); }

    // The base path under which the server stores the next mail it receives:
    // mailN.env, .eml, .partK, .parts and, written last, .done.
    std::string NextMail() const {
        int number = 1;
        while (std::filesystem::exists(m_dir.Path("mail" + std::to_string(number) + ".env"))) {
            ++number;
        }
        return m_dir.Path("mail" + std::to_string(number));
    }

    // False when path has not appeared within 20 seconds.
    static bool WaitForFile(const std::string& path) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(path)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

private:
    TempDir m_dir;
    pid_t m_pid = -1;
    int m_port = 0;
};
