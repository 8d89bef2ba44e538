#include "mcp/server.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <expected>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/quote.h"
#include "mcp/line_reader.h"
#include "mcp/message.h"
#include "mcp/parking.h"
#include "platform/descriptor_io.h"

namespace quorvel::mcp {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr std::array<std::string_view, 4> revisions = {"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25"};
// The only revision that carries JSON-RPC batches.
constexpr std::string_view batchRevision = "2025-03-26";

// Requests running at once, and answers waiting for the output, beyond which reading pauses: far above any
// assistant's burst, but a client that sends without reading cannot make the server grow without bound.
constexpr size_t maxRunning = 1024;
constexpr size_t maxQueuedAnswers = 16;
// Threads that have answered a request and wait for the next one (or for the turn to read); the others end after
// their request. Starting a thread for each request would cost more than a short tool call itself.
constexpr size_t maxIdleWorkers = 4;

constexpr std::array<std::string_view, 8> logLevels = {"debug",    "info",  "notice", "warning",
                                                       "error",    "critical", "alert", "emergency"};

bool validId(const json& id) { return id.is_string() || id.is_number(); }

// Sets line to text in the room line already has, which assigning a new string would give up.
void replace(std::string& line, const std::string& text) { line.assign(text.data(), text.size()); }

// A tool call's answer line up to its text's opening quote, and after its closing quote.
constexpr std::string_view toolResultStart = R"(,"result":{"content":[{"type":"text","text":")";
constexpr std::string_view toolResultEnd = R"("}]}})";
constexpr std::string_view toolErrorEnd = R"("}],"isError":true}})";

// The line buffer of a thread that answers requests, kept from one answer to the next so that its room is reused;
// one grown past this is let go after its answer, so that idle threads do not each hold a long answer's room.
constexpr size_t keptLineBytes = 4 * 1024 * 1024;
// That buffer, owned by the pool thread's own frame: a thread_local string's destructor is run by the C++ runtime
// as the thread exits, and there MinGW-w64's runtime now and then called a garbage destructor as pool threads
// ended (seen under Wine).
thread_local std::string* poolThreadLine = nullptr;

ordered_json annotationsJSON(const Annotations& hints) {
  ordered_json value = ordered_json::object();
  if (hints.destructive) value["destructiveHint"] = *hints.destructive;
  value["idempotentHint"] = hints.idempotent;
  if (hints.openWorld) value["openWorldHint"] = *hints.openWorld;
  value["readOnlyHint"] = hints.readOnly;
  return value;
}

}  // namespace

void ToolAnswer::set(const ToolResult& result) {
  line_.resize(start_);
  appendJSONStringBody(line_, result.text);
  isError_ = result.isError;
}

std::string& ToolAnswer::escapedText() {
  line_.resize(start_);
  isError_ = false;
  return line_;
}

namespace {

// What a thread of the pool does next: take the turn to read the client's messages, or run one request.
struct Turn {
  bool read = false;
  std::function<void()> work;
};

void poolThread(std::shared_ptr<Server::State> state, Turn turn);

}  // namespace

std::string negotiatedRevision(std::string_view requested) {
  for (auto revision : revisions) {
    if (revision == requested) return std::string(revision);
  }
  return std::string(revisions.back());
}

struct Server::State {
  ServerInfo info;
  std::vector<Tool> tools;  // in registration order
  std::map<std::string, size_t, std::less<>> toolByName;
  // tools/list's result, built at the first tools/list: a start that only answers initialize does without.
  std::once_flag toolListBuilt;
  std::string toolList;
  int outFd = -1;

  std::mutex mutex;  // guards what follows, up to writeMutex
  std::condition_variable changed;
  size_t running = 0;
  size_t queuedAnswers = 0;
  std::map<std::string, bool> inFlight;  // request id as JSON -> cancelled
  std::optional<Error> writeError;
  std::string revision;  // negotiated by initialize; empty before
  LineReader* reader = nullptr;
  std::optional<Result<void>> readingEnded;  // how reading the input ended, once it has
  std::condition_variable readingDone;  // its own, so that serve() is not woken by every answer
  std::deque<std::function<void()>> handedOut;  // requests for the idle workers, not yet taken
  bool readingOffered = false;  // the turn to read waits for an idle worker to take it, nudged to
  bool inputWatched = false;    // the turn to read waits for input, which wakes an idle worker itself
  size_t idleWorkers = 0;       // threads parked, or about to park
  bool closing = false;  // the server is gone: idle workers end
  Parking parking;       // where idle workers wait; nudged once for each request handed out and each turn offered

