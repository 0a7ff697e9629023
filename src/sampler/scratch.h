#pragma once
#include <vector>

// The topic weights of the position being sampled: sized to K by the driver
// before the first sweep, released at its teardown, shared by both sweeps.
extern std::vector<double> vec;
