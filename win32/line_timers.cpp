#include "win32/line_timers.h"

#include <algorithm>
#include <map>
#include <utility>

#include "station/line/station_line.h"
#include "throttle/throttle_server.h"
#include "win32/message_window.h"

namespace ferrox {
namespace {

// The running timers by the identifiers the system gave them.
std::map<UINT_PTR, OneShotTimer*>& Running() {
  static std::map<UINT_PTR, OneShotTimer*> timers;
  return timers;
}

}  // namespace

OneShotTimer::OneShotTimer(std::function<void()> fired) : fired_(std::move(fired)) {}

OneShotTimer::~OneShotTimer() { Stop(); }

void OneShotTimer::Start(std::chrono::milliseconds after) {
  Stop();
  const UINT wait = UINT(std::max<long long>(after.count(), USER_TIMER_MINIMUM));
  id_ = SetTimer(nullptr, 0, wait, Fired);
  if (id_) Running()[id_] = this;
}

void OneShotTimer::Stop() {
  if (!id_) return;
  KillTimer(nullptr, id_);
  Running().erase(id_);
  id_ = 0;
}

void CALLBACK OneShotTimer::Fired(HWND, UINT, UINT_PTR id, DWORD) {
  const auto it = Running().find(id);
  if (it == Running().end()) {
    KillTimer(nullptr, id);  // a late WM_TIMER of a stopped timer
    return;
  }
  OneShotTimer* timer = it->second;
  timer->Stop();
  if (timer->fired_) timer->fired_();
}

constexpr char kPostedCallClass[] = "FerroxPostedCall";
constexpr UINT kCallMessage = WM_APP + 7;

PostedCall::PostedCall(std::function<void()> call) : call_(std::move(call)) {
  window_ = MakeMessageWindow(kPostedCallClass, WindowProc);
  if (window_) SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

PostedCall::~PostedCall() {
  if (window_) DestroyWindow(window_);
}

void PostedCall::Post() {
  if (window_) PostMessageA(window_, kCallMessage, 0, 0);
}

LRESULT CALLBACK PostedCall::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<PostedCall*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (self && message == kCallMessage) {
    if (self->call_) self->call_();
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

Win32LineDriver::Win32LineDriver(StationLine& line)
    : line_(line), pacer_(line, SteadyMilliseconds), timer_([this] {
        pacer_.Fire();
        Event();
      }) {
  line_.SetPortChanged([this] { Event(); });
  Rearm();
}

Win32LineDriver::~Win32LineDriver() { line_.SetPortChanged(nullptr); }

void Win32LineDriver::Event() {
  Rearm();
  if (after_) after_();
}

void Win32LineDriver::CatchUp() {
  if (!pacer_.Polls()) return;
  pacer_.Fire();
  Event();
}

void Win32LineDriver::Rearm() {
  if (const auto wait = pacer_.Wait()) timer_.Start(*wait);
  else timer_.Stop();
}

Win32LineTurnouts::Win32LineTurnouts(Railway& railway, StationLine& line, SerialLink& link,
                                     ThrottleServer& server, Win32LineDriver& driver,
                                     std::chrono::milliseconds coilTime)
    : driver_(driver),
      queueTimer_([this] {
        core_.Fire();
        Rearm();
      }),
      make_([this] {
        core_.Make();
        Rearm();
      }),
      core_(railway, line, link, coilTime, [this, &server](TurnoutQueue* queue) {
        server.SetTurnouts(queue);
        if (!queue) queueTimer_.Stop();
      }) {
  driver_.SetAfterEvent([this] {
    Follow();
    Rearm();
  });
  Follow();
}

Win32LineTurnouts::~Win32LineTurnouts() {
  Close();
  driver_.SetAfterEvent(nullptr);
}

void Win32LineTurnouts::Follow() {
  // Made from the message loop, never from inside the line's own handling.
  if (core_.Follow()) make_.Post();
}

void Win32LineTurnouts::Rearm() {
  if (const auto wait = core_.Wait()) queueTimer_.Start(*wait);
  else queueTimer_.Stop();
}

}  // namespace ferrox
