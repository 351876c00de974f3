#include "Render/SigmoidGaussianPitchModel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
__extension__ typedef __int128 Wide;

constexpr Blick::Time sigmaFloor = 2756250;
constexpr Blick::Time lastSigmaL = 22050000;
constexpr Blick::Time vibratoWidthFloor = 5512500;

std::int64_t saturate (Wide v) noexcept
{
    if (v > (Wide) std::numeric_limits<std::int64_t>::max())
        return std::numeric_limits<std::int64_t>::max();
    if (v < (Wide) std::numeric_limits<std::int64_t>::min())
        return std::numeric_limits<std::int64_t>::min();
    return (std::int64_t) v;
}

Blick::Time endOf (const PitchModel::NoteRecord& r) noexcept
{
    return saturate ((Wide) r.start + r.duration);
}
} // namespace

using F = SigmoidGaussianPitchModel::Formula;

double F::sig (double x) noexcept
{
    if (x < -10.0)
        return 0.0;
    if (x > 10.0)
        return 1.0;
    return 1.0 / (1.0 + std::exp (-x));
}

Blick::Time F::sampleTime (Blick::Time from, Blick::Time to, int n, std::int64_t i) noexcept
{
    return saturate ((Wide) from + ((Wide) i * ((Wide) to - from)) / n);
}

std::int64_t F::sampleIndex (Blick::Time x, Blick::Time from, Blick::Time to, int n) noexcept
{
    return saturate ((((Wide) x - from) * n) / ((Wide) to - from));
}

Blick::Time F::sigma (Blick::Time width) noexcept
{
    return std::max ((Blick::Time) (0.3 * (double) width), sigmaFloor);
}

double F::bump (double amplitude, double t, Blick::Time s) noexcept
{
    const double q = std::trunc (t) / (double) s;
    return amplitude * std::exp (-0.5 * q * q);
}

double F::fadeIn (double x) noexcept
{
    return 0.5 + 0.5 * std::cos (pi + pi * x);
}

double F::fadeOut (double x) noexcept
{
    return 0.5 + 0.5 * std::cos (pi * x);
}

double F::vibrato (double f, double t, double phase, double length, double wl, double wr, double depth) noexcept
{
    const double envelope = std::min ({ 1.0, (length - t) / wr, t / wl });
    return std::sin (2.0 * pi * f * t + phase) * envelope * depth * 0.5;
}

//==============================================================================
SigmoidGaussianPitchModel::SigmoidGaussianPitchModel (Blick::Time contextLengthToUse)
    : contextLength (contextLengthToUse)
{
}

void SigmoidGaussianPitchModel::setNotes (const std::vector<NoteRecord>& newRecords)
{
    records = newRecords;
    Blick::Time start = 0;
    for (auto& r : records)
    {
        r.start = start;
        start = saturate ((Wide) start + r.duration);
    }
}

