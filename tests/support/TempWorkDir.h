#pragma once
// A fresh temporary working directory for one test, removed afterwards;
// the previous working directory is restored.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace testsupport {

class TempWorkDir : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "reelmate-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        std::filesystem::current_path(dir_);
    }

    void TearDown() override {
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    const std::filesystem::path& dir() const { return dir_; }

    static void WriteFile(const std::filesystem::path& name, const std::string& content) {
        std::ofstream out(name, std::ios::binary);
        out << content;
    }

    static std::string ReadFile(const std::filesystem::path& name) {
        std::ifstream in(name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static bool Exists(const std::filesystem::path& name) { return std::filesystem::exists(name); }

    // Puts a copy of `program` into the working directory under `name`.
    static void InstallProgram(const std::string& program, const std::string& name) {
        std::filesystem::copy_file(program, name,
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(name, std::filesystem::perms::owner_all);
    }

private:
    std::filesystem::path previous_;
    std::filesystem::path dir_;
};

}  // namespace testsupport
