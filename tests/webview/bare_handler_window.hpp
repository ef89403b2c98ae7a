// The baseline of the bridge bench: a bare GTK window with one WebKit view,
// outside the webview layer, whose page sends the bench's long text to a plain
// script message handler with reply; the handler takes the text and returns
// its length. It runs in a process of its own (its allocations must not warm
// the bridge's), and its calls take turns with the bridge's, so that both meet
// the machine at the same moments.
#pragma once

#include <functional>
#include <string_view>

namespace kavio::webview::bench {

// The page script that makes `s`, the long text both bench pages send.
extern const std::string_view kLongTextScript;

// The bare window's process: runs the GTK main loop, sends the text once,
// writes "ready" on stdout, then for each byte read on stdin sends the text
// once more and writes that call's page-side time in milliseconds (-1 when the
// reply was not the text's length) as a line. Returns at the end of stdin.
int run_bare_handler_process();

// Starts `program` (this program, taking its bare window's part) as that
// process, on the main thread's loop.
bool start_bare_handler_process(const char* program, const char* bare_argument);

// One turn of the bare window: `done` gets the call's time, or -1 when the
// process gave none (main thread).
void take_bare_handler_turn(std::function<void(double ms)> done);

}  // namespace kavio::webview::bench
