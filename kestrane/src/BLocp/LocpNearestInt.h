#pragma once

// The nearest integer, halves away from zero for negative values; values in [0, 0.5) give 0.
// Values beyond the int range give its ends.
int LocpNearestInt(float x);
// The value with its fraction cut off (toward zero), held to the int range.
int LocpTruncate(float x);
