#include <cstdio>

#include "app_context.hpp"

int main() {
  auto context = kvt::build_app_context();
  if (!context) {
    std::fprintf(stderr, "failed to build the application context: %s\n", context.error().c_str());
    return 101;
  }
  std::printf("%s %s: the window framework is not built yet; nothing to start.\n",
              context->config.product_name.c_str(), context->config.version.to_string().c_str());
  return 0;
}
