// Heartbeat on the default GLib main context of the program it is preloaded
// into (bench only, never linked into the program): a 1 ms timer whose gaps
// show how long the main thread was kept from its loop. Every gap of 3 ms or
// more is logged as "<wall clock µs at its end> <gap µs>" to $KAVIO_PROBE_LOG.
// Only the process named kavio-authenticator is probed; LD_PRELOAD is dropped
// so that the programs it starts run without the probe.
#define _GNU_SOURCE
#include <errno.h>
#include <glib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static FILE* probe_log;
static gint64 last_tick;

static gboolean tick(gpointer unused) {
  (void)unused;
  const gint64 now = g_get_monotonic_time();
  const gint64 gap = now - last_tick;
  last_tick = now;
  if (gap >= 3000) {
    fprintf(probe_log, "%" G_GINT64_FORMAT " %" G_GINT64_FORMAT "\n", g_get_real_time(), gap);
    fflush(probe_log);
  }
  return G_SOURCE_CONTINUE;
}

__attribute__((constructor)) static void start_probe(void) {
  const char* path = getenv("KAVIO_PROBE_LOG");
  unsetenv("LD_PRELOAD");
  if (path == NULL || strcmp(program_invocation_short_name, "kavio-authenticator") != 0) return;
  probe_log = fopen(path, "a");
  if (probe_log == NULL) return;
  last_tick = g_get_monotonic_time();
  g_timeout_add_full(G_PRIORITY_HIGH, 1, tick, NULL, NULL);
}
