/*
 * Hands the whole program to kvt::run; main then returns 0.
 */
#include "shell/run.hpp"

int main() {
  kvt::run();
}
