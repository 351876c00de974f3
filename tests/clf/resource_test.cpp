/*
 * Tests the resource layer: a file_resource at the bottom, wrappers that turn its content into
 * text, bytes, tables or float arrays, and the global registry reached through find_resource and
 * consume_resource. A wrapper loads its source, builds its own content and then releases the
 * source, so only the outermost content stays in memory. release(true) drops that content, and a
 * later load rebuilds it from the file. Registry lookups match exact names and load on demand.
 * They return null while a file is missing and throw cast_error when a wrapper sits over the wrong
 * type, and adding a name again destroys the earlier resource.
 */
#include "clf/data_resources.h"
#include "clf/resource.h"

#include "clf_test_fixtures.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace {

using clf::string_table;
using clf_test::counting_file;
using clf_test::table_over_file;

// Makes the bottom link of a chain, a resource naming one file path; the wrapper it is passed to
// takes ownership.
std::unique_ptr<clf::file_resource> file(const std::string& name, const std::string& path) {
    return std::make_unique<clf::file_resource>(name, path);
}

// Marks its destruction, to see a replaced chain go.
class watched_resource : public clf::resource {
public:
    watched_resource(std::string name_, bool& destroyed) : destroyed_(destroyed) {
        name = std::move(name_);
    }
    ~watched_resource() override { destroyed_ = true; }

private:
    // Refers to a flag owned by the test; the test replaces this entry while that flag is still in
    // scope.
    bool& destroyed_;
};

// Fixtures are registered by absolute paths in scratch folders, so a CLF_DIR
// or CLFPP_DIR of the shell running the tests must not prefix them. The
// variables are read when the first resource is made; the prefix is cleared
// after that, before any test runs. (Their own effect is checked by
// clf_data_dir_check, one process per setting.)
class no_data_dir : public testing::Environment {
public:
    void SetUp() override {
        clf::resource first;
        clf::set_data_dir("");
    }
};
// Registering at namespace scope makes gtest run SetUp once before the first test.
testing::Environment* const data_dir_cleared = testing::AddGlobalTestEnvironment(new no_data_dir);

} // namespace

TEST(table_resource, flags) {
    clf_test::scratch_dir dir;
    struct row {
        std::string text;
        int flags;
        string_table rows;
    };
    // Each case pairs file text and flags with the rows expected. The same text under different
    // flags shows how splitting changes: "a  b" keeps an empty middle field under 2 but not under
    // 18, and "a,b c\td" splits at three different places under 7, 6 and 4.
    const row cases[] = {
        {"a  b\n", 2, {{"a", "", "b"}}},
        {"a  b\n", 18, {{"a", "b"}}},
        {" a b \n", 18, {{"a", "b"}}},
        {"   \n", 18, {{}}},
        {"a b\n", 0, {}},
        {"a,b c\td\n", 7, {{"a", "b c\td"}}},
        {"a,b c\td\n", 6, {{"a,b", "c\td"}}},
        {"a,b c\td\n", 4, {{"a,b c", "d"}}},
        {"", 2, {}},
        {"a\n\nb\n\n\n", 2, {{"a"}, {}, {"b"}}},
        {"a b\r\nc\r\n", 2, {{"a", "b"}, {"c"}}},
        {",,\n", 17, {{}}},
    };
    int i = 0;
    for (const row& c : cases) {
        // Each case gets its own file, so no case can read another case's content.
        const std::string path = dir.write("t" + std::to_string(i++), c.text);
        clf::table_resource table(file("t", path), c.flags);
        ASSERT_TRUE(table.load()) << c.text;
        EXPECT_TRUE(table.loaded);
        EXPECT_EQ(table.rows, c.rows) << testing::PrintToString(c.text) << " flags " << c.flags;
    }
}

TEST(table_resource, wraps_file_once_and_reloads_after_release) {
    clf_test::scratch_dir dir;
    const std::string path = dir.write("p.txt", "a b\n");
    clf::table_resource table(file("p", path), 2);
    EXPECT_EQ(table.name, "p");
    ASSERT_TRUE(table.load());
    // Loading wraps the file in a string_resource once, and source now points at that wrapper.
    auto* text = dynamic_cast<clf::string_resource*>(table.source.get());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->name, "p");
    // The text lives only while the table builds.
    EXPECT_FALSE(text->loaded);
    EXPECT_TRUE(text->text.empty());

    // release drops the rows and the loaded flag, after which the file can change on disk.
    table.release(true);
    EXPECT_FALSE(table.loaded);
    EXPECT_TRUE(table.rows.empty());
    dir.write("p.txt", "c\n");
    ASSERT_TRUE(table.load());
    // The reload reads the new content through the existing wrapper instead of building a new one.
    EXPECT_EQ(table.source.get(), text); // still the same wrapper
    EXPECT_EQ(table.rows, (string_table{{"c"}}));
}

