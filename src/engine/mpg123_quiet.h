// mpg123, which libsndfile decodes MP3 with, made quiet (see the .cpp).
#pragma once

namespace hush {

// Does nothing: calling it keeps the quiet mpg123_new in every program
// that decodes, since a static library's member is linked only when used.
void KeepMpg123Quiet();

}  // namespace hush
