#include "webview/command_args.hpp"
