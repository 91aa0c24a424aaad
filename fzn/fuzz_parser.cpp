// libFuzzer entry point: any input either parses or raises a ParseError.
#include <cstddef>
#include <cstdint>
#include <string>

#include "parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    fzn::parse(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const fzn::ParseError&) {
  }
  return 0;
}
