// quorvel-sandbox: a local imitation of the Quorvel API with a demo account (see options.cpp for its flags).
#include <signal.h>

#include <filesystem>
#include <iostream>
#include <thread>

#include "platform/open_files.h"
#include "sandbox/options.h"
#include "sandbox/server.h"
#include "sandbox/store.h"

namespace {

int failWith(const std::string& message) {
  std::cerr << "Error: " << message << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quorvel::sandbox;
  auto options = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) return failWith(options.error().message());
  if (options->help) {
    std::cout << usage();
    return 0;
  }

  // With --memory the path stays ":memory:" and no folder is made.
  std::string path = ":memory:";
  if (!options->memory) {
    if (options->state.empty()) {
      auto fallback = defaultStatePath();
      if (!fallback) return failWith(fallback.error().message());
      options->state = *fallback;
    }
    path = options->state;
    std::error_code error;
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // The folder is made only when it is missing, and then it is limited to its owner; a folder
    // that exists already keeps its permissions. A failure of either step ends the program.
    if (!folder.empty() && !std::filesystem::exists(folder)) {
      std::filesystem::create_directories(folder, error);
      if (!error) std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
      if (error) return failWith("Couldn't make the folder " + folder.string() + ": " + error.message());
    }
  }

  std::unique_ptr<Db> db;
  try {
    bool seeding = options->seeds.domains > 0;
    // Seeding a state file that already holds a sandbox is refused unless --reset is given.
    if (seeding && !options->reset && stateExists(path)) {
      return failWith(path + " holds a sandbox already; add --reset to seed a new one, or use --memory.");
    }
    db = openState(path, options->reset, options->seeds);
  } catch (const std::exception& failure) {
    return failWith(std::string("Couldn't open the sandbox's state: ") + failure.what());
  }

  // Ctrl-C and SIGTERM stop the server through a thread that waits for them; every other thread blocks them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Threads made after this inherit the mask, so SIGINT and SIGTERM reach only the stopper's
  // sigwait.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // A write to a connection the client has closed then fails with an error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);

  // Each connection takes a descriptor; a client that opens a thousand at once should find room for them.
  quorvel::platform::raisedOpenFileLimit();
  Server server(*db, options->server);
  if (server.bind() == 0) {
    return failWith("Couldn't listen on " + options->server.listen + " port " + std::to_string(options->server.port) +
                    ". Is another program using it? --port 0 takes a free one.");
  }
  // Only the two export lines go to stdout, flushed at once, and the status line goes to stderr,
  // so stdout holds just what a shell can eval.
  std::cout << "export QUORVEL_API_URL=" << server.origin() << "/v1\n"
            << "export QUORVEL_API_KEY=" << apiKey(*db) << "\n"
            << std::flush;
  std::string where = isLoopback(options->server.listen)
                          ? "loopback only"
                          : "on " + options->server.listen + ", beyond loopback: other computers can reach it";
  std::cerr << "quorvel-sandbox: serving the demo account at " << server.origin() << "/v1 (" << where << "); state "
            << (options->memory ? std::string("in memory") : "in " + path) << ". Stop it with Ctrl-C.\n";

  // After a signal arrives, the stopper calls stop(); main joins it once run() returns.
  std::thread stopper([&server, stopSignals] {
    int received = 0;
    sigwait(&stopSignals, &received);
    server.stop();
  });
  server.run();
  stopper.join();
  return 0;
}
