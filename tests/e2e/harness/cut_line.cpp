#include "tests/e2e/harness/cut_line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/e2e/harness/phone_client.h"

namespace ferrox::e2e {

CutLine::CutLine(uint16_t to) : to_(to) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  socklen_t size = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      ::pipe2(wake_, O_CLOEXEC) != 0)
    throw std::runtime_error("the relay cannot listen on 127.0.0.1");
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Run(); });
}

CutLine::~CutLine() {
  stop_ = true;
  [[maybe_unused]] const ssize_t n = ::write(wake_[1], "x", 1);
  thread_.join();
  for (int fd : {listener_, wake_[0], wake_[1]}) ::close(fd);
}

void CutLine::Cut() {
  cut_ = true;
  cutNow_ = true;
  [[maybe_unused]] const ssize_t n = ::write(wake_[1], "x", 1);
}

void CutLine::Mend() { cut_ = false; }

void CutLine::Run() {
  std::vector<std::pair<int, int>> pairs;  // client, server
  auto closeAll = [&] {
    for (const auto& [a, b] : pairs) ::close(a), ::close(b);
    pairs.clear();
  };
  while (!stop_) {
    std::vector<pollfd> fds = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    for (const auto& [a, b] : pairs) fds.push_back({a, POLLIN, 0}), fds.push_back({b, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), 1000) < 0) continue;
    if (fds[1].revents) {
      char drain[16];
      [[maybe_unused]] const ssize_t n = ::read(wake_[0], drain, sizeof drain);
    }
    if (cutNow_.exchange(false)) closeAll();
    std::vector<std::pair<int, int>> kept;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      bool open = true;
      for (int side = 0; side < 2 && open && fds.size() > 2 + 2 * i + side; ++side) {
        if (!fds[2 + 2 * i + side].revents) continue;
        const int from = side ? pairs[i].second : pairs[i].first;
        const int to = side ? pairs[i].first : pairs[i].second;
        char buffer[65536];
        const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
        open = n > 0 && ::send(to, buffer, std::size_t(n), MSG_NOSIGNAL) == n;
      }
      if (open) kept.push_back(pairs[i]);
      else ::close(pairs[i].first), ::close(pairs[i].second);
    }
    pairs = kept;
    if (fds[0].revents) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const sockaddr_in address = Loopback(to_);
      if (cut_ || server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(client);
        if (server >= 0) ::close(server);
        continue;
      }
      pairs.emplace_back(client, server);
    }
  }
  closeAll();
}

}  // namespace ferrox::e2e
