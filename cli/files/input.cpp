#include "files/input.h"

namespace pw {

void read_input(const std::string &, size_t, Bytes &) { throw Refused("cannot read yet"); }

}  // namespace pw
