// check() for the three kinds of call the bridge sees: an allowed call of the hosted workbench,
// an allowed call of the local page, and a refused call.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "acl/access_authority.h"
#include "acl/compiled_capabilities.h"

namespace {

using quillet::acl::AccessAuthority;

// Built once, on first call, from the local and remote capability texts together; a failed build
// prints its error and aborts, so no benchmark times a partly built authority.
const AccessAuthority& authority() {
  static const AccessAuthority instance = [] {
    const std::array<std::string_view, 2> texts{quillet::acl::local_capability_json(),
                                                quillet::acl::remote_capability_json()};
    auto built = AccessAuthority::build(texts);
    if (!built) {
      std::cerr << built.error() << "\n";
      std::abort();
    }
    return std::move(*built);
  }();
  return instance;
}

// Checks the answer once before timing: if the presence of a grant differs from expect_allowed,
// the benchmark is skipped with an error rather than timing the wrong path.
void run(benchmark::State& state, std::string_view command, const AccessAuthority::Caller& caller,
         bool expect_allowed) {
  const AccessAuthority& acl = authority();
  if (acl.check(command, caller).has_value() != expect_allowed) {
    state.SkipWithError("unexpected answer");
    return;
  }
  for (auto _ : state) {
    auto grant = acl.check(command, caller);
    // Keeps the returned grant observable so the timed call cannot be optimised away.
    benchmark::DoNotOptimize(grant);
  }
}

void BM_AllowedRemote(benchmark::State& state) {
  // The address carries a path, query and fragment beyond the scheme and host given in the last
  // field.
  run(state, "plugin:os|arch",
      {"main", "main", false, "https://app.example.com/chat/42?tab=files#latest",
       "https://app.example.com"},
      true);
}
BENCHMARK(BM_AllowedRemote);

void BM_AllowedRemoteWithGlobalScope(benchmark::State& state) {
  run(state, "plugin:opener|open_url",
      {"main", "main", false, "https://app.example.com/", "https://app.example.com"}, true);
}
BENCHMARK(BM_AllowedRemoteWithGlobalScope);

void BM_AllowedLocal(benchmark::State& state) {
  // The third field is true and both addresses use the app scheme, the caller shape this harness
  // uses for the local page.
  run(state, "choose_region",
      {"main", "main", true, "app://localhost/index.html", "app://localhost"}, true);
}
BENCHMARK(BM_AllowedLocal);

void BM_RefusedUnknownCommand(benchmark::State& state) {
  // Same origin as the allowed plugin:os|arch call, so the refusal comes from the command.
  run(state, "plugin:os|hostname",
      {"main", "main", false, "https://app.example.com/", "https://app.example.com"}, false);
}
BENCHMARK(BM_RefusedUnknownCommand);

void BM_RefusedOtherOrigin(benchmark::State& state) {
  run(state, "set_badge",
      {"main", "main", false, "https://evil.example.net/", "https://evil.example.net"}, false);
}
BENCHMARK(BM_RefusedOtherOrigin);

}  // namespace

BENCHMARK_MAIN();
