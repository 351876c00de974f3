/*
 * Tests conversion between kvox containers and xchg node trees. The *_to_bdat and *_from_bdat
 * pairs pack a harmonic model, noise model or waveform segment into one "BDAT" byte payload, and
 * frame_to_xchg and frame_from_xchg map a frame to a node of named members in a fixed order.
 * conf_to_xchg and conf_from_xchg carry a conf and reject out-of-range values, and
 * write_block_file writes a frame set with its conf to a file. Readers return null for short,
 * negative or wrongly typed input, and writers return null or false when the data cannot be
 * written.
 */
#include "database/vocstruct_xchg.h"

#include "xchg_test_io.h"

#include "dsp/kvox_conf.h"
#include "dsp/kvox_keys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <unistd.h>

using namespace xchg_test;
using tovek::xchg_node;
namespace vs = tovek::vocstruct;

namespace {

// Lets container_ptr free containers through kvox_container_free.
struct container_deleter {
    void operator()(kvox_container* c) const { kvox_container_free(c); }
};
using container_ptr = std::unique_ptr<kvox_container, container_deleter>;

const std::vector<uint8_t>& bdat(const xchg_node& n) {
    // Reads the payload of the BDAT member; every node passed in here has one.
    return n.member("BDAT")->bytes;
}

std::vector<float> floats_of(const float* a, int n) {
    // A null array, as an empty envelope holds, reads as an empty vector.
    return a ? std::vector<float>(a, a + n) : std::vector<float>{};
}

// A byte payload wrapped as the decoders expect it.
std::unique_ptr<xchg_node> wrap(const bytes& payload) {
    // Wraps the payload in a struct node with a single BDAT member, the shape the from_bdat
    // readers take.
    auto b = std::make_unique<xchg_node>(6, static_cast<int32_t>(payload.size()), 1);
    b->bytes = payload;
    auto s = std::make_unique<xchg_node>(1, 1, 1);
    s->set_member("BDAT", std::move(b));
    return s;
}

float* array_of(std::vector<float> v) {
    float* a = kvox_array_new(static_cast<int32_t>(v.size()));
    std::copy(v.begin(), v.end(), a);
    return a;
}

std::vector<float> array_at(const kvox_container* c, int32_t key) {
    const auto* a = static_cast<const float*>(kvox_container_get(c, key));
    return a ? std::vector<float>(a, a + kvox_array_length(a)) : std::vector<float>{};
}

} // namespace

