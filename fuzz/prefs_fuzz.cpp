// The preferences file shell.json: the strict text reader and the file reader agree, and what the
// reader accepts is written back in a form that reads as the same choice.
#include <fstream>

#include "fuzz_support.h"
#include "shell/prefs.h"

using namespace quillet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const auto prefs = shell::parse_prefs_text(text);

  static const fuzz::TempDir dir;
  const auto file = dir.path() / "shell.json";
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(text.data(), text.size());
  const shell::Prefs from_file = shell::read_prefs_file(file);
  fuzz::require(from_file.region == prefs.value_or(shell::Prefs{}).region,
                "the file reader gives what the text reader gives, or the defaults");

  if (prefs) {
    std::string written;
    shell::write_prefs_json(*prefs, written);
    const auto again = shell::parse_prefs_text(written);
    fuzz::require(again && again->region == prefs->region,
                  "written preferences read back the same");
  }
  return 0;
}
