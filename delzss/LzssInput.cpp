// The decoder's input block and its refill.
#include "delzss/LzssInput.h"

#include <cstring>

namespace lzss_internal {

// A short fread means end or error; the error flag tells them apart, as the end flag alone would not.
void refill(lzss_input* in) {
  if (in->ended || in->failed) return;
  std::size_t kept = buffered(in);
  std::memmove(in->block, in->next, kept);
  std::size_t want = in->block_size - kept;
  std::size_t got = std::fread(in->block + kept, 1, want, in->stream);
  in->next = in->block;
  in->end = in->block + kept + got;
  if (got < want) {
    if (std::ferror(in->stream))
      in->failed = true;
    else
      in->ended = true;
  }
}

}  // namespace lzss_internal
