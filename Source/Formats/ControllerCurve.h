#pragma once

#include "Model/Automation.h"

#include <vector>

/** Controller events of the foreign formats as a held curve: each point is
    added, and a point is held until a sixteenth of a quarter before the
    next one when that is further away; the curve is then thinned. Nothing
    is recorded. Values outside the curve's range are clamped by the curve. */
void importControllerCurve (Automation& automation, const std::vector<Automation::Point>& points);

/** The points importControllerCurve adds before thinning: each point, and
    after it its hold point where the next one lies further away. */
std::vector<Automation::Point> holdControllerPoints (const std::vector<Automation::Point>& points);

/** Sorts a controller's points by position, keeping the order of points at
    the same position. The sensitivity search below runs only forwards, so
    events given out of time order would otherwise meet the wrong one. */
void sortControllerPoints (std::vector<Automation::Point>& points);

/** For each pitch-bend point in order, the sensitivity point in force: the
    last one strictly before it, the first one when none is. Both lists are
    sorted; `sensitivities` is not empty. Calls `convert (bend, sensitivity)`
    and stores the answer as the point's value. */
template <typename Convert>
void applyPitchBendSensitivity (std::vector<Automation::Point>& bends,
                                const std::vector<Automation::Point>& sensitivities, Convert convert)
{
    size_t current = 0;

    for (auto& bend : bends)
    {
        while (current + 1 < sensitivities.size() && sensitivities[current + 1].first < bend.first)
            ++current;

        bend.second = convert (bend.second, sensitivities[current].second);
    }
}
