// The baseline of the bridge bench: a bare GTK window with one WebKit view,
// outside the webview layer, whose page sends the bench's long text to a plain
// script message handler with reply; the handler takes the text and returns
// its length.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kavio::webview::bench {

// The page script that makes `s`, the long text both bench pages send.
extern const std::string_view kLongTextScript;

// The line that gives the page-side time of each long-text call, the form the
// bench script reads.
std::string long_text_line(std::string_view what, const std::vector<double>& ms);

// Opens the window, has its page send the text once and then `calls` times,
// one call after the other, prints the times and returns the exit code (0
// when every call was answered with the text's length). Runs the GTK main
// loop on the calling thread; nothing of the webview layer runs.
int run_bare_handler_bench(int calls);

}  // namespace kavio::webview::bench
