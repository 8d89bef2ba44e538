#include "mcp/parking.h"

namespace quorvel::mcp {

// Nothing to wait on beside the nudges: the input is never watched here (a pipe has no readiness to wait on).
struct Parking::System {};

Parking::Parking() = default;

Parking::~Parking() = default;

void Parking::setInput(int) {}

bool Parking::watchInput() { return false; }

void Parking::nudge() { countNudge(); }

Parking::Wake Parking::park() { return waitCounted(); }

void Parking::close() { closeCounted(); }

}  // namespace quorvel::mcp
