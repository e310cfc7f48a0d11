// The real ferrox-sim on a pseudo-terminal: a client opens the printed device
// as a program on the other side would, sets the line with termios and writes
// P50 commands; the test reads the JSON log that the simulator writes.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace ferrox::sim {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Generous: only reached when something is broken.
constexpr auto kPatience = std::chrono::seconds(20);

// A field of a log record. A field that is missing or of another type
// throws, which fails the test that reads it.
std::string Text(const Json& r, const char* key) { return r.at(key).get<std::string>(); }
int Int(const Json& r, const char* key) { return r.at(key).get<int>(); }
bool Bool(const Json& r, const char* key) { return r.at(key).get<bool>(); }
double Number(const Json& r, const char* key) { return r.at(key).get<double>(); }
std::vector<int> Ints(const Json& r, const char* key) { return r.at(key).get<std::vector<int>>(); }
std::vector<bool> Bools(const Json& r, const char* key) { return r.at(key).get<std::vector<bool>>(); }

// ferrox-sim, run with --log and --link in a fresh folder of its own.
class SimProcess {
 public:
  explicit SimProcess(std::vector<std::string> extra = {"--quiet"}) {
    char pattern[] = "/tmp/ferrox-sim-test-XXXXXX";
    dir_ = mkdtemp(pattern);
    logPath_ = dir_ + "/sim.jsonl";
    linkPath_ = dir_ + "/com1.pty";
    std::vector<std::string> args = {FERROX_SIM_PATH, "--log", logPath_, "--link", linkPath_};
    args.insert(args.end(), extra.begin(), extra.end());
    Start(args);
  }
  // The program with exactly these arguments after its path; its stderr
  // to a file when one is named.
  struct Arguments {
    std::vector<std::string> list;
    std::string stderrFile = {};
    std::string stdinFile = {};  // stdin from this file; else /dev/null
  };
  explicit SimProcess(const Arguments& args) {
    std::vector<std::string> all = {FERROX_SIM_PATH};
    all.insert(all.end(), args.list.begin(), args.list.end());
    Start(all, args.stderrFile, args.stdinFile);
  }
  ~SimProcess() {
    if (pid_ > 0) Stop(SIGKILL);
    if (out_ >= 0) close(out_);
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }

