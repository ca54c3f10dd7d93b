#pragma once

#include <QVector>

#include <algorithm>

// The middle of a set of measurements; the mean of the two middle ones when
// their number is even.
inline double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    const int n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
