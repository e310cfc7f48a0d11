#include "qt/page_address_dialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace ferrox {
namespace {

constexpr int kModulePixels = 6;

}  // namespace

QrCodeView::QrCodeView(QWidget* parent) : QWidget(parent) {
  setObjectName("pageQrCode");
  setAccessibleName(QCoreApplication::translate("ferrox", "QR code of the address"));
}

void QrCodeView::SetCode(web::QrMatrix code) {
  code_ = std::move(code);
  updateGeometry();
  update();
}

QSize QrCodeView::sizeHint() const {
  const int side = (code_.size + 2 * web::QrMatrix::kQuietModules) * kModulePixels;
  return {side, side};
}

void QrCodeView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  if (code_.size == 0) return;
  const int modules = code_.size + 2 * web::QrMatrix::kQuietModules;
  const int pixels = std::max(1, std::min(width(), height()) / modules);
  const int left = (width() - modules * pixels) / 2 + web::QrMatrix::kQuietModules * pixels;
  const int top = (height() - modules * pixels) / 2 + web::QrMatrix::kQuietModules * pixels;
  for (int y = 0; y < code_.size; ++y)
    for (int x = 0; x < code_.size; ++x)
      if (code_.Dark(x, y)) painter.fillRect(left + x * pixels, top + y * pixels, pixels, pixels, Qt::black);
}

PageAddressDialog::PageAddressDialog(const std::vector<std::string>& addresses, const std::string& access,
                                     QWidget* parent)
    : QDialog(parent), addresses_(addresses) {
  setObjectName("pageAddressDialog");
  setWindowTitle(QCoreApplication::translate("ferrox", "Browser throttle"));
  auto* layout = new QVBoxLayout(this);
  auto* intro = new QLabel(QCoreApplication::translate("ferrox", "Open this address in a browser on the same "
                                                               "network, or scan the code with a phone's camera:"),
                           this);
  intro->setWordWrap(true);
  layout->addWidget(intro);
  if (addresses_.size() > 1) {
    choice_ = new QComboBox(this);
    choice_->setObjectName("pageAddressChoice");
    choice_->setAccessibleName(QCoreApplication::translate("ferrox", "Address"));
    for (const std::string& address : addresses_) choice_->addItem(QString::fromStdString(address));
    connect(choice_, &QComboBox::currentIndexChanged, this, &PageAddressDialog::Show);
    layout->addWidget(choice_);
  }
  address_ = new QLabel(this);
  address_->setObjectName("pageAddress");
  address_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(address_, 0, Qt::AlignHCenter);
  view_ = new QrCodeView(this);
  layout->addWidget(view_, 1, Qt::AlignHCenter);
  auto* note = new QLabel(QString::fromStdString(access), this);
  note->setWordWrap(true);
  layout->addWidget(note);
  Show(0);
}

void PageAddressDialog::Show(int index) {
  if (index < 0 || std::size_t(index) >= addresses_.size()) return;
  const std::string& address = addresses_[std::size_t(index)];
  address_->setText(QString::fromStdString(address));
  view_->SetCode(web::QrCodeOf(address));
  view_->setMinimumSize(view_->sizeHint());
}

}  // namespace ferrox
