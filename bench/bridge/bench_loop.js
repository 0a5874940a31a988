// Sequential round trips: 100 untimed, then `count` timed ones; reports n, p50, p99 and mean in
// microseconds, and the smallest step of the page clock seen, through report(query).
function benchLoop(call, report, count) {
  "use strict";
  var times = [];
  var i = 0;
  function finish() {
    times.sort(function (a, b) { return a - b; });
    var step = Infinity;
    for (var k = 1; k < times.length; k++) {
      var d = times[k] - times[k - 1];
      if (d > 0 && d < step) step = d;
    }
    var sum = times.reduce(function (a, b) { return a + b; }, 0);
    function us(ms) { return Math.round(ms * 1000); }
    report("n=" + times.length + "&p50=" + us(times[Math.floor(times.length * 0.5)]) +
           "&p99=" + us(times[Math.min(times.length - 1, Math.floor(times.length * 0.99))]) +
           "&mean=" + us(sum / times.length) + "&clock=" + us(step));
  }
  function fail(err) { report("error=" + encodeURIComponent(String(err))); }
  function next() {
    if (i === count + 100) return finish();
    var t0 = performance.now();
    call().then(function () {
      if (i >= 100) times.push(performance.now() - t0);
      i++;
      next();
    }, fail);
  }
  next();
}

// Runs `block` calls of each of `calls` in turn until each has made `count` + 100 calls; reports
// the page's own mean per call of each, in microseconds, through report(query).
function benchBlocks(calls, report, count, block) {
  "use strict";
  var rounds = Math.ceil((count + 100) / block);
  var round = 0, kind = 0, made = 0;
  var sums = calls.map(function () { return 0; });
  function next() {
    if (round === rounds) {
      var per = rounds * block;
      return report(sums.map(function (sum, k) {
        return "page_mean" + k + "=" + Math.round(sum * 1000 / per);
      }).join("&"));
    }
    var t0 = performance.now();
    calls[kind]().then(function () {
      sums[kind] += performance.now() - t0;
      if (++made === block) {
        made = 0;
        if (++kind === calls.length) { kind = 0; round++; }
      }
      next();
    }, function (err) { report("error=" + encodeURIComponent(String(err))); });
  }
  next();
}

// One raw echo call: posts a text of the bridge call's shape (made once) to the "echo" handler and
// parses the echoed text, as the bridge does with its reply.
var echoCall = (function () {
  "use strict";
  var text = JSON.stringify({ cmd: "get_shell_config", args: {}, origin: self.origin,
                              url: location.href, top: true });
  return function () { return window.webkit.messageHandlers.echo.postMessage(text).then(JSON.parse); };
})();

// Blocks of get_shell_config through the page bridge alternating with blocks of the echo.
function benchBridgeAndEcho(report, count) {
  "use strict";
  benchBlocks([
    function () { return window.desktopBridge.invoke("get_shell_config", {}); },
    echoCall
  ], report, count, 50);
}
