#include "mcp/message.h"

#include "base/json_message.h"
#include "rawjson/rawjson.h"

namespace quorvel::mcp {
namespace {

using nlohmann::json;

// Keeps track, while a line is read, of where the reader is: which message of a batch, and whether inside a
// tool call's params.arguments. Containers nested too deep are dropped and remembered.
class DepthGuard {
 public:
  explicit DepthGuard(ParsedLine& parsed) : parsed_(parsed) {}

  bool operator()(int depth, json::parse_event_t event, json& value) {
    using Event = json::parse_event_t;
    if (!started_) {
      started_ = true;
      if (event == Event::array_start) batch_ = 1;
    }
    int level = depth - batch_;  // 0 for the message object itself
    if (batch_ == 1 && depth == 1 && event != Event::object_end && event != Event::array_end) {
      message_ = next_++;
      topKey_.clear();
      paramsKey_.clear();
    }
    if (event == Event::key) {
      if (level == 1) {
        topKey_ = value.get<std::string>();
        paramsKey_.clear();
      } else if (level == 2) {
        paramsKey_ = value.get<std::string>();
      }
      return true;
    }
    if (event != Event::object_start && event != Event::array_start) return true;
    bool inArguments = level >= 2 && topKey_ == "params" && paramsKey_ == "arguments";
    if (inArguments && level - 1 > maxArgumentsDepth) {
      parsed_.argumentsTooDeep.insert(message_);
      return false;
    }
    if (!inArguments && level + 1 > maxMessageDepth) {
      parsed_.tooDeep = true;
      return false;
    }
    return true;
  }

 private:
  ParsedLine& parsed_;
  bool started_ = false;
  int batch_ = 0;  // 1 when the line is an array of messages
  size_t message_ = 0, next_ = 0;
  std::string topKey_, paramsKey_;
};

}  // namespace

Result<ParsedLine> parseLine(std::string_view line) {
  ParsedLine parsed;
  DepthGuard guard(parsed);
  try {
    parsed.value = json::parse(line, std::ref(guard));
  } catch (const json::exception& e) {
    auto valid = rawjson::validate(line);
    if (!valid) return fail(valid.error());
    return fail(jsonErrorMessage(e));
  }
  return parsed;
}

std::string dumpJSON(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string dumpJSON(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string resultAnswer(const json& id, std::string_view resultJson) {
  std::string answer = R"({"jsonrpc":"2.0","id":)";
  answer += dumpJSON(id);
  answer += R"(,"result":)";
  answer += resultJson;
  answer += '}';
  return answer;
}

std::string errorAnswer(const json& id, int code, std::string_view message) {
  nlohmann::ordered_json error = {{"code", code}, {"message", message}};
  std::string answer = R"({"jsonrpc":"2.0","id":)";
  answer += dumpJSON(id);
  answer += R"(,"error":)";
  answer += dumpJSON(error);
  answer += '}';
  return answer;
}

}  // namespace quorvel::mcp