  std::mutex writeMutex;  // one whole answer at a time

  // Writes one answer and a line feed; after a failed write, nothing more is written.
  void write(std::string answer) {
    answer.push_back('\n');
    writeLine(answer);
  }

  // Writes one answer that ends in its line feed, in one piece where the output takes it.
  void writeLine(std::string_view answer) {
    {
      std::lock_guard lock(mutex);
      if (writeError) return;
      ++queuedAnswers;
    }
    std::optional<Error> failure;
    {
      std::lock_guard lock(writeMutex);
      if (!platform::writeAll(outFd, answer)) {
        failure = Error(fmt::format("could not write to the client: {}", systemErrorText(errno)));
      }
    }
    std::lock_guard lock(mutex);
    --queuedAnswers;
    if (failure && !writeError) {
      writeError = std::move(failure);
      if (reader) reader->wake();
      // A turn to read that waits for input may wait for ever: an idle worker takes it now, and finds the wake.
      if (inputWatched) {
        inputWatched = false;
        readingOffered = true;
        parking.nudge();
      }
    }
    changed.notify_all();
  }

  // Waits until there is room for one more request, and counts it as running.
  void admit() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return writeError || (running < maxRunning && queuedAnswers < maxQueuedAnswers); });
    ++running;
  }

  // Whether an idle worker is left for one more thing to hand out; with the mutex held.
  bool idleWorkerFree() const {
    return idleWorkers > handedOut.size() + (readingOffered ? 1 : 0) + (inputWatched ? 1 : 0);
  }

  // Runs an admitted request on an idle worker, else on a new thread; on the calling thread when no thread can be
  // had.
  void start(const std::shared_ptr<State>& self, std::function<void()> work) {
    bool handed;
    {
      std::lock_guard lock(mutex);
      handed = idleWorkerFree();
      if (handed) handedOut.push_back(std::move(work));
    }
    // Woken once the lock is free, the worker does not wake only to wait for it.
    if (handed) {
      parking.nudge();
      return;
    }
    try {
      std::thread(poolThread, self, Turn{false, work}).detach();
    } catch (const std::system_error&) {
      work();
      std::lock_guard lock(mutex);
      finished();
    }
  }

  // Hands the turn to read on to an idle worker, else to a new thread; false when no thread can be had. With
  // nothing read ahead, the idle workers are not woken: the next input wakes one of them (where the system can
  // watch the input so), which saves a wake-up for each request that comes while none runs.
  // Called by the thread that has the turn, which alone uses the reader.
  bool offerReading(const std::shared_ptr<State>& self) {
    bool offered, nudge = false;
    {
      std::lock_guard lock(mutex);
      offered = idleWorkerFree();
      if (offered) {
        // Armed under the lock, so that a worker the input wakes finds the turn waiting for it.
        inputWatched = !reader->hasBuffered() && parking.watchInput();
        readingOffered = nudge = !inputWatched;
      }
    }
    if (offered) {
      if (nudge) parking.nudge();
      return true;
    }
    try {
      std::thread(poolThread, self, Turn{true, {}}).detach();
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  // A request is done; with the mutex held.
  void finished() {
    --running;
    changed.notify_all();
  }

  std::string initialize(const json& id, const json& params) {
    std::string requested;
    if (params.is_object()) {
      auto asked = params.find("protocolVersion");
      if (asked != params.end() && asked->is_string()) requested = asked->get<std::string>();
    }
    std::string chosen = negotiatedRevision(requested);
    {
      std::lock_guard lock(mutex);
      revision = chosen;
    }
    ordered_json result = {
        {"capabilities", {{"logging", ordered_json::object()}, {"tools", {{"listChanged", true}}}}},
        {"instructions", info.instructions},
        {"protocolVersion", chosen},
        {"serverInfo", {{"name", info.name}, {"version", info.version}}},
    };
    return resultAnswer(id, dumpJSON(result));
  }

  // The tool a tools/call names, or the words of the error that refuses the call.
  std::expected<const Tool*, std::string> toolCalled(const json& params) const {
    if (!params.is_object()) return std::unexpected("invalid params: params must be an object");
    auto name = params.find("name");
    if (name == params.end() || !name->is_string()) return std::unexpected("invalid params: name must be a string");
    auto found = toolByName.find(name->get_ref<const std::string&>());
    if (found == toolByName.end()) {
      return std::unexpected(fmt::format("unknown tool {}", quote(name->get_ref<const std::string&>())));
    }
    return &tools[found->second];
  }

  // Checks a call's arguments and runs the tool with them; arguments that do not fit are an error result.
  static void runTool(const Tool& tool, const json& params, bool argumentsTooDeep, ToolAnswer& answer) {
    auto refuse = [&](std::string_view why) { answer.set({fmt::format("validating \"arguments\": {}", why), true}); };
    if (argumentsTooDeep) {
      return refuse(fmt::format("unmarshaling arguments: json: exceeded maximum nesting depth of {}", maxArgumentsDepth));
    }
    static const json none = json::object();
    auto given = params.find("arguments");
    const json& arguments = given == params.end() || given->is_null() ? none : *given;
    if (!arguments.is_object()) {
      return refuse(fmt::format("unmarshaling arguments: json: cannot read {} {} as an object of arguments",
                                arguments.type_name(), dumpJSON(arguments)));
    }
    if (auto valid = validateArguments(tool.arguments, arguments); !valid) return refuse(valid.error().message());
    if (auto fits = checkWholeNumbers(tool.arguments, arguments); !fits) {
      return answer.set({"unmarshaling arguments: " + fits.error().message(), true});
    }
    tool.run(Arguments(arguments), answer);
  }

  // The answer to tools/call, written into line; the tool writes its text there itself.
  void callTool(std::string& line, const json& id, const json& params, bool argumentsTooDeep) {
    auto tool = toolCalled(params);
    if (!tool) return replace(line, errorAnswer(id, invalidParams, tool.error()));
    line = R"({"jsonrpc":"2.0","id":)";
    line += dumpJSON(id);
    line += toolResultStart;
    ToolAnswer answer(line);
    runTool(**tool, params, argumentsTooDeep, answer);
    line += answer.isError() ? toolErrorEnd : toolResultEnd;
  }

  // tools/list's result: every tool with its input schema, by name.
  std::string buildToolList() const {
    ordered_json list = ordered_json::array();
    std::vector<size_t> order(tools.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return tools[a].name < tools[b].name; });
    for (size_t i : order) {
      const Tool& tool = tools[i];
      list.push_back({{"name", tool.name},
                      {"description", tool.description},
                      {"inputSchema", inputSchema(tool.arguments)},
                      {"annotations", annotationsJSON(tool.annotations)}});
    }
    return dumpJSON(ordered_json{{"tools", std::move(list)}});
  }

  // The answer to a request other than initialize, written into line.
  void answer(std::string& line, const json& id, const std::string& method, const json& params,
              bool argumentsTooDeep) {
    if (method == "tools/call") return callTool(line, id, params, argumentsTooDeep);
    replace(line, otherAnswer(id, method, params));
  }

  std::string otherAnswer(const json& id, const std::string& method, const json& params) {
    if (method == "ping") return resultAnswer(id, "{}");
    if (method == "tools/list") {
      std::call_once(toolListBuilt, [this] { toolList = buildToolList(); });
      return resultAnswer(id, toolList);
    }
    if (method == "logging/setLevel") {
      const json* level = params.is_object() && params.contains("level") ? &params["level"] : nullptr;
      for (auto known : logLevels) {
        if (level && level->is_string() && level->get_ref<const std::string&>() == known) {
          return resultAnswer(id, "{}");
        }
      }
      return errorAnswer(id, invalidParams, "invalid params: level must be a logging level such as \"info\"");
    }
    return errorAnswer(id, methodNotFound, fmt::format("method not found: {}", quote(method)));
  }

  void notification(const std::string& method, const json& params) {
    if (method != "notifications/cancelled" || !params.is_object()) return;
    auto requestId = params.find("requestId");
    if (requestId == params.end() || !validId(*requestId)) return;
    std::lock_guard lock(mutex);
    auto call = inFlight.find(requestId->dump());
    if (call != inFlight.end()) call->second = true;
  }
};