TEST(VocstructPayloads, PackingsAndTheirBounds) {
    // Harmonic model: 4 + 8n bytes.
    kvox_hm* hm = kvox_hm_new(2);
    hm->amplitudes[1] = 0.5f;
    hm->phases[0] = -1.0f;
    auto hn = vs::hm_to_bdat(*hm);
    // Two harmonics take 4 + 8·2 = 20 bytes.
    EXPECT_EQ(bdat(*hn).size(), 20u);
    kvox_hm* hb = vs::hm_from_bdat(hn.get());
    ASSERT_NE(hb, nullptr);
    // Values left unset in the source come back as 0, so both vectors round-trip exactly.
    EXPECT_EQ(floats_of(hb->amplitudes, hb->count), (std::vector<float>{0, 0.5f}));
    EXPECT_EQ(floats_of(hb->phases, hb->count), (std::vector<float>{-1.0f, 0}));
    kvox_hm_free(hb);
    kvox_hm_free(hm);
    kvox_hm* none = kvox_hm_new(0);
    // With no harmonics only the 4-byte count remains.
    EXPECT_EQ(bdat(*vs::hm_to_bdat(*none)).size(), 4u);
    kvox_hm_free(none);

    // Noise model: 2 channels of 3 and 0 harmonics, 4 bins.
    kvox_nm* nm = kvox_nm_new(2, 0, 4);
    kvox_hm_free(nm->envelopes[0]);
    nm->envelopes[0] = kvox_hm_new(3);
    nm->envelopes[0]->amplitudes[2] = 7.0f;
    // Levels below -120, both infinities and NaN.
    const float levels[4] = {-130.0f, -INFINITY, INFINITY, NAN};
    std::copy(levels, levels + 4, nm->psd);
    nm->channel_levels[1] = 0.25f;
    auto nn = vs::nm_to_bdat(*nm);
    // Two channels of 3 and 0 harmonics and 4 bins pack into 64 bytes.
    EXPECT_EQ(bdat(*nn).size(), 64u);
    kvox_nm* nb = vs::nm_from_bdat(nn.get());
    ASSERT_NE(nb, nullptr);
    EXPECT_EQ(nb->envelopes[0]->count, 3);
    EXPECT_EQ(nb->envelopes[0]->amplitudes[2], 7.0f);
    EXPECT_EQ(nb->envelopes[1]->count, 0);
    // The empty envelope comes back with a null amplitude array.
    EXPECT_EQ(nb->envelopes[1]->amplitudes, nullptr);
    EXPECT_EQ(nb->channel_levels[1], 0.25f);
    // -130, -∞, +∞ and NaN all read back as -120.
    EXPECT_EQ(floats_of(nb->psd, 4), std::vector<float>(4, -120.0f)); // NaN floored too
    kvox_nm_free(nb);
    // -60 lies above the floor and is kept, so only out-of-range levels are replaced.
    nm->psd[0] = -60.0f;
    kvox_nm* kept = vs::nm_from_bdat(vs::nm_to_bdat(*nm).get());
    EXPECT_EQ(kept->psd[0], -60.0f);
    kvox_nm_free(kept);
    kvox_nm_free(nm);

    // Waveform segment: 12 + 4m bytes, gain not kept.
    const float samples[3] = {1, 2, 3};
    kvox_trs* trs = kvox_trs_new(samples, 3, 22050.0f);
    trs->gain = 0.5f;
    trs->start = 0.125f;
    auto tn = vs::trs_to_bdat(*trs);
    // Three samples take 12 + 4·3 = 24 bytes.
    EXPECT_EQ(bdat(*tn).size(), 24u);
    kvox_trs* tb = vs::trs_from_bdat(tn.get());
    // Rate, start and samples survive while the gain reads 1.0.
    EXPECT_EQ(tb->gain, 1.0f);
    EXPECT_EQ(tb->rate, 22050.0f);
    EXPECT_EQ(tb->start, 0.125f);
    EXPECT_EQ(floats_of(tb->samples, tb->count), (std::vector<float>{1, 2, 3}));
    kvox_trs_free(tb);
    kvox_trs* empty = kvox_trs_new(nullptr, 0, 44100.0f);
    // An empty segment leaves only the 12-byte header.
    EXPECT_EQ(bdat(*vs::trs_to_bdat(*empty)).size(), 12u);
    kvox_trs_free(empty);

    // One byte short of the counts, negative counts, no "BDAT": null.
    auto short_of = [](const xchg_node& n) {
        // Copies the payload and drops its last byte.
        bytes cut = bdat(n);
        cut.pop_back();
        return wrap(cut);
    };
    EXPECT_EQ(vs::hm_from_bdat(short_of(*hn).get()), nullptr);
    EXPECT_EQ(vs::nm_from_bdat(short_of(*nn).get()), nullptr);
    EXPECT_EQ(vs::trs_from_bdat(short_of(*tn).get()), nullptr);
    bytes negative;
    // Four bytes of all ones read as a count of -1; padding to 64 bytes ensures the refusal comes
    // from the sign, not the length.
    u32(negative, 0xFFFFFFFFu);
    negative.resize(64, 0);
    EXPECT_EQ(vs::hm_from_bdat(wrap(negative).get()), nullptr);
    EXPECT_EQ(vs::nm_from_bdat(wrap(negative).get()), nullptr);
    EXPECT_EQ(vs::trs_from_bdat(wrap(negative).get()), nullptr);
    const xchg_node bare(1, 0, 1);
    // A struct with no BDAT member gives null.
    EXPECT_EQ(vs::nm_from_bdat(&bare), nullptr);
    // A longer payload is read and its tail ignored.
    bytes longer = bdat(*tn);
    longer.resize(longer.size() + 8, 0xAB);
    kvox_trs* lt = vs::trs_from_bdat(wrap(longer).get());
    ASSERT_NE(lt, nullptr);
    // The eight extra bytes leave the three-sample count unchanged.
    EXPECT_EQ(lt->count, 3);
    kvox_trs_free(lt);
    kvox_trs_free(trs);
}

