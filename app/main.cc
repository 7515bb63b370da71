/*
 * Hands the command line to runBitmend, whose result becomes the exit status.
 */
#include "app/run.h"

int main(int argc, char** argv) {
  return runBitmend(argc, argv);
}
