#pragma once

#include <string>

#include "sim/p50_box.h"
#include "sim/p50x_box.h"

namespace ferrox::sim {

// The log's name of a kind: "speed", "reverse", "functions", "go", "stop",
// "solenoid", "solenoid_off", "feedback", "unknown", "half", "bad_address",
// "line", "port"; in P50X mode also "x_loco", "x_functions", ... (one per
// P50X kind), "text", "turnout", "turnout_off", "coil_warning", "operator".
const char* KindName(EventKind kind);

// One line in plain words, without a line break, such as
// "loco 3: speed 5, forward, light on" or "power off (Stop)". A command that
// came while the line was not 2400 8N2 ends in "[line 9600 8N1, not 2400 8N2]".
std::string DescribeEvent(const BoxEvent& event);

// One JSON object on one line, without a line break: "t", "kind", "bytes",
// "line", the decoded values of the kind, and "flag" for a command that came
// while the line was not 2400 8N2.
std::string EventJson(const BoxEvent& event);

// The same with "mono" after "t": the event's instant on the system's
// monotonic clock (CLOCK_MONOTONIC), in seconds, given the clock's reading
// at t = 0. Other programs can set their own instants beside it.
std::string EventJson(const BoxEvent& event, double monotonicAtZero);

// The state of the whole railway in plain words, one line per locomotive and
// one for power and solenoids, each ending in a line break.
std::string DescribeRailway(const P50Box& station);

// The same for the P50X box: power, mode and rate, turnouts and coils on,
// then one line per locomotive with the functions that are on.
std::string DescribeRailway(const P50XBox& station);

}  // namespace ferrox::sim
