// The benchmark's page scripts (timing loop + page part), embedded at build time.
#pragma once

#include <string_view>

extern const std::string_view kProgramScript;
extern const std::string_view kReferenceScript;
