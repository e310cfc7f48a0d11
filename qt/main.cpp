// ferrox: the control panel for a locomotive on an Intellibox, and the phone
// server and the browser throttle beside it, as a native program on Qt.

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "console/standard_streams.h"
#include "qt/command_line.h"
#include "qt/headless.h"
#include "qt/line_driver.h"
#include "qt/line_turnouts.h"
#include "qt/panel_message.h"
#include "qt/panel_window.h"
#include "qt/phone_server.h"
#include "qt/servers.h"
#include "qt/settings_store.h"
#include "qt/user_language.h"
#include "qt/web_server.h"
#include "language/translate.h"
#include "station/line/station_line.h"
#include "station/railway/contacts.h"
#include "station/railway/railway.h"
#include "station/serial/serial_link.h"

namespace {

// The faces of the panel's fonts, and the installed faces with the same
// metrics that stand in for them where they are missing.
void SubstituteMissingFaces() {
  QFont::insertSubstitutions("MS Sans Serif", {"Liberation Sans", "DejaVu Sans"});
  QFont::insertSubstitutions("Arial", {"Liberation Sans", "DejaVu Sans"});
  QFont::insertSubstitutions("Arial Black", {"DejaVu Sans", "Liberation Sans"});
}

}  // namespace

int main(int argc, char** argv) {
  using ferrox::CommandLine;
  ferrox::KeepStandardStreamsOpen();
  // The language first: the command line's errors are in it already.
  ferrox::UseSystemLanguage();
  // Read before any window exists: a bad argument opens none. The arguments
  // are taken as the bytes they are: a device path is in no encoding.
  CommandLine commandLine = ferrox::ParseCommandLine(std::vector<std::string>(argv, argv + argc));
  switch (commandLine.action) {
    case CommandLine::Action::Help:
    case CommandLine::Action::Version:
      std::fputs(commandLine.text.c_str(), stdout);
      return 0;
    case CommandLine::Action::Error:
      std::fputs(commandLine.text.c_str(), stderr);
      return 2;
    case CommandLine::Action::Run:
      break;
  }

  if (commandLine.headless) return ferrox::RunHeadless(argc, argv, commandLine);

  QApplication application(argc, argv);
  ferrox::InstallQtTranslations();
  SubstituteMissingFaces();

  // The port, address, command set and rate of the last run, the command
  // line's over them; nothing is sent.
  const ferrox::StoredSettings stored = ferrox::ReadStoredSettings();
  ferrox::LocoState loco = ferrox::StartState(stored);
  ferrox::QtSerialPlatform serialPlatform(commandLine.ports);
  ferrox::SerialLink link(serialPlatform);
  // The line in the chosen command set; the railway listens to it, and
  // Start / Initialize starts it.
  ferrox::StationLine line(link, ferrox::SteadyMilliseconds,
                           ferrox::StartLineChoice(stored, commandLine.protocol, commandLine.baud));
  ferrox::LineDriver driver(line);
  ferrox::Railway railway(line);
  ferrox::PanelWindow panel(loco, link, serialPlatform.ports(), &railway, &line);
  std::unique_ptr<ferrox::PhoneServer> phones;
  std::unique_ptr<ferrox::LineTurnouts> turnouts;
  if (commandLine.throttlePort) {
    phones = std::make_unique<ferrox::PhoneServer>(railway);
    phones->SetDelivered([&turnouts] {
      if (turnouts) turnouts->Rearm();
    });
    // A port that cannot be bound leaves the panel running on its own.
    if (std::string error; !phones->Start(commandLine, error)) {
      std::fprintf(stderr, "%s\n",
                   QCoreApplication::translate("ferrox", "ferrox: %1; the panel runs without the phone server.")
                       .arg(QString::fromStdString(error))
                       .toStdString()
                       .c_str());
      phones.reset();
    }
  }
  std::unique_ptr<ferrox::WebServer> pages;
  if (commandLine.webPort) {
    pages = std::make_unique<ferrox::WebServer>(railway);
    pages->SetDelivered([&turnouts] {
      if (turnouts) turnouts->Rearm();
    });
    // The panel runs on its own when the port cannot be bound or the access
    // code file cannot be used.
    if (std::string error; !pages->Start(commandLine, error)) {
      panel.Notice(ferrox::Fill(ferrox::Tr("%1; the panel runs without the browser throttle."), {error}));
      pages.reset();
    }
  }
  // The feedback contacts the box reports, for the pages' list.
  ferrox::Contacts contacts;
  if (pages) {
    panel.SetPageAddresses(pages->Addresses(), ferrox::AccessSummary(pages->CodeRequired()));
    pages->Core().SetContacts(&contacts);
    line.SetContactListener(&contacts);
  }
  if (phones || pages) {
    // The roster, turnouts and routes of phones and pages, for the command
    // set the panel starts with. A bad file is told once; the panel runs
    // without it.
    ferrox::LayoutResult layout = ferrox::ReadProgramLayout(commandLine, line.Chosen().mode);
    if (!layout.error.empty())
      panel.Notice(ferrox::Fill(pages ? ferrox::Tr("%1; phones and pages get no layout in this run.")
                                      : ferrox::Tr("%1; the phones get no layout in this run."),
                                {layout.error}));
    const int coilMs = layout.layout ? layout.layout->coilMs : ferrox::Layout::kDefaultCoilMs;
    if (layout.layout) ferrox::GiveLayout(phones.get(), pages.get(), std::move(*layout.layout));
    turnouts = std::make_unique<ferrox::LineTurnouts>(railway, line, link, ferrox::GiveTurnouts(phones, pages), driver,
                                                      std::chrono::milliseconds(coilMs));
  }
  panel.show();
  application.exec();
  // Every way of ending (Exit, the close box, Alt+F4) closes the panel and
  // comes here. The panel sends nothing to the command station on the way
  // out. A coil that is on is switched off, the programming track too, then
  // the phones' locomotives are stopped as their connections end; in P50X
  // those commands wait with the station, which is given at most a second
  // for them. The port is released with the process.
  if (turnouts) turnouts->Close();
  line.Programmer().Leave();
  line.SetContactListener(nullptr);
  phones.reset();
  pages.reset();
  QElapsedTimer waited;
  waited.start();
  const qint64 most = ferrox::kEndingWait.count();
  while (line.CommandsPending() && waited.elapsed() < most)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, int(most - waited.elapsed()));
  turnouts.reset();
  ferrox::WriteStoredSettings(ferrox::SettingsToStore(loco, line.Chosen()));
  return 0;
}
