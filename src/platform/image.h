#pragma once

#include "context/image.h"

namespace quillet::platform {

using Image = context::Image;

}  // namespace quillet::platform
