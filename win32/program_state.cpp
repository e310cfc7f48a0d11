#include "win32/program_state.h"

namespace ferrox {

ProgramState& TheProgram() {
  static ProgramState program;
  return program;
}

}  // namespace ferrox
