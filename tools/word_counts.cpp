#include "word_counts.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <thread>

namespace lexmill::cli {
namespace {

constexpr std::size_t kPadding = FrequencyTable::kTextPadding;

std::size_t RoomOf(const std::vector<PackedWords>& words) {
  std::size_t room = 0;
  for (const PackedWords& part : words) room += part.text.Capacity() + part.lengths.Capacity();
  return room;
}

}  // namespace

WordCounts::WordCounts(std::size_t parts, std::size_t spareBytes) : mostSpareBytes_(spareBytes) {
  parts_.reserve(std::max<std::size_t>(parts, 1));
  for (std::size_t p = 0; p < std::max<std::size_t>(parts, 1); ++p)
    parts_.push_back(std::make_unique<Part>());
}

void WordCounts::Count(std::span<const std::uint8_t> lengths, const char* text, Split& split) {
  if (parts_.size() == 1) {
    const std::lock_guard<std::mutex> hold(parts_[0]->lock);
    parts_[0]->table.AddWords(lengths, text);
    return;
  }
  // Split a reader's batch at a time; the split's buffers stay with it.
  split.parts.resize(parts_.size());
  Keep(lengths, text, split.parts, split);
  CountParts(split.parts);
}

void WordCounts::Keep(std::span<const std::uint8_t> lengths, const char* text,
                      std::vector<PackedWords>& kept, Split& split) {
  const std::size_t parts = parts_.size();
  if (kept.empty()) {
    const std::lock_guard<std::mutex> hold(spareLock_);
    if (!spare_.empty()) {
      kept.swap(spare_.back());
      spare_.pop_back();
      spareBytes_ -= RoomOf(kept);
    }
  }
  kept.resize(parts);
  // A batch's parts first, then each part's room once, then the words:
  // the lengths are few, the copies fixed for all but long words.
  std::vector<std::uint16_t>& partOf = split.partOf;
  std::vector<std::size_t>& bytes = split.bytes;
  std::vector<std::size_t>& words = split.words;
  std::vector<char*>& textAt = split.textAt;
  std::vector<char*>& lengthAt = split.lengthAt;
  partOf.resize(lengths.size());
  bytes.assign(parts, 0);
  words.assign(parts, 0);
  FrequencyTable::PartsOf(lengths, text, parts, partOf.data());
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    bytes[partOf[i]] += lengths[i];
    ++words[partOf[i]];
  }
  textAt.resize(parts);
  lengthAt.resize(parts);
  for (std::size_t p = 0; p < parts; ++p) {
    if (words[p] == 0) continue;
    std::size_t room;
    textAt[p] = kept[p].text.Room(bytes[p] + kPadding, room);
    lengthAt[p] = kept[p].lengths.Room(words[p], room);
  }
  // The tables' places in registers: the copies below may write anywhere.
  const std::uint16_t* const partOfWord = partOf.data();
  char** const textOfPart = textAt.data();
  char** const lengthOfPart = lengthAt.data();
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    const std::uint16_t p = partOfWord[i];
    const std::uint8_t length = lengths[i];
    // The text has kPadding readable bytes after its last word, and so
    // has the room.
    if (length <= kPadding)
      std::memcpy(textOfPart[p], text, kPadding);
    else
      std::memcpy(textOfPart[p], text, length);
    textOfPart[p] += length;
    *lengthOfPart[p]++ = static_cast<char>(length);
    text += length;
  }
  for (std::size_t p = 0; p < parts; ++p) {
    kept[p].text.Commit(bytes[p]);
    kept[p].lengths.Commit(words[p]);
  }
}

void WordCounts::Count(std::vector<PackedWords>& kept) {
  CountParts(kept);
  const std::size_t room = RoomOf(kept);
  const std::lock_guard<std::mutex> hold(spareLock_);
  if (room == 0 || spareBytes_ + room > mostSpareBytes_) {
    std::vector<PackedWords>().swap(kept);
    return;
  }
  // Counted, the words are done with: a room that cannot be kept goes.
  try {
    spare_.emplace_back().swap(kept);
    spareBytes_ += room;
  } catch (const std::bad_alloc&) {
    std::vector<PackedWords>().swap(kept);
  }
}

// Each part's words into its table, those whose table is free first, so
// that jobs that count at once mostly take turns rather than wait.
void WordCounts::CountParts(std::vector<PackedWords>& words) {
  const auto add = [this, &words](std::size_t p) {
    PackedWords& part = words[p];
    parts_[p]->table.AddWords(
        {reinterpret_cast<const std::uint8_t*>(part.lengths.View().data()), part.lengths.Size()},
        part.text.View().data());
    part.text.Clear();
    part.lengths.Clear();
  };
  std::size_t left = 0;
  for (const PackedWords& part : words) left += part.lengths.Size() != 0;
  if (left == 0) return;
  // Each call starts at another part, so that jobs that count at once
  // meet at a lock less often.
  thread_local std::size_t start = 0;
  start = (start + 1) % words.size();
  try {
    for (bool wait = false; left > 0; wait = true) {
      for (std::size_t q = 0; q < words.size(); ++q) {
        const std::size_t p = (start + q) % words.size();
        if (words[p].lengths.Size() == 0) continue;
        std::unique_lock<std::mutex> hold(parts_[p]->lock, std::defer_lock);
        if (wait)
          hold.lock();
        else if (!hold.try_lock())
          continue;
        add(p);
        --left;
      }
    }
  } catch (...) {
    // The words not yet counted go with the failure.
    for (PackedWords& part : words) {
      part.text.Clear();
      part.lengths.Clear();
    }
    throw;
  }
}

std::size_t WordCounts::Distinct() const {
  std::size_t distinct = 0;
  for (const std::unique_ptr<Part>& part : parts_) distinct += part->table.Distinct();
  return distinct;
}

void WordCounts::Drain(
    const std::function<void(std::uint64_t count, std::string_view word)>& visit) {
  if (parts_.size() == 1) {
    parts_[0]->table.Drain(visit);
    return;
  }
  // The parts sorted at once, a thread each where threads can be had.
  {
    std::vector<std::exception_ptr> errors(parts_.size());
    std::vector<std::jthread> sorters;
    for (std::size_t p = 0; p < parts_.size(); ++p) {
      const auto sort = [this, &errors, p] {
        try {
          parts_[p]->table.Sort();
        } catch (...) {
          errors[p] = std::current_exception();
        }
      };
      try {
        sorters.emplace_back(sort);
      } catch (const std::system_error&) {
        sort();
      }
    }
    sorters.clear();
    for (const std::exception_ptr& error : errors)
      if (error) std::rethrow_exception(error);
  }
  // Then their orders merged: a heap of each part's next word.
  struct Head {
    std::uint64_t count;
    std::string_view word;
    FrequencyTable* table;
  };
  const auto after = [](const Head& a, const Head& b) {
    return a.count != b.count ? a.count < b.count : a.word > b.word;
  };
  std::vector<Head> heads;
  heads.reserve(parts_.size());
  for (const std::unique_ptr<Part>& part : parts_)
    if (Head h{0, {}, &part->table}; h.table->Next(h.count, h.word)) heads.push_back(h);
  std::make_heap(heads.begin(), heads.end(), after);
  while (!heads.empty()) {
    std::pop_heap(heads.begin(), heads.end(), after);
    Head& next = heads.back();
    visit(next.count, next.word);
    if (next.table->Next(next.count, next.word))
      std::push_heap(heads.begin(), heads.end(), after);
    else
      heads.pop_back();
  }
}

}  // namespace lexmill::cli
