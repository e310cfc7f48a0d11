#pragma once

namespace ferrox {

// Opens /dev/null on each of the standard streams 0, 1 and 2 that a program
// was started without, before it opens anything else: a port opened later
// would otherwise take a stream's number, and what is written to stderr, or
// read as operator lines from stdin, would go to or come from the line.
// POSIX only.
void KeepStandardStreamsOpen();

}  // namespace ferrox
