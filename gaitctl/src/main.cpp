/*
 * Passes the process arguments to main_entry and returns its exit status.
 */
#include <gaitctl/entry.hpp>

int main(int argc, char** argv) { return gaitctl::main_entry(argc, argv); }
