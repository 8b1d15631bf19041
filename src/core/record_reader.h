// Declarative record readers. A record is described once, as a table of its fields in
// declaration order (key, kind, and whether it is required, has a default or is optional
// without one); the same table reads it from text or bytes (with positions) and from a JSON
// value (without), in object form and in array form.
//
// Describing a record:
//
//     template <>
//     struct RecordShape<Job> {
//         static constexpr std::string_view name = "Job";
//         static constexpr auto fields = std::tuple{
//             required<Text>("what", &Job::what),
//             defaulted<Optional<Text>>("stop", &Job::stop),
//             defaulted<U32>("pid", &Job::pid),
//         };
//     };
//
// and reading it: read_document<Nested<Job>>(bytes) or read_value<Nested<Job>>(json).
// A defaulted field keeps the value the record's default constructor gives it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/json_pull.h"

namespace vantrel::reader {

// Reads from an in-memory JSON value: failures carry no position.
class ValueSource {
  public:
    // Stores the failure with no position (the false flag and the zero line and column) and
    // returns false, so callers can end with `return v.fail(...)`. A later failure replaces an
    // earlier one; only the last is kept.
    bool fail(std::string message) {
        error_ = ReadError{std::move(message), false, 0, 0};
        return false;
    }
    // The message pairs a description of the value actually found with the kind's expecting()
    // text.
    bool invalid_type(const Json& value, std::string_view expected) {
        return fail(invalid_type_text(describe_value(value), expected));
    }
    // Moves the stored error out, so take it once, after a read has returned false.
    ReadError take_error() { return std::move(error_); }

