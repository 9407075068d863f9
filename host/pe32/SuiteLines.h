// The suite operations the host serves to 32-bit code (SuiteLines.cpp), by suite name and version.
#pragma once

#include <vector>

#include "pe32/Convert.h"

namespace host {
namespace pe32 {

const std::vector<SuiteLines>& suiteLines();
const SuiteLines* findSuiteLines(const char* name, int32_t version);

}  // namespace pe32
}  // namespace host
