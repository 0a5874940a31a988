// The reference's page in relay mode: blocks of window.desktopBridge.invoke("get_shell_config")
// (the program's page script and isolated-world relay in front of a native handler that answers
// at once) alternate with blocks of the raw echo, in the same page.
benchBridgeAndEcho(function (query) { window.webkit.messageHandlers.echo.postMessage("done?" + query); },
                   BENCH_COUNT);