namespace {

// Collects the answers of one batch and writes them as one array once the last is in.
class BatchAnswers {
 public:
  explicit BatchAnswers(std::shared_ptr<Server::State> state) : state_(std::move(state)) {}
  void expect() {
    std::lock_guard lock(mutex_);
    ++pending_;
  }
  // Takes an answer (a copy of it), or nullptr for a message that gets none.
  void add(const std::string* answer) {
    std::vector<std::string> all;
    {
      std::lock_guard lock(mutex_);
      if (answer) answers_.push_back(*answer);
      if (--pending_ > 0 || answers_.empty()) return;
      all = std::move(answers_);
    }
    state_->write(fmt::format("[{}]", fmt::join(all, ",")));
  }

 private:
  std::shared_ptr<Server::State> state_;
  std::mutex mutex_;
  size_t pending_ = 0;
  std::vector<std::string> answers_;
};

}  // namespace

Server::Server(ServerInfo info) : state_(std::make_shared<State>()) { state_->info = std::move(info); }

Server::~Server() {
  // Calls still running finish; idle workers end now rather than wait for work that will not come.
  std::unique_lock lock(state_->mutex);
  state_->closing = true;
  state_->parking.close();
  state_->changed.wait(lock, [&] { return state_->idleWorkers == 0; });
}

