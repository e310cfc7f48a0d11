#include "qt/phone_server.h"

#include <cstdio>

namespace ferrox {

PhoneServer::PhoneServer(Railway& railway, std::function<void(const std::string&)> log)
    : core_(railway, {{}, std::move(log)}), transport_(core_, nullptr) {}

bool PhoneServer::Start(const CommandLine& commandLine, std::string& error) {
  const QHostAddress address = commandLine.listen.empty()
                                   ? QHostAddress(QHostAddress::Any)
                                   : QHostAddress(QString::fromStdString(commandLine.listen));
  if (!transport_.Listen(address, commandLine.throttlePort, error)) return false;
  if (commandLine.announce)
    std::fprintf(stderr,
                 "ferrox: announcing the phone server on the network is not built into this "
                 "program yet; phones connect to this computer's address, port %u.\n",
                 unsigned(Port()));
  return true;
}

}  // namespace ferrox
