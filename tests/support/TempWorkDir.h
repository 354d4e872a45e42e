#pragma once
// A fresh temporary working directory for one test, removed afterwards;
// the previous working directory is restored.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace testsupport {

class TempWorkDir : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before anything can fail, as TearDown runs even after a fatal failure here.
        previous_ = std::filesystem::current_path();
        std::random_device random;
        for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
            const auto candidate = std::filesystem::temp_directory_path() /
                                   ("reelmate-" + std::to_string(random()));
            // create_directory gives false for a directory that already exists, so one left by
            // another run is not taken over; another number is tried instead.
            if (std::filesystem::create_directory(candidate)) dir_ = candidate;
        }
        ASSERT_FALSE(dir_.empty());
        // Resolves symbolic links in the temporary path, so that dir() can be compared with the
        // path the system reports as current.
        dir_ = std::filesystem::canonical(dir_);
        std::filesystem::current_path(dir_);
    }

    void TearDown() override {
        // A test skipped before its folder was made has nothing to undo.
        if (previous_.empty()) return;
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    const std::filesystem::path& dir() const { return dir_; }

    static void WriteFile(const std::filesystem::path& name, const std::string& content) {
        // Binary mode keeps line ends as given on Windows, so byte images survive.
        std::ofstream out(name, std::ios::binary);
        out << content;
    }

    static std::string ReadFile(const std::filesystem::path& name) {
        // A file that cannot be opened reads as an empty string; use Exists to tell it from an
        // empty file.
        std::ifstream in(name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static bool Exists(const std::filesystem::path& name) { return std::filesystem::exists(name); }

    // Puts a copy of `program` into the working directory under `name`.
    static void InstallProgram(const std::string& program, const std::string& name) {
        std::filesystem::copy_file(program, name,
                                   std::filesystem::copy_options::overwrite_existing);
        // Replaces the copied mode, so the owner can run the copy even if the source was not
        // executable.
        std::filesystem::permissions(name, std::filesystem::perms::owner_all);
    }

    // Sets an environment variable for this process and its children.
    static void SetEnvironment(const std::string& name, const std::string& value) {
#ifdef _WIN32
        ::_putenv_s(name.c_str(), value.c_str());
#else
        ::setenv(name.c_str(), value.c_str(), 1);
#endif
    }

private:
    std::filesystem::path previous_;
    std::filesystem::path dir_;
};

}  // namespace testsupport
