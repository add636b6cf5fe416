/*
 * Starts the application. It builds the command table, gathers the plugins, setup step and link
 * callbacks into an AppDefinition, and reads its own arguments from /proc. The context is built on
 * an 8 MiB-stack thread, and then build_and_run takes over. Every exit goes through end_process,
 * with 101 on failure.
 */
#include "app/run.hpp"

#include <pthread.h>

#include <fstream>
#include <iterator>

#include "app/app_setup.hpp"
#include "app/command_table.hpp"
#include "config/app_context.hpp"
#include "framework/plugins/app_builder.hpp"
#include "framework/plugins/single_instance.hpp"
#include "runtime/console.hpp"
#include "runtime/errno_text.hpp"
#include "shell/second_instance.hpp"

namespace kvt {
namespace {

constexpr std::size_t kContextStack = 0x800000;  // 8 MiB

struct ContextJob {
  // Holds a failure until the thread stores the real result.
  Result<AppContext> context = fail("not built");
};

void* context_thread_body(void* job) {
  static_cast<ContextJob*>(job)->context = build_app_context();
  return nullptr;
}

// Builds the context on a thread of its own while this thread waits for it.
AppContext build_context_on_thread() {
  ContextJob job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStack);
  pthread_t thread;
  const int error = pthread_create(&thread, &attributes, context_thread_body, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    console::err(std::string("failed to spawn the context thread with an 8 MiB stack: ") +
                 errno_text(error));
    end_process(101);
  }
  // Waits for the thread, so job.context is read only after it was written.
  pthread_join(thread, nullptr);
  if (!job.context) {
    console::err("the generated application context failed during its creation: " +
                 job.context.error());
    end_process(101);
  }
  return std::move(*job.context);
}

// Splits /proc/self/cmdline on NUL bytes. For example, "kvt\0--x\0" gives {"kvt", "--x"}, and the
// trailing NUL ends the loop because start reaches the size. A last piece with no NUL is kept
// whole through npos, and an unreadable file gives an empty list.
std::vector<std::string> process_args() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    const std::size_t end = all.find('\0', start);
    args.push_back(all.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return args;
}

}  // namespace

void run() {
  const CommandTable commands = build_command_table();
  AppDefinition definition;
  auto second_start = [](AppHandle& app, const std::vector<std::string>& args, const std::string&) {
    on_second_instance(app, args, kDeepLinkScheme);
  };
  definition.plugins = {opener_plugin(true), shell_plugin(),  deep_link_plugin(),
                        fs_plugin(),         dialog_plugin(), single_instance_plugin(second_start)};
  definition.setup = app_setup;
  definition.commands = &commands;
  std::vector<std::string> args = process_args();
  // Keeps a copy of the program path, empty if no arguments were read. A link opened in this
  // instance then reaches the same second-instance handler as {program, url}.
  definition.open_own_link = [program = args.empty() ? std::string() : args.front()](
                                 AppHandle& app, const std::string& url) {
    on_second_instance(app, {program, url}, kDeepLinkScheme);
  };

  const AppContext context = build_context_on_thread();
  auto ended = build_and_run(std::move(definition), context, embedded_page(), std::move(args));
  if (!ended) {
    console::err("error while running the application: " + ended.error());
    end_process(101);
  }
  end_process(*ended);
}

}  // namespace kvt
