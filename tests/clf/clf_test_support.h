// Scratch folder and fixture files for the language library's tests.
#pragma once

#include "scratch_dir.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <string>
#include <unistd.h>

#include <stdexcept>

namespace clf_test {

using scratch_dir = test_support::scratch_dir;

} // namespace clf_test
