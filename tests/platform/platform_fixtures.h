// Small fixtures for the platform tests: a scratch directory, environment
// variables set for one test, and the local screen as text.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/terminal/screen.h"

namespace platform_test {

// A fresh directory under /tmp, removed with everything in it afterwards.
class ScratchDir {
   public:
    ScratchDir() {
        char name[] = "/tmp/tavo-platform-XXXXXX";
        if (mkdtemp(name) != nullptr) path_ = name;
    }
    ~ScratchDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

    void MakeDir(const std::string& rel) const { std::filesystem::create_directories(*this / rel); }
    void Write(const std::string& rel, const std::string& bytes) const {
        std::ofstream(*this / rel, std::ios::binary) << bytes;
    }
    std::string Read(const std::string& rel) const {
        std::ifstream in(*this / rel, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

   private:
    std::string path_;
};

// Sets (or, with nullopt, unsets) an environment variable for the fixture's lifetime.
class ScopedEnv {
   public:
    ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
        if (const char* old = getenv(name_.c_str())) old_ = old;
        if (value) {
            setenv(name_.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

   private:
    std::string name_;
    std::optional<std::string> old_;
};

// Runs the test in another current directory and goes back afterwards.
class ScopedChdir {
   public:
    explicit ScopedChdir(const std::string& dir) {
        char buf[4096];
        if (getcwd(buf, sizeof buf) != nullptr) old_ = buf;
        if (chdir(dir.c_str()) != 0) old_.clear();
    }
    ~ScopedChdir() {
        if (!old_.empty() && chdir(old_.c_str()) != 0) {
        }
    }
    ScopedChdir(const ScopedChdir&) = delete;
    ScopedChdir& operator=(const ScopedChdir&) = delete;

   private:
    std::string old_;
};

// The local screen as at power-on, restored to what it was after the test.
class ScopedScreen {
   public:
    ScopedScreen() : saved_(platform::localScreen) { platform::ScreenReset(); }
    ~ScopedScreen() { platform::localScreen = saved_; }
    ScopedScreen(const ScopedScreen&) = delete;
    ScopedScreen& operator=(const ScopedScreen&) = delete;

   private:
    platform::LocalScreen saved_;
};

// Characters of rows `top`..`bottom`, columns `left`..`right` (1-based), one string a row.
inline std::vector<std::string> ScreenText(int left, int top, int right, int bottom) {
    std::vector<std::string> rows;
    for (int row = top; row <= bottom; ++row) {
        std::string text;
        for (int col = left; col <= right; ++col)
            text += static_cast<char>(platform::CellAt(col, row).ch);
        rows.push_back(text);
    }
    return rows;
}

// Foregrounds of the same area, one hex digit a cell (the attribute's low nibble).
inline std::vector<std::string> ScreenColours(int left, int top, int right, int bottom) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::vector<std::string> rows;
    for (int row = top; row <= bottom; ++row) {
        std::string text;
        for (int col = left; col <= right; ++col)
            text += kHex[platform::CellAt(col, row).attr & 0x0F];
        rows.push_back(text);
    }
    return rows;
}

}  // namespace platform_test