  private:
    ReadError error_;
};

// ---- Kinds ----
// Each kind has `type`, `expecting()`, `read(JsonPull&, type&)` and
// `read(ValueSource&, const Json&, type&)`.

struct Text {
    using type = std::string;
    static std::string expecting() { return "a string"; }
    // Only a quote at the next position starts a string; anything else fails as a wrong type. The
    // quote is eaten before p.string reads the rest into out.
    static bool read(JsonPull& p, type& out) {
        if (p.peek_ws() != '"') return p.invalid_type(expecting());
        p.eat();
        return p.string(out);
    }
    static bool read(ValueSource& v, const Json& j, type& out) {
        if (!j.is_string()) return v.invalid_type(j, expecting());
        out = j.get_ref<const std::string&>();
        return true;
    }
};

// Reads exactly as Text does and then turns the text into a path; only the expected-kind wording
// differs.
struct PathText {
    using type = std::filesystem::path;
    static std::string expecting() { return "path string"; }
    static bool read(JsonPull& p, type& out) {
        if (p.peek_ws() != '"') return p.invalid_type(expecting());
        p.eat();
        std::string text;
        if (!p.string(text)) return false;
        out = std::filesystem::path(std::move(text));
        return true;
    }
    static bool read(ValueSource& v, const Json& j, type& out) {
        if (!j.is_string()) return v.invalid_type(j, expecting());
        out = std::filesystem::path(j.get_ref<const std::string&>());
        return true;
    }
};

// Accepts only whole numbers from 0 up to the largest U. For U32, 7 gives 7, -1 and 4294967296
// fail as invalid values, and 1.5 fails as a wrong type.
template <class U>
struct Unsigned {
    using type = U;
    // Chosen by size alone: an 8-byte U says "u64", any other size says "u32".
    static std::string expecting() { return sizeof(U) == 8 ? "u64" : "u32"; }
    static bool read(JsonPull& p, type& out) {
        int c = p.peek_ws();
        JsonNumber num;
        // A minus sign is eaten before the rest of the number is read; a digit is left in place
        // for p.number to read.
        if (c == '-') {
            p.eat();
            if (!p.number(false, num)) return false;
        } else if (c >= '0' && c <= '9') {
            if (!p.number(true, num)) return false;
        } else {
            return p.invalid_type(expecting());
        }
        // A negative integer is a wrong value of the right type, while a floating number leaves
        // the switch and is reported as a wrong type.
        switch (num.kind) {
            case JsonNumber::Kind::unsigned_int:
                // For U32 the limit is 4294967295, so 4294967296 is reported as an invalid value.
                if (num.u > std::numeric_limits<U>::max()) {
                    return p.invalid_value(describe_number(num), expecting());
                }
                out = static_cast<U>(num.u);
                return true;
            case JsonNumber::Kind::negative_int:
                return p.invalid_value(describe_number(num), expecting());
            case JsonNumber::Kind::floating:
                break;
        }
        return p.fail_here(invalid_type_text(describe_number(num), expecting()));
    }
    // Unsigned numbers are tested first and taken as they are; signed ones are rejected when
    // negative. Anything else, floats included, fails as a wrong type.
    static bool read(ValueSource& v, const Json& j, type& out) {
        std::uint64_t value = 0;
        if (j.is_number_unsigned()) {
            value = j.get<std::uint64_t>();
        } else if (j.is_number_integer()) {
            auto i = j.get<std::int64_t>();
            if (i < 0) return v.fail(invalid_value_text(describe_value(j), expecting()));
            value = static_cast<std::uint64_t>(i);
        } else {
            return v.invalid_type(j, expecting());
        }
        // The same upper bound as the pull form, so both forms reject the same numbers.
        if (value > std::numeric_limits<U>::max()) {
            return v.fail(invalid_value_text(describe_value(j), expecting()));
        }
        out = static_cast<U>(value);
        return true;
    }
};

using U64 = Unsigned<std::uint64_t>;
using U32 = Unsigned<std::uint32_t>;

// Reads true or false from their first letter; ident then checks the remaining letters. out is set
// before that check, so a failed read may still have written it.
struct Flag {
    using type = bool;
    static std::string expecting() { return "a boolean"; }
    static bool read(JsonPull& p, type& out) {
        int c = p.peek_ws();
        if (c == 't') {
            p.eat();
            out = true;
            return p.ident("rue");
        }
        if (c == 'f') {
            p.eat();
            out = false;
            return p.ident("alse");
        }
        return p.invalid_type(expecting());
    }
    static bool read(ValueSource& v, const Json& j, type& out) {
        if (!j.is_boolean()) return v.invalid_type(j, expecting());
        out = j.get<bool>();
        return true;
    }
};

// Any JSON value, held unchanged.
struct Value {
    using type = Json;
    static std::string expecting() { return "any valid JSON value"; }
    // The whole value is read by p.value and kept unchanged, whatever its type.
    static bool read(JsonPull& p, type& out) { return p.value(out); }
    static bool read(ValueSource&, const Json& j, type& out) {
        out = j;
        return true;
    }
};

// null is none; anything else is read by K.
template <class K>
struct Optional {
    using type = std::optional<typename K::type>;
    static std::string expecting() { return K::expecting(); }
    static bool read(JsonPull& p, type& out) {
        // A leading 'n' can only be null here: out becomes none and ident checks "ull".
        if (p.peek_ws() == 'n') {
            p.eat();
            out.reset();
            return p.ident("ull");
        }
        // The value is emplaced before K reads into it, so a failed inner read leaves out holding
        // a partly read value.
        out.emplace();
        return K::read(p, *out);
    }
    static bool read(ValueSource& v, const Json& j, type& out) {
        if (j.is_null()) {
            out.reset();
            return true;
        }
        out.emplace();
        return K::read(v, j, *out);
    }
};

// Reads an array whose every element is of kind K; either form fails at the first element that
// doesn't read.
template <class K>
struct List {
    using type = std::vector<typename K::type>;
    static std::string expecting() { return "a sequence"; }
    static bool read(JsonPull& p, type& out) {
        if (p.peek_ws() != '[') return p.invalid_type(expecting());
        // enter comes before the bracket is eaten and may end the read; it is matched by leave
        // once the elements are done.
        if (!p.enter()) return false;
        p.eat();
        // Cleared so that a reused vector keeps nothing from before.
        out.clear();
        bool first = true;
        for (;;) {
            // r is negative on a failure, zero when the array ends and positive when another
            // element follows.
            int r = p.next_element(first);
            if (r < 0) return false;
            if (r == 0) break;
            out.emplace_back();
            if (!K::read(p, out.back())) return false;
        }
        p.leave();
        return p.end_seq();
    }
    static bool read(ValueSource& v, const Json& j, type& out) {
        if (!j.is_array()) return v.invalid_type(j, expecting());
        out.clear();
        // The array's size is known in this form, so space is reserved up front.
        out.reserve(j.size());
        for (const auto& item : j) {
            out.emplace_back();
            if (!K::read(v, item, out.back())) return false;
        }
        return true;
    }
};

// An object read as a map from its keys to values of kind K; a repeated key keeps the later
// value. `M` is the container (ordered by key bytes with std::map).
template <class K, class M = std::map<std::string, typename K::type>>
struct Map {
    using type = M;
    static std::string expecting() { return "a map"; }
    static bool read(JsonPull& p, type& out) {
        if (p.peek_ws() != '{') return p.invalid_type(expecting());
        if (!p.enter()) return false;
        p.eat();
        out.clear();
        bool first = true;
        for (;;) {
            int r = p.next_key(first);
            if (r < 0) return false;
            if (r == 0) break;
            std::string_view key_view;
            // The key is copied into an owned string, because the map stores it.
            if (!p.key(key_view)) return false;
            std::string key(key_view);
            if (!p.colon()) return false;
            // Each value starts fresh, so nothing carries over from the previous key.
            typename K::type item{};
            if (!K::read(p, item)) return false;
            // A repeated key overwrites: {"a":1,"a":2} gives a = 2.
            out.insert_or_assign(std::move(key), std::move(item));
        }
        p.leave();
        // next_key has returned zero at the closing brace, which is then eaten here.
        p.eat();  // the closing brace
        return true;
    }
    static bool read(ValueSource& v, const Json& j, type& out) {
        if (!j.is_object()) return v.invalid_type(j, expecting());
        out.clear();
        for (auto it = j.begin(); it != j.end(); ++it) {
            typename K::type item{};
            if (!K::read(v, it.value(), item)) return false;
            // Every key of the object is kept, in the container's own order.
            out.insert_or_assign(it.key(), std::move(item));
        }
        return true;
    }
};

// ---- Fields ----

enum class Presence {
    required,   // absent: the read fails
    defaulted,  // absent: keeps its default, in both forms
    optional,   // optional without a default: none when absent from the object form,
                // but the array form must hold it
};

// kind carries K as a type, so the record readers can pick each field's reader from the field's
// type.
template <class K, class T>
struct Field {
    using kind = K;
    std::string_view key;
    typename K::type T::*member;
    Presence presence;
};

// K can't be deduced from the member pointer, whose type names K::type rather than K, so K is
// given explicitly while T is deduced.
template <class K, class T>
constexpr Field<K, T> required(std::string_view key, typename K::type T::*member) {
    return {key, member, Presence::required};
}
template <class K, class T>
constexpr Field<K, T> defaulted(std::string_view key, typename K::type T::*member) {
    return {key, member, Presence::defaulted};
}
template <class K, class T>
constexpr Field<K, T> optional_no_default(std::string_view key, typename K::type T::*member) {
    // Marks a field that may be absent from the object form but must still hold a place in the
    // array form.
    return {key, member, Presence::optional};
}

// An element of a fixed list.
template <class K, class T>
struct Element {
    using kind = K;
    typename K::type T::*member;
};
template <class K, class T>
constexpr Element<K, T> element(typename K::type T::*member) {
    return {member};
}

// Specialise with `name` and `fields` (a tuple of Field) for each record.
template <class T>
struct RecordShape;

// Specialise with `elements` (a tuple of Element) for each fixed list.
template <class T>
struct TupleShape;

namespace detail {

// The comma fold calls f once per index, from left to right, each time with a compile-time
// constant, so f can use std::get<I>.
template <class Tuple, class F, std::size_t... I>
constexpr void for_each_index(F&& f, std::index_sequence<I...>) {
    (f(std::integral_constant<std::size_t, I>{}), ...);
}

template <class Tuple, class F>
constexpr void for_each_index(F&& f) {
    // The index count is the tuple's size, so every entry of a shape table is visited.
    for_each_index<Tuple>(std::forward<F>(f), std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

}  // namespace detail

// A record: "struct <Name>", read from an object or an array.
template <class T>
struct Nested {
    using type = T;
    using Shape = RecordShape<T>;
    using Fields = std::remove_cv_t<decltype(Shape::fields)>;
    // Fields are tracked as bits of a 32-bit mask, one per field, which is why the limit below is
    // 32.
    static constexpr std::size_t count = std::tuple_size_v<Fields>;
    static_assert(count <= 32, "a record holds at most 32 fields");

    static std::string expecting() { return "struct " + std::string(Shape::name); }
    // For Job, with three fields, this gives "struct Job with 3 elements".
    static std::string length_text() {
        return "struct " + std::string(Shape::name) + " with " + std::to_string(count) +
               " elements";
    }

    // Looks keys up in declaration order and returns the first match, or -1 for a key the record
    // doesn't know; for Job, "stop" gives 1.
    static int field_index(std::string_view key) {
        int found = -1;
        detail::for_each_index<Fields>([&](auto I) {
            if (found < 0 && std::get<I>(Shape::fields).key == key) found = static_cast<int>(I);
        });
        return found;
    }

    // Reads the field at `index` from the source: a JsonPull, or a ValueSource and its value.
    template <class... Source>
    static bool read_field(T& out, int index, Source&... src) {
        // Turns a run-time index into a compile-time one: only the matching index reads. An index
        // outside the table leaves ok false.
        bool ok = false;
        detail::for_each_index<Fields>([&](auto I) {
            if (static_cast<int>(I) == index) {
                const auto& f = std::get<I>(Shape::fields);
                using K = typename std::remove_cvref_t<decltype(f)>::kind;
                // src... expands to either the pull reader alone or the value source and its JSON
                // value, selecting the matching K::read.
                ok = K::read(src..., out.*(f.member));
            }
        });
        return ok;
    }

    // The first required field not seen, or -1.
    static int first_missing(std::uint32_t seen) {
        // Only required fields count: an absent defaulted or optional field keeps what it has. For
        // Job, seen 0b010 gives 0, because "what" is missing.
        int missing = -1;
        detail::for_each_index<Fields>([&](auto I) {
            if (missing < 0 && !(seen & (1u << I)) &&
                std::get<I>(Shape::fields).presence == Presence::required) {
                missing = static_cast<int>(I);
            }
        });
        return missing;
    }

    // The first field from `from` on that the array form can't leave out, or -1.
    static int first_needed(std::size_t from) {
        // Both required and optional fields are needed in array form. For Job, ["run"] gives -1,
        // because "stop" and "pid" are defaulted, while [] gives 0.
        int needed = -1;
        detail::for_each_index<Fields>([&](auto I) {
            if (needed < 0 && I >= from &&
                std::get<I>(Shape::fields).presence != Presence::defaulted) {
                needed = static_cast<int>(I);
            }
        });
        return needed;
    }

    static std::string_view key_of(int index) {
        // Stays empty for an index outside the table.
        std::string_view key;
        detail::for_each_index<Fields>([&](auto I) {
            if (static_cast<int>(I) == index) key = std::get<I>(Shape::fields).key;
        });
        return key;
    }

    static bool read(JsonPull& p, T& out) {
        // The first character picks the form: an object is read by key, an array by position.
        int c = p.peek_ws();
        if (c == '{') return read_object(p, out);
        if (c == '[') return read_array(p, out);
        return p.invalid_type(expecting());
    }

    static bool read_object(JsonPull& p, T& out) {
        if (!p.enter()) return false;
        p.eat();
        std::uint32_t seen = 0;
        bool first = true;
        for (;;) {
            int r = p.next_key(first);
            if (r < 0) return false;
            if (r == 0) break;
            std::string_view key;
            if (!p.key(key)) return false;
            int index = field_index(key);
            // An unknown key is passed over, though its value is still parsed so that bad JSON
            // after it fails.
            if (index < 0) {
                if (!p.colon() || !p.skip_value()) return false;
                continue;
            }
            // The pull form rejects a repeated known key; the value form further down doesn't
            // check for one.
            if (seen & (1u << index)) {
                // Moves past white space first, so the failure points at what follows the key.
                p.peek_ws();
                return p.fail_here(duplicate_field_text(key));
            }
            // The bit is set before the value is read, so the mask always covers every key already
            // met.
            seen |= 1u << index;
            if (!p.colon() || !read_field(out, index, p)) return false;
        }
        p.leave();
        // The brace is eaten before the missing-field check, so that failure is placed after the
        // whole object.
        p.eat();  // the closing brace
        int missing = first_missing(seen);
        if (missing >= 0) return p.fail_here(missing_field_text(key_of(missing)));
        return true;
    }

    static bool read_array(JsonPull& p, T& out) {
        if (!p.enter()) return false;
        p.eat();
        bool first = true;
        std::size_t given = 0;
        // Reads at most count elements; any that follow are left for end_seq.
        for (; given < count; ++given) {
            int r = p.next_element(first);
            if (r < 0) return false;
            if (r == 0) break;
            if (!read_field(out, static_cast<int>(given), p)) return false;
        }
        p.leave();
        // Fails only when an absent position holds a required or optional field; the length
        // reported is that field's index, so for Job, [] reports 0.
        int needed = given < count ? first_needed(given) : -1;
        if (needed >= 0) {
            // The bracket is eaten so that the failure is placed after the array.
            p.eat();  // the closing bracket
            return p.fail_here(
                invalid_length_text(static_cast<std::uint64_t>(needed), length_text()));
        }
        return p.end_seq();
    }

    static bool read(ValueSource& v, const Json& j, T& out) {
        if (j.is_object()) {
            std::uint32_t seen = 0;
            // Unknown keys are ignored, and every known key is read into its field.
            for (auto it = j.begin(); it != j.end(); ++it) {
                int index = field_index(it.key());
                if (index < 0) continue;
                seen |= 1u << index;
                if (!read_field(out, index, v, it.value())) return false;
            }
            int missing = first_missing(seen);
            if (missing >= 0) return v.fail(missing_field_text(key_of(missing)));
            return true;
        }
        if (j.is_array()) {
            // Positions past count are never read into fields; the size check further down rejects
            // them.
            std::size_t given = std::min(j.size(), count);
            for (std::size_t k = 0; k < given; ++k) {
                if (!read_field(out, static_cast<int>(k), v, j[k])) return false;
            }
            int needed = given < count ? first_needed(given) : -1;
            if (needed >= 0) {
                return v.fail(
                    invalid_length_text(static_cast<std::uint64_t>(needed), length_text()));
            }
            // Extra elements are reported with the array's full size, e.g. 4 for a three-field
            // record given four.
            if (j.size() > count) return v.fail(invalid_length_text(j.size(), kFewerElementsText));
            return true;
        }
        return v.invalid_type(j, expecting());
    }
};

// A fixed list of values of their own kinds: "a tuple of size <n>", array form only.
template <class T>
struct Tuple {
    using type = T;
    using Shape = TupleShape<T>;
    using Elements = std::remove_cv_t<decltype(Shape::elements)>;
    static constexpr std::size_t count = std::tuple_size_v<Elements>;

    static std::string expecting() { return "a tuple of size " + std::to_string(count); }

    // Every element is needed: there are no presence rules. short_at marks the first position
    // where the array had already ended.
    static bool read(JsonPull& p, T& out) {
        if (p.peek_ws() != '[') return p.invalid_type(expecting());
        if (!p.enter()) return false;
        p.eat();
        bool first = true;
        bool ok = true;
        int short_at = -1;
        detail::for_each_index<Elements>([&](auto I) {
            // Once a read has failed or the array has run short, the remaining indexes are
            // skipped.
            if (!ok || short_at >= 0) return;
            int r = p.next_element(first);
            if (r < 0) {
                ok = false;
            } else if (r == 0) {
                short_at = static_cast<int>(I);
            } else {
                const auto& e = std::get<I>(Shape::elements);
                using K = typename std::remove_cvref_t<decltype(e)>::kind;
                ok = K::read(p, out.*(e.member));
            }
        });
        if (!ok) return false;
        p.leave();
        // A tuple of size 3 given two elements reports length 2 against "a tuple of size 3".
        if (short_at >= 0) {
            p.eat();  // the closing bracket
            return p.fail_here(
                invalid_length_text(static_cast<std::uint64_t>(short_at), expecting()));
        }
        return p.end_seq();
    }

    static bool read(ValueSource& v, const Json& j, T& out) {
        if (!j.is_array()) return v.invalid_type(j, expecting());
        bool ok = true;
        detail::for_each_index<Elements>([&](auto I) {
            if (!ok) return;
            // The first absent index is the array's size, so that is the length reported.
            if (I >= j.size()) {
                ok = v.fail(invalid_length_text(I, expecting()));
                return;
            }
            const auto& e = std::get<I>(Shape::elements);
            using K = typename std::remove_cvref_t<decltype(e)>::kind;
            ok = K::read(v, j[I], out.*(e.member));
        });
        if (!ok) return false;
        // Extra elements fail after all the declared ones have been read.
        if (j.size() > count) return v.fail(invalid_length_text(j.size(), kFewerElementsText));
        return true;
    }
};

// ---- Whole documents ----

// Reads a whole document (text or bytes) as one value of kind K; only white space may follow.
template <class K>
ReadResult<typename K::type> read_document(std::string_view document) {
    // The position-tracking reader, so a failure carries its line and column.
    JsonPull p(document);
    typename K::type out{};
    // end_document fails if anything but white space follows the value; either failure returns the
    // pull's error.
    if (!K::read(p, out) || !p.end_document()) return fail(p.take_error());
    return out;
}

// Reads a value of kind K from a JSON value already in memory.
template <class K>
ReadResult<typename K::type> read_value(const Json& value) {
    // The failures from here carry no position, because this reader has none.
    ValueSource v;
    typename K::type out{};
    // out starts value-initialised, so defaulted fields keep what the record's default constructor
    // gives them.
    if (!K::read(v, value, out)) return fail(v.take_error());
    return out;
}

}  // namespace vantrel::reader
