/*
 * Copies the generated icon table's size and RGBA bytes into an Image that owns its pixel vector.
 */
#include "context/generated_tables.h"
#include "context/image.h"

namespace quillet::context {

Image default_window_icon() {
  const generated::IconTable table = generated::default_icon_table();
  return Image{
      .rgba = std::vector<std::uint8_t>(table.rgba.begin(), table.rgba.end()),
      .width = table.width,
      .height = table.height,
  };
}

}  // namespace quillet::context
