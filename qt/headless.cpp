#include "qt/headless.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>

#include "qt/phone_server.h"
#include "station/p50_command_station.h"
#include "station/serial_link.h"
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
  // Track power is the phones' to switch: no Go byte.
  if (!link.Open("COM1") && !link.IsOpen()) {
    std::fprintf(stderr, "ferrox: COM1 (%s) cannot be opened; ending.\n", device.c_str());
    return 1;
  }

  P50CommandStation station(link);
  Railway railway(station);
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
  application.exec();
  // Ends every phone first: their trains stop, and each leaving is told.
  server.reset();
  std::printf("ferrox: ending\n");
  std::fflush(stdout);
  return 0;
}

}  // namespace ferrox
