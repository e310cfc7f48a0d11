#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "qt/command_line.h"
#include "station/turnouts/open_line_hand_over.h"
#include "throttle/layout_file.h"

namespace ferrox {

class LineDriver;
class SerialLink;
class StationLine;

// The layout file's default place: the file that the environment variable
// FERROX_LAYOUT names (the packaged service's /etc/ferrox/layout.json), else
// layout.json beside the stored settings (Ferrox/ in the user's
// configuration folder, $XDG_CONFIG_HOME or ~/.config). Either way a missing
// default file is no error.
std::filesystem::path DefaultLayoutPath();
// The layout the command line names (--layout), else the default file, read
// for `mode` (see ReadStartLayout).
LayoutResult ReadProgramLayout(const CommandLine& commandLine, LineMode mode);

// The turnouts of the native program's line, for the phone server and the
// browser throttle: the core's OpenLineTurnouts (which decides when they
// are made and dropped), its queue given to the servers (SetTurnouts) and
// ticked by a single-shot timer. The turnouts follow the line after its own
// events (through the driver); the timer is set again then, after the
// phones' and pages' messages (Rearm, which the transports' owner calls)
// and after it fires.
//
// Everything runs on the event loop's thread; the railway, line, link,
// server and driver must outlive this object, which takes the line's
// SetBeforeClose and the driver's SetAfterEvent for itself.
class LineTurnouts final : public QObject {
 public:
  // `give` hands the queue (or null, when it goes) to the servers that
  // drive turnouts.
  LineTurnouts(Railway& railway, StationLine& line, SerialLink& link, std::function<void(TurnoutQueue*)> give,
               LineDriver& driver, std::chrono::milliseconds coilTime);
  ~LineTurnouts() override;

  // The layout's coil time, now and for the next line.
  void SetCoilTime(std::chrono::milliseconds coilTime);
  // Arms the timer at the queue's next deadline (none: stops it).
  void Rearm();
  // Hands the queue back and switches a coil off, as before the line
  // closes; nothing more happens after it.
  void Close();
  bool Open() const { return core_.Open(); }

 private:
  // Makes or drops the turnouts as the line is open or not.
  void Follow();

  LineDriver& driver_;
  OpenLineTurnouts core_;
  QTimer timer_;
};

}  // namespace ferrox