  // Starts the program with exactly these arguments, its stdout on a pipe.
  void Start(const std::vector<std::string>& args, const std::string& stderrFile = {},
             const std::string& stdinFile = {}) {
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    if (!stderrFile.empty()) {
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrFile.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, stdinFile.empty() ? "/dev/null" : stdinFile.c_str(),
                                     O_RDONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    out_ = pipeFds[0];
    ASSERT_EQ(rc, 0) << "cannot start " << argv[0];
  }

  // The next line the program prints, without its line break; empty at the
  // end of its output.
  std::string ReadLine() {
    const auto deadline = Clock::now() + kPatience;
    for (;;) {
      if (const auto nl = pending_.find('\n'); nl != std::string::npos) {
        std::string line = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        return line;
      }
      pollfd p{out_, POLLIN, 0};
      if (Clock::now() > deadline || poll(&p, 1, 100) < 0) return {};
      if (!p.revents) continue;
      char buffer[4096];
      const ssize_t n = read(out_, buffer, sizeof buffer);
      if (n <= 0) return std::exchange(pending_, {});
      pending_.append(buffer, std::size_t(n));
    }
  }

  // Reads "device ..." and "link ..." and returns the device path.
  std::string ReadHeader() {
    const std::string device = ReadLine();
    EXPECT_EQ(device.rfind("device /dev/pts/", 0), 0u) << device;
    devicePath_ = device.substr(device.find(' ') + 1);
    EXPECT_EQ(ReadLine(), "link " + linkPath_ + " -> " + devicePath_);
    return devicePath_;
  }

  // Sends the signal and returns the exit status as waitpid gives it.
  int Stop(int signal = SIGTERM) {
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  // Sends a signal and leaves the program running.
  void Signal(int signal) { kill(pid_, signal); }
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

  const std::string& Dir() const { return dir_; }
  const std::string& LogPath() const { return logPath_; }
  const std::string& LinkPath() const { return linkPath_; }

 private:
  std::string dir_;
  std::string logPath_;
  std::string linkPath_;
  std::string devicePath_;
  pid_t pid_ = -1;
  int out_ = -1;
  std::string pending_;
};

// Follows the simulator's log as it grows, one record per line.
class LogReader {
 public:
  explicit LogReader(std::string path) : path_(std::move(path)) {}

  // Waits until a record satisfies the predicate; false when none came.
  bool WaitFor(const std::function<bool(const Json&)>& wanted) {
    const auto deadline = Clock::now() + kPatience;
    std::size_t checked = 0;
    for (;;) {
      Poll();
      for (; checked < records_.size(); ++checked) {
        if (wanted(records_[checked])) return true;
      }
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  bool WaitForKind(const std::string& kind) {
    return WaitFor([&](const Json& r) { return Text(r, "kind") == kind; });
  }

  void Poll() {
    std::ifstream in(path_, std::ios::binary);
    in.seekg(std::streamoff(offset_));
    std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    offset_ += chunk.size();
    partial_ += chunk;
    std::size_t start = 0;
    for (std::size_t nl; (nl = partial_.find('\n', start)) != std::string::npos; start = nl + 1) {
      const std::string line = partial_.substr(start, nl - start);
      Json record = Json::parse(line, nullptr, /*allow_exceptions=*/false);
      if (!record.is_object()) {
        ADD_FAILURE() << "log line is not a JSON object: " << line;
        continue;
      }
      records_.push_back(std::move(record));
    }
    partial_.erase(0, start);
  }

  const std::vector<Json>& Records() const { return records_; }
  // The records of commands: everything but line and port records.
  std::vector<Json> Commands() const {
    std::vector<Json> out;
    for (const Json& r : records_) {
      if (Text(r, "kind") != "line" && Text(r, "kind") != "port") out.push_back(r);
    }
    return out;
  }
  bool EndsInLineBreak() const { return partial_.empty(); }

 private:
  std::string path_;
  std::size_t offset_ = 0;
  std::string partial_;
  std::vector<Json> records_;
};

// Opens the device as a client and sets its line, raw.
int OpenClient(const std::string& path, speed_t speed = B2400, tcflag_t frame = CS8 | CSTOPB) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fd;
  termios tio{};
  tcgetattr(fd, &tio);
  cfmakeraw(&tio);
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
  tio.c_cflag |= frame | CREAD | CLOCAL;
  cfsetispeed(&tio, speed);
  cfsetospeed(&tio, speed);
  tcsetattr(fd, TCSANOW, &tio);
  return fd;
}

void WriteCommand(int fd, std::vector<uint8_t> bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
}

// Reads exactly `count` bytes that the simulator sends back to the client.
std::vector<uint8_t> ReadAnswer(int fd, std::size_t count) {
  std::vector<uint8_t> got;
  const auto deadline = Clock::now() + kPatience;
  while (got.size() < count && Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    uint8_t buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}

struct Expected {
  std::string kind;
  std::vector<int> bytes;
};

void ExpectCommands(const std::vector<Json>& got, const std::vector<Expected>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(Text(got[i], "kind"), want[i].kind) << "record " << i;
    EXPECT_EQ(Ints(got[i], "bytes"), want[i].bytes) << "record " << i;
  }
}

TEST(FerroxSim, PrintsTheDeviceAndTheLinkFirstAndRemovesTheLinkOnSigterm) {
  SimProcess sim;
  const std::string device = sim.ReadHeader();
  EXPECT_EQ(std::filesystem::read_symlink(sim.LinkPath()).string(), device);

  LogReader log(sim.LogPath());
  ASSERT_TRUE(log.WaitForKind("line"));
  EXPECT_EQ(Text(log.Records()[0], "kind"), "line");

  const int status = sim.Stop(SIGTERM);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(sim.LinkPath())));
}

TEST(FerroxSim, DecodesCommandsFromAClientAt2400_8N2InOrder) {
  SimProcess sim;
  sim.ReadHeader();
  const int client = OpenClient(sim.LinkPath());
  ASSERT_GE(client, 0);
  const std::vector<std::vector<uint8_t>> commands = {
      {96}, {21, 3}, {65, 3}, {31, 3}, {33, 12}, {32}, {34, 200}, {130}, {7, 99}, {97},
  };
  for (const auto& c : commands) WriteCommand(client, c);
  // 128 + 2 reads modules 1 and 2: four zero bytes, nothing occupied.
  EXPECT_EQ(ReadAnswer(client, 4), std::vector<uint8_t>(4, 0));

  LogReader log(sim.LogPath());
  ASSERT_TRUE(log.WaitForKind("stop"));
  ExpectCommands(log.Commands(), {{"go", {96}},
                                  {"speed", {21, 3}},
                                  {"functions", {65, 3}},
                                  {"reverse", {31, 3}},
                                  {"solenoid", {33, 12}},
                                  {"solenoid_off", {32}},
                                  {"solenoid", {34, 200}},
                                  {"feedback", {130}},
                                  {"speed", {7, 99}},
                                  {"stop", {97}}});
  const auto got = log.Commands();
  for (const Json& r : got) {
    EXPECT_EQ(Text(r, "line"), "2400 8N2");
    EXPECT_FALSE(r.contains("flag"));
  }
  EXPECT_EQ(Int(got[1], "speed"), 5);
  EXPECT_TRUE(Bool(got[1], "light"));
  EXPECT_EQ(Text(got[3], "direction"), "backward");
  EXPECT_EQ(Int(got[3], "speed"), 0);
  EXPECT_EQ(Bools(got[3], "f"), (std::vector<bool>{true, false, false, false}));
  EXPECT_EQ(Text(got[6], "position"), "red");
  EXPECT_EQ(Ints(got[7], "answer"), (std::vector<int>{0, 0, 0, 0}));

  // The line record that announced 2400 8N2 came before the first command.
  const auto& all = log.Records();
  std::size_t lineAt = all.size(), goAt = all.size();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (Text(all[i], "kind") == "line" && Text(all[i], "line") == "2400 8N2" && lineAt == all.size()) lineAt = i;
    if (Text(all[i], "kind") == "go" && goAt == all.size()) goAt = i;
  }
  EXPECT_LT(lineAt, goAt);
  close(client);
}

double MonotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// "mono" is the instant the simulator read a command, on the clock of every
// other program: after the write, before its record could be read.
TEST(FerroxSim, LogsEachInstantOnTheSystemMonotonicClock) {
  SimProcess sim;
  sim.ReadHeader();
  const int client = OpenClient(sim.LinkPath());
  ASSERT_GE(client, 0);
  LogReader log(sim.LogPath());
  // The log prints microseconds.
  constexpr double kRounding = 1e-6;
  for (int step = 0; step < 5; ++step) {
    const double written = MonotonicNow();
    WriteCommand(client, {uint8_t(16 + step), 3});
    ASSERT_TRUE(log.WaitFor([&](const Json& r) { return Text(r, "kind") == "speed" && Int(r, "speed") == step; }));
    const double seen = MonotonicNow();
    const double mono = Number(log.Commands().back(), "mono");
    EXPECT_GE(mono, written - kRounding) << "step " << step;
    EXPECT_LE(mono, seen + kRounding) << "step " << step;
  }
  // The same instants as "t", from the same start.
  const double offset = Number(log.Records().front(), "mono") - Number(log.Records().front(), "t");
  for (const Json& r : log.Records()) EXPECT_NEAR(Number(r, "mono") - Number(r, "t"), offset, 2 * kRounding);
  close(client);
}

