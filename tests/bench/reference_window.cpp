// reference_window: the yardstick of the native panel's start-up and idle
// figures. The least a Qt Widgets program with a window does: a window of
// the panel's client size (393 x 262 pixels) with one push button, which
// closes it, and the event loop. It shares no code with ferrox: what the
// panel adds on top (its 26 controls, fonts, images, the serial link) is part
// of the panel's figures.

#include <QApplication>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Ferrox reference window"));
  window.setFixedSize(393, 262);
  auto* close = new QPushButton(QStringLiteral("Close"), &window);
  close->setGeometry(159, 118, 75, 25);
  QObject::connect(close, &QPushButton::clicked, &window, &QWidget::close);
  window.show();
  return application.exec();
}
