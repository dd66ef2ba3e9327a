// Included by every file whose arithmetic must round as written (E6 in
// kernels.h): the build passes -ffp-contract=off together with this macro,
// so that a file compiled without the flag does not compile at all.
#pragma once

#if !defined(PELLWICK_FP_CONTRACT_OFF)
#error "compile with -ffp-contract=off (and define PELLWICK_FP_CONTRACT_OFF): a*b + c must not be fused"
#endif