TEST(FerroxSim, FlagsCommandsWrittenWhileTheLineIsNot2400_8N2) {
  SimProcess sim;
  sim.ReadHeader();
  const int client = OpenClient(sim.LinkPath(), B9600, CS8);
  ASSERT_GE(client, 0);
  WriteCommand(client, {21, 3});
  LogReader log(sim.LogPath());
  ASSERT_TRUE(log.WaitForKind("speed"));
  const Json speed = log.Commands().back();
  EXPECT_EQ(Text(speed, "line"), "9600 8N1");
  EXPECT_EQ(Text(speed, "flag"), "line_not_2400_8N2");
  ASSERT_TRUE(log.WaitFor([](const Json& r) { return Text(r, "kind") == "line" && Text(r, "line") == "9600 8N1"; }));
  close(client);
}

// One of every kind, over and over with changing values, each command one
// write as the product writes it, with no pause at all.
std::vector<std::vector<uint8_t>> BurstCommands(int count) {
  std::vector<std::vector<uint8_t>> commands;
  uint32_t seed = 12345;
  const auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % range;
  };
  for (int i = 0; i < count; ++i) {
    const uint8_t address = uint8_t(1 + next(255));
    switch (next(10)) {
      case 0: case 1: case 2: commands.push_back({uint8_t(next(15) + 16 * next(2)), address}); break;
      case 3: commands.push_back({uint8_t(15 + 16 * next(2)), address}); break;
      case 4: case 5: commands.push_back({uint8_t(64 + next(16)), address}); break;
      case 6: commands.push_back({uint8_t(33 + next(2)), address}); break;
      case 7: commands.push_back({uint8_t(next(2) ? 96 : 97)}); break;
      case 8: commands.push_back({32}); break;
      // A few feedback reads (their answers stay small) and unknown bytes.
      default: commands.push_back({uint8_t(next(4) == 0 ? 193 + next(31) : 100)}); break;
    }
  }
  return commands;
}

std::string KindOf(const std::vector<uint8_t>& c) {
  const int b = c[0];
  if (b == 15 || b == 31) return "reverse";
  if (b < 32) return "speed";
  if (b == 32) return "solenoid_off";
  if (b == 33 || b == 34) return "solenoid";
  if (b >= 64 && b <= 79) return "functions";
  if (b == 96) return "go";
  if (b == 97) return "stop";
  if (b >= 193 && b <= 223) return "feedback";
  return "unknown";
}

TEST(FerroxSim, TenThousandCommandsWrittenAsFastAsPossibleAreAllDecoded) {
  SimProcess sim;
  sim.ReadHeader();
  const int client = OpenClient(sim.LinkPath());
  ASSERT_GE(client, 0);
  const auto commands = BurstCommands(10000);
  std::size_t answerBytes = 0;
  for (const auto& c : commands) {
    WriteCommand(client, c);
    if (KindOf(c) == "feedback") answerBytes += 2;
  }
  // A byte that the burst never holds marks its end.
  WriteCommand(client, {250});

  LogReader log(sim.LogPath());
  ASSERT_TRUE(log.WaitFor([](const Json& r) { return Ints(r, "bytes") == std::vector<int>{250}; }));
  const auto got = log.Commands();
  // Record by record first, so that a failure shows where the stream broke.
  for (std::size_t i = 0; i < std::min(commands.size(), got.size()); ++i) {
    const auto& c = commands[i];
    const Json& r = got[i];
    const std::vector<int> bytes(c.begin(), c.end());
    ASSERT_EQ(Text(r, "kind"), KindOf(c)) << "record " << i;
    ASSERT_EQ(Ints(r, "bytes"), bytes) << "record " << i;
    ASSERT_FALSE(r.contains("flag")) << "record " << i;
    if (c.size() == 2) {
      ASSERT_EQ(Int(r, "address"), c[1]) << "record " << i;
    }
    if (KindOf(c) == "speed") {
      ASSERT_EQ(Int(r, "speed"), c[0] & 15) << "record " << i;
      ASSERT_EQ(Bool(r, "light"), (c[0] & 16) != 0) << "record " << i;
    }
    if (KindOf(c) == "functions") {
      ASSERT_EQ(Bools(r, "f"), (std::vector<bool>{(c[0] & 1) != 0, (c[0] & 2) != 0, (c[0] & 4) != 0,
                                                  (c[0] & 8) != 0}))
          << "record " << i;
    }
  }
  ASSERT_EQ(got.size(), commands.size() + 1);
  EXPECT_EQ(ReadAnswer(client, answerBytes), std::vector<uint8_t>(answerBytes, 0));
  close(client);
}

TEST(FerroxSim, CloseCutsOffAHalfCommandAndTheReopenedPortFindsTheRailwayAsItWas) {
  SimProcess sim;
  sim.ReadHeader();
  LogReader log(sim.LogPath());

  int client = OpenClient(sim.LinkPath());
  ASSERT_GE(client, 0);
  for (const auto& c : std::vector<std::vector<uint8_t>>{{96}, {21, 3}, {66, 3}, {31, 3}, {25, 3}, {10}}) {
    WriteCommand(client, c);
  }
  close(client);
  ASSERT_TRUE(log.WaitFor([](const Json& r) { return Text(r, "kind") == "port" && !Bool(r, "open"); }));

  client = OpenClient(sim.LinkPath());
  ASSERT_GE(client, 0);
  WriteCommand(client, {96});
  WriteCommand(client, {65, 3});
  WriteCommand(client, {15, 3});
  ASSERT_TRUE(log.WaitFor([](const Json& r) {
    return Text(r, "kind") == "reverse" && Text(r, "direction") == "forward";
  }));
  close(client);

  const auto got = log.Commands();
  ExpectCommands(got, {{"go", {96}},
                       {"speed", {21, 3}},
                       {"functions", {66, 3}},
                       {"reverse", {31, 3}},
                       {"speed", {25, 3}},
                       {"half", {10}},
                       {"go", {96}},
                       {"functions", {65, 3}},
                       {"reverse", {15, 3}}});
  EXPECT_EQ(Text(got[5], "reason"), "closed");
  // After the reopen loco 3 still runs at step 9, backwards, light on.
  EXPECT_EQ(Int(got[7], "speed"), 9);
  EXPECT_EQ(Text(got[7], "direction"), "backward");
  EXPECT_TRUE(Bool(got[7], "light"));
  EXPECT_EQ(Bools(got[7], "f"), (std::vector<bool>{true, false, false, false}));
  // ... and its next reverse turns it forward again.
  EXPECT_EQ(Text(got[8], "direction"), "forward");
  EXPECT_FALSE(Bool(got[8], "light"));
}

