// A delivery of deep links as the shell reads it: the JSON array of URLs, the links it takes, and
// the whole handler on the headless backend (the pending link and the page's event).
#include "fuzz_support.h"
#include "shell/deep_link_rules.h"
#include "shell_fixture.h"

using namespace quillet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const auto links = shell::read_deep_link_payload(text);
  if (links) {
    for (const auto& link : *links) {
      const auto colon = link.find(':');
      fuzz::require(colon != std::string::npos && colon > 0, "every link has a scheme");
      for (std::size_t i = 0; i < colon; ++i) {
        fuzz::require(!(link[i] >= 'A' && link[i] <= 'Z'), "schemes come in lower case");
      }
    }
    const auto first = shell::first_accepted(*links);
    fuzz::require(!first || shell::accept_link(*first), "the chosen link is one that is taken");
  }

  // The same text as the payload of the platform's new-link event.
  auto& fixture = fuzz::ShellFixture::get();
  const auto taken = fixture.deliver_deep_links(std::string(text));
  fuzz::require(!taken || (links && shell::first_accepted(*links) == taken),
                "the handler keeps exactly the first taken link of a readable delivery");
  return 0;
}
