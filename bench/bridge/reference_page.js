// The reference's page: the same loop over a raw echo handler. Each call posts a text of the
// relay's shape and parses the echoed text, as the bridge does with its reply.
(function () {
  var echo = window.webkit.messageHandlers.echo;
  var text = JSON.stringify({ cmd: "get_shell_config", args: {}, origin: self.origin,
                              url: location.href, top: true });
  benchLoop(function () { return echo.postMessage(text).then(JSON.parse); },
            function (query) { echo.postMessage("done?" + query); },
            BENCH_COUNT);
})();
