// The look-ahead: accepted words the block scan found ahead of NextWord,
// all in the held bytes, which NextWord then gives without a scan.
#ifndef LEXMILL_SRC_LOOK_AHEAD_H_
#define LEXMILL_SRC_LOOK_AHEAD_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "bytes.h"
#include "filter.h"
#include "lexmill/short_string.h"
#include "short_key.h"

namespace lexmill::detail {

class LookAhead {
 public:
  // A batch a fill: the first after a drop is small, since a caller that
  // steps between words or changes the settings drops what is queued;
  // each batch taken to its end doubles the next, up to kQueued, since a
  // fill's cost is mostly its start and stop (a tenth of NextWord's time
  // at batches of 32, bench/engine_bench).
  static constexpr std::size_t kFirstBatch = 32;
  static constexpr std::size_t kQueued = 128;
  // The length of the one long word, which ends a batch: it waits in its
  // own short string.
  static constexpr std::uint32_t kLongWord = ~std::uint32_t{0};
  struct QueuedWord {
    char bytes[kShortKeyBytes];  // a short word's key
    std::uint32_t length;
    std::uint32_t rawLength;  // from its first byte to its delimiter's
    // Within the held bytes, which a block size of at most 1 GiB keeps
    // short: its delimiter's last byte, where the cursor stops, and how far
    // that lies past its first (a character of several bytes).
    std::uint32_t stop;
    std::uint32_t pastEnd;
  };

  LEXMILL_ALWAYS_INLINE bool Empty() const { return next_ == size_; }
  LEXMILL_ALWAYS_INLINE void Drop() {
    if (!Empty()) batch_ = kFirstBatch;
    next_ = size_ = 0;
  }
  LEXMILL_ALWAYS_INLINE std::size_t Batch() const { return batch_; }
  // Whether the queued words were filtered as `filter` would filter them.
  LEXMILL_ALWAYS_INLINE bool FilteredAs(const FilterSettings& filter) const {
    return filter_ == filter;
  }
  LEXMILL_ALWAYS_INLINE const QueuedWord& Take() { return slots_[next_++]; }
  LEXMILL_ALWAYS_INLINE const ShortString& LongWord() const { return long_; }

  // For the sink that fills it (sinks.h): the slots, the long word, and
  // then how many were filled and under what.
  LEXMILL_ALWAYS_INLINE QueuedWord* Slots() { return slots_; }
  LEXMILL_ALWAYS_INLINE ShortString& LongSlot() { return long_; }
  LEXMILL_ALWAYS_INLINE void Filled(std::size_t size, const FilterSettings& filter) {
    next_ = 0;
    size_ = size;
    filter_ = filter;
    batch_ = std::min(2 * batch_, kQueued);
  }

 private:
  QueuedWord slots_[kQueued];
  ShortString long_;
  std::size_t next_ = 0, size_ = 0;
  std::size_t batch_ = kFirstBatch;  // the next fill's
  FilterSettings filter_{};
};

}  // namespace lexmill::detail

#endif  // LEXMILL_SRC_LOOK_AHEAD_H_
