// Stands in for an update package in the end-to-end cases: it records that it ran, from where, with which
// arguments and environment, as one JSON line appended to $WENDRO_TEST_INSTALLER_RECORD
// ($HOME/fake-installer.jsonl when unset), and exits 0.
#define _GNU_SOURCE
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char line[256 * 1024];
static size_t used;

static void put(const char* s, size_t n) {
  if (n > sizeof line - used) n = sizeof line - used;
  memcpy(line + used, s, n);
  used += n;
}

static void put_text(const char* s) {
  put(s, strlen(s));
}

static void put_string(const char* s) {
  put_text("\"");
  for (const unsigned char* p = (const unsigned char*)s; *p; ++p) {
    char esc[8];
    if (*p == '"' || *p == '\\') {
      esc[0] = '\\';
      esc[1] = (char)*p;
      put(esc, 2);
    } else if (*p < 0x20) {
      snprintf(esc, sizeof esc, "\\u%04x", *p);
      put_text(esc);
    } else {
      put((const char*)p, 1);
    }
  }
  put_text("\"");
}

static void put_number(const char* key, long value) {
  char text[64];
  snprintf(text, sizeof text, ",\"%s\":%ld", key, value);
  put_text(text);
}

int main(int argc, char** argv) {
  char exe[PATH_MAX] = "";
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  exe[n > 0 ? n : 0] = '\0';
  char cwd[PATH_MAX] = "";
  if (!getcwd(cwd, sizeof cwd)) cwd[0] = '\0';

  put_text("{\"exe\":");
  put_string(exe);
  put_text(",\"cwd\":");
  put_string(cwd);
  put_number("pid", (long)getpid());
  put_number("ppid", (long)getppid());
  put_number("sid", (long)getsid(0));
  put_text(",\"args\":[");
  for (int i = 1; i < argc; ++i) {
    if (i > 1) put_text(",");
    put_string(argv[i]);
  }
  put_text("],\"env\":[");
  for (char** e = environ; *e; ++e) {
    if (e != environ) put_text(",");
    put_string(*e);
  }
  put_text("]}\n");

  const char* path = getenv("WENDRO_TEST_INSTALLER_RECORD");
  char fallback[PATH_MAX];
  if (!path || !*path) {
    const char* home = getenv("HOME");
    snprintf(fallback, sizeof fallback, "%s/fake-installer.jsonl", home ? home : ".");
    path = fallback;
  }
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return 1;
  // One write, so two runs never interleave their lines.
  int ok = write(fd, line, used) == (ssize_t)used;
  return close(fd) == 0 && ok ? 0 : 1;
}
