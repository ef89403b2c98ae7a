/* A test installer that records what runs: its argv[0] (a line appended to
 * $KV_INSTALLER_LOG) and the bytes the kernel executes (/proc/self/exe, into
 * "$KV_INSTALLER_LOG.exe"). */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
int main(int argc, char **argv) {
  const char *log = getenv("KV_INSTALLER_LOG");
  if (!log || argc < 1) return 1;
  char exe[4096];
  snprintf(exe, sizeof exe, "%s.exe", log);
  int in = open("/proc/self/exe", O_RDONLY), out = open(exe, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (in < 0 || out < 0) return 1;
  char buf[65536];
  ssize_t n;
  while ((n = read(in, buf, sizeof buf)) > 0)
    if (write(out, buf, (size_t)n) != n) return 1;
  if (n < 0 || close(out) != 0) return 1;
  FILE *f = fopen(log, "a");
  if (!f) return 1;
  fprintf(f, "%s\n", argv[0]);
  return fclose(f) != 0;
}