// Start / Initialize closes the port and opens it again at once.
TEST(FerroxSim, ImmediateReopenIsDecodedWithoutARestart) {
  SimProcess sim;
  sim.ReadHeader();
  LogReader log(sim.LogPath());
  for (int round = 0; round < 3; ++round) {
    const int client = OpenClient(sim.LinkPath());
    ASSERT_GE(client, 0);
    WriteCommand(client, {96});
    WriteCommand(client, {uint8_t(64 + round), 5});
    close(client);
  }
  ASSERT_TRUE(log.WaitFor([](const Json& r) { return Text(r, "kind") == "functions" && Ints(r, "bytes")[0] == 66; }));
  ExpectCommands(log.Commands(),
                 {{"go", {96}}, {"functions", {64, 5}}, {"go", {96}}, {"functions", {65, 5}}, {"go", {96}}, {"functions", {66, 5}}});
}

// A client that takes the port for exclusive use (TIOCEXCL) and closes it
// must be able to open it again, as with a real serial port, even though
// the simulator's own descriptor keeps the terminal open. Root may always
// open an exclusive terminal, so the client runs as an ordinary user.
TEST(FerroxSim, ExclusiveUseEndsWhenTheClientClosesThePort) {
  SimProcess sim;
  const std::string device = sim.ReadHeader();
  if (geteuid() == 0) {
    ASSERT_EQ(chmod(device.c_str(), 0666), 0);
  }
  LogReader log(sim.LogPath());
  for (int round = 0; round < 2; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                             setresuid(65534, 65534, 65534) != 0)) {
        _exit(2);
      }
      const int fd = open(device.c_str(), O_RDWR | O_NOCTTY);
      if (fd < 0) _exit(3);
      const uint8_t go = 96;
      if (ioctl(fd, TIOCEXCL) != 0 || write(fd, &go, 1) != 1) _exit(4);
      close(fd);
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "round " << round << " (3: the port could not be opened)";
    std::size_t closes = 0;
    ASSERT_TRUE(log.WaitFor([&](const Json& r) {
      return Text(r, "kind") == "port" && !Bool(r, "open") && ++closes == std::size_t(round + 1);
    }));
  }
  ExpectCommands(log.Commands(), {{"go", {96}}, {"go", {96}}});
}

TEST(FerroxSim, EndsOnSigintWithItsLogComplete) {
  SimProcess sim;
  sim.ReadHeader();
  const int client = OpenClient(sim.LinkPath());
  ASSERT_GE(client, 0);
  WriteCommand(client, {96});
  WriteCommand(client, {34});  // a first byte whose address never comes
  const int status = sim.Stop(SIGINT);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  LogReader log(sim.LogPath());
  log.Poll();
  EXPECT_TRUE(log.EndsInLineBreak());
  const auto got = log.Commands();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(Text(got[0], "kind"), "go");
  EXPECT_EQ(Text(got[1], "kind"), "half");
  EXPECT_EQ(Ints(got[1], "bytes"), std::vector<int>{34});
  close(client);
}

TEST(FerroxSim, PrintsEachCommandInPlainWordsAndTheRailwayAtTheEnd) {
  SimProcess sim(std::vector<std::string>{});
  sim.ReadHeader();
  const int client = OpenClient(sim.LinkPath());
  ASSERT_GE(client, 0);
  for (const auto& c : std::vector<std::vector<uint8_t>>{{96}, {21, 3}, {65, 3}, {97}}) WriteCommand(client, c);
  LogReader log(sim.LogPath());
  ASSERT_TRUE(log.WaitForKind("stop"));
  close(client);
  ASSERT_TRUE(log.WaitFor([](const Json& r) { return Text(r, "kind") == "port" && !Bool(r, "open"); }));
  EXPECT_TRUE(WIFEXITED(sim.Stop(SIGTERM)));

  // Line and port lines come as the simulator notices them; the commands
  // and the railway at the end come in this order.
  std::vector<std::string> lines;
  bool lineSetBeforeGo = false;
  for (std::string line = sim.ReadLine(); !line.empty(); line = sim.ReadLine()) {
    if (line == "line 2400 8N2") lineSetBeforeGo = lines.empty();
    if (line.rfind("line ", 0) != 0 && line.rfind("port ", 0) != 0) lines.push_back(line);
  }
  EXPECT_TRUE(lineSetBeforeGo);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "power on (Go)",
                       "loco 3: speed 5, forward, light on",
                       "loco 3: F1 on, F2 off, F3 off, F4 off",
                       "power off (Stop)",
                       "railway: power off",
                       "railway: loco 3: speed 5, forward, light on, F1 on, F2 off, F3 off, F4 off",
                   }));
}

