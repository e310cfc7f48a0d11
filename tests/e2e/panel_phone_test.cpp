// Phones drive through the panel's program: a test client speaks the phone
// protocol over TCP to 127.0.0.1 (the server binds the loopback only and
// announces nothing), and the bytes at the simulated command station and
// what the panel shows are checked, as for the panel's own controls. Each
// phone's transcript (lines both ways) lands in the test's work folder.
//
// Both programs, but for a port in use: ferrox.exe shows that in a message box
// before its panel, which tests/smoke/ferrox_exe_phone.py answers.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "panel/control_ids.h"
#include "tests/e2e/harness/headless_program.h"
#include "tests/e2e/harness/panel_test.h"
#include "tests/e2e/harness/phone_client.h"
#include "tests/e2e/harness/session_parts.h"

namespace ferrox::e2e {
namespace {

// The turnout and route screens' titles, sent at connect after the power.
const std::string kTurnoutTitles =
    R"(PTT]\[Turnouts}|{Turnout]\[Closed}|{2]\[Thrown}|{4]\[Unknown}|{1]\[Inconsistent}|{8)";
const std::string kRouteTitles = R"(PRT]\[Routes}|{Route]\[Active}|{2]\[Inactive}|{4)";

// Something else takes `port` on 127.0.0.1: a listening socket, or -1.
int ListenOnLoopback(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 1) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

using Lines = std::vector<std::string>;

bool Has(const Lines& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

void SaveTranscript(const std::string& folder, const PhoneClient& phone) {
  std::ofstream out(folder + "/phone-" + phone.name() + ".txt");
  for (const std::string& line : phone.Transcript()) out << line << "\n";
}

class PanelPhones : public PanelTest {
 protected:
  void OpenWithPhones() {
    port_ = FreeLoopbackPort();
    SessionOptions options;
    options.phonePort = port_;
    Open(options);
  }
  // A phone that has connected, read its greeting and given its name.
  std::unique_ptr<PhoneClient> Phone(const std::string& name) {
    auto phone = std::make_unique<PhoneClient>(port_, name);
    EXPECT_FALSE(phone->Await("*10").empty()) << name << ": no greeting";
    phone->Send("N" + name);
    EXPECT_FALSE(phone->Await("*10").empty()) << name << ": the name is not answered";
    return phone;
  }
  void Acquire(PhoneClient& phone, const std::string& key) {
    phone.Send("MT+" + key + "<;>" + key);
    const Lines reply = phone.Await("MTA" + key + "<;>s8");
    ASSERT_FALSE(reply.empty()) << phone.name() << " could not acquire " << key;
    EXPECT_EQ(reply.front(), "MT+" + key + "<;>");
  }
  void Keep(const PhoneClient& phone) { SaveTranscript(session().workDir(), phone); }

  uint16_t port_ = 0;
};

TEST_P(PanelPhones, APhoneDrivesWithThePanelsBytesAndThePanelFollowsWithoutSending) {
  OpenWithPhones();
  Click(IDC_START);
  EXPECT_EQ(AwaitBytes(1, 1), (Bytes{96}));

  PhoneClient phone(port_, "driver");
  EXPECT_EQ(phone.Await("*10"), (Lines{"VN2.0", "RL0", "PPA1", kTurnoutTitles, kRouteTitles, "*10"}));
  Acquire(phone, "S1");

  // The same intent on the panel gives the same bytes: slider at 5, the
  // Function box, F2, Change Direction with the light on.
  phone.Send("MTAS1<;>V45");
  EXPECT_EQ(AwaitBytes(1, 3), (Bytes{96, 5, 1}));
  PanelState shown = State();
  EXPECT_EQ(shown.slider, 5);
  EXPECT_EQ(shown.speedBox, "5");

  phone.Send("MTAS1<;>F10");
  EXPECT_FALSE(phone.Await("MTAS1<;>F10").empty());
  phone.Send("MTAS1<;>F00");
  phone.Send("MTAS1<;>F12");
  EXPECT_FALSE(phone.Await("MTAS1<;>F12").empty());
  EXPECT_EQ(AwaitBytes(1, 7), (Bytes{96, 5, 1, 21, 1, 66, 1}));
  shown = State();
  EXPECT_TRUE(shown.function);
  EXPECT_TRUE(shown.f2);
  EXPECT_FALSE(shown.f1);
  EXPECT_EQ(shown.slider, 5);
  session().Screenshot();  // the panel following the phone

  phone.Send("MTAS1<;>R0");
  EXPECT_FALSE(phone.Await("MTAS1<;>V0").empty()) << "a reverse stops the locomotive";
  EXPECT_EQ(AwaitBytes(1, 9), (Bytes{96, 5, 1, 21, 1, 66, 1, 31, 1}));
  EXPECT_EQ(State().slider, 0);

  // The panel's next command comes right behind the phone's: following
  // sent nothing, and the panel carries what it now shows (light, F2).
  Click(IDC_F3);
  EXPECT_EQ(AwaitBytes(1, 11), (Bytes{96, 5, 1, 21, 1, 66, 1, 31, 1, 70, 1}));
  EXPECT_FALSE(phone.Await("MTAS1<;>F13").empty()) << "the panel's click reaches the phone";
  Keep(phone);
}

TEST_P(PanelPhones, PhonesAndThePanelSeeEachOtherAndPowerGoesBothWays) {
  OpenWithPhones();
  auto a = Phone("a");
  auto b = Phone("b");
  Acquire(*a, "S1");
  Acquire(*b, "L1");

  Click(IDC_START);
  EXPECT_FALSE(a->Await("PPA1").empty());
  EXPECT_FALSE(b->Await("PPA1").empty());

  Click(IDC_F1);
  EXPECT_FALSE(a->Await("MTAS1<;>F11").empty());
  EXPECT_FALSE(b->Await("MTAL1<;>F11").empty()) << "the key as that phone wrote it";

  a->Send("MTAS1<;>V90");
  EXPECT_FALSE(b->Await("MTAL1<;>V90").empty());
  EXPECT_EQ(AwaitBytes(1, 5), (Bytes{96, 65, 1, 10, 1}));
  EXPECT_FALSE(Has(a->Drain(), "MTAS1<;>V90")) << "a phone's own speed is not echoed";

  b->Send("PPA0");
  EXPECT_FALSE(a->Await("PPA0").empty());
  EXPECT_EQ(AwaitBytes(1, 6), (Bytes{96, 65, 1, 10, 1, 97}));
  b->Send("PPA1");
  EXPECT_FALSE(a->Await("PPA1").empty());
  Click(IDC_STOP);
  EXPECT_FALSE(b->Await("PPA0").empty());
  EXPECT_EQ(AwaitBytes(1, 8), (Bytes{96, 65, 1, 10, 1, 97, 96, 97}));
  Keep(*a);
  Keep(*b);
}

// A phone that goes away must not leave its train running; one that only
// releases the locomotive leaves it to others.
TEST_P(PanelPhones, QuitDropAndSilenceStopTheTrainAReleaseDoesNot) {
  OpenWithPhones();
  Click(IDC_START);
  AwaitBytes(1, 1);

  auto releases = Phone("releases");
  Acquire(*releases, "S1");
  releases->Send("MTAS1<;>V90");
  releases->Send("MT-S1<;>r");
  EXPECT_FALSE(releases->Await("MT-S1<;>").empty());

  auto quits = Phone("quits");
  Acquire(*quits, "S2");
  quits->Send("MTAS2<;>V90");
  quits->Send("Q");
  EXPECT_TRUE(quits->AwaitClosed());
  EXPECT_EQ(AwaitBytes(1, 7), (Bytes{96, 10, 1, 10, 2, 0, 2}));

  auto drops = Phone("drops");
  Acquire(*drops, "S3");
  drops->Send("MTAS3<;>V90");
  EXPECT_EQ(AwaitBytes(1, 9), (Bytes{96, 10, 1, 10, 2, 0, 2, 10, 3}));
  drops->Drop();
  EXPECT_EQ(AwaitBytes(1, 11), (Bytes{96, 10, 1, 10, 2, 0, 2, 10, 3, 0, 3}));

  auto silent = Phone("silent");
  silent->Send("*+");
  Acquire(*silent, "S4");
  silent->Send("MTAS4<;>V90");
  // The heartbeat is 10 s: the stop comes once it has run out.
  EXPECT_EQ(com(1).WaitForBytes(15, 30s),
            (Bytes{96, 10, 1, 10, 2, 0, 2, 10, 3, 0, 3, 10, 4, 0, 4}));
  EXPECT_FALSE(silent->Await("MTAS4<;>V0").empty());
  silent->Send("MTAS4<;>qV");
  EXPECT_FALSE(silent->Await("MTAS4<;>V0").empty()) << "still connected";
  // The released train runs on: no stop for address 1 came at all.
  Keep(*releases);
  Keep(*quits);
  Keep(*drops);
  Keep(*silent);
}

TEST_P(PanelPhones, APortInUseIsReportedAndThePanelRunsWithoutTheServer) {
  if (program() == Program::Wine)
    GTEST_SKIP() << "ferrox.exe's message box before the panel: tests/smoke/ferrox_exe_phone.py";
  port_ = FreeLoopbackPort();
  const int holder = ListenOnLoopback(port_);
  ASSERT_GE(holder, 0) << "cannot hold port " << port_;
  SessionOptions options;
  options.phonePort = port_;
  Open(options);
  Click(IDC_START);
  EXPECT_EQ(AwaitBytes(1, 1), (Bytes{96}));
  const std::string err = ReadFile(session().workDir() + "/ferrox.err");
  EXPECT_NE(err.find("port " + std::to_string(port_)), std::string::npos) << err;
  EXPECT_NE(err.find("the panel runs without the phone server"), std::string::npos) << err;
  ::close(holder);
}

// Junk from several phones at once: no crash, the panel still answers a
// click with its bytes, and nothing reaches the line. The junk never
// acquires a locomotive nor switches power, so no valid command is in it.
TEST_P(PanelPhones, JunkFromSeveralPhonesReachesNothingAndThePanelStillWorks) {
  OpenWithPhones();
  Click(IDC_START);
  EXPECT_EQ(AwaitBytes(1, 1), (Bytes{96}));

  std::mt19937 random(20261217);
  const std::string pieces[] = {"M",  "T", "A",    "+",   "-",  "*",   "<;>", "S",   "L",  "V",
                                "F",  "f", "R",    "q",   "X",  "P",   "N",   "H",   "U",  "9",
                                "1",  "0", "-1",   "126", "\r", "\n",  "\r\n", std::string(1, '\0'),
                                "\xff", "\x1b", "%s%n", "../", "PPA", "Q ", " ", "99999999999"};
  const auto junk = [&] {
    std::string line;
    const int count = std::uniform_int_distribution<>(0, 12)(random);
    for (int i = 0; i < count; ++i) line += pieces[random() % std::size(pieces)];
    if (random() % 50 == 0) line += std::string(3000, 'V');
    // Whole lines only: two chunks must not join into a valid command.
    return line + "\n";
  };
  const auto acquiresOrPowers = [](const std::string& bytes) {
    return bytes.find("+S") != std::string::npos || bytes.find("+L") != std::string::npos ||
           bytes.find("PPA") != std::string::npos;
  };
  std::vector<std::unique_ptr<PhoneClient>> phones;
  for (int i = 0; i < 4; ++i) phones.push_back(std::make_unique<PhoneClient>(port_, "junk"));
  const auto until = std::chrono::steady_clock::now() + 4s;
  int sent = 0;
  while (std::chrono::steady_clock::now() < until) {
    PhoneClient& phone = *phones[random() % phones.size()];
    std::string bytes = junk();
    if (acquiresOrPowers(bytes)) continue;
    phone.Raw(bytes);
    ++sent;
    if (random() % 200 == 0) {  // leaves abruptly, another comes
      phones[random() % phones.size()] = std::make_unique<PhoneClient>(port_, "junk");
    }
    if (sent % 20 == 0) std::this_thread::sleep_for(5ms);
  }
  // A well-behaved phone still gets served, and the panel still drives.
  auto good = Phone("good");
  Acquire(*good, "S5");
  good->Send("MTAS5<;>V18");
  EXPECT_EQ(AwaitBytes(1, 3), (Bytes{96, 2, 5}));
  Click(IDC_F1);
  EXPECT_EQ(AwaitBytes(1, 5), (Bytes{96, 2, 5, 65, 1}));
  EXPECT_TRUE(session().ProgramRunning());
}

FERROX_E2E_BOTH_PROGRAMS(PanelPhones);

// The native panel with a layout file: the phones get its lists, a throw
// reaches the line, and Start / Initialize again mid-coil switches the coil
// off before the port is opened anew.
class PanelLayout : public PanelTest {};

TEST_P(PanelLayout, APhoneThrowsATurnoutAndStartAgainSwitchesTheCoilOffFirst) {
  const std::string file = Paths().buildDir + "/work/PanelLayout-layout.json";
  std::filesystem::create_directories(Paths().buildDir + "/work");
  std::ofstream(file) << R"({"turnouts": [ {"name": "Yard:West", "address": 12} ], "coil_ms": 2000})";
  SessionOptions options;
  options.phonePort = FreeLoopbackPort();
  options.simulatorArguments = {"--coil-rules"};
  // ferrox.exe under Wine finds the file on drive Z:, the root.
  options.programArguments = {"--layout", program() == Program::Wine ? "Z:" + file : file};
  Open(options);
  Click(IDC_START);
  EXPECT_EQ(AwaitBytes(1, 1), (Bytes{96}));
  PhoneClient phone(options.phonePort, "panel-phone");
  EXPECT_TRUE(Has(phone.Await("*10"), R"(PTL]\[12}|{Yard:West}|{1)"));
  phone.Send("PTAT12");
  EXPECT_FALSE(phone.Await("PTA412").empty());
  EXPECT_EQ(AwaitBytes(1, 3), (Bytes{96, 34, 12}));
  Click(IDC_START);
  EXPECT_EQ(AwaitBytes(1, 5), (Bytes{96, 34, 12, 32, 96})) << "the coil off goes out before the port closes";
  phone.Send("PTAC12");
  EXPECT_FALSE(phone.Await("PTA212").empty()) << "the new line's turnouts";
  EXPECT_EQ(AwaitBytes(1, 7), (Bytes{96, 34, 12, 32, 96, 33, 12}));
  SaveTranscript(session().workDir(), phone);
}

// A layout file that is not valid: one message that names the place and the
// reason, on the panel and on stderr; the phones get no layout, and the
// panel and the phones drive on.
TEST_P(PanelLayout, ABadFileIsToldOnceAndThePanelRunsWithoutIt) {
  const std::string file = Paths().buildDir + "/work/PanelLayout-bad-layout.json";
  std::filesystem::create_directories(Paths().buildDir + "/work");
  std::ofstream(file) << R"({"turnouts": [ {"name": "Yard:West", "address": 12} ], "coil_ms": 5})";
  SessionOptions options;
  options.phonePort = FreeLoopbackPort();
  options.programArguments = {"--layout", program() == Program::Wine ? "Z:" + file : file};
  Open(options);
  const std::string box = driver().Do("msgbox 20000 Command station");
  EXPECT_EQ(Field(box, "count"), "1");
  EXPECT_NE(Field(box, "text").find("coil_ms"), std::string::npos) << box;
  EXPECT_NE(Field(box, "text").find("the phones get no layout in this run"), std::string::npos) << box;
  driver().Do("answer 1 Command station");
  EXPECT_NE(session().ProgramStderr().find("coil_ms"), std::string::npos) << session().ProgramStderr();
  Click(IDC_START);
  EXPECT_EQ(AwaitBytes(1, 1), (Bytes{96}));
  PhoneClient phone(options.phonePort, "no-layout");
  const Lines greeting = phone.Await("*10");
  ASSERT_FALSE(greeting.empty());
  for (const std::string& line : greeting) EXPECT_EQ(line.find("Yard:West"), std::string::npos) << line;
  phone.Send("PTAT12");
  EXPECT_FALSE(phone.Await("PTA412").empty()) << "a turnout by its address still goes";
  EXPECT_EQ(AwaitBytes(1, 3), (Bytes{96, 34, 12}));
}

FERROX_E2E_BOTH_PROGRAMS(PanelLayout);

// ferrox.exe only: its default file's place.
using WindowsPanelLayout = PanelLayout;

// Without --layout, ferrox.exe reads layout.json in Ferrox\ of the user's
// roaming application data (%APPDATA%); before there is one, nothing is
// said and the phones get no layout.
TEST_P(WindowsPanelLayout, TheDefaultFileIsInTheUsersApplicationData) {
  SessionOptions options;
  options.phonePort = FreeLoopbackPort();
  Open(options);
  EXPECT_EQ(driver().Do("boxes Command station"), "0") << "a missing default file is no error";
  EXPECT_EQ(session().ProgramStderr(), "");
  Keys("alt+f4");
  ASSERT_EQ(session().WaitForExit(20s), 0);

  // The prefix's one user besides Public.
  std::string roaming;
  for (const auto& user : std::filesystem::directory_iterator(session().prefix() + "/drive_c/users"))
    if (user.path().filename() != "Public") roaming = (user.path() / "AppData" / "Roaming").string();
  ASSERT_TRUE(std::filesystem::is_directory(roaming)) << roaming;
  std::filesystem::create_directories(roaming + "/Ferrox");
  std::ofstream(roaming + "/Ferrox/layout.json") << R"({"turnouts": [ {"name": "Yard:West", "address": 12} ]})";
  session().Restart();
  PhoneClient phone(options.phonePort, "default-layout");
  EXPECT_TRUE(Has(phone.Await("*10"), R"(PTL]\[12}|{Yard:West}|{1)"));
}

INSTANTIATE_TEST_SUITE_P(Wine, WindowsPanelLayout, ::testing::Values(Program::Wine));

// ferrox --headless on the simulated command station: no window, no X
// display, phones only.
class HeadlessServer : public HeadlessProgram {
 protected:
  void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string Output() { return ReadFile(work_ + "/ferrox.out"); }
};

TEST_P(HeadlessServer, TwoPhonesDriveWithoutADisplayAndItEndsCleanlyOnSigterm) {
  StartStation();
  const SimLog station(work_ + "/sim.jsonl");
  const uint16_t port = FreeLoopbackPort();
  ChildProcess ferrox = Headless(port, work_ + "/com1.pty");
  PhoneClient a(port, "a");
  EXPECT_EQ(a.Await("*10"), (Lines{"VN2.0", "RL0", "PPA2", kTurnoutTitles, kRouteTitles, "*10"})) << "power unknown at start";
  a.Send("NPhone A");
  PhoneClient b(port, "b");
  b.Send("NPhone B");
  a.Send("PPA1");
  EXPECT_FALSE(b.Await("PPA1").empty());
  a.Send("MT+S3<;>S3");
  b.Send("MT+S3<;>S3");
  EXPECT_FALSE(b.Await("MTAS3<;>s8").empty());
  a.Send("MTAS3<;>V63");
  EXPECT_FALSE(b.Await("MTAS3<;>V63").empty());
  b.Send("MTAS3<;>F10");
  EXPECT_FALSE(a.Await("MTAS3<;>F10").empty());
  // Opening COM1 switched no power: the first byte is the phone's Go.
  EXPECT_EQ(station.WaitForBytes(5), (Bytes{96, 7, 3, 23, 3}));
  EXPECT_EQ(station.Line(), "2400 8N2");
  b.Send("Q");
  EXPECT_TRUE(b.AwaitClosed());
  EXPECT_EQ(station.WaitForBytes(7), (Bytes{96, 7, 3, 23, 3, 16, 3})) << "Q stops the train";
  a.Send("MTAS3<;>V18");
  EXPECT_EQ(station.WaitForBytes(9), (Bytes{96, 7, 3, 23, 3, 16, 3, 18, 3}));

  ferrox.Signal(SIGTERM);
  EXPECT_EQ(ferrox.WaitExit(10s), 0);
  EXPECT_TRUE(a.AwaitClosed());
  // On the way out the phones' trains stop.
  EXPECT_EQ(station.WaitForBytes(11), (Bytes{96, 7, 3, 23, 3, 16, 3, 18, 3, 16, 3}));
  const std::string out = Output();
  for (const char* line : {"phone 1 connected from 127.0.0.1", "phone 2 (Phone B) left: quit",
                           "phone 1 (Phone A) left: server stopped", "ending"})
    EXPECT_NE(out.find(line), std::string::npos) << line << " in:\n" << out;
  SaveTranscript(work_, a);
  SaveTranscript(work_, b);
}

TEST_P(HeadlessServer, ASeventeenthPhoneIsToldWhyAndClosedAndTheOthersStay) {
  StartStation();
  const uint16_t port = FreeLoopbackPort();
  ChildProcess ferrox = Headless(port, work_ + "/com1.pty");
  std::vector<std::unique_ptr<PhoneClient>> phones;
  for (int i = 0; i < 16; ++i) {
    std::string name = "p";
    name += std::to_string(i);
    phones.push_back(std::make_unique<PhoneClient>(port, name));
    EXPECT_FALSE(phones.back()->Await("*10").empty()) << i;
  }
  PhoneClient late(port, "late");
  EXPECT_TRUE(late.AwaitClosed());
  const Lines told = late.Drain(0ms);
  ASSERT_EQ(told.size(), 1u) << "no greeting, only the reason";
  EXPECT_EQ(told[0].rfind("HM", 0), 0u) << told[0];
  phones.front()->Send("PPA1");
  EXPECT_FALSE(phones.back()->Await("PPA1").empty());
  phones.pop_back();  // one leaves: a place is free again, once the server has seen it go
  EXPECT_TRUE(Poll(10s, [&] { return Output().find("phone 16 left") != std::string::npos; }));
  PhoneClient next(port, "next");
  EXPECT_FALSE(next.Await("*10").empty());
  ferrox.Signal(SIGTERM);
  EXPECT_EQ(ferrox.WaitExit(10s), 0);
}

TEST_P(HeadlessServer, EndsWithOneWhenTheSerialPortOrTheServerPortCannotBeHad) {
  const uint16_t port = FreeLoopbackPort();
  ChildProcess noDevice = Headless(port, work_ + "/missing.pty");
  EXPECT_EQ(noDevice.WaitExit(20s), 1);
  EXPECT_NE(ReadFile(work_ + "/ferrox.err").find("COM1"), std::string::npos);

  StartStation();
  // Something else holds the port.
  const int holder = ListenOnLoopback(port);
  ASSERT_GE(holder, 0) << "cannot hold port " << port;
  ChildProcess portTaken = Headless(port, work_ + "/com1.pty");
  EXPECT_EQ(portTaken.WaitExit(20s), 1);
  EXPECT_NE(ReadFile(work_ + "/ferrox.err").find(std::to_string(port)), std::string::npos);
  ::close(holder);
}

// Two locomotives, three turnouts and one route.
const std::string kLayout = R"({
  "locomotives": [
    {"name": "BR 218 003", "address": 3,
     "functions": {"0": "Headlight", "1": "Bell", "2": {"name": "Horn", "momentary": true}}},
    {"name": "V 100", "address": 44}
  ],
  "turnouts": [ {"name": "Yard:West", "address": 12}, {"name": "Main exit", "address": 13},
                {"name": "Siding", "address": 14} ],
  "routes": [ {"name": "Main to yard", "turnouts": [ {"address": 12, "thrown": true}, {"address": 13, "thrown": false} ]} ],
  "coil_ms": 250
})";

const Lines kLayoutGreeting = {
    "VN2.0",
    R"(RL2]\[BR 218 003}|{3}|{S]\[V 100}|{44}|{S)",
    "PPA2",
    kTurnoutTitles,
    R"(PTL]\[12}|{Yard:West}|{1]\[13}|{Main exit}|{1]\[14}|{Siding}|{1)",
    kRouteTitles,
    R"(PRL]\[R1}|{Main to yard}|{)",
    "*10",
};

// The layout given with --layout: the phones' lists, and a turnout thrown
// from a phone reaches the box as coil on, then coil off after coil_ms, and
// every phone is told.
TEST_P(HeadlessServer, ALayoutFillsThePhonesListsAndAPhoneThrowsATurnout) {
  StartStation({"--coil-rules"});
  const SimLog station(work_ + "/sim.jsonl");
  WriteText(work_ + "/my layout.json", kLayout);
  const uint16_t port = FreeLoopbackPort();
  ChildProcess ferrox = Headless(port, work_ + "/com1.pty", {"--layout", work_ + "/my layout.json"});
  PhoneClient a(port, "a");
  EXPECT_EQ(a.Await("*10"), kLayoutGreeting);
  PhoneClient b(port, "b");
  EXPECT_EQ(b.Await("*10"), kLayoutGreeting);
  a.Send("PPA1");
  EXPECT_FALSE(b.Await("PPA1").empty());
  EXPECT_EQ(station.WaitForBytes(1), (Bytes{96}));
  a.Send("PTAT12");
  EXPECT_FALSE(b.Await("PTA412").empty()) << "the other phone is told";
  EXPECT_FALSE(a.Await("PTA412").empty()) << "the phone that asked is told too";
  EXPECT_EQ(station.WaitForBytes(4), (Bytes{96, 34, 12, 32}));
  std::optional<double> on, off;
  for (const SimRecord& r : station.Records()) {
    EXPECT_NE(r.kind, "coil_warning");
    if (r.kind == "turnout") on = r.t;
    if (r.kind == "turnout_off") off = r.t;
  }
  ASSERT_TRUE(on && off) << "the simulator decodes the turnout words";
  EXPECT_GE(*off - *on, 0.24) << "the coil is on for coil_ms";
  EXPECT_LT(*off - *on, 1.0);
  // The route: 12 thrown then 13 closed, one coil at a time.
  a.Send("PRA2R1");
  EXPECT_FALSE(b.Await("PTA213").empty());
  EXPECT_EQ(station.WaitForBytes(10), (Bytes{96, 34, 12, 32, 34, 12, 32, 33, 13, 32}));

  ferrox.Signal(SIGTERM);
  EXPECT_EQ(ferrox.WaitExit(10s), 0);
  SaveTranscript(work_, a);
  SaveTranscript(work_, b);
}

// SIGHUP reads the file again: a good one gives every phone the new lists, a
// bad one is named and the layout in use stays.
TEST_P(HeadlessServer, SighupReadsTheDefaultLayoutAgainAndABadOneKeepsTheOld) {
  StartStation();
  const std::string file = work_ + "/config/Ferrox/layout.json";
  WriteText(file, kLayout);
  const uint16_t port = FreeLoopbackPort();
  ChildProcess ferrox = Headless(port, work_ + "/com1.pty");
  PhoneClient a(port, "a");
  EXPECT_EQ(a.Await("*10"), kLayoutGreeting) << "the default file beside the settings";
  WriteText(file, R"({"turnouts": [ {"name": "Yard:West", "address": 12}, {"name": "New", "address": 20} ]})");
  ferrox.Signal(SIGHUP);
  const Lines lists = a.Await(R"(PTL]\[12}|{Yard:West}|{1]\[20}|{New}|{1)");
  EXPECT_FALSE(lists.empty()) << "the new turnouts";
  WriteText(file, R"({"turnouts": [ {"name": "Yard:West", "address": 4000} ]})");
  ferrox.Signal(SIGHUP);
  EXPECT_TRUE(Poll(10s, [&] { return ReadFile(work_ + "/ferrox.err").find("keeping the layout in use") != std::string::npos; }));
  EXPECT_NE(ReadFile(work_ + "/ferrox.err").find("turnouts[0].address: 4000 is outside 1-255 for P50"), std::string::npos)
      << ReadFile(work_ + "/ferrox.err");
  a.Send("PTAC20");
  EXPECT_FALSE(a.Await("PTA220").empty());
  PhoneClient c(port, "c");
  EXPECT_TRUE(Has(c.Await("*10"), R"(PTL]\[12}|{Yard:West}|{1]\[20}|{New}|{2)"))
      << "the layout in use stays, with its turnouts' states";
  EXPECT_TRUE(ferrox.Running());
  ferrox.Signal(SIGTERM);
  EXPECT_EQ(ferrox.WaitExit(10s), 0);
  SaveTranscript(work_, a);
}

// SIGTERM while a coil is on: the coil is switched off before the port goes.
TEST_P(HeadlessServer, EndingMidCoilSwitchesTheCoilOffFirst) {
  StartStation({"--coil-rules"});
  const SimLog station(work_ + "/sim.jsonl");
  WriteText(work_ + "/layout.json", R"({"coil_ms": 2000})");
  const uint16_t port = FreeLoopbackPort();
  ChildProcess ferrox = Headless(port, work_ + "/com1.pty", {"--layout", work_ + "/layout.json"});
  PhoneClient a(port, "a");
  EXPECT_FALSE(a.Await("*10").empty());
  a.Send("PTAC7");
  EXPECT_FALSE(a.Await("PTA27").empty());
  EXPECT_EQ(station.WaitForBytes(2), (Bytes{33, 7}));
  ferrox.Signal(SIGTERM);
  EXPECT_EQ(ferrox.WaitExit(10s), 0);
  EXPECT_EQ(station.WaitForBytes(3), (Bytes{33, 7, 32}));
  std::optional<double> on, off;
  for (const SimRecord& r : station.Records()) {
    if (r.kind == "turnout") on = r.t;
    if (r.kind == "turnout_off") off = r.t;
  }
  ASSERT_TRUE(on && off);
  EXPECT_LT(*off - *on, 1.5) << "switched off at the end, not after coil_ms";
}

TEST_P(HeadlessServer, ABadOrMissingLayoutFileEndsItWithOneAndTheReason) {
  StartStation();
  struct Case {
    const char* text;  // nullptr: no file
    const char* message;
  };
  const Case cases[] = {
      {R"({"turnouts": [ {"name": "A", "address": 12}, {"name": "B", "address": 12} ]})", "turnouts[1].address: 12"},
      {"{ \"turnouts\": [ }", "bad.json"},
      {nullptr, "bad.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::filesystem::remove(work_ + "/bad.json");
    if (c.text) WriteText(work_ + "/bad.json", c.text);
    ChildProcess ferrox = Headless(FreeLoopbackPort(), work_ + "/com1.pty", {"--layout", work_ + "/bad.json"});
    EXPECT_EQ(ferrox.WaitExit(20s), 1);
    const std::string err = ReadFile(work_ + "/ferrox.err");
    EXPECT_EQ(err.rfind("ferrox: ", 0), 0u) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
}

INSTANTIATE_TEST_SUITE_P(Native, HeadlessServer, ::testing::Values(Program::Native));

}  // namespace
}  // namespace ferrox::e2e
