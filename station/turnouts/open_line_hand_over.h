#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "station/turnouts/line_binding.h"

namespace ferrox {

class SerialLink;
class StationLine;

// The turnouts of a program's station line, for the phone server: while the
// line is open (P50: the port; P50X: the station running) a RailwayTurnouts
// over it, its queue handed to whoever drives turnouts (the server's
// SetTurnouts) and ticked by the frame's single timer (Wait, Fire).
//
// The frame calls Follow after each of the line's own events (readable, its
// deadline, a new port): a line that has closed drops the turnouts at once;
// one that has opened asks for them, and the frame then calls Make from its
// event loop, never from inside the line's own handling, which may be
// telling the railway's observers. Before the line closes or starts again
// (this takes the line's SetBeforeClose) and at Close(), the queue is taken
// back from its holder and then a coil that is on is switched off: in P50
// its byte is written at once; in P50X it is one of the station's pending
// commands, which a program that ends waits for.
//
// Single-threaded. The railway, line and link must outlive this object.
class OpenLineTurnouts {
 public:
  using Clock = TurnoutQueue::Clock;
  // Given the queue when the turnouts are made, null before they go.
  using HandOver = std::function<void(TurnoutQueue*)>;

  OpenLineTurnouts(Railway& railway, StationLine& line, SerialLink& link, std::chrono::milliseconds coilTime,
                   HandOver handOver, std::function<Clock::time_point()> now = {});
  ~OpenLineTurnouts();
  OpenLineTurnouts(const OpenLineTurnouts&) = delete;
  OpenLineTurnouts& operator=(const OpenLineTurnouts&) = delete;

  // The layout's coil time, now and for the next line.
  void SetCoilTime(std::chrono::milliseconds coilTime);
  // Drops the turnouts of a line that is no longer open; true when the
  // frame is to call Make soon (once until it has).
  bool Follow();
  // Makes the turnouts if the line is still open and none are there.
  void Make();
  // Hands the queue back and switches a coil off, as before the line
  // closes; nothing more is made after it.
  void Close();
  bool Open() const { return turnouts_ != nullptr; }

  // How long the frame's turnout timer waits from now (rounded up, 0 to a
  // minute); none: it stops.
  std::optional<std::chrono::milliseconds> Wait() const;
  // The timer went off.
  void Fire();

 private:
  bool LineOpen() const;
  void Drop();

  Railway& railway_;
  StationLine& line_;
  SerialLink& link_;
  std::chrono::milliseconds coilTime_;
  HandOver handOver_;
  std::function<Clock::time_point()> now_;
  std::unique_ptr<RailwayTurnouts> turnouts_;
  bool makeAsked_ = false;
  bool closed_ = false;
};

}  // namespace ferrox
