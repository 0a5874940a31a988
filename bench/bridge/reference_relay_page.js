// The reference's page in relay mode: blocks of window.desktopBridge.invoke("get_shell_config")
// (the program's page script and isolated-world relay in front of a native handler that answers
// at once) alternate with blocks of the raw echo, in the same page.
(function () {
  var echo = window.webkit.messageHandlers.echo;
  var text = JSON.stringify({ cmd: "get_shell_config", args: {}, origin: self.origin,
                              url: location.href, top: true });
  benchBlocks([
    function () { return window.desktopBridge.invoke("get_shell_config", {}); },
    function () { return echo.postMessage(text).then(JSON.parse); }
  ], function (query) { echo.postMessage("done?" + query); }, BENCH_COUNT, 50);
})();
