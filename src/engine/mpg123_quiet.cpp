// libsndfile decodes MP3 through libmpg123 but never sets mpg123's quiet
// flag, so mpg123 would print notes of its own ("Warning: Xing stream size
// off…") on our standard error, with no path and not in hushkit's form;
// hushkit says what matters itself (a file cut short is a warning of its
// own). Every handle libsndfile makes comes from mpg123_new, so this one
// makes the handle quiet. On Linux the executable's definition takes the
// place of libmpg123's: the dynamic linker binds libsndfile's call to it.
// The static Windows build wraps the call instead (-Wl,--wrap=mpg123_new).
#include "engine/mpg123_quiet.h"

#include <mpg123.h>

extern "C" {

#ifdef _WIN32
mpg123_handle* __wrap_mpg123_new(const char* decoder, int* error);
mpg123_handle* __wrap_mpg123_new(const char* decoder, int* error) {
#else
mpg123_handle* mpg123_new(const char* decoder, int* error) {
#endif
  mpg123_handle* handle = mpg123_parnew(nullptr, decoder, error);
  if (handle != nullptr) mpg123_param2(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  return handle;
}

}  // extern "C"

namespace hush {

void KeepMpg123Quiet() {}

}  // namespace hush
