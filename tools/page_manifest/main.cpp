// quillet_page_manifest_gen <page-directory> <output.cpp>
// Writes the embedded page tables of the page directory as a C++ source.
#include <cstdio>
#include <fstream>

#include "context/page_manifest.h"
#include "page_manifest/page_manifest_builder.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <page-directory> <output.cpp>\n", argv[0]);
    return 2;
  }
  const auto manifest =
      quillet::tools::build_page_manifest(argv[1], quillet::context::kStyleNoncePlaceholder);
  if (!manifest) {
    std::fprintf(stderr, "page manifest: %s\n", manifest.error().c_str());
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << quillet::tools::emit_manifest_source(*manifest);
  out.close();
  if (!out) {
    std::fprintf(stderr, "page manifest: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
