// Program entry: options, start-up order, the main loop around the title
// menu, shut-down order.
#pragma once

namespace kvr {

int program_main(int argc, char** argv);
void init_race_buffers();
void title_loop();

}  // namespace kvr
