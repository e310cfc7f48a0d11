#include "qt/line_turnouts.h"

#include <QStandardPaths>

#include <cstdlib>

#include "qt/line_driver.h"

namespace ferrox {

std::filesystem::path DefaultLayoutPath() {
  // A service has no home folder: its unit names the file.
  if (const char* named = std::getenv("FERROX_LAYOUT"); named && *named) return std::filesystem::path(named);
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::ConfigLocation);
  return std::filesystem::path(folder.toStdString()) / "Ferrox" / "layout.json";
}

LayoutResult ReadProgramLayout(const CommandLine& commandLine, LineMode mode) {
  std::optional<std::filesystem::path> named;
  if (commandLine.layout) named = std::filesystem::path(*commandLine.layout);
  return ReadStartLayout(named, DefaultLayoutPath(), mode);
}

LineTurnouts::LineTurnouts(Railway& railway, StationLine& line, SerialLink& link,
                           std::function<void(TurnoutQueue*)> give, LineDriver& driver,
                           std::chrono::milliseconds coilTime)
    : driver_(driver),
      core_(railway, line, link, coilTime, [this, give = std::move(give)](TurnoutQueue* queue) {
        give(queue);
        if (!queue) timer_.stop();
      }) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] {
    core_.Fire();
    Rearm();
  });
  driver_.SetAfterEvent([this] {
    Follow();
    Rearm();
  });
  Follow();
}

LineTurnouts::~LineTurnouts() {
  Close();
  driver_.SetAfterEvent(nullptr);
}

void LineTurnouts::SetCoilTime(std::chrono::milliseconds coilTime) { core_.SetCoilTime(coilTime); }

void LineTurnouts::Follow() {
  if (!core_.Follow()) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        core_.Make();
        Rearm();
      },
      Qt::QueuedConnection);
}

void LineTurnouts::Close() { core_.Close(); }

void LineTurnouts::Rearm() {
  const auto wait = core_.Wait();
  if (!wait) {
    timer_.stop();
    return;
  }
  timer_.start(int(wait->count()));
}

}  // namespace ferrox
