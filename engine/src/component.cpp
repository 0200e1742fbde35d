#include "lexmill/component.h"

#include <algorithm>

namespace lexmill {

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_ != nullptr) {
    owner_->components_.push_back(this);
    designing_ = owner_->designing_;
  }
}

TComponent::~TComponent() {
  // Each owned component takes itself off components_ as it goes.
  while (!components_.empty()) delete components_.back();
  if (owner_ != nullptr) std::erase(owner_->components_, this);
}

void TComponent::SetDesigning(bool designing) {
  designing_ = designing;
  for (TComponent* component : components_) component->SetDesigning(designing);
}

}  // namespace lexmill
