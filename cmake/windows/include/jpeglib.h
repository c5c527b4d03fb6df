// Windows builds only (see cmake/QuorvelDependencies.cmake). JUCE's JPEG loader includes libjpeg's
// header inside its own namespace and, under MinGW, names that namespace's `boolean`. The Windows
// headers (rpcndr.h) have already declared `boolean` globally, so libjpeg's configuration leaves out
// its own typedef; this makes the global type visible under the name the loader expects.
#if defined(__cplusplus) && defined(__RPCNDR_H__)
typedef ::boolean boolean;
#endif

#include_next <jpeglib.h>
