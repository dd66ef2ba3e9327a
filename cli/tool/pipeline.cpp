#include "tool/pipeline.h"

namespace pw {

void threshold_picture(const Picture &, const Settings &, const Mask *, Work &) {
  throw Refused("cannot threshold yet");
}

}  // namespace pw
