/*
 * Adds exemplar detail to a note-driven f0 curve. Each transition between adjacent notes becomes a
 * six-value query, which is normalised and ranked by weighted L1 distance against the rows of a
 * feature table. The best of the nearest rows is chosen by distance and by how close its curve's
 * column-1 mean around its anchor lies to 1, and it is kept only when that score is at most 0.5.
 * Its column-0 values are then cross-faded around the transition's centre frame and added into the
 * detail. predict builds the base curve and adds this detail. model, features, curves and anchors
 * must be set before the curve is evaluated.
 */
#include "models/exemplar_f0model.h"

#include "dnni/frame_sequence.h"
#include "dsp/dsp_numeric.h"
#include "models/f0_curve.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace tovek {

namespace {

// At most this many nearest exemplars are scored per transition; fewer when the bank has fewer
// rows.
constexpr int32_t candidates_per_transition = 50;
// Weights of the six query columns in the L1 distance: the pause flags in columns 4 and 5 weigh
// most, column 3 least.
constexpr float distance_weights[6] = {1.0f, 1.0f, 1.0f, 0.25f, 5.0f, 5.0f};

// Saturates a 64-bit frame count into the 32-bit range.
int32_t clamp_i32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The curve length: sample_count, or the notes' span in frames; a span that
// is no valid length gives none.
int32_t curve_length(const std::vector<f0note>& notes, double dt, int32_t sample_count) {
    if (sample_count > 0) return sample_count;
    double total = 0.0;
    for (const f0note& n : notes) total += n.duration;
    return std::max(dsp_trunc_i32(total / dt), 0);
}

} // namespace

float exemplar_f0model::window_mean(int32_t index, int32_t before, int32_t after) const {
    constexpr float not_a_mean = std::numeric_limits<float>::quiet_NaN();
    if (curves == nullptr || anchors == nullptr || anchors->value == nullptr) return not_a_mean;
    if (index < 0 || static_cast<size_t>(index) >= curves->children.size() ||
        index >= anchors->value->size())
        return not_a_mean;
    auto* curve = dynamic_cast<const dnni::comp_matrix*>(curves->children[index].get());
    if (curve == nullptr || curve->value == nullptr) return not_a_mean;
    const dnni::matrix& m = *curve->value;

    const int32_t rows = m.rows();
    const int32_t a = dsp_trunc_i32(anchors->value->get(index));
    if (a < 0 || a > rows) return not_a_mean;
    // Up to `before` rows just above the anchor and up to `after` rows from it, clipped to the
    // matrix. For example, rows 10, anchor 4, before 6 and after 8 give 4 and 6, so all ten
    // column-1 values are averaged. Zero rows on both sides give 0/0, a NaN.
    const int32_t nb = std::min(before, a);
    const int32_t na = static_cast<int32_t>(std::min<int64_t>(after, int64_t{rows} - a));
    float sum = 0.0f;
    if (nb > 0)
        for (int32_t r = a - nb; r < a; ++r) sum += m.get(r, 1);
    if (na > 0)
        for (int32_t r = a; r < a + na; ++r) sum += m.get(r, 1);
    // Formed in 64 bits: both counts may be far below zero.
    return sum / static_cast<float>(int64_t{nb} + na);
}

std::vector<exemplar_candidate>
exemplar_f0model::rank_candidates(const std::vector<float>& distances, int32_t k) {
    const auto n = static_cast<int32_t>(distances.size());
    // Indices are sorted by distance, stably so that ties keep index order, with NaN last. k is
    // clamped to 0..n: distances {0.3, NaN, 0.1, 0.3} with k=3 give 2, 0, 3.
    const int32_t count = std::clamp(k, 0, n);
    std::vector<int32_t> order(distances.size());
    std::iota(order.begin(), order.end(), 0);
    // NaN ranks after every number, so the rule stays a strict weak order.
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        const float da = distances[static_cast<size_t>(a)];
        const float db = distances[static_cast<size_t>(b)];
        if (std::isnan(db)) return !std::isnan(da);
        return da < db;
    });
    std::vector<exemplar_candidate> out;
    out.reserve(static_cast<size_t>(count));
    for (int32_t j = 0; j < count; ++j) {
        const int32_t i = order[static_cast<size_t>(j)];
        out.push_back({i, distances[static_cast<size_t>(i)]});
    }
    return out;
}

