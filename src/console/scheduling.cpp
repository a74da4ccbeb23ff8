// Not built yet: scheduling settings have no effect.
#include "console/scheduling.hpp"

void apply_scheduling() {}
void pin_to_cores() {}
