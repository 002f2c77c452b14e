// Reading a log file written by CLogFile in the mail tests.
#pragma once

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

// The messages of the log file without their "[pid:tid][time] " prefix.
inline std::vector<std::string> LogMessages(const std::string& path) {
    std::vector<std::string> messages;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const size_t end = line.find("] ", line.find("]["));
        messages.push_back(end == std::string::npos ? line : line.substr(end + 2));
    }
    return messages;
}

inline bool HasMessage(const std::vector<std::string>& messages, const std::string& message) {
    return std::find(messages.begin(), messages.end(), message) != messages.end();
}

inline int CountPrefixed(const std::vector<std::string>& messages, const std::string& prefix) {
    return static_cast<int>(std::count_if(
        messages.begin(), messages.end(),
        [&](const std::string& m) { return m.compare(0, prefix.size(), prefix) == 0; }));
}
