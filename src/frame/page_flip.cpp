#include "frame/page_flip.h"

namespace kvr {

uint8_t page_toggle = 0;

}  // namespace kvr