std::vector<exemplar_candidate> exemplar_f0model::select_candidates(const dnni::vector& query,
                                                                    int32_t count) const {
    // Compares columns 0 to 5 of every feature row with the first six query values.
    const dnni::matrix& table = *features->value;
    float q[6];
    for (int32_t k = 0; k < 6; ++k) q[k] = query.get(k);
    std::vector<float> distances(static_cast<size_t>(table.rows()));
    for (int32_t r = 0; r < table.rows(); ++r) {
        const float x2 = table.get(r, 2);
        float distance = 0.0f;
        // Column-2 values of opposite sign bit that differ by more than 0.001 put the row at
        // distance 100, whatever the other columns hold; for example, 0.5 against -0.2.
        if (std::fabs(x2 - q[2]) > 0.001 && std::signbit(x2) != std::signbit(q[2])) {
            distance = 100.0f;
        } else {
            for (int32_t k = 0; k < 6; ++k)
                distance += distance_weights[k] * std::fabs(table.get(r, k) - q[k]);
        }
        distances[static_cast<size_t>(r)] = distance;
    }
    return rank_candidates(distances, count);
}

std::vector<float> exemplar_f0model::evaluate_exemplar_curve(const std::vector<f0note>& notes,
                                                             int32_t sample_count) const {
    const double dt = model->scale;
    const int32_t length = curve_length(notes, dt, sample_count);
    std::vector<float> curve(static_cast<size_t>(length), 0.0f);
    // Fewer than two notes have no transition, so the curve stays all zeros.
    if (notes.size() < 2) return curve;
    const size_t pairs = notes.size() - 1;

    dnni::frame_sequence queries;
    for (size_t j = 0; j < pairs; ++j) {
        const f0note& a = notes[j];
        const f0note& b = notes[j + 1];
        const bool a_pause = is_feature_pause(a.kind);
        const bool b_pause = is_feature_pause(b.kind);
        const int64_t interval = int64_t{b.pitch} - a.pitch;
        // Query of transition j: both log durations, the pitch interval (0 next to a pause), a
        // centre (half the interval, or the other note's pitch beside a pause, a's when both are
        // pauses) and the two pause flags.
        auto v = model->backend->create_vector(6, true);
        v->set(0, static_cast<float>(std::log(a.duration + 0.001)));
        v->set(1, static_cast<float>(std::log(b.duration + 0.001)));
        v->set(2, a_pause || b_pause ? 0.0f : static_cast<float>(interval));
        float centre = static_cast<float>(0.5 * static_cast<double>(interval));
        if (a_pause) centre = static_cast<float>(b.pitch);
        if (b_pause) centre = static_cast<float>(a.pitch);
        v->set(3, centre);
        v->set(4, a_pause ? 1.0f : 0.0f);
        v->set(5, b_pause ? 1.0f : 0.0f);
        queries.frames.push_back(std::move(v));
    }
    model->exemplar_normalizer->normalize(queries, queries, true);

    const int32_t bank = features->value->rows();
    const int64_t n = length;
    double onset = 0.0; // s_e
    for (size_t e = 0; e < pairs; ++e) {
        const f0note& next = notes[e + 1];
        const double s_next = onset + notes[e].duration;
        // With dt 0.5, note e lasting 4 from onset 0 and the next note lasting 3 with t_offset 1:
        // start 0, centre 6 and end 14, so room_left is 6 and room_right 8 frames.
        const int64_t start = dsp_trunc_i32(onset / dt);
        const int64_t centre = dsp_trunc_i32((s_next - next.t_offset) / dt);
        const int64_t end = dsp_trunc_i32((s_next + next.duration) / dt);
        onset = s_next;
        const int32_t room_left = clamp_i32(centre - start);
        const int32_t room_right = clamp_i32(end - centre);

        const auto candidates =
            select_candidates(*queries.frames[e], std::min(candidates_per_transition, bank));
        float best_score = 1e10f;
        int32_t best = -1;
        for (const exemplar_candidate& cand : candidates) {
            // The coverage mean over the rows the transition would use; a
            // mean of no rows is NaN and loses.
            const float mean = window_mean(cand.index, room_left, room_right);
            // Distance plus half how far the window mean lies from 1; a NaN mean gives a NaN
            // score, which never passes the < test.
            const auto score = static_cast<float>(static_cast<double>(cand.distance) +
                                                  0.5 * std::fabs(1.0 - static_cast<double>(mean)));
            if (score < best_score) {
                best_score = score;
                best = cand.index;
            }
        }
        // The transition keeps no exemplar when the best score exceeds 0.5; a NaN score also fails
        // the <= test.
        if (best < 0 || !(best_score <= 0.5f)) continue;

        // best came from a window_mean that was a number, so its child is a comp_matrix with a
        // value, and its anchor lies within its rows.
        const dnni::matrix& m =
            *dynamic_cast<const dnni::comp_matrix&>(*curves->children[static_cast<size_t>(best)])
                 .value;
        const int64_t rows = m.rows();
        const int64_t anchor = dsp_trunc_i32(anchors->value->get(best));
        // Each fade takes the smaller of the room on its side and 65% of the exemplar's rows on
        // that side of its anchor: anchor 20 of 50 rows with rooms 6 and 8 gives fade_in min(6,
        // 13) = 6 and fade_out min(8, 19) = 8.
        const int64_t fade_in =
            std::min<int64_t>(room_left, dsp_trunc_i32(0.65 * static_cast<double>(anchor)));
        const int64_t fade_out =
            std::min<int64_t>(room_right, dsp_trunc_i32(0.65 * static_cast<double>(rows - anchor)));
        for (int64_t j = 0; j < fade_in; ++j) {
            const int64_t k = centre - fade_in + j;
            const int64_t row = anchor - fade_in + j;
            if (k < 0 || k >= n || row < 0 || row >= rows) continue;
            // In that example, rows anchor-6 to anchor-1 land on frames centre-6 to centre-1 with
            // weights 0 and 1/6 up to 5/6; frames or rows out of range are skipped.
            const float weight = static_cast<float>(j) / static_cast<float>(fade_in);
            curve[static_cast<size_t>(k)] += m.get(static_cast<int32_t>(row), 0) * weight;
        }
        for (int64_t j = 0; j < fade_out; ++j) {
            const int64_t k = centre + j;
            const int64_t row = anchor + j;
            if (k < 0 || k >= n || row < 0 || row >= rows) continue;
            // The weight falls from 1 at the centre frame to 1/fade_out; transitions that overlap
            // add their values.
            const float weight = 1.0f - static_cast<float>(j) / static_cast<float>(fade_out);
            curve[static_cast<size_t>(k)] += m.get(static_cast<int32_t>(row), 0) * weight;
        }
    }

    // Back from the normalised pitch axis to semitones; a sample that
    // cannot be formed is no deviation.
    const float factor = model->input_normalizer->scale(4);
    for (float& v : curve) {
        v /= factor;
        if (!std::isfinite(v)) v = 0.0f;
    }
    return curve;
}

std::vector<float> exemplar_f0model::predict(std::vector<f0note>& notes, bool add_vibrato,
                                             int32_t sample_count) {
    // Runs first, so both curves below are built from the notes as it leaves them.
    model->predict_note_parameters(notes);
    std::vector<float> curve = evaluate_f0_curve(notes, add_vibrato, model->scale, sample_count);
    const std::vector<float> detail =
        evaluate_exemplar_curve(notes, static_cast<int32_t>(curve.size()));
    const size_t count = std::min(curve.size(), detail.size());
    for (size_t k = 0; k < count; ++k) curve[k] += detail[k];
    return curve;
}

} // namespace tovek
