// The baseline of the bridge bench: a bare GTK window with one WebKit view,
// outside the webview layer, whose page sends the bench's long text to a plain
// script message handler with reply; the handler takes the text and returns
// its length. Its calls take turns with the layer's in the same process, so
// that both meet the same machine at the same moments.
#pragma once

#include <functional>
#include <string_view>

namespace kavio::webview::bench {

// The page script that makes `s`, the long text both bench pages send.
extern const std::string_view kLongTextScript;

// Opens the window (main thread). Its page makes the text and sends it once
// before it is ready for turns.
void open_bare_handler_window();

// Has the page send the text once more and gives the page-side time of that
// call in milliseconds, or a negative time when the reply was not the text's
// length (main thread). A turn asked for before the page is ready starts
// once it is.
void take_bare_handler_turn(std::function<void(double ms)> done);

}  // namespace kavio::webview::bench
