#pragma once

#include "model/ItemStore.h"
#include "tests/support/RunProgram.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

// Every item as a line, sorted: other programs write a directory's entries
// in an order of their own.
std::string SortedDump(const ItemStore& items);

void Write(const std::string& path, std::string_view bytes);
std::string ReadAll(const std::string& path);
// A file of the length given, sparse.
void MakeFile(const std::string& path, off_t length);

// The odd shapes the scan is tested on: names that are not UTF-8 (unless
// utf8Only: gdu writes those as replacement characters), a newline, a tab, a
// backslash and quotes in names, hard and symbolic links, a sparse file over
// 4 GiB, empty directories and a deep chain.
void MakeOddTree(const std::string& root, bool utf8Only = false);

// The sorted dump of a scan of root by the real reader.
std::string ScanDump(const std::string& root);