TEST(FerroxSim, ReplacesAnOldLinkButNeverAnythingElse) {
  char pattern[] = "/tmp/ferrox-sim-link-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const std::string link = dir + "/com1.pty";

  // A stale link from an earlier run is replaced.
  std::filesystem::create_symlink("/dev/pts/no-such-device", link);
  {
    SimProcess sim(SimProcess::Arguments{{"--quiet", "--link", link}});
    const std::string device = sim.ReadLine();
    EXPECT_EQ(sim.ReadLine(), "link " + link + " -> " + device.substr(7));
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), device.substr(7));
    EXPECT_EQ(WEXITSTATUS(sim.Stop()), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));

  // A plain file is left alone and the simulator does not start.
  std::ofstream(link) << "keep me";
  {
    SimProcess sim(SimProcess::Arguments{{"--quiet", "--link", link}});
    EXPECT_EQ(sim.ReadLine(), "");
    const int status = sim.Wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
  }
  std::ifstream in(link);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "keep me");
  std::filesystem::remove_all(dir);
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// SIGUSR1 holds the line as flow control would: a client that may not wait
// gets EAGAIN and nothing reaches the station; SIGUSR2 lets bytes through
// again. Each is acknowledged on stdout, even with --quiet.
TEST(FerroxSim, HoldsAndReleasesTheLineOnSignals) {
  SimProcess sim;
  sim.ReadHeader();
  const int client = OpenClient(sim.LinkPath());
  ASSERT_GE(client, 0);
  fcntl(client, F_SETFL, fcntl(client, F_GETFL) | O_NONBLOCK);
  LogReader log(sim.LogPath());
  WriteCommand(client, {96});
  ASSERT_TRUE(log.WaitForKind("go"));

  sim.Signal(SIGUSR1);
  ASSERT_EQ(sim.ReadLine(), "line held");
  const uint8_t speed[] = {21, 3};
  errno = 0;
  EXPECT_EQ(write(client, speed, sizeof speed), -1);
  EXPECT_EQ(errno, EAGAIN);

  sim.Signal(SIGUSR2);
  ASSERT_EQ(sim.ReadLine(), "line released");
  WriteCommand(client, {97});
  ASSERT_TRUE(log.WaitForKind("stop"));
  close(client);
  EXPECT_EQ(WEXITSTATUS(sim.Stop()), 0);
  ExpectCommands(log.Commands(), {{"go", {96}}, {"stop", {97}}});
}

// A run that cannot go ahead touches no log: an existing one keeps what it
// holds, and none is made where there was none. The log may not be the
// link itself, which would send it to the program on the other side.
TEST(FerroxSim, ARefusedRunLeavesTheLogAsItWas) {
  struct Case {
    const char* name;
    bool logIsLink;          // --log names the --link path
    const char* linkFile;    // a plain file where the link should go, or null
    const char* oldLog;      // what the log held before, or null for no log
  };
  const Case cases[] = {
      {"link path is a file", false, "not a link", "earlier run"},
      {"log is that file", true, "not a link", nullptr},
      {"log is the link to be made", true, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char pattern[] = "/tmp/ferrox-sim-refused-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    const std::string link = dir + "/com1.pty";
    const std::string log = c.logIsLink ? link : dir + "/sim.jsonl";
    if (c.linkFile) std::ofstream(link) << c.linkFile;
    if (c.oldLog) std::ofstream(log) << c.oldLog;
    {
      SimProcess sim(SimProcess::Arguments{{"--quiet", "--link", link, "--log", log}, dir + "/stderr"});
      const int status = sim.Wait();
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 1);
      EXPECT_NE(ReadWhole(dir + "/stderr"), "") << "no reason given";
    }
    if (c.linkFile) {
      EXPECT_EQ(ReadWhole(link), c.linkFile);
    }
    if (c.oldLog) {
      EXPECT_EQ(ReadWhole(log), c.oldLog);
    }
    if (!c.linkFile && !c.oldLog) {
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(log))) << "left behind";
    }
    std::filesystem::remove_all(dir);
  }
}

// The link is made under a temporary name first. A file that already has
// that name belongs to someone else: it stays, and the link is still made.
TEST(FerroxSim, NeverRemovesAFileWithItsTemporaryLinkName) {
  char pattern[] = "/tmp/ferrox-sim-temporary-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const std::string link = dir + "/com1.pty";
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  // The child takes the name that the simulator will try first (it keeps its
  // process id across exec), then becomes the simulator.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::ofstream(link + ".ferrox-sim-" + std::to_string(getpid())) << "someone's file";
    dup2(pipeFds[1], STDOUT_FILENO);
    execl(FERROX_SIM_PATH, FERROX_SIM_PATH, "--quiet", "--link", link.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFds[1]);
  FILE* out = fdopen(pipeFds[0], "r");
  char line[512] = {};
  std::string lines;
  while (fgets(line, sizeof line, out)) {
    lines += line;
    if (std::string(line).rfind("link ", 0) == 0) break;
  }
  EXPECT_NE(lines.find("link " + link + " -> /dev/pts/"), std::string::npos) << lines;
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  fclose(out);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadWhole(link + ".ferrox-sim-" + std::to_string(child)), "someone's file");
  std::filesystem::remove_all(dir);
}

// A log that cannot be written is not a successful run: the simulator says
// so on stderr, once, and ends with exit code 1.
TEST(FerroxSim, ReportsALogThatCannotBeWritten) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  char pattern[] = "/tmp/ferrox-sim-full-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  {
    SimProcess sim(SimProcess::Arguments{{"--quiet", "--log", "/dev/full"}, dir + "/stderr"});
    EXPECT_EQ(sim.ReadLine().rfind("device /dev/pts/", 0), 0u);
    const int status = sim.Stop(SIGTERM);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
  }
  const std::string told = ReadWhole(dir + "/stderr");
  EXPECT_NE(told.find("cannot write the log /dev/full"), std::string::npos) << told;
  EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
  std::filesystem::remove_all(dir);
}

// ---------------------------------------------------------------------------
// ferrox-sim --p50x: the box answers P50X beside P50 and takes lines of its
// own knob and keys.

constexpr uint8_t kX = 0x58;

// Every byte the simulator sends back within `window`.
std::vector<uint8_t> ReadFor(int fd, std::chrono::milliseconds window) {
  std::vector<uint8_t> got;
  const auto deadline = Clock::now() + window;
  while (Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10) <= 0) continue;
    uint8_t buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}

