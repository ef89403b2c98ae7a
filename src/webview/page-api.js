// Page-side API of the shell's webview layer (filled in by the bridge).
