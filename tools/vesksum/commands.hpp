// The two things vesksum does: hash inputs and print their lines, or check the inputs
// that digest lists name. Each returns the exit status.
#pragma once

#include "cli.hpp"
#include "console.hpp"
#include "input.hpp"

namespace vesksum {

using vesk_engine::input_limits;

int hash_inputs(const options& opts, const input_limits& limits, console& terminal);
int check_lists(const options& opts, const input_limits& limits, console& terminal);

}  // namespace vesksum
