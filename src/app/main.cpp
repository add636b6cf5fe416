/*
 * Entry point that hands the whole process to run, which never returns.
 */
#include "app/run.hpp"

int main() {
  kvt::run();
}
