// TListBox: the list of words, a view over one compact store of entries.
#ifndef WORDLIST_LIST_BOX_H_
#define WORDLIST_LIST_BOX_H_

#include <QListView>

#include <cstddef>
#include <string_view>

#include "list_box_model.h"

namespace wordlist {

class TListBox final : public QListView {
  Q_OBJECT

 public:
  explicit TListBox(QWidget* parent = nullptr);

  // Appends `entry` (raw bytes, shown one character a byte). Throws
  // EOutOfResources ("Unable to insert a line") when it cannot be added.
  void Add(std::string_view entry) { model_->Add(entry); }
  void Clear() { model_->Clear(); }
  // Every entry, also those not yet shown while redraw is suspended.
  int Count() const { return model_->Count(); }
  std::string_view Item(int index) const { return model_->Item(index); }

  // Between the two, appended entries reach the screen only at the end.
  // Suspensions nest.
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
  // Row height in pixels at 96 dpi; a taller desktop font gets its own
  // line height so that no word is clipped.
  void SetItemHeight(int pixels);
  // Memory that the store of entries holds.
  std::size_t StoreBytes() const { return model_->StoreBytes(); }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void ApplyItemHeight();

  TListBoxModel* model_;
  int itemHeight_ = 16;
};

}  // namespace wordlist

#endif  // WORDLIST_LIST_BOX_H_