void Server::addTool(Tool tool) {
  state_->toolByName[tool.name] = state_->tools.size();
  state_->tools.push_back(std::move(tool));
}

namespace {

// Where an answer goes: it is handed over without its line feed (nullptr for a message that gets none), in a
// buffer the receiver may change.
using Deliver = std::function<void(std::string*)>;

// Handles one message: answers initialize and takes notifications at once, in order; for any other request, gives
// back the work that answers it, to run on a thread of its own. deliver gets the answer, or nullptr for a message
// that gets none.
std::function<void()> dispatch(const std::shared_ptr<Server::State>& state, const json& message,
                               bool argumentsTooDeep, const Deliver& deliver) {
  const json null;
  auto answer = [&](std::string text) -> std::function<void()> {
    deliver(&text);
    return {};
  };
  if (!message.is_object()) return answer(errorAnswer(null, invalidRequest, "invalid request: not an object"));
  auto idField = message.find("id");
  bool hasId = idField != message.end();
  if (hasId && !validId(*idField)) {
    return answer(errorAnswer(null, invalidRequest, "invalid request: id must be a string or a number"));
  }
  const json& id = hasId ? *idField : null;
  auto version = message.find("jsonrpc");
  if (version == message.end() || *version != "2.0") {
    return answer(errorAnswer(id, invalidRequest, "invalid request: jsonrpc must be \"2.0\""));
  }
  auto methodField = message.find("method");
  if (methodField == message.end()) {
    // An answer to a request of ours; this server sends none, so there is nothing to match it with.
    if (hasId && (message.contains("result") || message.contains("error"))) {
      deliver(nullptr);
      return {};
    }
    return answer(errorAnswer(id, invalidRequest, "invalid request: method is missing"));
  }
  if (!methodField->is_string()) return answer(errorAnswer(id, invalidRequest, "invalid request: method must be a string"));
  std::string method = methodField->get<std::string>();
  auto paramsField = message.find("params");
  json params = paramsField == message.end() ? json::object() : *paramsField;
  if (!hasId) {
    state->notification(method, params);
    deliver(nullptr);
    return {};
  }
  if (method == "initialize") return answer(state->initialize(id, params));
  std::string key = id.dump();
  {
    std::lock_guard lock(state->mutex);
    state->inFlight.emplace(key, false);
  }
  return [state, id, method, params = std::move(params), argumentsTooDeep, deliver, key] {
    std::string own;  // a call run outside the pool (no thread could be had) writes into a line of its own
    std::string& line = poolThreadLine != nullptr ? *poolThreadLine : own;
    state->answer(line, id, method, params, argumentsTooDeep);
    bool cancelled = false;
    {
      std::lock_guard lock(state->mutex);
      auto call = state->inFlight.find(key);
      if (call != state->inFlight.end()) {
        cancelled = call->second;
        state->inFlight.erase(call);
      }
    }
    // A cancelled request gets no answer.
    deliver(cancelled ? nullptr : &line);
    if (line.capacity() > keptLineBytes) std::string().swap(line);
  };
}

// Reads and handles the client's messages in order until one is a request to run on the reading thread, which it
// gives back, admitted (counted as running); the requests of a batch go to threads of their own. Empty once the
// input has ended or failed, which is noted for serve().
std::function<void()> readMessages(const std::shared_ptr<Server::State>& state) {
  LineReader& reader = *state->reader;
  Deliver direct = [state](std::string* answer) {
    if (!answer) return;
    answer->push_back('\n');
    state->writeLine(*answer);
  };
  Result<void> ended;
  for (;;) {
    auto line = reader.next();
    if (!line) {
      ended = fail(Error::wrap("could not read the client's messages: ", line.error()));
      break;
    }
    if (!*line) break;
    std::string& text = **line;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.find_first_not_of(" \t") == std::string::npos) continue;
    auto parsed = parseLine(text);
    if (!parsed) {
      state->write(errorAnswer(json(), parseError, "parse error: " + parsed.error().message()));
      continue;
    }
    if (parsed->tooDeep) {
      state->write(errorAnswer(json(), parseError,
                               fmt::format("parse error: json: exceeded maximum nesting depth of {}", maxMessageDepth)));
      continue;
    }
    const json& value = parsed->value;
    if (!value.is_array()) {
      auto work = dispatch(state, value, parsed->argumentsTooDeep.contains(0), direct);
      if (!work) continue;
      state->admit();
      return work;
    }
    bool batches;
    {
      std::lock_guard lock(state->mutex);
      batches = state->revision == batchRevision;
    }
    if (!batches || value.empty()) {
      state->write(errorAnswer(json(), invalidRequest,
                               value.empty() ? "invalid request: an empty batch"
                                             : "invalid request: batches are not part of the protocol revision in use"));
      continue;
    }
    auto batch = std::make_shared<BatchAnswers>(state);
    batch->expect();  // held until every message is handed out
    for (size_t i = 0; i < value.size(); ++i) {
      batch->expect();
      auto work = dispatch(state, value[i], parsed->argumentsTooDeep.contains(i),
                           [batch](std::string* answer) { batch->add(answer); });
      if (!work) continue;
      state->admit();
      state->start(state, std::move(work));
    }
    batch->add(nullptr);
  }
  {
    std::lock_guard lock(state->mutex);
    state->readingEnded = std::move(ended);
  }
  state->readingDone.notify_all();
  return {};
}

