// Kept apart from the tests: Xlib's headers define macros (KeyPress, Bool...) that clash with the
// framework's names.
#include "IgnoredXErrors.h"

#include <X11/Xlib.h>

namespace quorvel::test
{
void ignoreXErrors()
{
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
}
} // namespace quorvel::test
