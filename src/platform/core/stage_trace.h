// An opt-in trace of where start-up time goes, for the start-up benchmark: with WENDRO_TRACE_STAGES=1 in
// the environment, each stage writes "stage: NAME MS ms" to standard error, MS counted from the moment
// the program was loaded. Without it a stage costs one load of a flag.
#pragma once

#include <string_view>

namespace wendro {

// NAME: letters, digits, '_', '.', '-'. Any thread.
void trace_stage(std::string_view name);

}  // namespace wendro