// Writes a command and reads exactly its answer.
std::vector<uint8_t> Ask(int fd, const std::vector<uint8_t>& command, std::size_t answerSize) {
  WriteCommand(fd, command);
  return ReadAnswer(fd, answerSize);
}

// A folder of its own for a run with arguments chosen by the test.
struct Folder {
  Folder() {
    char pattern[] = "/tmp/ferrox-sim-p50x-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(FerroxSimP50X, AnswersP50XAndP50SideBySideAndPrintsThemInWords) {
  Folder dir;
  WriteFile(dir / "stdin", "");
  SimProcess sim(SimProcess::Arguments{{"--p50x", "--log", dir / "sim.jsonl", "--link", dir / "com1.pty"}, {}, dir / "stdin"});
  ASSERT_EQ(sim.ReadLine().rfind("device /dev/pts/", 0), 0u);
  ASSERT_EQ(sim.ReadLine().rfind("link ", 0), 0u);
  const int client = OpenClient(dir / "com1.pty");
  ASSERT_GE(client, 0);

  EXPECT_EQ(Ask(client, {kX, 0xC4}, 1), std::vector<uint8_t>{0x00});
  EXPECT_EQ(Ask(client, {0xC4}, 2), (std::vector<uint8_t>{0x00, 0x00})) << "a bare 0xC4 is P50's feedback read";
  EXPECT_EQ(Ask(client, {kX, 0xA7}, 1), std::vector<uint8_t>{0x00});
  EXPECT_EQ(Ask(client, {kX, 0x80, 0xD2, 0x04, 78, 0xF0}, 1), std::vector<uint8_t>{0x00});
  EXPECT_EQ(Ask(client, {kX, 0x89, 0xD2, 0x04, 0x01}, 1), std::vector<uint8_t>{0x00});
  EXPECT_EQ(Ask(client, {kX, 0x84, 0xD2, 0x04}, 4), (std::vector<uint8_t>{0x00, 78, 0x30, 78}));
  WriteCommand(client, {34, 12});
  WriteCommand(client, {32});
  EXPECT_EQ(ReadFor(client, std::chrono::milliseconds(100)), std::vector<uint8_t>{}) << "nothing more, nothing for P50";

  LogReader log(dir / "sim.jsonl");
  ASSERT_TRUE(log.WaitForKind("turnout_off"));
  ExpectCommands(log.Commands(), {{"x_nop", {kX, 0xC4}},
                                  {"feedback", {0xC4}},
                                  {"x_power", {kX, 0xA7}},
                                  {"x_loco", {kX, 0x80, 0xD2, 0x04, 78, 0xF0}},
                                  {"x_functions", {kX, 0x89, 0xD2, 0x04, 0x01}},
                                  {"x_loco_query", {kX, 0x84, 0xD2, 0x04}},
                                  {"turnout", {34, 12}},
                                  {"turnout_off", {32}}});
  const auto got = log.Commands();
  EXPECT_EQ(Ints(got[3], "answer"), std::vector<int>{0});
  EXPECT_EQ(Int(got[3], "speed"), 78);
  EXPECT_EQ(Ints(got[5], "answer"), (std::vector<int>{0, 78, 0x30, 78}));
  close(client);
  EXPECT_EQ(WEXITSTATUS(sim.Stop()), 0);

  std::vector<std::string> lines;
  for (std::string line = sim.ReadLine(); !line.empty(); line = sim.ReadLine()) lines.push_back(line);
  for (const char* want : {"loco 1234: speed 78 of 127, forward, light on", "loco 1234: F9 on",
                           "turnout 12: thrown, coil on", "turnout 12: coil off",
                           "railway: loco 1234: speed 78 of 127, forward, light on, on: F9"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want;
  }
}

// The operator's lines on the control FIFO, from several writers one after
// the other, become changes that the program reads; a bad line is refused
// on stderr and harms nothing.
TEST(FerroxSimP50X, ControlFifoLinesBecomeChangesTheProgramReads) {
  Folder dir;
  WriteFile(dir / "stdin", "");
  const std::string fifo = dir / "control";
  {
    SimProcess sim(SimProcess::Arguments{
        {"--p50x", "--quiet", "--log", dir / "sim.jsonl", "--link", dir / "com1.pty", "--control", fifo},
        dir / "stderr",
        dir / "stdin"});
    ASSERT_EQ(sim.ReadLine().rfind("device ", 0), 0u);
    ASSERT_EQ(sim.ReadLine().rfind("link ", 0), 0u);
    ASSERT_EQ(sim.ReadLine(), "control " + fifo);
    struct stat st {};
    ASSERT_EQ(stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    for (const char* text : {"loco 3 speed 50\npower off\n", "# the keys\nturnout 13 thrown\nloco 3 flarp\n"}) {
      const int writer = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(writer, 0);
      ASSERT_EQ(write(writer, text, std::strlen(text)), ssize_t(std::strlen(text)));
      close(writer);
    }
    LogReader log(dir / "sim.jsonl");
    std::size_t operated = 0;
    ASSERT_TRUE(log.WaitFor([&](const Json& r) { return Text(r, "kind") == "operator" && ++operated == 3; }));

    const int client = OpenClient(dir / "com1.pty");
    ASSERT_GE(client, 0);
    // Locomotives, power went off, turnouts; then the status changed.
    EXPECT_EQ(Ask(client, {kX, 0xC8}, 2), (std::vector<uint8_t>{0xA9, 0x40}));
    EXPECT_EQ(Ask(client, {kX, 0xC9}, 6), (std::vector<uint8_t>{50, 0, 3, 0x80, 50, 0x80}));
    EXPECT_EQ(Ask(client, {kX, 0xCA}, 3), (std::vector<uint8_t>{1, 13, 0x40}));
    EXPECT_EQ(Ask(client, {kX, 0xA2}, 1), std::vector<uint8_t>{0x00});
    EXPECT_EQ(Ask(client, {kX, 0xC8}, 1), std::vector<uint8_t>{0x00});
    close(client);
    EXPECT_EQ(WEXITSTATUS(sim.Stop()), 0);
  }
  const std::string told = ReadWhole(dir / "stderr");
  EXPECT_NE(told.find("unknown word 'flarp'"), std::string::npos) << told;
  EXPECT_NE(told.find("\"loco 3 flarp\" ignored"), std::string::npos) << told;
  EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
  EXPECT_FALSE(std::filesystem::exists(fifo)) << "the FIFO the simulator made is removed";
}

TEST(FerroxSimP50X, StdinLinesAreTheBoxKnobToo) {
  Folder dir;
  WriteFile(dir / "stdin", "loco 7 f12 on\nfault old-firmware on\n");
  SimProcess sim(SimProcess::Arguments{{"--p50x", "--quiet", "--log", dir / "sim.jsonl", "--link", dir / "com1.pty"},
                                       {},
                                       dir / "stdin"});
  sim.ReadLine();
  sim.ReadLine();
  LogReader log(dir / "sim.jsonl");
  std::size_t operated = 0;
  ASSERT_TRUE(log.WaitFor([&](const Json& r) { return Text(r, "kind") == "operator" && ++operated == 2; }));
  const int client = OpenClient(dir / "com1.pty");
  ASSERT_GE(client, 0);
  EXPECT_EQ(Ask(client, {kX, 0x8D, 7, 0}, 2), (std::vector<uint8_t>{0x00, 0x08}));
  EXPECT_EQ(Ask(client, {kX, 0x8E, 7, 0}, 1), std::vector<uint8_t>{0x01}) << "old firmware knows no F17-F28";
  close(client);
}

// A program that looks for the box opens and closes the port several times
// at several rates. Answers that it never read are gone at its next open,
// and every command off the box's rate is flagged.
TEST(FerroxSimP50X, SurvivesAProbingPeer) {
  Folder dir;
  WriteFile(dir / "stdin", "");
  SimProcess sim(SimProcess::Arguments{{"--p50x", "--quiet", "--log", dir / "sim.jsonl", "--link", dir / "com1.pty"},
                                       {},
                                       dir / "stdin"});
  sim.ReadLine();
  sim.ReadLine();
  LogReader log(dir / "sim.jsonl");
  const speed_t rates[] = {B9600, B19200, B4800};
  for (std::size_t round = 0; round < 3; ++round) {
    const int probe = OpenClient(dir / "com1.pty", rates[round], CS8);
    ASSERT_GE(probe, 0);
    WriteCommand(probe, {kX, 0xC4});
    WriteCommand(probe, {0xC4});
    close(probe);  // without reading the answers
    std::size_t closes = 0;
    ASSERT_TRUE(log.WaitFor(
        [&](const Json& r) { return Text(r, "kind") == "port" && !Bool(r, "open") && ++closes == round + 1; }));
  }
  const int client = OpenClient(dir / "com1.pty");
  ASSERT_GE(client, 0);
  EXPECT_EQ(ReadFor(client, std::chrono::milliseconds(100)), std::vector<uint8_t>{}) << "an old answer leaked";
  EXPECT_EQ(Ask(client, {kX, 0xC4}, 1), std::vector<uint8_t>{0x00});
  EXPECT_EQ(Ask(client, {kX, 0x84, 3, 0}, 1), std::vector<uint8_t>{0x0A});
  close(client);

  ASSERT_TRUE(log.WaitForKind("x_loco_query"));
  const auto got = log.Commands();
  ASSERT_EQ(got.size(), 3u * 2 + 2);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(Text(got[i], "flag"), "line_not_2400_8N2") << i;
  EXPECT_FALSE(got[6].contains("flag"));
  EXPECT_EQ(Text(got[6], "line"), "2400 8N2");
}

// A program closes the port and opens it again at once with its first
// command, while the simulator is busy: the close, the reopen and the
// command all wait for it together. The command is the new opener's, and so
// is its answer.
TEST(FerroxSimP50X, AReopenSeenTogetherWithTheCloseKeepsItsFirstAnswer) {
  Folder dir;
  SimProcess sim(SimProcess::Arguments{{"--p50x", "--quiet", "--log", dir / "sim.jsonl", "--link", dir / "com1.pty"}});
  sim.ReadLine();
  sim.ReadLine();
  LogReader log(dir / "sim.jsonl");
  const int first = OpenClient(dir / "com1.pty");
  ASSERT_GE(first, 0);
  EXPECT_EQ(Ask(first, {kX, 0xC4}, 1), std::vector<uint8_t>{0x00});
  sim.Signal(SIGSTOP);
  close(first);
  const int second = OpenClient(dir / "com1.pty");
  ASSERT_GE(second, 0);
  WriteCommand(second, {kX, 0xC4});
  sim.Signal(SIGCONT);
  EXPECT_EQ(ReadFor(second, std::chrono::milliseconds(500)), std::vector<uint8_t>{0x00});
  close(second);
}

TEST(FerroxSimP50X, StartedInP50XOnlyModeItAnswersOnlyBareCommands) {
  Folder dir;
  WriteFile(dir / "stdin", "");
  SimProcess sim(SimProcess::Arguments{{"--p50x-only", "--quiet", "--link", dir / "com1.pty"}, {}, dir / "stdin"});
  sim.ReadLine();
  sim.ReadLine();
  const int client = OpenClient(dir / "com1.pty");
  ASSERT_GE(client, 0);
  WriteCommand(client, {kX, 0xC4});
  EXPECT_EQ(ReadFor(client, std::chrono::milliseconds(300)), std::vector<uint8_t>{});
  EXPECT_EQ(Ask(client, {0xC4}, 1), std::vector<uint8_t>{0x00});
  close(client);
}

// The simulator's own timer finds a coil left on, with no further byte.
TEST(FerroxSimP50X, ACoilLeftOnIsReportedAfterFiveSeconds) {
  Folder dir;
  WriteFile(dir / "stdin", "");
  SimProcess sim(SimProcess::Arguments{{"--p50x", "--quiet", "--log", dir / "sim.jsonl", "--link", dir / "com1.pty"},
                                       {},
                                       dir / "stdin"});
  sim.ReadLine();
  sim.ReadLine();
  const int client = OpenClient(dir / "com1.pty");
  ASSERT_GE(client, 0);
  EXPECT_EQ(Ask(client, {kX, 0xA7}, 1), std::vector<uint8_t>{0x00});
  EXPECT_EQ(Ask(client, {kX, 0x90, 12, 0x40}, 1), std::vector<uint8_t>{0x00});
  LogReader log(dir / "sim.jsonl");
  ASSERT_TRUE(log.WaitForKind("coil_warning"));
  const Json warning = log.Commands().back();
  EXPECT_EQ(Text(warning, "rule"), "too_long");
  EXPECT_EQ(Ints(warning, "addresses"), std::vector<int>{12});
  EXPECT_GE(Number(warning, "seconds"), 5.0);
  EXPECT_LT(Number(warning, "seconds"), 5.3);
  const double on = Number(log.Commands()[1], "t");
  EXPECT_NEAR(Number(warning, "t") - on, 5.0, 0.3);
  close(client);
}

// P50 alone, with the coil rules: no P50X answer, turnouts in turnout words.
TEST(FerroxSimP50X, CoilRulesForP50Alone) {
  Folder dir;
  SimProcess sim(SimProcess::Arguments{{"--coil-rules", "--quiet", "--log", dir / "sim.jsonl", "--link", dir / "com1.pty"}});
  sim.ReadLine();
  sim.ReadLine();
  const int client = OpenClient(dir / "com1.pty");
  ASSERT_GE(client, 0);
  EXPECT_EQ(Ask(client, {kX, 0xC4}, 2), (std::vector<uint8_t>{0x00, 0x00})) << "no P50X: 0xC4 is a feedback read";
  WriteCommand(client, {34, 12});
  WriteCommand(client, {33, 13});
  WriteCommand(client, {32});
  LogReader log(dir / "sim.jsonl");
  ASSERT_TRUE(log.WaitForKind("turnout_off"));
  ExpectCommands(log.Commands(), {{"unknown", {kX}},
                                  {"feedback", {0xC4}},
                                  {"turnout", {34, 12}},
                                  {"turnout", {33, 13}},
                                  {"coil_warning", {}},
                                  {"turnout_off", {32}}});
  EXPECT_EQ(Ints(log.Commands()[4], "addresses"), (std::vector<int>{12, 13}));
  close(client);
}

// A contact set by an operator line waits for 0xCB; a programming task
// takes the time --pt-ms gives it, and the simulator's timer makes its result
// wait for 0xCE with no further byte.
TEST(FerroxSimP50X, ContactLinesAndProgrammingTasksOfTheGivenTime) {
  Folder dir;
  WriteFile(dir / "stdin", "contact 2.5 on\n");
  SimProcess sim(SimProcess::Arguments{
      {"--p50x", "--quiet", "--pt-ms", "400", "--log", dir / "sim.jsonl", "--link", dir / "com1.pty"}, {}, dir / "stdin"});
  sim.ReadLine();
  sim.ReadLine();
  LogReader log(dir / "sim.jsonl");
  ASSERT_TRUE(log.WaitForKind("operator"));
  const Json contact = log.Commands().back();
  EXPECT_EQ(Int(contact, "module"), 2);
  EXPECT_EQ(Int(contact, "contact"), 5);
  const int client = OpenClient(dir / "com1.pty");
  ASSERT_GE(client, 0);
  EXPECT_EQ(Ask(client, {kX, 0xC8}, 1), std::vector<uint8_t>{0x04});
  EXPECT_EQ(Ask(client, {kX, 0xCB}, 4), (std::vector<uint8_t>{2, 0x08, 0x00, 0x00}));

  EXPECT_EQ(Ask(client, {kX, 0xF0, 29, 0}, 1), std::vector<uint8_t>{0x00});
  ASSERT_TRUE(log.WaitForKind("programming_done"));
  const auto got = log.Commands();
  const Json& done = got.back();
  EXPECT_EQ(Int(done, "value"), 6);
  EXPECT_EQ(Int(done, "status"), 0);
  const Json& begun = got[got.size() - 2];
  EXPECT_EQ(Text(begun, "kind"), "x_programming");
  EXPECT_GE(Number(done, "t") - Number(begun, "t"), 0.4);
  EXPECT_LT(Number(done, "t") - Number(begun, "t"), 0.7);
  EXPECT_EQ(Ask(client, {kX, 0xC8}, 3), (std::vector<uint8_t>{0x80, 0x80, 0x01}));
  EXPECT_EQ(Ask(client, {kX, 0xCE}, 3), (std::vector<uint8_t>{2, 0x00, 6}));
  close(client);
  EXPECT_EQ(WEXITSTATUS(sim.Stop()), 0);
}

TEST(FerroxSimP50X, RefusesABadTaskTime) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--p50x", "--pt-ms", "0"}, {"--p50x", "--pt-ms", "600001"}, {"--p50x", "--pt-ms", "12ms"},
        {"--p50x", "--pt-ms", "-5"}, {"--p50x", "--pt-ms", "%s%n"}, {"--pt-ms", "400"}}) {
    SCOPED_TRACE(args[args.size() - 1]);
    Folder dir;
    std::vector<std::string> all = args;
    all.insert(all.end(), {"--quiet", "--link", dir / "com1.pty"});
    SimProcess sim(SimProcess::Arguments{all, dir / "stderr"});
    ASSERT_EQ(sim.ReadLine(), "") << "started anyway";
    const int status = sim.Wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    const std::string told = ReadWhole(dir / "stderr");
    EXPECT_NE(told.find("--pt-ms"), std::string::npos) << told;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "com1.pty")));
  }
}

}  // namespace
}  // namespace ferrox::sim
