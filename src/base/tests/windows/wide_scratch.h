#pragma once

// A scratch folder under the Windows temporary folder for one test program,
// removed at its end, and small wide-path file helpers.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pelorin::test_support {

namespace fs = std::filesystem;

inline fs::path wide_scratch_root() {
    wchar_t temp[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    return fs::path(std::wstring(temp, n)) /
           (L"pelorin_win_" + std::to_wstring(GetCurrentProcessId()));
}

class WideScratch : public ::testing::Environment {
public:
    void SetUp() override {
        std::error_code ec;
        fs::remove_all(wide_scratch_root(), ec);
        fs::create_directories(wide_scratch_root());
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(wide_scratch_root(), ec);
    }
};

inline ::testing::Environment* register_wide_scratch() {
    return ::testing::AddGlobalTestEnvironment(new WideScratch);
}

inline fs::path made_wide_folder(const std::wstring& name) {
    fs::path dir = wide_scratch_root() / name;
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    return dir;
}

// fstream with a path opens through _wfopen: the wide name is kept.
inline void write_wide_file(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

inline std::string read_wide_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::wstring> wide_names_in(const fs::path& dir) {
    std::vector<std::wstring> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        names.push_back(e.path().filename().native());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace pelorin::test_support
