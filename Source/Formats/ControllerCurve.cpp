/*
 * Turns time-ordered controller points into a stepped curve. holdControllerPoints inserts a copy
 * of the previous value one gap before each far-off point, and importControllerCurve adds the
 * result to an automation and thins it.
 */
#include "Formats/ControllerCurve.h"

#include <algorithm>

namespace
{
/** A sixteenth of a quarter note. */
constexpr Blick::Time holdGap = 44100000;
} // namespace

std::vector<Automation::Point> holdControllerPoints (const std::vector<Automation::Point>& points)
{
    std::vector<Automation::Point> held;
    held.reserve (points.size() * 2);

    for (size_t i = 0; i < points.size(); ++i)
    {
        held.push_back (points[i]);

        // The difference is taken in __int128 so that far-apart times cannot overflow. Points at 0
        // and 100,000,000 with values 10 and 20 gain a hold point at 55,900,000 with value 10.
        if (i + 1 < points.size() && (__int128) points[i + 1].first - points[i].first > holdGap)
            held.emplace_back (points[i + 1].first - holdGap, points[i].second);
    }

    return held;
}

void importControllerCurve (Automation& automation, const std::vector<Automation::Point>& points)
{
    // An empty list leaves the automation untouched.
    if (points.empty())
        return;

    automation.addPoints (holdControllerPoints (points), false);
    automation.simplify (false, 0, 0, 0.05, 0.002);
}

void sortControllerPoints (std::vector<Automation::Point>& points)
{
    // A stable sort keeps points at equal positions in their given order.
    std::stable_sort (points.begin(), points.end(),
                      [] (const Automation::Point& a, const Automation::Point& b) { return a.first < b.first; });
}
