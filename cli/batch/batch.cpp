#include "batch/batch.h"

namespace pw {

int run_batch(const Options &) { throw Usage("--out-dir is not built yet"); }
int run_merge(const Options &) { throw Usage("--merge is not built yet"); }

}  // namespace pw
