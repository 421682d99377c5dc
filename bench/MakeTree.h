#pragma once

#include "cli/Args.h"

// velmora-bench make-tree [--seed S] [--dirs D] [--files F] DIR
int MakeTreeCommand(Args args);
