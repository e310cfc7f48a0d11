#include "qt/headless.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

#include "panel/panel_settings.h"
#include "qt/line_driver.h"
#include "qt/phone_server.h"
#include "station/serial_link.h"
#include "station/station_line.h"
#include "station/serial_port_posix.h"
#include "station/terminal_text.h"

namespace ferrox {
namespace {

int signalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char byte = 1;
  // Nothing else is safe in a signal handler; a full pipe already wakes
  // the loop.
  [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

int RunHeadless(int argc, char** argv, const CommandLine& commandLine) {
  QCoreApplication application(argc, argv);

  PosixSerialPlatform serialPlatform(commandLine.ports);
  SerialLink link(serialPlatform);
  const std::string device = TerminalText(serialPlatform.ports().DeviceOf("COM1"));
  // The command set and rate from the command line alone (P50 at 2400
  // baud by default): like its port, a service's line is what it is
  // started with, never what a panel left in the user's store.
  StationLine line(link, SteadyMilliseconds, StartLineChoice({}, commandLine.protocol, commandLine.baud));
  LineDriver driver(line);
  Railway railway(line);
  // Track power is the phones' to switch: no Go byte, no power command. In
  // P50X the box is probed first; the loop runs until it has answered or
  // stayed silent.
  std::optional<StationLine::StartResult> started;
  QEventLoop starting;
  line.Start("COM1", false, [&started, &starting](const StationLine::StartResult& result) {
    started = result;
    starting.quit();
  });
  if (!started) starting.exec();
  if (!started->ok) {
    if (started->message.empty())
      std::fprintf(stderr, "ferrox: COM1 (%s) cannot be opened; ending.\n", device.c_str());
    else
      std::fprintf(stderr, "ferrox: COM1 (%s): %s Ending.\n", device.c_str(), TerminalText(started->message).c_str());
    return 1;
  }

  auto server = std::make_unique<PhoneServer>(railway, [](const std::string& line) {
    std::printf("ferrox: %s\n", line.c_str());
    std::fflush(stdout);
  });
  std::string error;
  if (!server->Start(commandLine, error)) {
    std::fprintf(stderr, "ferrox: %s\n", error.c_str());
    return 1;
  }

  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
    std::perror("ferrox: socketpair");
    return 1;
  }
  QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, &application, &QCoreApplication::quit);
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  std::printf("ferrox: serving phones on %s port %u; COM1 is %s\n",
              commandLine.listen.empty() ? "every address" : commandLine.listen.c_str(),
              unsigned(server->Port()), device.c_str());
  std::fflush(stdout);
  // What the box reports that the user should read, one line each.
  struct Notices final : RailwayObserver {
    void LocoChanged(const LocoChange&) override {}
    void PowerChanged(TrackPower) override {}
    void StationNotice(const std::string& text) override {
      std::fprintf(stderr, "ferrox: %s\n", TerminalText(text).c_str());
      std::fflush(stderr);
    }
  } notices;
  railway.AddObserver(&notices);
  application.exec();
  // Ends every phone first: their trains stop, and each leaving is told.
  server.reset();
  // In P50X the box answers each stop: wait for those answers, at most a
  // second, with the line still driven by the loop.
  QElapsedTimer waited;
  waited.start();
  while (line.CommandsPending() && waited.elapsed() < 1000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, int(1000 - waited.elapsed()));
  railway.RemoveObserver(&notices);
  std::printf("ferrox: ending\n");
  std::fflush(stdout);
  return 0;
}

}  // namespace ferrox
