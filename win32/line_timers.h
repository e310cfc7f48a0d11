#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>

#include "station/line/line_pacer.h"
#include "station/turnouts/open_line_hand_over.h"

namespace ferrox {

class StationLine;
class ThrottleServer;

// A single-shot timer of the thread that makes it, with a TIMERPROC: it
// fires from any message loop of the thread, a message box's included.
class OneShotTimer {
 public:
  explicit OneShotTimer(std::function<void()> fired);
  ~OneShotTimer();
  OneShotTimer(const OneShotTimer&) = delete;
  OneShotTimer& operator=(const OneShotTimer&) = delete;

  // Fires once, `after` from now (at least the system's minimum of about
  // 10 ms), instead of when it was to fire.
  void Start(std::chrono::milliseconds after);
  void Stop();

 private:
  static void CALLBACK Fired(HWND, UINT, UINT_PTR id, DWORD);

  std::function<void()> fired_;
  UINT_PTR id_ = 0;
};

// A call that the thread's message loop makes soon, in order with the
// messages posted before and after it (a timer's message would come only
// once no other message waits: after a phone's bytes, say). Its window is a
// message-only one of its own.
class PostedCall {
 public:
  explicit PostedCall(std::function<void()> call);
  ~PostedCall();
  PostedCall(const PostedCall&) = delete;
  PostedCall& operator=(const PostedCall&) = delete;

  void Post();

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  std::function<void()> call_;
  HWND window_ = nullptr;
};

// Drives the station line on the panel's thread: one timer, set by the
// line's LinePacer, which reads the COM port on it while P50X waits for an
// answer or runs (a COM port has no readiness event in a message loop) and
// ticks the line at its deadlines. In P50 there is no timer. The line must
// outlive the driver, which takes its SetPortChanged for itself.
class Win32LineDriver {
 public:
  explicit Win32LineDriver(StationLine& line);
  ~Win32LineDriver();

  // Sets the timer from the line's state; a call into the line from outside
  // need not: the timer runs whenever the line has anything to do.
  void Rearm();
  // Reads what the box has sent and ticks the line as its timer would, at
  // once: called before each of the panel's own events, so that an answer
  // already there is taken before the user's next command. (A timer's
  // message comes only once no input waits: a quick run of clicks would
  // otherwise pass before the answer is read.)
  void CatchUp();
  // Called after each of the line's own events (its timer, a new port),
  // once the line has handled it.
  void SetAfterEvent(std::function<void()> after) { after_ = std::move(after); }

 private:
  void Event();

  StationLine& line_;
  LinePacer pacer_;
  OneShotTimer timer_;
  std::function<void()> after_;
};

// The turnouts of the line for the phone server (the core's
// OpenLineTurnouts), made from a posted call rather than inside the line's
// handling, their queue given to the server and ticked by a second
// timer. The railway, line, link, server and driver must outlive this,
// which takes the driver's SetAfterEvent for itself.
class Win32LineTurnouts {
 public:
  Win32LineTurnouts(Railway& railway, StationLine& line, SerialLink& link, ThrottleServer& server,
                    Win32LineDriver& driver, std::chrono::milliseconds coilTime);
  ~Win32LineTurnouts();

  // Sets the queue's timer again (after a phone's bytes).
  void Rearm();
  // Hands the queue back and switches a coil off; nothing more after it.
  void Close() { core_.Close(); }

 private:
  void Follow();

  Win32LineDriver& driver_;
  OneShotTimer queueTimer_;
  PostedCall make_;
  OpenLineTurnouts core_;
};

}  // namespace ferrox
