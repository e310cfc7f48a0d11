#pragma once

#include <QDialog>
#include <QWidget>

#include <string>
#include <vector>

#include "web/qr_code.h"

class QComboBox;
class QLabel;

namespace ferrox {

// A QR code painted as it is: a dark square per dark module, the quiet zone
// around it, as large as the widget allows in whole pixels per module.
class QrCodeView final : public QWidget {
 public:
  explicit QrCodeView(QWidget* parent = nullptr);
  void SetCode(web::QrMatrix code);
  const web::QrMatrix& Code() const { return code_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  web::QrMatrix code_;
};

// The browser throttle's addresses, from the panel's background menu: each
// address as text to type and the chosen one's QR code to scan with a
// phone's camera.
class PageAddressDialog final : public QDialog {
 public:
  PageAddressDialog(const std::vector<std::string>& addresses, const std::string& access, QWidget* parent = nullptr);
  // The address whose code is shown.
  void Show(int index);
  QrCodeView* CodeView() const { return view_; }

 private:
  std::vector<std::string> addresses_;
  QComboBox* choice_ = nullptr;
  QLabel* address_ = nullptr;
  QrCodeView* view_ = nullptr;
};

}  // namespace ferrox
