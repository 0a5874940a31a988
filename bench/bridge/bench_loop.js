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
