#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <memory>

#include "qt/command_line.h"
#include "station/railway_turnouts.h"
#include "throttle/layout_file.h"

namespace ferrox {

class LineDriver;
class SerialLink;
class StationLine;
class ThrottleServer;

// The layout file's default place: the file that the environment variable
// FERROX_LAYOUT names (the packaged service's /etc/ferrox/layout.json), else
// layout.json beside the stored settings (Ferrox/ in the user's
// configuration folder, $XDG_CONFIG_HOME or ~/.config). Either way a missing
// default file is no error.
std::filesystem::path DefaultLayoutPath();
// The layout the command line names (--layout), else the default file, read
// for `mode` (see ReadStartLayout).
LayoutResult ReadProgramLayout(const CommandLine& commandLine, LineMode mode);

// The turnouts of the native program's line, for the phone server: while the
// line is open (P50: the port; P50X: the station running) a RailwayTurnouts
// over it, its queue given to the server (SetTurnouts) and ticked by a
// single-shot timer at the queue's next deadline. The timer is set again
// after the line's own events (through the driver), after the phones'
// bytes (Rearm, which the transport's owner calls) and after it fires.
//
// Before the line closes or starts again (StationLine's SetBeforeClose) and
// at Close(), the server lets go of the queue and then a coil that is on is
// switched off: in P50 its byte is written at once; in P50X it is one of the
// station's pending commands, which a program that ends waits for.
// Everything runs on the event loop's thread; the railway, line, link,
// server and driver must outlive this object, which takes the line's
// SetBeforeClose and the driver's SetAfterEvent for itself.
class LineTurnouts final : public QObject {
 public:
  LineTurnouts(Railway& railway, StationLine& line, SerialLink& link, ThrottleServer& server,
               LineDriver& driver, std::chrono::milliseconds coilTime);
  ~LineTurnouts() override;

  // The layout's coil time, now and for the next line.
  void SetCoilTime(std::chrono::milliseconds coilTime);
  // Arms the timer at the queue's next deadline (none: stops it).
  void Rearm();
  // Hands the queue back and switches a coil off, as before the line
  // closes; nothing more happens after it.
  void Close();
  bool Open() const { return turnouts_ != nullptr; }

 private:
  // Makes or drops the turnouts as the line is open or not.
  void Follow();
  void Drop();
  bool LineOpen() const;

  Railway& railway_;
  StationLine& line_;
  SerialLink& link_;
  ThrottleServer& server_;
  LineDriver& driver_;
  std::chrono::milliseconds coilTime_;
  std::unique_ptr<RailwayTurnouts> turnouts_;
  QTimer timer_;
  bool closed_ = false;
};

}  // namespace ferrox