TEST(table_resource, missing_file_and_wrong_source) {
    clf_test::scratch_dir dir;
    clf::table_resource missing(file("m", dir.file("none.txt")), 2);
    EXPECT_FALSE(missing.load());
    EXPECT_FALSE(missing.loaded);

    clf::table_resource no_source(nullptr, 2);
    // A null source makes load fail without throwing.
    EXPECT_FALSE(no_source.load());

    const std::string path = dir.write("b", "x");
    clf::table_resource over_binary(std::make_unique<clf::binary_resource>(file("b", path)), 2);
    // A table over bytes is a type mismatch: load throws cast_error and loaded stays false.
    EXPECT_THROW(over_binary.load(), clf::resource::cast_error);
    EXPECT_FALSE(over_binary.loaded);
}

TEST(string_resource, chains) {
    clf_test::scratch_dir dir;
    const std::string path = dir.write("s.txt", "one\r\ntwo");
    clf::string_resource outer(std::make_unique<clf::string_resource>(file("s", path)));
    ASSERT_TRUE(outer.load());
    // The outer resource copies the inner text verbatim; "\r\n" is kept at this level.
    EXPECT_EQ(outer.text, "one\r\ntwo");
    outer.release(true);
    EXPECT_TRUE(outer.text.empty());
    EXPECT_FALSE(outer.loaded);

    clf::string_resource missing(file("m", dir.file("none")));
    EXPECT_FALSE(missing.load());
}

TEST(binary_resource, loads_bytes_and_refuses_short_reads) {
    clf_test::scratch_dir dir;
    const std::string path = dir.write("five.bin", std::string("\x01\x02\x00\x04\x05", 5));
    clf::binary_resource bytes(file("five", path));
    ASSERT_TRUE(bytes.load());
    // The size counts the embedded zero byte, so all five bytes were read.
    EXPECT_EQ(bytes.size, 5);
    ASSERT_NE(bytes.data, nullptr);
    EXPECT_EQ(std::memcmp(bytes.data.get(), "\x01\x02\x00\x04\x05", 5), 0);

    // A second load keeps the bytes already held.
    dir.write("five.bin", "zz");
    EXPECT_TRUE(bytes.load());
    EXPECT_EQ(bytes.size, 5);
    // release frees the data but leaves size at its last value until the next load.
    bytes.release(true);
    EXPECT_EQ(bytes.data, nullptr);
    EXPECT_EQ(bytes.size, 5);
    ASSERT_TRUE(bytes.load());
    // A load after release reads the file as it is now: two bytes.
    EXPECT_EQ(bytes.size, 2);

    clf::binary_resource missing(file("m", dir.file("none")));
    EXPECT_FALSE(missing.load());
    EXPECT_FALSE(missing.loaded);

    clf::binary_resource sourceless(nullptr);
    // With no source there is nothing to read, and load succeeds.
    EXPECT_TRUE(sourceless.load());
    EXPECT_TRUE(sourceless.loaded);

    clf::binary_resource over_text(std::make_unique<clf::string_resource>(file("t", path)));
    // Bytes over a text resource is a type mismatch and throws cast_error.
    EXPECT_THROW(over_text.load(), clf::resource::cast_error);
}

TEST(binary_resource, short_read_fails) {
    // A sysfs attribute reports 4096 bytes but delivers a few; a procfs file
    // has no end to seek to. Neither may pass for a complete buffer.
    for (const char* path : {"/sys/devices/system/cpu/online", "/proc/self/status"}) {
        // Paths that do not exist on this system are skipped.
        if (!std::filesystem::exists(path)) continue;
        clf::binary_resource bytes(file("special", path));
        EXPECT_FALSE(bytes.load()) << path;
        EXPECT_FALSE(bytes.loaded) << path;
        EXPECT_EQ(bytes.data, nullptr) << path;
    }
}

TEST(float_resource, half_words_bit_exact) {
    clf_test::scratch_dir dir;
    const std::uint16_t words[] = {0x3C00, 0xC000, 0x0001, 0x7C00, 0x8000, 0x7BFF, 0x03FF, 0x7E01};
    std::string bytes;
    for (std::uint16_t w : words) {
        // Each 16-bit word is written low byte first.
        bytes += static_cast<char>(w & 0xFF);
        bytes += static_cast<char>(w >> 8);
    }
    const std::string path = dir.write("h.bin", bytes);
    clf::float_resource halves(std::make_unique<clf::binary_resource>(file("h", path)));
    ASSERT_TRUE(halves.load());
    // The expected values are in the same order as words.
    const float expected[] = {1.0f,  -2.0f,    0x1p-24f,   std::numeric_limits<float>::infinity(),
                              -0.0f, 65504.0f, 0x3FFp-24f, 0.0f};
    ASSERT_EQ(halves.values.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        std::uint32_t got, want;
        // The values are compared as raw bits, because == on floats would treat -0.0 as equal to
        // 0.0 and any NaN as unequal to every value.
        std::memcpy(&got, &halves.values[i], 4);
        std::memcpy(&want, &expected[i], 4);
        if (i == 7) want = 0x7FC02000u; // NaN with its payload kept
        EXPECT_EQ(got, want) << "word " << std::hex << words[i];
    }
    // The bytes only live while the floats are built.
    auto* source = dynamic_cast<clf::binary_resource*>(halves.source.get());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->data, nullptr);
}

