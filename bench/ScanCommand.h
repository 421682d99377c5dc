#pragma once

#include "bench/Args.h"

// velmora-bench scan [--cluster N] [--threshold N] [--stop-every K] [--quiet] START
// START is the whole start text, as typed into the window, and goes through Go.
int ScanCommand(Args args);
