// reference_window: the yardstick of the native panel's start-up and idle
// figures. The least a Qt Widgets program with a window does: a window of
// the panel's client size (393 x 262 pixels) with one push button, which
// closes it, and the event loop. It shares no code with ferrox: what the
// panel adds on top (its 26 controls, fonts, images, the serial link) is part
// of the panel's figures.
//
//   reference_window [--text-first]
//
// Qt loads the font database when a widget first lays out text. This window
// does so when it first paints, after the X server has mapped it. With
// --text-first it lays out its button's text before the window is shown, as
// a window that builds text controls (a line edit, word-wrapped labels) does.

#include <QApplication>
#include <QPushButton>
#include <QWidget>

#include <cstring>

int main(int argc, char** argv) {
  const bool textFirst = argc > 1 && std::strcmp(argv[1], "--text-first") == 0;
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Ferrox reference window"));
  window.setFixedSize(393, 262);
  auto* close = new QPushButton(QStringLiteral("Close"), &window);
  close->setGeometry(159, 118, 75, 25);
  QObject::connect(close, &QPushButton::clicked, &window, &QWidget::close);
  if (textFirst) close->sizeHint();
  window.show();
  return application.exec();
}