TEST(float_resource, odd_byte_and_failures) {
    clf_test::scratch_dir dir;
    const std::string path = dir.write("five", std::string("\x00\x3C\x00\x3C\x01", 5));
    clf::float_resource halves(std::make_unique<clf::binary_resource>(file("f", path)));
    ASSERT_TRUE(halves.load());
    // The trailing odd byte is ignored: five bytes give two values.
    EXPECT_EQ(halves.values, (std::vector<float>{1.0f, 1.0f}));

    // A missing file is a failure, not an empty success; the file appearing
    // later is picked up.
    clf::float_resource missing(
        std::make_unique<clf::binary_resource>(file("m", dir.file("later"))));
    EXPECT_FALSE(missing.load());
    EXPECT_FALSE(missing.loaded);
    dir.write("later", std::string("\x00\xC0", 2));
    ASSERT_TRUE(missing.load());
    EXPECT_EQ(missing.values, std::vector<float>{-2.0f});

    clf::float_resource over_table(std::make_unique<clf::table_resource>(file("t", path), 2));
    // Floats over a table is a type mismatch and throws cast_error.
    EXPECT_THROW(over_table.load(), clf::resource::cast_error);
}

TEST(resource, base_behaviour_and_release) {
    clf::resource plain;
    EXPECT_TRUE(plain.name.empty());
    EXPECT_FALSE(plain.loaded);
    EXPECT_FALSE(plain.is_file());
    // A plain resource has nothing to read, so load just sets loaded.
    EXPECT_TRUE(plain.load());
    EXPECT_TRUE(plain.loaded);

    // Without a source, content cannot be rebuilt and is kept.
    clf::binary_resource sourceless(nullptr);
    sourceless.data = std::make_unique<std::uint8_t[]>(3);
    sourceless.size = 3;
    ASSERT_TRUE(sourceless.load());
    // release(true) leaves the hand-set bytes and the loaded flag in place.
    sourceless.release(true);
    EXPECT_TRUE(sourceless.loaded);
    EXPECT_NE(sourceless.data, nullptr);

    EXPECT_STREQ(clf::resource::cast_error().what(),
                 "Cannot convert the resource to/from the desired type.");
}

