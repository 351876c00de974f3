/*
 * Builds a pitch curve, one float per frame, from notes laid end to end from time zero.
 * evaluate_f0_curve sizes the curve and lets add_note_vibrato add vibrato into it. It then forms a
 * window for each note that covers that note and the next. The window holds a base path from the
 * note's pitch to the next one (a logistic, or a straight ramp beside a pause) plus two Gaussian
 * bumps from bump near the boundary. Windows are added in with raised-cosine weights, so
 * neighbouring windows crossfade.
 */
#include "models/f0_curve.h"

#include "dsp/dsp_numeric.h"

#include <algorithm>
#include <cmath>

namespace tovek {

namespace {

// Five decimals, as the curves have always been made.
constexpr double pi_5 = 3.14159;

int64_t curve_length(const std::vector<float>& curve) {
    return static_cast<int64_t>(curve.size());
}

// exp(-x^2 / (2 w^2)) with both squares in single precision; a width that
// is not positive, or whose square is 0, gives no bump.
double bump(double x, double width) {
    // Both squares are taken in float, so a tiny positive width can square to 0; the second test
    // catches that case.
    const auto wf = static_cast<float>(width);
    const float w2 = wf * wf;
    if (!(width > 0) || w2 == 0.0f) return 0.0;
    const auto xf = static_cast<float>(x);
    const float x2 = xf * xf;
    return std::exp(-static_cast<double>(x2) / (2.0 * static_cast<double>(w2)));
}

// p_i + (p_j - p_i) * sigma, sigma of z = kappa * t in single precision. A
// slope that cannot be formed makes the transition a step at its midpoint.
double logistic(double from, double to, double width_sum, float t) {
    // E.g. width_sum 0.3 and t 0.1 give kappa 10, z 1 and sigma about 0.731.
    const auto kappa = static_cast<float>(3.0 / width_sum);
    float sigma;
    // A width sum that is not positive, or so small that kappa is not finite, gives a step
    // instead: t below 0 yields from, otherwise to.
    if (!(width_sum > 0) || !std::isfinite(kappa)) {
        sigma = t < 0.0f ? 0.0f : 1.0f;
    } else {
        const float z = kappa * t;
        if (z < -10.0f)
            sigma = 0.0f;
        else if (z > 10.0f)
            sigma = 1.0f;
        else
            sigma = 1.0f / (1.0f + std::exp(-z));
    }
    return from + (to - from) * static_cast<double>(sigma);
}

// Sample indices: a starts the current note, b starts the next note, c ends the next note, capped
// at the curve length.
struct note_window {
    int64_t a, b, c; // first sample, first sample of part 2, end
};

} // namespace

void add_note_vibrato(const std::vector<f0note>& notes, std::vector<float>& curve,
                      double frame_period) {
    const double dt = frame_period;
    const int64_t n = curve_length(curve);
    double start = 0.0;
    for (const f0note& note : notes) {
        const double s = start;
        const double e = s + note.duration;
        start = e;
        // Start times still advance over the notes skipped here.
        if (is_curve_pause(note.kind) || !(note.duration > note.vbr_start)) continue;
        const double t0 = s + note.vbr_start;
        const double length = e - t0;
        const int64_t k0 = std::max<int64_t>(dsp_trunc_i32(t0 / dt), 0);
        const int64_t k1 = std::min<int64_t>(dsp_trunc_i32(e / dt), n);
        for (int64_t k = k0; k < k1; ++k) {
            const double tau = static_cast<double>(k) * dt - t0;
            // A fade of no length is no fade.
            double g = 1.0;
            // g fades in linearly over vbr_left and fades out linearly over vbr_right up to the
            // note end, capped at 1; e.g. vbr_left 0.1 at tau 0.05 gives 0.5.
            if (note.vbr_left > 0) g = std::min(g, tau / note.vbr_left);
            if (note.vbr_right > 0) g = std::min(g, (length - tau) / note.vbr_right);
            const auto wave = static_cast<float>(std::sin(2.0 * pi_5 * note.vbr_freq * tau));
            const float shaped = wave * static_cast<float>(g);
            auto& sample = curve[static_cast<size_t>(k)];
            sample = static_cast<float>(static_cast<double>(sample) +
                                        static_cast<double>(shaped) * note.vbr_depth);
        }
    }
}

std::vector<float> evaluate_f0_curve(const std::vector<f0note>& notes, bool add_vibrato,
                                     double frame_period, int32_t sample_count) {
    const double dt = frame_period;
    int32_t length = sample_count;
    // E.g. durations 0.5 and 0.25 at dt 0.005 give 150 samples.
    if (length <= 0) {
        double total = 0.0;
        for (const f0note& note : notes) total += note.duration;
        length = std::max(dsp_trunc_i32(total / dt), 0);
    }
    std::vector<float> curve(static_cast<size_t>(length), 0.0f);
    if (add_vibrato) add_note_vibrato(notes, curve, dt);

    const int64_t n = length;
    const double tail_end = static_cast<double>(n) * dt;
    const size_t count = notes.size();
    std::vector<float> window;
    double s = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const f0note& cur = notes[i];
        const bool last = i + 1 == count;
        const f0note& next = last ? cur : notes[i + 1];
        const double d = cur.duration;
        const double e = s + d;
        // The last note pairs with itself and its window runs to the curve end, so its base stays
        // at its own pitch.
        const double d_next = last ? tail_end - s - d : next.duration;

        // f0model::predict_note_parameters stores t_right and t_left divided by 0.3, so this
        // factor gives back its widths.
        const double w_cur = 0.3 * cur.t_right;
        const double w_next = last ? 0.025 : 0.3 * next.t_left;
        const double o = last ? 0.0 : next.t_offset;
        const double a_prep = cur.d_right;
        const double a_over = last ? 0.0 : next.d_left;
        const double p_i = cur.pitch;
        const double p_j = next.pitch;

        const note_window win = {dsp_trunc_i32(s / dt), dsp_trunc_i32(e / dt),
                                 std::min<int64_t>(dsp_trunc_i32((e + d_next) / dt), n)};
        // Only the samples inside the curve are formed; each depends on its
        // own index alone.
        const int64_t k0 = std::max<int64_t>(win.a, 0);
        const int64_t k1 = std::min(win.c, n);
        const double s_i = s;
        s = e;
        if (k1 <= k0) continue;

        const bool cur_pause = is_curve_pause(cur.kind);
        const bool next_pause = is_curve_pause(next.kind);
        const double q = notes[i == 0 ? 0 : i - 1].pitch;
        const double part1 = static_cast<double>(win.b - win.a);
        const double part2 = static_cast<double>(win.c - win.b);

        double amp1, amp2, h;
        // Both bumps are moved by -h. After a pause, h centres the second bump on the boundary;
        // before a pause, it centres the first bump there; between notes, the offset o shifts
        // both. A rise picks -a_prep and +a_over, a fall the opposite.
        if (cur_pause) {
            amp1 = 0.0;
            h = 1.5 * w_next;
            amp2 = -a_over;
        } else if (next_pause) {
            h = -1.5 * w_cur;
            amp1 = -a_prep;
            amp2 = 0.0;
        } else {
            h = o;
            const bool rising = p_j > p_i;
            amp1 = rising ? -a_prep : a_prep;
            amp2 = rising ? a_over : -a_over;
        }

        window.assign(static_cast<size_t>(k1 - k0), 0.0f);
        for (int64_t k = k0; k < k1; ++k) {
            const int64_t l = k - win.a;
            const bool in_part1 = l < win.b - win.a;
            const double l_dt = static_cast<double>(l) * dt;
            double value;
            if (cur_pause) {
                // A straight ramp from the previous pitch q to p_j across part 1, then flat; e.g.
                // part1 40 and l 10 give q + (p_j - q)/4.
                value = in_part1 ? q + static_cast<double>(l) * (p_j - q) / part1 : p_j;
            } else if (next_pause) {
                const double m = static_cast<double>(l - (win.b - win.a));
                value = in_part1 ? p_i : p_i + m * (p_j - p_i) / part2;
            } else {
                // t is 0 where l*dt = d - o, so the logistic's midpoint lies o before the note
                // boundary.
                const auto t =
                    static_cast<float>(static_cast<double>(static_cast<float>(l_dt)) - d + o);
                value = logistic(p_i, p_j, w_cur + w_next, t);
            }
            float sample = static_cast<float>(value);
            const double u = l_dt - d;
            const double bumps =
                amp1 * bump(u + 1.5 * w_cur + h, w_cur) + amp2 * bump(u - 1.5 * w_next + h, w_next);
            sample = static_cast<float>(static_cast<double>(sample) + bumps);
            window[static_cast<size_t>(k - k0)] = sample;
        }

        for (int64_t k = k0; k < k1; ++k) {
            const bool in_part1 = k < win.b;
            double weight = 1.0;
            const auto k_dt = static_cast<double>(static_cast<float>(static_cast<double>(k) * dt));
            // Part 1 fades in by 0.5 + 0.5 cos(pi phi + pi), and part 2 fades out by 0.5 + 0.5
            // cos(pi phi). A sample in note i gets both weights at the same phi, from windows i
            // and i-1, and they sum to about 1; e.g. phi 0.25 gives about 0.146 and 0.854. The
            // first note's part 1 and the last note's part 2 keep weight 1.
            if (in_part1 && i != 0) {
                const auto phi = static_cast<float>((k_dt - s_i) / d);
                weight = 0.5 + 0.5 * std::cos(pi_5 * static_cast<double>(phi) + pi_5);
            } else if (!in_part1 && !last) {
                const auto phi = static_cast<float>((k_dt - e) / d_next);
                weight = 0.5 + 0.5 * std::cos(pi_5 * static_cast<double>(phi));
            }
            auto& out = curve[static_cast<size_t>(k)];
            out = static_cast<float>(static_cast<double>(out) +
                                     weight *
                                         static_cast<double>(window[static_cast<size_t>(k - k0)]));
        }
    }
    return curve;
}

} // namespace tovek
