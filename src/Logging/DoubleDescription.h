#pragma once

#include <QString>

// A double as log lines write it: the shortest text that reads back as the same value,
// always with a decimal point or an exponent so it reads as a floating-point number
// ("28801.0", "0.5", "1e+16", "1.5e-05"); "nan", "inf" and "-inf" for the rest.
QString doubleDescription(double value);