TEST(find_resource, exact_names_and_replacement) {
    clf_test::scratch_dir dir;
    const std::string path = dir.write("r.txt", "a b\n");
    clf::add_resource(table_over_file("registry-Case", path, 2));
    EXPECT_NE(clf::find_resource("registry-Case"), nullptr);
    // Names match exactly: a different case or a trailing space finds nothing.
    EXPECT_EQ(clf::find_resource("registry-case"), nullptr);
    EXPECT_EQ(clf::find_resource("registry-Case "), nullptr);
    EXPECT_EQ(clf::find_resource("no-such-resource"), nullptr);

    bool first_gone = false;
    clf::add_resource(std::make_unique<watched_resource>("registry-replace", first_gone));
    clf::add_resource(table_over_file("registry-after", path, 2));
    // Passing false finds the entry without loading it; the cast below confirms it is not a table.
    clf::resource* first = clf::find_resource("registry-replace", false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(dynamic_cast<clf::table_resource*>(first), nullptr);

    clf::add_resource(table_over_file("registry-replace", path, 2));
    // Adding under the same name destroys the earlier object, and the watched flag shows it.
    EXPECT_TRUE(first_gone);
    auto* second = dynamic_cast<clf::table_resource*>(clf::find_resource("registry-replace"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->rows, (string_table{{"a", "b"}}));
    // Other entries are unaffected by the replacement.
    EXPECT_NE(clf::find_resource("registry-after"), nullptr);
}

TEST(find_resource, loads_once_until_released) {
    clf_test::scratch_dir dir;
    const std::string path = dir.write("once.txt", "a\n");
    std::atomic<int> loads{0};
    clf::add_resource(std::make_unique<clf::table_resource>(
        std::make_unique<counting_file>("registry-once", path, loads), 2));
    auto* table = dynamic_cast<clf::table_resource*>(clf::find_resource("registry-once"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(clf::find_resource("registry-once"), table);
    // The second lookup returns the same pointer without reading the file again.
    EXPECT_EQ(loads, 1);

    table->release(true);
    dir.write("once.txt", "b\n");
    ASSERT_EQ(clf::find_resource("registry-once"), table);
    // After release, the next lookup reloads and reads the file's new content.
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(table->rows, (string_table{{"b"}}));
}

TEST(find_resource, missing_file_until_it_appears) {
    clf_test::scratch_dir dir;
    const std::string path = dir.write("late.txt", "a\n");
    std::filesystem::remove(path);
    clf::add_resource(table_over_file("registry-late", path, 2));
    EXPECT_EQ(clf::find_resource("registry-late"), nullptr);
    // A second lookup retries and still gives null; the failure is not remembered.
    EXPECT_EQ(clf::find_resource("registry-late"), nullptr);
    // Without loading, the registered resource is still there.
    EXPECT_NE(clf::find_resource("registry-late", false), nullptr);
    dir.write("late.txt", "x y\n");
    // Once the file exists, a loading lookup succeeds and reads it.
    auto* table = dynamic_cast<clf::table_resource*>(clf::find_resource("registry-late"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rows, (string_table{{"x", "y"}}));
}

TEST(find_resource, cast_error_every_time) {
    clf_test::scratch_dir dir;
    const std::string path = dir.write("c.txt", "1 2\n");
    clf::add_resource(std::make_unique<clf::float_resource>(
        std::make_unique<clf::table_resource>(file("registry-cast", path), 2)));
    // The cast error is raised on each attempt, not only the first.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            clf::find_resource("registry-cast");
            ADD_FAILURE() << "no cast error on attempt " << attempt;
        } catch (const clf::resource::cast_error& e) {
            EXPECT_STREQ(e.what(), "Cannot convert the resource to/from the desired type.");
        }
    }
    // Nothing below was read: the check comes before the source loads.
    auto* found = clf::find_resource("registry-cast", false);
    ASSERT_NE(found, nullptr);
    EXPECT_FALSE(found->loaded);
    EXPECT_FALSE(found->source->loaded);
}

TEST(consume_resource, copies_then_releases) {
    clf_test::scratch_dir dir;
    const std::string path = dir.write("use.txt", "a b\n");
    clf::add_resource(table_over_file("registry-consume", path, 2));
    string_table copy;
    // consume_resource loads the resource, passes it to the callback and returns true; afterwards
    // the resource is released again.
    EXPECT_TRUE(clf::consume_resource("registry-consume", [&](clf::resource* r) {
        auto* table = dynamic_cast<clf::table_resource*>(r);
        ASSERT_NE(table, nullptr);
        copy = table->rows;
    }));
    EXPECT_EQ(copy, (string_table{{"a", "b"}}));
    EXPECT_FALSE(clf::find_resource("registry-consume", false)->loaded);

    bool saw_null = false;
    // For an unknown name the callback receives null and the call returns false.
    EXPECT_FALSE(
        clf::consume_resource("registry-absent", [&](clf::resource* r) { saw_null = !r; }));
    EXPECT_TRUE(saw_null);

    // The resource is given back also when the copy fails.
    EXPECT_THROW(clf::consume_resource("registry-consume",
                                       [](clf::resource*) { throw std::runtime_error("copy"); }),
                 std::runtime_error);
    // The release also happens when the callback throws, and the exception reaches the caller.
    EXPECT_FALSE(clf::find_resource("registry-consume", false)->loaded);
}

TEST(consume_resource, concurrent_consumers_see_whole_content) {
    clf_test::scratch_dir dir;
    std::string text;
    // Two hundred rows make a partly built table detectable through both the row count and the
    // last row.
    for (int i = 0; i < 200; ++i)
        text += "phone" + std::to_string(i) + " vowel\n";
    const std::string path = dir.write("shared.txt", text);
    clf::add_resource(table_over_file("registry-shared", path, 2));

    std::atomic<bool> failed{false};
    auto consumer = [&] {
        for (int i = 0; i < 200; ++i) {
            string_table copy;
            clf::consume_resource("registry-shared", [&](clf::resource* r) {
                if (auto* table = dynamic_cast<clf::table_resource*>(r)) copy = table->rows;
            });
            if (copy.size() != 200 || copy[199] != clf::string_list{"phone199", "vowel"})
                failed = true;
        }
    };
    std::thread a(consumer), b(consumer);
    // This thread makes loading lookups while the consumers load and release the same entry; each
    // lookup must still find the resource.
    std::thread looker([&] {
        for (int i = 0; i < 200; ++i)
            if (!clf::find_resource("registry-shared")) failed = true;
    });
    a.join();
    b.join();
    looker.join();
    EXPECT_FALSE(failed);
}
