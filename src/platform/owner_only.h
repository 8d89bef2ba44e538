// Security descriptors that give the current user, and no one else, full access: the Windows counterpart of
// mode 700 for a folder and 600 for a file. Used by the Windows files only.
#pragma once

#include <windows.h>

#include <memory>

#include "base/error.h"

namespace quorvel::platform {

struct LocalFreeDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};
using SecurityDescriptor = std::unique_ptr<void, LocalFreeDeleter>;

// Owner-only, protected from the parent folder's inherited entries; for a folder, inherited by what is made in it.
[[nodiscard]] Result<SecurityDescriptor> ownerOnlyDescriptor(bool forFolder);

}  // namespace quorvel::platform
