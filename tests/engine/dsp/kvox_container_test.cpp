/*
 * Exercises the kvox container, a keyed table whose slots each hold a member pointer with an
 * optional destroy callback and an optional copy callback. It also covers the float array and
 * scalar box helpers that such slots often store. Members here are malloc'd ints tagged with an
 * id. The fixture points a global log at its own log for each test, so the assertions can check
 * which members were destroyed or copied, in what order and how often. The tests pin down growth
 * on set, destruction on replace, assign and free, and sharing versus duplication on copy.
 */
#include "dsp/kvox_container.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Members are heap ints carrying an id; the callbacks log what they see.
struct callback_log {
    std::vector<int> destroyed; // ids, -1 for a null member
    std::vector<int> copied;
};
// Plain function-pointer callbacks cannot carry context, so they reach the log through this
// global. The fixture sets it in SetUp and clears it in TearDown, so the counting callbacks work
// only inside fixture tests.
callback_log* g_log = nullptr;

int* make_member(int id) {
    // Allocated with malloc so that counting_destroy can release it with free.
    int* p = static_cast<int*>(std::malloc(sizeof(int)));
    *p = id;
    return p;
}

void counting_destroy(void* m) {
    g_log->destroyed.push_back(m != nullptr ? *static_cast<int*>(m) : -1);
    std::free(m);
}

void* counting_copy(const void* m) {
    const int id = *static_cast<const int*>(m);
    g_log->copied.push_back(id);
    // The duplicate gets id + 1000 so a copied member can be told apart from its source: id 6
    // copies to 1006.
    return make_member(id + 1000);
}

class KvoxContainer : public ::testing::Test {
protected:
    void SetUp() override { g_log = &log; }
    void TearDown() override { g_log = nullptr; }
    void set_counted(kvox_container* c, int key, int id) {
        kvox_container_set(c, key, make_member(id), counting_destroy, counting_copy);
    }
    callback_log log;
};

int id_at(const kvox_container* c, int key) {
    const void* m = kvox_container_get(c, key);
    // -1 stands both for an empty slot and for a key outside the container.
    return m != nullptr ? *static_cast<const int*>(m) : -1;
}

} // namespace

TEST_F(KvoxContainer, GetOutsideOrOnEmptySlotIsNull) {
    kvox_container* c = kvox_container_new(3);
    set_counted(c, 1, 7);
    EXPECT_EQ(kvox_container_get(c, 0), nullptr);
    EXPECT_EQ(kvox_container_get(c, 3), nullptr);
    EXPECT_EQ(kvox_container_get(c, 100), nullptr);
    EXPECT_EQ(id_at(c, 1), 7);
    // Removing a key beyond count is ignored and leaves the count as it was.
    kvox_container_remove(c, 50);
    EXPECT_EQ(c->count, 3);
    kvox_container_free(c);
    EXPECT_EQ(log.destroyed, (std::vector<int>{7}));
}

TEST_F(KvoxContainer, SetBeyondCountGrowsExactly) {
    kvox_container* c = kvox_container_new(10);
    set_counted(c, 11, 1);
    // Setting key 11 grows the count to exactly key + 1 = 12. Key 10 in between stays empty, with
    // no callbacks.
    EXPECT_EQ(c->count, 12);
    EXPECT_EQ(kvox_container_get(c, 10), nullptr);
    EXPECT_EQ(c->destructors[10], nullptr);
    EXPECT_EQ(c->copiers[10], nullptr);
    // The three arrays hold exactly 12 entries: the last one is addressable
    // and set, so a short reallocation shows under the sanitizer build.
    EXPECT_EQ(c->destructors[11], &counting_destroy);
    EXPECT_EQ(c->copiers[11], &counting_copy);
    kvox_container_free(c);
}

TEST_F(KvoxContainer, ReplacingDestroysOldMemberOnce) {
    kvox_container* c = kvox_container_new(2);
    set_counted(c, 0, 1);
    set_counted(c, 0, 2);
    EXPECT_EQ(log.destroyed, (std::vector<int>{1}));
    EXPECT_EQ(id_at(c, 0), 2);
    kvox_container_free(c);
    EXPECT_EQ(log.destroyed, (std::vector<int>{1, 2}));
}

TEST_F(KvoxContainer, FreeDestroysInAscendingKeyOrderOnlyWithCallbacks) {
    kvox_container* c = kvox_container_new(0);
    set_counted(c, 4, 40);
    set_counted(c, 1, 10);
    int borrowed = 99;
    // A stack int stored without callbacks is borrowed, so free must skip it; 99 never appears in
    // the log.
    kvox_container_set(c, 2, &borrowed, nullptr, nullptr);
    set_counted(c, 3, 30);
    kvox_container_free(c);
    // Destruction walks keys upward regardless of insertion order: keys 1, 3 and 4 give 10, 30,
    // 40.
    EXPECT_EQ(log.destroyed, (std::vector<int>{10, 30, 40}));
}

TEST_F(KvoxContainer, MemberWithoutCopyCallbackIsShared) {
    kvox_container* src = kvox_container_new(4);
    int* shared = make_member(5);
    kvox_container_set(src, 1, shared, counting_destroy, nullptr);
    set_counted(src, 2, 6);
    kvox_container* copy = kvox_container_copy(src);
    EXPECT_EQ(copy->count, 4); // trailing empty slot kept
    EXPECT_EQ(kvox_container_get(copy, 1), shared);
    // A slot copied without a copier shares the pointer, and its copy gets no destroyer, so only
    // the source frees it.
    EXPECT_EQ(copy->destructors[1], nullptr);
    EXPECT_EQ(copy->copiers[1], nullptr);
    EXPECT_EQ(id_at(copy, 2), 1006);
    kvox_container_free(copy);
    // Freeing the copy destroys only its own duplicate 1006; the shared 5 dies with the source.
    EXPECT_EQ(log.destroyed, (std::vector<int>{1006}));
    kvox_container_free(src);
    EXPECT_EQ(log.destroyed, (std::vector<int>{1006, 5, 6}));
}

