#include "files/safe_write.h"

namespace pw {

struct SafeWriter::State {
  bool force;
};

SafeWriter::SafeWriter(bool force) : state_(new State{force}) {}
SafeWriter::~SafeWriter() { delete state_; }
void SafeWriter::protect(const std::string &) {}
void SafeWriter::claim(const std::string &) {}
void SafeWriter::commit(std::vector<PendingFile>, const Bytes *) { throw Refused("cannot write yet"); }

}  // namespace pw
