/*
 * Defines the one shared weight buffer, empty until it is sized.
 */
#include "sampler/scratch.h"

std::vector<double> vec;
