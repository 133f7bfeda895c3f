#pragma once
// The one sweep behind preprocessVolume and preprocessVolumeInSlabs (VolumePreprocessing.h):
// conversion, gradients and filter over the volume in a single walk.
//
// The worker of slice z walks its rows in order and, for row y, needs the filtered rows
// y - 1 .. y + 1 of slice z - 1 and y - 1 of slice z, and the unfiltered gradients of rows y,
// y + 1 of slice z and y - 1 .. y + 1 of slice z + 1. The unfiltered gradients of slice z + 1 are
// computed by the worker of slice z, one row ahead, straight into the buffer, where the worker of
// slice z + 1 finds them and replaces them by filtered values; slice 0 computes its own. Slice z
// stays two rows behind slice z - 1, as in filterGradients: then the rows it reads of slice z - 1
// are final, its own unfiltered rows are there, and slice z - 1 has read the unfiltered rows of
// slice z for the last time before they change.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "volume/VolumeDescription.h"
#include "volume/VolumePreprocessing.h"

namespace VantorEngine {

class VolumeSweep {
public:
    // Slice z lives at ring + sliceBytes * (z mod ringSlices). A worker walks `band` slices
    // (1 .. maxBand) together.
    VolumeSweep(const VolumeDescription& description, const uint16_t* samples, int8_t* ring, int ringSlices,
                int band);

    // Without `finished` the calling thread is one of the `threads` workers and the ring must hold
    // every slice. With it, `threads` other threads work while the calling thread hands each
    // finished slice to `finished`, in order, and a slice's place is taken by a later slice only
    // once the slice after it is finished too, since that one reads it. `finishedRow`, when given,
    // receives every row on the worker that finished it.
    void run(int threads, const FinishedSlices* finished, const FinishedRow* finishedRow);

private:
    class Worker;

    // Hands finished slices to `finished` in order, as many at a time as are done and lie
    // together in the ring, until the last one is out.
    void handOutSlices(const FinishedSlices& finished);

    // The hand-out and a worker waiting for a place in the ring wait for whole slices, which take
    // milliseconds: they sleep until woken rather than polling, which would take turns on the
    // cores the workers need.
    void waitUntil(std::condition_variable& condition, const std::atomic<int>& value, int needed);
    void wake(std::condition_variable& condition);

    const VolumeDescription& _d;
    const uint16_t* _samples;
    int8_t* _ring;
    const int _ringSlices;
    const int _band;
    const int _width, _height, _depth;
    const int _shift;
    const size_t _rowBytes, _sliceBytes, _byteCount, _voxelCount;
    const int _edgeColumns;
    std::unique_ptr<std::atomic<int>[]> _rowsDone;  // rows of each slice that are final
    const FinishedRow* _finishedRow = nullptr;
    bool _handingOut = false;

    std::atomic<int> _handedOut{0};  // slices given to `finished` so far
    std::mutex _sliceMutex;
    std::condition_variable _sliceFinished, _sliceHandedOut;
};

}  // namespace VantorEngine
