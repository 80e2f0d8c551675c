#pragma once

// A scratch folder per test process, removed when the process ends, and the
// small file helpers the tests share.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pelorin::test_support {

namespace fs = std::filesystem;

inline fs::path scratch_root() {
    return fs::temp_directory_path() / ("pelorin_test_" + std::to_string(getpid()));
}

// Empties the scratch folder before the tests and removes it after them;
// with `own_config` the configuration folder points inside it, so settings
// and hand-off files written by the code under test stay there.
class ScratchEnvironment : public ::testing::Environment {
public:
    explicit ScratchEnvironment(bool own_config) : own_config_(own_config) {}
    void SetUp() override {
        fs::remove_all(scratch_root());
        if (own_config_) {
            fs::create_directories(scratch_root() / "cfg");
            setenv("XDG_CONFIG_HOME", (scratch_root() / "cfg").c_str(), 1);
        }
    }
    void TearDown() override { fs::remove_all(scratch_root()); }

private:
    bool own_config_;
};

inline ::testing::Environment* register_scratch(bool own_config = false) {
    return ::testing::AddGlobalTestEnvironment(new ScratchEnvironment(own_config));
}

// A path in the scratch folder with nothing there yet.
inline fs::path fresh_folder(const std::string& name) {
    fs::path dir = scratch_root() / name;
    fs::remove_all(dir);
    return dir;
}

// The same, as an existing empty folder.
inline fs::path made_folder(const std::string& name) {
    fs::path dir = fresh_folder(name);
    fs::create_directories(dir);
    return dir;
}

inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const fs::path& p, const std::string& text) {
    if (p.has_parent_path()) {
        fs::create_directories(p.parent_path());
    }
    std::ofstream(p, std::ios::binary) << text;
}

// Makes a file look untouched for an hour, as a killed run's leftover.
inline void age_file(const fs::path& p) {
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

// The names in a folder, sorted.
inline std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace pelorin::test_support
