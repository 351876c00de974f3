/*
 * Holds the hand-written tables of the data tool and builds phone lists and the Mandarin syllable
 * list from them. phones_of expands pairs of a class name and a blank-separated list of names into
 * phones. Each table lives in a function-local static, built on the first call and shared
 * afterwards. mandarin_syllables walks the initials table, spells each initial and final pair the
 * way cedict writes it, and maps it to X-SAMPA and pinyin-final phones through the finals table.
 * It then adds the extra syllables the grid lacks and sorts the result. romaji_syllable_phonemes
 * splits a romaji syllable into phones using the longest matching onsets.
 */
#include "tables.h"

#include "convert.h"

#include <algorithm>
#include <map>

namespace clfdata {

namespace {

// Phones come out in list order, with the class repeated for each name: {"liquid", "L R"} gives L
// and R, both of class liquid.
std::vector<phone> phones_of(const std::vector<std::pair<const char*, const char*>>& groups) {
    std::vector<phone> out;
    for (const auto& [cls, names] : groups)
        for (const auto& n : split_blanks(names))
            out.push_back({n, cls});
    return out;
}

} // namespace

const std::vector<phone>& english_phones() {
    // The static is built on the first call only; every later call returns the same vector.
    static const auto list = phones_of({
        {"vowel", "AA AE AH AO EH ER IH IY UH UW"},
        {"diphthong", "AW AY EY OW OY"},
        {"stop", "B D G K P T"},
        {"affricate", "CH JH"},
        {"fricative", "DH F S SH TH V Z ZH"},
        {"aspirate", "HH"},
        {"liquid", "L R"},
        {"nasal", "M N NG"},
        {"semivowel", "W Y"},
    });
    return list;
}

// X-SAMPA names; aspiration is written with a plain "h" (no "_", which joins
// the symbols of a graphone side). "1" is the apical vowel after z, c and s,
// which is why this phone set keeps trailing digits in its names.
const std::vector<phone>& mandarin_xsampa_phones() {
    static const auto list = phones_of({
        {"vowel", "a A o 7 @ E i u y U 1 1` @`"},
        {"diphthong", "aI eI AU oU"},
        {"stop", "p ph t th k kh"},
        {"affricate", "ts tsh ts\\ ts\\h ts` ts`h"},
        {"fricative", "f s s\\ s` x z`"},
        {"liquid", "l"},
        {"nasal", "m n N"},
        {"semivowel", "j w H"},
    });
    return list;
}

// Pinyin initials, and every final as one phone.
const std::vector<phone>& mandarin_pinyin_c_phones() {
    static const auto list = phones_of({
        {"vowel", "a o e i u v ii iii er"},
        {"diphthong", "ai ei ao ou an en ang eng ong ia ie iao iu ian in iang ing iong "
                      "ua uo uai ui uan un uang ueng ve van vn"},
        {"stop", "b p d t g k"},
        {"affricate", "j q zh ch z c"},
        {"fricative", "f h x sh r s"},
        {"liquid", "l"},
        {"nasal", "m n ng"},
    });
    return list;
}

const std::vector<phone>& japanese_romaji_phones() {
    static const auto list = phones_of({
        {"vowel", "a i u e o"},
        {"stop", "k g t d p b ky gy ty dy py by kw gw"},
        {"affricate", "ch ts j"},
        {"fricative", "s sh z h f v hy fy vy"},
        {"liquid", "r ry"},
        {"nasal", "n m ny my N"},
        {"semivowel", "y w"},
        {"coda", "cl"},
    });
    return list;
}

namespace {

// xsampa may hold several blank-separated phones (as in "w a n"), while pinyin_c is always one
// final.
struct final_def {
    const char* xsampa;
    const char* pinyin_c;
};

// Every final named in an initials row must have a key here, because mandarin_syllables looks it
// up with at(), which throws on a missing key.
const std::map<std::string, final_def>& finals() {
    static const std::map<std::string, final_def> table = {
        {"a", {"a", "a"}},           {"o", {"o", "o"}},           {"e", {"7", "e"}},
        {"ai", {"aI", "ai"}},        {"ei", {"eI", "ei"}},        {"ao", {"AU", "ao"}},
        {"ou", {"oU", "ou"}},        {"an", {"a n", "an"}},       {"en", {"@ n", "en"}},
        {"ang", {"A N", "ang"}},     {"eng", {"7 N", "eng"}},     {"ong", {"U N", "ong"}},
        {"er", {"@`", "er"}},        {"i", {"i", "i"}},           {"ia", {"j a", "ia"}},
        {"ie", {"j E", "ie"}},       {"iao", {"j AU", "iao"}},    {"iu", {"j oU", "iu"}},
        {"ian", {"j E n", "ian"}},   {"in", {"i n", "in"}},       {"iang", {"j A N", "iang"}},
        {"ing", {"i N", "ing"}},     {"iong", {"j U N", "iong"}}, {"u", {"u", "u"}},
        {"ua", {"w a", "ua"}},       {"uo", {"w o", "uo"}},       {"uai", {"w aI", "uai"}},
        {"ui", {"w eI", "ui"}},      {"uan", {"w a n", "uan"}},   {"un", {"w @ n", "un"}},
        {"uang", {"w A N", "uang"}}, {"ueng", {"w 7 N", "ueng"}}, {"v", {"y", "v"}},
        {"ve", {"H E", "ve"}},       {"van", {"H E n", "van"}},   {"vn", {"y n", "vn"}},
    };
    return table;
}

// name is the pinyin initial, empty for a syllable with no initial; xsampa is its one phone;
// finals lists, separated by blanks, the finals it combines with.
struct initial_def {
    const char* name;
    const char* xsampa;
    const char* finals;
};

const std::vector<initial_def>& initials() {
    static const char* gkh = "a e ai ei ao ou an en ang eng ong u ua uo uai ui uan un uang";
    static const char* jqx = "i ia ie iao iu ian in iang ing iong v ve van vn";
    // The first row, with an empty initial, yields the syllables spelled with y, w or a bare
    // final.
    static const std::vector<initial_def> table = {
        {"", "",
         "a o e ai ei ao ou an en ang eng er i ia ie iao iu ian in iang ing iong "
         "u ua uo uai ui uan un uang ueng v ve van vn"},
        {"b", "p", "a o ai ei ao an en ang eng i ie iao ian in ing u"},
        {"p", "ph", "a o ai ei ao ou an en ang eng i ie iao ian in ing u"},
        {"m", "m", "a o e ai ei ao ou an en ang eng i ie iao iu ian in ing u"},
        {"f", "f", "a o ei ou an en ang eng u"},
        {"d", "t", "a e ai ei ao ou an en ang eng ong i ia ie iao iu ian ing u uo ui uan un"},
        {"t", "th", "a e ai ei ao ou an ang eng ong i ie iao ian ing u uo ui uan un"},
        {"n", "n",
         "a e ai ei ao ou an en ang eng ong i ie iao iu ian in iang ing u uo uan un v ve"},
        {"l", "l",
         "a o e ai ei ao ou an ang eng ong i ia ie iao iu ian in iang ing u uo uan un v ve"},
        {"g", "k", gkh},
        {"k", "kh", gkh},
        {"h", "x", gkh},
        {"j", "ts\\", jqx},
        {"q", "ts\\h", jqx},
        {"x", "s\\", jqx},
        {"zh", "ts`", "a e ai ei ao ou an en ang eng ong i u ua uo uai ui uan un uang"},
        {"ch", "ts`h", "a e ai ao ou an en ang eng ong i u ua uo uai ui uan un uang"},
        {"sh", "s`", "a e ai ei ao ou an en ang eng i u ua uo uai ui uan un uang"},
        {"r", "z`", "e ao ou an en ang eng ong i u ua uo ui uan un"},
        {"z", "ts", "a e ai ei ao ou an en ang eng ong i u uo ui uan un"},
        {"c", "tsh", "a e ai ao ou an en ang eng ong i u uo ui uan un"},
        {"s", "s", "a e ai ao ou an en ang eng ong i u uo ui uan un"},
    };
    return table;
}

// Spelling of a syllable the way "cedict" writes it: y and w for a missing
// initial, "u" for the u-umlaut after j, q and x, "u:" after n and l.
std::string spell(const std::string& initial, const std::string& fin) {
    if (initial.empty()) {
        static const std::map<std::string, std::string> zero = {
            {"i", "yi"},    {"ia", "ya"},    {"ie", "ye"},     {"iao", "yao"},   {"iu", "you"},
            {"ian", "yan"}, {"in", "yin"},   {"iang", "yang"}, {"ing", "ying"},  {"iong", "yong"},
            {"u", "wu"},    {"ua", "wa"},    {"uo", "wo"},     {"uai", "wai"},   {"ui", "wei"},
            {"uan", "wan"}, {"un", "wen"},   {"uang", "wang"}, {"ueng", "weng"}, {"v", "yu"},
            {"ve", "yue"},  {"van", "yuan"}, {"vn", "yun"},
        };
        // Finals without an entry keep their own spelling, so "a", "ai" and "er" stand unchanged.
        auto it = zero.find(fin);
        return it == zero.end() ? fin : it->second;
    }
    // fin always comes from a finals list and is never empty. For "ve", n gives "nu:e", j gives
    // "jue", and l with "v" gives "lu:".
    if (fin[0] == 'v') {
        if (initial == "n" || initial == "l") return initial + "u:" + fin.substr(1);
        return initial + "u" + fin.substr(1);
    }
    return initial + fin;
}

} // namespace

std::vector<mandarin_syllable> mandarin_syllables() {
    std::vector<mandarin_syllable> out;
    for (const auto& ini : initials()) {
        const std::string name = ini.name;
        for (const auto& fin : split_blanks(ini.finals)) {
            const auto& f = finals().at(fin);
            mandarin_syllable s;
            s.spelling = spell(name, fin);
            // Syllables with no initial get no initial phone: "an" is just a n in X-SAMPA and an
            // in pinyin finals.
            if (!name.empty()) {
                s.xsampa.push_back(ini.xsampa);
                s.pinyin_c.push_back(name);
            }
            // The "i" after the sibilants is the apical vowel, not [i].
            const bool dental = name == "z" || name == "c" || name == "s";
            const bool retroflex = name == "zh" || name == "ch" || name == "sh" || name == "r";
            // Examples: "zi" becomes ts 1 and z ii, "shi" becomes s` 1` and sh iii, while "ji"
            // keeps [i] because j is in neither group.
            if (fin == "i" && dental) {
                s.xsampa.push_back("1");
                s.pinyin_c.push_back("ii");
            } else if (fin == "i" && retroflex) {
                s.xsampa.push_back("1`");
                s.pinyin_c.push_back("iii");
            } else {
                for (const auto& p : split_blanks(f.xsampa))
                    s.xsampa.push_back(p);
                s.pinyin_c.push_back(f.pinyin_c);
            }
            out.push_back(std::move(s));
        }
    }
    // Interjections and the suffix of the r-colouring.
    const std::vector<mandarin_syllable> extra = {
        {"r", {"@`"}, {"er"}},
        {"m", {"m"}, {"m"}},
        {"n", {"n"}, {"n"}},
        {"ng", {"N"}, {"ng"}},
        {"hm", {"x", "m"}, {"h", "m"}},
        {"hng", {"x", "N"}, {"h", "ng"}},
        {"yo", {"j", "o"}, {"i", "o"}},
        {"lo", {"l", "o"}, {"l", "o"}},
        {"ei", {"eI"}, {"ei"}},
        // Rare syllables that the dictionary uses outside the grid.
        {"bia", {"p", "j", "a"}, {"b", "ia"}},
        {"biang", {"p", "j", "A", "N"}, {"b", "iang"}},
        {"biu", {"p", "j", "oU"}, {"b", "iu"}},
        {"fiao", {"f", "j", "AU"}, {"f", "iao"}},
        {"ging", {"k", "i", "N"}, {"g", "ing"}},
        {"sei", {"s", "eI"}, {"s", "ei"}},
    };
    // An extra is added only when the grid lacks its spelling. "ei" is already made by the empty
    // initial with the final ei, so its extra is skipped, while "yo", "m" and "biang" are added.
    for (const auto& e : extra)
        if (std::none_of(out.begin(), out.end(),
                         [&](const auto& s) { return s.spelling == e.spelling; }))
            out.push_back(e);
    // The sort places the added extras among the grid syllables by spelling.
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return a.spelling < b.spelling; });
    return out;
}

