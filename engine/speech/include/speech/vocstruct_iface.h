// The frame and block classes of the voice data that the vocoder front end
// reads and makes.
#pragma once

#include "series/acoustic.h"
#include "series/vocstruct.h"
