/*
 * Points the resources variable at a fresh folder before each test, lets the test fill it through
 * WriteTable, then restores the environment and deletes the folder.
 */
#pragma once
// A temporary resources folder with its own strings tables, named by
// SONABELLE_RESOURCES for the life of the fixture.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

class StringsFixture : public ::testing::Test {
protected:
  void SetUp() override {
    if (const char* previous = std::getenv("SONABELLE_RESOURCES")) previous_ = previous;
    std::string pattern = (std::filesystem::temp_directory_path() / "sonabelle-strings-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    std::filesystem::create_directories(folder_ / "strings");
    setenv("SONABELLE_RESOURCES", folder_.c_str(), 1);
  }

  void TearDown() override {
    // A variable that was not set before is removed, not left empty.
    if (previous_) {
      setenv("SONABELLE_RESOURCES", previous_->c_str(), 1);
    } else {
      unsetenv("SONABELLE_RESOURCES");
    }
    std::filesystem::remove_all(folder_);
  }

  void WriteTable(const std::string& table, const std::string& contents) {
    std::ofstream(folder_ / "strings" / (table + ".strings"), std::ios::binary) << contents;
  }

  std::filesystem::path folder_;

private:
  std::optional<std::string> previous_;
};
