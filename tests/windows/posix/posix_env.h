// The few POSIX calls the shared tests make, on Windows: environment variables, temporary folders, popen.
// Included before every test file of the Windows build; nothing here is part of the program.
//
// The tests name their zones in TZ, as the zone database does ("America/New_York"). Windows programs do not
// read TZ: setting it here puts the Windows zone of that place in place of the computer's zone, with Windows'
// own rules for it.
#pragma once

#include <direct.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/local_zone_windows.h"

inline void useWindowsZone(const char* place) {
  static constexpr struct {
    const char* place;
    const wchar_t* zone;
  } zones[] = {
      {"UTC", L"UTC"},
      {"Asia/Kolkata", L"India Standard Time"},
      {"Europe/Paris", L"Romance Standard Time"},
      {"Europe/Berlin", L"W. Europe Standard Time"},
      {"America/New_York", L"Eastern Standard Time"},
      {"America/Santiago", L"Pacific SA Standard Time"},
  };
  for (const auto& known : zones) {
    if (strcmp(known.place, place) == 0 && quorvel::platform::replaceLocalZone(known.zone)) return;
  }
  fprintf(stderr, "the Windows tests know no Windows zone for TZ=%s\n", place);
  abort();
}

inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && getenv(name) != nullptr) return 0;
  if (strcmp(name, "TZ") == 0) useWindowsZone(value);
  return _putenv_s(name, value);
}

inline int unsetenv(const char* name) { return _putenv_s(name, ""); }

inline char* mkdtemp(char* pattern) {
  if (_mktemp_s(pattern, strlen(pattern) + 1) != 0 || _mkdir(pattern) != 0) return nullptr;
  return pattern;
}

#define popen _popen
#define pclose _pclose