TEST(VocstructBlockFile, FramesAndConfsThroughTrees) {
    // Only f0 and nm.
    container_ptr minimal(kvox_frame_new(0, 2, 0, 4));
    kvox_container_remove(minimal.get(), kvox_frame_hm);
    // With the harmonic model removed, the frame holds only f0 and nm.
    auto mn = vs::frame_to_xchg(minimal.get());
    ASSERT_NE(mn, nullptr);
    // Only keys that are set are written, each under its member name.
    EXPECT_EQ(mn->names, (std::vector<std::string>{"f0", "nm"}));
    container_ptr mb(vs::frame_from_xchg(mn.get()));
    ASSERT_NE(mb, nullptr);
    // After reading, exactly keys 0 and 2 hold values, the two written members.
    for (int32_t k = 0; k < mb->count; ++k)
        EXPECT_EQ(kvox_container_get(mb.get(), k) != nullptr, k == 0 || k == 2) << k;

    // Every carried key, in the file's order.
    container_ptr full(kvox_frame_new(3, 2, 1, 4));
    kvox_container_set_float(full.get(), kvox_frame_f0, 200.0f);
    kvox_container_set(full.get(), kvox_frame_trs, kvox_trs_new(nullptr, 2, 44100.0f),
                       kvox_trs_free, static_cast<kvox_copy_fn>(kvox_trs_copy));
    kvox_container_set_float(full.get(), kvox_frame_rd, 1.25f);
    kvox_container_set_array(full.get(), kvox_frame_vtmagn, array_of({1, 2}));
    kvox_container_set_array(full.get(), kvox_frame_vsphse, array_of({0.5f}));
    kvox_container_set_float(full.get(), kvox_frame_f0delta, -0.1f);
    kvox_container_set_float(full.get(), kvox_frame_fharext, 66.0f);
    kvox_container_set_array(full.get(), kvox_frame_vtharmagn,
                             array_of({-150.0f, NAN, INFINITY, -119.5f}));
    kvox_container_set_array(full.get(), kvox_frame_psd_offset, array_of({3})); // not carried
    auto fn = vs::frame_to_xchg(full.get());
    // Members follow a fixed order, not the order in which the keys were set.
    EXPECT_EQ(fn->names, (std::vector<std::string>{"f0", "nm", "hm", "trs", "rd", "vtmagn",
                                                   "vsphse", "f0delta", "fharext", "vtharmagn"}));
    container_ptr fb(vs::frame_from_xchg(fn.get()));
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(array_at(fb.get(), kvox_frame_vtharmagn),
              (std::vector<float>{-120, -120, -120, -119.5f}));
    EXPECT_EQ(array_at(fb.get(), kvox_frame_vtmagn), (std::vector<float>{1, 2}));
    EXPECT_EQ(kvox_scalar_float(kvox_container_get(fb.get(), kvox_frame_fharext)), 66.0f);
    EXPECT_EQ(static_cast<kvox_hm*>(kvox_container_get(fb.get(), kvox_frame_hm))->count, 3);
    // psd_offset is not written, so it reads back absent.
    EXPECT_EQ(kvox_container_get(fb.get(), kvox_frame_psd_offset), nullptr);

    // Refused frames: required members missing or of another kind, a record
    // whose payload is refused; an "hm" without "BDAT" gives an empty key.
    struct Case {
        const char* what;
        std::function<void(xchg_node&)> spoil;
        bool reads;
    };
    const std::vector<Case> cases{
        {"no f0", [](xchg_node& n) { n.set_member("f0", nullptr); }, false},
        {"f0 a matrix",
         [](xchg_node& n) { n.set_member("f0", std::make_unique<xchg_node>(5, 1, 1)); }, false},
        {"nm without BDAT",
         [](xchg_node& n) { n.set_member("nm", std::make_unique<xchg_node>(1, 0, 1)); }, false},
        {"rd a struct",
         [](xchg_node& n) { n.set_member("rd", std::make_unique<xchg_node>(1, 0, 1)); }, false},
        {"hm cut short", [](xchg_node& n) { n.member("hm")->member("BDAT")->bytes.resize(8); },
         false},
        {"hm without BDAT",
         [](xchg_node& n) { n.set_member("hm", std::make_unique<xchg_node>(1, 0, 1)); }, true},
        {"vtmagn 2 x 0",
         [](xchg_node& n) { n.set_member("vtmagn", std::make_unique<xchg_node>(5, 2, 0)); }, true},
    };
    // Missing f0, f0 as a matrix, nm without BDAT, rd as a struct and a truncated hm payload must
    // fail, while hm without BDAT and a 2 × 0 vtmagn still read.
    for (const Case& c : cases) {
        // Each case spoils its own copy of the full frame's node.
        xchg_node copy(*fn);
        c.spoil(copy);
        container_ptr r(vs::frame_from_xchg(&copy));
        EXPECT_EQ(r != nullptr, c.reads) << c.what;
    }

    // Conf: nchannel 4 writes chanfreq as 3 x 1; integers stored as floats.
    kvox_conf_options* o = kvox_conf_options_new();
    container_ptr conf(kvox_conf_new(o, 22050.0f));
    kvox_conf_options_free(o);
    kvox_container_set_int(conf.get(), kvox_conf_nfrm, 250);
    kvox_container_set_int(conf.get(), kvox_conf_nspec, 1025);
    auto cn = vs::conf_to_xchg(conf.get());
    ASSERT_NE(cn, nullptr);
    // Four channels give three chanfreq values, written as a 3 × 1 node of type 5.
    EXPECT_EQ(cn->member("chanfreq")->rows, 3);
    EXPECT_EQ(cn->member("chanfreq")->type, 5u);
    // nfrm is an integer in the conf but is written as the float scalar 250.
    EXPECT_EQ(cn->member("nfrm")->scalar, 250.0f);
    // A fractional npsd is truncated on reading, so 256.9 becomes 256.
    cn->member("npsd")->scalar = 256.9f;
    // Members in another order read the same.
    xchg_node reordered(1, 0, 1);
    // Copies the members in reverse order into a new struct.
    for (size_t i = cn->names.size(); i-- > 0;)
        reordered.set_member(cn->names[i], std::make_unique<xchg_node>(*cn->children[i]));
    for (const xchg_node* n : {cn.get(), &reordered}) {
        container_ptr cb(vs::conf_from_xchg(n));
        ASSERT_NE(cb, nullptr);
        EXPECT_EQ(kvox_scalar_int(kvox_container_get(cb.get(), kvox_conf_nfrm)), 250);
        EXPECT_EQ(kvox_scalar_int(kvox_container_get(cb.get(), kvox_conf_npsd)), 256);
        EXPECT_EQ(kvox_scalar_int(kvox_container_get(cb.get(), kvox_conf_nspec)), 1025);
        // The default chanfreq values are 2000, 4000 and 8000.
        EXPECT_EQ(array_at(cb.get(), kvox_conf_chanfreq), (std::vector<float>{2000, 4000, 8000}));
    }
    struct Bad {
        const char* member;
        float value;
    };
    // Each value is refused: counts of zero or beyond their bounds, negative or NaN counts, a zero
    // hop, non-finite sizes, and nchannel 5, which would need four chanfreq values where three are
    // stored.
    for (const Bad& b :
         {Bad{"nchannel", 0}, Bad{"nchannel", 65}, Bad{"npsd", 0}, Bad{"nspec", 70000},
          Bad{"nfrm", -1}, Bad{"nfrm", NAN}, Bad{"thop", 0}, Bad{"fnyq", INFINITY},
          Bad{"lipradius", NAN}, Bad{"maxnhar", -1}, Bad{"nchannel", 5}}) {
        xchg_node copy(*cn);
        copy.member(b.member)->scalar = b.value;
        EXPECT_EQ(container_ptr(vs::conf_from_xchg(&copy)), nullptr) << b.member << " " << b.value;
    }
    xchg_node missing(*cn);
    // Dropping the single member lipradius also fails the read.
    missing.set_member("lipradius", nullptr);
    EXPECT_EQ(container_ptr(vs::conf_from_xchg(&missing)), nullptr);
    // Two chanfreq values for four channels cannot be written.
    kvox_container_set_array(conf.get(), kvox_conf_chanfreq, array_of({1, 2}));
    // chanfreq must hold nchannel - 1 values before the conf can be written.
    EXPECT_EQ(vs::conf_to_xchg(conf.get()), nullptr);
}

