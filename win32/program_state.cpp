#include "win32/program_state.h"

namespace ferrox {
namespace {

std::unique_ptr<ProgramState> gProgram;

}  // namespace

ProgramState& MakeProgram(const LineChoice& choice) {
  if (!gProgram) gProgram = std::make_unique<ProgramState>(choice);
  return *gProgram;
}

ProgramState& TheProgram() { return *gProgram; }

}  // namespace ferrox
