#include "files/outcome.h"

namespace pw {

std::string Outcome::name() const { return page > 0 ? input + "[" + std::to_string(page) + "]" : input; }
std::string Outcome::describe() const { return found ? "threshold " + format_number(level) : "no threshold (" + reason + ")"; }
std::string Outcome::line() const { return name() + ": " + describe(); }
std::string Outcome::json() const { return "{}"; }
std::string format_number(double value) { return std::to_string(static_cast<long long>(value)); }
std::string format_millis(double) { return "0.0"; }
std::string json_string(const std::string &text) { return "\"" + text + "\""; }

}  // namespace pw
