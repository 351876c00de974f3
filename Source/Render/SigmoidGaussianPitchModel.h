#pragma once

#include "Render/PitchModel.h"

/** The default pitch model: each note holds its pitch and glides into the
    next along a sigmoid, with small Gaussian bumps before and after each
    transition; rests near notes carry the neighbouring pitch negated
    (unvoiced), and notes carry vibrato.

    The arithmetic (integer divisions, truncations, π as 3.14159) is part of
    the result: the render input and the piano roll both rely on it.
*/
class SigmoidGaussianPitchModel : public PitchModel
{
public:
    explicit SigmoidGaussianPitchModel (Blick::Time contextLengthToUse = Blick::perQuarter);

    /** Copies the records, each starting where the ones before it end. */
    void setNotes (const std::vector<NoteRecord>& records) override;
    std::vector<double> getCurve (Blick::Time from, Blick::Time to, int n) override;
    std::vector<double> getVibratoCurve (Blick::Time from, Blick::Time to, int n) override;

    Blick::Time getContextLength() const noexcept { return contextLength; }
    const std::vector<NoteRecord>& getRecords() const noexcept { return records; }

    /** The formulas, each as the curve uses it. */
    struct Formula
    {
        static constexpr double pi = 3.14159;

        /** 0 below −10, 1 above 10, else 1 / (1 + e^−x). */
        static double sig (double x) noexcept;

        /** The time of sample i: from + (i × (to − from)) / n, the product
            in 128 bits. */
        static Blick::Time sampleTime (Blick::Time from, Blick::Time to, int n, std::int64_t i) noexcept;

        /** The sample index of a position: ((x − from) × n) / (to − from),
            truncated toward zero, the product in 128 bits. */
        static std::int64_t sampleIndex (Blick::Time x, Blick::Time from, Blick::Time to, int n) noexcept;

        /** max (0.3 × width, 2,756,250), truncated to a whole blick. */
        static Blick::Time sigma (Blick::Time width) noexcept;

        /** amplitude × e^(−0.5 × (⌊t⌋ / σ)²), ⌊t⌋ truncated to a whole
            blick. */
        static double bump (double amplitude, double t, Blick::Time sigma) noexcept;

        /** 0.5 + 0.5 cos (π + π × x): rises from 0 to 1 over x in [0, 1]. */
        static double fadeIn (double x) noexcept;

        /** 0.5 + 0.5 cos (π × x): falls from 1 to 0 over x in [0, 1]. */
        static double fadeOut (double x) noexcept;

        /** sin (2π f t + phase) × min (1, (length − t) / wr, t / wl) × depth × 0.5. */
        static double vibrato (double f, double t, double phase, double length, double wl, double wr, double depth) noexcept;
    };

private:
    const Blick::Time contextLength;
    std::vector<NoteRecord> records;
};
