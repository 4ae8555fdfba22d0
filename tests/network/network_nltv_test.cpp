// The time-domain network: its tanh stages, its agreement with the linear
// network for small signals, and block-wise processing.
#include <gtest/gtest.h>

#include "network_support.h"

using rxtest::Harness;
using rxtest::PathSettings;
