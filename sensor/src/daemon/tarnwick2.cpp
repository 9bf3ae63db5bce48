/*
 * Passes the command line to `mainRun`, whose result becomes the exit status.
 */
#include "sensor/src/daemon/main.h"

int main(int argc, char** argv) { return mainRun(argc, argv); }