// A thread of the pool: takes its turn, then waits idle for the next one, unless enough threads wait already. A
// thread that reads a request runs it itself, once it has handed the turn to read on to another thread, so that
// a call waits for no thread to wake, and calls that come while it runs are read and run beside it.
void poolThread(std::shared_ptr<Server::State> state, Turn turn) {
  std::string line;
  poolThreadLine = &line;
  for (;;) {
    bool readOn = false;  // no other thread could take the turn to read: this one goes on after its request
    if (turn.read) {
      turn.work = readMessages(state);
      readOn = turn.work && !state->offerReading(state);
    }
    if (turn.work) turn.work();
    std::unique_lock lock(state->mutex);
    if (turn.work) state->finished();
    if (readOn) {
      turn = {true, {}};
      continue;
    }
    if (state->closing || state->idleWorkers >= maxIdleWorkers) return;
    ++state->idleWorkers;
    // Each wake-up brings at most one thing to take; one that finds nothing left (taken by a worker woken for
    // another reason) parks again.
    for (;;) {
      lock.unlock();
      const Parking::Wake why = state->parking.park();
      lock.lock();
      if (why == Parking::Wake::closed || state->closing) {
        --state->idleWorkers;
        state->changed.notify_all();
        return;
      }
      // Woken for input watched, this worker alone is: it must take the turn, or no one would.
      if (why == Parking::Wake::input && state->inputWatched) {
        state->inputWatched = false;
        state->reader->inputReady();
        turn = {true, {}};
        break;
      }
      if (!state->handedOut.empty()) {
        turn = {false, std::move(state->handedOut.front())};
        state->handedOut.pop_front();
        break;
      }
      if (state->readingOffered) {
        state->readingOffered = false;
        turn = {true, {}};
        break;
      }
    }
    --state->idleWorkers;
  }
}

}  // namespace

Result<void> Server::serve(int inFd, int outFd) {
  auto state = state_;
  state->outFd = outFd;

  LineReader reader(inFd, maxMessageBytes);
  {
    std::lock_guard lock(state->mutex);
    state->reader = &reader;
    state->readingEnded.reset();
    state->parking.setInput(inFd);
  }
  // This thread reads up to the first request that runs on a thread of its own, then hands reading on to the
  // pool, whose threads go on reading and running requests until the input ends. Where no thread can be had, the
  // requests run here, one after the other.
  for (;;) {
    auto work = readMessages(state);
    if (!work) break;
    if (state->offerReading(state)) {
      state->start(state, std::move(work));
      break;
    }
    work();
    std::lock_guard lock(state->mutex);
    state->finished();
  }
  std::unique_lock lock(state->mutex);
  state->readingDone.wait(lock, [&] { return state->readingEnded.has_value(); });
  state->reader = nullptr;
  Result<void> ended = std::move(*state->readingEnded);
  if (ended && state->writeError) ended = fail(*state->writeError);
  return ended;
}

bool Server::settle(std::chrono::milliseconds grace) {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, grace, [&] { return state_->running == 0; });
}

}  // namespace quorvel::mcp
