// TListBox: the list of words, a TRowView over one compact store of
// entries (TListBoxModel).
#ifndef WORDLIST_LIST_BOX_H_
#define WORDLIST_LIST_BOX_H_

#include <cstddef>
#include <string_view>

#include "list_box_model.h"
#include "row_view.h"

namespace wordlist {

class TListBox final : public TRowView {
  Q_OBJECT

 public:
  explicit TListBox(QWidget* parent = nullptr);

  TListBoxModel& Model() const { return *model_; }

  // Appends `entry` (raw bytes, shown one character a byte). Throws
  // EOutOfResources ("Unable to insert a line") when it cannot be added.
  void Add(std::string_view entry) { model_->Add(entry); }
  void Clear() { model_->Clear(); }
  // Every entry, also those not yet shown while redraw is suspended.
  int Count() const { return model_->Count(); }
  std::string_view Item(int index) const { return model_->Item(index); }
  // The `count` entries from `first` on, each followed by a line feed.
  QByteArray Lines(int first, int count) const { return model_->Lines(first, count); }

  // Between the two, appended entries reach the screen only at Flush and
  // at the end. Suspensions nest.
  void BeginUpdate() { model_->BeginUpdate(); }
  void EndUpdate() { model_->EndUpdate(); }

  // Suspends redraw for its lifetime, so that an error that ends a listing
  // still resumes it.
  class UpdateLock {
   public:
    explicit UpdateLock(TListBox& box) : box_(box) { box_.BeginUpdate(); }
    ~UpdateLock() { box_.EndUpdate(); }
    UpdateLock(const UpdateLock&) = delete;
    UpdateLock& operator=(const UpdateLock&) = delete;

   private:
    TListBox& box_;
  };

  // How many entries the list takes before it refuses with "Unable to
  // insert a line"; by default what a Qt view can index.
  void SetMaxCount(int count) { model_->SetMaxCount(count); }
  // Memory that the store of entries holds.
  std::size_t StoreBytes() const { return model_->StoreBytes(); }

 private:
  TListBoxModel* model_;
};

}  // namespace wordlist

#endif  // WORDLIST_LIST_BOX_H_
