// The reference's page: the same loop over the raw echo alone.
benchLoop(echoCall, function (query) { window.webkit.messageHandlers.echo.postMessage("done?" + query); },
          BENCH_COUNT);
