/*
 * Makes the model a child of the box, which therefore deletes it.
 */
#include "list_box.h"

namespace wordlist {

TListBox::TListBox(QWidget* parent) : TRowView(parent), model_(new TListBoxModel(this)) {
  setModel(model_);
}

}  // namespace wordlist
