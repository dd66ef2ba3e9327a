/* The core binds pow to its oldest glibc version, so that the shared
   library loads on old systems (threshold/criterion.cpp). A static
   executable links glibc's archive, whose symbols carry no version: this
   gives that versioned name to the archive's pow (the same values). Linked
   only into the bundled, fully static tool. */
#include <math.h>

double pellwick_static_pow(double x, double y);
double pellwick_static_pow(double x, double y) { return pow(x, y); }

#if defined(__GLIBC__) && defined(__x86_64__)
__asm__(".symver pellwick_static_pow,pow@GLIBC_2.2.5");
#elif defined(__GLIBC__) && defined(__aarch64__)
__asm__(".symver pellwick_static_pow,pow@GLIBC_2.17");
#endif
