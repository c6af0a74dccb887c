// Test material shared by the benches.
#pragma once

#include <cstddef>
#include <string>

namespace bench {

// ANSI art as drawing programs save it: lines of CP437 shade and block
// characters in runs, colour changes and cursor-forward gaps, CR LF at the end.
// The same seed every time, so that figures compare across runs.
std::string MakeAnsiArt(std::size_t bytes);

}  // namespace bench
