/*
 * Parses the command line into Options in one pass over the arguments, then checks the flags
 * against each other. It also holds the help text and finds the default state file. Each flag is
 * either a switch or takes a value, given as the next argument or after '=' in the same one, and
 * flags that take numbers check their value against a range. Every error comes back as one
 * sentence that names the flag.
 */
#include "sandbox/options.h"

#include <cstdlib>

#include "base/whole_number.h"

namespace quorvel::sandbox {
namespace {

// A plain decimal from low to high, or nothing.
std::optional<long> wholeNumber(std::string_view text, long low, long high) {
  // parseDecimal's result is checked against the range before the cast, so only values within
  // [low, high] are narrowed to long.
  auto value = parseDecimal(text);
  if (!value || *value < low || *value > high) return std::nullopt;
  return static_cast<long>(*value);
}

}  // namespace

std::string usage() {
  return R"(Usage: quorvel-sandbox [flags]

Serves a local imitation of the Quorvel API with a demo account, so that every quorvel command can be tried without
an account and without sending real email. At start it prints the two lines to paste into a shell:
  export QUORVEL_API_URL=http://127.0.0.1:7420/v1
  export QUORVEL_API_KEY=<the demo account's key>

A domain's DNS records are found from its second DNS check on (its first check finds them missing); a domain under
.invalid never resolves. Sent email goes nowhere: it only appears in the activity log.

Flags:
  --state FILE         keep the state in FILE (default: ~/.local/share/quorvel/sandbox.db)
  --memory             keep no state: start from the demo account and forget everything at exit
  --reset              start the state file again from the demo account
  --port N             listen on this port (default 7420; 0 takes a free one)
  --listen ADDRESS     listen on this address instead of 127.0.0.1
  --latency MS         wait this many milliseconds before answering each request
  --rate-limit N/s     answer 429 with Retry-After beyond N requests a second
  --page-size N        the most items one page of a list holds (default 250)
  --seed-domains N     give a new or reset state N more domains, domain-00001.example and on
  --seed-aliases M     with M aliases each, alias-00001 and on
  -h, --help           show this help
)";
}

Result<Options> parseOptions(const std::vector<std::string>& args) {
  Options options;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inlineValue;
    // Only --name=value is split. "-h=x" stays whole and is an unknown flag, and a value may
    // itself hold '=', as --listen=a=b gives "a=b".
    if (size_t equals = name.find('='); name.starts_with("--") && equals != std::string::npos) {
      inlineValue = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    // A value after '=' is used even when it is empty. Otherwise the next argument is taken,
    // whatever it is, so "--state --memory" makes "--memory" the file name and skips it as a flag.
    auto flagValue = [&]() -> Result<std::string> {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= args.size()) return fail(name + " needs a value.");
      return args[++i];
    };
    auto number = [&](long low, long high) -> Result<long> {
      auto text = flagValue();
      if (!text) return fail(text.error());
      auto value = wholeNumber(*text, low, high);
      if (!value) {
        return fail(name + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                    ", not \"" + *text + "\".");
      }
      return *value;
    };
    // Switches refuse "=value", so "--memory=false" is an error rather than turning the switch on.
    auto isSwitch = [&]() -> Result<void> {
      if (inlineValue) return fail(name + " takes no value.");
      return {};
    };

    // Help is only noted and parsing goes on, so an error in a later flag is still reported, and
    // main shows it instead of the help.
    if (name == "-h" || name == "--help") {
      options.help = true;
    } else if (name == "--memory" || name == "--reset") {
      if (auto ok = isSwitch(); !ok) return fail(ok.error());
      (name == "--memory" ? options.memory : options.reset) = true;
    } else if (name == "--state") {
      auto value = flagValue();
      if (!value) return fail(value.error());
      if (value->empty()) return fail("--state needs a file name.");
      options.state = *value;
    } else if (name == "--listen") {
      auto value = flagValue();
      if (!value) return fail(value.error());
      options.server.listen = *value;
    } else if (name == "--port") {
      auto value = number(0, 65535);
      if (!value) return fail(value.error());
      options.server.port = static_cast<int>(*value);
    } else if (name == "--latency") {
      auto value = number(0, 60000);
      if (!value) return fail(value.error());
      options.server.latencyMs = static_cast<int>(*value);
    } else if (name == "--rate-limit") {
      auto value = flagValue();
      if (!value) return fail(value.error());
      std::string text = *value;
      // "20/s" and "20" both give 20; the whole number must be from 1 to 1000000.
      if (text.ends_with("/s")) text.resize(text.size() - 2);
      auto rate = wholeNumber(text, 1, 1000000);
      if (!rate) return fail("--rate-limit takes requests a second, such as 20/s, not \"" + *value + "\".");
      options.server.rateLimit = static_cast<double>(*rate);
    } else if (name == "--page-size") {
      auto value = number(1, 10000);
      if (!value) return fail(value.error());
      options.server.settings.pageSize = static_cast<int>(*value);
    } else if (name == "--seed-domains") {
      auto value = number(0, 100000);
      if (!value) return fail(value.error());
      options.seeds.domains = static_cast<int>(*value);
    } else if (name == "--seed-aliases") {
      auto value = number(0, 1000000);
      if (!value) return fail(value.error());
      options.seeds.aliasesPerDomain = static_cast<int>(*value);
    } else {
      // Anything else, including a bare value with no flag before it, is refused, and the argument
      // is quoted as given, with its "=value".
      return fail("Unknown flag \"" + args[i] + "\". See quorvel-sandbox --help.");
    }
  }
  // These checks come after the loop, so the order of the flags does not matter.
  if (options.memory && (options.reset || !options.state.empty())) {
    return fail("--memory keeps no state, so it goes with neither --state nor --reset.");
  }
  // An explicit --seed-domains 0 counts as absent, so it fails the same way.
  if (options.seeds.aliasesPerDomain > 0 && options.seeds.domains == 0) {
    return fail("--seed-aliases gives aliases to the domains of --seed-domains; give that too.");
  }
  return options;
}

Result<std::string> defaultStatePath() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // XDG_DATA_HOME is used only when it is an absolute path; a relative or empty value falls
  // through to HOME.
  if (data != nullptr && data[0] == '/') return std::string(data) + "/quorvel/sandbox.db";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return fail("Neither XDG_DATA_HOME nor HOME is set; pass --state FILE.");
  return std::string(home) + "/.local/share/quorvel/sandbox.db";
}

}  // namespace quorvel::sandbox
