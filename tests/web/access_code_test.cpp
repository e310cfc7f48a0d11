// The access code: compared whole, and guessed only slowly.

#include "web/access_code.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace ferrox::web {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Verdict = AccessGate::Verdict;

TEST(AccessCode, OnlyTheWholeCodeIsTheCode) {
  const struct {
    const char* given;
    const char* code;
    bool same;
  } cases[] = {
      {"s3cret", "s3cret", true},   {"", "", true},          {"s3cre", "s3cret", false},
      {"s3crets", "s3cret", false}, {"S3cret", "s3cret", false}, {"", "s3cret", false},
      {"s3cres", "s3cret", false},  {"t3cret", "s3cret", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SameCode(c.given, c.code), c.same) << c.given << " / " << c.code;
  // A zero byte is a byte like any other, not the end.
  EXPECT_FALSE(SameCode(std::string("s3cret\0", 7), "s3cret"));
}

TEST(AccessCode, WithoutACodeEveryoneDrives) {
  AccessGate gate;
  EXPECT_FALSE(gate.Required());
  EXPECT_EQ(gate.Try("anything", {}), Verdict::Granted);
}

TEST(AccessCode, EachWrongCodeInARowDoublesThePauseForEveryone) {
  AccessGate gate;
  gate.SetCode("s3cret");
  ThrottleClock::time_point now{seconds(100)};
  EXPECT_EQ(gate.Try("guess", now), Verdict::Wrong);
  EXPECT_EQ(gate.PauseLeft(now), 1);
  // Not even the right code is compared during the pause.
  EXPECT_EQ(gate.Try("s3cret", now + milliseconds(999)), Verdict::Paused);
  now += seconds(1);
  EXPECT_EQ(gate.Try("guess", now), Verdict::Wrong);
  EXPECT_EQ(gate.Try("guess", now + milliseconds(1999)), Verdict::Paused);
  EXPECT_EQ(gate.PauseLeft(now + milliseconds(500)), 2);
  now += seconds(2);
  EXPECT_EQ(gate.Try("guess", now), Verdict::Wrong);
  EXPECT_EQ(gate.PauseLeft(now), 4);
  for (int i = 0; i < 10; ++i) {
    now += seconds(60);
    EXPECT_EQ(gate.Try("guess", now), Verdict::Wrong);
  }
  EXPECT_EQ(gate.PauseLeft(now), 60);  // the longest
  now += seconds(60);
  EXPECT_EQ(gate.Try("s3cret", now), Verdict::Granted);
  // The right code ended the row: the next wrong one waits a second again.
  EXPECT_EQ(gate.Try("guess", now), Verdict::Wrong);
  EXPECT_EQ(gate.PauseLeft(now), 1);
  // A new code starts afresh.
  gate.SetCode("n3w");
  EXPECT_EQ(gate.Try("n3w", now), Verdict::Granted);
  EXPECT_EQ(gate.Try("s3cret", now), Verdict::Wrong);
}

TEST(AccessCodeFile, TheFirstLineWithoutTheSpacesAroundItIsTheCode) {
  const struct {
    std::string bytes;
    std::string code;   // when good
    const char* error;  // a word of the error, else empty
  } cases[] = {
      {"s3cret", "s3cret", ""},
      {"s3cret\n", "s3cret", ""},
      {"  s3cret \r\n", "s3cret", ""},
      {"two words\nand a comment", "two words", ""},
      {"\xc3\xa4rger", "\xc3\xa4rger", ""},
      {std::string(128, 'x'), std::string(128, 'x'), ""},
      // A file meant to hold a code that holds none must not open the page
      // to everyone.
      {"", "", "holds no access code"},
      {" \r\n", "", "holds no access code"},
      {"\ns3cret", "", "holds no access code"},
      {std::string(129, 'x'), "", "longer than 128"},
      {std::string("s3\0cret", 7), "", "control character"},
      {"s3\x1b[2Jcret", "", "control character"},
  };
  for (const auto& c : cases) {
    const AccessCodeFile read = ReadAccessCode(c.bytes, "code-file");
    EXPECT_EQ(read.code, c.code) << c.bytes;
    EXPECT_FALSE(read.missing);
    if (*c.error == '\0') {
      EXPECT_EQ(read.error, "") << c.bytes;
    } else {
      EXPECT_NE(read.error.find(c.error), std::string::npos) << read.error;
      EXPECT_EQ(read.error.rfind("code-file", 0), 0u) << "the file is named first: " << read.error;
    }
  }
}

TEST(AccessCodeFile, AMissingFileIsNoCodeAndAnUnusableOneIsAnError) {
  std::string folder = (std::filesystem::temp_directory_path() / "ferrox-code-test-XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const std::filesystem::path dir(folder);
  const AccessCodeFile missing = ReadAccessCodeFile(dir / "web-access-code");
  EXPECT_TRUE(missing.missing);
  EXPECT_EQ(missing.code, "");
  EXPECT_EQ(missing.error, "");

  std::ofstream(dir / "good") << "s3cret\n";
  EXPECT_EQ(ReadAccessCodeFile(dir / "good").code, "s3cret");
  // Too long to be a code file: refused before it is read whole.
  std::ofstream(dir / "big") << std::string(AccessCodeFile::kMaxFileBytes + 1, 'x');
  EXPECT_NE(ReadAccessCodeFile(dir / "big").error.find("longer than 1024 bytes"), std::string::npos);
  // A folder where the file should be cannot be read.
  std::filesystem::create_directory(dir / "folder");
  const AccessCodeFile folderRead = ReadAccessCodeFile(dir / "folder");
  EXPECT_FALSE(folderRead.missing);
  EXPECT_NE(folderRead.error, "");
  EXPECT_EQ(folderRead.code, "");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ferrox::web
