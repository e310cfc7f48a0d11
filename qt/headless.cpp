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

#include "console/terminal_text.h"
#include "qt/line_driver.h"
#include "qt/line_turnouts.h"
#include "qt/phone_server.h"
#include "qt/servers.h"
#include "qt/user_language.h"
#include "qt/web_server.h"
#include "station/line/station_line.h"
#include "station/railway/contacts.h"
#include "station/serial/serial_link.h"
#include "station/serial/serial_port_posix.h"
#include "throttle/contact_log.h"

namespace ferrox {
namespace {

int signalPipe[2] = {-1, -1};

void OnSignal(int signal) {
  const char byte = char(signal);
  // Nothing else is safe in a signal handler; a full pipe already wakes
  // the loop.
  [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
}

QString Words(const std::string& utf8) { return QString::fromStdString(utf8); }

// One line of the service's, in the user's language, on `stream` at once.
void Say(std::FILE* stream, const QString& line) {
  std::fprintf(stream, "%s\n", line.toStdString().c_str());
  std::fflush(stream);
}

}  // namespace

int RunHeadless(int argc, char** argv, const CommandLine& commandLine) {
  QCoreApplication application(argc, argv);
  InstallQtTranslations();

  PosixSerialPlatform serialPlatform(commandLine.ports);
  SerialLink link(serialPlatform);
  const std::string device = TerminalText(serialPlatform.ports().DeviceOf("COM1"));
  const LineChoice choice = HeadlessLineChoice(commandLine);
  // A service with a bad layout fails visibly rather than serve an empty
  // roster.
  LayoutResult layout = ReadProgramLayout(commandLine, choice.mode);
  if (!layout.error.empty()) {
    std::fprintf(stderr, "ferrox: %s\n", TerminalText(layout.error).c_str());
    return 1;
  }
  StationLine line(link, SteadyMilliseconds, choice);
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
      Say(stderr, QCoreApplication::translate("ferrox", "ferrox: COM1 (%1) cannot be opened; ending.").arg(Words(device)));
    else
      Say(stderr, QCoreApplication::translate("ferrox", "ferrox: COM1 (%1): %2 Ending.").arg(Words(device), Words(TerminalText(started->message))));
    return 1;
  }

