#include "files/outcome.h"

namespace pw {

std::string Outcome::row() const { return ""; }
std::string Outcome::table_row() const { return ""; }
std::string Outcome::table_heading() { return ""; }
std::optional<Outcome> Outcome::parse(const std::string &) { return std::nullopt; }

}  // namespace pw
