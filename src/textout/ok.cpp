#include "textout/textout.h"

namespace quorvel::textout {

bool jsonOutput = false;

void OK(std::ostream& out, std::string_view text) {
  // In JSON mode standard output holds only JSON, so success lines are left out.
  if (jsonOutput) return;
  out << "OK: " << safe(text) << '\n';
}

}  // namespace quorvel::textout
