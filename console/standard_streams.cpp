#include "console/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

namespace ferrox {

void KeepStandardStreamsOpen() {
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null > fd) {  // not the lowest free number after all
      dup2(null, fd);
      close(null);
    }
  }
}

}  // namespace ferrox
