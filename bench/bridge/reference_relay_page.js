// The reference's page in relay mode: the same loop through window.desktopBridge (the program's
// page script and isolated-world relay) to a native handler that answers at once.
(function () {
  var echo = window.webkit.messageHandlers.echo;
  benchLoop(function () { return window.desktopBridge.invoke("get_shell_config", {}); },
            function (query) { echo.postMessage("done?" + query); },
            BENCH_COUNT);
})();
