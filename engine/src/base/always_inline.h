// Asks the compiler to inline a function called for every byte run, tag or cell of a part,
// where a call would cost more than the work and, inlined, the constants it is given fold in.
#pragma once

#if defined(__GNUC__)
#define TAVREL_ALWAYS_INLINE [[gnu::always_inline]]
#else
#define TAVREL_ALWAYS_INLINE
#endif
