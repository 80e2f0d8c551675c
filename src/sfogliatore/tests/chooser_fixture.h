/*
 * Gives each test a fresh scratch folder under the system temp directory and points HOME at a home
 * folder inside it. SetUp saves the old HOME, TearDown restores or unsets it and deletes the
 * folder, and the helpers create files along with their parent folders.
 */
#pragma once

// A scratch folder per test program and a HOME pointed into it, put back
// afterwards.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "src/formati/formati.h"

namespace pelorin::testing {

namespace fs = std::filesystem;

class ScratchHome : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test name keep concurrent test programs and separate tests apart;
        // the removal clears leftovers from an earlier aborted run.
        root_ = fs::temp_directory_path() /
                ("pelorin_sfogliatore_" + std::to_string(getpid()) + "_" + info->name());
        fs::remove_all(root_);
        home_ = root_ / "home";
        fs::create_directories(home_);
        if (const char* old = std::getenv("HOME")) {
            old_home_ = old;
        }
        setenv("HOME", home_.c_str(), 1);
    }
    void TearDown() override {
        if (old_home_) {
            setenv("HOME", old_home_->c_str(), 1);
        } else {
            unsetenv("HOME");
        }
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing inside TearDown.
        fs::remove_all(root_, ec);
    }

    static void touch(const fs::path& path, const std::string& bytes = "x") {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static void write_png(const fs::path& path, uint32_t w, uint32_t h) {
        fs::create_directories(path.parent_path());
        RgbaImage image = RgbaImage::filled(w, h, 10, 120, 200, 255);
        // A failing ASSERT here returns only from this helper, so the calling test keeps running.
        ASSERT_TRUE(save_image_file(image, path, SaveOptions{}));
    }

    fs::path root_;
    fs::path home_;
    std::optional<std::string> old_home_;
};

}  // namespace pelorin::testing
