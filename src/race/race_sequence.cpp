// Stand-in until the race sequence exists: backs out at once.
#include "race/race_sequence.h"

namespace kvr {

uint8_t race_sequence() { return 0xFF; }

}  // namespace kvr
