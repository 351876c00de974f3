// The abstract frame series of the voice data: frames at a fixed hop, owned
// by the series, with the operations every concrete block shares.
//
// Virtual operations are declared in their slot order; the concrete classes
// keep that order. A series is used by one thread at a time.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

namespace tovek {

class timeseries {
public:
    // Thrown by an operation that a class does not provide (flatten, append
    // of a foreign series, resample of a condensed block, distance between
    // frames of different lengths). Callers stop it with catch-all handlers.
    class not_applicable_error : public std::exception {
    public:
        const char* what() const noexcept override {
            return "tovek::timeseries::not_applicable_error";
        }
    };

    class framebase {
    public:
        virtual ~framebase() = default;
        // A new, independent copy.
        virtual std::unique_ptr<framebase> clone() const = 0;
        // The number of values the frame carries.
        virtual int32_t size() const { return 0; }

    protected:
        framebase() = default;
        framebase(const framebase&) = default;
        framebase& operator=(const framebase&) = default;
    };

    virtual ~timeseries() = default;
    virtual std::unique_ptr<timeseries> clone() const = 0;
    // All values as one vector; throws not_applicable_error unless provided.
    virtual std::vector<float> flatten() const;
    virtual int32_t size() const = 0;
    // A borrowed pointer, owned by the series.
    virtual framebase* get_frame(int32_t index) const = 0;
    // A new series of the same class holding clones of frames first .. last-1.
    virtual std::unique_ptr<timeseries> slice(int32_t first, int32_t last) const = 0;
    // Appends clones of the other series' frames; throws not_applicable_error
    // unless provided.
    virtual void append(const timeseries& other);
    // Delete the first or last n frames; n is clamped into 0 .. size().
    virtual void drop_front(int32_t n);
    virtual void drop_back(int32_t n);

    // The series takes ownership; null is appended as an empty entry.
    void append_frame(std::unique_ptr<framebase> frame);
    void append_frame(framebase* frame) { append_frame(std::unique_ptr<framebase>(frame)); }

    // Gives every vocal-structure frame of this series a clone of the other
    // series' frame at the same index as its bound companion, replacing the
    // one it had. Throws vocstruct::block::bind_failure when the sizes differ
    // and not_applicable_error when this series holds other frames; either way
    // nothing has changed.
    void bind(const timeseries& other);

    double hop = 0.005; // seconds between frames
    // In time order; an entry is null only in a ranged view.
    std::vector<std::unique_ptr<framebase>> frames;

protected:
    timeseries() = default;
    timeseries(timeseries&&) = default;
    timeseries& operator=(timeseries&&) = default;
    timeseries(const timeseries&) = delete;
    timeseries& operator=(const timeseries&) = delete;

    // A clone of every entry of the frame array, nulls kept null.
    std::vector<std::unique_ptr<framebase>> clone_entries() const;
};

// Clone with the static type kept: T is the dynamic class of x or a base of it.
template <typename T> std::unique_ptr<T> clone_as(const T& x) {
    return std::unique_ptr<T>(static_cast<T*>(x.clone().release()));
}

// Takes over a series or frame known to be of class T (the result of clone or
// slice on a T); null when it is not.
template <typename T, typename U> std::unique_ptr<T> owned_as(std::unique_ptr<U> p) {
    T* t = dynamic_cast<T*>(p.get());
    if (t == nullptr) return nullptr;
    p.release();
    return std::unique_ptr<T>(t);
}

} // namespace tovek
