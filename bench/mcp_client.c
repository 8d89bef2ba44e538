// A lean tool-server client for bench/mcp.js, which builds it with `cc -O2`: the timings it takes are not bounded
// by Node.js's own cost of starting a process (about 10 ms) or of reading long answers.
//
//   mcp_client start RUNS PROGRAM ARGS...   RUNS times: start PROGRAM, send it the initialize request, and time
//                                          until the first line of its answer (or, for a program that answers
//                                          nothing, until it closes its output); prints each time in ms
//   mcp_client calls N PROGRAM ARGS...      starts PROGRAM, initializes, then sends N overview calls one after
//                                          the other, each when the last is answered; prints the wall time of
//                                          the N calls in ms, then the program's user and system CPU in ms
//   mcp_client nothing                      does nothing: the reference program for `start`
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static const char initialize[] =
    "{\"jsonrpc\":\"2.0\",\"id\":0,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2025-11-25\","
    "\"capabilities\":{},\"clientInfo\":{\"name\":\"bench\",\"version\":\"1\"}}}\n";

static void die(const char* what) {
  perror(what);
  exit(2);
}

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct child {
  pid_t pid;
  int in, out;  // its standard input (ours to write) and output (ours to read)
};

static struct child start(char** argv) {
  int to[2], from[2];
  if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) die("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from[1], 1);
  // The program starts with SIGPIPE as it normally would, not ignored as here.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  struct child c;
  int failed = posix_spawn(&c.pid, argv[0], &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) {
    errno = failed;
    die(argv[0]);
  }
  posix_spawn_file_actions_destroy(&actions);
  close(to[0]);
  close(from[1]);
  c.in = to[1];
  c.out = from[0];
  return c;
}

// Writes all of text; a program that has ended (the do-nothing one) takes none of it, which is no failure.
static void send_all(int fd, const char* text, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EPIPE) return;
    if (n <= 0) die("write");
    text += n;
    length -= (size_t)n;
  }
}

// The lines read from one child: a buffer that grows to the longest line.
static char* buffer;
static size_t capacity, filled, taken;

// Reads up to the end of the next line; its length (without the line feed), or -1 at the end of the output.
static long read_line(int fd, const char** line) {
  for (;;) {
    char* end = memchr(buffer + taken, '\n', filled - taken);
    if (end) {
      *line = buffer + taken;
      long length = end - (buffer + taken);
      taken = (size_t)(end - buffer) + 1;
      return length;
    }
    if (taken > 0) {
      memmove(buffer, buffer + taken, filled - taken);
      filled -= taken;
      taken = 0;
    }
    if (capacity - filled < 65536) {
      capacity = capacity * 2 + 65536;
      buffer = realloc(buffer, capacity);
      if (!buffer) die("realloc");
    }
    ssize_t n = read(fd, buffer + filled, capacity - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) die("read");
    if (n == 0) return -1;
    filled += (size_t)n;
  }
}

static struct rusage finish(struct child c) {
  close(c.in);
  const char* line;
  while (read_line(c.out, &line) >= 0) {
  }
  close(c.out);
  int status;
  struct rusage usage;
  if (wait4(c.pid, &status, 0, &usage) < 0) die("wait4");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "%s ended with status %d\n", "the program", status);
    exit(1);
  }
  filled = taken = 0;
  return usage;
}

static double cpu_ms(struct timeval t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; }

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "nothing") == 0) return 0;
  signal(SIGPIPE, SIG_IGN);
  if (argc < 4) {
    fprintf(stderr, "usage: mcp_client start|calls COUNT PROGRAM ARGS... | mcp_client nothing\n");
    return 2;
  }
  long count = atol(argv[2]);
  char** program = argv + 3;
  const char* line;
  if (strcmp(argv[1], "start") == 0) {
    for (long i = 0; i < count; i++) {
      double t0 = now_ms();
      struct child c = start(program);
      send_all(c.in, initialize, sizeof initialize - 1);
      read_line(c.out, &line);
      double t1 = now_ms();
      finish(c);
      printf("%.3f\n", t1 - t0);
    }
    return 0;
  }
  if (strcmp(argv[1], "calls") != 0) {
    fprintf(stderr, "unknown mode %s\n", argv[1]);
    return 2;
  }
  struct child c = start(program);
  send_all(c.in, initialize, sizeof initialize - 1);
  if (read_line(c.out, &line) < 0) die("no answer to initialize");
  double t0 = now_ms();
  char request[160];
  for (long i = 1; i <= count; i++) {
    int length = snprintf(request, sizeof request,
                          "{\"jsonrpc\":\"2.0\",\"id\":%ld,\"method\":\"tools/call\",\"params\":{\"name\":\"overview\","
                          "\"arguments\":{}}}\n",
                          i);
    send_all(c.in, request, (size_t)length);
    long answered = read_line(c.out, &line);
    if (answered < 0) die("no answer to a call");
    // An error result ends so; looking only there keeps the client from reading every answer twice.
    static const char errorEnd[] = "\"isError\":true}}";
    const size_t errorEndLength = sizeof errorEnd - 1;
    if ((size_t)answered >= errorEndLength && memcmp(line + answered - errorEndLength, errorEnd, errorEndLength) == 0) {
      fprintf(stderr, "a call failed: %.*s\n", (int)answered, line);
      return 1;
    }
  }
  double elapsed = now_ms() - t0;
  struct rusage usage = finish(c);
  printf("%.1f %.1f %.1f\n", elapsed, cpu_ms(usage.ru_utime), cpu_ms(usage.ru_stime));
  return 0;
}