// ぢ and じ both read "ji", づ and ず both read "zu", and ゐ, ゑ and を share i, e and o with the vowels,
// so a romaji does not single out one kana.
const std::vector<kana_entry>& hiragana_table() {
    static const std::vector<kana_entry> table = {
        {"あ", "a"},  {"い", "i"},  {"う", "u"},  {"え", "e"},   {"お", "o"},  {"か", "ka"},
        {"が", "ga"}, {"き", "ki"}, {"ぎ", "gi"}, {"く", "ku"},  {"ぐ", "gu"}, {"け", "ke"},
        {"げ", "ge"}, {"こ", "ko"}, {"ご", "go"}, {"さ", "sa"},  {"ざ", "za"}, {"し", "shi"},
        {"じ", "ji"}, {"す", "su"}, {"ず", "zu"}, {"せ", "se"},  {"ぜ", "ze"}, {"そ", "so"},
        {"ぞ", "zo"}, {"た", "ta"}, {"だ", "da"}, {"ち", "chi"}, {"ぢ", "ji"}, {"つ", "tsu"},
        {"づ", "zu"}, {"て", "te"}, {"で", "de"}, {"と", "to"},  {"ど", "do"}, {"な", "na"},
        {"に", "ni"}, {"ぬ", "nu"}, {"ね", "ne"}, {"の", "no"},  {"は", "ha"}, {"ば", "ba"},
        {"ぱ", "pa"}, {"ひ", "hi"}, {"び", "bi"}, {"ぴ", "pi"},  {"ふ", "fu"}, {"ぶ", "bu"},
        {"ぷ", "pu"}, {"へ", "he"}, {"べ", "be"}, {"ぺ", "pe"},  {"ほ", "ho"}, {"ぼ", "bo"},
        {"ぽ", "po"}, {"ま", "ma"}, {"み", "mi"}, {"む", "mu"},  {"め", "me"}, {"も", "mo"},
        {"や", "ya"}, {"ゆ", "yu"}, {"よ", "yo"}, {"ら", "ra"},  {"り", "ri"}, {"る", "ru"},
        {"れ", "re"}, {"ろ", "ro"}, {"わ", "wa"}, {"ゐ", "i"},   {"ゑ", "e"},  {"を", "o"},
        {"ん", "n"},  {"ゔ", "vu"},
    };
    return table;
}

