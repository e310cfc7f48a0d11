// The browser throttle's address in the panel's background menu: the QR
// code the dialog paints is read back by a QR reader (zbarimg), so a code
// drawn wrong (a module off, the quiet zone missing, another address) fails.

#include "qt/page_address_dialog.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QProcess>

#include <filesystem>
#include <string>

#include "tests/qt/offscreen_qt_test.h"

namespace ferrox {
namespace {

class PageAddressDialogTest : public OffscreenQtTest {
 protected:
  // What zbarimg reads in the dialog's code as it is painted now.
  static std::string Scan(PageAddressDialog& dialog) {
    const QImage image = dialog.CodeView()->grab().toImage();
    const std::string path = (std::filesystem::temp_directory_path() / "ferrox-qr-test.png").string();
    EXPECT_TRUE(image.save(QString::fromStdString(path)));
    QProcess zbar;
    zbar.start(FERROX_ZBARIMG, {"--raw", "-q", QString::fromStdString(path)});
    EXPECT_TRUE(zbar.waitForFinished(30000));
    std::filesystem::remove(path);
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed().toStdString();
  }
};

TEST_F(PageAddressDialogTest, ThePaintedCodeScansAsTheChosenAddress) {
  PageAddressDialog dialog({"http://192.168.1.20:12080/", "http://[2001:db8::20]:12080/"},
                           "pages only watch until they give the access code");
  dialog.show();
  EXPECT_EQ(Scan(dialog), "http://192.168.1.20:12080/");
  EXPECT_EQ(dialog.findChild<QLabel*>("pageAddress")->text().toStdString(), "http://192.168.1.20:12080/");
  dialog.findChild<QComboBox*>("pageAddressChoice")->setCurrentIndex(1);
  EXPECT_EQ(Scan(dialog), "http://[2001:db8::20]:12080/");
  EXPECT_EQ(dialog.findChild<QLabel*>("pageAddress")->text().toStdString(), "http://[2001:db8::20]:12080/");
}

}  // namespace
}  // namespace ferrox
