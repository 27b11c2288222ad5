#include "race/race_state.h"

namespace kvr {

uint8_t ghost_runs[3][MAX_RUN_BYTES];

}  // namespace kvr