// Follows the hiragana table, plus ヷ, ヸ, ヹ and ヺ, which read va, vi, ve and vo.
const std::vector<kana_entry>& katakana_table() {
    static const std::vector<kana_entry> table = {
        {"ア", "a"},  {"イ", "i"},  {"ウ", "u"},  {"エ", "e"},   {"オ", "o"},  {"カ", "ka"},
        {"ガ", "ga"}, {"キ", "ki"}, {"ギ", "gi"}, {"ク", "ku"},  {"グ", "gu"}, {"ケ", "ke"},
        {"ゲ", "ge"}, {"コ", "ko"}, {"ゴ", "go"}, {"サ", "sa"},  {"ザ", "za"}, {"シ", "shi"},
        {"ジ", "ji"}, {"ス", "su"}, {"ズ", "zu"}, {"セ", "se"},  {"ゼ", "ze"}, {"ソ", "so"},
        {"ゾ", "zo"}, {"タ", "ta"}, {"ダ", "da"}, {"チ", "chi"}, {"ヂ", "ji"}, {"ツ", "tsu"},
        {"ヅ", "zu"}, {"テ", "te"}, {"デ", "de"}, {"ト", "to"},  {"ド", "do"}, {"ナ", "na"},
        {"ニ", "ni"}, {"ヌ", "nu"}, {"ネ", "ne"}, {"ノ", "no"},  {"ハ", "ha"}, {"バ", "ba"},
        {"パ", "pa"}, {"ヒ", "hi"}, {"ビ", "bi"}, {"ピ", "pi"},  {"フ", "fu"}, {"ブ", "bu"},
        {"プ", "pu"}, {"ヘ", "he"}, {"ベ", "be"}, {"ペ", "pe"},  {"ホ", "ho"}, {"ボ", "bo"},
        {"ポ", "po"}, {"マ", "ma"}, {"ミ", "mi"}, {"ム", "mu"},  {"メ", "me"}, {"モ", "mo"},
        {"ヤ", "ya"}, {"ユ", "yu"}, {"ヨ", "yo"}, {"ラ", "ra"},  {"リ", "ri"}, {"ル", "ru"},
        {"レ", "re"}, {"ロ", "ro"}, {"ワ", "wa"}, {"ヰ", "i"},   {"ヱ", "e"},  {"ヲ", "o"},
        {"ン", "n"},  {"ヴ", "vu"}, {"ヷ", "va"}, {"ヸ", "vi"},  {"ヹ", "ve"}, {"ヺ", "vo"},
    };
    return table;
}

