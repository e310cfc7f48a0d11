#include "qt/panel_message.h"

#include <QMessageBox>

namespace ferrox {
namespace {

QMessageBox::Icon IconOf(uint32_t style) {
  switch (style & kMessageIconMask) {
    case kMessageIconQuestion: return QMessageBox::Question;
    case kMessageIconExclamation: return QMessageBox::Warning;
    default: return QMessageBox::NoIcon;
  }
}

}  // namespace

int ShowPanelMessage(const PanelMessage& message) {
  const QMessageBox::StandardButtons buttons =
      (message.style & kMessageButtonsMask) == kMessageOkCancel
          ? QMessageBox::Ok | QMessageBox::Cancel
          : QMessageBox::Ok;
  QMessageBox box(IconOf(message.style), QString::fromUtf8(message.caption),
                  QString::fromUtf8(message.text), buttons);
  box.setWindowModality(Qt::ApplicationModal);
  return box.exec() == QMessageBox::Ok ? kMessageOk : kMessageCancel;
}

void QtSerialPlatform::ShowPortFailure() {
  PosixSerialPlatform::ShowPortFailure();
  ShowPanelMessage(Translated(kPortFailureMessage));
}

}  // namespace ferrox
