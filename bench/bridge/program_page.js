// Replaces the local page's script in the bridge harness: times get_shell_config through the
// page bridge, then reports by opening the region's /result on the loopback listener. The page's
// spinner is hidden first: its endless animation repaints every frame, which the reference's static
// page does not do, and it alone multiplies the tail of the round trips.
var spinning = document.getElementById("loading");
if (spinning) spinning.hidden = true;
window.desktopBridge.invoke("get_shell_config", {}).then(function (config) {
  var region = config.regions[0].url.replace(/\/$/, "");
  benchLoop(function () { return window.desktopBridge.invoke("get_shell_config", {}); },
            function (query) { location.href = region + "/result?" + query; },
            BENCH_COUNT);
}, function (err) {
  document.title = "bench error: " + err;
});