// The small tsu reads "tsu": the conversion turns that entry into the
// geminate marker.
const std::vector<kana_entry>& small_kana_table() {
    // ゕ and ゖ (and ヵ, ヶ) read the same as the full-size ka and ke.
    static const std::vector<kana_entry> table = {
        {"ぁ", "a"},  {"ぃ", "i"},  {"ぅ", "u"},  {"ぇ", "e"},  {"ぉ", "o"},  {"っ", "tsu"},
        {"ゃ", "ya"}, {"ゅ", "yu"}, {"ょ", "yo"}, {"ゎ", "wa"}, {"ゕ", "ka"}, {"ゖ", "ke"},
        {"ァ", "a"},  {"ィ", "i"},  {"ゥ", "u"},  {"ェ", "e"},  {"ォ", "o"},  {"ッ", "tsu"},
        {"ャ", "ya"}, {"ュ", "yu"}, {"ョ", "yo"}, {"ヮ", "wa"}, {"ヵ", "ka"}, {"ヶ", "ke"},
    };
    return table;
}

std::vector<std::string> romaji_syllable_phonemes(const std::string& syllable) {
    // Onset letters of a romaji syllable (everything before its vowel) and
    // the one phone they stand for.
    static const std::map<std::string, std::string> onsets = {
        {"", ""},      {"k", "k"},    {"g", "g"},    {"s", "s"},   {"sh", "sh"}, {"z", "z"},
        {"j", "j"},    {"jy", "j"},   {"t", "t"},    {"ch", "ch"}, {"ts", "ts"}, {"d", "d"},
        {"n", "n"},    {"h", "h"},    {"f", "f"},    {"b", "b"},   {"p", "p"},   {"m", "m"},
        {"y", "y"},    {"r", "r"},    {"w", "w"},    {"v", "v"},   {"ky", "ky"}, {"gy", "gy"},
        {"ny", "ny"},  {"hy", "hy"},  {"by", "by"},  {"py", "py"}, {"my", "my"}, {"ry", "ry"},
        {"ty", "ty"},  {"dy", "dy"},  {"fy", "fy"},  {"vy", "vy"}, {"kw", "kw"}, {"gw", "gw"},
        {"chy", "ch"}, {"shy", "sh"}, {"tsy", "ts"}, {"zy", "j"},  {"sy", "sh"},
    };
    static const std::string vowels = "aiueo";
    auto is_vowel = [](char c) { return vowels.find(c) != std::string::npos; };
    // "cl" taken as a whole syllable is the geminate marker itself.
    if (syllable == "cl") return {"cl"};
    std::vector<std::string> out;
    std::string rest = syllable;
    // A doubled first letter ("tta", "cchi", "nn", and "aa" for a small tsu
    // before a vowel) is the geminate marker merged into the syllable.
    if (rest.size() >= 2 && (rest[1] == rest[0] || rest.compare(0, 3, "cch") == 0)) {
        out.push_back("cl");
        rest = rest.substr(1);
    }
    // Then runs of onset + vowel. The joins of small kana also make rarer
    // shapes: a vowel before an onset ("aka"), two onsets ("bka") or an onset
    // at the end ("tts"); each piece keeps its own phone.
    while (!rest.empty()) {
        // A lone "n" left over is N, as in "kan", which gives k a N.
        if (rest == "n") {
            out.push_back("N");
            break;
        }
        std::size_t length = 0;
        // Tries three, then two, then one letter, so the longest onset wins: "kya" has no key and
        // matches "ky", and "shya" matches "shy", giving sh a. The unsigned n stops after reaching
        // 1.
        for (std::size_t n = std::min<std::size_t>(3, rest.size()); n >= 1; --n)
            if (onsets.count(rest.substr(0, n))) {
                length = n;
                break;
            }
        if (length < rest.size() && is_vowel(rest[length])) {
            if (length) out.push_back(onsets.at(rest.substr(0, length)));
            out.emplace_back(1, rest[length]);
            rest = rest.substr(length + 1);
        } else if (length) {
            out.push_back(onsets.at(rest.substr(0, length)));
            rest = rest.substr(length);
        } else {
            // A letter that begins no onset and is no vowel, such as "x", empties the whole
            // result, discarding any phones already pushed.
            return {};
        }
    }
    return out;
}

} // namespace clfdata
