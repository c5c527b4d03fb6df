// Whether the wide kernels run here: the processor and the system (it must keep the 256-bit
// registers across its switches) both support AVX, and the build has the kernels.

#include "dsp/WideKernels.h"

#include <atomic>

namespace quorvel::wide
{
namespace
{
    std::atomic<bool> allowedByTests { true };
} // namespace

bool available() noexcept
{
#if defined(QUORVEL_WIDE_KERNELS) && (defined(__GNUC__) || defined(__clang__))
    // The compiler's own check reads the processor's features and the system's register state.
    static const bool supported = __builtin_cpu_supports ("avx");
    return supported;
#else
    return false;
#endif
}

bool enabled() noexcept
{
    return available() && allowedByTests.load();
}

void allow (bool allowed) noexcept
{
    allowedByTests.store (allowed);
}
} // namespace quorvel::wide
