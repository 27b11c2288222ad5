/*
 * Passes the command line on; program_main's result becomes the exit status.
 */
#include "app/program.h"

int main(int argc, char** argv) { return kvr::program_main(argc, argv); }
