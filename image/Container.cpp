/*
 * Holds the one definition of the marker literal, 34 characters and a terminating null.
 */
#include "image/Container.h"

namespace container {

const char kMarkerLiteral[35] = "ultimate value error ???\nStore!xxx";

}  // namespace container
