// The one image type of the platform (window icons, tray icons): the decoded RGBA raster of the
// application context.
#pragma once

#include "context/image.h"

namespace quillet::platform {

using Image = context::Image;

}  // namespace quillet::platform