TEST_F(KvoxContainer, AssignIntoLargerKeepsCountAndEmptiesExtraKeys) {
    kvox_container* dst = kvox_container_new(6);
    for (int k = 0; k < 6; ++k) set_counted(dst, k, k);
    kvox_container* src = kvox_container_new(5);
    set_counted(src, 1, 21);
    kvox_container_assign(dst, src);
    EXPECT_EQ(dst->count, 6);
    // Assign first destroys every old member of dst in key order. It then copies src's members
    // through their copiers and keeps dst's larger count.
    EXPECT_EQ(log.destroyed, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(id_at(dst, 1), 1021);
    for (int k : {0, 2, 3, 4, 5}) EXPECT_EQ(kvox_container_get(dst, k), nullptr) << k;
    kvox_container_free(src);
    kvox_container_free(dst);
}

TEST_F(KvoxContainer, AssignGrowsShorterDestinationOnlyToLastOccupiedKey) {
    kvox_container* dst = kvox_container_new(1);
    kvox_container* src = kvox_container_new(9);
    set_counted(src, 3, 3);
    kvox_container_assign(dst, src);
    // Key 3 is the last occupied source key, so dst grows only to count 4. This is unlike
    // kvox_container_copy, which keeps the source's trailing empty slots.
    EXPECT_EQ(dst->count, 4);
    EXPECT_EQ(id_at(dst, 3), 1003);
    kvox_container_free(dst);
    kvox_container_free(src);
}

TEST_F(KvoxContainer, NullArrayMemberIsFreedWithoutFault) {
    kvox_container* c = kvox_container_new(2);
    // A null member stored with array callbacks must survive both copy and free; the copied slot
    // stays null.
    kvox_container_set(c, 1, nullptr, kvox_array_free, static_cast<kvox_copy_fn>(kvox_array_copy));
    kvox_container* copy = kvox_container_copy(c);
    EXPECT_EQ(kvox_container_get(copy, 1), nullptr);
    kvox_container_free(copy);
    kvox_container_free(c);
    kvox_array_free(nullptr);
}

TEST_F(KvoxContainer, StoringTheSameMemberAgainKeepsIt) {
    kvox_container* c = kvox_container_new(1);
    int* m = make_member(8);
    kvox_container_set(c, 0, m, counting_destroy, counting_copy);
    // Storing the pointer already in the slot destroys nothing, yet the callbacks passed now
    // replace the old ones.
    kvox_container_set(c, 0, m, counting_destroy, nullptr);
    EXPECT_TRUE(log.destroyed.empty());
    EXPECT_EQ(c->copiers[0], nullptr); // callbacks replaced
    EXPECT_EQ(id_at(c, 0), 8);
    kvox_container_free(c);
    EXPECT_EQ(log.destroyed, (std::vector<int>{8}));
}

TEST_F(KvoxContainer, SelfAssignKeepsEveryMember) {
    kvox_container* c = kvox_container_new(3);
    set_counted(c, 0, 1);
    set_counted(c, 2, 3);
    // Assigning a container to itself must not destroy members before copying them.
    kvox_container_assign(c, c);
    EXPECT_TRUE(log.destroyed.empty());
    EXPECT_EQ(id_at(c, 0), 1);
    EXPECT_EQ(id_at(c, 2), 3);
    kvox_container_free(c);
    EXPECT_EQ(log.destroyed, (std::vector<int>{1, 3}));
}

TEST(KvoxArray, LengthPrefixAndCopy) {
    // A zero-length array is still an allocation whose length reads back as 0 and which copies and
    // frees like any other.
    float* empty = kvox_array_new(0);
    EXPECT_EQ(kvox_array_length(empty), 0);
    float* empty_copy = kvox_array_copy(empty);
    EXPECT_EQ(kvox_array_length(empty_copy), 0);

    float* a = kvox_array_new(3);
    // New arrays start zeroed.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a[i], 0.0f);
    a[0] = 1.5f;
    a[2] = -2.0f;
    float* b = kvox_array_copy(a);
    EXPECT_NE(a, b);
    ASSERT_EQ(kvox_array_length(b), 3);
    EXPECT_EQ(b[0], 1.5f);
    EXPECT_EQ(b[1], 0.0f);
    EXPECT_EQ(b[2], -2.0f);
    // Every array, the empty ones included, is released through kvox_array_free.
    for (float* p : {empty, empty_copy, a, b}) kvox_array_free(p);
}

TEST(KvoxScalar, IntAndFloatBoxesRoundTrip) {
    kvox_scalar* i = kvox_scalar_new_int(-42);
    kvox_scalar* f = kvox_scalar_new_float(0.005f);
    EXPECT_EQ(kvox_scalar_int(i), -42);
    EXPECT_EQ(kvox_scalar_float(f), 0.005f);
    // kvox_scalar_copy returns a separate box, so changing f afterwards leaves the copy at 0.005.
    void* copy = kvox_scalar_copy(f);
    kvox_scalar_set_float(f, 3.0f);
    EXPECT_EQ(kvox_scalar_float(copy), 0.005f);
    kvox_scalar_free(i);
    kvox_scalar_free(f);
    kvox_scalar_free(copy);
    kvox_scalar_free(nullptr);
}