std::vector<double> SigmoidGaussianPitchModel::getCurve (Blick::Time from, Blick::Time to, int n)
{
    if (n <= 0)
        return {};

    std::vector<double> y ((size_t) n, 0.0);
    if (to <= from)
        return y;

    const Blick::Time s = saturate (((Wide) to - from) / n);
    // Fewer blicks than samples: the step is taken as 1 blick, so that u
    // and the half-step offset stay defined.
    const Blick::Time step = std::max<Blick::Time> (s, 1);
    const std::int64_t u = contextLength / step;
    const auto nearest = [&] (Blick::Time x) { return F::sampleIndex (saturate ((Wide) x + step / 2), from, to, n); };
    const auto timeAt = [&] (std::int64_t i) { return F::sampleTime (from, to, n, i); };

    const int count = (int) records.size();
    for (int k = 0; k < count; ++k)
    {
        const auto& cur = records[(size_t) k];
        const bool isLast = k == count - 1;
        const auto& next = isLast ? cur : records[(size_t) k + 1];
        const Blick::Time curEnd = endOf (cur);

        const std::int64_t is = nearest (cur.start);
        const std::int64_t ie = nearest (curEnd);
        const std::int64_t in = nearest (endOf (next));
        const std::int64_t c = ie - is;
        const std::int64_t d = in - ie;

        double pc = (double) cur.pitch;
        double pn = (double) next.pitch;

        const Blick::Time sigmaR = F::sigma (cur.tF0Right);
        Blick::Time o = 0;
        double dL = 0.0;
        Blick::Time sigmaL = lastSigmaL;
        if (! isLast)
        {
            o = -next.tF0Offset;
            dL = next.dF0Left;
            sigmaL = F::sigma (next.tF0Left);
        }
        const double dR = cur.dF0Right;

        enum class Shape
        {
            rest,
            noteThenRest,
            notes
        };
        Shape shape = Shape::notes;
        if (cur.isRest)
        {
            shape = Shape::rest;
            pc = k == 0 ? pn : (double) records[(size_t) k - 1].pitch;
        }
        else if (next.isRest && ! isLast)
        {
            shape = Shape::noteThenRest;
            pn = (double) records[(size_t) std::min (k + 2, count - 1)].pitch;
        }

        double aR = 0.0, aL = 0.0, bumpShift = (double) o;
        if (cur.isRest)
        {
            aL = -dL;
            bumpShift = 1.5 * (double) sigmaL;
        }
        else if (next.isRest || isLast)
        {
            aR = -dR;
            bumpShift = -1.5 * (double) sigmaR;
        }
        else if (pn > pc)
        {
            aR = -dR;
            aL = dL;
        }
        else
        {
            aR = dR;
            aL = -dL;
        }

        // Only the samples inside [0, n) are computed.
        const std::int64_t jFrom = std::max<std::int64_t> (0, -is);
        const std::int64_t jTo = std::min<std::int64_t> (c + d, (std::int64_t) n - is);
        for (std::int64_t j = jFrom; j < jTo; ++j)
        {
            const std::int64_t i = is + j;
            const Blick::Time time = timeAt (i);
            double v;
            switch (shape)
            {
                case Shape::rest:
                    v = j < c ? pc + (pn - pc) * F::sig (((double) j / (double) c - 0.5) * 20.0) : pn;
                    break;
                case Shape::noteThenRest:
                    v = j < c ? pc : pc + (pn - pc) * F::sig (((double) (j - c) / (double) d - 0.5) * 20.0);
                    break;
                default:
                {
                    const auto t = (double) saturate ((Wide) time - curEnd + o);
                    v = pc + (pn - pc) * F::sig (t * 3.0 / (double) (sigmaL + sigmaR));
                    break;
                }
            }

            const double t = (double) saturate ((Wide) time - curEnd) + bumpShift;
            v += F::bump (aR, t + 1.5 * (double) sigmaR, sigmaR) + F::bump (aL, t - 1.5 * (double) sigmaL, sigmaL);

            double w;
            if (j < c)
                w = k == 0 ? 1.0 : F::fadeIn ((double) saturate ((Wide) time - cur.start) / (double) cur.duration);
            else
                w = isLast ? 1.0 : F::fadeOut ((double) saturate ((Wide) time - curEnd) / (double) next.duration);

            y[(size_t) i] += w * v;
        }
    }

    const auto unvoice = [&] (std::int64_t first, std::int64_t end, std::int64_t restStart, std::int64_t restEnd, bool open) {
        for (std::int64_t i = std::max<std::int64_t> (first, 0); i < std::min<std::int64_t> (end, n); ++i)
        {
            const bool farFromStart = i - restStart > u;
            const bool farFromEnd = open || restEnd - i > u;
            auto& v = y[(size_t) i];
            v = farFromStart && farFromEnd ? 0.0 : -v;
        }
    };

    for (const auto& r : records)
    {
        if (! r.isRest)
            continue;
        const auto is = nearest (r.start);
        const auto ie = nearest (endOf (r));
        unvoice (is, ie, is, ie, false);
    }

    if (! records.empty())
    {
        const auto ie = nearest (endOf (records.back()));
        unvoice (ie, n, ie, ie, true);
    }

    return y;
}

std::vector<double> SigmoidGaussianPitchModel::getVibratoCurve (Blick::Time from, Blick::Time to, int n)
{
    if (n <= 0)
        return {};

    std::vector<double> y ((size_t) n, 0.0);
    if (to <= from)
        return y;

    const int count = (int) records.size();
    for (int k = 0; k < count; ++k)
    {
        const auto& r = records[(size_t) k];
        if (r.isRest)
            continue;

        const Blick::Time q = std::max<Blick::Time> (r.tF0VbrStart, 0);
        const Blick::Time wl = std::max (r.tF0VbrLeft, vibratoWidthFloor);
        const Blick::Time wr = std::max (r.tF0VbrRight, vibratoWidthFloor);
        if (r.duration <= q)
            continue;

        const Blick::Time c = saturate ((Wide) r.start + q);
        Blick::Time e = endOf (r);
        if (k != count - 1)
            e = saturate ((Wide) e + records[(size_t) k + 1].tF0Offset);

        const auto first = std::max<std::int64_t> (F::sampleIndex (c, from, to, n), 0);
        const auto end = std::min<std::int64_t> (F::sampleIndex (e, from, to, n), n);
        for (std::int64_t i = first; i < end; ++i)
        {
            const auto t = (double) saturate ((Wide) F::sampleTime (from, to, n, i) - c);
            y[(size_t) i] = F::vibrato (r.fF0Vbr, t, r.pF0Vbr, (double) (e - c), (double) wl, (double) wr, r.dF0Vbr);
        }
    }
    return y;
}
