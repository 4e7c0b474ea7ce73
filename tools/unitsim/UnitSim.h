#pragma once
// The simulated ignition unit as a library: everything unitsim does apart
// from the terminal, for tests to drive directly.
#include "tools/unitsim/Args.h"
#include "tools/unitsim/Config.h"
#include "tools/unitsim/DeviceMap.h"
#include "tools/unitsim/ExpectedHex.h"
#include "tools/unitsim/Faults.h"
#include "tools/unitsim/Report.h"
#include "tools/unitsim/Unit.h"
