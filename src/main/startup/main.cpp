#include "main/startup/startup.hpp"

int main(int argc, char** argv) {
  return app::run_app(argc, argv);
}
