#pragma once

#include "cli/Args.h"

namespace velmora {

// velmora-bench make-tree [--seed S] [--dirs D] [--files F] DIR
Result<int> MakeTreeCommand(Args args);

} // namespace velmora
