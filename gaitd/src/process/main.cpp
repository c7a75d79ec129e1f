#include "gaitd/process/daemon.hpp"

int main(int argc, char** argv) {
  return gaitd::main(argc, argv);
}