  const auto tell = [](const std::string& line) {
    std::printf("ferrox: %s\n", line.c_str());
    std::fflush(stdout);
  };
  LineTurnouts* turnoutsNow = nullptr;
  const auto delivered = [&turnoutsNow] {
    if (turnoutsNow) turnoutsNow->Rearm();
  };
  std::unique_ptr<PhoneServer> server;
  std::unique_ptr<WebServer> pages;
  std::string error;
  if (commandLine.throttlePort) {
    server = std::make_unique<PhoneServer>(railway, tell);
    server->SetDelivered(delivered);
    if (layout.layout) server->Core().SetLayout(*layout.layout);
    if (!server->Start(commandLine, error)) {
      std::fprintf(stderr, "ferrox: %s\n", error.c_str());
      return 1;
    }
  }
  if (commandLine.webPort) {
    pages = std::make_unique<WebServer>(railway, tell);
    pages->SetDelivered(delivered);
    if (layout.layout) pages->Core().SetLayout(*layout.layout);
    if (!pages->Start(commandLine, error)) {
      std::fprintf(stderr, "ferrox: %s\n", TerminalText(error).c_str());
      return 1;
    }
  }
  const int coilMs = layout.layout ? layout.layout->coilMs : Layout::kDefaultCoilMs;

  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
    std::perror("ferrox: socketpair");
    return 1;
  }
  LineTurnouts turnouts(railway, line, link, GiveTurnouts(server, pages), driver, std::chrono::milliseconds(coilMs));
  turnoutsNow = &turnouts;
  // SIGHUP reads the layout file again. A bad file keeps the layout in use:
  // a running service does not lose its roster over a typo.
  const auto reload = [&] {
    LayoutResult again = ReadProgramLayout(commandLine, line.InUse().mode);
    if (!again.layout) {
      Say(stderr, QCoreApplication::translate("ferrox", "ferrox: %1; keeping the layout in use").arg(Words(TerminalText(again.error))));
      return;
    }
    turnouts.SetCoilTime(std::chrono::milliseconds(again.layout->coilMs));
    GiveLayout(server.get(), pages.get(), std::move(*again.layout));
    turnouts.Rearm();
    Say(stdout, QCoreApplication::translate("ferrox", "ferrox: layout read again"));
  };
  // SIGHUP reads the access code file too; a bad one keeps the code in use.
  const auto reloadCode = [&] {
    if (!pages) return;
    const bool before = pages->CodeRequired();
    if (std::string why; !pages->ReloadAccessCode(why)) {
      Say(stderr, QCoreApplication::translate("ferrox", "ferrox: %1; keeping the access code in use")
                      .arg(Words(TerminalText(why))));
    } else if (pages->CodeRequired() != before) {
      Say(stdout, QCoreApplication::translate("ferrox", "ferrox: browser throttle: %1")
                      .arg(Words(AccessSummary(pages->CodeRequired()))));
    }
  };
  QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, &application, [&] {
    char bytes[16];
    const ssize_t n = ::read(signalPipe[0], bytes, sizeof bytes);
    for (ssize_t i = 0; i < n; ++i) {
      if (bytes[i] == char(SIGHUP)) {
        reload();
        reloadCode();
      } else {
        application.quit();
      }
    }
  });
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);

  const QString where = commandLine.listen.empty() ? QCoreApplication::translate("ferrox", "every address")
                                                  : Words(commandLine.listen);
  if (server)
    Say(stdout, QCoreApplication::translate("ferrox", "ferrox: serving phones on %1 port %2; COM1 is %3")
                    .arg(where, QString::number(server->Port()), Words(device)));
  if (pages) {
    Say(stdout, QCoreApplication::translate("ferrox", "ferrox: serving the browser throttle on %1 port %2; %3; COM1 is %4")
                    .arg(where, QString::number(pages->Port()), Words(AccessSummary(pages->CodeRequired())),
                         Words(device)));
    for (const std::string& address : pages->Addresses())
      Say(stdout, QCoreApplication::translate("ferrox", "ferrox: browser throttle at %1").arg(Words(address)));
  }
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
  // --log-contacts: one line per contact that changes, named from the
  // layout in use (which SIGHUP may replace). The pages show the contacts
  // too. Only now does the line ask the box for them, so that no report
  // comes before the log and the pages are there.
  struct ContactLog final : ContactObserver {
    explicit ContactLog(const Layout& layout) : layout(layout) {}
    void ContactChanged(const ContactChange& change) override {
      std::printf("ferrox: %s\n", ContactLogLine(change, layout).c_str());
      std::fflush(stdout);
    }
    const Layout& layout;
  } contactLog(server ? server->Core().GetLayout() : pages->Core().GetLayout());
  Contacts contacts;
  if (commandLine.logContacts) contacts.AddObserver(&contactLog);
  if (pages) pages->Core().SetContacts(&contacts);
  if (commandLine.logContacts || pages) line.SetContactListener(&contacts);
  application.exec();
  // Nothing more is read of the contacts: the log names them from the
  // server, which ends next.
  line.SetContactListener(nullptr);
  if (pages) pages->Core().SetContacts(nullptr);
  // The phones let go of the turnouts, and a coil that is on is switched
  // off (in P50X: queued with the station, waited for below).
  turnouts.Close();
  // Ends every phone and page next: their trains stop, and each leaving is
  // told.
  server.reset();
  pages.reset();
  // In P50X the box answers each stop and the last coil off: wait for those
  // answers, at most a second, with the line still driven by the loop.
  QElapsedTimer waited;
  waited.start();
  const qint64 most = kEndingWait.count();
  while (line.CommandsPending() && waited.elapsed() < most)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, int(most - waited.elapsed()));
  railway.RemoveObserver(&notices);
  Say(stdout, QCoreApplication::translate("ferrox", "ferrox: ending"));
  return 0;
}

}  // namespace ferrox
