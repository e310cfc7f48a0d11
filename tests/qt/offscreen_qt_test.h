#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace ferrox {

// A test suite of real widgets on Qt's offscreen platform: the suite has a
// QApplication for its lifetime, in a private runtime folder (Qt warns
// without one).
class OffscreenQtTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    runtime_ = (std::filesystem::temp_directory_path() / "ferrox-qt-XXXXXX").string();
    if (!mkdtemp(runtime_.data())) runtime_.clear();
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    static int argc = 1;
    static char name[] = "qt_frame_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
    std::error_code error;
    if (!runtime_.empty()) std::filesystem::remove_all(runtime_, error);
  }

 private:
  static inline QApplication* app_ = nullptr;
  static inline std::string runtime_;
};

}  // namespace ferrox
