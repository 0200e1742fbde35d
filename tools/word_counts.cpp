#include "word_counts.h"

#include <algorithm>
#include <exception>
#include <string>
#include <thread>

namespace lexmill::cli {
namespace {

constexpr std::size_t kPadding = FrequencyTable::kTextPadding;

}  // namespace

WordCounts::WordCounts(std::size_t parts) {
  parts_.reserve(std::max<std::size_t>(parts, 1));
  for (std::size_t p = 0; p < std::max<std::size_t>(parts, 1); ++p)
    parts_.push_back(std::make_unique<Part>());
}

void WordCounts::Count(std::span<const std::uint8_t> lengths, const char* text) {
  if (parts_.size() == 1) {
    const std::lock_guard<std::mutex> hold(parts_[0]->lock);
    parts_[0]->table.AddWords(lengths, text);
    return;
  }
  // Split a thread's batch at a time; the split's buffers stay with it.
  thread_local std::vector<PackedWords> split;
  split.resize(parts_.size());
  Keep(lengths, text, split);
  CountParts(split);
}

void WordCounts::Keep(std::span<const std::uint8_t> lengths, const char* text,
                      std::vector<PackedWords>& kept) const {
  kept.resize(parts_.size());
  for (const std::uint8_t length : lengths) {
    PackedWords& part = kept[FrequencyTable::PartOf({text, length}, parts_.size())];
    part.text.append(text, length);
    part.lengths.push_back(static_cast<char>(length));
    text += length;
  }
}

void WordCounts::Count(std::vector<PackedWords>& kept) {
  CountParts(kept);
  kept = {};
}

// Each part's words into its table, those whose table is free first, so
// that jobs that count at once mostly take turns rather than wait.
void WordCounts::CountParts(std::vector<PackedWords>& words) {
  const auto add = [this, &words](std::size_t p) {
    PackedWords& part = words[p];
    part.text.append(kPadding, '\0');
    parts_[p]->table.AddWords(
        {reinterpret_cast<const std::uint8_t*>(part.lengths.data()), part.lengths.size()},
        part.text.data());
    part.text.clear();
    part.lengths.clear();
  };
  std::size_t left = 0;
  for (std::size_t p = 0; p < words.size(); ++p) left += !words[p].lengths.empty();
  try {
    for (bool wait = false; left > 0; wait = true) {
      for (std::size_t p = 0; p < words.size(); ++p) {
        if (words[p].lengths.empty()) continue;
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
      part.text.clear();
      part.lengths.clear();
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
