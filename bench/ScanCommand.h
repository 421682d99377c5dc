#pragma once

#include "bench/Args.h"
#include "model/ItemStore.h"
#include "platform/DirReader.h"
#include "scan/ScanHost.h"
#include "scan/ScanPending.h"

#include <string>
#include <string_view>

// START as the root's key: one trailing '/' goes, but "/" stays itself.
std::string RootPath(std::string_view start);

// Empties the store, adds START as its one pending root and runs the scan
// once. Everything that turns the start text into work lives here.
RunEnd StartScan(ItemStore& items, ScanHost& host, DirReader& reader, std::string_view start);

// velmora-bench scan [--cluster N] [--threshold N] [--stop-every K] [--quiet] START
int ScanCommand(Args args);
