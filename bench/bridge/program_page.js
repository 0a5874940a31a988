// Replaces the local page's script in the bridge harness. Alternates blocks of get_shell_config
// through the page bridge with blocks of a raw echo over the same transport (a script message
// handler with reply in this same webview, which the harness registers), so that both are timed
// in the same page at the same moments; then reports by opening the region's /result on the
// loopback listener. The native side times both from their arrivals. The page's spinner is hidden
// first: its endless animation repaints every frame and alone multiplies the tail of the round
// trips.
var spinning = document.getElementById("loading");
if (spinning) spinning.hidden = true;

window.desktopBridge.invoke("get_shell_config", {}).then(function (config) {
  var region = config.regions[0].url.replace(/\/$/, "");
  benchBridgeAndEcho(function (query) { location.href = region + "/result?" + query; }, BENCH_COUNT);
}, function (err) {
  document.title = "bench error: " + err;
});