TEST(VocstructBlockFile, FrameSetsRoundTripThroughFiles) {
    // mkdtemp replaces the six X characters with a unique name and creates the directory.
    char dir[] = "/tmp/vocstruct-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/block.xchg";
    kvox_conf_options* o = kvox_conf_options_new();
    container_ptr conf(kvox_conf_new(o, 22050.0f));
    kvox_conf_options_free(o);
    kvox_container_set_int(conf.get(), kvox_conf_nspec, 1025);
    // A set of 0 frames and one of 300 are written to the same path, the second replacing the
    // first.
    for (int n : {0, 300}) {
        kvox_container_set_int(conf.get(), kvox_conf_nfrm, n);
        // With 1 the set's frames are allocated; the call with 0 further down leaves them null.
        kvox_frameset* set = kvox_frameset_new(conf.get(), 1);
        ASSERT_NE(set, nullptr);
        for (int i = 0; i < n; ++i) {
            kvox_container_set_float(set->frames[i], kvox_frame_f0, 100.0f + static_cast<float>(i));
            kvox_container_set_array(set->frames[i], kvox_frame_vtmagn,
                                     array_of({static_cast<float>(i), -3.5f}));
            static_cast<kvox_nm*>(kvox_container_get(set->frames[i], kvox_frame_nm))->psd[5] =
                -float(i) / 7.0f;
        }
        ASSERT_TRUE(vs::write_block_file(path, *set)) << n;
        // An ordinary file that other users of the voice can read.
        EXPECT_NE(std::filesystem::status(path).permissions() & std::filesystem::perms::others_read,
                  std::filesystem::perms::none);
        file_ptr f(std::fopen(path.c_str(), "rb"));
        auto root = xchg_node::read(f.get());
        ASSERT_NE(root, nullptr);
        const xchg_node* frames = root->member("frames");
        ASSERT_NE(frames, nullptr);
        // The frames member is an n × 1 array with one element per frame.
        EXPECT_EQ(frames->rows, n);
        EXPECT_EQ(frames->cols, 1);
        // The default conf's hop 0.005 is written as thop.
        EXPECT_EQ(root->member("conf")->member("thop")->scalar, 0.005f);
        for (int i = 0; i < n; ++i) {
            container_ptr c(vs::frame_from_xchg(frames->element(i, 0)));
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(kvox_scalar_float(kvox_container_get(c.get(), kvox_frame_f0)),
                      100.0f + static_cast<float>(i));
            EXPECT_EQ(array_at(c.get(), kvox_frame_vtmagn),
                      array_at(set->frames[i], kvox_frame_vtmagn));
            const auto* a = static_cast<const kvox_nm*>(kvox_container_get(c.get(), kvox_frame_nm));
            const auto* b =
                static_cast<const kvox_nm*>(kvox_container_get(set->frames[i], kvox_frame_nm));
            // The full PSD, with bin 5 set per frame, round-trips exactly.
            EXPECT_EQ(floats_of(a->psd, a->npsd), floats_of(b->psd, b->npsd));
        }
        kvox_frameset_free(set);
    }
    // A frame set that cannot be written leaves the file as it was.
    const auto before = std::filesystem::file_size(path);
    kvox_container_set_int(conf.get(), kvox_conf_nfrm, 1);
    // nfrm 1 with a null frame cannot be written.
    kvox_frameset* set = kvox_frameset_new(conf.get(), 0); // its frame is null
    EXPECT_FALSE(vs::write_block_file(path, *set));
    kvox_frameset_free(set);
    // The failed write leaves the earlier 300-frame file at its old size.
    EXPECT_EQ(std::filesystem::file_size(path), before);
    set = kvox_frameset_new(conf.get(), 1);
    // A path inside a missing directory fails too.
    EXPECT_FALSE(vs::write_block_file(std::string(dir) + "/missing/x", *set));
    kvox_frameset_free(set);
    // Removes the temporary directory together with the block file.
    std::filesystem::remove_all(dir);
}
