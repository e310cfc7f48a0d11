// The native panel's store: what it reads from the user's settings file
// (only short texts) and that what it writes reads back. The file lives in a
// configuration folder of the test's own.

#include "qt/settings_store.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace ferrox {
namespace {

class SettingsStoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // QSettings takes the folder once, at its first use in the process.
    std::string dir = (std::filesystem::temp_directory_path() / "ferrox-settings-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    config_ = dir;
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(config_); }

  static std::filesystem::path File() { return config_ / "Ferrox" / "ferrox.conf"; }
  static void WriteFile(const std::string& text) {
    std::filesystem::create_directories(File().parent_path());
    std::ofstream(File()) << text;
  }

  static std::filesystem::path config_;
};

std::filesystem::path SettingsStoreTest::config_;

TEST_F(SettingsStoreTest, WhatIsWrittenReadsBack) {
  std::filesystem::remove(File());
  EXPECT_EQ(ReadStoredSettings().port, "");
  EXPECT_EQ(ReadStoredSettings().address, "");
  WriteStoredSettings({"COM3", "5", "p50x", "9600"});
  ASSERT_TRUE(std::filesystem::exists(File()));
  const StoredSettings read = ReadStoredSettings();
  EXPECT_EQ(read.port, "COM3");
  EXPECT_EQ(read.address, "5");
  EXPECT_EQ(read.protocol, "p50x");
  EXPECT_EQ(read.baud, "9600");
}

// A value that is no text, or too long to be one of ours, reads as "": the
// core then starts on COM1 and address 1.
TEST_F(SettingsStoreTest, OnlyShortTextsAreRead) {
  struct Case {
    const char* file;
    const char* port;
    const char* address;
  };
  const Case cases[] = {
      {"[General]\nPort=COM9\nAddress=abc\n", "COM9", "abc"},
      {"[General]\nPort=COM3, COM4\nAddress=@Invalid()\n", "", ""},
      {"[General]\nPort=COM1COM1COM1COM1\nAddress=123456789012345\n", "", "123456789012345"},
      {"[General]\nAddress=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\n", "", ""},  // a number, not a text
      {"not a settings file\n\x01\xFF", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    WriteFile(c.file);
    const StoredSettings read = ReadStoredSettings();
    EXPECT_EQ(read.port, c.port);
    EXPECT_EQ(read.address, c.address);
  }
}

}  // namespace
}  // namespace ferrox
