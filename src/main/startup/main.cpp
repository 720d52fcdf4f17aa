/*
 * Runs the program, then ends the process with its exit code.
 */
#include "main/startup/startup.hpp"

int main(int argc, char** argv) {
  app::end_process(app::run_app(argc, argv));
}
