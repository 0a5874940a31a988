// The line the primary probe prints for each later launch, "launch cwd=<hex> arg=<hex>...": hex
// keeps any byte of a directory or an argument on one line.
#pragma once

#include <string>
#include <vector>

inline std::string launch_line(const std::string& cwd, const std::vector<std::string>& args) {
  auto hex = [](const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
    return out;
  };
  std::string line = "launch cwd=" + hex(cwd);
  for (const auto& arg : args) line += " arg=" + hex(arg);
  return line;
}
